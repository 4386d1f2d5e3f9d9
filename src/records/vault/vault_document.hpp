/*
 * Models a vault's identity, its privacy and feature switches and its free metadata, and collects
 * keys this build does not know. VaultDocument nests VaultPrivacy and VaultFeatures, and each of
 * the three gathers the unknown keys of its own JSON object. VaultDocumentFormat reads just the
 * version from the same document, so it comes first, before the full document is parsed.
 * VaultSummary is a flat answer that joins document values with a path, counts and notices.
 */
#pragma once
// The vault document `vault.json` and the summary the vault commands answer.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/record_decl.hpp"

namespace tw::records {

enum class CloudIdentifierMode { redact, include };

struct VaultPrivacy {
  // The defaults in this struct serve a vault built in code; in JSON the three keys are declared
  // with `field`, not `defaulted`.
  CloudIdentifierMode cloud_identifier_mode = CloudIdentifierMode::redact;
  bool block_cloud_when_high_risk_review_pending = true;
  bool retain_provider_bodies = false;
  // Holds the unknown keys of the `privacy` object alone: an unknown key at the top of the
  // document goes to VaultDocument's own member instead.
  json::UnknownMembers unknown_members;
};

struct VaultFeatures {
  bool entity_registry = true;
  bool ollama = true;
  bool gemini = true;
  bool manual_workspace = true;
  json::UnknownMembers unknown_members;
};

struct VaultDocument {
  std::uint32_t schema_version = 1;
  std::string vault_id;
  std::string name;
  std::string description;
  std::string created_at;
  std::string updated_at;
  VaultPrivacy privacy;
  VaultFeatures features;
  // Free entries under the declared `metadata` key, unlike `unknown_members`, which takes keys
  // that `fields` does not list.
  std::map<std::string, nlohmann::json> metadata;
  json::UnknownMembers unknown_members;
};

// The vault document's format alone, every other key passed over: whether this build may use the
// vault at all, read before a command touches anything.
struct VaultDocumentFormat {
  // Same key and type as in VaultDocument, so both read the same number from one file.
  std::uint32_t schema_version = 1;
};

struct VaultSummary {
  // Starts at 0 and not at 1 as in the document, so a summary nobody filled does not look like one
  // of a version 1 vault.
  std::uint32_t schema_version = 0;
  std::string vault_id;
  std::string name;
  std::string path;
  std::string created_at;
  std::string updated_at;
  std::uint64_t source_count = 0;
  std::uint64_t story_count = 0;
  std::uint64_t pending_privacy_review_count = 0;
  // Lifted out of the document's `privacy` object to the top level, so the two must be kept in
  // step when the summary is filled.
  CloudIdentifierMode cloud_identifier_mode = CloudIdentifierMode::redact;
  std::vector<std::string> opening_notices;
};

}  // namespace tw::records

namespace tw::json {

template <>
struct EnumDecl<tw::records::CloudIdentifierMode> {
  using E = tw::records::CloudIdentifierMode;
  static constexpr std::array values{
      std::pair{E::redact, std::string_view{"redact"}},
      std::pair{E::include, std::string_view{"include"}},
  };
};

template <>
struct RecordDecl<tw::records::VaultPrivacy> {
  using R = tw::records::VaultPrivacy;
  static constexpr std::string_view name = "VaultPrivacy";
  static constexpr bool strict = false;
  // Points the reader at the member for keys outside `fields`. It stands beside the tuple because
  // those keys have no names known in advance; a new declared key belongs in the tuple.
  static constexpr auto unknown_members = &R::unknown_members;
  static constexpr auto fields = std::make_tuple(
      field("cloudIdentifierMode", &R::cloud_identifier_mode),
      field("blockCloudWhenHighRiskReviewPending", &R::block_cloud_when_high_risk_review_pending),
      field("retainProviderBodies", &R::retain_provider_bodies));
};

template <>
struct RecordDecl<tw::records::VaultFeatures> {
  using R = tw::records::VaultFeatures;
  static constexpr std::string_view name = "VaultFeatures";
  static constexpr bool strict = false;
  static constexpr auto unknown_members = &R::unknown_members;
  static constexpr auto fields = std::make_tuple(field("entityRegistry", &R::entity_registry),
                                                 field("ollama", &R::ollama), field("gemini", &R::gemini),
                                                 field("manualWorkspace", &R::manual_workspace));
};

template <>
struct RecordDecl<tw::records::VaultDocument> {
  using R = tw::records::VaultDocument;
  static constexpr std::string_view name = "VaultDocument";
  static constexpr bool strict = false;
  static constexpr auto unknown_members = &R::unknown_members;
  // Just `metadata` is `defaulted`: a document without it reads as an empty map. `privacy` and
  // `features` are read through their own RecordDecls above.
  static constexpr auto fields = std::make_tuple(
      field("schemaVersion", &R::schema_version), field("vaultId", &R::vault_id), field("name", &R::name),
      field("description", &R::description), field("createdAt", &R::created_at),
      field("updatedAt", &R::updated_at), field("privacy", &R::privacy), field("features", &R::features),
      defaulted("metadata", &R::metadata));
};

template <>
struct RecordDecl<tw::records::VaultDocumentFormat> {
  using R = tw::records::VaultDocumentFormat;
  static constexpr std::string_view name = "VaultDocumentFormat";
  static constexpr bool strict = false;
  // With no `unknown_members` pointer the other keys are skipped and not collected. Writing
  // through this type would give `schemaVersion` alone, so it is for reading and must not be used
  // to save the document.
  static constexpr auto fields = std::make_tuple(field("schemaVersion", &R::schema_version));
};

template <>
struct RecordDecl<tw::records::VaultSummary> {
  using R = tw::records::VaultSummary;
  static constexpr std::string_view name = "VaultSummary";
  static constexpr bool strict = false;
  // `openingNotices` is `defaulted`, so a summary without that key reads as one with no notices.
  static constexpr auto fields = std::make_tuple(
      field("schemaVersion", &R::schema_version), field("vaultId", &R::vault_id), field("name", &R::name),
      field("path", &R::path), field("createdAt", &R::created_at), field("updatedAt", &R::updated_at),
      field("sourceCount", &R::source_count), field("storyCount", &R::story_count),
      field("pendingPrivacyReviewCount", &R::pending_privacy_review_count),
      field("cloudIdentifierMode", &R::cloud_identifier_mode),
      defaulted("openingNotices", &R::opening_notices));
};

}  // namespace tw::json

// The nested types are listed as well as the document; their counterparts are in vault_json.cpp.
TW_JSON_EXTERN_RECORD(tw::records::VaultPrivacy);
TW_JSON_EXTERN_RECORD(tw::records::VaultFeatures);
TW_JSON_EXTERN_RECORD(tw::records::VaultDocument);
TW_JSON_EXTERN_RECORD(tw::records::VaultDocumentFormat);
TW_JSON_EXTERN_RECORD(tw::records::VaultSummary);
