#!/usr/bin/env bash
# Line coverage (llvm-cov) of src/json and of the other readers of outside input over the saved
# corpus of every fuzz target (run fuzz/run.sh first), and the reader functions never entered.
# Usage: fuzz/coverage.sh [target...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TW_FUZZ_BUILD:-$root/build-fuzz}"
targets=("$@")
[ "${#targets[@]}" -gt 0 ] || targets=(fuzz_json fuzz_records fuzz_ipc fuzz_config fuzz_vault_files)
profdata="" cov=""
for v in -19 -20 ""; do
  if command -v "llvm-profdata$v" >/dev/null 2>&1 && command -v "llvm-cov$v" >/dev/null 2>&1; then
    profdata="llvm-profdata$v" cov="llvm-cov$v"; break
  fi
done
[ -n "$cov" ] || { echo "coverage: no llvm-cov found (scripts/setup.sh installs llvm-19)" >&2; exit 1; }

out="$build/coverage"
rm -rf "$out"
mkdir -p "$out"
# Scratch files (each input of the file readers is written first) on tmpfs where there is one.
scratch_base="$build/tmp"
[ -d /dev/shm ] && [ -w /dev/shm ] && scratch_base="/dev/shm/tw-fuzz-$(id -u)-$(printf '%s' "$build" | cksum | cut -d' ' -f1)"
export TMPDIR="${TW_FUZZ_SCRATCH:-$scratch_base}"
mkdir -p "$TMPDIR"
export ASAN_OPTIONS="detect_leaks=0"
objects=()
for t in "${targets[@]}"; do
  bin="$build/fuzz/$t"
  dirs=()
  for d in "$build/corpus/$t" "$build/fuzz-run/$t/seeds"; do [ -d "$d" ] && dirs+=("$d"); done
  [ "${#dirs[@]}" -gt 0 ] || { echo "coverage: no corpus for $t (run fuzz/run.sh first)" >&2; exit 1; }
  LLVM_PROFILE_FILE="$out/$t-%p.profraw" "$bin" -runs=0 "${dirs[@]}" >"$out/$t.log" 2>&1 ||
    { tail -n 30 "$out/$t.log" >&2; echo "coverage: $t failed on its corpus" >&2; exit 1; }
  if [ "${#objects[@]}" -eq 0 ]; then objects+=("$bin"); else objects+=(-object "$bin"); fi
done
"$profdata" merge -sparse "$out"/*.profraw -o "$out/all.profdata"

readers=(
  src/lib/arguments.cpp src/lib/command_table.hpp
  src/shell/ipc_message.cpp src/shell/dialog_options.cpp src/shell/app_uri.cpp src/shell/app_context.cpp
  src/services/preferences.cpp src/services/operation_journal.cpp src/services/performance_snapshot.cpp
  src/services/vault_service.cpp src/services/canonical_store.cpp src/services/sync_story_records.cpp
  src/io_utils/json_file.cpp src/core/clock.cpp src/platform/secret_store.cpp
)
echo "== line coverage of src/json over the saved corpus"
"$cov" report "${objects[@]}" -instr-profile="$out/all.profdata" "$root/src/json"
echo "== line coverage of the other readers' files"
"$cov" report "${objects[@]}" -instr-profile="$out/all.profdata" "${readers[@]/#/$root/}"

# Functions of src/json and of the readers that no input entered (readers by their names).
"$cov" export "${objects[@]}" -instr-profile="$out/all.profdata" -skip-expansions \
  "$root/src/json" "${readers[@]/#/$root/}" >"$out/export.json"
python3 - "$out/export.json" "$root" <<'PY' | c++filt
import json, re, sys
data = json.load(open(sys.argv[1]))["data"][0]
root = sys.argv[2] + "/"
reader = re.compile(r"read|parse|from_|load|decode|list_|count_|find|open|skip|take|peek|next|colon|finish|enum|number|string|null|free")
never = set()
for f in data["functions"]:
    files = [p for p in f["filenames"] if p.startswith(root + "src/")]
    if not files or f["count"] > 0:
        continue
    path = files[0][len(root):]
    if path.startswith("src/json/") or reader.search(f["name"]):
        never.add((path, f["name"]))
print("== reader functions never entered: %d" % len(never))
for path, name in sorted(never):
    print("  %s: %s" % (path, name))
PY
