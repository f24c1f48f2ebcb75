#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Fuzzes the WAV reader for SECONDS seconds (default 60), starting from the
# files of its unit table, after replaying every file in fuzz/regressions/.
# Fails on any crash, leak, timeout or sanitizer report; the input that
# caused it is kept in the build directory's artifacts/.
#
#   bash scripts/fuzz.sh [SECONDS]
#
# VELMORA_FUZZ_BUILD names the build directory (default build/fuzz).
set -euo pipefail
seconds=${1:-60}
cd "$(dirname "$0")/.."
build=${VELMORA_FUZZ_BUILD:-build/fuzz}

cmake --preset fuzz -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target wav_fuzz wav_seeds >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
artifacts="$build/artifacts"
mkdir -p "$artifacts"
"$build/fuzz/wav_seeds" "$work/corpus"

export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# Prints the log's end and fails if the fuzzer failed or a sanitizer spoke.
judge() {
  local status=$1 log=$2 what=$3
  if [ "$status" -ne 0 ] || grep -qE 'runtime error:|ERROR: (Address|Leak|Undefined)Sanitizer|ERROR: libFuzzer' "$log"; then
    tail -n 60 "$log"
    echo "fuzz: $what failed (status $status); inputs kept in $artifacts/" >&2
    exit 1
  fi
}

shopt -s nullglob
regressions=(fuzz/regressions/*)
if [ ${#regressions[@]} -gt 0 ]; then
  status=0
  "$build/fuzz/wav_fuzz" -artifact_prefix="$artifacts/" "${regressions[@]}" >"$work/regressions.log" 2>&1 || status=$?
  judge "$status" "$work/regressions.log" "replaying ${#regressions[@]} regression inputs"
  echo "fuzz: ${#regressions[@]} regression inputs pass"
fi

status=0
"$build/fuzz/wav_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$artifacts/" "$work/corpus" >"$work/fuzz.log" 2>&1 || status=$?
judge "$status" "$work/fuzz.log" "fuzzing"
runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/fuzz.log")
coverage=$(grep -oE 'cov: [0-9]+' "$work/fuzz.log" | tail -n 1 || true)
echo "fuzz: ${runs:-?} executions in ${seconds} s, ${coverage:-cov: ?}, no crash, leak, timeout or sanitizer report"
