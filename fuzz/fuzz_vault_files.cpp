// libFuzzer target over the files of a vault and of the user as the services read them from
// disk: preferences and the sealed keys inside them, journal lines, active-operation files, the
// vault document, privacy review items, every side-record kind of the canonical sync (through
// the sync's own steps), and stored timestamps. Each input is written to a scratch vault first.
// Readers: one entry each below; a sync kind needs its row in `sync_kinds` (checked at start).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "platform/secret_store.hpp"
#include "readers/record_readers.hpp"
#include "services/canonical_store.hpp"
#include "services/operation_journal.hpp"
#include "services/performance_snapshot.hpp"
#include "services/preferences.hpp"
#include "services/vault_service.hpp"
#include "support/fuzz_support.hpp"

namespace {

namespace fs = std::filesystem;
namespace services = tw::services;
using tw::fuzz::check;
using tw::fuzz::Reader;
using tw::fuzz::Words;

// The record each sync step's folder holds (its seeds and words come from the records list).
struct SyncKind {
  std::string_view folder;
  std::string_view record;
};
constexpr SyncKind sync_kinds[] = {
    {"sources/metadata", "SourceDocument"}, {"roles", "RoleRecord"},          {"candidates", "StoryCandidate"},
    {"stories", "StoryRecord"},             {"interviews", "InterviewSession"},
};

const Reader* stored_reader(std::string_view record) {
  for (const Reader& r : tw::fuzz::stored_record_readers())
    if (r.name == record) return &r;
  std::fprintf(stderr, "fuzz_vault_files: %.*s has no entry in fuzz/readers/stored_records.cpp\n",
               static_cast<int>(record.size()), record.data());
  std::exit(1);
}

std::string_view sync_record(std::string_view folder) {
  for (const SyncKind& k : sync_kinds)
    if (k.folder == folder) return k.record;
  return {};
}

void check_sync_kinds() {
  for (const services::SyncStep& step : services::canonical_sync_steps()) {
    if (sync_record(step.folder).empty()) {
      std::fprintf(stderr, "fuzz_vault_files: the sync step of %.*s has no row in sync_kinds\n",
                   static_cast<int>(step.folder.size()), step.folder.data());
      std::exit(1);
    }
  }
}

const fs::path& vault() {
  static const fs::path path = fs::path(tw::fuzz::scratch_folder()) / "vault";
  return path;
}

void put(const fs::path& file, std::string_view bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  check(static_cast<bool>(out), "cannot write a scratch file");
}

void preferences(std::string_view input) {
  const fs::path file = vault().parent_path() / "user" / "preferences.json";
  put(file, input);
  // Unreadable text reads as the defaults; only an unreadable file is a failure.
  (void)services::read_preferences(file);
}

void sealed_key(std::string_view input) {
  const auto plain = tw::platform::unprotect_api_key(input);
  if (!plain) return;
  const auto sealed = tw::platform::protect_api_key(*plain);
  check(sealed.has_value(), "an opened key does not seal again");
  const auto again = tw::platform::unprotect_api_key(*sealed);
  check(again.has_value() && *again == *plain, "a sealed key opens to another text");
}

void journal(std::string_view input) {
  const fs::path log = services::operations_log_path(vault());
  put(log, input);
  for (const std::uint64_t limit : {std::uint64_t{1}, std::uint64_t{200}}) {
    const auto metrics = services::read_recent_metrics(log, limit);
    check(metrics.has_value(), "a readable journal refused");
    check(metrics->size() <= limit, "more journal lines than the limit");
  }
}

void active_operation(std::string_view input) {
  put(services::active_operation_path(vault(), "run_fuzz"), input);
  fs::remove(services::operations_log_path(vault()));
  const auto snapshot = services::get_performance_snapshot(vault(), 5);
  check(snapshot.has_value(), "one damaged active file failed the snapshot");
  check(snapshot->active_operations.size() <= 1, "an active operation from nowhere");
}

void vault_document(std::string_view input) {
  put(vault() / services::kVaultDocumentName, input);
  const auto opened = services::open_vault(vault());
  // No entity registry in the scratch vault: even a readable document stops before the database.
  check(!opened.has_value(), "a vault without its registry opened");
}

void review_item(std::string_view input) {
  put(vault() / "privacy" / "review-items" / "review_fuzz.json", input);
  (void)services::count_pending_review_items(vault());
}

// The second byte picks the sync step; the step reads the folder as the sync does.
void side_record(std::string_view input) {
  if (input.empty()) return;
  const auto& steps = services::canonical_sync_steps();
  const services::SyncStep& step = steps[static_cast<unsigned char>(input[0]) % steps.size()];
  const fs::path folder = vault() / fs::path(step.folder);
  put(folder / "fuzz.json", input.substr(1));
  (void)step.load(folder);
}

void timestamp(std::string_view input) {
  tw::SystemTime t;
  if (!tw::parse_rfc3339(std::string(input), t)) return;
  tw::SystemTime again;
  check(tw::parse_rfc3339(tw::format_rfc3339(t), again) && again == t, "a time read does not read back from its text");
}

// A stored relative path, as the sync checks it before a source row is written.
void stored_path(std::string_view input) {
  if (!services::is_vault_relative_path(input)) return;
  std::string p(input);
  for (char& c : p)
    if (c == '\\') c = '/';
  check(!p.empty() && p.front() != '/' && p != ".." && !p.starts_with("../") && p.find("/../") == std::string::npos &&
            !p.ends_with("/.."),
        "a path leaving the vault passed as relative");
}

std::vector<std::string> seeds_of(std::string_view record) { return stored_reader(record)->seeds(); }

std::vector<std::string> side_record_seeds() {
  check_sync_kinds();
  std::vector<std::string> out;
  const auto& steps = services::canonical_sync_steps();
  for (std::size_t i = 0; i < steps.size(); ++i) {
    for (const std::string& doc : seeds_of(sync_record(steps[i].folder))) {
      out.push_back(std::string(1, static_cast<char>(i)) + doc);
    }
  }
  return out;
}

std::vector<std::string> journal_seeds() {
  std::vector<std::string> out;
  std::string lines;
  for (const std::string& doc : seeds_of("OperationMetric")) {
    if (const auto v = tw::json::parse_text(doc)) lines += tw::json::write_value_compact(*v) + "\n";
  }
  out.push_back(lines);
  out.push_back(lines + "{\"torn\":\r\n" + lines.substr(0, lines.size() / 2));
  out.push_back(std::string(9000, ' ') + "\n" + lines + "\xff\n" + lines);
  return out;
}

std::vector<std::string> sealed_seeds() {
  std::vector<std::string> out;
  if (auto s = tw::platform::protect_api_key("sk-test-0123456789")) out.push_back(*s);
  if (auto s = tw::platform::protect_api_key("")) out.push_back(*s);
  out.push_back("00");
  return out;
}

void words_of(std::string_view record, Words& w) { stored_reader(record)->words(w); }

const Reader readers[] = {
    Reader{"preferences.json", &preferences, [] { return seeds_of("AppPreferences"); },
           [](Words& w) { words_of("AppPreferences", w); }},
    Reader{"sealed API key", &sealed_key, &sealed_seeds, nullptr},
    Reader{"operations.jsonl", &journal, &journal_seeds, [](Words& w) { words_of("OperationMetric", w); }},
    Reader{"active operation file", &active_operation, [] { return seeds_of("ActiveOperation"); },
           [](Words& w) { words_of("ActiveOperation", w); }},
    Reader{"vault.json", &vault_document, [] { return seeds_of("VaultDocument"); },
           [](Words& w) { words_of("VaultDocument", w); }},
    Reader{"review item", &review_item, [] { return seeds_of("EntityReviewItem"); },
           [](Words& w) { words_of("EntityReviewItem", w); }},
    Reader{"side record", &side_record, &side_record_seeds,
           [](Words& w) {
             for (const SyncKind& k : sync_kinds) words_of(k.record, w);
           }},
    Reader{"stored relative path", &stored_path,
           [] { return std::vector<std::string>{"sources/resumes/a.pdf", "..\\x", "C:/x", "a/../b"}; }, nullptr},
    Reader{"RFC 3339 time", &timestamp,
           [] {
             return std::vector<std::string>{"2026-03-01T08:15:30.250+00:00", "2026-12-31T23:59:60Z",
                                             "1969-12-31T23:59:59.999999999-23:59"};
           },
           nullptr},
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Per-user files (the secret store's key) go to the scratch folder, never the user's own.
  // One folder for every run of the target, so that sealed seeds open in the run after the seeding.
  const char* tmp = std::getenv("TMPDIR");
  const fs::path user = fs::path(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") / "tw-fuzz-user";
  ::setenv("LOCALAPPDATA", user.c_str(), 1);
  check_sync_kinds();
  tw::fuzz::seed_mode(readers);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tw::fuzz::run_selected(readers, data, size);
  return 0;
}
