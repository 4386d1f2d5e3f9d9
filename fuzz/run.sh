#!/usr/bin/env bash
# Builds a fuzz target with clang and runs it for a bounded time (60 seconds by default).
# Usage: fuzz/run.sh [seconds] [fuzz_record_text|fuzz_records]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
target="${2:-fuzz_record_text}"
cxx=""
for c in clang++-19 clang++-18 clang++-17 clang++-16 clang++; do
  if command -v "$c" >/dev/null 2>&1; then cxx="$c"; break; fi
done
[ -n "$cxx" ] || { echo "no clang++ found" >&2; exit 1; }
cc="${cxx/clang++/clang}"
build="$root/build-fuzz"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer" \
  -DTW_BUILD_FUZZ=ON -DTW_BUILD_TESTS=OFF -DTW_BUILD_GUI=OFF -DTW_BUILD_FRONTEND=OFF >/dev/null
cmake --build "$build" --target "$target" -j4
corpus="$build/corpus-$target"
mkdir -p "$corpus"
# A few seeds so the run starts from well-formed records.
printf '%s' '{"text":"t","note":null,"tags":["a"],"inner":["l"],"mood":{"busy":null},"small":1,"count":2,"big":3,"delta":-4,"score":0.5,"flag":true,"extra":{"a":[1,2.5,"x"]},"locked":{"id":"s","n":1},"weights":{"a":1}}' >"$corpus/seed-object"
printf '%s' '["t",null,[],{"label":"l"},"calm",1,2,3,4,1e2,false,null,["s",1]]' >"$corpus/seed-array"
if [ "$target" = fuzz_records ]; then
  # The first byte picks the record.
  printf '\000%s' '{"schemaVersion":1,"storyId":"story_1"}' >"$corpus/seed-story"
  printf '\004%s' '{"schemaVersion":1,"registryId":"registry_1","vaultId":"vault_1","tokenCounters":{},"entities":[],"tokenRedirects":[],"ignoredTerms":[],"createdAt":"t","updatedAt":"t","revision":1}' >"$corpus/seed-registry"
fi
exec "$build/fuzz/$target" -max_total_time="$seconds" -max_len=4096 "$corpus"
