#!/usr/bin/env bash
# Installs what is needed, builds everything under the sanitizers and runs every test:
# the C++ tests, the front-end tests, the browser flows, one start of the real window under Xvfb,
# then every fuzz target for a short fixed time (a finding fails the run) and the coverage of its corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)
cmake -S . -B build -G Ninja -DTW_SANITIZE=ON -DTW_BUILD_TESTS=ON
cmake --build build -j "$jobs"
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd build && ctest --output-on-failure -j "$jobs")
if [ -f frontend/package.json ]; then
  (cd frontend && npm test)
  # Browser flows: Debian's Chromium against the loopback test bridge; screenshots in build/screenshots.
  (cd frontend && node e2e/run.mjs ../build)
fi
if [ -f scripts/smoke_test.sh ]; then
  bash scripts/smoke_test.sh build
fi
# One clang build of the fuzz targets and the libraries they link; 20 seconds per target.
bash fuzz/run.sh "${TW_FUZZ_SECONDS:-20}"
bash fuzz/coverage.sh
