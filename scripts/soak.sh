#!/usr/bin/env bash
# Runs the long soak test (CTest label "soak", left out of run-tests.sh): 200 dictations in a row through
# the real recorder on the test services' virtual microphone, printing the resident-memory slope and
# checking the history and the open file descriptors. Builds first; extra arguments go to ctest.
#   scripts/soak.sh [ctest arguments…]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KELVO_BUILD_DIR:-$root/build}
"$root/scripts/build.sh" --target test_dictation_soak

state=$(mktemp -d /tmp/kelvo-soak-XXXXXX)
trap '"$root/scripts/test-services.sh" stop "$state"; rm -rf "$state"' EXIT
# Assigned first, so that a start that failed (with CI set: a service that did not come up) ends
# the run here; eval alone would drop its status.
services=$("$root/scripts/test-services.sh" start "$state")
eval "$services"

ctest --test-dir "$build" -L soak --output-on-failure --no-tests=error -V "$@"
