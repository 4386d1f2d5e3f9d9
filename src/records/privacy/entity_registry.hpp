/*
 * Models the stored registry of private entities: the entities, the number counters for their
 * public tokens, redirects for retired tokens, and terms to ignore. `issue_public_token` changes
 * the counters of a loaded registry, so the registry has to be written back for the numbering to
 * continue after a reload.
 */
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "json/record_decl.hpp"
#include "records/privacy/private_entity.hpp"

namespace tw::records {

struct TokenRedirect {
  std::string retired_token;
  // Points to an entity id, not to another token, so following a redirect means looking the entity
  // up among `entities`.
  std::string surviving_entity_id;
  std::string created_at;
  std::string reason;

  // Takes part in the defaulted comparison, so two redirects that differ only here are not equal.
  json::UnknownMembers unknown_members;
  bool operator==(const TokenRedirect&) const = default;
};

struct IgnoredTerm {
  std::string normalized_value;
  std::string scope;
  // Optional, so an ignored term need not be bound to one record.
  std::optional<std::string> record_id;
  std::string created_at;

  json::UnknownMembers unknown_members;
  bool operator==(const IgnoredTerm&) const = default;
};

// The whole of `privacy/entity-registry.json`; always read and rewritten as one.
struct PrivateEntityRegistry {
  std::uint32_t schema_version = 1;
  std::string registry_id;
  std::string vault_id;
  // Keyed by prefix text, not by `EntityType`. With "PROJECT" at 4, the next project token is
  // "[PROJECT_5]", while a first client token is "[CLIENT_1]".
  std::map<std::string, std::uint32_t> token_counters;
  std::vector<PrivateEntity> entities;
  std::vector<TokenRedirect> token_redirects;
  std::vector<IgnoredTerm> ignored_terms;
  std::string created_at;
  std::string updated_at;
  // `issue_public_token` touches neither this nor `updated_at`; the caller has to take care of
  // both.
  std::uint32_t revision = 1;

  bool operator==(const PrivateEntityRegistry&) const = default;
};

}  // namespace tw::records

namespace tw::json {

template <>
struct RecordDecl<tw::records::TokenRedirect> {
  using R = tw::records::TokenRedirect;
  static constexpr std::string_view name = "TokenRedirect";
  static constexpr bool strict = false;
  // Names the member set aside for keys outside the `fields` list; the registry's own RecordDecl
  // declares none.
  static constexpr auto unknown_members = &R::unknown_members;
  static constexpr auto fields = std::make_tuple(
      field("retiredToken", &R::retired_token),
      field("survivingEntityId", &R::surviving_entity_id),
      field("createdAt", &R::created_at),
      field("reason", &R::reason));
};

template <>
struct RecordDecl<tw::records::IgnoredTerm> {
  using R = tw::records::IgnoredTerm;
  static constexpr std::string_view name = "IgnoredTerm";
  static constexpr bool strict = false;
  static constexpr auto unknown_members = &R::unknown_members;
  static constexpr auto fields = std::make_tuple(
      field("normalizedValue", &R::normalized_value),
      field("scope", &R::scope),
      optional("recordId", &R::record_id),
      field("createdAt", &R::created_at));
};

template <>
struct RecordDecl<tw::records::PrivateEntityRegistry> {
  using R = tw::records::PrivateEntityRegistry;
  static constexpr std::string_view name = "PrivateEntityRegistry";
  static constexpr bool strict = false;
  // The four containers use `defaulted`, as each has a natural empty value; ids, times,
  // `schemaVersion` and `revision` use `field`, even though the two numbers have C++ defaults of
  // 1.
  static constexpr auto fields = std::make_tuple(
      field("schemaVersion", &R::schema_version),
      field("registryId", &R::registry_id),
      field("vaultId", &R::vault_id),
      defaulted("tokenCounters", &R::token_counters),
      defaulted("entities", &R::entities),
      defaulted("tokenRedirects", &R::token_redirects),
      defaulted("ignoredTerms", &R::ignored_terms),
      field("createdAt", &R::created_at),
      field("updatedAt", &R::updated_at),
      field("revision", &R::revision));
};

}  // namespace tw::json

namespace tw::records {

// Takes the next number of the type's prefix counter and gives the token "[PREFIX_N]".
// Counters only grow, so a number is never issued twice.
std::string issue_public_token(PrivateEntityRegistry& registry, EntityType type);

}  // namespace tw::records

TW_JSON_EXTERN_RECORD(tw::records::TokenRedirect);
TW_JSON_EXTERN_RECORD(tw::records::IgnoredTerm);
TW_JSON_EXTERN_RECORD(tw::records::PrivateEntityRegistry);
