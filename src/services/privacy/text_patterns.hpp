#pragma once
// PCRE2 patterns (UTF and UCP; the patterns carry their own flags), JIT-compiled, matched
// left to right without overlap with match limits, so adversarial text fails the caller with
// a clear error instead of running unbounded.

#include <array>
#include <cstddef>
#include <cstdint>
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

// What every match of a pattern holds near its start, so that a search need try only the
// starts near such bytes: a byte for which `is_anchor` is true at most `lead` bytes after the
// start, and at least `least` such bytes among the match's first `within` bytes.
// A table rather than a function: it is looked at for every byte of the text. `word_marks`,
// when given, sets the high bit of every byte of eight (read little-endian) that is an anchor,
// and may set it for others: the search passes over words without marks.
struct AnchorBytes {
  std::array<bool, 256> is_anchor{};
  std::size_t lead = 0;
  std::size_t least = 1;
  std::size_t within = 0;
  std::uint64_t (*word_marks)(std::uint64_t) = nullptr;
};

// The table of the bytes for which `test` is true.
constexpr std::array<bool, 256> byte_table(bool (*test)(unsigned char)) {
  std::array<bool, 256> table{};
  for (std::size_t b = 0; b < table.size(); ++b) table[b] = test(static_cast<unsigned char>(b));
  return table;
}

// What every match of a searched pattern holds, so that the search passes over text where none
// can start: one of `literals` (ASCII letters in either case, other bytes as written; empty
// ones unused), beginning after the match's start by at most `lead` bytes and a run of bytes
// for which `run` is true.
struct LiteralHint {
  std::array<std::string_view, 4> literals{};
  std::array<bool, 256> run{};
  std::size_t lead = 0;
};

// A pattern with what its matches hold, searched for (`for_each_match`) or tried near anchor
// bytes (`for_each_match_near`).
struct HintedPattern {
  std::string_view pattern;
  LiteralHint hint;
};
struct AnchoredPattern {
  std::string_view pattern;
  AnchorBytes anchors;
};

// Whether a pattern is searched for from each start (`for_each_match`) or tried only at
// given starts (`for_each_match_near`). The library runs its compiled machine code only for
// the way the pattern was compiled for.
enum class PatternUse { search, anchored_tries };

class TextPattern {
 public:
  // `hint`, when given, must stay alive as long as the pattern.
  static std::expected<TextPattern, AppError> compile(std::string_view pattern, PatternUse use = PatternUse::search,
                                                      const LiteralHint* hint = nullptr);

  // The pattern compiled once for the process: the detectors' patterns are constants, and
  // compiling them takes longer than scanning a short text.
  static std::expected<std::reference_wrapper<const TextPattern>, AppError> shared(
      std::string_view pattern, PatternUse use = PatternUse::search, const LiteralHint* hint = nullptr);

  // Calls `on_match` with the whole match and the group `group` (or the whole match when
  // `group` is empty; an unset group gives none) for every match, restarting at the end of
  // each. `text` must already be valid UTF-8.
  std::expected<void, AppError> for_each_match(
      std::string_view text, std::string_view group,
      const std::function<void(MatchSpan whole, std::optional<MatchSpan> group)>& on_match) const;

  // The same matches, for a pattern whose matches all hold `anchors`: only the starts just
  // before anchor bytes, with enough of them after, are tried, so long stretches without
  // them cost one byte test each.
  std::expected<void, AppError> for_each_match_near(std::string_view text, const AnchorBytes& anchors,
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
