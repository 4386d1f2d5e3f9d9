#!/usr/bin/env bash
# Installs what is needed, builds the application and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DTW_SANITIZE=OFF -DTW_BUILD_TESTS=OFF
cmake --build build -j "$(nproc)" --target tellwick tellwick-extract
exec ./build/tellwick
