#!/usr/bin/env bash
# System check of an installed Voxtrel (run by scripts/package-check.sh after installing the package):
# a user turned "Launch Voxtrel at login" on while running a copy from a build folder that is gone
# since; the installed app, started on the test X server with a fresh home, must rewrite that entry
# to start itself: the installed desktop id as the file name, and an Exec= that really runs the
# installed binary (quietly, with --autostart).
#   tests/system/installed-autostart.sh /usr/bin/voxtrel
set -euo pipefail
app=${1:?path of the installed voxtrel}
: "${DISPLAY:?needs an X display (scripts/test-services.sh start)}"

home=$(mktemp -d /tmp/kelvo-installed-XXXXXX)
pid=""
cleanup() {
  [[ -n "$pid" ]] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  rm -rf "$home"
}
trap cleanup EXIT

entry="$home/.config/autostart/com.brisklander.kelvo.desktop"
mkdir -p "$(dirname "$entry")" "$home/runtime" && chmod 700 "$home/runtime"
cat >"$entry" <<ENTRY
[Desktop Entry]
Type=Application
Name=Voxtrel
Exec=$home/gone/build/src/App/voxtrel --autostart
Hidden=false
X-GNOME-Autostart-enabled=true
ENTRY

HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share XDG_CACHE_HOME=$home/.cache \
  XDG_RUNTIME_DIR=$home/runtime "$app" --autostart >"$home/app.log" 2>&1 &
pid=$!

for _ in $(seq 1 100); do
  grep -qx 'Exec=voxtrel --autostart' "$entry" && break
  sleep 0.2
done
if ! grep -qx 'Exec=voxtrel --autostart' "$entry"; then
  echo "installed-autostart: the entry was not rewritten for the installed app:" >&2
  cat "$entry" "$home/app.log" >&2
  exit 1
fi
[[ -f "/usr/share/applications/$(basename "$entry")" ]] || {
  echo "installed-autostart: $(basename "$entry") is not the installed desktop id" >&2
  exit 1
}
grep -qx 'X-GNOME-Autostart-enabled=true' "$entry"
grep -qx 'Icon=com.brisklander.kelvo' "$entry"

# The Exec line, run as the session would (a plain PATH), starts the installed binary.
exec_line=$(sed -n 's/^Exec=//p' "$entry")
[[ "$(env -i PATH=/usr/local/bin:/usr/bin:/bin sh -c "command -v ${exec_line%% *}")" == "$app" ]] || {
  echo "installed-autostart: Exec=$exec_line does not find $app on PATH" >&2
  exit 1
}
env -i PATH=/usr/local/bin:/usr/bin:/bin sh -c "$exec_line --version" >/dev/null
echo "installed-autostart: the login entry starts the installed app ($exec_line)"
