#!/usr/bin/env bash
# Renders Voxtrel's interface into PNG files under Xvfb: the tray panel, the recording pop-up in
# every style and phase, the main window's sidebar layout, every page, every onboarding step and
# the "Teach a word" sheet (light and dark), the Permissions page as this X server's session
# reports it (default size and a 1.5× font), and the real app on a desktop with a tray host — once
# on first launch and once with the tray panel opened by a click.
# Usage: scripts/screenshots.sh [OUTPUT_DIR]   (default: build/screenshots)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KELVO_BUILD_DIR:-$root/build}
out=$(mkdir -p "${1:-$build/screenshots}" && cd "${1:-$build/screenshots}" && pwd)
display=":${KELVO_SCREENSHOT_DISPLAY:-93}"

"$root/scripts/build.sh" --target voxtrel voxtrel-screenshots ui_train_word_screenshots ui_onboarding_screenshots \
  ui_page_screenshots ui_home_screenshots ui_settings_screenshots permissions_page_shots >/dev/null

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
xdpyinfo >/dev/null 2>&1 || { echo "screenshots: Xvfb did not start on $display" >&2; exit 1; }

# The widgets from sample state.
"$build/src/App/voxtrel-screenshots" "$out"
# Every onboarding step over a faked application state, light and dark.
for palette in "" --dark; do
  QT_QPA_PLATFORM=offscreen "$build/tests/UI/ui_page_screenshots" "$out" $palette |
    grep '[.]png$' || { echo "screenshots: the pages could not be rendered" >&2; exit 1; }
done
for program in ui_home_screenshots ui_settings_screenshots; do
  QT_QPA_PLATFORM=offscreen KELVO_SCREENSHOT_DIR=$out "$build/tests/UI/$program" |
    grep '[.]png$' || { echo "screenshots: $program could not render" >&2; exit 1; }
done
QT_QPA_PLATFORM=offscreen KELVO_SCREENSHOT_DIR=$out "$build/tests/UI/ui_onboarding_screenshots" |
  grep '[.]png$' || { echo "screenshots: the onboarding could not be rendered" >&2; exit 1; }
# The "Teach a word" sheet over a faked application state, light and dark.
QT_QPA_PLATFORM=offscreen KELVO_SCREENSHOT_DIR=$out "$build/tests/UI/ui_train_word_screenshots" |
  grep '[.]png$' || { echo "screenshots: the Teach a word sheet could not be rendered" >&2; exit 1; }

# The Permissions page with the real backends of this X server; any session runs it the same way.
"$build/tests/system/permissions_page_shots" "$out" x11 ||
  echo "screenshots: a row's text on the Permissions page does not fit (see above)" >&2

# The real app in a fresh home, with a tray host at the top right.
trayer --edge top --align right --widthtype request --height 28 --transparent false --tint 0x303036 \
  --SetDockType true >/dev/null 2>&1 &
pids+=($!)
sleep 0.5
HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share XDG_CACHE_HOME=$home/.cache \
  XDG_RUNTIME_DIR=$home "$build/src/App/voxtrel" >/dev/null 2>&1 &
pids+=($!)
sleep 3
"$build/src/App/voxtrel-screenshots" --desktop "$out/desktop-first-run.png"

# Hide the first-run window and open the panel from the tray icon.
for w in $(xdotool search --onlyvisible --name '^Voxtrel$' 2>/dev/null); do xdotool windowunmap "$w" || true; done
tray=$(xdotool search --onlyvisible --class trayer 2>/dev/null | head -1 || true)
if [[ -n "$tray" ]]; then
  eval "$(xdotool getwindowgeometry --shell "$tray")"
  xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 1
  sleep 1
  "$build/src/App/voxtrel-screenshots" --desktop "$out/desktop-tray-panel.png"
else
  echo "screenshots: no tray host window found; skipped the tray-panel desktop shot" >&2
fi
# The real recording pop-up on the desktop, at the top centre of the work area.
"$build/src/App/voxtrel-screenshots" --desktop-hud "$out/desktop-hud.png"
echo "screenshots in $out"
