#pragma once
// Resolving an organisation named by a role heading to an entity of the private-entity
// registry, registering an unknown one as a provisional employer with a review item, and
// settling as an employer an organisation whose kind only the entity scan guessed.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/app_error.hpp"
#include "records/privacy/entity_registry.hpp"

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

// Whether a role that reads `entity` as its organisation makes it an employer: an `organization`
// the entity scan registered from a company word ("Soylent Corp"), whose kind no one chose or
// corrected since. Any other match keeps its kind.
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

}  // namespace tw::services
