#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The README's install build on a machine without the test packages: its
# configure line, with GoogleTest and Google Benchmark made unfindable, must
# succeed and leave the tests and benchmarks out; building the program alone
# (as the release preset does) must make what `cmake --install` copies; and
# the Install section's commands are the ones the fresh-root check runs.
#   install_build_test.sh SOURCE_DIR
set -uo pipefail
source=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The configure line as the README gives it, with the build directory moved.
configure=$(bash "$source/tests/system/readme_install.sh" --list | grep '^cmake -S . -B build' | head -n 1)
[[ -n $configure ]] || { echo "FAIL: the Install section has no configure line"; exit 1; }
configure=${configure/-B build/-B $work/build}
# Makefiles, whose target graph the check below reads.
if ! (cd "$source" && eval "$configure" -G '"Unix Makefiles"' -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
      -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON >"$work/configure.log" 2>&1); then
  tail -n 20 "$work/configure.log"
  fail "the install build's configure needs a test package"
fi
grep -q '^BUILD_TESTING:BOOL=OFF$' "$work/build/CMakeCache.txt" || fail "the install build builds the tests"
grep -q '^VELMORA_BENCH:BOOL=OFF$' "$work/build/CMakeCache.txt" || fail "the install build builds the benchmarks"

# Building the program alone (the release preset's target) makes the files
# its install copies: the program's target depends on theirs.
grep -q '^app/CMakeFiles/velmora.dir/all: CMakeFiles/velmora_docs.dir/all$' "$work/build/CMakeFiles/Makefile2" ||
  fail "building the program alone doesn't make velmora.1.gz and changelog.gz, which the install copies"
((failures == 0)) && echo "install build: needs no test package and makes what it installs"
exit $((failures > 0))
