#pragma once
// The text functions behind the work-history candidate extraction: finding accomplishment
// statements under a resume's work-history headings, and the skills, tools, metrics and missing
// story fields of one statement. Pure: fixed word lists and compiled patterns, and the system's
// English word list (read once) to tell a hyphenated word from one broken at a line's end.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "services/import/line_marks.hpp"

namespace tw::services {

struct WorkHistoryFragment {
  std::string text;
  std::optional<std::string> heading;
  std::uint64_t line = 0;  // from 1
  bool operator==(const WorkHistoryFragment&) const = default;
};

struct TextRange {
  std::size_t start = 0;
  std::size_t end = 0;  // one past the last byte
};

std::span<const std::string_view> work_history_headings();
std::span<const std::string_view> other_section_headings();
// Exactly when the scan takes the line for a work section's title, whatever decorates it.
bool is_work_section_title(std::string_view line);

// The statements, and the lines the scan took for section titles (as written, marks removed),
// so an answer can say why a resume gave nothing.
// A role block of a work section that no statement stands under (a heading alone, or one whose
// body is only a description): its heading joined as a fragment's is, and its first line.
struct UnstatedRole {
  std::string heading;
  std::uint64_t line = 0;  // from 1
  bool operator==(const UnstatedRole&) const = default;
};
struct WorkHistoryScan {
  std::vector<WorkHistoryFragment> fragments;
  std::vector<std::string> section_titles;
  bool work_section_found = false;
  // Its employer is registered as a candidate's is; no candidate is made for it.
  std::vector<UnstatedRole> unstated_roles;
};
// With `marks` (one for each line of `text`, services/import/line_marks.hpp), the document's own
// form is evidence beside the words: where a work section sets some lines apart by weight or
// size, such a line is a heading's, and a line in the body's weight that begins with a verb a
// statement. Marks that do not fit the text are passed over.
WorkHistoryScan scan_work_history(std::string_view text, std::span<const import::LineMark> marks = {});
std::vector<WorkHistoryFragment> scan_work_history_fragments(std::string_view text);

// The rest of the line after the first matching phrase, leading separators removed.
std::optional<std::string_view> match_section_heading(std::string_view line,
                                                      std::span<const std::string_view> headings);
std::optional<TextRange> find_date_range(std::string_view text);
// Exactly when read_role_heading (role_heading.hpp) reads the line.
bool is_role_heading_line(std::string_view text);
// One of the action verbs or a resume verb in the past, leading and trailing non-letters and
// ASCII case aside: what begins a statement and never a heading.
bool is_action_verb(std::string_view word);
// Any resume verb, in the past or the present ("Ship", "Mentor"): a statement may begin with it.
bool is_resume_verb(std::string_view word);
bool is_outcome_fragment(std::string_view text);
std::vector<std::string> split_outcome_sentences(std::string_view text);

std::vector<std::string> infer_candidate_skills(std::string_view text);
std::vector<std::string> detect_candidate_tools(std::string_view text);
std::vector<std::string> detect_candidate_metrics(std::string_view text);
std::vector<std::string> candidate_missing_fields(std::string_view text);
// The same, with the metric and tool findings of the text already at hand.
std::vector<std::string> candidate_missing_fields(std::string_view text, bool has_metric,
                                                  bool has_tool);

}  // namespace tw::services
