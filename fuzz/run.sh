#!/usr/bin/env bash
# Builds the fuzz targets with clang (one build: the targets and the libraries they link; or, with
# TW_FUZZ_BUILD naming it, the sanitizer build of scripts/test.sh, which holds them too) and runs
# each for a fixed time, starting from seeds that the project's own writers make and with a
# dictionary of JSON tokens and record keys. A sanitizer report (UBSan does not recover), a failed
# check, a crash or a timeout ends the run non-zero, naming the reproducer and printing it in hex.
# New inputs are kept in build-fuzz/corpus/<target>/ for fuzz/coverage.sh.
#
# Usage: fuzz/run.sh [seconds-per-target] [target...]     (20 seconds, every target by default)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-20}"
[ "$#" -gt 0 ] && shift
all_targets=(fuzz_json fuzz_records fuzz_ipc fuzz_config fuzz_vault_files)
targets=("$@")
[ "${#targets[@]}" -gt 0 ] || targets=("${all_targets[@]}")

cxx=""
for c in clang++-19 clang++-20 clang++; do
  if command -v "$c" >/dev/null 2>&1; then cxx="$c"; break; fi
done
[ -n "$cxx" ] || { echo "fuzz: no clang++ found (scripts/setup.sh --tests installs clang-19)" >&2; exit 1; }
cc="${cxx/clang++/clang}"
build="${TW_FUZZ_BUILD:-$root/build-fuzz}"
cache="$build/CMakeCache.txt"
if grep -qs '^TW_BUILD_FUZZ:BOOL=ON' "$cache" && grep -qs '^TW_SANITIZE:BOOL=ON' "$cache"; then
  # The sanitizer build of scripts/test.sh, which holds the fuzz targets too: build them as
  # it was configured.
  :
else
  launcher=()
  if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  fi
  # -O1 with line tables: what libFuzzer suggests, and half the compile time of -O2 -g.
  cmake -S "$root" -B "$build" -G Ninja "${launcher[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" \
    -DTW_BUILD_FUZZ=ON -DTW_BUILD_TESTS=OFF -DTW_BUILD_GUI=OFF -DTW_BUILD_FRONTEND=OFF >/dev/null
fi
cmake --build "$build" --target "${targets[@]}" -j "${TW_FUZZ_JOBS:-$(nproc)}"

# Scratch files (each input of the file readers is written first) on tmpfs where there is one.
scratch_base="$build/tmp"
[ -d /dev/shm ] && [ -w /dev/shm ] && scratch_base="/dev/shm/tw-fuzz-$(id -u)-$(printf '%s' "$build" | cksum | cut -d' ' -f1)"
export TMPDIR="${TW_FUZZ_SCRATCH:-$scratch_base}"
rm -rf "$TMPDIR"/tw-fuzz-??????
mkdir -p "$TMPDIR"
export ASAN_OPTIONS="abort_on_error=1:detect_leaks=${TW_FUZZ_LEAKS:-1}:symbolize=1:allocator_may_return_null=1"
export UBSAN_OPTIONS="halt_on_error=1:abort_on_error=1:print_stacktrace=1"

# Each target runs on its own core for its full time, as many at once as there are cores
# (TW_FUZZ_PARALLEL), and its report is printed in the order of the targets.
run_target() {
  local t="$1"
  local bin="$build/fuzz/$t" work="$build/fuzz-run/$t" corpus="$build/corpus/$t"
  exec >"$work/report.out" 2>"$work/report.err"
  # The target writes its seeds and dictionary from the project's writers, then stops.
  TW_FUZZ_SEEDS="$work/seeds" TW_FUZZ_DICT="$work/$t.dict" LLVM_PROFILE_FILE=/dev/null "$bin" 2>"$work/seeds.log" ||
    { cat "$work/seeds.log" >&2; echo "fuzz: $t could not write its seeds" >&2; return 1; }
  local rc=0
  LLVM_PROFILE_FILE=/dev/null "$bin" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    -dict="$work/$t.dict" -artifact_prefix="$work/artifacts/" "$corpus" "$work/seeds" >"$work/fuzz.log" 2>&1 || rc=$?
  local runs cov
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/fuzz.log" | tail -1)"
  cov="$(grep -Eo 'cov: [0-9]+ ft: [0-9]+' "$work/fuzz.log" | tail -1 || true)"
  echo "fuzz: $t: ${runs:-?} inputs in ${seconds}s, ${cov:-no coverage line}, $(cat "$work/seeds.log")"
  shopt -s nullglob
  local found=("$work"/artifacts/*)
  shopt -u nullglob
  if [ "$rc" -ne 0 ] || [ "${#found[@]}" -gt 0 ]; then
    echo "fuzz: $t FAILED (exit $rc); the end of its log:" >&2
    tail -n 60 "$work/fuzz.log" >&2
    for a in "${found[@]}"; do
      echo "fuzz: reproducer $a ($(wc -c <"$a") bytes; run: $bin $a), in hex:" >&2
      od -An -tx1 -v "$a" | head -n 256 >&2
    done
    return 1
  fi
}

parallel="${TW_FUZZ_PARALLEL:-$(nproc)}"
running=0
for t in "${targets[@]}"; do
  work="$build/fuzz-run/$t"
  rm -rf "$work"
  mkdir -p "$work/artifacts" "$build/corpus/$t"
  if [ "$running" -ge "$parallel" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  (
    rc=0
    run_target "$t" || rc=$?
    echo "$rc" >"$work/rc"
  ) &
  running=$((running + 1))
done
wait
failed=0
for t in "${targets[@]}"; do
  work="$build/fuzz-run/$t"
  cat "$work/report.out" 2>/dev/null || true
  cat "$work/report.err" >&2 2>/dev/null || true
  [ "$(cat "$work/rc" 2>/dev/null)" = 0 ] || failed=1
done
exit "$failed"
