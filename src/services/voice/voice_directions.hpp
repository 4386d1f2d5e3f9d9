#pragma once
// Voice directions: where the user wants their voice to go. Created proposed by the user, then
// accepted, completed or retired; texts never change and nothing is deleted.

#include <filesystem>
#include <string_view>
#include <vector>

#include "records/voice/voice_profile_views.hpp"
#include "records/voice/voice_requests.hpp"
#include "services/voice/voice_profile_store.hpp"

namespace tw::services::voice {

// Most recently changed first, then newest created; status plays no part.
Outcome<std::vector<records::VoiceDirectionView>> list_voice_directions(const std::filesystem::path& vault_path);
Outcome<records::VoiceDirectionView> create_voice_direction(const std::filesystem::path& vault_path,
                                                            const records::CreateVoiceDirectionRequest& request);
// Asking for the status a direction already has answers it unchanged.
Outcome<records::VoiceDirectionView> set_voice_direction_status(
    const std::filesystem::path& vault_path, const records::SetVoiceDirectionStatusRequest& request);

Outcome<records::VoiceDirectionView> load_voice_direction(sqlite::Connection& connection, std::string_view id);
bool voice_direction_move_allowed(records::VoiceDirectionStatus from, records::VoiceDirectionStatus to);

}  // namespace tw::services::voice
