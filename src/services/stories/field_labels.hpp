#pragma once
// Labelled fields of a role block, as form-like layouts print them: "Dates" above "Jan 2023 –
// Present", "Occupation or position held" above the title, "Name and address of employer" above
// the organisation (after the role's activities in some), or "Employer: Acme Corp" on one line.
// The label names the field its value fills and is no piece of the role itself. Pure.

#include <optional>
#include <string_view>

namespace tw::services {

enum class RoleField { dates, title, employer, sector };

struct FieldLabel {
  RoleField field = RoleField::dates;
  std::string_view value;  // what follows the label on its line ("Acme Corp" of "Employer: Acme Corp"); empty where it stands alone
};

// The line is a field label, alone or before its value after a colon.
std::optional<FieldLabel> read_field_label(std::string_view line);

}  // namespace tw::services
