/*
 * Describes a private entity together with its aliases, relationships and occurrences, and how
 * each of these maps to JSON. PrivateEntity owns the other three by value in vectors, so copying
 * or comparing an entity takes in its whole tree. The plain structs come first; the RecordDecl
 * specialisations then bind each JSON key to a member pointer, and the generic reader and writer
 * work from those tables. A new member therefore takes part in equality at once, but reaches JSON
 * only when it is also listed in the fields tuple.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "json/record_decl.hpp"
#include "records/privacy/entity_enums.hpp"

namespace tw::records {

// `status` and `source` stay free texts: only the exact status "rejected" turns a name off.
struct EntityAlias {
  std::string value;
  std::string normalized_value;
  std::string status;
  std::string source;

  // Holds keys of the JSON object that the fields tuple does not declare. It takes part in the
  // defaulted equality, so two aliases that differ only in such a key compare unequal.
  json::UnknownMembers unknown_members;
  bool operator==(const EntityAlias&) const = default;
};

// An edge that is stored inside the entity it starts from: only the target is named, and the
// owning PrivateEntity is the other end.
struct EntityRelationship {
  std::string relationship_id;
  std::string relationship_type;
  // A plain id, not a pointer; this header does not check that an entity with this id exists.
  std::string target_entity_id;
  std::string status;
  std::string label;

  json::UnknownMembers unknown_members;
  bool operator==(const EntityRelationship&) const = default;
};

// One place where the entity was found, given by record type, record id and a locator within that
// record.
struct EntityOccurrence {
  std::string occurrence_id;
  std::string record_type;
  std::string record_id;
  std::string locator;
  std::string matched_text;
  // Three separate figures that start at zero. The defaulted equality compares them exactly,
  // without a tolerance, so 0.1f and a value one rounding step away make two occurrences unequal.
  float extraction_confidence = 0.0f;
  float type_confidence = 0.0f;
  float identity_match_confidence = 0.0f;
  std::string first_seen_at;
  std::string last_seen_at;

  json::UnknownMembers unknown_members;
  bool operator==(const EntityOccurrence&) const = default;
};

// The root record. The initialisers give a fresh entity schema version 1 and revision 1, while its
// ids, names and times start as empty strings and must be filled by whoever creates it.
struct PrivateEntity {
  std::uint32_t schema_version = 1;
  std::string entity_id;
  // The braces value-initialise the enum to its zero value, so an entity built in code has a
  // determinate type, though not a chosen one.
  EntityType entity_type{};
  std::string canonical_name;
  std::string public_token;
  // Having no description is distinct from having an empty one: nullopt and "" compare unequal.
  std::optional<std::string> public_description;
  EntitySensitivity sensitivity{};
  // An enum here, while the status of an alias or a relationship is free text; the two are not
  // interchangeable.
  EntityStatus status{};
  std::vector<EntityAlias> aliases;
  std::vector<EntityRelationship> relationships;
  std::vector<EntityOccurrence> occurrences;
  // Empty when the entity does not point to another one. Like the relationship target, it is an id
  // that has to be looked up.
  std::optional<std::string> redirect_to_entity_id;
  std::vector<std::string> retired_tokens;
  std::string notes;
  std::string created_at;
  std::string updated_at;
  // Counts from 1, and nothing in this struct raises it; code that changes an entity has to do so
  // itself.
  std::uint32_t revision = 1;

  json::UnknownMembers unknown_members;
  bool operator==(const PrivateEntity&) const = default;
};

}  // namespace tw::records

namespace tw::json {

template <>
struct RecordDecl<tw::records::EntityAlias> {
  using R = tw::records::EntityAlias;
  static constexpr std::string_view name = "EntityAlias";
  static constexpr bool strict = false;
  // Tells the reader and writer which member carries the undeclared keys; strict is false, so such
  // keys do not make the record unreadable.
  static constexpr auto unknown_members = &R::unknown_members;
  static constexpr auto fields = std::make_tuple(
      field("value", &R::value),
      field("normalizedValue", &R::normalized_value),
      field("status", &R::status),
      field("source", &R::source));
};

template <>
struct RecordDecl<tw::records::EntityRelationship> {
  using R = tw::records::EntityRelationship;
  static constexpr std::string_view name = "EntityRelationship";
  static constexpr bool strict = false;
  static constexpr auto unknown_members = &R::unknown_members;
  static constexpr auto fields = std::make_tuple(
      field("relationshipId", &R::relationship_id),
      field("relationshipType", &R::relationship_type),
      field("targetEntityId", &R::target_entity_id),
      field("status", &R::status),
      field("label", &R::label));
};

template <>
struct RecordDecl<tw::records::EntityOccurrence> {
  using R = tw::records::EntityOccurrence;
  static constexpr std::string_view name = "EntityOccurrence";
  static constexpr bool strict = false;
  static constexpr auto unknown_members = &R::unknown_members;
  static constexpr auto fields = std::make_tuple(
      field("occurrenceId", &R::occurrence_id),
      field("recordType", &R::record_type),
      field("recordId", &R::record_id),
      field("locator", &R::locator),
      field("matchedText", &R::matched_text),
      field("extractionConfidence", &R::extraction_confidence),
      field("typeConfidence", &R::type_confidence),
      field("identityMatchConfidence", &R::identity_match_confidence),
      field("firstSeenAt", &R::first_seen_at),
      field("lastSeenAt", &R::last_seen_at));
};

template <>
struct RecordDecl<tw::records::PrivateEntity> {
  using R = tw::records::PrivateEntity;
  static constexpr std::string_view name = "PrivateEntity";
  static constexpr bool strict = false;
  static constexpr auto unknown_members = &R::unknown_members;
  // JSON keys are camelCase and members snake_case, so each pair is spelt out, and renaming a
  // member leaves the stored key as it was. The lists use defaulted and the two std::optional
  // members use optional; the others are plain fields.
  static constexpr auto fields = std::make_tuple(
      field("schemaVersion", &R::schema_version),
      field("entityId", &R::entity_id),
      field("entityType", &R::entity_type),
      field("canonicalName", &R::canonical_name),
      field("publicToken", &R::public_token),
      optional("publicDescription", &R::public_description),
      field("sensitivity", &R::sensitivity),
      field("status", &R::status),
      defaulted("aliases", &R::aliases),
      defaulted("relationships", &R::relationships),
      defaulted("occurrences", &R::occurrences),
      optional("redirectToEntityId", &R::redirect_to_entity_id),
      defaulted("retiredTokens", &R::retired_tokens),
      field("notes", &R::notes),
      field("createdAt", &R::created_at),
      field("updatedAt", &R::updated_at),
      field("revision", &R::revision));
};

}  // namespace tw::json

TW_JSON_EXTERN_RECORD(tw::records::EntityAlias);
TW_JSON_EXTERN_RECORD(tw::records::EntityRelationship);
TW_JSON_EXTERN_RECORD(tw::records::EntityOccurrence);
TW_JSON_EXTERN_RECORD(tw::records::PrivateEntity);
