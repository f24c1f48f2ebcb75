#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the build into a scratch prefix and checks what a desktop finds
# there: every file in its standard place, the desktop entry and the AppStream
# metainfo accepted by their validators, the man page clean under groff, and
# the files agreeing with each other and with the program.
#   install_test.sh BUILD_DIR
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/usr
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

if ! cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
  cat "$work/install.log"
  echo "FAIL: cmake --install"
  exit 1
fi

app_id=io.github.velmora.velmora
bin=$prefix/bin/velmora
desktop=$prefix/share/applications/velmora.desktop
metainfo=$prefix/share/metainfo/$app_id.metainfo.xml
man=$prefix/share/man/man1/velmora.1.gz
icons=$prefix/share/icons/hicolor/scalable/apps
doc=$prefix/share/doc/velmora

# The README is where Help → About Velmora sends a user.
for f in "$bin" "$desktop" "$metainfo" "$man" "$icons/velmora.svg" "$doc/copyright" "$doc/changelog.gz" \
  "$doc/README.md"; do
  [[ -f $f ]] || fail "not installed: ${f#"$prefix"/}"
done
[[ -x $bin ]] || fail "the program is not executable"
((failures == 0)) || exit 1
# The man page and the changelog are installed compressed; the checks read them plain.
man_page=$work/velmora.1
changelog=$work/changelog
gzip -dc "$man" >"$man_page" || fail "the man page is not gzip data"
gzip -dc "$doc/changelog.gz" >"$changelog" || fail "the changelog is not gzip data"

# desktop-file-validate fails only on errors; its hints are printed for the log.
if ! desktop-file-validate "$desktop"; then fail "desktop-file-validate"; fi

# appstreamcli also fails on warnings, which are allowed: only E: lines count.
appstream_out=$(appstreamcli validate --no-net --explain "$metainfo" 2>&1)
appstream_status=$?
echo "$appstream_out"
if grep -q '^E:' <<<"$appstream_out"; then
  fail "appstreamcli validate reports errors"
elif ((appstream_status != 0)) && ! grep -q '^W:' <<<"$appstream_out"; then
  fail "appstreamcli validate failed without naming a problem"
fi

groff_out=$(groff -man -Tutf8 -ww -z "$man_page" 2>&1)
[[ -z $groff_out ]] || fail "groff warns about the man page: $groff_out"
man -l "$man" 2>/dev/null | grep -q 'velmora' || fail "man -l does not render the man page"

# rsvg-convert is librsvg, which GTK desktops draw SVG icons with.
if ! rsvg-convert -w 128 -h 128 -o "$work/icon.png" "$icons/velmora.svg" 2>"$work/rsvg.log" ||
  [[ $(identify -format '%wx%h' "$work/icon.png" 2>/dev/null) != 128x128 ]]; then
  fail "the icon does not render: $(cat "$work/rsvg.log")"
fi

# The files refer to each other by name; a rename on one side breaks the desktop.
key() { sed -n "s/^$1=//p" "$desktop"; }
exec_line=$(key Exec)
[[ -x $prefix/bin/${exec_line%% *} ]] || fail "Exec=$exec_line names no installed program"
[[ " $exec_line " == *" %f "* ]] || fail "Exec=$exec_line does not pass the file (%f)"
[[ -f $icons/$(key Icon).svg ]] || fail "Icon=$(key Icon) names no installed icon"

xpath() { xmllint --xpath "$1" "$metainfo" 2>/dev/null; }
launchable=$(xpath 'string(/component/launchable[@type="desktop-id"])')
[[ -f $prefix/share/applications/$launchable ]] || fail "launchable '$launchable' is not the installed desktop file"
[[ $(xpath 'string(/component/id)') == "$app_id" ]] || fail "the metainfo's id is not its file name's"
[[ $(xpath 'string(/component/provides/binary)') == "$(basename "$bin")" ]] ||
  fail "the metainfo provides another binary than the installed one"
desktop_types=$(key MimeType | tr ';' '\n' | sed '/^$/d' | sort)
metainfo_types=$(xpath '/component/provides/mediatype/text()' | sort)
[[ $desktop_types == "$metainfo_types" ]] ||
  fail "MIME types differ: desktop file [$desktop_types], metainfo [$metainfo_types]"

# The version the program prints is the one the metainfo and the man page name.
version=$("$bin" --version | sed -n 's/^velmora //p')
[[ -n $version ]] || fail "velmora --version prints no version"
[[ $(xpath 'string(/component/releases/release[1]/@version)') == "$version" ]] ||
  fail "the metainfo's newest release is not $version"
grep -q "^\.TH VELMORA 1 .*\"velmora $version\"" "$man_page" || fail "the man page is not for version $version"
[[ $(dpkg-parsechangelog -l "$changelog" -S Version 2>/dev/null) == "$version" ]] ||
  fail "the changelog's newest entry is not for $version"
# The changelog and the metainfo name what the program does beyond truncation.
for says in "TPDF dither" "ABX" "adaptive test" "verdict"; do
  grep -qF -- "$says" "$changelog" || fail "the changelog does not name '$says'"
  grep -qF -- "$says" "$metainfo" || fail "the metainfo does not name '$says'"
done

# LICENSE, the metainfo and the copyright file name the same licence.
licence=$(sed -n '1s/ License$//p' "$here/../../LICENSE")
[[ -n $licence ]] || fail "LICENSE does not start with the licence's name"
[[ $(xpath 'string(/component/project_license)') == "$licence" ]] || fail "the metainfo's project_license is not $licence"
grep -qx "License: $licence" "$doc/copyright" || fail "the copyright file does not name $licence"

# Every option --help lists is documented (roff writes a hyphen as \-).
for option in $("$bin" --help | grep -oE '(^| )--?[a-z][a-z-]*' | tr -d ' ' | sort -u); do
  grep -qF -- "${option//-/\\-}" "$man_page" || fail "the man page does not document $option"
done

((failures == 0)) && echo "installed files: all checks passed"
((failures == 0))
