#pragma once
// Lines of a text as its author's tools ended them: a line feed, a carriage return with or
// without a line feed after it (old Mac files end lines with the carriage return alone), NEL
// (U+0085) and the Unicode line and paragraph separators (U+2028, U+2029). One reading for
// every unit that walks a text by its lines; the text itself is never rewritten.

#include <cstddef>
#include <string_view>

namespace tw {

// Byte length of the line end that begins at `text[i]` (2 for CR LF), 0 when none begins there.
std::size_t line_end_length(std::string_view text, std::size_t i) noexcept;

// Where the first line end at or after `from` begins; `text.size()` when there is none.
std::size_t find_line_end(std::string_view text, std::size_t from) noexcept;

// Where the line that holds `text[i]` begins: just past the last line end that ends before `i`.
std::size_t line_start(std::string_view text, std::size_t i) noexcept;

struct LineSpan {
  std::string_view text;  // without its line end
  std::size_t next = 0;   // where the next line begins (past the line end)
  bool ended = false;     // a line end follows; false for the last piece of the text
};

// The line that begins at `start` (at most `text.size()`).
LineSpan line_at(std::string_view text, std::size_t start) noexcept;

}  // namespace tw
