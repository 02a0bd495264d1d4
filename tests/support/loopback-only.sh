#!/usr/bin/env bash
# Runs a command in a network namespace of its own in which only the loopback interface exists, so
# that a system test's real app can reach the test's own servers on 127.0.0.1 and nothing else: no
# model download from the public hub, no cloud request, whatever the app tries. The X server, the
# sound server and the test sessions' buses are reached through socket files, which stay visible.
#   tests/support/loopback-only.sh <command> [arguments…]
# Needs unshare (util-linux), ip (iproute2) and the right to make a network namespace (root). Where
# one cannot be made the command runs without it and says so; with CI set that is an error.
set -euo pipefail
if [[ "${KELVO_LOOPBACK_ONLY:-}" == inside ]]; then
  ip link set lo up
  exec "$@"
fi
if unshare --net true 2>/dev/null && command -v ip >/dev/null; then
  exec env KELVO_LOOPBACK_ONLY=inside unshare --net "$0" "$@"
fi
if [[ -n "${CI:-}" ]]; then
  echo "loopback-only: cannot make a network namespace (needs root, unshare and ip); CI is set, so this is an error" >&2
  exit 1
fi
echo "loopback-only: cannot make a network namespace (needs root, unshare and ip); running with the machine's network" >&2
exec "$@"
