/*
 * Stores each role as a JSON file in the vault's roles folder and turns the heading above a
 * candidate's bullet into such a role. Inference tries the role ids the candidate carries, then
 * reads the heading with the entity registry's help and resolves the employer to an entity id.
 * That id, the title and the dates are the key that finds a stored role; only when none matches is
 * a new one saved. Listing reads the same files and joins them to the registry for display names.
 */
#include "services/stories/roles.hpp"
#include "services/vault/record_copies.hpp"

#include <algorithm>
#include <string>
#include <system_error>
#include <utility>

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

AppError inference_failed(std::string detail) { return AppError(ErrorKind::RoleInferenceFailed, std::move(detail)); }

// Two absent dates are equal, but an absent date differs from a given one: a role with no end does
// not match one ending "2022". The texts are compared as they stand, so "2019" and "2019-01"
// differ.
bool same_date(const std::optional<std::string>& a, const std::optional<std::string>& b) { return a == b; }

}  // namespace

// The id is joined in unchecked, so code here tests it with is_plain_record_name before touching
// the file; a separator in it could lead out of the folder.
fs::path role_file_path(const fs::path& vault, std::string_view role_id) {
  return vault / "roles" / (std::string(role_id) + ".json");
}

std::expected<std::vector<r::RoleRecord>, AppError> load_roles(const fs::path& vault, SkippedFiles* skipped) {
  std::vector<r::RoleRecord> roles;
  const fs::path folder = vault / "roles";
  auto entries = TW_TRY(io::list_vault_folder(vault, folder));
  for (const io::VaultEntry& entry : entries) {
    const fs::path path = folder / entry.name;
    // Only folders are passed over in silence; another kind of entry ending in .json goes on to
    // the reader, so that its failure can be noted.
    if (entry.kind == io::EntryKind::folder || path.extension() != ".json") continue;
    auto role = read_listed_record(vault, path, &r::RoleRecord::role_id);
    if (!role) {
      // One bad file does not end the load, whereas a failed folder listing above does. Without a
      // collector the failure leaves no trace.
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
  // The path enters the lock's journal before the write, so a write that fails and returns before
  // the commit can be undone.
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
    // An empty registry takes the error's place, since the loop below dereferences it for every
    // role.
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
    // The role is emptied field by field, which is why the employer lookup above has to come
    // before its entity id is moved.
    item.role_id = std::move(role.role_id);
    item.title = std::move(role.title);
    item.organization_entity_id = std::move(role.organization_entity_id);
    item.start_date = std::move(role.start_date);
    item.end_date = std::move(role.end_date);
    item.is_current = role.is_current;
    item.story_count = role.story_ids.size();
    items.push_back(std::move(item));
  }
  // Dates compare as text, larger first: "2018", none, "2021" becomes "2021", "2018", none. Two
  // roles without a start compare as equal and keep their load order.
  std::stable_sort(items.begin(), items.end(), [](const r::RoleListItem& a, const r::RoleListItem& b) {
    if (a.start_date && b.start_date) return *a.start_date > *b.start_date;
    return a.start_date.has_value() && !b.start_date.has_value();
  });
  return items;
}

// The first match wins, and null means none. The result points into the caller's vector, so it
// lasts only while that vector is unchanged. Titles are compared in normalized form, entity ids
// exactly, and is_current plays no part.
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
                                                       std::string_view heading) {
  // Text held private from a role block is no organisation the reader knows.
  return read_role_heading(heading, [&](std::string_view piece) {
    const r::PrivateEntity* known = match_registry_entity(registry, piece);
    return known != nullptr && !is_held_role_block_text(*known);
  });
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
    // This also returns a read error: a named file that exists but cannot be read stops the
    // inference instead of leading to a second role. Only a missing or non-regular file moves on
    // to the next id.
    return role;
  }
  if (!candidate.context.surrounding_heading)
    return std::unexpected(inference_failed("the work-history bullet has no nearby role heading"));

  // Declared outside the block because both results are needed after the lock is released.
  RoleHeading read;
  std::string entity_id;
  {
    // The registry is read and written back under the vault's write lock.
    auto lock = TW_TRY(VaultWriteLock::acquire(vault));
    auto registry = TW_TRY(privacy::load_entity_registry(vault));
    // A heading that names no role returns here, before the employer is resolved and without a
    // commit.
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
  // Returned as a copy, since the pointer leads into the local vector.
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
  // One source id is added per reference, in order, with repeats kept.
  for (const r::CandidateSourceRef& ref : candidate.source_refs) role.source_ids.push_back(ref.source_id);
  role.project_entity_ids = candidate.context.entity_ids;
  role.created_at = now;
  role.updated_at = now;
  role.revision = 1;
  // A failed save is returned as the error, so a caller never receives a new role that was not
  // written.
  TW_CHECK(save_role(vault, role));
  return role;
}

}  // namespace tw::services
