#include "services/privacy/text_patterns.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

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

}  // namespace

struct TextPattern::Impl {
  pcre2_code* code = nullptr;
  ~Impl() { pcre2_code_free(code); }
};

TextPattern::TextPattern(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TextPattern::TextPattern(TextPattern&&) noexcept = default;
TextPattern& TextPattern::operator=(TextPattern&&) noexcept = default;
TextPattern::~TextPattern() = default;

std::expected<TextPattern, AppError> TextPattern::compile(std::string_view pattern) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                   PCRE2_UTF | PCRE2_UCP, &error, &offset, nullptr);
  if (code == nullptr) {
    return std::unexpected(AppError(ErrorKind::DocumentExtraction,
                                    "a privacy pattern does not compile: " + pcre2_message(error)));
  }
  // Without JIT support the interpreter runs the same pattern under the same limits.
  (void)pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
  auto impl = std::make_unique<Impl>();
  impl->code = code;
  return TextPattern(std::move(impl));
}

std::expected<void, AppError> TextPattern::for_each_match(
    std::string_view text, std::string_view group,
    const std::function<void(MatchSpan, std::optional<MatchSpan>)>& on_match) const {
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
  std::size_t at = 0;
  while (at <= text.size()) {
    const int rc = pcre2_match(impl_->code, subject, text.size(), at, PCRE2_NO_UTF_CHECK, data.get(), context.get());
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

std::expected<void, AppError> TextPattern::for_each_match_near(
    std::string_view text, bool (*anchor)(unsigned char), std::size_t lead,
    const std::function<void(MatchSpan)>& on_match) const {
  using MatchData = std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)>;
  using Context = std::unique_ptr<pcre2_match_context, decltype(&pcre2_match_context_free)>;
  MatchData data(pcre2_match_data_create_from_pattern(impl_->code, nullptr), pcre2_match_data_free);
  Context context(pcre2_match_context_create(nullptr), pcre2_match_context_free);
  if (!data || !context) return std::unexpected(AppError(ErrorKind::DocumentExtraction, "out of memory for the privacy scan"));
  pcre2_set_match_limit(context.get(), static_cast<std::uint32_t>(kMinMatchLimit));
  pcre2_set_depth_limit(context.get(), kDepthLimit);

  const auto* subject = reinterpret_cast<PCRE2_SPTR>(text.data());
  const std::size_t n = text.size();
  auto boundary = [&](std::size_t at) { return at >= n || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80; };
  // Every start below `next` has been tried or lies inside an earlier match.
  std::size_t next = 0;
  std::size_t p = 0;
  while (p < n) {
    if (!anchor(static_cast<unsigned char>(text[p]))) {
      ++p;
      continue;
    }
    bool matched = false;
    for (std::size_t s = std::max(next, p >= lead ? p - lead : 0); s <= p; ++s) {
      if (!boundary(s)) continue;
      const int rc = pcre2_match(impl_->code, subject, n, s, PCRE2_ANCHORED | PCRE2_NO_UTF_CHECK, data.get(),
                                 context.get());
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
      ++p;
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
