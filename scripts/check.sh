#!/usr/bin/env bash
# What to run before a commit: clang-format in check mode over every C++ source of the repository,
# then a build and the unit tests. Exits non-zero on the first failing step.
#   scripts/check.sh            check formatting, build, run the unit tests
#   scripts/check.sh --format   only the formatting check
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

mapfile -t sources < <(git ls-files '*.cpp' '*.h')
unformatted=()
for f in "${sources[@]}"; do
  clang-format --dry-run -Werror "$f" >/dev/null 2>&1 || unformatted+=("$f")
done
if ((${#unformatted[@]} > 0)); then
  echo "check: clang-format would change these files (run clang-format -i on them):" >&2
  printf '  %s\n' "${unformatted[@]}" >&2
  exit 1
fi
echo "check: formatting ok (${#sources[@]} files)"
[[ "${1:-}" == "--format" ]] && exit 0

"$root/scripts/build.sh"
build=${KELVO_BUILD_DIR:-$root/build}
ctest --test-dir "$build" --output-on-failure --no-tests=error -L unit -j "$(nproc)"
