#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Fuzzes the WAV reader, then the one door over every format (WAV, FLAC,
# AIFF), for SECONDS seconds each (default 60): the first from the files of
# the WAV reader's unit table, the second from those and the small FLAC and
# AIFF files in fuzz/seeds/. Every file in fuzz/regressions/ is replayed
# through both first.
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
cmake --build "$build" -j"$(nproc)" --target wav_fuzz sound_fuzz wav_seeds >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
artifacts="$build/artifacts"
mkdir -p "$artifacts"
"$build/fuzz/wav_seeds" "$work/corpus"
mkdir -p "$work/sound-corpus"
cp "$work/corpus"/* fuzz/seeds/* "$work/sound-corpus/"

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
for fuzzer in wav_fuzz sound_fuzz; do
  if [ ${#regressions[@]} -gt 0 ]; then
    status=0
    "$build/fuzz/$fuzzer" -artifact_prefix="$artifacts/" "${regressions[@]}" >"$work/regressions.log" 2>&1 || status=$?
    judge "$status" "$work/regressions.log" "$fuzzer replaying ${#regressions[@]} regression inputs"
    echo "fuzz: $fuzzer: ${#regressions[@]} regression inputs pass"
  fi
done

for fuzzer in wav_fuzz sound_fuzz; do
  corpus="$work/corpus"
  [ "$fuzzer" = sound_fuzz ] && corpus="$work/sound-corpus"
  status=0
  "$build/fuzz/$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "$corpus" >"$work/fuzz.log" 2>&1 || status=$?
  judge "$status" "$work/fuzz.log" "$fuzzer"
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/fuzz.log")
  coverage=$(grep -oE 'cov: [0-9]+' "$work/fuzz.log" | tail -n 1 || true)
  echo "fuzz: $fuzzer: ${runs:-?} executions in ${seconds} s, ${coverage:-cov: ?}, no crash, leak, timeout or sanitizer report"
done
