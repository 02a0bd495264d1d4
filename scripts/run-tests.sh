#!/usr/bin/env bash
# Everything needed to run the whole test suite on a fresh Debian 12 machine:
# installs the packages, builds, starts Xvfb + openbox + PulseAudio for the system tests,
# runs CTest in parallel (failing when no test ran) and stops the servers again.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"

state=$(mktemp -d /tmp/kelvo-services-XXXXXX)
trap '"$root/scripts/test-services.sh" stop "$state"; rm -rf "$state"' EXIT
# Assigned first, so that a start that failed (with CI set: a service that did not come up) ends
# the run here; eval alone would drop its status.
services=$("$root/scripts/test-services.sh" start "$state")
eval "$services"

build=${KELVO_BUILD_DIR:-$root/build}
# Every case runs once: a case that fails only sometimes is a fault to find, not to retry.
# With CI set, a system test whose service is missing fails instead of skipping.
# The soak tests (label "soak") take minutes and run from scripts/soak.sh instead.
ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$(( $(nproc) * 2 ))" -LE soak "$@"

# The full run (no ctest arguments) also builds the Debian package, installs it, checks the installed
# app and removes it again; KELVO_PACKAGE_CHECK=0 skips that, =1 forces it.
if [[ "${KELVO_PACKAGE_CHECK:-$(( $# == 0 ))}" == 1 ]]; then
  "$root/scripts/package-check.sh"
fi
