#!/usr/bin/env bash
# Starts (or stops) the servers the system tests need: Xvfb on :99 (or $KELVO_TEST_DISPLAY) with openbox, a PulseAudio
# daemon with a virtual microphone "virtmic" fed from the null sink "micsink", and a headless sway (see start_sway).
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
  # Kept off every session bus: with DISPLAY set (a run from a desktop terminal, or a second start
  # from a shell that exported the first one's variables) PulseAudio would find or launch one and
  # claim org.PulseAudio1 there, which a user's own sound server already holds.
  env -u DISPLAY -u DBUS_SESSION_BUS_ADDRESS \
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
  start_sway
}

# The Wayland rig: headless sway with XWayland, and a session bus of its own, run by an unprivileged
# test user since sway refuses to run as root. Its variables are exported under KELVO_SWAY_* names,
# never as WAYLAND_DISPLAY, so the other system tests keep seeing a plain X11 session.
start_sway() {
  local user=${KELVO_SWAY_USER:-kelvo-wl}
  if ! command -v sway >/dev/null || ! command -v setpriv >/dev/null; then
    echo "test-services: sway is not installed; the Wayland system test will skip" >&2
    return 0
  fi
  if ! id "$user" >/dev/null 2>&1; then
    useradd --system --create-home --home-dir "/var/lib/$user" --shell /usr/sbin/nologin "$user"
  fi
  # The test user reaches the PulseAudio socket and its own folders through the state folder.
  chmod 711 "$state" "$state/runtime"
  local runtime="$state/sway-runtime"
  rm -rf "$runtime"
  mkdir -p "$runtime"
  chown "$user:" "$runtime"
  chmod 700 "$runtime"
  printf '%s\n' 'xwayland enable' 'output HEADLESS-1 resolution 1280x800' \
    "exec sh -c 'printf \"%s\\\\n\" \"\$DISPLAY\" > $runtime/xwayland-display'" >"$state/sway.conf"
  chmod 644 "$state/sway.conf"
  # setpriv execs, so the recorded PIDs are the daemons' own.
  local as_user=(setpriv "--reuid=$user" "--regid=$user" --init-groups env -i "HOME=/var/lib/$user"
    "PATH=/usr/local/bin:/usr/bin:/bin" "XDG_RUNTIME_DIR=$runtime")
  # The session's bus activates nothing installed on the machine (no <standard_session_servicedirs/>):
  # where xdg-desktop-portal is installed, the portal and whatever backend it finds would otherwise
  # start on the sway session and answer for a desktop that is not there.
  mkdir -p "$state/sway-bus-services"
  cat >"$state/sway-bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$runtime/bus</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$state/sway-bus-services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
  chmod 644 "$state/sway-bus.conf"
  "${as_user[@]}" dbus-daemon --config-file="$state/sway-bus.conf" --nofork --nopidfile \
    >"$state/sway-dbus.log" 2>&1 &
  echo $! >"$state/sway-dbus.pid"
  "${as_user[@]}" WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
    sway -c "$state/sway.conf" >"$state/sway.log" 2>&1 &
  echo $! >"$state/sway.pid"
  local socket=""
  for _ in $(seq 1 100); do
    socket=$(find "$runtime" -maxdepth 1 -name 'wayland-*' -type s -printf '%f\n' 2>/dev/null | head -n1)
    [[ -n "$socket" && -s "$runtime/xwayland-display" ]] && break
    sleep 0.1
  done
  if [[ -z "$socket" || ! -s "$runtime/xwayland-display" ]]; then
    echo "test-services: headless sway did not come up (see $state/sway.log); the Wayland system test will skip" >&2
    return 0
  fi
  echo "export KELVO_SWAY_USER=$user KELVO_SWAY_RUNTIME=$runtime KELVO_SWAY_WAYLAND_DISPLAY=$socket" \
    "KELVO_SWAY_DISPLAY=$(cat "$runtime/xwayland-display") KELVO_SWAY_DBUS=unix:path=$runtime/bus"
}

# Stops the daemons and waits until they are gone: an X server still shutting down would remove
# the socket of the next one started on the same display.
stop_quiet() {
  local pids=()
  for name in sway sway-dbus openbox pulse xvfb; do
    if [[ -f "$state/$name.pid" ]]; then
      local pid
      pid=$(cat "$state/$name.pid")
      kill "$pid" 2>/dev/null && pids+=("$pid")
      rm -f "$state/$name.pid"
    fi
  done
  for pid in "${pids[@]}"; do
    for _ in $(seq 1 50); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -9 "$pid" 2>/dev/null || true
  done
}

case "$cmd" in
  start) start ;;
  stop) stop_quiet ;;
  *) echo "usage: $0 start|stop <state-dir>" >&2; exit 2 ;;
esac
