/*
 * Shortens error messages in two passes: first each overlong unbroken run, then the whole text. A
 * text without such a run skips the rebuild and meets only the overall cap.
 */
#include "core/error_text.hpp"

#include <string_view>

#include "json/utf8.hpp"

namespace tw {
namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

// The length of the separator at `at` (white space, or an ellipsis that ends an excerpt), or 0.
std::size_t separator_at(std::string_view text, std::size_t at) {
  switch (text[at]) {
    case ' ': case '\t': case '\n': case '\r': case '\f': case '\v': return 1;
    // Counting the ellipsis as a separator keeps an excerpt already cut at the limit from looking
    // too long and being cut again.
    default: return text.substr(at, kEllipsis.size()) == kEllipsis ? kEllipsis.size() : 0;
  }
}

// True when some run between separators is longer than `limit`.
bool has_long_run(std::string_view text, std::size_t limit) {
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (const std::size_t sep = separator_at(text, i); sep != 0) {
      run = 0;
      i += sep;
      continue;
    }
    if (++run > limit) return true;
    ++i;
  }
  return false;
}

}  // namespace

std::string bound_error_text(std::string text) {
  constexpr std::size_t limit = json::kMessageExcerptBytes;
  if (has_long_run(text, limit)) {
    const std::string_view in = text;
    std::string out;
    std::size_t i = 0;
    // Stops once the output is past the cap, since the rest would be cut anyway; being past it
    // also triggers the final cut.
    while (i < in.size() && out.size() <= kErrorTextBytes) {
      if (const std::size_t sep = separator_at(in, i); sep != 0) {
        out.append(in.substr(i, sep));
        i += sep;
        continue;
      }
      std::size_t end = i;
      while (end < in.size() && separator_at(in, end) == 0) ++end;
      out += json::message_excerpt(in.substr(i, end - i), limit);
      i = end;
    }
    text = std::move(out);
  }
  if (text.size() > kErrorTextBytes) {
    // The ellipsis is added after the cut and is not counted in kErrorTextBytes.
    text.resize(json::utf8_prefix(text, kErrorTextBytes).size());
    text += kEllipsis;
  }
  return text;
}

}  // namespace tw
