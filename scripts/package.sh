#!/usr/bin/env bash
# Builds the Debian package from the build folder (building first when needed) and prints its path.
#   scripts/package.sh        → build/package/voxtrel_<version>_<arch>.deb
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KELVO_BUILD_DIR:-$root/build}
"$root/scripts/build.sh" >&2
rm -rf "$build/package"
(cd "$build" && cpack -G DEB -B "$build/package" --config "$build/CPackConfig.cmake") >&2
ls "$build"/package/voxtrel_*.deb
