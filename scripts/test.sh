#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds everything and runs every test:
# the main build's full suite, the unit tests under ASan+UBSan, the thread
# stress test under TSan, and a bounded fuzzing run.
#   test.sh --quick   only the unit tests, in the normal build: the loop while developing
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh test
jobs=$(nproc)

if [[ ${1:-} == --quick ]]; then
  cmake --preset test >/dev/null
  cmake --build --preset test -j"$jobs"
  exec ctest --preset quick -j"$jobs"
fi

stage() { printf '\n=== %s ===\n' "$*"; }

stage "ASan+UBSan build: unit tests"
cmake --preset asan >/dev/null
cmake --build --preset asan -j"$jobs"
ctest --preset asan -j"$jobs"

stage "TSan build: thread stress"
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j"$jobs"
ctest --preset tsan

stage "Fuzzing"
bash scripts/fuzz.sh "${VELMORA_FUZZ_SECONDS:-60}"

stage "Full suite"
cmake --preset test >/dev/null
cmake --build --preset test -j"$jobs"
ctest --preset test -j"$jobs"
