#include "services/stories/roles.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

#include "core/clock.hpp"
#include "core/ids.hpp"
#include "core/outcome.hpp"
#include "core/unicode_text.hpp"
#include "io_utils/json_file.hpp"
#include "io_utils/vault_file.hpp"
#include "services/vault/operation_journal.hpp"
#include "records/candidate/story_candidate.hpp"
#include "records/privacy/entity_registry.hpp"
#include "services/privacy/entity_registry.hpp"
#include "services/stories/employer_resolution.hpp"
#include "services/stories/story_text.hpp"
#include "services/vault/vault_lock.hpp"

namespace tw::services {
namespace {

namespace fs = std::filesystem;
namespace r = tw::records;

// "\b(?:19|20)\d{2}\b" with Unicode digits and word boundaries; compiled once, never changed.
class YearPattern {
 public:
  YearPattern() {
    static constexpr std::string_view source = R"(\b(?:19|20)\d{2}\b)";
    int error = 0;
    PCRE2_SIZE offset = 0;
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(),
                          PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF, &error, &offset, nullptr);
  }
  ~YearPattern() { pcre2_code_free(code_); }
  YearPattern(const YearPattern&) = delete;
  YearPattern& operator=(const YearPattern&) = delete;

  // Every non-overlapping match, left to right, up to `limit` of them.
  std::vector<std::string> find(std::string_view text, std::size_t limit) const {
    std::vector<std::string> found;
    if (!code_) return found;
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
        pcre2_match_data_create_from_pattern(code_, nullptr), &pcre2_match_data_free);
    PCRE2_SIZE at = 0;
    while (found.size() < limit && at <= text.size()) {
      const int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), at, 0, data.get(),
                                 nullptr);
      if (rc < 0) break;
      const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data.get());
      found.emplace_back(text.substr(ov[0], ov[1] - ov[0]));
      at = ov[1] > ov[0] ? ov[1] : ov[1] + 1;
    }
    return found;
  }

 private:
  pcre2_code* code_ = nullptr;
};

const YearPattern& year_pattern() {
  static const YearPattern pattern;
  return pattern;
}

// A date or date range inside a heading piece: years with an optional month ("Mar 2019",
// "03/2019"), "present"/"current" as an end, joined by a dash or "to"; a bracket pair around it
// goes with it. Compiled once, never changed.
class DateSpanPattern {
 public:
  DateSpanPattern() {
    static constexpr std::string_view month =
        R"((?:jan(?:uary)?|feb(?:ruary)?|mar(?:ch)?|apr(?:il)?|may|june?|july?|aug(?:ust)?|)"
        R"(sep(?:t(?:ember)?)?|oct(?:ober)?|nov(?:ember)?|dec(?:ember)?)\.?)";
    const std::string year = R"((?:)" + std::string(month) + R"(\s+|\d{1,2}[/.])?(?:19|20)\d{2}(?:[/.]\d{1,2})?)";
    const std::string point = "(?<!\\w)(?:" + year + "|present|current)(?!\\w)";
    const std::string end = "(?<!\\w)(?:" + year + "|present|current|now|today)(?!\\w)";
    const std::string range =
        point + R"((?:\s*(?:-|\x{2013}|\x{2014}|\bto\b|\buntil\b|\bthrough\b|\bthru\b|\btill\b)\s*)" + end + ")?";
    const std::string source = "(?i)\\(\\s*" + range + "\\s*\\)|\\[\\s*" + range + "\\s*\\]|" + range;
    int error = 0;
    PCRE2_SIZE offset = 0;
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(),
                          PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF, &error, &offset, nullptr);
  }
  ~DateSpanPattern() { pcre2_code_free(code_); }
  DateSpanPattern(const DateSpanPattern&) = delete;
  DateSpanPattern& operator=(const DateSpanPattern&) = delete;

  // `text` with every date span replaced by one space.
  std::string cut(std::string_view text) const {
    if (!code_) return std::string(text);
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
        pcre2_match_data_create_from_pattern(code_, nullptr), &pcre2_match_data_free);
    std::string out;
    PCRE2_SIZE at = 0;
    while (at <= text.size()) {
      const int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), at, 0, data.get(),
                                 nullptr);
      if (rc < 0) break;
      const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data.get());
      if (ov[1] == ov[0]) break;
      out.append(text.substr(at, ov[0] - at));
      out += ' ';
      at = ov[1];
    }
    if (at < text.size()) out.append(text.substr(at));
    return out;
  }

 private:
  pcre2_code* code_ = nullptr;
};

const DateSpanPattern& date_span_pattern() {
  static const DateSpanPattern pattern;
  return pattern;
}

// Runs of any white space (no-break and thin spaces included) as one ASCII space, none at the ends.
std::string collapse_white_space(std::string_view text) {
  std::string out;
  for (std::string_view word : split_white_space(text)) {
    if (!out.empty()) out += ' ';
    out.append(word);
  }
  return out;
}

bool is_piece_edge_mark(std::string_view text, bool at_end, std::size_t& length) {
  static constexpr std::array<std::string_view, 13> marks{",", ";", ":", "|", "/", "-", "(", ")", "[", "]",
                                                          "\u2013", "\u2014", "\u00b7"};
  for (std::string_view mark : marks) {
    // An opening bracket is dropped only at the end of a piece, a closing one only at its start.
    if ((mark == "(" || mark == "[") && !at_end) continue;
    if ((mark == ")" || mark == "]") && at_end) continue;
    if (at_end ? text.ends_with(mark) : text.starts_with(mark)) {
      length = mark.size();
      return true;
    }
  }
  return false;
}

// A piece with its dates cut out and the separators and brackets they leave at its ends dropped
// ("Senior Analyst (2019–2022)" keeps "Senior Analyst"); empty when nothing but dates was there.
std::string piece_without_dates(std::string_view piece) {
  const std::string cut = collapse_white_space(date_span_pattern().cut(piece));
  std::string_view rest = cut;
  for (bool changed = true; changed && !rest.empty();) {
    changed = false;
    std::size_t length = 0;
    if (is_piece_edge_mark(rest, false, length)) {
      rest = trim_white_space(rest.substr(length));
      changed = true;
    }
    if (!rest.empty() && is_piece_edge_mark(rest, true, length)) {
      rest = trim_white_space(rest.substr(0, rest.size() - length));
      changed = true;
    }
  }
  return std::string(rest);
}

// "present" or "current" as a word of its own, ignoring ASCII case: "Sales Representative"
// names no current role.
bool names_current(std::string_view text) {
  const std::string lower = ascii_lower(text);
  const auto word_byte = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || static_cast<unsigned char>(c) >= 0x80;
  };
  for (std::string_view word : {std::string_view("present"), std::string_view("current")}) {
    for (std::size_t at = lower.find(word); at != std::string::npos; at = lower.find(word, at + 1)) {
      const bool starts = at == 0 || !word_byte(lower[at - 1]);
      const bool ends = at + word.size() == lower.size() || !word_byte(lower[at + word.size()]);
      if (starts && ends) return true;
    }
  }
  return false;
}

std::vector<std::string> split_pieces(std::string_view text, std::string_view separator) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = text.find(separator, start);
    const std::string_view piece = trim_white_space(text.substr(start, at == std::string_view::npos ? text.npos : at - start));
    if (!piece.empty()) pieces.emplace_back(piece);
    if (at == std::string_view::npos) break;
    start = at + separator.size();
  }
  return pieces;
}

// First " at " ignoring ASCII case, else the first " @ ": its place and length.
std::pair<std::size_t, std::size_t> find_at_word(std::string_view text) {
  const std::string lower = ascii_lower(text);
  if (const std::size_t at = lower.find(" at "); at != std::string::npos) return {at, 4};
  return {lower.find(" @ "), 3};
}

// Words that mark a job title in a role heading ("Senior Analyst", "VP Engineering", "Head of
// Design"), compared whole and ignoring ASCII case.
constexpr std::array<std::string_view, 52> kTitleWords{
    "analyst",    "architect",  "assistant",  "associate",  "ceo",        "cfo",       "chief",     "consultant",
    "coo",        "coordinator", "cto",       "designer",   "developer",  "director",  "editor",    "engineer",
    "executive",  "founder",    "head",       "intern",     "junior",     "jr",        "lead",      "lecturer",
    "manager",    "officer",    "operator",   "owner",      "partner",    "president", "principal", "producer",
    "programmer", "recruiter",  "representative", "researcher", "scientist", "senior", "specialist", "sr",
    "staff",      "strategist", "supervisor", "teacher",    "technician", "trainee",   "vp",        "writer",
    "administrator", "advisor", "accountant", "counsel"};

bool has_title_word(std::string_view piece) {
  const std::string lower = ascii_lower(piece);
  std::size_t i = 0;
  while (i < lower.size()) {
    while (i < lower.size() && !(lower[i] >= 'a' && lower[i] <= 'z')) ++i;
    const std::size_t start = i;
    while (i < lower.size() && lower[i] >= 'a' && lower[i] <= 'z') ++i;
    const std::string_view word = std::string_view(lower).substr(start, i - start);
    if (!word.empty() && std::find(kTitleWords.begin(), kTitleWords.end(), word) != kTitleWords.end()) return true;
  }
  return false;
}

AppError inference_failed(std::string detail) { return AppError(ErrorKind::RoleInferenceFailed, std::move(detail)); }

bool same_date(const std::optional<std::string>& a, const std::optional<std::string>& b) { return a == b; }

}  // namespace

fs::path role_file_path(const fs::path& vault, std::string_view role_id) {
  return vault / "roles" / (std::string(role_id) + ".json");
}

std::expected<std::vector<r::RoleRecord>, AppError> load_roles(const fs::path& vault, SkippedFiles* skipped) {
  std::vector<r::RoleRecord> roles;
  const fs::path folder = vault / "roles";
  auto entries = TW_TRY(io::list_vault_folder(vault, folder));
  for (const io::VaultEntry& entry : entries) {
    const fs::path path = folder / entry.name;
    if (entry.kind == io::EntryKind::folder || path.extension() != ".json") continue;
    auto role = io::read_vault_json<r::RoleRecord>(vault, path);
    if (!role) {
      if (skipped) skipped->add(role.error());
      continue;
    }
    roles.push_back(std::move(*role));
  }
  return roles;
}

std::expected<void, AppError> save_role(const fs::path& vault, const r::RoleRecord& role) {
  if (!is_plain_record_name(role.role_id))
    return std::unexpected(AppError(ErrorKind::InvalidPath, role_file_path(vault, role.role_id).string()));
  // Nested inside a caller's holding, the role joins that caller's journal.
  auto lock = TW_TRY(VaultWriteLock::acquire(vault));
  TW_CHECK(lock.keep({role_file_path(vault, role.role_id)}));
  TW_CHECK(io::write_vault_json_atomic(vault, role_file_path(vault, role.role_id), role));
  lock.commit();
  return {};
}

std::expected<std::vector<r::RoleListItem>, AppError> list_roles(const fs::path& vault) {
  SkippedFiles skipped;
  // An unreadable registry leaves every organisation unknown; it is reported, not fatal.
  auto registry = load_registry_names(vault);
  if (!registry) {
    skipped.add(registry.error());
    registry = r::PrivateEntityRegistryNames{};
  }
  auto roles = TW_TRY(load_roles(vault, &skipped));
  report_skipped_files(vault, "list_roles", skipped);
  std::vector<r::RoleListItem> items;
  items.reserve(roles.size());
  for (r::RoleRecord& role : roles) {
    r::RoleListItem item;
    item.organization_name = "Unknown organization";
    for (const r::PrivateEntity& entity : registry->entities) {
      if (entity.entity_id == role.organization_entity_id) {
        item.organization_name = entity.canonical_name;
        break;
      }
    }
    item.role_id = std::move(role.role_id);
    item.title = std::move(role.title);
    item.organization_entity_id = std::move(role.organization_entity_id);
    item.start_date = std::move(role.start_date);
    item.end_date = std::move(role.end_date);
    item.is_current = role.is_current;
    item.story_count = role.story_ids.size();
    items.push_back(std::move(item));
  }
  std::stable_sort(items.begin(), items.end(), [](const r::RoleListItem& a, const r::RoleListItem& b) {
    if (a.start_date && b.start_date) return *a.start_date > *b.start_date;
    return a.start_date.has_value() && !b.start_date.has_value();
  });
  return items;
}

const r::RoleRecord* find_matching_role(const std::vector<r::RoleRecord>& roles, std::string_view organization_entity_id,
                                        std::string_view title, const std::optional<std::string>& start_date,
                                        const std::optional<std::string>& end_date) {
  const std::string wanted_title = privacy::normalize_entity_name(title);
  for (const r::RoleRecord& role : roles) {
    if (is_plain_record_name(role.role_id) && role.organization_entity_id == organization_entity_id &&
        privacy::normalize_entity_name(role.title) == wanted_title && same_date(role.start_date, start_date) &&
        same_date(role.end_date, end_date))
      return &role;
  }
  return nullptr;
}

std::expected<RoleHeading, AppError> read_role_heading(const r::PrivateEntityRegistry& registry,
                                                       std::string_view heading_text) {
  RoleHeading out;
  // Any white space counts as a space around a separator: "Initech Inc.\u00A0- Data Lead" splits.
  const std::string heading = collapse_white_space(heading_text);
  if (heading.empty()) return std::unexpected(inference_failed("the role heading is empty"));

  const std::vector<std::string> years = year_pattern().find(heading, 2);
  out.is_current = names_current(heading);
  if (!years.empty()) out.start_date = years[0];
  if (years.size() >= 2 && !out.is_current) out.end_date = years[1];

  std::vector<std::string> pieces;
  for (std::string_view separator : {" | ", " \u2014 ", " \u2013 ", " - ", "\u2014"}) {
    pieces = split_pieces(heading, separator);
    if (pieces.size() >= 2) break;
  }
  if (pieces.size() < 2) pieces = {heading};
  // A piece keeps its words with its dates cut out ("Senior Analyst (2019–2022)"); a piece
  // of dates alone is dropped.
  {
    std::vector<std::string> kept;
    for (const std::string& piece : pieces)
      if (std::string rest = piece_without_dates(piece); !rest.empty()) kept.push_back(std::move(rest));
    pieces = std::move(kept);
  }

  bool at_form = false;
  if (pieces.size() < 2) {
    const std::string_view text = pieces.empty() ? std::string_view(heading) : std::string_view(pieces.front());
    const auto [at, at_length] = find_at_word(text);
    std::string_view title_side;
    std::string_view organization_side;
    if (at != std::string::npos) {
      title_side = trim_white_space(text.substr(0, at));
      organization_side = trim_white_space(text.substr(at + at_length));
    }
    if (title_side.empty() || organization_side.empty())
      return std::unexpected(inference_failed(
          "\"" + heading + "\" does not clearly identify both an organization and a role title"));
    pieces = {std::string(organization_side), std::string(title_side)};
    at_form = true;
  }

  // Which piece names the title: the one piece with a title word ("Senior Analyst | Globex",
  // the common resume form, reads title first; "Globex | London | Senior Analyst" too). Where
  // that does not tell (and in the " at " form), a piece the registry knows is the organisation,
  // else the first one; an organisation new to the registry is registered with a review item.
  std::size_t organization_index = 0;
  std::size_t title_index = 1;
  std::vector<std::size_t> titled;
  if (!at_form)
    for (std::size_t i = 0; i < pieces.size(); ++i)
      if (has_title_word(pieces[i])) titled.push_back(i);
  const auto known = [&](std::size_t i) { return match_registry_entity(registry, pieces[i]) != nullptr; };
  if (titled.size() == 1) {
    title_index = titled.front();
    organization_index = title_index == 0 ? 1 : 0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      if (i != title_index && known(i)) {
        organization_index = i;
        break;
      }
    }
  } else {
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      if (known(i)) {
        organization_index = i;
        break;
      }
    }
    title_index = organization_index == 0 ? 1 : 0;
  }
  out.organization = pieces[organization_index];
  out.title = pieces[title_index];

  return out;
}

std::expected<r::RoleRecord, AppError> infer_role_from_heading(const fs::path& vault,
                                                               const r::StoryCandidate& candidate) {
  for (const std::string& role_id : candidate.context.role_ids) {
    // An id that is not a plain name counts as absent.
    if (!is_plain_record_name(role_id)) continue;
    const fs::path path = role_file_path(vault, role_id);
    auto kind = io::vault_entry_kind(vault, path);
    if (!kind || *kind != io::EntryKind::file) continue;
    auto role = io::read_vault_json<r::RoleRecord>(vault, path);
    // A role whose own id cannot name its file is never reused.
    if (role && !is_plain_record_name(role->role_id)) continue;
    return role;
  }
  if (!candidate.context.surrounding_heading)
    return std::unexpected(inference_failed("the work-history bullet has no nearby role heading"));

  RoleHeading read;
  std::string entity_id;
  {
    // The registry is read and written back under the vault's write lock.
    auto lock = TW_TRY(VaultWriteLock::acquire(vault));
    auto registry = TW_TRY(privacy::load_entity_registry(vault));
    read = TW_TRY(read_role_heading(registry, *candidate.context.surrounding_heading));
    entity_id = TW_TRY(resolve_role_employer(lock, vault, registry, read.organization, candidate));
    lock.commit();
  }
  const std::string& title = read.title;
  const std::optional<std::string>& start_date = read.start_date;
  const std::optional<std::string>& end_date = read.end_date;
  const bool is_current = read.is_current;

  SkippedFiles skipped;
  auto roles = TW_TRY(load_roles(vault, &skipped));
  report_skipped_files(vault, "infer_role_from_heading", skipped);
  if (const r::RoleRecord* found = find_matching_role(roles, entity_id, title, start_date, end_date))
    return *found;

  r::RoleRecord role;
  const std::string now = now_rfc3339();
  role.schema_version = 1;
  role.role_id = new_id("role_");
  role.title = title;
  role.organization_entity_id = entity_id;
  role.start_date = start_date;
  role.end_date = end_date;
  role.is_current = is_current;
  for (const r::CandidateSourceRef& ref : candidate.source_refs) role.source_ids.push_back(ref.source_id);
  role.project_entity_ids = candidate.context.entity_ids;
  role.created_at = now;
  role.updated_at = now;
  role.revision = 1;
  TW_CHECK(save_role(vault, role));
  return role;
}

}  // namespace tw::services
