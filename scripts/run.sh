#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds Velmora and starts it: scripts/run.sh [FILE.wav]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh run
cmake --preset release >/dev/null
cmake --build --preset release -j"$(nproc)"
exec build/release/velmora "$@"
