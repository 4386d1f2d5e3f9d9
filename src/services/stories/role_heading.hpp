#pragma once
// The one reader of employment-history role blocks: the header of a role as resumes print it,
// over as many lines as its block has, joined by " | " ("Senior Engineer | Acme | 2019–present",
// "Co-Founder & CTO, Brightloop – Austin, TX | June 2023 – present", "Consultant at Wayne
// Enterprises"). Its pieces are classified by what they are (dates, duration, location, title,
// organisation) in any order: what the block says, or why it names no role. Pure: the resume
// scan asks it what each header line holds and whether a block is a role, the role inference
// and the employer registration ask it what the block says.

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_error.hpp"

namespace tw::services {

// What an employment-history heading says: the organisation, the title with the dates cut
// out, where the role was held, the years and whether the role is current.
struct RoleHeading {
  std::string organization;
  std::string title;
  std::optional<std::string> location;
  std::optional<std::string> start_date;
  std::optional<std::string> end_date;
  bool is_current = false;
};

// Whether a piece of a heading is an organisation the caller already knows.
using KnownOrganization = std::function<bool(std::string_view)>;

// role_inference_failed when the heading does not name both an organisation and a title, and
// for a line that reads as a sentence. A location is never the organisation. Where the pieces
// do not tell which is which, a piece `known` accepts is the organisation; success never
// depends on `known`.
std::expected<RoleHeading, AppError> read_role_heading(std::string_view heading, const KnownOrganization& known = {});

// "present", "current", "now" or "today" where dates stand: as the end of a date range ("2019 –
// present", "2017 to today"), or alone as the whole dates piece ("Present", "(Current)").
// "Current Health" names no current end.
bool names_current(std::string_view text);

// A line of dates alone: "2013 – 2015", "Jan 2018 – Mar 2020", "(03/2019 - now)", "Present".
bool is_date_only_line(std::string_view text);

// The line names a year or a current end.
bool names_dates(std::string_view text);

// A line no heading is: it ends as a sentence does (an abbreviation such as "Inc." aside),
// begins with an action verb in the past, or holds a percentage.
bool reads_as_sentence(std::string_view text);

// What one line of a role's header holds. A line is heading-like when it is short, reads as
// names, titles, places and dates rather than prose, and is no label ("Tools: Python, SQL").
struct HeadingLineKinds {
  bool heading_like = false;
  bool dates = false;     // a year or date range
  bool duration = false;  // "2 years 10 months"
  bool location = false;  // "Austin, TX", "Busan, S.Korea", "Remote"
  bool title = false;     // a piece with a job-title word
  bool other = false;     // any other piece: an organisation, a team
  // Dates, a duration or a place and nothing else: what many layouts print after a role's
  // statements.
  bool details_only() const { return heading_like && (dates || duration || location) && !title && !other; }
};
HeadingLineKinds inspect_heading_line(std::string_view line);

// A piece that is a place: `City, ST` with a US state or Canadian province code (or a state's
// name), `City, Country` with a country's English name (ICU's display names, "S.Korea" for
// "South Korea"), a country alone, "Remote", "Hybrid", "On-site", also in brackets.
bool is_location(std::string_view piece);
// A city of several words that its own words make ("Salt Lake City", "Rio de Janeiro", "San Luis
// Obispo"), not a name with a city run into it ("Lakeshore Public Radio Chicago").
bool is_city_of_its_own_words(std::string_view text);

// A heading line as the user reads it: Markdown heading and emphasis marks dropped (and then
// white space as single spaces) ("### **Acme Corp**" is "Acme Corp").
std::string heading_without_markup(std::string_view line);

// The piece ends in a legal form or a kind of institution ("Initech Inc.", "Globex Labs").
bool names_organization(std::string_view piece);

// The piece holds a job-title word ("Senior Analyst", "Co-Founder & CTO") and ends in no legal
// form or institution's word ("Principal Financial Group" is an organisation).
bool names_job_title(std::string_view piece);

// Where the dates and durations that end the line begin ("Kestrel Dy- Apr 2019–Aug 2022" gives
// the place of "Apr"); the line's size when it ends in none.
std::size_t trailing_dates_at(std::string_view line);

// A line that labels a role's statements rather than naming anything: "Highlights", "Key
// Achievements", "Responsibilities:", "Tools & Technologies".
bool is_section_label(std::string_view line);

}  // namespace tw::services
