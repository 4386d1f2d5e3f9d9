#pragma once
// Edit learning: the user's own edits of post drafts, compared word by word with their parent
// revisions, grouped across the vault into proposals for writing preferences. Nothing is
// stored; the proposals are derived afresh from the revision history on every call.

#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "records/edit_learning/edit_learning_records.hpp"
#include "services/voice/voice_profile_store.hpp"

namespace tw::services::voice {

// `data/tellwick.sqlite` of the vault with a 5000 ms busy timeout and no pragma.
Outcome<sqlite::Connection> open_edit_learning_db(const std::filesystem::path& vault_path);

// The one run of words between the common prefix and suffix of the two texts; none when only
// white space differs.
std::optional<records::EditChangeView> extract_edit_change(std::string_view parent_text, std::string_view child_text);
// Words lower-cased with the default full mapping (final sigma included), joined by single spaces.
Outcome<std::string> normalize_edit_text(std::string_view text);
// The proposal's sentence for its kind and the group's first texts.
std::string edit_learning_statement(records::EditChangeKind kind, std::string_view removed, std::string_view added);

// Lower-case hex SHA-256 of the text.
std::string edit_learning_fingerprint(std::string_view text);
// Each pair as postId US parentRevisionId US childRevisionId, sorted, joined by line feeds.
std::string edit_learning_support_key(std::span<const records::EditPairProvenanceView> pairs);

// Every observation and every proposal, decided or not.
Outcome<records::EditLearningAnalysisView> collect_edit_learning_proposals(sqlite::Connection& connection);

// (proposal fingerprint, support fingerprint) of every recorded decision.
using DecidedSet = std::set<std::pair<std::string, std::string>>;
Outcome<DecidedSet> load_edit_learning_decisions(sqlite::Connection& connection);

// The analysis with the proposals whose exact evidence set already has a decision left out.
Outcome<records::EditLearningAnalysisView> analyze_edit_learning(const std::filesystem::path& vault_path);

}  // namespace tw::services::voice
