/*
 * Classifies private entities by type, status and sensitivity, and gives each value its JSON text.
 * Two small functions turn a type into the prefix of its public token and a sensitivity into a
 * display name; both work at compile time and return views of string literals, so the result never
 * dangles. The prefix matters beyond display, because token numbers are counted per prefix.
 */
#pragma once

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "json/record_decl.hpp"

namespace tw::records {

// The kind of a private entity; it also picks the prefix of the entity's public token.
enum class EntityType {
  employer,
  client,
  project,
  product,
  system,
  repository,
  person,
  location,
  email,
  phone,
  url,
  account,
  identifier,
  organization,
  user_defined,
};

enum class EntityStatus {
  confirmed,
  provisional,
  merged,
  split,
  archived,
};

enum class EntitySensitivity {
  // The trailing underscore is there because `public` and `private` are C++ keywords; the JSON
  // texts are written without it.
  public_,
  private_,
  ask_before_cloud,
  never_send_to_cloud,
};

}  // namespace tw::records

// Specialized by its qualified name from global scope, since a `tw::json` template cannot be
// specialized inside `tw::records`. That is why the namespace is closed above and opened again
// further down.
template <>
struct tw::json::EnumDecl<tw::records::EntityType> {
  using E = tw::records::EntityType;
  static constexpr std::array values{
      std::pair{E::employer, std::string_view{"employer"}},
      std::pair{E::client, std::string_view{"client"}},
      std::pair{E::project, std::string_view{"project"}},
      std::pair{E::product, std::string_view{"product"}},
      std::pair{E::system, std::string_view{"system"}},
      std::pair{E::repository, std::string_view{"repository"}},
      std::pair{E::person, std::string_view{"person"}},
      std::pair{E::location, std::string_view{"location"}},
      std::pair{E::email, std::string_view{"email"}},
      std::pair{E::phone, std::string_view{"phone"}},
      std::pair{E::url, std::string_view{"url"}},
      std::pair{E::account, std::string_view{"account"}},
      std::pair{E::identifier, std::string_view{"identifier"}},
      std::pair{E::organization, std::string_view{"organization"}},
      std::pair{E::user_defined, std::string_view{"user_defined"}},
  };
};

template <>
struct tw::json::EnumDecl<tw::records::EntityStatus> {
  using E = tw::records::EntityStatus;
  static constexpr std::array values{
      std::pair{E::confirmed, std::string_view{"confirmed"}},
      std::pair{E::provisional, std::string_view{"provisional"}},
      std::pair{E::merged, std::string_view{"merged"}},
      std::pair{E::split, std::string_view{"split"}},
      std::pair{E::archived, std::string_view{"archived"}},
  };
};

template <>
struct tw::json::EnumDecl<tw::records::EntitySensitivity> {
  using E = tw::records::EntitySensitivity;
  static constexpr std::array values{
      std::pair{E::public_, std::string_view{"public"}},
      std::pair{E::private_, std::string_view{"private"}},
      std::pair{E::ask_before_cloud, std::string_view{"ask_before_cloud"}},
      std::pair{E::never_send_to_cloud, std::string_view{"never_send_to_cloud"}},
  };
};

namespace tw::records {

// Upper-case type text, except "ENTITY" for user-defined entities.
constexpr std::string_view entity_token_prefix(EntityType type) {
  // No `default` label, so a compiler that checks enum switches can report a type added without a
  // prefix. Changing a prefix also changes the counter key in `issue_public_token`: the new prefix
  // starts its own numbering, and tokens issued earlier keep the old text.
  switch (type) {
    case EntityType::employer: return "EMPLOYER";
    case EntityType::client: return "CLIENT";
    case EntityType::project: return "PROJECT";
    case EntityType::product: return "PRODUCT";
    case EntityType::system: return "SYSTEM";
    case EntityType::repository: return "REPOSITORY";
    case EntityType::person: return "PERSON";
    case EntityType::location: return "LOCATION";
    case EntityType::email: return "EMAIL";
    case EntityType::phone: return "PHONE";
    case EntityType::url: return "URL";
    case EntityType::account: return "ACCOUNT";
    case EntityType::identifier: return "IDENTIFIER";
    case EntityType::organization: return "ORGANIZATION";
    case EntityType::user_defined: return "ENTITY";
  }
  // Reached only by a value outside the enumerators, such as one made by a cast; it then shares
  // the prefix of `user_defined`.
  return "ENTITY";
}

// Gives a different spelling from the JSON text, so the two are not interchangeable:
// `ask_before_cloud` is "ask_before_cloud" in JSON but "AskBeforeCloud" here.
constexpr std::string_view entity_sensitivity_display_name(EntitySensitivity s) {
  switch (s) {
    case EntitySensitivity::public_: return "Public";
    case EntitySensitivity::private_: return "Private";
    case EntitySensitivity::ask_before_cloud: return "AskBeforeCloud";
    case EntitySensitivity::never_send_to_cloud: return "NeverSendToCloud";
  }
  // A value outside the enumerators is shown as private, not as public.
  return "Private";
}

// An optional entity type from an in-memory value: null gives none.
std::expected<std::optional<EntityType>, std::string> read_entity_type_value(const nlohmann::json& value);

}  // namespace tw::records
