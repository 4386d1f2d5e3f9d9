#pragma once
// Traits of a proposed core voice version and the eligible evidence they cite.

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "records/voice/voice_profile_views.hpp"
#include "records/voice/voice_requests.hpp"
#include "services/voice/voice_profile_store.hpp"

namespace tw::services::voice {

// Distinct trimmed, non-empty ids in byte order.
std::set<std::string> collect_voice_evidence_ids(const std::vector<std::string>& ids);

// Both answer the whole version.
Outcome<records::CoreVoiceView> save_core_voice_trait(const std::filesystem::path& vault_path,
                                                      const records::SaveCoreVoiceTraitRequest& request);
Outcome<records::CoreVoiceView> delete_core_voice_trait(const std::filesystem::path& vault_path,
                                                        std::string_view voice_id, std::string_view trait_id);

}  // namespace tw::services::voice
