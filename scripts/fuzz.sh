#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Fuzzes every reader of bytes Velmora didn't write itself, for SECONDS
# seconds in all (default 60), shared among the fuzzers by the weights
# below. Each first replays every file kept in fuzz/regressions/NAME/, then
# starts from the inputs of its unit tables that its corpus writer makes.
# Fails on any crash, leak, timeout or sanitizer report; the input that
# caused it is kept in the build directory's artifacts/NAME/.
#
#   bash scripts/fuzz.sh [SECONDS] [NAME...]
#
# Names choose some of the fuzzers (all by default), which then share SECONDS.
# VELMORA_FUZZ_BUILD names the build directory (default build/fuzz).
set -euo pipefail
seconds=${1:-60}
shift || true
cd "$(dirname "$0")/.."
build=${VELMORA_FUZZ_BUILD:-build/fuzz}

# NAME WEIGHT CORPUS-WRITER: the share of the time each fuzzer gets. The WAV
# reader, the oldest and the largest, keeps the most.
fuzzers=(
  "wav 4 wav_seeds"
  "earlier_attempts 2 earlier_attempts_corpus"
  "command_line 1 command_line_corpus"
  "hw_params 1 hw_params_corpus"
  "pipewire_text 1 pipewire_text_corpus"
  # The one door over every format: WAV, FLAC and AIFF.
  "door 3 door_corpus"
)
if [ $# -gt 0 ]; then
  chosen=()
  for name in "$@"; do
    found=
    for f in "${fuzzers[@]}"; do
      [ "${f%% *}" = "$name" ] && chosen+=("$f") && found=1
    done
    [ -n "$found" ] || { echo "fuzz: no fuzzer $name" >&2; exit 2; }
  done
  fuzzers=("${chosen[@]}")
fi

targets=()
total=0
for f in "${fuzzers[@]}"; do
  read -r name weight writer <<<"$f"
  targets+=("${name}_fuzz" "$writer")
  total=$((total + weight))
done
cmake --preset fuzz -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}" >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# Prints the log's end and fails if the fuzzer failed or a sanitizer spoke.
judge() {
  local status=$1 log=$2 what=$3 artifacts=$4
  if [ "$status" -ne 0 ] || grep -qE 'runtime error:|ERROR: (Address|Leak|Undefined)Sanitizer|ERROR: libFuzzer' "$log"; then
    tail -n 60 "$log"
    echo "fuzz: $what failed (status $status); inputs kept in $artifacts/" >&2
    exit 1
  fi
}

shopt -s nullglob
for f in "${fuzzers[@]}"; do
  read -r name weight writer <<<"$f"
  fuzzer="$build/fuzz/${name}_fuzz"
  artifacts="$build/artifacts/$name"
  mkdir -p "$artifacts"
  options=(-artifact_prefix="$artifacts/")
  [ -f "fuzz/$name.dict" ] && options+=(-dict="fuzz/$name.dict")

  regressions=(fuzz/regressions/"$name"/*)
  if [ ${#regressions[@]} -gt 0 ]; then
    status=0
    "$fuzzer" "${options[@]}" "${regressions[@]}" >"$work/$name-regressions.log" 2>&1 || status=$?
    judge "$status" "$work/$name-regressions.log" "$name: replaying ${#regressions[@]} regression inputs" "$artifacts"
    echo "fuzz: $name: ${#regressions[@]} regression inputs pass"
  fi

  share=$((seconds * weight / total))
  [ "$share" -ge 1 ] || share=1
  "$build/fuzz/$writer" "$work/$name-corpus" >/dev/null
  status=0
  "$fuzzer" "${options[@]}" -max_total_time="$share" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    "$work/$name-corpus" >"$work/$name.log" 2>&1 || status=$?
  judge "$status" "$work/$name.log" "$name: fuzzing" "$artifacts"
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$name.log")
  coverage=$(grep -oE 'cov: [0-9]+ ft: [0-9]+' "$work/$name.log" | tail -n 1 || true)
  echo "fuzz: $name: ${runs:-?} executions in ${share} s, ${coverage:-cov: ?}, no crash, leak, timeout or sanitizer report"
done
