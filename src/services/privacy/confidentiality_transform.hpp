#pragma once
// The public-safe form of a text, with the verdict whether it may be used publicly.
// Reads the vault and writes nothing: the redaction and the entity scan run over an in-memory
// copy of the registry, so no copy of the private names is ever put on disk.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

#include "core/app_error.hpp"
#include "records/lint/confidentiality_views.hpp"

namespace tw::services::privacy {

inline constexpr std::string_view kTransformRecordType = "confidentiality_transform";
inline constexpr std::string_view kTransformRecordId = "confidentiality_transform_transient";

std::expected<records::ConfidentialityTransformView, AppError> transform_confidentiality_for_public_use(
    const std::filesystem::path& vault_folder, const records::ConfidentialityTransformRequest& request);

// "chars:<start>-<end>" with unsigned 64-bit decimals (an optional leading "+"), end >= start.
std::optional<std::pair<std::uint64_t, std::uint64_t>> parse_char_locator(std::string_view locator);

}  // namespace tw::services::privacy
