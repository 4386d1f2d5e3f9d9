#pragma once
// Byte-level text helpers of the privacy services. Offsets are byte offsets into UTF-8.

#include <cstddef>
#include <string>
#include <string_view>

#include "records/privacy/entity_enums.hpp"

namespace tw::services::privacy {

constexpr bool is_ascii_alnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
constexpr char fold_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// A-Z folded to a-z, every other byte kept, so offsets stay where they were.
std::string fold_ascii_lower(std::string_view text);
bool is_all_ascii(std::string_view text);

// Length of the Unicode White_Space character at the front / back of `text`, or 0.
std::size_t white_space_at_front(std::string_view text);
std::size_t white_space_at_back(std::string_view text);
std::string_view trim_white_space(std::string_view text);
std::string_view trim_white_space_front(std::string_view text);
std::string_view trim_white_space_back(std::string_view text);

// The type's display name lower-cased ("email", "userdefined").
std::string entity_type_display_lower(records::EntityType type);

}  // namespace tw::services::privacy
