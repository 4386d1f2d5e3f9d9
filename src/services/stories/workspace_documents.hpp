#pragma once
// The fixed documents of a manual AI workspace package and its context document.

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/story_requests/story_requests.hpp"
#include "services/privacy/egress_gate.hpp"

namespace tw::records {
struct StoryCandidate;
struct InterviewTurn;
}  // namespace tw::records

namespace tw::services {

std::string_view workspace_target_label(records::ManualWorkspaceTarget target);
std::string render_workspace_readme(records::ManualWorkspaceTarget target);
std::string render_workspace_task(records::ManualWorkspaceTarget target);
// The answer's contract as a JSON Schema (draft 2020-12).
nlohmann::json build_response_schema();
// The candidate and the user's interview replies, before redaction: headings and labels are
// the program's, the claim, the source context and the replies the user's.
privacy::OutboundText compose_candidate_markdown(const records::StoryCandidate& candidate,
                                                 const std::vector<records::InterviewTurn>& turns);
// The same as written.
std::string render_candidate_markdown(const records::StoryCandidate& candidate,
                                      const std::vector<records::InterviewTurn>& turns);

}  // namespace tw::services
