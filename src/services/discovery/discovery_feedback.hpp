#pragma once
// The user's verdict on an opportunity, stored raw and as token signals that later scans read.

#include <filesystem>
#include <string>
#include <vector>

#include "records/discovery/discovery_records.hpp"
#include "services/discovery/opportunity_store.hpp"

namespace tw::services::discovery {

// Trimmed, A-Z folded, only the nine accepted codes, sorted, each once.
std::vector<std::string> normalize_feedback_reasons(const std::vector<std::string>& reasons);

Outcome<records::DiscoveryFeedbackView> record_discovery_feedback(const std::filesystem::path& vault_path,
                                                                  const records::RecordDiscoveryFeedbackRequest& request);

}  // namespace tw::services::discovery
