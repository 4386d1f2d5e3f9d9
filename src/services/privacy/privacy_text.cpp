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

std::string entity_type_display_lower(records::EntityType type) {
  std::string out;
  for (char c : json::enum_text(type))
    if (c != '_') out.push_back(c);
  return out;
}

}  // namespace tw::services::privacy
