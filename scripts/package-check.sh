#!/usr/bin/env bash
# Builds the package, installs it the way a user would (apt-get install ./voxtrel_….deb), checks the
# installed app and its metadata, and removes the package again (also when a check fails).
# Needs root (or sudo) and, for the start-at-login check, an X display (the test services').
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
SUDO=""
if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi

deb=$("$root/scripts/package.sh" | tail -n 1)
echo "package-check: built $deb"

lintian --fail-on error --suppress-tags-from-file /dev/null "$deb"
echo "package-check: lintian reports no errors"

export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get install -y -qq "$deb" >/dev/null
trap '$SUDO apt-get remove -y -qq voxtrel >/dev/null && echo "package-check: package removed"' EXIT
echo "package-check: installed"

version=$(voxtrel --version)
echo "package-check: voxtrel --version → $version"
[[ "$version" == *"$(voxtrel-transcribe --version | awk '{print $NF}')"* ]]
desktop-file-validate /usr/share/applications/com.brisklander.kelvo.desktop
appstreamcli validate --no-net /usr/share/metainfo/com.brisklander.kelvo.metainfo.xml >/dev/null
man -w voxtrel >/dev/null && man -w voxtrel-transcribe >/dev/null
echo "package-check: desktop entry, metainfo and man pages are valid"
# No bus activation: nothing but the user's own launch may start the app.
if dpkg -L voxtrel | grep -q '/dbus-1/services/'; then
  echo "package-check: the package installs a D-Bus activation file" >&2
  exit 1
fi

# Offline, as the system tests run the app: only the loopback interface (see the script).
"$root/tests/support/loopback-only.sh" "$root/tests/system/installed-autostart.sh" /usr/bin/voxtrel
