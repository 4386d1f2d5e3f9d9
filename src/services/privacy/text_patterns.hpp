#pragma once
// PCRE2 patterns (UTF and UCP; the patterns carry their own flags), JIT-compiled, matched
// left to right without overlap with match limits, so adversarial text fails the caller with
// a clear error instead of running unbounded.

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "core/app_error.hpp"

namespace tw::services::privacy {

struct MatchSpan {
  std::size_t start = 0;
  std::size_t end = 0;
};

class TextPattern {
 public:
  static std::expected<TextPattern, AppError> compile(std::string_view pattern);

  // Calls `on_match` with the whole match and the group `group` (or the whole match when
  // `group` is empty; an unset group gives none) for every match, restarting at the end of
  // each. `text` must already be valid UTF-8.
  std::expected<void, AppError> for_each_match(
      std::string_view text, std::string_view group,
      const std::function<void(MatchSpan whole, std::optional<MatchSpan> group)>& on_match) const;

  // The same matches, for a pattern each of whose matches holds a byte for which `anchor` is
  // true at most `lead` bytes after its start: only the starts just before such bytes are
  // tried, so long stretches without them cost one byte test each.
  std::expected<void, AppError> for_each_match_near(
      std::string_view text, bool (*anchor)(unsigned char), std::size_t lead,
      const std::function<void(MatchSpan whole)>& on_match) const;

  TextPattern(TextPattern&&) noexcept;
  TextPattern& operator=(TextPattern&&) noexcept;
  ~TextPattern();

 private:
  struct Impl;
  explicit TextPattern(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// One UTF-8 check for the scanned text; DocumentExtraction when it fails.
std::expected<void, AppError> check_scan_text(std::string_view text);

}  // namespace tw::services::privacy
