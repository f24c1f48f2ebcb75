#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages Velmora needs, only those that are missing.
#   deps.sh run    what building, running and installing the player takes (cpack's
#                  Debian package reads the program's libraries with `file`)
#   deps.sh test   that, plus everything the tests, the fuzzer and the benchmarks use
set -euo pipefail

run_packages=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libsdl2-dev libpulse-dev libpipewire-0.3-dev libasound2-dev libqt6svg6
  libsoxr-dev
  libfftw3-dev libflac-dev libssl-dev
  fonts-ipafont-gothic fonts-dejavu-core
  file
)
test_packages=(
  libgtest-dev libbenchmark-dev
  libsndfile1-dev sox ffmpeg flac
  pulseaudio pulseaudio-utils
  dbus dbus-bin playerctl systemd
  pipewire pipewire-bin pipewire-pulse wireplumber dbus-daemon
  xvfb xauth xdotool x11-utils imagemagick stress-ng
  clang-14 libfuzzer-14-dev libclang-rt-14-dev
  desktop-file-utils appstream dpkg-dev libxml2-utils groff-base man-db librsvg2-bin lintian
)

wanted=("${run_packages[@]}")
[[ "${1:-run}" == test ]] && wanted+=("${test_packages[@]}")

missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=()
[[ $(id -u) -ne 0 ]] && sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
