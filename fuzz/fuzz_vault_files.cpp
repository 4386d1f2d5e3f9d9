// libFuzzer target over the files of a vault and of the user as the services read them from
// disk: preferences and the sealed keys inside them, journal lines, active-operation files, the
// vault document, privacy review items, every side-record kind of the canonical sync (through
// the sync's own steps), and stored timestamps. Each input is written to a scratch vault first.
// Also the outside documents the services take in: a Word document's main part and its package
// as the import reads them, the providers' answers as their clients read them (after the
// nesting check), the Ollama base-URL rule, the entity scans over arbitrary text, the discovery
// feed reader and search answer as a scan reads them, and a story response file as its import
// reads it.
// Readers: one entry each below; a sync kind needs its row in `sync_kinds` (checked at start).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <zip.h>

#include "commands/vault_commands.hpp"
#include "core/clock.hpp"
#include "json/record.hpp"
#include "io_utils/path_text.hpp"
#include "records/privacy/entity_registry.hpp"
#include "records/providers/ollama_wire.hpp"
#include "records/providers/openai_wire.hpp"
#include "platform/secret_store.hpp"
#include "readers/record_readers.hpp"
#include "services/vault/canonical_store.hpp"
#include "services/vault/operation_journal.hpp"
#include "services/vault/performance_snapshot.hpp"
#include "services/import/document_reader.hpp"
#include "services/import/docx_text.hpp"
#include "services/import/extraction_child.hpp"
#include "services/import/text_encoding.hpp"
#include "services/import/text_extraction.hpp"
#include "services/import/xml_pull_reader.hpp"
#include "services/vault/preferences.hpp"
#include "services/privacy/contextual_entity_scan.hpp"
#include "services/privacy/entity_registry.hpp"
#include "services/privacy/entity_scan.hpp"
#include "services/privacy/lazy_entity_registry.hpp"
#include "services/privacy/text_patterns.hpp"
#include "services/stories/candidate_text.hpp"
#include "services/stories/role_block_text.hpp"
#include "services/providers/base_url.hpp"
#include "services/providers/http_client.hpp"
#include "services/discovery/feed_reader.hpp"
#include "services/discovery/source_items.hpp"
#include "services/stories/story_import.hpp"
#include "records/story/story_synthesis_response.hpp"
#include "services/vault/vault_service.hpp"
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
  const auto opened = tw::commands::open_vault(vault().string());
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

namespace import = tw::services::import;
namespace privacy = tw::services::privacy;
namespace providers = tw::services::providers;
namespace wire_ollama = tw::records::ollama;
namespace wire_openai = tw::records::openai;

// The main part of a Word document: the tokenizer on its own (each event moves on, so it ends),
// then the walk the import makes.
void document_xml(std::string_view input) {
  import::XmlPullReader reader(input);
  for (std::size_t events = 0;; ++events) {
    check(events <= input.size() + 1, "the XML reader does not move on");
    const auto event = reader.next();
    if (!event) {
      check(!event.error().empty(), "an XML refusal without a message");
      break;
    }
    if (event->kind == import::XmlEventKind::eof) break;
    if (event->kind == import::XmlEventKind::start || event->kind == import::XmlEventKind::empty)
      (void)import::parse_xml_attributes(event->attributes);
  }
  const auto text = import::extract_docx_document_xml(input);
  if (!text) check(!text.error().text().empty(), "a document refusal without a reason");
}

// A Word package's styles part beside a main part whose paragraphs use its styles: the marks
// it gives are one for each line of the text, or none.
void styles_xml(std::string_view input) {
  const std::string document = std::string(
      "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body><w:p><w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr><w:r><w:t>Experience</w:t></w:r></w:p>"
      "<w:p><w:r><w:rPr><w:rStyle w:val=\"Strong\"/></w:rPr><w:t>Senior Engineer</w:t></w:r><w:r><w:br/></w:r>"
      "<w:r><w:t>Acme</w:t></w:r></w:p><w:p><w:pPr><w:pStyle w:val=\"Normal\"/></w:pPr><w:r><w:t>Led it</w:t></w:r></w:p>"
      "</w:body></w:document>");
  const auto text = import::extract_docx_document_xml(document, input);
  check(text.has_value(), "a styles part that refuses the document's text");
  check(text->line_marks.empty() || text->line_marks.size() == import::reader_line_count(text->text),
        "marks that do not fit the text");
}

std::vector<std::string> styles_xml_seeds() {
  return {R"(<w:styles xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:docDefaults>)"
          R"(<w:rPrDefault><w:rPr><w:sz w:val="22"/></w:rPr></w:rPrDefault></w:docDefaults>)"
          R"(<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/></w:style>)"
          R"(<w:style w:type="paragraph" w:styleId="Heading1"><w:name w:val="heading 1"/><w:basedOn w:val="Normal"/>)"
          R"(<w:pPr><w:outlineLvl w:val="0"/></w:pPr><w:rPr><w:b/><w:sz w:val="32"/></w:rPr></w:style>)"
          R"(<w:style w:type="character" w:styleId="Strong"><w:basedOn w:val="Strong"/><w:rPr><w:b w:val="off"/>)"
          R"(</w:rPr></w:style></w:styles>)"};
}

// The marks kept beside a cached text, read for a text of the line count the first byte gives;
// what reads writes again as it read.
void line_marks_file(std::string_view input) {
  if (input.empty()) return;
  const std::size_t lines = static_cast<unsigned char>(input[0]);
  const auto marks = import::decode_line_marks(input.substr(1), lines);
  if (!marks) return;
  check(marks->size() == lines, "marks that do not fit the text");
  check(import::decode_line_marks(import::encode_line_marks(*marks, lines), lines) == marks,
        "marks that do not read as they were written");
}

std::vector<std::string> line_marks_seeds() {
  return {std::string(1, '\x03') + R"({"schemaVersion": 1, "lineCount": 3, "lines": [{"line": 1, "bold": true,)"
                                     R"( "italic": false, "size": 1.4, "heading": 2}, {"line": 3, "italic": true}]})"};
}

// A whole Word package, read from a stored file as the import reads it.
void docx_package(std::string_view input) {
  const fs::path file = vault() / "sources" / "resumes" / "fuzz.docx";
  put(file, input);
  (void)import::extract_source_text_in_process(file, "docx");
}

// A provider's answer as its client reads it: the nesting check, the engine, then the content.
template <class T>
std::optional<T> provider_answer(std::string_view body) {
  if (!providers::nesting_within_budget(body)) return std::nullopt;
  auto answer = tw::json::read_bytes<T>(body);
  if (!answer) return std::nullopt;
  return std::move(*answer);
}

void ollama_chat(std::string_view input) {
  if (const auto chat = provider_answer<wire_ollama::ChatResponse>(input)) (void)tw::json::parse_text(chat->message.content);
}
void ollama_models(std::string_view input) { (void)provider_answer<wire_ollama::TagsResponse>(input); }
void openai_chat(std::string_view input) {
  const auto chat = provider_answer<wire_openai::ChatResponse>(input);
  if (chat && !chat->choices.empty() && chat->choices.front().message.content)
    (void)tw::json::parse_text(*chat->choices.front().message.content);
}
void openai_models(std::string_view input) { (void)provider_answer<wire_openai::ModelsResponse>(input); }

void ollama_base_url(std::string_view input) {
  (void)providers::parse_url(input);
  (void)providers::is_loopback_http_url(input);
  const auto base = providers::validate_ollama_base_url(input);
  const auto local = providers::check_local_endpoint(input);
  if (!local) return;
  check(base.has_value() && local->base == *base, "a local endpoint from a base URL the rule refuses");
  check(local->port != 0 && (local->pin_host == "127.0.0.1" || local->pin_host == "[::1]" || local->pin_host == "localhost"),
        "a local endpoint pinned to no loopback address");
}

// The registry as a scan session holds it against the whole read: the same answer and error,
// and what it writes is byte for byte what the whole writer writes for that registry.
void scan_registry(std::string_view input) {
  const fs::path file = services::registry_path(vault());
  put(file, input);
  // Rewritten in place faster than file times tick, the file could keep the stamp the names
  // cache vouches for; another program's file is one the cache says nothing of.
  fs::remove(services::registry_names_cache_path(vault()));
  const auto whole = services::read_entity_registry(vault());
  auto lazy = privacy::LazyEntityRegistry::load(vault());
  check(whole.has_value() == lazy.has_value(), "the scan's registry read and the whole read disagree");
  if (!whole) {
    check(whole.error().diagnostic() == lazy.error().diagnostic(), "the scan's registry read failed otherwise");
    return;
  }
  check(lazy->save(vault()).has_value(), "a registry that read did not write");
  const auto again = services::read_entity_registry(vault());
  check(again.has_value() && *again == *whole, "the scan's registry wrote another registry");
  std::ifstream in(file, std::ios::binary);
  const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  check(written == tw::json::write_pretty(*whole), "the scan's registry wrote other bytes than the whole writer");
  // Now the writer's own file: read by its lines, it holds and writes back the same.
  auto by_lines = privacy::LazyEntityRegistry::load(vault());
  check(by_lines.has_value() && by_lines->lists_found_by_lines(), "the writer's own registry was not read by lines");
  for (const auto& entity : whole->entities)
    for (const auto& occurrence : entity.occurrences)
      check(by_lines->prepare_for_record(occurrence.record_id).has_value(), "a kept list of the writer did not read");
  check(by_lines->save(vault()).has_value(), "the writer's own registry did not write");
  const auto last = services::read_entity_registry(vault());
  check(last.has_value() && *last == *whole, "the registry read by lines wrote another registry");
}

std::vector<std::string> scan_registry_seeds() {
  std::vector<std::string> out = seeds_of("PrivateEntityRegistry");
  // The writer's own layout, the one whose occurrence lists are kept as read.
  for (std::size_t i = 0, n = out.size(); i < n; ++i)
    if (auto r = tw::json::read_bytes<tw::records::PrivateEntityRegistry>(out[i])) out.push_back(tw::json::write_pretty(*r));
  return out;
}

// The registry of the scans: the first seed of the stored registry, so known names are matched.
const tw::records::PrivateEntityRegistry& seed_registry() {
  static const tw::records::PrivateEntityRegistry registry = [] {
    for (const std::string& doc : seeds_of("PrivateEntityRegistry"))
      if (auto r = tw::json::read_bytes<tw::records::PrivateEntityRegistry>(doc)) return std::move(*r);
    return tw::records::PrivateEntityRegistry{};
  }();
  return registry;
}

// Both scans over any text; adversarial text must end as a clean error, not run on.
void entity_scans(std::string_view input) {
  tw::records::PrivateEntityRegistry registry = seed_registry();
  const auto no_store = [](const tw::records::EntityReviewItem&) -> std::expected<void, tw::AppError> { return {}; };
  (void)privacy::scan_entities_in_registry(registry, "story", "story_fuzz", input, "2026-03-01T08:15:30Z", no_store);
  if (!privacy::check_scan_text(input)) return;
  const auto candidates = privacy::find_project_name_candidates(input);
  if (candidates) {
    for (const auto& c : *candidates)
      check(c.start <= c.end && c.end <= input.size(), "a project name outside the text");
  }
  // The searches that skip to their literals, and the phone tries near digits, find what the
  // plain search finds (when both finish within their limits).
  using Found = std::vector<std::pair<std::size_t, std::size_t>>;
  const auto plain_matches = [&](std::string_view pattern) -> std::optional<Found> {
    const auto compiled = privacy::TextPattern::shared(pattern);
    Found found;
    if (!compiled || !compiled->get().for_each_match(input, {}, [&](privacy::MatchSpan m, std::optional<privacy::MatchSpan>) {
          found.emplace_back(m.start, m.end);
        }))
      return std::nullopt;
    return found;
  };
  std::vector<privacy::HintedPattern> hinted(privacy::project_cue_patterns().begin(), privacy::project_cue_patterns().end());
  hinted.push_back(privacy::email_detector_pattern());
  for (const auto& h : hinted) {
    const auto compiled = privacy::TextPattern::shared(h.pattern, privacy::PatternUse::search, &h.hint);
    Found found;
    const bool finished = compiled && compiled->get().for_each_match(input, {}, [&](privacy::MatchSpan m, std::optional<privacy::MatchSpan>) {
      found.emplace_back(m.start, m.end);
    }).has_value();
    const auto plain = plain_matches(h.pattern);
    if (finished && plain) check(found == *plain, "a search that skips to its literals found other matches");
  }
  const auto& phone = privacy::phone_detector_pattern();
  const auto tries = privacy::TextPattern::shared(phone.pattern, privacy::PatternUse::anchored_tries);
  Found near;
  const bool finished = tries && tries->get().for_each_match_near(input, phone.anchors, [&](privacy::MatchSpan m) {
    near.emplace_back(m.start, m.end);
  }).has_value();
  const auto plain = plain_matches(phone.pattern);
  if (finished && plain) check(near == *plain, "the phone tries near digits found other matches");
}

std::string wordml(std::string_view body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
         "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" +
         std::string(body) + "</w:body></w:document>";
}

std::vector<std::string> document_xml_seeds() {
  return {
      wordml("<w:p><w:r><w:t>Led the migration</w:t></w:r></w:p>"),
      wordml("<w:p><w:pPr><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"3\"/></w:numPr></w:pPr>"
             "<w:r><w:t xml:space=\"preserve\"> Cut costs &amp; time</w:t><w:tab/><w:t>by 20%</w:t>"
             "<w:br/><w:t>&#x2013;&#169;</w:t></w:r></w:p><w:p><w:r><w:t/></w:r></w:p>"),
      "\xEF\xBB\xBF<!DOCTYPE x><!-- c --><?pi x?>" + wordml("<w:p><w:r><w:t><![CDATA[a<b]]></w:t><w:cr/></w:r></w:p>"),
      // A text box as Word writes it: one branch of the markup-compatibility block is read.
      wordml("<w:p><w:r><w:t>Before</w:t></w:r><w:r><mc:AlternateContent xmlns:mc=\"urn:mc\" "
             "xmlns:wps=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\"><mc:Choice "
             "Requires=\"wps\"><w:txbxContent><w:p><w:r><w:t>Box</w:t></w:r></w:p></w:txbxContent></mc:Choice>"
             "<mc:Fallback><w:txbxContent><w:p><w:r><w:t>Box</w:t></w:r></w:p></w:txbxContent></mc:Fallback>"
             "</mc:AlternateContent></w:r><w:r><w:t> after</w:t></w:r></w:p>"),
  };
}

// What the extraction helper writes back: a whole answer reads back to the same bytes.
void extraction_answer(std::string_view input) {
  const auto answer = import::decode_extraction_answer(input);
  if (answer) check(import::encode_extraction_answer(*answer) == input, "an answer that does not read back the same");
}

std::vector<std::string> extraction_answer_seeds() {
  return {import::encode_extraction_answer(import::ExtractedText{"Line one\n\nLine two", "poppler-22.12-v1", {}}),
          import::encode_extraction_answer(
              import::ExtractedText{"", "docx-ooxml-v2", {std::string(import::docx_no_text_warning)}}),
          import::encode_extraction_answer(std::unexpected(tw::AppError(tw::ErrorKind::DocumentExtraction, "bad"))),
          import::encode_extraction_answer(std::unexpected(tw::AppError::io("No such file or directory")))};
}

// Packages made with the same library the import reads them with.
std::vector<std::string> docx_package_seeds() {
  std::vector<std::string> out;
  const fs::path file = fs::path(tw::fuzz::scratch_folder()) / "seed.docx";
  const std::string types =
      "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>";
  for (const std::string& doc : document_xml_seeds()) {
    for (const bool stored : {false, true}) {
      fs::remove(file);
      int error = 0;
      zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
      check(archive != nullptr, "cannot make a seed package");
      for (const auto& [name, data] : {std::pair<const char*, const std::string*>{"[Content_Types].xml", &types},
                                       std::pair<const char*, const std::string*>{"word/document.xml", &doc}}) {
        zip_source_t* source = zip_source_buffer(archive, data->data(), data->size(), 0);
        const zip_int64_t index = zip_file_add(archive, name, source, ZIP_FL_OVERWRITE);
        check(source != nullptr && index >= 0, "cannot add to a seed package");
        if (stored) zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
      }
      check(zip_close(archive) == 0, "cannot write a seed package");
      std::ifstream in(file, std::ios::binary);
      out.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  return out;
}

void xml_words(Words& w) {
  for (const char* word : {"<w:p>", "</w:p>", "<w:r>", "</w:r>", "<w:t>", "</w:t>", "<w:t ", "<w:tab/>", "<w:br/>",
                           "<w:cr/>", "<w:numPr>", "<w:numId w:val=\"1\"/>", "w:val=\"0\"", "xml:space=\"preserve\"",
                           "&amp;", "&lt;", "&#", "&#x", "<![CDATA[", "]]>", "<!--", "-->", "<?xml", "?>",
                           "<!DOCTYPE", "/>", "</", "word/document.xml", "PK\x03\x04", "PK\x01\x02", "PK\x05\x06"})
    w.add(word);
}

const Reader& answer_reader(std::string_view name) {
  for (const Reader& r : tw::fuzz::answer_record_readers())
    if (r.name == name) return r;
  std::fprintf(stderr, "fuzz_vault_files: %.*s has no entry in fuzz/readers/answer_records.cpp\n",
               static_cast<int>(name.size()), name.data());
  std::exit(1);
}

std::vector<std::string> scan_seeds() {
  std::vector<std::string> out = {
      "Worked with jane.doe@example.com at Acme Widgets Inc. on https://intranet.acme.example/wiki, call +1 (555) 010-2030.",
      "Led the development of Project Falcon, a tool called Nightjar, code-named Osprey, for the NASA and ACME teams.",
      "The \xC5\xBFystem\xE3\x80\x80named Orion, \xE2\x84\xAAnown as Vega; re\xC5\xBF" "design of the Atlas; "
      "j\xC5\xBF+x@ex.org; +1\xE3\x80\x80(\xF0\x9D\x9F\x8F\xF0\x9D\x9F\x90\xF0\x9D\x9F\x91) 555-0101.",
      std::string(3000, 'a') + "@" + std::string(3000, '.') + " " + std::string(2000, '-'),
  };
  for (const std::string& doc : seeds_of("PrivateEntityRegistry"))
    if (auto r = tw::json::read_bytes<tw::records::PrivateEntityRegistry>(doc); r && !r->entities.empty())
      out.push_back("Met " + r->entities.front().canonical_name + " twice.");
  return out;
}

// A resume's text as the extraction reads it (UTF-8): every span the role-block holding keeps
// private lies in the text and spells what it says.
void role_blocks(std::string_view input) {
  if (!tw::io::is_valid_utf8(input)) return;
  // By its words, and with a form for its lines (every other line in bold, as a document that
  // sets its headings apart would give).
  import::LineMarks marks(import::reader_line_count(input));
  for (std::size_t i = 0; i < marks.size(); i += 2) marks[i].bold = true;
  for (const auto& scan : {tw::services::scan_work_history(input), tw::services::scan_work_history(input, marks)}) {
    for (const auto& span : tw::services::held_role_block_spans(input, scan)) {
      check(span.start < span.end && span.end <= input.size(), "a held span outside the text");
      check(input.substr(span.start, span.end - span.start) == span.text, "a held span that is not its text");
    }
  }
}

std::vector<std::string> role_block_seeds() {
  return {"Dana Example\n\nWork Experience\n\nSoftware Engineer, Kestrel Dynamics\nSearch Platform Team\n"
          "Mar, 2021 - Present\n\u25cb Automated the weekly reporting in Python for 12 teams, cutting prep time 30%\n"
          "\nEducation\nB.Sc. Physics, 2010\n",
          "## Experience\r\nStark Labs\u00b7Research Engineer\u00b72012\u20132015\r\n- Led the migration of billing for "
          "12 teams\r\n\fHooli Search: Senior Product Manager, 2016 \u2013 2019\n\u2022 Shipped the search rewrite to "
          "40,000 users\n"};
}

namespace discovery = tw::services::discovery;

// A fixed clock and focus, so that the dates of the seeds stay inside the window.
tw::SystemTime discovery_now() {
  tw::SystemTime t;
  (void)tw::parse_rfc3339("2026-03-01T12:00:00Z", t);
  return t;
}

const discovery::SourceTokenSet& discovery_focus(std::string_view input) {
  static const discovery::SourceTokenSet none;
  static const discovery::SourceTokenSet focus = discovery::source_tokens("remote teams");
  return !input.empty() && (static_cast<unsigned char>(input.back()) & 1) ? focus : none;
}

void check_items(const std::vector<discovery::SourceItem>& items) {
  for (const auto& item : items) {
    check(!item.title.empty(), "a source item without a title");
    check(item.url.starts_with("http://") || item.url.starts_with("https://"), "a source item without a web address");
  }
}

// An RSS body as a scan reads it: decoded under a content type the input picks, the entity
// pre-pass and the event walk, then the conversion of each entry.
void feed_document(std::string_view input) {
  const std::string text = discovery::decode_utf8_lossy(input);
  check(discovery::decode_utf8_lossy(text) == text, "lossy decoding left invalid UTF-8");
  std::string repaired(input);
  discovery::replace_invalid_utf8(repaired);
  check(repaired == text, "in-place repair differs from lossy decoding");
  static constexpr const char* kContentTypes[] = {"application/rss+xml", "text/xml; charset=windows-1251",
                                                  "text/xml; charset=Shift_JIS", "text/xml; charset=\"utf-16\""};
  const std::size_t pick = input.empty() ? 0 : static_cast<unsigned char>(input.front()) % 4;
  const std::string body = discovery::decode_feed_body(std::string(input), kContentTypes[pick]);
  check(discovery::decode_utf8_lossy(body) == body, "a decoded feed body is not UTF-8");
  std::vector<discovery::SourceItem> items;
  for (const auto& entry : discovery::parse_feed_document(body)) {
    if (auto item = discovery::convert_feed_entry(entry, tw::records::DiscoveryFreshness::month,
                                                  discovery_focus(input), discovery_now()))
      items.push_back(std::move(*item));
  }
  check_items(items);
  discovery::sort_source_items(items);
  check(discovery::merge_source_items({items}, 20).size() <= 20, "more merged items than asked for");
}

// The Hacker News search answer: its reader, then the conversion of each hit.
void search_answer(std::string_view input) {
  const auto response = discovery::read_hacker_news_response(input);
  if (!response) {
    check(!response.error().empty(), "a search answer refused without a reason");
    return;
  }
  std::vector<discovery::SourceItem> items;
  for (const auto& hit : response->hits) {
    if (auto item = discovery::convert_hacker_news_hit(hit, tw::records::DiscoveryFreshness::month,
                                                       discovery_focus(input), "https://news.ycombinator.com",
                                                       discovery_now()))
      items.push_back(std::move(*item));
  }
  check_items(items);
}

// A chat tool's story answer, read from its file by the import's strict reader.
void story_response(std::string_view input) {
  const fs::path file = vault() / "imports" / "story-response.json";
  put(file, input);
  const auto answer = services::read_story_response(file);
  if (!answer) {
    check(answer.error().kind() == tw::ErrorKind::InvalidStoryResponse, "a story answer refused with another kind");
    return;
  }
  check(!answer->title.empty(), "a story answer read without its title");
  (void)services::classify_story_type(*answer);
}

// A text or Markdown file's bytes as an import decodes them: UTF-8 without NUL, or a refusal
// that says why.
void plain_text_file(std::string_view input) {
  auto text = import::decode_plain_text(std::string(input));
  if (!text) {
    check(!text.error().empty(), "a text file refused without a reason");
    return;
  }
  check(discovery::decode_utf8_lossy(*text) == *text, "a decoded text file is not UTF-8");
  check(text->find('\0') == std::string::npos, "a decoded text file holds NUL");
}

std::vector<std::string> plain_text_seeds() {
  return {"Jane Roe\rWork Experience\r", std::string("J\0a\0n\0e\0 \0R\0o\0e\0\r\0\n\0", 20),
          std::string("\xFF\xFE\x71\x5C\x0A\x00", 6), std::string("\x5C\x71\x00\x0A\x30\x00", 6),
          "R\xE9sum\xE9 \x96 caf\xE9\n"};
}

std::vector<std::string> feed_seeds() {
  const std::string item =
      "<item><title>Remote teams &amp; the <b>office</b></title><link> https://a.test/1 </link>"
      "<pubDate>Sat, 28 Feb 2026 09:30:00 GMT</pubDate><description><![CDATA[<p>Teams &nbsp;work</p>]]>"
      "</description></item>";
  return {
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rss version=\"2.0\"><channel><title>c</title>" + item +
          "<item><title>Second</title><link>http://b.test/2</link><pubDate>2026-02-27T10:00:00+01:00</pubDate>"
          "<description>Plain &#x2013; text &copy;</description></item></channel></rss>",
      "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY x \"y\">]><rss><channel>" + item +
          "<item><title>&x; cut</title><link>https://c.test/</link><updated>Fri, 27 Feb 2026 10:00:00 EST</updated>"
          "</item><item/><!-- c --><?pi x?></channel></rss>",
      "<feed xmlns=\"http://www.w3.org/2005/Atom\"><entry><title>Atom</title></entry>" + item + "<item><title>open",
  };
}

void feed_words(Words& w) {
  for (const char* word : {"<rss>", "</rss>", "<channel>", "<item>", "</item>", "<title>", "</title>", "<link>",
                           "</link>", "<description>", "</description>", "<pubDate>", "</pubDate>", "<updated>",
                           "<published>", "<item/>", "&amp;", "&lt;", "&nbsp;", "&#", "&#x", "<![CDATA[", "]]>", "<!--",
                           "-->", "<?xml", "?>", "<!DOCTYPE", "<!ENTITY", "https://", "GMT", "+0000", "EST", "Sat, "})
    w.add(word);
}

std::vector<std::string> search_answer_seeds() {
  std::vector<std::string> out = answer_reader("HackerNewsResponse").seeds();
  out.push_back(R"({"hits":[{"title":"Remote teams again","url":"https://a.test/x","objectID":"1",)"
                R"("created_at":"2026-02-28T10:00:00.000Z","points":12,"num_comments":3},)"
                R"({"title":" ","objectID":"2","created_at":"2026-02-28T10:00:00Z"},)"
                R"({"title":"No URL","url":"ftp://x","objectID":"3","created_at":"2026-02-20T10:00:00Z"}]} )");
  return out;
}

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
    Reader{"document.xml", &document_xml, &document_xml_seeds, &xml_words},
    Reader{"DOCX package", &docx_package, &docx_package_seeds, &xml_words},
    Reader{"Word styles part", &styles_xml, &styles_xml_seeds, &xml_words},
    Reader{"line marks file", &line_marks_file, &line_marks_seeds, nullptr},
    Reader{"extraction helper answer", &extraction_answer, &extraction_answer_seeds, nullptr},
    Reader{"Ollama chat answer", &ollama_chat, [] { return answer_reader("ollama ChatResponse").seeds(); },
           [](Words& w) { answer_reader("ollama ChatResponse").words(w); }},
    Reader{"Ollama model list", &ollama_models, [] { return answer_reader("ollama TagsResponse").seeds(); },
           [](Words& w) { answer_reader("ollama TagsResponse").words(w); }},
    Reader{"OpenAI-compatible chat answer", &openai_chat, [] { return answer_reader("openai ChatResponse").seeds(); },
           [](Words& w) { answer_reader("openai ChatResponse").words(w); }},
    Reader{"OpenAI-compatible model list", &openai_models,
           [] { return answer_reader("openai ModelsResponse").seeds(); },
           [](Words& w) { answer_reader("openai ModelsResponse").words(w); }},
    Reader{"Ollama base URL", &ollama_base_url,
           [] {
             return std::vector<std::string>{"http://localhost:11434", " http://127.0.0.1:11434/ ", "http://[::1]:8080/x/..",
                                             "http://0x7f.1/", "http://user:pw@localhost/", "https://xn--nxasmq6b.com",
                                             "http://LOCALHOST.:99999", "file:///etc"};
           },
           nullptr},
    Reader{"entity scans", &entity_scans, &scan_seeds, [](Words& w) { words_of("PrivateEntityRegistry", w); }},
    Reader{"resume role blocks", &role_blocks, &role_block_seeds, nullptr},
    Reader{"registry of a scan", &scan_registry, &scan_registry_seeds,
           [](Words& w) { words_of("PrivateEntityRegistry", w); }},
    Reader{"text file", &plain_text_file, &plain_text_seeds, nullptr},
    Reader{"discovery feed", &feed_document, &feed_seeds, &feed_words},
    Reader{"discovery search answer", &search_answer, &search_answer_seeds,
           [](Words& w) { answer_reader("HackerNewsResponse").words(w); }},
    Reader{"story response file", &story_response, [] { return answer_reader("StorySynthesisResponse").seeds(); },
           [](Words& w) { answer_reader("StorySynthesisResponse").words(w); }},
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
