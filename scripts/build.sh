#!/usr/bin/env bash
# Configures and builds Voxtrel into ./build (Ninja, ccache when present).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KELVO_BUILD_DIR:-$root/build}
jobs=${KELVO_JOBS:-$(nproc)}
# ccache: paths inside the checkout are hashed relative to it, so a fresh clone elsewhere (CI) reuses
# the objects of earlier builds.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
if [[ ! -f "$build/build.ninja" ]]; then
  cmake -S "$root" -B "$build" -G Ninja ${KELVO_CMAKE_ARGS:-}
fi
cmake --build "$build" -j "$jobs" "$@"
