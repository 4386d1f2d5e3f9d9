#!/usr/bin/env bash
# Installs what building and running the application needs (the first time only: root or sudo
# and the package registries), builds the application in build-app/ and starts it. Run again, it
# fetches nothing, rebuilds only what changed and starts at once, without the network.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# Its own build folder: the sanitizer build of scripts/test.sh in build/ is not rebuilt for it.
if [ ! -f build-app/build.ninja ]; then
  cmake -S . -B build-app -G Ninja -DTW_SANITIZE=OFF -DTW_BUILD_TESTS=OFF
fi
cmake --build build-app -j "$(nproc)" --target tellwick tellwick-extract
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "run: the window needs a graphical session (neither DISPLAY nor WAYLAND_DISPLAY is set);" \
       "the application is built as build-app/tellwick." >&2
  exit 1
fi
exec ./build-app/tellwick
