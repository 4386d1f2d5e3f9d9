#include "services/privacy/entity_scan.hpp"

namespace tw::services::privacy {

std::expected<records::PrivacyScanState, AppError> run_entity_scan(const std::filesystem::path&, std::string_view,
                                                                   std::string_view, std::string_view) {
  return std::unexpected(AppError::io("entity scan not built yet"));
}

std::expected<records::PrivacyScanState, AppError> run_entity_scan(const VaultWriteLock&, const std::filesystem::path&,
                                                                   std::string_view, std::string_view,
                                                                   std::string_view) {
  return std::unexpected(AppError::io("entity scan not built yet"));
}

}  // namespace tw::services::privacy
