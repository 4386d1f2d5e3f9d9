#pragma once
// Command functions of source import and quick captures. Each takes its arguments already read
// and answers its result or the error, which the caller turns into the payload once.

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "core/app_error.hpp"
#include "records/source/capture_role.hpp"
#include "records/source/source_type.hpp"
#include "records/views/capture_views.hpp"
#include "records/views/source_views.hpp"

namespace tw::commands {

// `vaultPath`, `sourcePath`, `sourceType`: the import and then the canonical sync; blocking.
std::expected<records::ImportSourceResult, ErrorPayload> import_source(std::string_view vault_path,
                                                                       std::string_view source_path,
                                                                       records::SourceType source_type);
// `vaultPath`: every metadata document, newest `importedAt` first (stable).
std::expected<std::vector<records::SourceListItemView>, AppError> list_sources(std::string_view vault_path);
// `vaultPath`, `limit` (50 when absent)
std::expected<std::vector<records::CaptureSourceView>, AppError> list_captures(std::string_view vault_path,
                                                                               std::optional<std::uint32_t> limit);
// `vaultPath`, `limit` (8 when absent)
std::expected<std::vector<records::CaptureSourceView>, AppError> list_unclassified_captures(
    std::string_view vault_path, std::optional<std::uint32_t> limit);
// `vaultPath`, `sourceId`
std::expected<records::CaptureSourceView, AppError> get_capture_source(std::string_view vault_path,
                                                                       std::string_view source_id);
// `vaultPath`, `text`, `sourceType` (other when absent)
std::expected<records::CaptureSourceView, AppError> create_capture_source(std::string_view vault_path,
                                                                          std::string_view text,
                                                                          std::optional<records::SourceType> source_type);
// `vaultPath`, `sourceId`, `role`
std::expected<records::CaptureClassificationResult, AppError> classify_capture_source(std::string_view vault_path,
                                                                                      std::string_view source_id,
                                                                                      records::CaptureRole role);
// `vaultPath`, `sourceId`, `sourceType`
std::expected<records::CaptureSourceView, AppError> update_capture_source_type(std::string_view vault_path,
                                                                               std::string_view source_id,
                                                                               records::SourceType source_type);

}  // namespace tw::commands
