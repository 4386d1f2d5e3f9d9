#pragma once
// Target contexts: the loader with its source and links, get, list, update, and creation from
// a source (one target context per source: the oldest is returned, whoever made it).

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.hpp"
#include "records/target_context/target_context_requests.hpp"
#include "records/target_context/target_context_views.hpp"
#include "services/vault/sqlite_db.hpp"

namespace tw::services::topics {

// A source row as the target-context service reads it; the view keeps the first seven fields.
struct TargetContextSource {
  std::string source_id;
  std::string source_type;
  std::string display_name;
  std::string source_origin;
  std::string original_file_name;
  std::string stored_path;
  std::optional<std::string> source_url;  // the provenance `sourceUrl`, as stored, when not blank
  std::string captured_text;              // empty when the column is null
  std::string extraction_json;            // unparsed
};

std::expected<records::TargetContextView, AppError> load_target_context(sqlite::Connection& connection,
                                                                        std::string_view target_id);
// None when no `sources` row has that id.
std::expected<std::optional<TargetContextSource>, AppError> load_target_context_source(
    sqlite::Connection& connection, std::string_view source_id);
std::expected<std::vector<records::TargetContextRelationshipView>, AppError> load_target_context_relationships(
    sqlite::Connection& connection, std::string_view target_id);

std::expected<records::TargetContextView, AppError> get_target_context(const std::filesystem::path& vault_path,
                                                                       std::string_view target_id);
// Most recently updated first; one unreadable record fails the whole list.
std::expected<std::vector<records::TargetContextView>, AppError> list_target_contexts(
    const std::filesystem::path& vault_path);
std::expected<records::TargetContextView, AppError> update_target_context(
    const std::filesystem::path& vault_path, const records::UpdateTargetContextRequest& request);
std::expected<records::TargetContextCreatedResult, AppError> create_target_context_from_source(
    const std::filesystem::path& vault_path, std::string_view source_id);

// The provenance address, else the first captured line that (trimmed) begins "https://" or
// "http://".
std::optional<std::string> derive_target_source_url(const std::optional<std::string>& source_url,
                                                    std::string_view captured_text);
// `sourceUrl` of a source's provenance text: a string that is not blank, as stored.
std::optional<std::string> provenance_source_url(std::string_view provenance_json);

}  // namespace tw::services::topics
