#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds Velmora and starts it: scripts/run.sh [FILE.wav]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh run
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DVELMORA_BENCH=OFF >/dev/null
cmake --build build/release -j"$(nproc)" --target velmora
exec build/release/velmora "$@"
