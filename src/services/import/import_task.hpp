#pragma once
// The blocking work of `import_source`: the import, then the canonical sync of the vault.

#include <expected>
#include <string>

#include "core/app_error.hpp"
#include "records/source/source_type.hpp"
#include "records/views/source_views.hpp"

namespace tw::services::import {

struct ImportSourceTaskInput {
  std::string vault_path;
  std::string source_path;
  records::SourceType source_type = records::SourceType::other;
};

// The import's result, or the payload of the first failure (the import's, else the sync's;
// what the import stored stays when the sync fails).
std::expected<records::ImportSourceResult, ErrorPayload> run_import_source_task(ImportSourceTaskInput input);

}  // namespace tw::services::import
