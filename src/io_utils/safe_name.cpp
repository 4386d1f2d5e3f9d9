#include "io_utils/safe_name.hpp"

namespace tw::io {
namespace {

bool kept(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' ||
         c == '(' || c == ')' || c == '-' || c == '.' || c == '_';
}

std::string_view trim_char(std::string_view s, char c) {
  while (!s.empty() && s.front() == c) s.remove_prefix(1);
  while (!s.empty() && s.back() == c) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string safe_file_name(std::string_view name) {
  std::string mapped;
  mapped.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x80) {
      mapped += kept(c) ? static_cast<char>(c) : '_';
      ++i;
      continue;
    }
    // One "_" per scalar: skip the continuation bytes of this sequence.
    mapped += '_';
    ++i;
    while (i < name.size() && (static_cast<unsigned char>(name[i]) & 0xC0) == 0x80) ++i;
  }
  // Only the space survives the mapping among white space characters.
  std::string_view s = trim_char(mapped, ' ');
  s = trim_char(s, '.');
  s = trim_char(s, ' ');
  if (s.empty()) return "source";
  return std::string(s);
}

}  // namespace tw::io
