#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian package, checks that it recommends a font for the alerts'
# heading and Qt's SVG plugin for the icon, and runs lintian on it as a packager would. Any
# error or warning fails; lintian's info, pedantic and experimental notes are
# printed for the log but allowed.
#   deb_lint_test.sh BUILD_DIR
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
# shellcheck source=SCRIPTDIR/deb_package.sh
. "$here/../support/deb_package.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

deb_package "$build" "$work" || fail "the package was not built"
# The alerts' heading "エラー" needs a Japanese font, which a Latin-only desktop lacks.
recommends=$(dpkg-deb -f "$deb" Recommends)
echo "Recommends: $recommends"
# And Qt's SVG plugin, without which the window's icon is blank.
[[ $recommends == "fonts-ipafont-gothic | fonts-noto-cjk, libqt6svg6" ]] ||
  fail "the package should recommend a Japanese font and Qt's SVG plugin, not '$recommends'"
# The description tells what the program is for beyond truncation: dither,
# the two blind tests and the output's verdict.
description=$(dpkg-deb -f "$deb" Description)
for says in "TPDF dither" "ABX" "adaptive test" "verdict"; do
  grep -qF -- "$says" <<<"$description" || fail "the package's description does not name '$says'"
done
# --info explains every tag it prints, so a failure's log says what to do.
out=$(lintian --info --display-info --pedantic --display-experimental --fail-on error,warning "$deb" 2>&1)
status=$?
echo "$out"
grep -q '^[EW]: ' <<<"$out" && fail "lintian reports errors or warnings"
((status == 0)) || fail "lintian ended with status $status"
echo "lintian: no errors, no warnings"
