#pragma once
// Inspirations: the loader with its source and links, get, list, update, and creation from a
// source (one inspiration per source: the oldest is returned, whoever made it). Discovery calls
// `create_inspiration_from_source` and `update_inspiration` directly.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.hpp"
#include "records/inspiration/inspiration_requests.hpp"
#include "records/inspiration/inspiration_views.hpp"
#include "services/vault/sqlite_db.hpp"

namespace tw::services::topics {

std::expected<records::InspirationView, AppError> load_inspiration(sqlite::Connection& connection,
                                                                   std::string_view inspiration_id);
// None when no `sources` row has that id.
std::expected<std::optional<records::InspirationSourceView>, AppError> load_inspiration_source(
    sqlite::Connection& connection, std::string_view source_id);
// Topic links first, then theme links; links whose target row is gone are left out.
std::expected<std::vector<records::InspirationRelationshipView>, AppError> load_inspiration_relationships(
    sqlite::Connection& connection, std::string_view inspiration_id);

std::expected<records::InspirationView, AppError> get_inspiration(const std::filesystem::path& vault_path,
                                                                  std::string_view inspiration_id);
std::expected<std::vector<records::InspirationView>, AppError> list_inspirations(
    const std::filesystem::path& vault_path);
std::expected<records::InspirationView, AppError> update_inspiration(const std::filesystem::path& vault_path,
                                                                     const records::UpdateInspirationRequest& request);
std::expected<records::InspirationCreatedResult, AppError> create_inspiration_from_source(
    const std::filesystem::path& vault_path, std::string_view source_id);

// The provenance address, else the first line of a captured text that (trimmed) begins with
// "https://" or "http://".
std::optional<std::string> derive_inspiration_source_url(const std::optional<std::string>& source_url,
                                                         std::string_view captured_text);

}  // namespace tw::services::topics
