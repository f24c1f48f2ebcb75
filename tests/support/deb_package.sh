# SPDX-License-Identifier: MIT
# shellcheck shell=bash disable=SC2034  # deb is read by the sourcing script
# Builds the Debian package as a packager would, for the package tests (sourced).

# Runs cpack -G DEB on BUILD_DIR into WORK/package and sets deb to the one
# velmora_*.deb it made. On failure prints why and returns 1.
#   deb_package BUILD_DIR WORK
deb_package() {
  local build=$1 work=$2
  (cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package") >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; echo "cpack -G DEB failed"; return 1; }
  local debs=("$work"/package/velmora_*.deb)
  if ((${#debs[@]} != 1)) || [[ ! -f ${debs[0]} ]]; then
    echo "cpack made no single velmora_*.deb: ${debs[*]}"
    return 1
  fi
  deb=${debs[0]}
}
