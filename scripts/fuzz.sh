#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer + UndefinedBehaviorSanitizer) into
# ./build-fuzz and runs each for a while, seeded from its checked-in corpus (never written to).
#   scripts/fuzz.sh [seconds per target, default 60] [target …]
# Targets (default: all of them): defaults_file mode_list trigger_json history_file key_file
#   llm_answer transcription_answer wav_round_trip multipart_body audio_decoder model_file
# Findings land in build-fuzz/fuzz-work/<target>-crash-*; replay one with
#   build-fuzz/tests/fuzz/fuzz_<target> <file>
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KELVO_FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${1:-60}
shift || true
targets=("$@")
if ((${#targets[@]} == 0)); then
  targets=(defaults_file mode_list trigger_json history_file key_file
    llm_answer transcription_answer wav_round_trip multipart_body audio_decoder model_file)
fi

if [[ ! -f "$build/build.ninja" ]]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DKELVO_BUILD_FUZZ=ON \
    -DKELVO_SANITIZE="address;undefined" -DKELVO_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" -j "${KELVO_JOBS:-2}" --target "${targets[@]/#/fuzz_}"

work="$build/fuzz-work"
mkdir -p "$work"
# The decoders write real files; a memory-backed temporary folder keeps the runs fast.
if [[ -d /dev/shm && -w /dev/shm ]]; then export TMPDIR=/dev/shm; fi
status=0
for t in "${targets[@]}"; do
  mkdir -p "$work/$t"
  echo "fuzz: $t for ${seconds}s"
  max_len=4096
  [[ $t == model_file ]] && max_len=65536 # a small model's preamble and tensor table
  if ! QT_QPA_PLATFORM=offscreen "$build/tests/fuzz/fuzz_$t" "$work/$t" "$root/tests/fuzz/corpus/$t" \
      -max_total_time="$seconds" -max_len="$max_len" -timeout=10 -rss_limit_mb=4096 \
      -artifact_prefix="$work/$t-" -print_final_stats=1 >"$work/$t.log" 2>&1; then
    echo "fuzz: $t FAILED, see $work/$t.log"
    status=1
  fi
  grep -E "^stat::number_of_executed_units|^stat::peak_rss_mb" "$work/$t.log" | sed "s/^/fuzz: $t /" || true
done
exit $status
