#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the benchmarks (Release) in build/bench and runs each of them; every
# benchmark ends with its ratios against the peers it ran beside.
# Arguments go to every benchmark (for example --benchmark_repetitions=15).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh test
cmake --preset bench >/dev/null
cmake --build --preset bench -j"$(nproc)"

# The benchmarks write their large files here; removed however they end.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/velmora-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
export TMPDIR=$scratch

# The known ones, then any other benchmark the build made.
names=(fresh_load_bench flac_load_bench load_bench render_bench)
for exe in build/bench/bench/*_bench; do
  name=$(basename "$exe")
  [[ -x $exe && " ${names[*]} " != *" $name "* ]] && names+=("$name")
done

status=0
for name in "${names[@]}"; do
  exe=build/bench/bench/$name
  if [[ ! -x $exe ]]; then
    printf '\n=== %s: not built, skipped ===\n' "$name"
    continue
  fi
  printf '\n=== %s ===\n' "$name"
  "$exe" "$@" || { echo "$name failed" >&2; status=1; }
done
exit $status
