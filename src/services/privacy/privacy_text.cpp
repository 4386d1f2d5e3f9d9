#include "services/privacy/privacy_text.hpp"

#include "json/record.hpp"

namespace tw::services::privacy {

std::string fold_ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = fold_ascii(c);
  return out;
}

bool is_all_ascii(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

std::size_t white_space_at_front(std::string_view s) {
  if (s.empty()) return 0;
  const auto c = static_cast<unsigned char>(s[0]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  if (c < 0xC2) return 0;
  static constexpr std::string_view kWide[] = {
      "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
      "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
      "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
      "\xE3\x80\x80"};
  for (auto w : kWide)
    if (s.starts_with(w)) return w.size();
  return 0;
}

std::size_t white_space_at_back(std::string_view s) {
  if (s.empty()) return 0;
  const auto c = static_cast<unsigned char>(s.back());
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  for (std::size_t n : {2u, 3u})
    if (s.size() >= n && white_space_at_front(s.substr(s.size() - n)) == n) return n;
  return 0;
}

std::string_view trim_white_space_front(std::string_view text) {
  while (auto n = white_space_at_front(text)) text.remove_prefix(n);
  return text;
}

std::string_view trim_white_space_back(std::string_view text) {
  while (auto n = white_space_at_back(text)) text.remove_suffix(n);
  return text;
}

std::string_view trim_white_space(std::string_view text) { return trim_white_space_back(trim_white_space_front(text)); }

std::string entity_type_display_lower(records::EntityType type) {
  std::string out;
  for (char c : json::enum_text(type))
    if (c != '_') out.push_back(c);
  return out;
}

}  // namespace tw::services::privacy
