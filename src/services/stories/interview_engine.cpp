/*
 * Runs an interview that fills a story's missing fields by asking about one field at a time. All
 * state lives in the session: the completeness items, the turns, the id of the active question and
 * the round counters. Asking picks the first field without a question turn and makes that turn
 * active; an incoming request is turned into a reply, the active question names the field it
 * answers, and recording the reply updates that field. Recording also clears the active question,
 * so the field has to be looked up before it.
 */
#include "services/stories/interview_engine.hpp"

#include <algorithm>
#include <array>

#include "core/clock.hpp"
#include "core/ids.hpp"
#include "records/seed/seed_development_session.hpp"
#include "records/story_requests/story_requests.hpp"
#include "services/stories/story_text.hpp"

namespace tw::services {

namespace r = tw::records;

namespace {

// These names must stay equal to the strings tested in question_for_field, or a field falls
// through to its general question. Their order here has no effect, as the list is sorted later.
constexpr std::array<std::string_view, 7> core_fields{
    "problem_or_opportunity", "actions_and_decisions", "metrics_and_evidence", "stakeholders",
    "tools_and_systems",      "constraints",           "lessons_learned"};

AppError interview_action(std::string_view text) {
  return AppError(ErrorKind::InvalidInterviewAction, std::string{text});
}

}  // namespace

// Blank extra names are dropped, but the others are kept as given, outer spaces included. With no
// extras the sorted list starts with actions_and_decisions, then constraints.
std::vector<std::string> interview_field_list(std::span<const std::string> extra_fields) {
  std::vector<std::string> fields;
  for (const std::string& name : extra_fields) {
    if (!trim_white_space(name).empty()) fields.push_back(name);
  }
  for (std::string_view core : core_fields) {
    if (std::find(fields.begin(), fields.end(), core) == fields.end()) fields.emplace_back(core);
  }
  // std::unique removes only neighbouring duplicates, so the sort must come first; it catches an
  // extra name given twice.
  std::sort(fields.begin(), fields.end());
  fields.erase(std::unique(fields.begin(), fields.end()), fields.end());
  return fields;
}

// The items keep the order of the fields, and that is the order in which next_target_field asks
// about them.
std::vector<r::CompletenessItem> new_completeness_items(std::span<const std::string> fields) {
  std::vector<r::CompletenessItem> items;
  items.reserve(fields.size());
  for (const std::string& field : fields) {
    items.push_back(r::CompletenessItem{field, r::CompletenessStatus::missing, 0.0f, {}});
  }
  return items;
}

// Trailing full stops go because the quote is set inside a sentence. The limit counts characters,
// not bytes: a claim of 90 stays whole, while one of 100 keeps 87 and gains three dots, again 90
// without the quotation marks.
std::string quote_claim(std::string_view claim) {
  std::string_view text = trim_white_space(claim);
  while (!text.empty() && text.back() == '.') text.remove_suffix(1);
  constexpr std::size_t limit = 90;
  constexpr std::size_t kept = 87;
  std::string quoted = "\"";
  if (count_scalars(text) <= limit) {
    quoted += text;
  } else {
    // Advances by whole UTF-8 sequences, so the cut never splits a character; the text has more
    // than 90 here, so 87 steps stay inside it.
    std::size_t i = 0;
    for (std::size_t n = 0; n < kept; ++n) i += decode_utf8_at(text, i).length;
    quoted += text.substr(0, i);
    quoted += "...";
  }
  quoted += '"';
  return quoted;
}

// Fields outside the core list, such as the extra ones, get the general question at the end.
std::string question_for_field(std::string_view field, std::string_view claim) {
  const std::string q = quote_claim(claim);
  if (field == "problem_or_opportunity")
    return "Before " + q + ", what was broken, inefficient, risky, or newly possible?";
  if (field == "actions_and_decisions")
    return "For " + q +
           ", what did you personally change or decide? Include the important sequence, not "
           "just the team result.";
  if (field == "metrics_and_evidence")
    return "How do you know " + q +
           " worked? Share exact metrics, reasonable estimates, or concrete evidence.";
  if (field == "stakeholders") return "Who used, approved, resisted, or benefited from " + q + "?";
  if (field == "tools_and_systems")
    return "Which tools, systems, data sources, or technical constraints shaped " + q + "?";
  if (field == "constraints")
    return "What constraints made " + q + " difficult or limited your options?";
  if (field == "lessons_learned")
    return "What did " + q + " teach you, or what would you do differently now?";
  return "What important detail is missing from " + q + "?";
}

std::expected<InterviewReply, AppError> build_answer_turn(
    const r::SubmitInterviewResponseRequest& request) {
  // Skipping and not remembering return before the text is looked at, so any text sent with them
  // is dropped. Both leave the field partial, which completed_field_count does not count.
  switch (request.action) {
    case r::InterviewResponseAction::skip:
      return InterviewReply{"Skipped for now.", r::CompletenessStatus::partial, std::nullopt,
                            0.0f, r::TurnType::skip};
    // Classified as uncertain but with confidence 0, unlike an uncertain answer that has text,
    // which gets 0.45.
    case r::InterviewResponseAction::do_not_remember:
      return InterviewReply{"User does not remember.", r::CompletenessStatus::partial,
                            r::AnswerClassification::uncertain, 0.0f,
                            r::TurnType::do_not_remember};
    case r::InterviewResponseAction::answer:
      break;
  }
  const std::string_view text = trim_white_space(request.text);
  if (text.empty()) return std::unexpected(interview_action("Answer text cannot be empty."));
  // An answer sent without a classification counts as a confirmed fact and so gets full
  // confidence.
  const r::AnswerClassification classification =
      request.classification.value_or(r::AnswerClassification::confirmed_fact);
  InterviewReply reply;
  reply.text = std::string{text};
  reply.turn_type = r::TurnType::answer;
  reply.classification = classification;
  // The threshold counts UTF-8 bytes, not characters.
  constexpr std::size_t sufficient_bytes = 20;
  // Length does not matter here: "None" marked not applicable completes the field, while the same
  // four bytes as a fact leave it partial.
  if (classification == r::AnswerClassification::not_applicable) {
    reply.status = r::CompletenessStatus::not_applicable;
  } else {
    // 19 bytes are partial and 20 sufficient, measured after trimming; ten two-byte letters
    // already reach the threshold.
    reply.status = text.size() < sufficient_bytes ? r::CompletenessStatus::partial
                                                  : r::CompletenessStatus::sufficient;
  }
  switch (classification) {
    case r::AnswerClassification::user_estimate: reply.confidence = 0.75f; break;
    case r::AnswerClassification::uncertain: reply.confidence = 0.45f; break;
    default: reply.confidence = 1.0f; break;
  }
  return reply;
}

// Looks at the questions asked and not at the status, so a skipped or partial field is not asked
// about again. Empty once every field has had its question.
template <class Session>
std::optional<std::string> next_target_field(const Session& session) {
  for (const r::CompletenessItem& item : session.completeness) {
    const bool asked = std::any_of(session.turns.begin(), session.turns.end(), [&](const auto& t) {
      return t.turn_type == r::TurnType::question &&
             std::find(t.target_fields.begin(), t.target_fields.end(), item.field) !=
                 t.target_fields.end();
    });
    if (!asked) return item.field;
  }
  return std::nullopt;
}

template <class Session>
void ask_next_question(Session& session, std::string_view claim) {
  // With no field left the session stays untouched, so callers can tell the end by the missing
  // active question after a recorded reply.
  auto field = next_target_field(session);
  if (!field) return;
  std::string question = question_for_field(*field, claim);
  std::string now = now_rfc3339();
  r::InterviewTurn turn;
  turn.turn_id = new_id("turn_");
  turn.actor = r::TurnActor::agent;
  turn.turn_type = r::TurnType::question;
  turn.text = std::move(question);
  turn.target_fields = {std::move(*field)};
  turn.created_at = now;
  // The id is copied before the turn is moved into the list on the next line.
  session.active_question_turn_id = turn.turn_id;
  session.turns.push_back(std::move(turn));
  // The counter is 8-bit; a hand-edited session at 255 stays there rather than wrapping.
  if (session.questions_in_current_round < 255) ++session.questions_in_current_round;
  session.updated_at = std::move(now);
}

// Asking only counts; starting a new round is this separate step. Round 1 with three questions
// becomes round 2 with none, and below three nothing changes.
template <class Session>
void roll_question_round(Session& session) {
  if (session.questions_in_current_round >= 3) {
    ++session.question_round;
    session.questions_in_current_round = 0;
  }
}

// Fails when no question is active, when its id finds no turn, or when that turn names no field.
// The result is a copy, so it stays valid while record_reply adds to the turns.
template <class Session>
std::expected<std::string, AppError> find_active_target_field(const Session& session) {
  if (!session.active_question_turn_id)
    return std::unexpected(interview_action("No active question exists."));
  const auto& id = *session.active_question_turn_id;
  const auto turn = std::find_if(session.turns.begin(), session.turns.end(),
                                 [&](const auto& t) { return t.turn_id == id; });
  if (turn == session.turns.end() || turn->target_fields.empty())
    return std::unexpected(
        interview_action("The active question does not identify a target field."));
  return turn->target_fields.front();
}

// The field must not be a view into a string held by the session's turns: adding the new turn can
// move them, and the field is read again afterwards to find its completeness item.
template <class Session>
void record_reply(Session& session, std::string_view field, const InterviewReply& reply,
                  std::string_view time) {
  r::InterviewTurn turn;
  turn.turn_id = new_id("turn_");
  turn.actor = r::TurnActor::user;
  turn.turn_type = reply.turn_type;
  turn.text = reply.text;
  turn.target_fields = {std::string{field}};
  turn.answer_classification = reply.classification;
  turn.created_at = std::string{time};
  session.turns.push_back(std::move(turn));
  const auto item = std::find_if(session.completeness.begin(), session.completeness.end(),
                                 [&](const auto& i) { return i.field == field; });
  // A field without a completeness item still gets its turn recorded; only the status update is
  // left out.
  if (item != session.completeness.end()) {
    item->status = reply.status;
    item->confidence = reply.confidence;
    item->notes = reply.text;
  }
  session.active_question_turn_id.reset();
  session.updated_at = std::string{time};
  // Recording a reply raises the revision, whereas asking a question changes only the updated
  // time.
  ++session.revision;
}

// Unlike find_active_target_field this reports no error: without an active question, or with an id
// that matches no turn, the view stays as default-built.
template <class Session>
ActiveQuestionView active_question_view(const Session& session) {
  ActiveQuestionView view;
  if (!session.active_question_turn_id) return view;
  const auto& id = *session.active_question_turn_id;
  const auto turn = std::find_if(session.turns.begin(), session.turns.end(),
                                 [&](const auto& t) { return t.turn_id == id; });
  if (turn == session.turns.end()) return view;
  view.text = turn->text;
  if (!turn->target_fields.empty()) view.target_field = turn->target_fields.front();
  return view;
}

std::size_t completed_field_count(std::span<const r::CompletenessItem> items) {
  return static_cast<std::size_t>(std::count_if(items.begin(), items.end(), [](const auto& i) {
    return i.status == r::CompletenessStatus::sufficient ||
           i.status == r::CompletenessStatus::not_applicable;
  }));
}

#define TW_ENGINE_FOR(S)                                                                     \
  template std::optional<std::string> next_target_field<S>(const S&);                       \
  template void ask_next_question<S>(S&, std::string_view);                                 \
  template void roll_question_round<S>(S&);                                                 \
  template std::expected<std::string, AppError> find_active_target_field<S>(const S&);      \
  template void record_reply<S>(S&, std::string_view, const InterviewReply&, std::string_view); \
  template ActiveQuestionView active_question_view<S>(const S&);
// The template bodies are in this source file, so other sources can link only to the types
// instantiated here; a further session type needs its own line.
TW_ENGINE_FOR(r::InterviewSession)
TW_ENGINE_FOR(r::SeedDevelopmentSession)
#undef TW_ENGINE_FOR

}  // namespace tw::services
