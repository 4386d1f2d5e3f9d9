#pragma once
// Byte-level text helpers of the privacy services. Offsets are byte offsets into UTF-8.

#include <cstddef>
#include <string>
#include <string_view>

#include "core/ascii_case.hpp"
#include "core/white_space.hpp"
#include "records/privacy/entity_enums.hpp"

namespace tw::services::privacy {

constexpr bool is_ascii_alnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// A-Z folded to a-z, every other byte kept, so offsets stay where they were.
using ::tw::ascii_lower;
using ::tw::fold_ascii;
using ::tw::is_all_ascii;

using ::tw::trim_white_space;
using ::tw::trim_white_space_end;
using ::tw::trim_white_space_start;
using ::tw::white_space_at_back;
using ::tw::white_space_at_front;

// The review excerpt around byte span [start, end) of `text`: up to `before` characters in front
// and `after` behind it, shortened so that it starts and ends at word boundaries (never inside
// a character or a word) and carries no white space at either end. The span itself is kept whole.
std::string word_bounded_excerpt(std::string_view text, std::size_t start, std::size_t end, std::size_t before,
                                 std::size_t after);

// The type's display name lower-cased ("email", "userdefined").
std::string entity_type_display_lower(records::EntityType type);

}  // namespace tw::services::privacy
