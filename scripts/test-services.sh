#!/usr/bin/env bash
# Starts (or stops) the servers the system tests need: Xvfb on :99 (or $KELVO_TEST_DISPLAY) with openbox, and a PulseAudio
# daemon with a virtual microphone "virtmic" fed from the null sink "micsink".
#   scripts/test-services.sh start <state-dir>   prints the environment to export
#   scripts/test-services.sh stop <state-dir>    stops every daemon it started, by PID
set -euo pipefail
cmd=${1:?start|stop}
state=${2:?state dir}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$state"

start() {
  # KELVO_TEST_DISPLAY picks another display number, so that two checkouts can run their system
  # tests side by side.
  local display=${KELVO_TEST_DISPLAY:-:99}
  local number=${display#:}
  # A stale server from an earlier run would hold the display: stop it first.
  stop_quiet
  rm -f "/tmp/.X$number-lock" "/tmp/.X11-unix/X$number"
  Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >"$state/xvfb.log" 2>&1 &
  echo $! >"$state/xvfb.pid"
  for _ in $(seq 1 50); do
    DISPLAY=$display xdpyinfo >/dev/null 2>&1 && break
    sleep 0.1
  done
  DISPLAY=$display openbox --config-file "$here/openbox-rc.xml" >"$state/openbox.log" 2>&1 &
  echo $! >"$state/openbox.pid"

  export XDG_RUNTIME_DIR="$state/runtime"
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --use-pid-file=no \
    --load="module-native-protocol-unix socket=$XDG_RUNTIME_DIR/pulse.sock auth-anonymous=1" \
    --load="module-null-sink sink_name=micsink rate=16000 channels=1" \
    --load="module-remap-source master=micsink.monitor source_name=virtmic" \
    --load="module-always-sink" >"$state/pulse.log" 2>&1 &
  echo $! >"$state/pulse.pid"
  local pulse="unix:$XDG_RUNTIME_DIR/pulse.sock"
  for _ in $(seq 1 50); do
    PULSE_SERVER=$pulse pactl info >/dev/null 2>&1 && break
    sleep 0.1
  done
  PULSE_SERVER=$pulse pactl set-default-source virtmic
  PULSE_SERVER=$pulse pactl set-default-sink micsink
  echo "export DISPLAY=$display PULSE_SERVER=$pulse XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR"
}

stop_quiet() {
  for name in openbox pulse xvfb; do
    if [[ -f "$state/$name.pid" ]]; then
      kill "$(cat "$state/$name.pid")" 2>/dev/null || true
      rm -f "$state/$name.pid"
    fi
  done
}

case "$cmd" in
  start) start ;;
  stop) stop_quiet ;;
  *) echo "usage: $0 start|stop <state-dir>" >&2; exit 2 ;;
esac
