#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian package from the build directory, installs it with apt,
# plays a file given on the command line with the installed program and checks
# the sound bit for bit, then removes the package again (also on failure).
#   deb_test.sh BUILD_DIR
# Needs root (apt-get install); exits 77 (skipped) without it.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [[ -z ${DISPLAY:-} ]]; then
  exec xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$@"
fi
build=$(cd "$1" && pwd)
# shellcheck source=SCRIPTDIR/desktop_session.sh
. "$here/../support/desktop_session.sh"
# shellcheck source=SCRIPTDIR/deb_package.sh
. "$here/../support/deb_package.sh"

if [[ $(id -u) -ne 0 ]]; then
  echo "SKIP: installing a package needs root"
  exit 77
fi

export DEBIAN_FRONTEND=noninteractive
apt=(apt-get -y -q -o DPkg::Lock::Timeout=120)
installed() { dpkg-query -W -f='${Status}' velmora 2>/dev/null | grep -q 'install ok installed'; }

work=$(mktemp -d)
# apt reads a local package as its unprivileged user.
chmod 755 "$work"
cleanup() {
  installed && "${apt[@]}" remove velmora >/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"

fail() {
  echo "FAIL: $*"
  exit 1
}

# A run that was killed before its cleanup left the package behind.
if installed; then "${apt[@]}" remove velmora >/dev/null || fail "could not remove an earlier velmora"; fi

deb_package "$build" "$work" || fail "the package was not built"

# The dependencies are the packages of the libraries the program links.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
dpkg-deb -x "$deb" "$work/content"
while read -r library; do
  path=$(ldconfig -p | awk -v l="$library" '$1 == l && /x86-64|64bit/ {print $NF; exit}')
  [[ -n $path ]] || path=$(ldconfig -p | awk -v l="$library" '$1 == l {print $NF; exit}')
  [[ -n $path ]] || fail "cannot find $library"
  owner=$(dpkg -S "$(readlink -f "$path")" 2>/dev/null | head -n 1 | cut -d: -f1)
  [[ -n $owner ]] || owner=$(dpkg -S "$path" 2>/dev/null | head -n 1 | cut -d: -f1)
  [[ -n $owner ]] || fail "no package owns $path"
  [[ ", $depends," == *", $owner "* || ", $depends," == *", $owner,"* ]] ||
    fail "Depends lacks $owner (for $library)"
done < <(readelf -d "$work/content/usr/bin/velmora" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')

(cd "$work/package" && "${apt[@]}" install "./$(basename "$deb")") >"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log"; fail "apt-get install"; }
installed || fail "velmora is not installed after apt-get install"
for f in /usr/bin/velmora /usr/share/applications/velmora.desktop /usr/share/man/man1/velmora.1.gz \
  /usr/share/icons/hicolor/scalable/apps/velmora.svg /usr/share/metainfo/io.github.velmora.velmora.metainfo.xml \
  /usr/share/doc/velmora/copyright /usr/share/doc/velmora/changelog.gz; do
  dpkg -L velmora | grep -qx "$f" || fail "the package does not hold $f"
done

wav=$work/sound.wav
sox -D -n -r 44100 -b 16 -c 2 "$wav" synth 0.3 sine 330 0 25 sine 495 0 75 gain -6
session_start "$work" /usr/bin/velmora "$wav"
problem=$(session_play "$work" "$wav")
[[ -n $problem ]] && kill "$session_pid" 2>/dev/null
session_wait
[[ -z $problem ]] || fail "$problem"
((session_status == 0)) || fail "the installed velmora ended with status $session_status"
problem=$(session_played_once "$work") || fail "$problem"

"${apt[@]}" remove velmora >"$work/remove.log" 2>&1 || { cat "$work/remove.log"; fail "apt-get remove"; }
installed && fail "velmora is still installed after apt-get remove"
[[ -e /usr/bin/velmora ]] && fail "/usr/bin/velmora is still there after apt-get remove"
echo "package built, installed, played bit-exactly and removed"
