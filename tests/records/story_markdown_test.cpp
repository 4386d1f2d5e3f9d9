// The Markdown twin of a story file.

#include <string>

#include <gtest/gtest.h>

#include "records/story/story_markdown.hpp"

namespace tw::records {
namespace {

// The story behind `kTwin`, which the later test also copies and trims. Lists left empty here
// check the placeholder text, and the fields filled with `not shown` must leave no trace in the
// output. The second claim is not included by default and has a note: it still gets its line, but
// the note does not appear.
StoryRecord twin_story() {
  StoryRecord s;
  s.story_id = "story_1";
  s.title = "Cut \"month-end\" close";
  s.status = StoryStatus::ready_for_review;
  s.story_type = StoryType::technical_delivery;
  s.revision = 3;
  s.role_ids = {"role_1", "role_2"};
  s.content.summary = "Shortened the close.\nTwice.";
  s.content.situation = "Close took 9 days.";
  s.content.problem_or_opportunity = "Late numbers.";
  s.content.actions_and_decisions = {"Automated checks", "Dropped a report"};
  s.content.metrics = {"44%"};
  s.content.alternatives_considered = {"not shown"};
  s.content.skills_demonstrated = {"not shown"};
  s.claims = {{"claim_1", "Cut close by 4 days", ClaimClassification::confirmed_fact, 1.0f, {},
               true, ""},
              {"claim_2", "Saved money", ClaimClassification::unsupported, 0.35f, {}, false, "n"}};
  s.tags = {"not shown"};
  return s;
}

// The title is quoted and escaped in the front matter but plain in the heading. Enum names lose
// their underscores, the line break inside the summary survives, and a claim shows its confidence
// as a whole percentage.
constexpr const char* kTwin =
    "---\n"
    "storyId: story_1\n"
    "title: \"Cut \\\"month-end\\\" close\"\n"
    "status: readyforreview\n"
    "storyType: technicaldelivery\n"
    "revision: 3\n"
    "roleIds:\n"
    "  - role_1\n"
    "  - role_2\n"
    "---\n"
    "\n"
    "# Cut \"month-end\" close\n"
    "\n"
    "Shortened the close.\nTwice.\n"
    "\n"
    "## Situation\n\nClose took 9 days.\n\n"
    "## Problem or Opportunity\n\nLate numbers.\n\n"
    "## Responsibilities\n\n_Not captured._\n\n"
    "## Constraints\n\n_Not captured._\n\n"
    "## Actions and Decisions\n\n- Automated checks\n- Dropped a report\n\n"
    "## Tools and Systems\n\n_Not captured._\n\n"
    "## Stakeholders\n\n_Not captured._\n\n"
    "## Outcomes\n\n_Not captured._\n\n"
    "## Metrics\n\n- 44%\n\n"
    "## Lessons Learned\n\n_Not captured._\n\n"
    "## Operating Philosophy\n\n_Not captured._\n\n"
    "## Claims\n\n"
    "- [confirmedfact | 100%] Cut close by 4 days\n"
    "- [unsupported | 35%] Saved money\n";

TEST(StoryMarkdownTwin, FullStoryIsRenderedExactly) {
  EXPECT_EQ(render_story_markdown(twin_story()), kTwin);
}

// With nothing to join, the line break that would follow the last role or claim remains as an
// empty line. Unlike the content sections, these two lists get no placeholder text.
TEST(StoryMarkdownTwin, NoRolesAndNoClaimsKeepTheirEmptyLines) {
  StoryRecord s = twin_story();
  s.role_ids.clear();
  s.claims.clear();
  const std::string twin = render_story_markdown(s);
  EXPECT_NE(twin.find("roleIds:\n\n---\n"), std::string::npos) << twin;
  EXPECT_TRUE(twin.ends_with("\n## Claims\n\n\n")) << twin;
}

TEST(StoryMarkdownTwin, NamesAndPercentages) {
  const std::pair<StoryStatus, const char*> statuses[] = {
      {StoryStatus::draft, "draft"}, {StoryStatus::ready_for_review, "readyforreview"},
      {StoryStatus::archived, "archived"}};
  for (const auto& [status, name] : statuses) EXPECT_EQ(front_matter_name(status), name);
  EXPECT_EQ(front_matter_name(StoryType::process_change), "processchange");
  EXPECT_EQ(front_matter_name(ClaimClassification::model_inference), "modelinference");
  EXPECT_EQ(front_matter_name(ClaimClassification::user_estimate), "userestimate");

  // The percentage is rounded, not cut: 0.456 gives 46%. 0.35f is stored slightly below 0.35 and
  // must still give 35%.
  const std::pair<float, const char*> percents[] = {
      {0.0f, "0%"}, {0.75f, "75%"}, {0.35f, "35%"}, {0.456f, "46%"}, {1.0f, "100%"}};
  for (const auto& [confidence, percent] : percents) {
    // A single claim comes back without a line break at its end; the one closing the full text is
    // added around these lines.
    const std::string line = render_claim_lines(
        {{"c", "t", ClaimClassification::user_estimate, confidence, {}, true, ""}});
    EXPECT_EQ(line, std::string{"- [userestimate | "} + percent + "] t") << confidence;
  }
  EXPECT_EQ(render_list_section({}), "_Not captured._");
}

}  // namespace
}  // namespace tw::records
