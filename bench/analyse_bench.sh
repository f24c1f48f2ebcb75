#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# `velmora --analyse` against `sox FILE -n stats` on a 10-minute 24/96 stereo
# file: one fresh process per run, the two in turn (which goes first
# alternates), the median of the pairs' ratios and each one's peak RSS.
#   analyse_bench.sh VELMORA [PAIRS]
set -euo pipefail
velmora=${1:?usage: analyse_bench.sh VELMORA [PAIRS]}
pairs=${2:-9}
dir=${BENCH_DIR:-${TMPDIR:-/tmp}/velmora-analyse-bench}
mkdir -p "$dir"
file=$dir/ten-minutes-24-96.wav
if [[ ! -s $file ]]; then
  # Pink noise fading in and out: levels across the whole range, like music.
  sox -n -r 96000 -b 24 -c 2 "$file" synth 600 pinknoise vol -12dB fade 2 600 3
fi
cat "$file" > /dev/null  # both read it from the page cache

# "seconds peak-KB" of one run.
run() { /usr/bin/time -f '%e %M' "$@" 2>&1 >/dev/null | tail -n 1; }

ratios=()
for ((i = 0; i < pairs; i++)); do
  if ((i % 2 == 0)); then
    v=$(run "$velmora" --analyse "$file")
    s=$(run sox "$file" -n stats)
  else
    s=$(run sox "$file" -n stats)
    v=$(run "$velmora" --analyse "$file")
  fi
  read -r vt vk <<<"$v"
  read -r st sk <<<"$s"
  ratio=$(awk -v s="$st" -v v="$vt" 'BEGIN { printf "%.2f", s / (v > 0 ? v : 0.005) }')
  ratios+=("$ratio")
  echo "pair $((i + 1)): velmora ${vt} s (${vk} KB), sox stats ${st} s (${sk} KB): ${ratio}x"
done
median=$(printf '%s\n' "${ratios[@]}" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }')
echo "median ratio, sox stats time / velmora --analyse time: ${median}x"
