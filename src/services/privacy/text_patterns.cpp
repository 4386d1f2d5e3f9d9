#include "services/privacy/text_patterns.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/outcome.hpp"
#include "json/utf8.hpp"

namespace tw::services::privacy {

namespace {

constexpr std::uint64_t kMinMatchLimit = 10'000'000;
constexpr std::uint64_t kMatchLimitPerByte = 256;
constexpr std::uint32_t kDepthLimit = 100'000;
constexpr std::size_t kJitStackMax = 4 * 1024 * 1024;

std::string pcre2_message(int code) {
  PCRE2_UCHAR buffer[256];
  if (pcre2_get_error_message(code, buffer, sizeof buffer) < 0) return "error " + std::to_string(code);
  return reinterpret_cast<const char*>(buffer);
}

// A step budget that grows with the text, so long ordinary texts pass while a pathological
// pattern-text pair stops after bounded work.
std::uint32_t match_limit_for(std::size_t length) {
  const std::uint64_t scaled = std::max<std::uint64_t>(kMinMatchLimit, kMatchLimitPerByte * length);
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(scaled, std::numeric_limits<std::uint32_t>::max()));
}

char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// How rare a byte is in English text, higher for rarer: a literal is looked for by its rarest
// byte, so that the search stops at few places that are not the literal.
int rarity(char c) {
  constexpr std::string_view by_frequency = " etaoinshrdlcumwfgypbvkjxqz";
  const auto found = by_frequency.find(lower_ascii(c));
  if (found != std::string_view::npos) return static_cast<int>(found);
  return static_cast<unsigned char>(c) >= 0x80 ? 40 : 30;
}

// Finds the hint's literals, each through the occurrences of its rarest byte (in either case
// for a letter), found with memchr; each byte's next occurrence is kept between calls.
class LiteralFinder {
 public:
  explicit LiteralFinder(const LiteralHint& hint) {
    for (const std::string_view literal : hint.literals) {
      if (literal.empty()) continue;
      std::size_t key = 0;
      for (std::size_t i = 1; i < literal.size(); ++i)
        if (rarity(literal[i]) > rarity(literal[key])) key = i;
      const char lower = lower_ascii(literal[key]);
      streams_.push_back({literal, key, lower});
      if (lower >= 'a' && lower <= 'z') streams_.push_back({literal, key, static_cast<char>(lower - 'a' + 'A')});
    }
  }

  // Where the first literal at or after `from` begins; npos when none does. `from` never
  // goes back between calls.
  std::size_t next(std::string_view text, std::size_t from) {
    for (;;) {
      Stream* first = nullptr;
      for (Stream& stream : streams_) {
        if (stream.at != npos && stream.at < from + stream.key) stream.at = find(text, stream.byte, from + stream.key);
        if (stream.at != npos && (first == nullptr || stream.at - stream.key < first->at - first->key)) first = &stream;
      }
      if (first == nullptr) return npos;
      const std::size_t start = first->at - first->key;
      if (holds(text, start, first->literal)) return start;
      first->at = find(text, first->byte, first->at + 1);
    }
  }

 private:
  static constexpr std::size_t npos = std::string_view::npos;
  struct Stream {
    std::string_view literal;
    std::size_t key;  // the byte looked for, at this offset in the literal
    char byte;
    std::size_t at = 0;  // its next occurrence not yet passed over, npos when none is left
  };

  static std::size_t find(std::string_view text, char byte, std::size_t from) {
    if (from >= text.size()) return npos;
    const void* found = std::memchr(text.data() + from, static_cast<unsigned char>(byte), text.size() - from);
    return found == nullptr ? npos : static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
  }
  static bool holds(std::string_view text, std::size_t start, std::string_view literal) {
    if (literal.size() > text.size() - start) return false;
    for (std::size_t i = 0; i < literal.size(); ++i)
      if (lower_ascii(text[start + i]) != lower_ascii(literal[i])) return false;
    return true;
  }

  std::vector<Stream> streams_;
};

// The least start of a match whose literal begins at `literal`, and no less than `from`.
std::size_t least_start(std::string_view text, const LiteralHint& hint, std::size_t literal, std::size_t from) {
  // A run longer than this is not walked: the search then starts where it stood.
  constexpr std::size_t walk_limit = 4096;
  std::size_t start = literal;
  while (start > from && literal - start < walk_limit && hint.run[static_cast<unsigned char>(text[start - 1])]) --start;
  if (literal - start >= walk_limit || start - from <= hint.lead) return from;
  start -= hint.lead;
  // Back to a character's first byte; `from` is one, so this stops there at the latest.
  while (start > from && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  return start;
}

}  // namespace

struct TextPattern::Impl {
  pcre2_code* code = nullptr;
  PatternUse use = PatternUse::search;
  const LiteralHint* hint = nullptr;
  ~Impl() { pcre2_code_free(code); }
};

TextPattern::TextPattern(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TextPattern::TextPattern(TextPattern&&) noexcept = default;
TextPattern& TextPattern::operator=(TextPattern&&) noexcept = default;
TextPattern::~TextPattern() = default;

std::expected<TextPattern, AppError> TextPattern::compile(std::string_view pattern, PatternUse use,
                                                         const LiteralHint* hint) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  // Anchoring asked for at match time would make the library fall back to its interpreter; a
  // search with a hint bounds where each match may start, which the compiled code must know.
  const std::uint32_t anchoring = use == PatternUse::anchored_tries ? PCRE2_ANCHORED : 0;
  const std::uint32_t bounded = hint != nullptr ? PCRE2_USE_OFFSET_LIMIT : 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                   PCRE2_UTF | PCRE2_UCP | anchoring | bounded, &error, &offset, nullptr);
  if (code == nullptr) {
    return std::unexpected(AppError(ErrorKind::DocumentExtraction,
                                    "a privacy pattern does not compile: " + pcre2_message(error)));
  }
  // Without JIT support the interpreter runs the same pattern under the same limits.
  (void)pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
  auto impl = std::make_unique<Impl>();
  impl->code = code;
  impl->use = use;
  impl->hint = hint;
  return TextPattern(std::move(impl));
}

std::expected<std::reference_wrapper<const TextPattern>, AppError> TextPattern::shared(std::string_view pattern,
                                                                                      PatternUse use,
                                                                                      const LiteralHint* hint) {
  // A compiled pattern is only read while matching, so threads share it; the map's nodes
  // never move.
  static std::mutex guard;
  using Key = std::tuple<std::string, PatternUse, const LiteralHint*>;
  static std::map<Key, TextPattern> compiled;
  const std::lock_guard lock(guard);
  Key key{std::string(pattern), use, hint};
  if (const auto found = compiled.find(key); found != compiled.end()) return std::cref(found->second);
  auto made = TW_TRY(compile(pattern, use, hint));
  return std::cref(compiled.emplace(std::move(key), std::move(made)).first->second);
}

std::expected<void, AppError> TextPattern::for_each_match(
    std::string_view text, std::string_view group,
    const std::function<void(MatchSpan, std::optional<MatchSpan>)>& on_match) const {
  // Compiled for anchored tries, the pattern would match only at the search's starts.
  if (impl_->use != PatternUse::search)
    return std::unexpected(AppError(ErrorKind::DocumentExtraction, "a privacy pattern was compiled for anchored tries"));
  int group_number = 0;
  if (!group.empty()) {
    const std::string name(group);
    group_number = pcre2_substring_number_from_name(impl_->code, reinterpret_cast<PCRE2_SPTR>(name.c_str()));
    if (group_number < 0) {
      return std::unexpected(AppError(ErrorKind::DocumentExtraction, "a privacy pattern has no group " + name));
    }
  }
  using MatchData = std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)>;
  using Context = std::unique_ptr<pcre2_match_context, decltype(&pcre2_match_context_free)>;
  using Stack = std::unique_ptr<pcre2_jit_stack, decltype(&pcre2_jit_stack_free)>;
  MatchData data(pcre2_match_data_create_from_pattern(impl_->code, nullptr), pcre2_match_data_free);
  Context context(pcre2_match_context_create(nullptr), pcre2_match_context_free);
  Stack stack(pcre2_jit_stack_create(32 * 1024, kJitStackMax, nullptr), pcre2_jit_stack_free);
  if (!data || !context || !stack) {
    return std::unexpected(AppError(ErrorKind::DocumentExtraction, "out of memory for the privacy scan"));
  }
  pcre2_set_match_limit(context.get(), match_limit_for(text.size()));
  pcre2_set_depth_limit(context.get(), kDepthLimit);
  pcre2_jit_stack_assign(context.get(), nullptr, stack.get());

  const auto* subject = reinterpret_cast<PCRE2_SPTR>(text.data());
  const LiteralHint* hint = impl_->hint;
  std::optional<LiteralFinder> finder;
  if (hint != nullptr) finder.emplace(*hint);
  // With a hint: the next literal at or after `at`, and whether it is known yet.
  std::size_t literal = 0;
  bool literal_known = false;
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t from = at;
    if (hint != nullptr) {
      if (!literal_known || literal < at) {
        literal = finder->next(text, at);
        literal_known = true;
      }
      if (literal == std::string_view::npos) break;
      // No match starts before the first literal's least start (a later literal's is no
      // less). The library is asked only for a match starting at or before the literal; the
      // starts after it are the next call's.
      from = least_start(text, *hint, literal, at);
      pcre2_set_offset_limit(context.get(), literal);
    }
    const int rc = pcre2_match(impl_->code, subject, text.size(), from, PCRE2_NO_UTF_CHECK, data.get(), context.get());
    if (rc == PCRE2_ERROR_NOMATCH && hint != nullptr) {
      // No match starts at or before the literal: go on after it.
      at = literal + 1;
      while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
      continue;
    }
    if (rc == PCRE2_ERROR_NOMATCH) break;
    if (rc < 0) {
      return std::unexpected(AppError(ErrorKind::DocumentExtraction,
                                      "the privacy scan stopped at a text the patterns cannot finish: " +
                                          pcre2_message(rc)));
    }
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data.get());
    const MatchSpan whole{ov[0], ov[1]};
    std::optional<MatchSpan> captured;
    if (group_number == 0) {
      captured = whole;
    } else if (rc > group_number && ov[2 * group_number] != PCRE2_UNSET) {
      captured = MatchSpan{ov[2 * group_number], ov[2 * group_number + 1]};
    }
    on_match(whole, captured);
    if (whole.end > whole.start) {
      at = whole.end;
    } else {
      // An empty match: step over one whole character.
      at = whole.end + 1;
      while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
    }
  }
  return {};
}

std::expected<void, AppError> TextPattern::for_each_match_near(std::string_view text, const AnchorBytes& anchors,
                                                               const std::function<void(MatchSpan)>& on_match) const {
  using MatchData = std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)>;
  using Context = std::unique_ptr<pcre2_match_context, decltype(&pcre2_match_context_free)>;
  MatchData data(pcre2_match_data_create_from_pattern(impl_->code, nullptr), pcre2_match_data_free);
  Context context(pcre2_match_context_create(nullptr), pcre2_match_context_free);
  if (!data || !context) return std::unexpected(AppError(ErrorKind::DocumentExtraction, "out of memory for the privacy scan"));
  pcre2_set_match_limit(context.get(), static_cast<std::uint32_t>(kMinMatchLimit));
  pcre2_set_depth_limit(context.get(), kDepthLimit);
  const std::uint32_t anchoring = impl_->use == PatternUse::anchored_tries ? 0 : PCRE2_ANCHORED;

  const auto* subject = reinterpret_cast<PCRE2_SPTR>(text.data());
  const std::size_t n = text.size();
  const auto anchor = [&](std::size_t at) { return anchors.is_anchor[static_cast<unsigned char>(text[at])]; };
  auto boundary = [&](std::size_t at) { return at >= n || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80; };
  // Eight bytes at a time where the anchors say which of them may be anchors (a word's marks
  // are set for every anchor byte, perhaps for others too); the table has the last word.
  const auto marks = std::endian::native == std::endian::little ? anchors.word_marks : nullptr;
  const auto word_at = [&](std::size_t at) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + at, sizeof word);
    return word;
  };
  const auto next_anchor = [&](std::size_t at) {
    if (marks != nullptr) {
      while (at + 8 <= n) {
        const std::uint64_t marked = marks(word_at(at));
        if (marked == 0) {
          at += 8;
          continue;
        }
        at += static_cast<std::size_t>(std::countr_zero(marked)) / 8;
        if (anchor(at)) return at;
        ++at;
      }
    }
    while (at < n && !anchor(at)) ++at;
    return at;
  };
  // Whether [start, start + within) holds `least` anchor bytes. The starts asked about only
  // grow, so the anchors from the last start on are kept, found once each.
  std::deque<std::size_t> ahead;
  std::size_t scanned = 0;  // every anchor in [start, scanned) is in `ahead`
  const auto enough_from = [&](std::size_t start) {
    if (anchors.least <= 1) return true;
    while (!ahead.empty() && ahead.front() < start) ahead.pop_front();
    scanned = std::max(scanned, start);
    const std::size_t end = std::min(n, start + anchors.within);
    while (ahead.size() < anchors.least && scanned < n) {
      const std::size_t found = next_anchor(scanned);
      scanned = std::min(n, found + 1);
      if (found >= n) break;
      ahead.push_back(found);
      if (found >= end) break;
    }
    return ahead.size() >= anchors.least && ahead[anchors.least - 1] < end;
  };
  // Where a start lacks the anchors, no later start up to the one that could hold them can
  // have them either: its anchors are among the ones found, so its `least`-th is no earlier.
  // The first start past that, or n when fewer than `least` anchors are left in the text.
  const auto hopeful_from = [&](std::size_t start) -> std::size_t {
    if (ahead.size() < anchors.least && scanned >= n) return n;
    const std::size_t bound = ahead.size() >= anchors.least ? ahead[anchors.least - 1] : ahead.back();
    return bound >= start + anchors.within ? bound - anchors.within + 1 : start + 1;
  };
  // Every start below `next` has been tried or lies inside an earlier match.
  std::size_t next = 0;
  std::size_t p = 0;
  while (p < n) {
    p = next_anchor(p);
    if (p >= n) break;
    bool matched = false;
    std::size_t hopeful = 0;
    for (std::size_t s = std::max(next, p >= anchors.lead ? p - anchors.lead : 0); s <= p; ++s) {
      if (!boundary(s)) continue;
      if (!enough_from(s)) {
        hopeful = std::max(hopeful, hopeful_from(s));
        continue;
      }
      const int rc = pcre2_match(impl_->code, subject, n, s, anchoring | PCRE2_NO_UTF_CHECK, data.get(), context.get());
      if (rc == PCRE2_ERROR_NOMATCH) continue;
      if (rc < 0) {
        return std::unexpected(AppError(ErrorKind::DocumentExtraction,
                                        "the privacy scan stopped at a text the patterns cannot finish: " +
                                            pcre2_message(rc)));
      }
      const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data.get());
      on_match(MatchSpan{ov[0], ov[1]});
      next = ov[1] > ov[0] ? ov[1] : ov[1] + 1;
      while (!boundary(next)) ++next;
      matched = true;
      break;
    }
    if (matched) {
      p = next;
    } else {
      next = std::max(next, p + 1);
      // An anchor below the first hopeful start has only hopeless starts.
      p = std::max(p + 1, hopeful);
    }
  }
  return {};
}

std::expected<void, AppError> check_scan_text(std::string_view text) {
  // Most texts are ASCII: skip that part a word at a time, then check the rest.
  std::size_t ascii = 0;
  while (ascii + 8 <= text.size()) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + ascii, 8);
    if (word & 0x8080808080808080ull) break;
    ascii += 8;
  }
  if (!json::is_valid_utf8(text.substr(ascii))) {
    return std::unexpected(AppError(ErrorKind::DocumentExtraction, "the text to scan is not valid UTF-8"));
  }
  return {};
}

}  // namespace tw::services::privacy
