#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the whole suite again and again on a busy machine: builds the test
# preset, keeps every core busy with stress-ng, and runs ctest RUNS times in a
# row, telling after each run which tests failed and the load average. Waits
# in the tests must hold on a loaded machine; this is where that is checked.
# Not part of CI: a run takes hours.
#
#   stress-suite.sh [--runs=N] [--cpu=N] [--jobs=N] [-- CTEST_ARGS...]
#
#   --runs=N   suite runs in a row (default 10)
#   --cpu=N    stress-ng's busy workers (default: one per core)
#   --jobs=N   tests ctest runs at once (default: one per core, as scripts/test.sh)
#   CTEST_ARGS passed on to ctest, for example -R 'blind|threshold' to stress a few tests
#
# Exits 0 only when every run passed. Logs stay in build/test/stress/.
set -uo pipefail
cd "$(dirname "$0")/.."

runs=10 cpu=$(nproc) jobs=$(nproc)
while (($#)); do
  case $1 in
    --runs=*) runs=${1#*=} ;;
    --cpu=*) cpu=${1#*=} ;;
    --jobs=*) jobs=${1#*=} ;;
    --) shift; break ;;
    *) echo "unknown option $1 (see the head of $0)" >&2; exit 2 ;;
  esac
  shift
done
command -v stress-ng >/dev/null || { echo "missing stress-ng (scripts/deps.sh test installs it)" >&2; exit 1; }

cmake --preset test >/dev/null || exit 1
cmake --build --preset test -j"$jobs" || exit 1

logs=build/test/stress
mkdir -p "$logs"
stress_pid=""
stop_stress() {
  [[ -n $stress_pid ]] || return 0
  kill "$stress_pid" 2>/dev/null
  wait "$stress_pid" 2>/dev/null
  stress_pid=""
}
trap stop_stress EXIT
# A signal ends the script through its EXIT trap too.
trap 'exit 143' TERM INT HUP

stress-ng --cpu "$cpu" --timeout 0 --quiet &
stress_pid=$!
# Let the load average climb before the first run.
sleep 30

load() { cut -d' ' -f1-3 /proc/loadavg; }
failed_runs=0
for ((run = 1; run <= runs; run++)); do
  log=$logs/run-$run.log
  echo "== run $run of $runs, load average $(load)"
  ctest --preset test -j"$jobs" "$@" >"$log" 2>&1
  status=$?
  failed=$(sed -n '/^The following tests FAILED:/,$s/^[[:space:]]*[0-9]* - \([^ ]*\) (.*/\1/p' "$log" | tr '\n' ' ')
  if ((status == 0)); then
    echo "run $run: passed ($(grep -o 'out of [0-9]*' "$log" | tail -n 1)), load average $(load)"
  else
    failed_runs=$((failed_runs + 1))
    echo "run $run: FAILED ${failed:-(ctest exit status $status)}, load average $(load); see $log"
  fi
done
stop_stress
if ((failed_runs != 0)); then
  echo "$failed_runs of $runs runs failed"
  exit 1
fi
echo "all $runs runs passed"
