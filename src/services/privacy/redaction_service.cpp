#include "services/privacy/redaction_service.hpp"

namespace tw::services::privacy {

std::expected<RedactedExport, AppError> redact_for_export(const std::filesystem::path&, std::string_view) {
  return std::unexpected(AppError::io("redaction not built yet"));
}

}  // namespace tw::services::privacy
