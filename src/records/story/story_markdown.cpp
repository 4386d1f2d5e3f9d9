/*
 * Builds a story's Markdown page by appending to one string: the front matter between two ---
 * lines, the title and summary, the content sections and last the claims. The list and claim
 * helpers return text without a final line feed, and their caller adds the spacing. Enum values go
 * through json::enum_text and then lose their underscores and capitals. The page is only returned;
 * nothing here touches the disk.
 */
#include "records/story/story_markdown.hpp"

#include <cstdio>

#include "json/record.hpp"

namespace tw::records {

namespace {

// Lowers A to Z by arithmetic, so the result does not depend on the locale; other bytes pass
// unchanged. For example Ready_For_Review becomes readyforreview.
std::string run_together(std::string_view text) {
  std::string name;
  name.reserve(text.size());
  for (const char c : text) {
    if (c == '_') continue;
    name.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return name;
}

// An empty body still leaves its heading on the page.
void section(std::string& out, std::string_view heading, std::string_view body) {
  out.append(heading).append("\n\n").append(body).append("\n\n");
}

}  // namespace

std::string front_matter_name(StoryStatus status) { return run_together(json::enum_text(status)); }
std::string front_matter_name(StoryType type) { return run_together(json::enum_text(type)); }
std::string front_matter_name(ClaimClassification classification) {
  return run_together(json::enum_text(classification));
}

std::string render_list_section(const std::vector<std::string>& items) {
  if (items.empty()) return "_Not captured._";
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += '\n';
    out.append("- ").append(items[i]);
  }
  return out;
}

std::string render_claim_lines(const std::vector<StoryClaim>& claims) {
  std::string out;
  for (std::size_t i = 0; i < claims.size(); ++i) {
    if (i > 0) out += '\n';
    // Whole percent, a tie going to the even neighbour.
    char percent[64];
    // For example 0.125 gives 12.5 and prints 12, while 0.375 gives 37.5 and prints 38. The value
    // is not clamped, but even the largest float needs only about 40 characters, so the buffer
    // holds it.
    std::snprintf(percent, sizeof percent, "%.0f",
                  static_cast<double>(claims[i].confidence * 100.0f));
    out.append("- [")
        .append(front_matter_name(claims[i].classification))
        .append(" | ")
        .append(percent)
        .append("%] ")
        .append(claims[i].text);
  }
  return out;
}

std::string render_story_markdown(const StoryRecord& story) {
  const StoryContent& c = story.content;
  std::string out = "---\n";
  out.append("storyId: ").append(story.story_id).append("\n");
  // Written as a JSON string so that a colon or quote in the title cannot break the front matter;
  // the heading below takes the title as it is.
  out.append("title: ").append(json::write_compact(story.title)).append("\n");
  out.append("status: ").append(front_matter_name(story.status)).append("\n");
  out.append("storyType: ").append(front_matter_name(story.story_type)).append("\n");
  out.append("revision: ").append(std::to_string(story.revision)).append("\n");
  out.append("roleIds:\n");
  if (story.role_ids.empty()) out.append("\n");
  for (const std::string& role_id : story.role_ids) out.append("  - ").append(role_id).append("\n");
  out.append("---\n\n");
  out.append("# ").append(story.title).append("\n\n");
  out.append(c.summary).append("\n\n");
  section(out, "## Situation", c.situation);
  section(out, "## Problem or Opportunity", c.problem_or_opportunity);
  section(out, "## Responsibilities", render_list_section(c.responsibilities));
  section(out, "## Constraints", render_list_section(c.constraints));
  section(out, "## Actions and Decisions", render_list_section(c.actions_and_decisions));
  section(out, "## Tools and Systems", render_list_section(c.tools_and_systems));
  section(out, "## Stakeholders", render_list_section(c.stakeholders));
  section(out, "## Outcomes", render_list_section(c.outcomes));
  section(out, "## Metrics", render_list_section(c.metrics));
  section(out, "## Lessons Learned", render_list_section(c.lessons_learned));
  section(out, "## Operating Philosophy", render_list_section(c.operating_philosophy));
  // The claim lines end without a line feed, so the one added here closes the last of them.
  out.append("## Claims\n\n").append(render_claim_lines(story.claims)).append("\n");
  return out;
}

}  // namespace tw::records
