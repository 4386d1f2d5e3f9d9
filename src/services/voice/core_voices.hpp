#pragma once
// Core voice versions: numbered, created empty as proposals, activated explicitly (superseding
// the active one). The view reports each trait's provenance against the evidence's status now.
// Post generation calls `list_core_voices` in-process and uses the first active version.

#include <filesystem>
#include <string_view>
#include <vector>

#include "records/voice/voice_profile_views.hpp"
#include "records/voice/voice_requests.hpp"
#include "services/voice/voice_profile_store.hpp"

namespace tw::services::voice {

// Highest version first.
Outcome<std::vector<records::CoreVoiceView>> list_core_voices(const std::filesystem::path& vault_path);
Outcome<records::CoreVoiceView> create_core_voice(const std::filesystem::path& vault_path,
                                                  const records::CreateCoreVoiceRequest& request);
Outcome<records::CoreVoiceView> activate_core_voice(const std::filesystem::path& vault_path,
                                                    std::string_view voice_id);

Outcome<records::CoreVoiceView> load_core_voice(sqlite::Connection& connection, std::string_view voice_id);
// "Core Voice {id} was not found." / "Only a proposed Core Voice version can be edited."
Outcome<> require_proposed_core_voice(sqlite::Connection& connection, std::string_view voice_id);
Outcome<> touch_core_voice(sqlite::Connection& connection, std::string_view voice_id, std::string_view now);

}  // namespace tw::services::voice
