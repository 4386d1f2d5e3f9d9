#include "services/privacy/privacy_text.hpp"

#include "json/record.hpp"

namespace tw::services::privacy {

std::string entity_type_display_lower(records::EntityType type) {
  std::string out;
  for (char c : json::enum_text(type))
    if (c != '_') out.push_back(c);
  return out;
}

}  // namespace tw::services::privacy
