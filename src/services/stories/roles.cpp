#include "services/stories/roles.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <system_error>

#include "core/clock.hpp"
#include "core/ids.hpp"
#include "core/outcome.hpp"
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

bool names_current(std::string_view text) {
  const std::string lower = ascii_lower(text);
  return lower.find("present") != std::string::npos || lower.find("current") != std::string::npos;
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

// First " at " ignoring ASCII case.
std::size_t find_at_word(std::string_view text) {
  const std::string lower = ascii_lower(text);
  return lower.find(" at ");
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
  return io::write_vault_json_atomic(vault, role_file_path(vault, role.role_id), role);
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

bool is_date_part(std::string_view text) {
  return names_current(text) || !year_pattern().find(text, 1).empty();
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

  std::string title;
  std::optional<std::string> start_date;
  std::optional<std::string> end_date;
  bool is_current = false;
  std::string entity_id;
  {
    // The registry is read and written back under the vault's write lock.
    auto lock = TW_TRY(VaultWriteLock::acquire(vault));
    auto registry = TW_TRY(privacy::load_entity_registry(vault));

    const std::string heading(trim_white_space(*candidate.context.surrounding_heading));
    if (heading.empty()) return std::unexpected(inference_failed("the role heading is empty"));

    const std::vector<std::string> years = year_pattern().find(heading, 2);
    is_current = names_current(heading);
    if (!years.empty()) start_date = years[0];
    if (years.size() >= 2 && !is_current) end_date = years[1];

    std::vector<std::string> pieces;
    for (std::string_view separator : {" | ", " \u2014 ", " \u2013 ", " - "}) {
      pieces = split_pieces(heading, separator);
      if (pieces.size() >= 2) break;
    }
    if (pieces.size() < 2) pieces = {heading};
    std::erase_if(pieces, [](const std::string& piece) { return is_date_part(piece); });

    bool at_form = false;
    if (pieces.size() < 2) {
      const std::string_view text = pieces.empty() ? std::string_view(heading) : std::string_view(pieces.front());
      const std::size_t at = find_at_word(text);
      std::string_view title_side;
      std::string_view organization_side;
      if (at != std::string::npos) {
        title_side = trim_white_space(text.substr(0, at));
        organization_side = trim_white_space(text.substr(at + 4));
      }
      if (title_side.empty() || organization_side.empty())
        return std::unexpected(inference_failed(
            "\"" + heading + "\" does not clearly identify both an organization and a role title"));
      pieces = {std::string(organization_side), std::string(title_side)};
      at_form = true;
    }

    // Which piece names the organisation: a title word in just one of the first two pieces marks
    // the title ("Senior Analyst | Globex", the common resume form, reads title first). Where
    // that does not tell (and in the " at " form), a piece the registry knows is the organisation,
    // else the first one; an organisation new to the registry is registered with a review item.
    std::size_t organization_index = 0;
    const bool first_titled = !at_form && has_title_word(pieces[0]);
    const bool second_titled = !at_form && has_title_word(pieces[1]);
    if (first_titled != second_titled) {
      organization_index = first_titled ? 1 : 0;
    } else {
      for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (match_registry_entity(registry, pieces[i])) {
          organization_index = i;
          break;
        }
      }
    }
    const std::string organization = pieces[organization_index];
    title = pieces[organization_index == 0 ? 1 : 0];

    entity_id = TW_TRY(resolve_role_employer(lock, vault, registry, organization, candidate));
  }

  auto roles = TW_TRY(load_roles(vault));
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
