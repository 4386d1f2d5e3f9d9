#include "services/privacy/contextual_entity_scan.hpp"

namespace tw::services::privacy {

std::expected<records::PrivacyScanState, AppError> run_contextual_project_scan(const std::filesystem::path&,
                                                                               std::string_view, std::string_view,
                                                                               std::string_view) {
  return std::unexpected(AppError::io("contextual scan not built yet"));
}

std::expected<records::PrivacyScanState, AppError> run_contextual_project_scan(const VaultWriteLock&,
                                                                               const std::filesystem::path&,
                                                                               std::string_view, std::string_view,
                                                                               std::string_view) {
  return std::unexpected(AppError::io("contextual scan not built yet"));
}

}  // namespace tw::services::privacy
