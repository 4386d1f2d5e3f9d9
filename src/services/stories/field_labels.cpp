#include "services/stories/field_labels.hpp"

#include <array>
#include <string>
#include <utility>

#include "core/ascii_case.hpp"
#include "core/unicode_text.hpp"
#include "core/white_space.hpp"

namespace tw::services {

namespace {

// The labels, in ASCII lower case with single spaces, and the field each names. A label alone
// on its line is a phrase no name ends in ("Employer", not "Company": "Verity Mutual Insurance"
// above "Company" is one name); before a colon the shorter words label too.
struct Label {
  std::string_view text;
  RoleField field;
  bool alone;
};
constexpr std::array<Label, 25> labels{{
    {"dates", RoleField::dates, true},
    {"period", RoleField::dates, true},
    {"time period", RoleField::dates, true},
    {"from - to", RoleField::dates, true},
    {"date", RoleField::dates, false},
    {"occupation or position held", RoleField::title, true},
    {"position held", RoleField::title, true},
    {"position", RoleField::title, true},
    {"job title", RoleField::title, true},
    {"title", RoleField::title, false},
    {"occupation", RoleField::title, false},
    {"role", RoleField::title, false},
    {"name and address of employer", RoleField::employer, true},
    {"name of employer", RoleField::employer, true},
    {"employer", RoleField::employer, true},
    {"employer name", RoleField::employer, true},
    {"company name", RoleField::employer, true},
    {"name of organisation", RoleField::employer, true},
    {"name of organization", RoleField::employer, true},
    {"company", RoleField::employer, false},
    {"organisation", RoleField::employer, false},
    {"organization", RoleField::employer, false},
    {"type of business or sector", RoleField::sector, true},
    {"sector", RoleField::sector, false},
    {"industry", RoleField::sector, false},
}};

// The text's words in ASCII lower case, single spaces between, a dash of any kind as "-".
std::string folded(std::string_view text) {
  std::string out;
  for (std::string_view word : split_white_space(text)) {
    if (word == "\u2013" || word == "\u2014") word = "-";
    if (!out.empty()) out += ' ';
    out += ascii_lower(word);
  }
  return out;
}

std::optional<RoleField> label_of(std::string_view text, bool alone) {
  const std::string key = folded(text);
  for (const Label& label : labels)
    if (key == label.text && (label.alone || !alone)) return label.field;
  return std::nullopt;
}

}  // namespace

std::optional<FieldLabel> read_field_label(std::string_view line) {
  line = trim_white_space(line);
  if (line.empty() || line.size() > 80 || !(line[0] >= 'A' && line[0] <= 'Z')) return std::nullopt;
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) {
    if (auto field = label_of(line, true)) return FieldLabel{*field, {}};
    return std::nullopt;
  }
  auto field = label_of(line.substr(0, colon), false);
  if (!field) return std::nullopt;
  return FieldLabel{*field, trim_white_space(line.substr(colon + 1))};
}

}  // namespace tw::services
