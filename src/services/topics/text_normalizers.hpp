#pragma once
// The text normalisers shared by target contexts, inspirations and signal extraction.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.hpp"

namespace tw::services::topics {

// None stays none; otherwise trimmed, and a text left empty becomes none.
std::optional<std::string> normalize_optional_text(const std::optional<std::string>& value);
// Every item trimmed; empty items and exact repeats dropped; first occurrences keep their place.
std::vector<std::string> normalize_text_list(const std::vector<std::string>& items);
// A stored JSON array of strings, items unchanged; anything else is `json_error`.
std::expected<std::vector<std::string>, AppError> parse_text_list_json(std::string_view text);
// Compact JSON array of the texts.
std::string text_list_json(const std::vector<std::string>& items);

}  // namespace tw::services::topics
