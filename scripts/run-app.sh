#!/usr/bin/env bash
# Installs the packages, builds Voxtrel and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" voxtrel
exec "${KELVO_BUILD_DIR:-$root/build}/src/App/voxtrel" "$@"
