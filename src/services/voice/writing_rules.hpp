#pragma once
// Writing rules: standing drafting instructions. They enter as proposed; only active rules are
// honoured by drafting and linting. Post generation and the linter call `list_writing_rules`
// in-process and get the list the front end gets.

#include <filesystem>
#include <string_view>
#include <vector>

#include "records/voice/voice_profile_views.hpp"
#include "records/voice/voice_requests.hpp"
#include "services/voice/voice_profile_store.hpp"

namespace tw::services::voice {

// Active, then proposed, then disabled, then retired; newest change first within each.
Outcome<std::vector<records::WritingRuleView>> list_writing_rules(const std::filesystem::path& vault_path);
Outcome<records::WritingRuleView> create_writing_rule(const std::filesystem::path& vault_path,
                                                      const records::CreateWritingRuleRequest& request);
Outcome<records::WritingRuleView> update_writing_rule(const std::filesystem::path& vault_path,
                                                      const records::UpdateWritingRuleRequest& request);

Outcome<records::WritingRuleView> load_writing_rule(sqlite::Connection& connection, std::string_view rule_id);
bool writing_rule_move_allowed(records::WritingRuleStatus from, records::WritingRuleStatus to);

// The one insert of a new proposed rule, shared with the acceptance of an edit-learning proposal.
Outcome<> insert_proposed_writing_rule(sqlite::Connection& connection, std::string_view rule_id,
                                       std::string_view name, std::string_view instruction,
                                       std::string_view provenance_json, std::string_view now);

}  // namespace tw::services::voice
