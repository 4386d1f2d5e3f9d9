/*
 * Issues public tokens from the registry's counters, changing the registry in memory only; saving
 * it is the caller's task.
 */
#include "records/privacy/entity_registry.hpp"

namespace tw::records {

std::string issue_public_token(PrivateEntityRegistry& registry, EntityType type) {
  const std::string prefix{entity_token_prefix(type)};
  // A prefix seen for the first time is inserted with 0, so its first token ends in 1.
  std::uint32_t& counter = registry.token_counters[prefix];
  ++counter;
  return "[" + prefix + "_" + std::to_string(counter) + "]";
}

}  // namespace tw::records
