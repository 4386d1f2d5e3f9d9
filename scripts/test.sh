#!/usr/bin/env bash
# Installs what is needed, builds everything under the sanitizers and runs every test:
# the C++ tests, the front-end tests, the browser flows, one start of the real window under Xvfb,
# then every fuzz target for a short fixed time (a finding fails the run) and the coverage of its corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --tests
jobs=$(nproc)
# One build serves the tests and the fuzz targets: clang (the fuzz targets need it) with both
# sanitizers everywhere, the libraries also instrumented for libFuzzer and source coverage.
# Building the libraries twice (a g++ build for the tests, a clang one for fuzzing) was the
# larger part of the CI time.
cxx=""
for c in clang++-19 clang++-20 clang++; do
  if command -v "$c" >/dev/null 2>&1; then cxx="$c"; break; fi
done
[ -n "$cxx" ] || { echo "test: no clang++ found (scripts/setup.sh --tests installs clang-19)" >&2; exit 1; }
cmake -S . -B build -G Ninja -DCMAKE_C_COMPILER="${cxx/clang++/clang}" -DCMAKE_CXX_COMPILER="$cxx" \
  -DTW_SANITIZE=ON -DTW_BUILD_TESTS=ON -DTW_BUILD_FUZZ=ON
cmake --build build -j "$jobs"
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The libraries' coverage profile is wanted only from the fuzz corpus (fuzz/coverage.sh).
export LLVM_PROFILE_FILE=/dev/null
# Twice as many tests as cores: a third of a test's time goes in waits (disk syncs, child
# processes, the browser that prints the resume renderings), which the second test fills.
(cd build && ctest --output-on-failure -j "$((jobs * 2))")
if [ -f frontend/package.json ]; then
  (cd frontend && npm test)
  # Browser flows: Debian's Chromium against the loopback test bridge; screenshots in build/screenshots.
  (cd frontend && node e2e/run.mjs ../build)
fi
if [ -f scripts/smoke_test.sh ]; then
  bash scripts/smoke_test.sh build
fi
# The fuzz targets from the same build; 20 seconds per target.
export TW_FUZZ_BUILD="$PWD/build"
bash fuzz/run.sh "${TW_FUZZ_SECONDS:-20}"
bash fuzz/coverage.sh
