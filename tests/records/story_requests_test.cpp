// Story-development request records read from the in-memory `request` value.

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "json/record.hpp"
#include "records/story_requests/story_requests.hpp"

namespace tw::records {
namespace {

using nlohmann::json;

TEST(StoryRequests, BothFormsRead) {
  // Within this file `json` means the nlohmann class because of the using-declaration, so the
  // project's own namespace has to be written out as `tw::json`. The array form needs all four
  // values: the null in the last place is what leaves the classification unset.
  auto sub = tw::json::read_value<SubmitInterviewResponseRequest>(json::parse(R"(["interview_1","skip","",null])"));
  ASSERT_TRUE(sub.has_value()) << sub.error();
  EXPECT_EQ(*sub, (SubmitInterviewResponseRequest{"interview_1", InterviewResponseAction::skip, "", std::nullopt}));
  // The object form takes its keys in any order and passes over the undeclared `extra`. The text
  // keeps the blanks at both ends, and an enum may be given as a map of one name to null as well
  // as by the plain name.
  sub = tw::json::read_value<SubmitInterviewResponseRequest>(json::parse(
      R"({"text":" as typed ","interviewId":"i","classification":{"user_estimate":null},"action":"do_not_remember","extra":{"x":1}})"));
  ASSERT_TRUE(sub.has_value()) << sub.error();
  EXPECT_EQ(*sub, (SubmitInterviewResponseRequest{"i", InterviewResponseAction::do_not_remember, " as typed ",
                                                  AnswerClassification::user_estimate}));

  sub = tw::json::read_value<SubmitInterviewResponseRequest>(
      json::parse(R"({"interviewId":"i","action":{"answer":null},"text":"t","classification":null})"));
  ASSERT_TRUE(sub.has_value()) << sub.error();
  EXPECT_FALSE(sub->classification.has_value());

  // Positions follow the declared order: interview, output directory, target. The first two are
  // both strings, so swapping them would still be read without an error.
  auto ws = tw::json::read_value<CreateManualWorkspaceRequest>(json::parse(R"(["interview_1","/tmp/out","claude"])"));
  ASSERT_TRUE(ws.has_value()) << ws.error();
  EXPECT_EQ(ws->target, ManualWorkspaceTarget::claude);
  ws = tw::json::read_value<CreateManualWorkspaceRequest>(
      json::parse(R"({"interviewId":"i","outputDirectory":"o","target":{"generic":null}})"));
  ASSERT_TRUE(ws.has_value()) << ws.error();
  EXPECT_EQ(ws->target, ManualWorkspaceTarget::generic);

  auto imp = tw::json::read_value<ImportStoryResponseRequest>(json::parse(R"({"responsePath":"a.json","interviewId":"i"})"));
  ASSERT_TRUE(imp.has_value()) << imp.error();
  EXPECT_EQ(*imp, (ImportStoryResponseRequest{"i", "a.json"}));
}

// Reads `request` as a `T` and returns the error, or `<read>` when it was accepted. That marker
// equals none of the expected messages, so an unexpected success shows up as an ordinary mismatch
// under the name of the row. The text has to be well-formed JSON: `json::parse` throws otherwise,
// before the record reader is reached.
template <class T>
std::string value_error(std::string_view request) {
  auto r = tw::json::read_value<T>(json::parse(request));
  return r.has_value() ? std::string{"<read>"} : r.error();
}

TEST(StoryRequests, Refusals) {
  struct Case {
    std::string_view name;
    std::string got;
    std::string message;
  };
  // The requests are read while this list is being built, so `got` already holds the result. In
  // the row `target first`, the strings `claude` and `i` fit the first two places and only
  // `/tmp/out` fails, as a target name. A classification may be absent from an object but not from
  // an array, hence the refusal of three values. One value too many is reported here as a length,
  // where the text reader speaks of trailing characters.
  const std::vector<Case> cases = {
      {"submit empty", value_error<SubmitInterviewResponseRequest>("{}"), "missing field `interviewId`"},
      {"workspace empty", value_error<CreateManualWorkspaceRequest>("{}"), "missing field `interviewId`"},
      {"import empty", value_error<ImportStoryResponseRequest>("{}"), "missing field `interviewId`"},
      {"skip without text", value_error<SubmitInterviewResponseRequest>(R"({"interviewId":"i","action":"skip"})"),
       "missing field `text`"},
      {"unknown classification",
       value_error<SubmitInterviewResponseRequest>(R"({"interviewId":"i","action":"answer","text":"t","classification":"estimate"})"),
       "unknown variant `estimate`, expected one of `confirmed_fact`, `user_estimate`, `uncertain`, `not_applicable`"},
      {"unknown action", value_error<SubmitInterviewResponseRequest>(R"({"interviewId":"i","action":"pass","text":"t"})"),
       "unknown variant `pass`, expected one of `answer`, `skip`, `do_not_remember`"},
      {"action null", value_error<SubmitInterviewResponseRequest>(R"({"interviewId":"i","action":null,"text":"t"})"),
       "invalid type: null, expected string or map"},
      {"submit array of 3", value_error<SubmitInterviewResponseRequest>(R"(["i","skip","t"])"),
       "invalid length 3, expected struct SubmitInterviewResponseRequest with 4 elements"},
      {"target case", value_error<CreateManualWorkspaceRequest>(R"({"interviewId":"i","outputDirectory":"o","target":"ChatGPT"})"),
       "unknown variant `ChatGPT`, expected one of `chatgpt`, `claude`, `gemini`, `generic`"},
      {"target with content", value_error<CreateManualWorkspaceRequest>(R"(["i","o",{"claude":1}])"),
       "invalid type: integer `1`, expected unit"},
      {"target first", value_error<CreateManualWorkspaceRequest>(R"(["claude","i","/tmp/out"])"),
       "unknown variant `/tmp/out`, expected one of `chatgpt`, `claude`, `gemini`, `generic`"},
      {"workspace without folder", value_error<CreateManualWorkspaceRequest>(R"({"interviewId":"i","target":"claude"})"),
       "missing field `outputDirectory`"},
      {"response path null", value_error<ImportStoryResponseRequest>(R"({"interviewId":"i","responsePath":null})"),
       "invalid type: null, expected a string"},
      {"import array of 1", value_error<ImportStoryResponseRequest>(R"(["i"])"),
       "invalid length 1, expected struct ImportStoryResponseRequest with 2 elements"},
      {"import array of 3", value_error<ImportStoryResponseRequest>(R"(["i","p","q"])"),
       "invalid length 3, expected fewer elements in array"},
      {"import as string", value_error<ImportStoryResponseRequest>(R"("i")"),
       "invalid type: string \"i\", expected struct ImportStoryResponseRequest"},
  };
  // A mismatch does not stop the loop, so one run lists every row that differs.
  for (const auto& c : cases) EXPECT_EQ(c.got, c.message) << c.name;
}

}  // namespace
}  // namespace tw::records
