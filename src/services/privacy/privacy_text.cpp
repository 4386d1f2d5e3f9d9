/*
 * Cuts readable excerpts out of UTF-8 text and turns entity types into plain display words. The
 * excerpt code counts context in characters but works in byte offsets, so its helpers step over
 * continuation bytes and test whole code points on either side of an offset.
 */
#include "services/privacy/privacy_text.hpp"

#include <algorithm>

#include "core/unicode_text.hpp"
#include "json/record.hpp"

namespace tw::services::privacy {

namespace {

bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The start of the character that ends just before `at` (at > 0).
std::size_t previous_start(std::string_view text, std::size_t at) {
  do --at;
  while (at > 0 && continuation(text[at]));
  return at;
}

bool word_before(std::string_view text, std::size_t at) {
  if (at == 0) return false;
  std::size_t i = previous_start(text, at);
  return is_alphanumeric(next_code_point(text, i));
}

bool word_at(std::string_view text, std::size_t at) {
  if (at >= text.size()) return false;
  return is_alphanumeric(next_code_point(text, at));
}

}  // namespace

std::string word_bounded_excerpt(std::string_view text, std::size_t start, std::size_t end, std::size_t before,
                                 std::size_t after) {
  end = std::min(end, text.size());
  // Clamping end first and then start keeps start <= end <= size, even for a span past the text.
  start = std::min(start, end);
  while (start > 0 && continuation(text[start])) --start;
  while (end < text.size() && continuation(text[end])) ++end;
  std::size_t from = start;
  for (std::size_t n = 0; n < before && from > 0; ++n) from = previous_start(text, from);
  std::size_t to = end;
  for (std::size_t n = 0; n < after && to < text.size(); ++n) {
    ++to;
    while (to < text.size() && continuation(text[to])) ++to;
  }
  // A window that cuts a word drops the cut part.
  if (word_before(text, from) && word_at(text, from)) {
    while (from < start && word_at(text, from)) {
      std::size_t i = from;
      next_code_point(text, i);
      from = i;
    }
  }
  if (word_before(text, to) && word_at(text, to)) {
    while (to > end && word_before(text, to)) to = previous_start(text, to);
  }
  // Trimming stops at the span's own edges, so white space inside the span survives.
  while (from < start) {
    const std::size_t n = white_space_at_front(text.substr(from, start - from));
    if (n == 0) break;
    from += n;
  }
  while (to > end) {
    const std::size_t n = white_space_at_back(text.substr(end, to - end));
    if (n == 0) break;
    to -= n;
  }
  return std::string(text.substr(from, to - from));
}

std::string entity_type_display_lower(records::EntityType type) {
  std::string out;
  // Only underscores are removed here; letter case stays as enum_text gives it.
  for (char c : json::enum_text(type))
    if (c != '_') out.push_back(c);
  return out;
}

}  // namespace tw::services::privacy
