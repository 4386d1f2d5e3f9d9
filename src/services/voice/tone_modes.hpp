#pragma once
// Tone modes: named ways of writing, created active, switched between active and disabled,
// retired for good.

#include <filesystem>
#include <string_view>
#include <vector>

#include "records/voice/voice_profile_views.hpp"
#include "records/voice/voice_requests.hpp"
#include "services/voice/voice_profile_store.hpp"

namespace tw::services::voice {

// Active first, then disabled, then retired; newest change first within each.
Outcome<std::vector<records::ToneModeView>> list_tone_modes(const std::filesystem::path& vault_path);
Outcome<records::ToneModeView> create_tone_mode(const std::filesystem::path& vault_path,
                                                const records::CreateToneModeRequest& request);
Outcome<records::ToneModeView> update_tone_mode(const std::filesystem::path& vault_path,
                                                const records::UpdateToneModeRequest& request);

Outcome<records::ToneModeView> load_tone_mode(sqlite::Connection& connection, std::string_view tone_id);

}  // namespace tw::services::voice
