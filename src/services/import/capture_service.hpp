#pragma once
// Quick captures: short texts saved as sources of the vault database, read back with the
// records they were classified into, and classified once per role.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.hpp"
#include "records/source/capture_role.hpp"
#include "records/source/source_type.hpp"
#include "records/views/capture_views.hpp"
#include "services/vault/sqlite_db.hpp"

namespace tw::services::capture_service {

// The six columns of a capture row, as read.
struct CaptureRow {
  std::string source_id;
  std::string source_type;
  std::string display_name;
  std::string text;
  std::string imported_at;
  std::string updated_at;
};

// The first non-blank line with its white-space runs folded to one space, cut to 87
// characters and "..." when longer than 90.
std::string capture_display_name(std::string_view text);

std::expected<records::CaptureSourceView, AppError> create_capture_source(const std::filesystem::path& vault_path,
                                                                          std::string_view text,
                                                                          records::SourceType source_type);
std::expected<records::CaptureSourceView, AppError> get_capture_source(const std::filesystem::path& vault_path,
                                                                       std::string_view source_id);
// Captures without any capture link, newest first; the limit is kept within 1..100.
std::expected<std::vector<records::CaptureSourceView>, AppError> list_unclassified_captures(
    const std::filesystem::path& vault_path, std::uint32_t limit);
std::expected<records::CaptureClassificationResult, AppError> classify_capture_source(
    const std::filesystem::path& vault_path, std::string_view source_id, records::CaptureRole role);

std::expected<records::CaptureSourceView, AppError> build_capture_view(CaptureRow row,
                                                                       std::vector<records::CaptureClassification> classifications);
// Exactly one of the six names; otherwise InvalidVault "Unknown canonical source type <name>."
std::expected<records::SourceType, AppError> parse_stored_source_type(std::string_view stored);

// The working connection of the capture commands, after the store has been checked and migrated.
std::expected<sqlite::Connection, AppError> open_capture_connection(const std::filesystem::path& vault_path);
// Reads column `index` as text: a NULL or a value of another storage class is an error.
std::expected<std::string, AppError> text_column(const sqlite::Statement& statement, int index);
// The six columns of `CaptureRow` starting at column 0.
std::expected<CaptureRow, AppError> read_capture_row(const sqlite::Statement& statement);

// "capture_" + the role's name.
std::string capture_link_type(records::CaptureRole role);

}  // namespace tw::services::capture_service
