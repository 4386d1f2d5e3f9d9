// The question engine's pure parts: the field list, the quotation and the reply rules.
#include <gtest/gtest.h>

#include "records/story_requests/story_requests.hpp"
#include "services/stories/interview_engine.hpp"

namespace {

using namespace tw::services;
namespace r = tw::records;
using Strings = std::vector<std::string>;

// With no extra names the list is the seven standard fields in alphabetical order.
TEST(InterviewEngine, FieldList) {
  EXPECT_EQ(interview_field_list({}),
            (Strings{"actions_and_decisions", "constraints", "lessons_learned", "metrics_and_evidence",
                     "problem_or_opportunity", "stakeholders", "tools_and_systems"}));
  // The padded name stays apart from the standard one, the plain duplicate merges into it, the
  // ideographic space counts as blank and is dropped, and "budget" is new: 7 + 2 = 9. The leading
  // space also sorts the padded name to the front.
  const Strings extra{" stakeholders", "stakeholders", "\u3000", "budget"};
  const Strings fields = interview_field_list(extra);
  ASSERT_EQ(fields.size(), 9u);
  EXPECT_EQ(fields.front(), " stakeholders");
  EXPECT_EQ(question_for_field(fields.front(), "x"), "What important detail is missing from \"x\"?");
}

// A claim of up to 90 characters is quoted whole. A longer one keeps 87 and gains three dots, so
// the quoted text is again 90 long. Outer spaces go before the closing dots, with no second trim:
// "Shipped it ." keeps the space that stood before its dot.
TEST(InterviewEngine, QuoteClaim) {
  const std::string ninety(90, 'a');
  struct Case {
    std::string claim;
    std::string quoted;
  };
  const Case cases[] = {
      {ninety, "\"" + ninety + "\""},
      {ninety + "b", "\"" + std::string(87, 'a') + "...\""},
      // Characters, not bytes: 91 two-byte characters are cut at 87 characters.
      {[] { std::string s; for (int i = 0; i < 91; ++i) s += "\u00e9"; return s; }(),
       [] { std::string s = "\""; for (int i = 0; i < 87; ++i) s += "\u00e9"; return s + "...\""; }()},
      {"  Shipped it...  ", "\"Shipped it\""},
      {"Shipped it .", "\"Shipped it \""},
      {"...", "\"\""},
      {"", "\"\""},
  };
  for (const Case& c : cases) EXPECT_EQ(quote_claim(c.claim), c.quoted) << c.claim;
}

// Without a classification, an answer's trimmed length decides its status: 19 is partial, 20 is
// sufficient. The seven Chinese characters pass because they take 21 bytes in UTF-8. A
// not_applicable classification sets the status whatever the length.
TEST(InterviewEngine, ReplyRules) {
  struct Case {
    r::InterviewResponseAction action;
    std::string text;
    std::optional<r::AnswerClassification> classification;
    r::CompletenessStatus status;
    float confidence;
  };
  using A = r::InterviewResponseAction;
  using C = r::AnswerClassification;
  using S = r::CompletenessStatus;
  const Case cases[] = {
      {A::answer, std::string(19, 'x'), std::nullopt, S::partial, 1.0f},
      {A::answer, "  " + std::string(20, 'x') + "\t", std::nullopt, S::sufficient, 1.0f},
      {A::answer, "\u4e00\u4e00\u4e00\u4e00\u4e00\u4e00\u4e00", C::user_estimate, S::sufficient, 0.75f},
      {A::answer, "n/a", C::not_applicable, S::not_applicable, 1.0f},
      {A::answer, "short", C::uncertain, S::partial, 0.45f},
      {A::skip, "whatever", C::confirmed_fact, S::partial, 0.0f},
      {A::do_not_remember, "", std::nullopt, S::partial, 0.0f},
  };
  for (const Case& c : cases) {
    auto reply = build_answer_turn(r::SubmitInterviewResponseRequest{"i", c.action, c.text, c.classification});
    ASSERT_TRUE(reply) << c.text;
    EXPECT_EQ(reply->status, c.status) << c.text;
    EXPECT_FLOAT_EQ(reply->confidence, c.confidence) << c.text;
  }
  // A skip discards both the text and the classification sent with it, and stores a fixed
  // sentence.
  auto skip = build_answer_turn({"i", A::skip, "ignored", C::confirmed_fact});
  EXPECT_EQ(skip->text, "Skipped for now.");
  EXPECT_EQ(skip->classification, std::nullopt);
  // Empty text is an error for an answer, while the do_not_remember row above passes with it.
  EXPECT_EQ(build_answer_turn({"i", A::answer, "", std::nullopt}).error().text(), "Answer text cannot be empty.");
}

// A reply to a field without a completeness item is still a turn and changes no item.
TEST(InterviewEngine, ReplyWithoutItemAndRounds) {
  r::InterviewSession session;
  const Strings fields{"a", "b", "c", "d"};
  session.completeness = new_completeness_items(fields);
  ask_next_question(session, "claim");
  // Dropping the item for "a" after its question was asked shows that the target field comes from
  // the question's turn, not from the completeness list.
  session.completeness.erase(session.completeness.begin());
  auto field = find_active_target_field(session);
  ASSERT_TRUE(field);
  record_reply(session, *field, *build_answer_turn({"i", r::InterviewResponseAction::skip, "", {}}), "t");
  EXPECT_EQ(session.turns.size(), 2u);
  EXPECT_EQ(session.completeness[0].status, r::CompletenessStatus::missing);
  EXPECT_EQ(find_active_target_field(session).error().text(), "No active question exists.");
  // The question about "a" and the next two fill a round of three. The roll before "d" then opens
  // round 2, so the count ends at one.
  for (int i = 0; i < 3; ++i) {
    roll_question_round(session);
    ask_next_question(session, "claim");
    // Clearing the id stands in for a reply, leaving no question open for the next pass.
    session.active_question_turn_id.reset();
  }
  EXPECT_EQ(session.question_round, 2u);
  EXPECT_EQ(session.questions_in_current_round, 1u);
  // "b", "c" and "d" still have no reply, yet none is offered again: having been asked is enough.
  EXPECT_EQ(next_target_field(session), std::nullopt);
  // An id that matches no turn gives a different error from having no id at all.
  session.active_question_turn_id = "turn_gone";
  EXPECT_EQ(find_active_target_field(session).error().text(),
            "The active question does not identify a target field.");
}

}  // namespace
