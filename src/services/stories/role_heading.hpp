#pragma once
// The one reader of employment-history role headings ("Senior Engineer | Acme | 2019–present",
// "Product Owner, Pied Piper, 2015–2017", "Consultant at Wayne Enterprises"): what a heading
// says, or why it names no role. Pure: the resume scan asks it whether a line is a heading, the
// role inference and the employer registration ask it what the heading says.

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_error.hpp"

namespace tw::services {

// What an employment-history heading says: the organisation, the title with the dates cut
// out, the years and whether the role is current.
struct RoleHeading {
  std::string organization;
  std::string title;
  std::optional<std::string> start_date;
  std::optional<std::string> end_date;
  bool is_current = false;
};

// Whether a piece of a heading is an organisation the caller already knows.
using KnownOrganization = std::function<bool(std::string_view)>;

// role_inference_failed when the heading does not name both an organisation and a title, and
// for a line that reads as a sentence. Where the pieces do not tell which is which, a piece
// `known` accepts is the organisation; success never depends on `known`.
std::expected<RoleHeading, AppError> read_role_heading(std::string_view heading, const KnownOrganization& known = {});

// "present", "current", "now" or "today" as the end of a role; the first two as words
// anywhere, the last two after a dash or "to". Words are letters and digits of any script.
bool names_current(std::string_view text);

// A line of dates alone: "2013 – 2015", "Jan 2018 – Mar 2020", "(03/2019 - now)", "Present".
bool is_date_only_line(std::string_view text);

// The line names a year or a current end.
bool names_dates(std::string_view text);

// A line no heading is: it ends as a sentence does (an abbreviation such as "Inc." aside),
// begins with an action verb, or holds a percentage.
bool reads_as_sentence(std::string_view text);

}  // namespace tw::services
