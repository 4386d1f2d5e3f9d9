#pragma once
// Time-ordered record ids: UUID v7, lower-case and hyphenated.
#include <string>
#include <string_view>

namespace tw {

// A fresh UUID v7 (48-bit Unix milliseconds, version 7, RFC variant, random rest).
std::string new_uuid_v7();
// `prefix` followed by a fresh UUID v7, e.g. new_id("source_").
std::string new_id(std::string_view prefix);
// True when `text` is a lower-case hyphenated UUID (any version).
bool is_uuid_text(std::string_view text);
// True when `text` is `prefix` followed by a lower-case hyphenated UUID.
bool is_id_with_prefix(std::string_view text, std::string_view prefix);

}  // namespace tw
