/*
 * Trims and de-duplicates texts and converts text lists to and from their JSON form.
 */
#include "services/topics/text_normalizers.hpp"

#include <unordered_set>

#include "json/record.hpp"
#include "core/unicode_text.hpp"

namespace tw::services::topics {

std::optional<std::string> normalize_optional_text(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  const std::string_view trimmed = trim_white_space(*value);
  if (trimmed.empty()) return std::nullopt;
  // The trimmed view points into the caller's text, so the result is copied into a string of its
  // own.
  return std::string{trimmed};
}

// Items are compared exactly after trimming, so case matters: " a ", "", "a", "A" gives "a", "A".
std::vector<std::string> normalize_text_list(const std::vector<std::string>& items) {
  std::vector<std::string> out;
  std::unordered_set<std::string_view> seen;
  out.reserve(items.size());
  for (const std::string& item : items) {
    const std::string_view trimmed = trim_white_space(item);
    if (trimmed.empty() || seen.contains(trimmed)) continue;
    // Views into `items`, which outlives this loop.
    seen.insert(trimmed);
    // Copied out of the view, so the returned list does not depend on the lifetime of the input.
    out.emplace_back(trimmed);
  }
  return out;
}

std::expected<std::vector<std::string>, AppError> parse_text_list_json(std::string_view text) {
  auto items = json::read_bytes<std::vector<std::string>>(text);
  if (!items) return std::unexpected(AppError::json(std::move(items.error())));
  return std::move(*items);
}

std::string text_list_json(const std::vector<std::string>& items) { return json::write_compact(items); }

}  // namespace tw::services::topics
