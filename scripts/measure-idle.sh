#!/usr/bin/env bash
# Measures Voxtrel at rest under Xvfb with a tray host: time from launch until its icon is embedded
# in the tray, then resident memory and CPU use over a quiet interval (no model loaded, no window).
# Usage: scripts/measure-idle.sh [SECONDS]   (length of the CPU interval, default 10)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KELVO_BUILD_DIR:-$root/build}
interval=${1:-10}
display=":${KELVO_MEASURE_DISPLAY:-94}"
"$root/scripts/build.sh" --target voxtrel >/dev/null

pids=()
home=$(mktemp -d)
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$home"
}
trap cleanup EXIT
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
trayer --edge top --align right --widthtype request --height 24 >/dev/null 2>&1 &
pids+=($!)
panel=""
for _ in $(seq 50); do
  panel=$(xdotool search --onlyvisible --class trayer 2>/dev/null | head -1 || true)
  [[ -n "$panel" ]] && break
  sleep 0.1
done
[[ -n "$panel" ]] || { echo "measure: the tray host did not start" >&2; exit 1; }

# A returning user: the first-run window has been seen, so only the tray icon appears.
mkdir -p "$home/.config/Kelvo"
echo '{"hasSeenMainWindow": true, "hasOnboarded": true}' >"$home/.config/Kelvo/defaults.json"
start=$(date +%s%N)
HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share XDG_CACHE_HOME=$home/.cache \
  XDG_RUNTIME_DIR=$home "$build/src/App/voxtrel" >/dev/null 2>&1 &
app=$!
pids+=($app)
# The icon is a window of ours nested inside the tray host's panel (deeper than top-level windows).
until xwininfo -root -tree 2>/dev/null | grep -qE '^ {8,}0x[0-9a-f]+ "[^"]*": \("voxtrel"'; do
  kill -0 "$app" 2>/dev/null || { echo "measure: voxtrel exited" >&2; exit 1; }
  (( ($(date +%s%N) - start) < 20000000000 )) || { echo "measure: no tray icon after 20 s" >&2; exit 1; }
  sleep 0.005
done
end=$(date +%s%N)
echo "launch to tray icon: $(( (end - start) / 1000000 )) ms"

sleep 3
ticks() { awk '{print $14 + $15}' "/proc/$app/stat"; }
t0=$(ticks)
sleep "$interval"
t1=$(ticks)
hz=$(getconf CLK_TCK)
echo "resident memory: $(awk '/VmRSS/ {print $2, $3}' "/proc/$app/status")"
awk -v d=$((t1 - t0)) -v hz="$hz" -v s="$interval" 'BEGIN { printf "CPU at rest: %.2f %% of one core over %d s\n", 100 * d / hz / s, s }'
