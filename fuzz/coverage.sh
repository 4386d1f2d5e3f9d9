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
[ -n "$cov" ] || { echo "coverage: no llvm-cov found (scripts/setup.sh --tests installs llvm-19)" >&2; exit 1; }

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
  src/services/vault/preferences.cpp src/services/vault/operation_journal.cpp src/services/vault/performance_snapshot.cpp
  src/services/vault/vault_service.cpp src/services/vault/canonical_store.cpp src/services/vault/sync_story_records.cpp
  src/services/vault/privacy_files.cpp
  src/io_utils/json_file.cpp src/core/clock.cpp src/platform/secret_store.cpp
  src/services/import/xml_pull_reader.cpp src/services/import/docx_text.cpp src/services/import/text_extraction.cpp
  src/services/import/document_reader.cpp
  src/services/providers/base_url.cpp src/services/providers/http_client.cpp
  src/services/privacy/entity_scan.cpp src/services/privacy/contextual_entity_scan.cpp
  src/services/privacy/text_patterns.cpp src/services/privacy/entity_registry.cpp
)
echo "== line coverage of src/json over the saved corpus"
"$cov" report "${objects[@]}" -instr-profile="$out/all.profdata" "$root/src/json"
echo "== line coverage of the other readers' files"
"$cov" report "${objects[@]}" -instr-profile="$out/all.profdata" "${readers[@]/#/$root/}"

# Each reader function of outside input: how many of its forms (template instances) were
# entered and the best line coverage among them. The list is by name; a reader added later is
# one more name here.
"$cov" report -show-functions "${objects[@]}" -instr-profile="$out/all.profdata" \
  "$root/src/json" "${readers[@]/#/$root/}" 2>/dev/null >"$out/functions.txt"
demangler="llvm-cxxfilt${cov#llvm-cov}"
command -v "$demangler" >/dev/null 2>&1 || demangler=c++filt
python3 - "$out/functions.txt" "$demangler" <<'PY'
import re, subprocess, sys
reader_names = [
    # the record engine: every reader entry and the tokenizer
    "tw::json::read_value", "tw::json::read_text", "tw::json::read_bytes", "tw::json::read_enum_value",
    "tw::json::enum_from_text", "tw::json::parse_text", "tw::json::parse_bytes", "tw::json::detail::read_document",
    "tw::json::detail::parse_free", "tw::json::detail::read_unsigned", "tw::json::detail::read_signed",
    "tw::json::detail::read_f64", "tw::json::detail::read_f32", "tw::json::detail::from_unsigned",
    "tw::json::detail::from_signed", "tw::json::detail::from_f64", "tw::json::detail::from_f32",
    "tw::json::detail::from_string", "tw::json::detail::from_bool", "tw::json::detail::from_enum",
    "tw::json::detail::PullReader::", "tw::json::detail::Codec<",
    # command arguments and the page's messages
    "tw::lib::find_argument", "tw::lib::read_", "::read_only", "tw::shell::read_ipc_body",
    "tw::shell::read_dialog_options", "tw::shell::app_request_path", "tw::shell::is_app_uri",
    # start-up documents
    "tw::shell::build_app_context", "tw::shell::parse_semantic_version", "tw::shell::parse_dev_url",
    # the vault's and the user's files
    "tw::services::read_preferences", "tw::services::read_recent_metrics", "tw::services::list_active_operations",
    "tw::services::get_performance_snapshot", "tw::services::open_vault", "tw::services::count_pending_review_items",
    "tw::services::list_side_record_files", "tw::services::read_side_record_file", "tw::services::decode_side_record",
    "tw::services::side_record_step", "tw::services::interview_session_step", "tw::io::read_utf8_file",
    "tw::io::read_file_bytes", "tw::io::read_json", "tw::parse_rfc3339", "tw::platform::unprotect_api_key",
    "take_line", "list_active_files",
    # imported documents, provider answers and base URLs, the entity scans
    "tw::services::import::XmlPullReader::", "tw::services::import::parse_xml_attributes",
    "tw::services::import::docx_document_text", "tw::services::import::is_numbering_enabled",
    "tw::services::import::append_character_reference", "tw::services::import::extract_docx_document_xml",
    "tw::services::import::extract_source_text_in_process", "tw::services::import::normalize_extracted_text",
    "tw::services::providers::nesting_within_budget", "tw::services::providers::parse_url",
    "tw::services::providers::validate_ollama_base_url", "tw::services::providers::check_local_endpoint",
    "tw::services::providers::is_loopback_http_url", "tw::services::privacy::scan_entities_in_registry",
    "tw::services::privacy::find_project_name_candidates", "tw::services::privacy::check_scan_text",
    "tw::services::privacy::TextPattern::for_each_match", "read_document_parts", "extract_docx", "checked_utf8",
    "tw::services::import::docx_document_lines", "read_style_sheet", "tw::services::import::decode_line_marks",
    "tw::services::import::marks_by_reader_line", "tw::services::import::marks_after_normalization",
    "resolve_reference", "parse_ipv4", "parse_ipv6", "domain_to_ascii", "parse_host", "percent_decode", "ipv4_number",
]
rows = []
for line in open(sys.argv[1]):
    m = re.match(r"^(\S+)\s+(\d+)\s+(\d+)\s+\S+\s+(\d+)\s+(\d+)\s+", line)
    if m and not line.startswith(("Name", "TOTAL", "File")):
        rows.append((m.group(1).split(":", 1)[-1] if ".cpp:" in m.group(1) else m.group(1), int(m.group(4)), int(m.group(5))))
names = subprocess.run([sys.argv[2]], input="\n".join(r[0] for r in rows), capture_output=True, text=True).stdout.split("\n")
groups = {}
for (mangled, lines, missed), name in zip(rows, names):
    # A name ending in "::", "<" or "_" is a prefix; any other must end where the name ends.
    hit = next((r for r in reader_names
                if re.search(re.escape(r) + ("" if r[-1] in ":<_" else r"(?![A-Za-z0-9_])"), name)), None)
    # Lambdas inside a reader count with it (its own line coverage includes them).
    if hit is None or "'lambda" in name or "::$_" in name or re.search(r"::(to_json|write|text|keys|info|error|failed|read_and_serve)\b", name):
        continue
    # One entry per source function: return type, template arguments and parameters left out.
    depth, key = 0, ""
    for ch in name:
        if ch in "<(":
            depth += 1
        elif ch in ">)":
            depth -= 1
        elif depth == 0:
            key += ch
    key = re.sub(r"( const)+$", "", key.replace("[abi:cxx11]", "").strip()).split(" ")[-1]
    g = groups.setdefault(key, [0, 0, 0.0])
    g[0] += 1
    if lines - missed > 0:
        g[1] += 1
    g[2] = max(g[2], 100.0 * (lines - missed) / lines if lines else 100.0)
entered = sum(1 for g in groups.values() if g[1] > 0)
print("== reader functions: %d of %d entered (forms entered/forms, best line coverage)" % (entered, len(groups)))
for key in sorted(groups):
    forms, hit, best = groups[key]
    print("  %-4s %5d/%-5d %6.1f%%  %s" % ("ok" if hit else "NONE", hit, forms, best, key))
PY
