#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs every command of the README's Install section, as written, in the tree
# it stands in: meant for a brand-new Debian 12 root, where a step that needs
# a package the section doesn't install fails. As root, `sudo` is left out
# (a fresh root has none). Each command must succeed; then the installed
# program must run and the package must be installed and removed again.
#   readme_install.sh          run them (a fresh root only: it installs into /usr/local and with apt)
#   readme_install.sh --list   only print them
set -euo pipefail
cd "$(dirname "$0")/../.."

# The section's command lines: indented by four spaces, comments dropped.
commands=()
while IFS= read -r line; do
  commands+=("$line")
done < <(awk '/^## /{ inside = ($0 == "## Install") } inside && /^    [^ ]/' README.md |
         sed -e 's/^    //' -e 's/[[:space:]]\{2,\}#.*$//')
((${#commands[@]} > 0)) || { echo "FAIL: no commands in the README's Install section"; exit 1; }
if [[ ${1:-} == --list ]]; then
  printf '%s\n' "${commands[@]}"
  exit 0
fi

[[ $(id -u) -eq 0 ]] && as_root=1 || as_root=0
for cmd in "${commands[@]}"; do
  ((as_root)) && cmd=${cmd//sudo /}
  echo "+ $cmd"
  # A question (apt-get remove asks one) is answered yes, as the reader would.
  if ! bash -euo pipefail -c "$cmd" >/tmp/readme_install.log 2>&1 < <(yes); then
    tail -n 30 /tmp/readme_install.log
    echo "FAIL: $cmd"
    exit 1
  fi
  tail -n 3 /tmp/readme_install.log
done

# The install and the package gave a program that runs (and the package is gone again).
failures=0
/usr/local/bin/velmora --version || { echo "FAIL: /usr/local/bin/velmora --version"; failures=$((failures + 1)); }
[[ -f /usr/local/share/man/man1/velmora.1.gz ]] || { echo "FAIL: no man page installed"; failures=$((failures + 1)); }
if dpkg-query -W -f='${Status}' velmora 2>/dev/null | grep -q 'install ok installed'; then
  echo "FAIL: the package is still installed after its removal"
  failures=$((failures + 1))
fi
((failures == 0)) && echo "readme_install: every command of the Install section works"
exit $((failures > 0))
