#include "services/import/icon_text.hpp"

#include <unicode/uchar.h>

#include "core/ascii_case.hpp"
#include "core/unicode_text.hpp"

namespace tw::services::import {

namespace {

bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_name_char(char c) { return is_lower(c) || (c >= '0' && c <= '9') || c == '_'; }
bool is_space(char c) { return c == ' ' || c == '\t'; }

// The end of the icon name's shape at `at`: lower-case letters and digits, from a letter.
std::size_t name_end(std::string_view line, std::size_t at) {
  if (at >= line.size() || !is_lower(line[at])) return at;
  std::size_t end = at;
  while (end < line.size() && is_name_char(line[end])) ++end;
  // A name never ends in its joint.
  while (end > at && line[end - 1] == '_') --end;
  return end;
}

bool joined_by_underscores(std::string_view name) {
  const std::size_t joint = name.find('_');
  return joint != std::string_view::npos && joint > 0;
}

// The capitalised word at `at` begins with `name` ("work" before "Work Experience").
bool names_next_word(std::string_view line, std::size_t at, std::string_view name) {
  if (name.size() < 2 || line.size() - at < name.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (fold_ascii(line[at + i]) != name[i]) return false;
  return true;
}

std::string drop_private_use(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  for (std::size_t i = 0; i < line.size();) {
    const std::size_t at = i;
    const char32_t c = next_code_point(line, i);
    if (!is_private_use(c)) {
      out.append(line.substr(at, i - at));
      continue;
    }
    // The space that set the icon apart goes with it.
    if ((out.empty() || is_space(out.back())) && i < line.size() && is_space(line[i])) ++i;
  }
  return out;
}

std::string drop_icon_names(std::string_view line) {
  std::string out;
  std::size_t p = 0;
  while (p < line.size() && is_space(line[p])) ++p;
  // A list's mark before the names: a code point or two that are no letter, digit or space.
  std::size_t q = p;
  for (int marks = 0; marks < 2 && q < line.size() && !is_space(line[q]);) {
    std::size_t next = q;
    const char32_t c = next_code_point(line, next);
    if (u_isalnum(static_cast<UChar32>(c)) != 0 || c == '_') break;
    q = next;
    ++marks;
  }
  while (q < line.size() && is_space(line[q])) ++q;
  out.append(line.substr(0, q));
  // The leading names, while text follows them.
  for (;;) {
    const std::size_t end = name_end(line, q);
    if (end == q || end >= line.size()) break;
    const std::string_view name = line.substr(q, end - q);
    std::size_t after = end;
    if (joined_by_underscores(name) && (is_space(line[end]) || is_upper(line[end]))) {
      while (after < line.size() && is_space(line[after])) ++after;
    } else if (!(is_upper(line[end]) && names_next_word(line, end, name))) {
      break;
    }
    if (after >= line.size()) break;
    q = after;
  }
  // Further on, a name joined by underscores run onto a capitalised word.
  for (std::size_t i = q; i < line.size();) {
    const bool word_start = i == 0 || is_space(line[i - 1]);
    const std::size_t end = word_start ? name_end(line, i) : i;
    if (end > i && end < line.size() && is_upper(line[end]) && joined_by_underscores(line.substr(i, end - i))) {
      i = end;
      continue;
    }
    out += line[i++];
  }
  return out;
}

}  // namespace

bool is_icon_font_name(std::string_view name) {
  // A subset's tag ("ABCDEF+") and the style after the family stay around the words looked for.
  const std::string folded = ascii_lower(name);
  for (const std::string_view family : {"fontawesome", "font awesome", "font-awesome", "materialicons", "material icons",
                                        "material-icons", "materialsymbols", "material symbols", "material-symbols",
                                        "icons", "icomoon"})
    if (folded.find(family) != std::string::npos) return true;
  return false;
}

bool is_private_use(char32_t c) {
  return (c >= 0xE000 && c <= 0xF8FF) || (c >= 0xF0000 && c <= 0xFFFFD) || (c >= 0x100000 && c <= 0x10FFFD);
}

std::string drop_icon_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t from = 0; from <= text.size();) {
    std::size_t end = text.find('\n', from);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(from, end - from);
    std::string kept = drop_icon_names(drop_private_use(line));
    // A line that was icons alone stays as it was.
    bool empty = true;
    for (const char c : kept) empty = empty && (is_space(c) || c == '\r');
    out += empty ? std::string(line) : kept;
    if (end == text.size()) break;
    out += '\n';
    from = end + 1;
  }
  return out;
}

}  // namespace tw::services::import
