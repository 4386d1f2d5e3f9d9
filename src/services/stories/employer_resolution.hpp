#pragma once
// Resolving an organisation named by a role heading to an entity of the private-entity
// registry, registering an unknown one as a provisional employer with a review item, and
// settling as an employer an organisation whose kind only the entity scan guessed.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.hpp"
#include "records/privacy/entity_registry.hpp"
#include "services/stories/role_block_text.hpp"

namespace tw::records {
struct StoryCandidate;
}

namespace tw::services {

class VaultWriteLock;

// The first live (not merged or archived) entity whose normalised canonical name, or whose
// non-rejected alias's stored normalised value, equals the text normalised, or whose canonical
// name or non-rejected alias compares equal to the text in the folded view (core/name_match.hpp).
const records::PrivateEntity* match_registry_entity(const records::PrivateEntityRegistry& registry,
                                                    std::string_view text);

// The `source` of the aliases of role-block text held private (role_block_text.hpp).
inline constexpr std::string_view kRoleBlockAliasSource = "role_block";

// An entity that only holds role-block text private: provisional, as it was registered. It
// names no organisation the reader may trust, so it never decides which piece of a heading is
// the organisation.
bool is_held_role_block_text(const records::PrivateEntity& entity);

// The user chose to ignore this name in a review.
bool ignored_by_user(const records::PrivateEntityRegistry& registry, std::string_view name);

// Whether a role that reads `entity` as its organisation makes it an employer: an `organization`
// the entity scan registered from a company word ("Soylent Corp") or held from a role block,
// whose kind no one chose or corrected since. Any other match keeps its kind.
bool takes_employer_kind(const records::PrivateEntityRegistry& registry, const records::PrivateEntity& entity);

// The entity id for the organisation; `registry` is changed in memory and saved in every case.
// A match that takes the employer kind becomes an employer with a new employer token; its old
// token is retired and redirected to it, so text that already holds it still reads as issued.
// The caller holds the vault's write lock and loaded `registry` under it.
std::expected<std::string, AppError> resolve_role_employer(const VaultWriteLock& held,
                                                           const std::filesystem::path& vault,
                                                           records::PrivateEntityRegistry& registry,
                                                           std::string_view organization,
                                                           const records::StoryCandidate& candidate);

// The same for the organisation of a role block no candidate carries (a role with no
// statements): seen in the source's text at [start, end), its review item on the source.
std::expected<std::string, AppError> resolve_block_employer(const VaultWriteLock& held,
                                                            const std::filesystem::path& vault,
                                                            records::PrivateEntityRegistry& registry,
                                                            std::string_view organization, std::string_view source_id,
                                                            std::string_view heading, std::size_t start,
                                                            std::size_t end);

// Holds each span of a resume's role blocks private: one a live entity names adds its place in
// the source's text to that entity; one the user ignored stays ignored; any other becomes a
// provisional, private organisation with a pending review item at that place, so it is
// redacted until the user resolves it. Loads and saves the registry, then writes the new
// items; the caller holds the vault's write lock.
std::expected<void, AppError> hold_role_block_text(const VaultWriteLock& held, const std::filesystem::path& vault,
                                                   std::string_view source_id, std::string_view text,
                                                   const std::vector<HeldSpan>& spans);

}  // namespace tw::services
