#pragma once
// Voice evidence from writing samples: the candidates, the frozen snapshot of a source's text
// with its hash, and the view every voice evidence command answers (the snapshot only as its
// preview).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "records/voice/voice_evidence_views.hpp"
#include "records/voice/voice_views.hpp"
#include "services/voice/voice_profile_store.hpp"

namespace tw::services::voice {

// The profile connection's settings; also used by the capture services.
Outcome<sqlite::Connection> open_voice_evidence_db(const std::filesystem::path& vault_path);

struct VoiceSourceRow {
  std::string source_id;
  std::string source_type;
  std::string display_name;
  std::string source_origin;
  std::string captured_text;
  std::string extraction_json;
};

// The captured text when not blank, else the extraction cache file named by `textPath` (a
// relative path that must stay inside the vault, links resolved), else the empty text.
Outcome<std::string> read_voice_source_text(const std::filesystem::path& vault_path, const VoiceSourceRow& row);
// White-space runs collapsed to one space; over `limit` characters: the first limit-3 and "...".
std::string preview_text(std::string_view text, std::size_t limit);
// Lower-case hex SHA-256 of the UTF-8 bytes.
std::string text_content_hash(std::string_view text);

Outcome<std::optional<std::string>> find_source_voice_evidence(sqlite::Connection& connection,
                                                               std::string_view source_id);
Outcome<> record_voice_evidence_audit_event(sqlite::Connection& connection, std::string_view event_type,
                                            std::string_view record_id, const nlohmann::json& details,
                                            std::string_view occurred_at);
Outcome<records::VoiceEvidenceView> load_voice_evidence(sqlite::Connection& connection, std::string_view id);

Outcome<std::vector<records::VoiceSourceCandidateView>> list_voice_source_candidates(
    const std::filesystem::path& vault_path);
Outcome<records::VoiceEvidenceCreated> create_voice_evidence_from_source(const std::filesystem::path& vault_path,
                                                                               std::string_view source_id);

}  // namespace tw::services::voice
