/*
 * Builds the texts and the JSON schema a user carries to an AI chat, plus the context document
 * made from one story candidate and its interview. The readme and the task vary only in the name
 * of the chosen workspace, and both refer to the schema by its file name. The context document is
 * composed in one place, and its plain string is taken from that same composition, so the two keep
 * the same wording.
 */
#include "services/stories/workspace_documents.hpp"

#include <algorithm>

#include "records/candidate/story_candidate.hpp"
#include "records/interview/interview_session.hpp"

namespace tw::services {
namespace {

namespace r = tw::records;
using nlohmann::json;

// Separators go before each item but the first, so an empty list gives an empty string and "a",
// "b" with ", " gives "a, b".
std::string joined(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += separator;
    out += items[i];
  }
  return out;
}

// A reply without a classification and a value outside the listed cases both read "not_provided".
// The switch has no default, which lets compilers warn when an enumerator is added.
std::string_view classification_text(const std::optional<r::AnswerClassification>& c) {
  if (!c) return "not_provided";
  switch (*c) {
    case r::AnswerClassification::confirmed_fact:
      return "confirmedfact";
    case r::AnswerClassification::user_estimate:
      return "userestimate";
    case r::AnswerClassification::uncertain:
      return "uncertain";
    case r::AnswerClassification::not_applicable:
      return "notapplicable";
  }
  return "not_provided";
}

json text_schema() { return json{{"type", "string"}}; }
json text_list_schema() { return json{{"type", "array"}, {"items", text_schema()}}; }
// Shared by metrics and claims, so both accept the same four labels.
json evidence_level_schema() {
  return json{{"type", "string"}, {"enum", {"confirmed_fact", "user_estimate", "uncertain", "unsupported"}}};
}

}  // namespace

// The generic target ends in a phrase that still reads well after "Open " in the readme and "in "
// in the task.
std::string_view workspace_target_label(r::ManualWorkspaceTarget target) {
  switch (target) {
    case r::ManualWorkspaceTarget::chatgpt:
      return "ChatGPT";
    case r::ManualWorkspaceTarget::claude:
      return "Claude";
    case r::ManualWorkspaceTarget::gemini:
      return "Gemini";
    case r::ManualWorkspaceTarget::generic:
      break;
  }
  return "your preferred AI workspace";
}

std::string render_workspace_readme(r::ManualWorkspaceTarget target) {
  std::string text =
      "# Tellwick Manual AI Workspace\n"
      "\n"
      "This package contains one story candidate, its interview evidence, a privacy summary, and a structured "
      "response contract.\n"
      "\n"
      "## Use\n"
      "\n";
  text += "1. Open " + std::string(workspace_target_label(target)) + ".\n";
  text +=
      "2. Attach or paste `task.md`, `selected-context.md`, `structured-input.json`, and `response-schema.json`.\n"
      "3. Ask the AI to complete the task and return only the requested JSON.\n"
      "4. Save the JSON response. Tellwick validates it before updating the vault.\n"
      "\n"
      "Do not add private names that are not already present in the package. Stable tokens such as `[EMPLOYER_1]` "
      "must remain unchanged.\n";
  return text;
}

std::string render_workspace_task(r::ManualWorkspaceTarget target) {
  std::string text = "# Task: Synthesize a Career Story\n\n";
  text += "You are helping create a private, evidence-backed career story in " +
          std::string(workspace_target_label(target)) + ".\n";
  text +=
      "\n"
      "Read all attached files. Build one discrete professional story from the candidate claim and interview "
      "evidence. Preserve exact metrics, tools, stable redaction tokens, and evidence labels. Do not invent missing "
      "details. An incomplete honest field is better than a polished fabrication.\n"
      "\n"
      "Return only JSON matching `response-schema.json`.\n";
  return text;
}

// Each of the fifteen fields is both required and described, and extra ones are refused. A new
// field has to go into both places: if only required, no answer could satisfy the schema; if only
// described, it would be optional. Lists may be empty, but an answer without tools still has to
// send "toolsAndSystems" as [].
json build_response_schema() {
  const std::vector<std::string> required{"title",      "summary",          "situation",  "problem",
                                          "constraints", "responsibilities", "actions",    "decisions",
                                          "toolsAndSystems", "stakeholders", "outcomes",   "metrics",
                                          "lessonsLearned", "operatingPhilosophy", "claims"};
  json properties = json::object();
  // The one top-level text that may not be empty; an unknown situation, for example, can be sent
  // as "".
  properties["title"] = json{{"type", "string"}, {"minLength", 1}};
  for (const char* key : {"summary", "situation", "problem"}) properties[key] = text_schema();
  for (const char* key : {"constraints", "responsibilities", "actions", "decisions", "toolsAndSystems", "stakeholders",
                          "outcomes", "lessonsLearned", "operatingPhilosophy"})
    properties[key] = text_list_schema();
  properties["metrics"] = json{
      {"type", "array"},
      {"items", json{{"type", "object"},
                     {"additionalProperties", false},
                     {"required", {"statement", "evidenceLevel"}},
                     {"properties", json{{"statement", text_schema()}, {"evidenceLevel", evidence_level_schema()}}}}}};
  properties["claims"] = json{
      {"type", "array"},
      {"items", json{{"type", "object"},
                     {"additionalProperties", false},
                     {"required", {"statement", "evidenceLevel", "supportingFields"}},
                     {"properties", json{{"statement", text_schema()},
                                         {"evidenceLevel", evidence_level_schema()},
                                         {"supportingFields", text_list_schema()}}}}}};
  return json{{"$schema", "https://json-schema.org/draft/2020-12/schema"},
              {"title", "Tellwick Story Synthesis Response"},
              {"type", "object"},
              {"additionalProperties", false},
              {"required", required},
              {"properties", std::move(properties)}};
}

privacy::OutboundText compose_candidate_markdown(const r::StoryCandidate& candidate,
                                                 const std::vector<r::InterviewTurn>& turns) {
  privacy::OutboundText text;
  text.fixed("# Story Candidate\n\n").value(candidate.claim).fixed("\n\n# Source Context\n\n");
  // Each context line is left out, label and all, when the heading is unset or the list is empty.
  if (candidate.context.surrounding_heading)
    text.fixed("Role heading: ").value(*candidate.context.surrounding_heading).fixed("\n");
  if (!candidate.context.metrics.empty())
    text.fixed("Detected metrics: ").value(joined(candidate.context.metrics, ", ")).fixed("\n");
  if (!candidate.context.tools.empty())
    text.fixed("Detected tools: ").value(joined(candidate.context.tools, ", ")).fixed("\n");
  text.fixed("\n# Interview Evidence\n\n");
  for (const r::InterviewTurn& turn : turns) {
    // Only the user's replies go in as evidence, in the order of the turns; those of other actors
    // are skipped.
    if (turn.actor != r::TurnActor::user) continue;
    // Target fields "tools_used" and "team" give the heading "## tools used, team"; a reply tied
    // to no field goes under "## general".
    std::string label = turn.target_fields.empty() ? std::string("general") : joined(turn.target_fields, ", ");
    std::replace(label.begin(), label.end(), '_', ' ');
    std::string heading = "## " + label;
    heading += "\n\nEvidence classification: ";
    heading += classification_text(turn.answer_classification);
    heading += "\n\n";
    text.fixed(heading).value(turn.text).fixed("\n\n");
  }
  return text;
}

// An error from plain() would come back as an empty string, not as a failure, so the composition
// has to keep to pieces that cannot fail.
std::string render_candidate_markdown(const r::StoryCandidate& candidate, const std::vector<r::InterviewTurn>& turns) {
  // Only text pieces: writing cannot fail.
  return compose_candidate_markdown(candidate, turns).plain().value_or(std::string());
}

}  // namespace tw::services
