/*
 * Renders a fixed set of invented resumes in many layouts and writes each one as Markdown, Word
 * and PDF for tests that know the right answers. Each layout function turns one truth record into
 * a Markdown text and an HTML page side by side, sharing the date, list and section helpers.
 * render_resume_corpus writes both, has pandoc make the Word file from the HTML, and then prints
 * the same HTML to PDF through the browser. The truths and layouts are constant tables, so the
 * results can point into them.
 */
#include "support/resume_corpus.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <array>
#include <cerrno>
#include <fstream>

#include "support/browser_print.hpp"

// POSIX leaves this declaration to the program. It is handed to each child, so pandoc runs with
// this process's environment, PATH included.
extern char** environ;

namespace tw::testing {

namespace fs = std::filesystem;

namespace {

// The expected answers. Roles run newest first, an empty end means a current role, months count
// from 1 and each role has at least one statement; the layouts lean on these rules. The key
// becomes part of file names. The data mixes in harder cases on purpose of coverage: places such
// as "Remote" and "Hybrid", an accented name, ampersands, and two neighbouring roles at one
// employer.
const std::vector<TruthResume> truths = {
    {"jane",
     "Jane Roe",
     "jane.roe@example.com · (512) 555-0142 · Austin, TX",
     "Engineer and founder with eleven years of work on data platforms and consumer products.",
     {
         {"Brightloop", "Co-Founder & CTO", "Austin, TX", {2023, 6}, std::nullopt,
          {"Raised a $2M seed round and hired the first six engineers",
           "Architected the event pipeline that now serves 40,000 daily users",
           "Shipped the mobile app in nine weeks with a team of three"}},
         {"Hooli", "Software Engineer", "Palo Alto, CA", {2016, 10}, MonthYear{2023, 5},
          {"Migrated 120 batch jobs from cron to a managed scheduler",
           "Reduced checkout latency by 35% by caching pricing rules",
           "Mentored four new graduates through their first year"}},
         {"Initrode Inc.", "DevOps Engineer", "Busan, South Korea", {2015, 9}, MonthYear{2016, 8},
          {"Automated server provisioning for 300 hosts using Terraform",
           "Cut deployment time from two hours to ten minutes"}},
         {"Globex Analytics", "Data Analyst", "New York, NY", {2013, 7}, MonthYear{2015, 8},
          {"Built the weekly revenue dashboards used by sales leadership",
           "Spearheaded a data quality review that found $400K in billing errors"}},
         {"Current Health", "Data Engineering Intern", "Remote", {2012, 6}, MonthYear{2013, 5},
          {"Developed ETL scripts that loaded device readings into the warehouse"}},
     },
     {"University of Texas at Austin", "B.S. Computer Science, 2012"},
     {"Go, Python, SQL, Kubernetes, Terraform"},
     {"Founder Fellowship, 2023", "Hooli Engineering Award, 2020"},
     {"English (native)", "Korean (conversational)"}},
    {"arjun",
     "Arjun Mehta",
     "arjun.mehta@example.org · +1 416 555 0199 · Toronto, ON",
     "Researcher and product manager who turns speech and sensor research into products.",
     {
         {"Umbrella Labs", "Senior Research Scientist", "Toronto, ON", {2023, 1}, std::nullopt,
          {"Published three papers on low-resource speech recognition",
           "Led a group of five researchers building on-device models",
           "Filed two patents on streaming model compression"}},
         // A second role at the same organisation.
         {"Umbrella Labs", "Research Scientist", "Toronto, ON", {2021, 1}, MonthYear{2022, 12},
          {"Built a speech corpus of 2,000 hours from licensed call recordings",
           "Cut model training time in half by moving to mixed precision"}},
         {"Stark Industries", "Product Manager", "Chicago, IL", {2018, 3}, MonthYear{2020, 12},
          {"Launched a fleet telemetry product that reached $5M in annual revenue",
           "Negotiated data sharing agreements with three hardware partners"}},
         {"Vandelay Industries GmbH", "Product Analyst", "Berlin, Germany", {2016, 5}, MonthYear{2018, 2},
          {"Designed the pricing experiments behind a 12% margin increase",
           "Co-authored the quarterly market report for the executive board"}},
         {"Soylent Corp", "Associate Consultant", "Hybrid", {2014, 9}, MonthYear{2016, 4},
          {"Delivered supply chain assessments for eight retail clients",
           "Streamlined the proposal process so bids went out in half the time"}},
     },
     {"University of Waterloo", "M.Math Statistics, 2014"},
     {"PyTorch, Kaldi, SQL, roadmapping, experiment design"},
     {"Best Paper Award, Interspeech 2022"},
     {"English", "Hindi", "German (B2)"}},
    {"maria",
     "Maria López",
     "maria.lopez@example.net · (206) 555-0175 · Seattle, WA",
     "Growth and marketing lead for consumer software, from first campaigns to a team of twelve.",
     {
         {"Pied Piper", "Head of Growth", "San Francisco, CA", {2022, 4}, std::nullopt,
          {"Grew weekly active users from 80,000 to 250,000 in eighteen months",
           "Rebuilt the onboarding funnel and raised activation by 22%"}},
         {"Wayne Enterprises", "Marketing Manager", "Seattle, WA", {2019, 2}, MonthYear{2022, 3},
          {"Ran a partner marketing program across 14 regional offices",
           "Increased qualified leads by 40% through a new webinar series"}},
         {"Dunder Mifflin Paper Company", "Regional Sales Associate", "Scranton, PA", {2016, 8}, MonthYear{2019, 1},
          {"Exceeded the annual sales quota in each of three years",
           "Onboarded and trained nine new account representatives"}},
         {"Cyberdyne Systems", "Operations Intern", "Sydney, Australia", {2016, 1}, MonthYear{2016, 7},
          {"Organized the inventory audit of two distribution centers"}},
         {"Daily Planet", "Editorial Assistant", "Vancouver, BC", {2014, 5}, MonthYear{2015, 12},
          {"Edited and published forty feature articles",
           "Coordinated the newsroom move to a new content system"}},
     },
     {"University of Washington", "B.A. Communications, 2014"},
     {"Lifecycle marketing, SQL, Amplitude, HubSpot"},
     {"Marketing Team of the Year, 2021"},
     {"Spanish (native)", "English", "Portuguese (basic)"}},
};

// ---------------------------------------------------------------- text pieces

constexpr std::array<std::string_view, 12> short_months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// Both month tables are indexed with month - 1, so a month outside 1 to 12 would read past the
// array. Nothing here checks it; the dates in the table must be valid.
constexpr std::array<std::string_view, 12> long_months = {"January", "February", "March",     "April",
                                                          "May",     "June",     "July",      "August",
                                                          "September", "October", "November", "December"};

std::string short_month(MonthYear d) { return compose("{} {}", short_months[d.month - 1], d.year); }
std::string long_month(MonthYear d) { return compose("{} {}", long_months[d.month - 1], d.year); }
// Adds the full stop of an abbreviation except for May, which is already the whole word: month 10
// of 2016 gives "Oct. 2016", month 5 of 2023 gives "May 2023".
std::string dotted_month(MonthYear d) {
  const std::string_view m = short_months[d.month - 1];
  return compose("{}{} {}", m, m == "May" ? "" : ".", d.year);
}
// Pads the month to two digits by hand, because compose only inserts values and has no width
// options: month 6 of 2023 becomes "06/2023", month 10 stays "10/2016".
std::string numeric_month(MonthYear d) { return compose("{}{}/{}", d.month < 10 ? "0" : "", d.month, d.year); }
// Drops the month, so layouts using this form show less than the truth record holds. A role from
// January to July 2016 reads "2016 – 2016".
std::string year(MonthYear d) { return std::to_string(d.year); }

using DateForm = std::string (*)(MonthYear);

// Joins both ends with the given dash, which must bring its own spaces. The word in `present`
// replaces the end date of a current role and does not go through `form`, so its spelling and case
// are the caller's: June 2023 with no end gives "Jun 2023 – Present" in d_short and "June 2023 –
// present" in d_long.
std::string dates(const TruthRole& r, DateForm form, std::string_view dash, std::string_view present) {
  return form(r.start) + std::string(dash) + (r.end ? form(*r.end) : std::string(present));
}
// The d_ functions fix one combination of month form, separator and word for a current role, so a
// layout can call the same one for its HTML and its Markdown and both show identical dates.
std::string d_short(const TruthRole& r) { return dates(r, short_month, " – ", "Present"); }
std::string d_long(const TruthRole& r) { return dates(r, long_month, " – ", "present"); }
std::string d_numeric(const TruthRole& r) { return dates(r, numeric_month, " – ", "Current"); }
std::string d_years(const TruthRole& r) { return dates(r, year, " – ", "Present"); }
std::string d_dotted(const TruthRole& r) { return dates(r, dotted_month, " – ", "Present"); }
// Uses a plain hyphen where the other year form has an en dash, and "Now" for a current role:
// "2016 - 2023", "2023 - Now".
std::string d_hyphen(const TruthRole& r) { return dates(r, year, " - ", "Now"); }
std::string d_to(const TruthRole& r) { return dates(r, short_month, " to ", "Today"); }

// Counted as a profile site counts it: both end months included, current roles up to the
// month the corpus was written.
std::string duration(const TruthRole& r) {
  // A fixed month instead of the clock keeps the output the same on every run. For a role begun in
  // June 2023 this gives 3 * 12 + 6 + 1 = 43 months, or "3 years 7 months".
  const MonthYear end = r.end.value_or(MonthYear{2026, 12});
  // The month difference may be negative and is made up by the years. October 2016 to May 2023 is
  // 7 * 12 - 5 + 1 = 80, printed as "6 years 8 months"; the + 1 counts the starting month too.
  const int months = (end.year - r.start.year) * 12 + (end.month - r.start.month) + 1;
  const int y = months / 12;
  const int m = months % 12;
  std::string out;
  // A zero part is left out: 12 months print as "1 year" and 7 months as "7 months", with the
  // joining space added only when years came first. The result would be empty only for a count of
  // zero, which needs an end before the start.
  if (y > 0) out = compose("{} year{}", y, y == 1 ? "" : "s");
  if (m > 0) out += compose("{}{} month{}", out.empty() ? "" : " ", m, m == 1 ? "" : "s");
  return out;
}

// Makes text fit for HTML content and double-quoted attributes. It goes over the input once, so
// the ampersands it writes are not escaped again. Bytes of multi-byte UTF-8 characters fall
// through to the default and stay intact. Text that has been through here must not be passed
// again, or "&amp;" would show on the page.
std::string esc(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

// ---------------------------------------------------------------- HTML pieces

constexpr std::string_view base_css =
    "body{font-family:'DejaVu Sans',Arial,sans-serif;font-size:10pt;line-height:1.35;margin:0;color:#111}"
    "h1{font-size:20pt;margin:0 0 2pt}h2{font-size:12pt;margin:12pt 0 4pt;border-bottom:1px solid #999}"
    "h3{font-size:10.5pt;margin:8pt 0 1pt}p{margin:0}ul{margin:2pt 0 6pt;padding-left:16pt}"
    ".role{margin-top:7pt}.row{display:flex;justify-content:space-between}.muted{color:#555}"
    ".right{text-align:right}";

// The layout's own rules come after the shared ones, so at equal specificity they win:
// running_header's 15pt body replaces the 10pt given here. `body` is inserted as markup and must
// already be escaped. The charset line is needed for the bullets, dashes and accents to be read as
// UTF-8.
std::string page(std::string_view css, std::string_view body) {
  return compose("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><style>{}{}</style></head>"
                     "<body>\n{}\n</body></html>\n",
                     base_css, css, body);
}

// A list whose marker Chromium prints as text ("• "), or CSS's disc (drawn, no text) when
// `marker` is empty.
std::string html_list(const std::vector<std::string>& items, std::string_view marker) {
  // The marker lands inside a single-quoted CSS string within a double-quoted attribute and is not
  // escaped, so it must contain neither kind of quote. The two spaces after it keep the glyph
  // apart from the text.
  std::string out = marker.empty() ? "<ul>" : compose("<ul style=\"list-style-type:'{}  '\">", marker);
  for (const auto& i : items) out += "<li>" + esc(i) + "</li>";
  return out + "</ul>\n";
}

// Items go in unescaped, one per line, behind whatever glyph the layout wants. Many of these
// glyphs are not list marks in Markdown, so the lines stay plain text with a bullet character. An
// empty list gives an empty string, with no stray blank line.
std::string md_list(const std::vector<std::string>& items, std::string_view glyph, std::string_view indent = "") {
  std::string out;
  for (const auto& i : items) out += compose("{}{} {}\n", indent, glyph, i);
  return out;
}

// Opens the page with name, contact and, by default, the summary. The work section's heading is
// left to the layout, since its wording is one of the things that varies.
std::string html_top(const TruthResume& r, bool summary = true) {
  std::string out = compose("<h1>{}</h1><p class=\"muted\">{}</p>\n", esc(r.owner), esc(r.contact));
  if (summary) out += compose("<h2>Summary</h2><p>{}</p>\n", esc(r.summary));
  return out;
}

// Markdown counterpart of html_top. `heading` goes only in front of "Summary", so an empty one
// yields a bare line; a style that also needs a closing mark, such as bold, has to be written out
// by the layout.
std::string md_top(const TruthResume& r, bool summary = true, std::string_view heading = "## ") {
  std::string out = compose("# {}\n{}\n\n", r.owner, r.contact);
  if (summary) out += compose("{}Summary\n{}\n\n", heading, r.summary);
  return out;
}

// Sections that stand apart from the summary and the work history. A layout passes a list of them,
// and the order of that list is the order in which they are printed.
enum class Other { education, skills, awards, languages, interests };

std::string_view other_title(Other o) {
  switch (o) {
    case Other::education: return "Education";
    case Other::skills: return "Skills";
    case Other::awards: return "Honors & Awards";
    case Other::languages: return "Languages";
    case Other::interests: return "Interests";
  }
  // Reached only by a value outside the enumeration. The switch has no default, so that a compiler
  // with the usual warnings can point out a newly added section that was not handled.
  return {};
}

std::vector<std::string> other_lines(const TruthResume& r, Other o) {
  switch (o) {
    case Other::education: return r.education;
    case Other::skills: return r.skills;
    case Other::awards: return r.awards;
    case Other::languages: return r.languages;
    // The same line for each person, because the truth records hold no interests. A layout that
    // shows this section therefore prints text that has no counterpart in the record.
    case Other::interests: return {"Trail running, community radio, chess"};
  }
  return {};
}

// Sections after the work section, as headings with plain lines (awards as a list).
std::string html_others(const TruthResume& r, std::initializer_list<Other> which, bool caps = false) {
  std::string out;
  for (const Other o : which) {
    std::string title(other_title(o));
    // Capitals are applied before escaping, so that the letters of "&amp;" in "Honors & Awards"
    // are left alone. The step through unsigned char is needed because toupper is undefined for
    // negative char values.
    if (caps)
      for (char& c : title) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    out += "<h2>" + esc(title) + "</h2>";
    if (o == Other::awards) {
      out += html_list(other_lines(r, o), "•");
    } else {
      for (const auto& line : other_lines(r, o)) out += "<p>" + esc(line) + "</p>";
    }
    out += "\n";
  }
  return out;
}

// Markdown counterpart of html_others; a layout should pass both the same sections in the same
// order. `heading` and `close` wrap the title: "## " with nothing gives a heading, "**" on both
// sides a bold line, and two empty strings a bare line. The line break before each title separates
// it from the section above.
std::string md_others(const TruthResume& r, std::initializer_list<Other> which, std::string_view heading = "## ",
                      bool caps = false, std::string_view close = "") {
  std::string out;
  for (const Other o : which) {
    std::string title(other_title(o));
    if (caps)
      for (char& c : title) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    out += compose("\n{}{}{}\n", heading, title, close);
    if (o == Other::awards) {
      out += md_list(other_lines(r, o), "-");
    } else {
      for (const auto& line : other_lines(r, o)) out += line + "\n";
    }
  }
  return out;
}

// ---------------------------------------------------------------- layouts
//
// A `.row` holds a tab between its two sides: the browser lays them apart and drops it, while
// the Word rendering keeps the gap a Word user sees between a heading and its dates.

// `Co-Founder & CTO, Brightloop – Austin, TX` with the dates right-aligned on the same line.
LayoutRendering title_org_city_line(const TruthResume& r) {
  std::string html = html_top(r) + "<h2>EXPERIENCE</h2>\n";
  std::string md = md_top(r) + "## EXPERIENCE\n";
  for (const auto& x : r.roles) {
    // The heading is kept raw, so Markdown receives "Co-Founder & CTO" as it is, while the HTML
    // escapes the joined string once.
    const std::string head = compose("{}, {} – {}", x.title, x.organization, x.location);
    html += compose("<div class=\"role\"><div class=\"row\"><b>{}</b>\t<span>{}</span></div>{}</div>\n", esc(head),
                        esc(d_short(x)), html_list(x.statements, "•"));
    md += compose("\n**{}** · {}\n", head, d_short(x)) + md_list(x.statements, "•");
  }
  html += html_others(r, {Other::education, Other::skills}, true);
  md += md_others(r, {Other::education, Other::skills}, "## ", true);
  return {md, page("", html)};
}

// A title line above `Org | City, ST | Dates`; CSS's disc bullets (no glyph in the PDF text).
LayoutRendering title_above_pipe(const TruthResume& r) {
  std::string html = html_top(r) + "<h2>Work Experience</h2>\n";
  // Written out instead of calling md_top, which cannot put the closing asterisks after "Summary".
  // The same style is passed to md_others below as heading and close.
  std::string md = compose("# {}\n{}\n\n**Summary**\n{}\n\n**Work Experience**\n", r.owner, r.contact, r.summary);
  for (const auto& x : r.roles) {
    const std::string line = compose("{} | {} | {}", x.organization, x.location, d_short(x));
    html += compose("<div class=\"role\"><p><b>{}</b></p><p class=\"muted\">{}</p>{}</div>\n", esc(x.title), esc(line),
                        html_list(x.statements, ""));
    md += compose("\n{}\n{}\n\n", x.title, line) + md_list(x.statements, "-");
  }
  html += html_others(r, {Other::skills, Other::languages});
  md += md_others(r, {Other::skills, Other::languages}, "**", false, "**");
  return {md, page("", html)};
}

// `Org – City, ST` / `Title` / dates, under `Professional Experience:`.
LayoutRendering org_city_title_dates(const TruthResume& r) {
  std::string html = html_top(r) + "<h2>Professional Experience:</h2>\n";
  // The empty heading makes "Summary" a plain line, in keeping with the unmarked work heading here
  // and the unmarked titles from md_others below. Nothing in this Markdown but the name is marked
  // as a heading.
  std::string md = md_top(r, true, "") + "Professional Experience:\n";
  for (const auto& x : r.roles) {
    html += compose("<div class=\"role\"><p><b>{} – {}</b></p><p><i>{}</i></p><p>{}</p>{}</div>\n", esc(x.organization),
                        esc(x.location), esc(x.title), esc(d_long(x)), html_list(x.statements, "–"));
    md += compose("\n{} – {}\n{}\n{}\n", x.organization, x.location, x.title, d_long(x)) + md_list(x.statements, "-");
  }
  html += html_others(r, {Other::awards, Other::education});
  md += md_others(r, {Other::awards, Other::education}, "");
  return {md, page("", html)};
}

// `Org, City, ST` then `Title<TAB>Dates`.
LayoutRendering org_city_then_title_tab_dates(const TruthResume& r) {
  std::string html = html_top(r) + "<h2>Experience</h2>\n";
  std::string md = md_top(r) + "## Experience\n";
  for (const auto& x : r.roles) {
    html += compose("<div class=\"role\"><p><b>{}, {}</b></p><div class=\"row\"><i>{}</i>\t<span>{}</span></div>{}</div>\n",
                        esc(x.organization), esc(x.location), esc(x.title), esc(d_numeric(x)),
                        html_list(x.statements, "•"));
    md += compose("\n{}, {}\n{}\t{}\n", x.organization, x.location, x.title, d_numeric(x)) +
          md_list(x.statements, "•");
  }
  html += html_others(r, {Other::languages, Other::education});
  md += md_others(r, {Other::languages, Other::education});
  return {md, page("", html)};
}

// `• Org` / `City, ST` / `Title` / dates, the statements as `◦` sub-bullets.
LayoutRendering bullet_org_stack(const TruthResume& r) {
  // The outer list is opened by hand, because its items hold markup and a nested list, which
  // html_list would escape. It is closed after the loop, and each role closes its own item.
  std::string html = html_top(r) + "<h2>Employment</h2>\n<ul style=\"list-style-type:'•  '\">";
  std::string md = md_top(r) + "## Employment\n\n";
  for (const auto& x : r.roles) {
    html += compose("<li><b>{}</b><br>{}<br>{}<br>{}", esc(x.organization), esc(x.location), esc(x.title),
                        esc(d_short(x))) +
            html_list(x.statements, "◦") + "</li>";
    // The continuation lines and the sub-bullets are indented by two spaces to line up under the
    // text after the employer's bullet.
    md += compose("• {}\n  {}\n  {}\n  {}\n", x.organization, x.location, x.title, d_short(x)) +
          md_list(x.statements, "◦", "  ");
  }
  html += "</ul>\n" + html_others(r, {Other::education, Other::interests});
  md += md_others(r, {Other::education, Other::interests});
  return {md, page("", html)};
}

// `City, ST` / `Title` / dates / `Org`.
LayoutRendering city_title_dates_org(const TruthResume& r) {
  // Both tops are spelled out because this layout has no summary and goes straight from the
  // contact line to the work section.
  std::string md = compose("# {}\n{}\n\n**Work Experience**\n", r.owner, r.contact);
  std::string html = compose("<h1>{}</h1><p class=\"muted\">{}</p>\n<h2>Work Experience</h2>\n", esc(r.owner), esc(r.contact));
  for (const auto& x : r.roles) {
    html += compose("<div class=\"role\"><p class=\"muted\">{}</p><p><b>{}</b></p><p>{}</p><p>{}</p>{}</div>\n",
                        esc(x.location), esc(x.title), esc(d_long(x)), esc(x.organization), html_list(x.statements, "•"));
    md += compose("\n{}\n{}\n{}\n{}\n", x.location, x.title, d_long(x), x.organization) + md_list(x.statements, "•");
  }
  html += html_others(r, {Other::education, Other::skills});
  md += md_others(r, {Other::education, Other::skills}, "**", false, "**");
  return {md, page("", html)};
}

// Dates first on the heading line: `June 2023 – present Co-Founder & CTO, Brightloop – Austin, TX`.
LayoutRendering dates_first(const TruthResume& r) {
  std::string html = html_top(r) + "<h2>Career</h2>\n";
  std::string md = md_top(r) + "## Career\n";
  for (const auto& x : r.roles) {
    const std::string head = compose("{}, {} – {}", x.title, x.organization, x.location);
    // Non-breaking spaces hold the gap between dates and heading, since HTML collapses ordinary
    // ones. The Markdown has a single space there, so only the words tell where the dates end.
    html += compose("<div class=\"role\"><p><span>{}</span>&nbsp;&nbsp;<b>{}</b></p>{}</div>\n", esc(d_long(x)),
                        esc(head), html_list(x.statements, "▸"));
    md += compose("\n{} {}\n", d_long(x), head) + md_list(x.statements, "▸");
  }
  html += html_others(r, {Other::skills, Other::awards});
  md += md_others(r, {Other::skills, Other::awards});
  return {md, page("", html)};
}

// Dates, location and duration after the statements, as right-aligned dates read in text order.
LayoutRendering trailing_dates(const TruthResume& r) {
  std::string html = html_top(r) + "<h2>Experience</h2>\n";
  std::string md = md_top(r) + "## Experience\n";
  for (const auto& x : r.roles) {
    html += compose(
        "<div class=\"role\"><p><b>{}</b></p><p>{}</p>{}<p class=\"right muted\">{}</p><p class=\"right muted\">{}</p>"
        "<p class=\"right muted\">{}</p></div>\n",
        esc(x.title), esc(x.organization), html_list(x.statements, "•"), esc(d_short(x)), esc(x.location),
        esc(duration(x)));
    // The three closing lines follow the order of the HTML paragraphs. For the role at Cyberdyne
    // Systems they are "Jan 2016 – Jul 2016", "Sydney, Australia" and "7 months". The next role's
    // title comes after them, so a reader must not take these dates for that role's.
    md += compose("\n{}\n{}\n", x.title, x.organization) + md_list(x.statements, "•") +
          compose("{}\n{}\n{}\n", d_short(x), x.location, duration(x));
  }
  html += html_others(r, {Other::education, Other::languages});
  md += md_others(r, {Other::education, Other::languages});
  return {md, page("", html)};
}

// Each role a row: dates and location in a narrow left column, the role beside them.
LayoutRendering dates_left_column(const TruthResume& r) {
  std::string html = html_top(r) + "<h2>Professional Experience</h2>\n";
  std::string md = md_top(r) + "## Professional Experience\n";
  for (const auto& x : r.roles) {
    html += compose(
        "<div class=\"role\" style=\"display:grid;grid-template-columns:1.6in 1fr;column-gap:0.3in\">"
        "<div class=\"muted\"><p>{}</p><p>{}</p></div><div><p><b>{}</b></p><p>{}</p>{}</div></div>\n",
        esc(d_years(x)), esc(x.location), esc(x.title), esc(x.organization), html_list(x.statements, "•"));
    // Dates and place come first, as in the HTML source, where the left cell of each grid row
    // precedes the role beside it.
    md += compose("\n{}\n{}\n**{}**\n{}\n", d_years(x), x.location, x.title, x.organization) +
          md_list(x.statements, "-");
  }
  html += html_others(r, {Other::education, Other::skills});
  md += md_others(r, {Other::education, Other::skills});
  return {md, page("", html)};
}

// A sidebar (contact, education, skills, languages) beside the summary and experience.
LayoutRendering sidebar(const TruthResume& r) {
  std::string side = compose("<p class=\"muted\">{}</p>\n", esc(r.contact)) +
                     html_others(r, {Other::education, Other::skills, Other::languages}, true);
  std::string main = compose("<h1>{}</h1><h2>PROFILE</h2><p>{}</p>\n<h2>EXPERIENCE</h2>\n", esc(r.owner), esc(r.summary));
  // The side sections stand before the profile and the roles, matching the aside that precedes
  // main in the page. Contact details therefore sit right under the name here, while on the page
  // they open the sidebar.
  std::string md = compose("# {}\n{}\n", r.owner, r.contact) +
                   md_others(r, {Other::education, Other::skills, Other::languages}, "### ", true) +
                   compose("\n### PROFILE\n{}\n\n### EXPERIENCE\n", r.summary);
  for (const auto& x : r.roles) {
    main += compose("<div class=\"role\"><p><b>{} | {}</b></p><p class=\"muted\">{} | {}</p>{}</div>\n", esc(x.title),
                        esc(x.organization), esc(d_dotted(x)), esc(x.location), html_list(x.statements, "●"));
    md += compose("\n{} | {}\n{} | {}\n", x.title, x.organization, d_dotted(x), x.location) +
          md_list(x.statements, "●");
  }
  const std::string body = "<div style=\"display:grid;grid-template-columns:2.2in 1fr;column-gap:0.35in\"><aside>" +
                           side + "</aside><main>" + main + "</main></div>";
  // The extra rule makes headings smaller in the sidebar only; those in the main column keep the
  // shared size.
  return {md, page("aside h2{font-size:10.5pt}", body)};
}

// Two columns of sections: experience on the left, education, skills and awards on the right.
LayoutRendering two_column_sections(const TruthResume& r) {
  std::string left = "<h2>Experience</h2>\n";
  std::string md = md_top(r, true, "# ") + "# Experience\n";
  for (const auto& x : r.roles) {
    left += compose("<div class=\"role\"><p><b>{} at {}</b></p><p class=\"muted\">{} | {}</p>{}</div>\n", esc(x.title),
                        esc(x.organization), esc(d_to(x)), esc(x.location), html_list(x.statements, "■"));
    md += compose("\n{} at {}\n{} | {}\n", x.title, x.organization, d_to(x), x.location) + md_list(x.statements, "■");
  }
  // Becomes the right grid cell. In the Markdown these sections follow all the roles, so its order
  // is the left column in full and then the right one.
  const std::string right = html_others(r, {Other::education, Other::skills, Other::awards, Other::languages});
  md += md_others(r, {Other::education, Other::skills, Other::awards, Other::languages}, "# ");
  const std::string body = html_top(r) +
                           "<div style=\"display:grid;grid-template-columns:1fr 1fr;column-gap:0.4in\"><div>" + left +
                           "</div><div>" + right + "</div></div>";
  return {md, page("", body)};
}

// Two pages with a running header and footer; in the Markdown the furniture stands where the
// page broke, as text copied out of a PDF keeps it.
LayoutRendering running_header(const TruthResume& r) {
  std::string html = html_top(r) + "<h2>Work History</h2>\n";
  // Goes into the Markdown as text, but into the HTML result only as the header template returned
  // beside the page. The page body itself has no header or footer, so the Word file made from it
  // has none either.
  const std::string header = r.owner + " · Résumé";
  std::string md = header + "\n\n" + md_top(r) + "## Work History\n";
  for (std::size_t i = 0; i < r.roles.size(); ++i) {
    const auto& x = r.roles[i];
    html += compose("<div class=\"role\"><p><b>{} — {}</b></p><p class=\"muted\">{} · {}</p>{}</div>\n",
                        esc(x.organization), esc(x.title), esc(x.location), esc(d_hyphen(x)),
                        html_list(x.statements, "•"));
    md += compose("\n{} — {}\n{} · {}\n", x.organization, x.title, x.location, d_hyphen(x));
    for (std::size_t s = 0; s < x.statements.size(); ++s) {
      md += "• " + x.statements[s] + "\n";
      // Puts the page break after the first statement of the second role, so the furniture
      // interrupts a list. For Jane Roe, "Jane Roe · Page 1" and "Jane Roe · Résumé" stand between
      // the Hooli statements about batch jobs and checkout latency. The place is fixed; in the PDF
      // the break falls wherever the browser puts it.
      if (i == 1 && s == 0) md += compose("\n{} · Page 1\n\n{}\n\n", r.owner, header);
    }
  }
  html += html_others(r, {Other::education, Other::awards});
  md += md_others(r, {Other::education, Other::awards}) + compose("\n{} · Page 2\n", r.owner);
  // Large type so the resume runs over two pages.
  return {md, page("body{font-size:15pt;line-height:1.6}.role{margin-top:16pt}", html),
          compose("<div style=\"font-size:9px;width:100%;text-align:right;margin-right:0.5in\">{}</div>", esc(header)),
          compose("<div style=\"font-size:9px;width:100%;text-align:center\">{} · Page <span class=\"pageNumber\"></span></div>",
                      esc(r.owner))};
}

// `◆` statements with `◦` sub-points under a one-line `Title | Org | City | Dates` heading.
LayoutRendering diamond_bullets(const TruthResume& r) {
  std::string html = html_top(r) + "<h2>Relevant Experience</h2>\n";
  std::string md = md_top(r) + "## Relevant Experience\n";
  for (const auto& x : r.roles) {
    const std::string head = compose("{} | {} | {} | {}", x.title, x.organization, x.location, d_dotted(x));
    // Needs at least one statement in the role, as front() and begin() + 1 are undefined on an
    // empty list. The first statement becomes the main bullet and the others become its
    // sub-points.
    const std::vector<std::string> first{x.statements.front()};
    const std::vector<std::string> rest(x.statements.begin() + 1, x.statements.end());
    // A role with a single statement leaves `rest` empty, and then no nested list is written;
    // html_list would otherwise add an empty one. md_list needs no such check because it returns
    // nothing for no items.
    html += compose("<div class=\"role\"><p><b>{}</b></p><ul style=\"list-style-type:'◆  '\"><li>{}{}</li></ul></div>\n",
                        esc(head), esc(first.front()), rest.empty() ? "" : html_list(rest, "◦"));
    md += compose("\n{}\n", head) + md_list(first, "◆") + md_list(rest, "◦", "  ");
  }
  html += html_others(r, {Other::education, Other::awards});
  md += md_others(r, {Other::education, Other::awards});
  return {md, page("", html)};
}

// Markdown headings all the way down: `## Work Experience`, `### Title — Org`, an emphasised
// line of place and dates.
LayoutRendering markdown_headings(const TruthResume& r) {
  std::string html = html_top(r) + "<h2>Work Experience</h2>\n";
  std::string md = md_top(r) + "## Work Experience\n";
  for (const auto& x : r.roles) {
    // Both bullets are the plain kind: the empty marker gives the CSS disc, which leaves no glyph
    // in the PDF text, and the Markdown uses real "-" list items.
    html += compose("<h3>{} — {}</h3><p><i>{} · {}</i></p>{}\n", esc(x.title), esc(x.organization), esc(x.location),
                        esc(d_short(x)), html_list(x.statements, ""));
    md += compose("\n### {} — {}\n*{} · {}*\n\n", x.title, x.organization, x.location, d_short(x)) +
          md_list(x.statements, "-");
  }
  html += html_others(r, {Other::education, Other::languages});
  md += md_others(r, {Other::education, Other::languages});
  return {md, page("", html)};
}

// `**Experience**` as a bold line, an organisation line with its dates, the title below, `➤` statements.
LayoutRendering bold_title_arrows(const TruthResume& r) {
  std::string html = html_top(r) + "<h2>Experience</h2>\n";
  std::string md = compose("# {}\n{}\n\n**Summary**\n{}\n\n**Experience**\n", r.owner, r.contact, r.summary);
  for (const auto& x : r.roles) {
    html += compose("<div class=\"role\"><div class=\"row\"><b>{}</b>\t<span>{}</span></div><p><i>{}</i> · {}</p>{}</div>\n",
                        esc(x.organization), esc(d_to(x)), esc(x.title), esc(x.location), html_list(x.statements, "➤"));
    md += compose("\n**{}** {}\n*{}* · {}\n", x.organization, d_to(x), x.title, x.location) + md_list(x.statements, "➤");
  }
  html += html_others(r, {Other::awards, Other::interests});
  md += md_others(r, {Other::awards, Other::interests}, "**", false, "**");
  return {md, page("", html)};
}

// Roles grouped under their employer: `Org · City, ST` once, then `Title | Dates` for each role
// held there.
LayoutRendering roles_under_employer(const TruthResume& r) {
  std::string html = html_top(r) + "<h2>Experience</h2>\n";
  std::string md = md_top(r) + "## Experience\n";
  for (std::size_t i = 0; i < r.roles.size(); ++i) {
    const auto& x = r.roles[i];
    // Compares with the previous role only, so roles at one employer must be neighbours to share a
    // heading. Arjun Mehta's two Umbrella Labs roles do, and print it once. The place comes from
    // the first role of the group, so a later role with a different one would lose it.
    if (i == 0 || r.roles[i - 1].organization != x.organization) {
      html += compose("<p class=\"role\"><b>{}</b> · {}</p>\n", esc(x.organization), esc(x.location));
      md += compose("\n**{}** · {}\n", x.organization, x.location);
    }
    html += compose("<p><i>{}</i> | {}</p>{}", esc(x.title), esc(d_short(x)), html_list(x.statements, "•"));
    md += compose("*{}* | {}\n", x.title, d_short(x)) + md_list(x.statements, "•");
  }
  html += html_others(r, {Other::education, Other::skills});
  md += md_others(r, {Other::education, Other::skills});
  return {md, page("", html)};
}

// The names end up in file names and in the results. They must stay distinct even after "/" is
// turned into "_", or two layouts would write to the same files. A new entry adds one page per
// person and three results for each.
const std::vector<ResumeLayout> layouts = {
    {"title-org-city-line", title_org_city_line},
    {"title-above-pipe", title_above_pipe},
    {"org-city/title/dates", org_city_title_dates},
    {"org-city/title-tab-dates", org_city_then_title_tab_dates},
    {"bullet-org-stack", bullet_org_stack},
    {"city/title/dates/org", city_title_dates_org},
    {"dates-first", dates_first},
    {"trailing-dates", trailing_dates},
    {"dates-left-column", dates_left_column},
    {"sidebar", sidebar},
    {"two-column-sections", two_column_sections},
    {"running-header", running_header},
    {"diamond-bullets", diamond_bullets},
    {"markdown-headings", markdown_headings},
    {"bold-title-arrows", bold_title_arrows},
    {"roles-under-employer", roles_under_employer},
};

// Replaces an existing file, so a folder can be used again. The stream closes on return, before
// pandoc or the browser is started on the file.
void write_text(const fs::path& target, std::string_view text) {
  std::ofstream out(target, std::ios::binary);
  out << text;
}

// Starts a program without waiting and returns its process id, or -1 if it could not be started.
// `args` must hold at least the program name. The caller has to pass the id to wait_exit, or the
// ended child stays behind as a zombie.
pid_t spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  // The spawn call wants pointers to mutable characters, while `args` is const. The pointers lead
  // into this copy, so it must neither change nor go away before posix_spawnp returns; the ending
  // null marks the end of the list.
  std::vector<std::string> copy = args;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // All three standard streams go to /dev/null: the child cannot wait for input or write into the
  // test's output. Its messages are lost as well, so the exit status is all that tells of a
  // failure.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp reports trouble through its return value, not errno, and the id is not to be
  // relied on after an error, hence the explicit -1.
  return rc == 0 ? pid : -1;
}

// Turns each way of not ending normally into -1: a child that never started, a failed wait, or
// death by a signal. Callers need only compare with 0. A wait interrupted by a signal is simply
// taken up again.
int wait_exit(pid_t pid) {
  if (pid < 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A slash in a layout name would be read as a folder, so "jane" with "org-city/title/dates"
// becomes "jane-org-city_title_dates".
std::string file_stem(const TruthResume& truth, std::string_view layout) {
  std::string stem = truth.key + "-" + std::string(layout);
  for (char& c : stem)
    if (c == '/') c = '_';
  return stem;
}

}  // namespace

// Fills each "{}" in turn. Only the rest of the pattern is searched, never the inserted text, so
// an argument containing "{}" is kept as it is. Other braces, such as those in CSS, pass through
// untouched. A placeholder with no argument left vanishes and surplus arguments are ignored. The
// pattern "{}{}/{}" with "0", "6" and "2023" gives "06/2023".
std::string compose_in(std::string_view pattern, std::span<const std::string> args) {
  std::string out;
  std::size_t next = 0;
  for (std::size_t at = pattern.find("{}"); at != std::string_view::npos; at = pattern.find("{}")) {
    out += pattern.substr(0, at);
    if (next < args.size()) out += args[next++];
    pattern.remove_prefix(at + 2);
  }
  return out + std::string(pattern);
}

// Both spans view constant tables with static storage, so callers may keep them, and pointers to
// their elements, until the program ends.
std::span<const TruthResume> truth_resumes() { return truths; }
std::span<const ResumeLayout> resume_layouts() { return layouts; }

std::string_view format_name(ResumeFormat format) {
  switch (format) {
    case ResumeFormat::markdown: return "md";
    case ResumeFormat::word: return "docx";
    case ResumeFormat::pdf: return "pdf";
  }
  return {};
}

// Blocks until the program ends. Returns its exit status, or -1 if it did not start or was killed
// by a signal.
int run_program(const std::vector<std::string>& args) { return wait_exit(spawn(args)); }

// Works in three stages: write all Markdown and HTML, convert to Word, then print to PDF. With 3
// people and 16 layouts that is 48 pages and 144 results. The HTML files stay in the folder but
// are not listed. On failure only the reason is returned, and files already written are left in
// place.
std::expected<std::vector<RenderedResume>, std::string> render_resume_corpus(const fs::path& folder) {
  fs::create_directories(folder);
  std::vector<RenderedResume> out;
  std::vector<PrintJob> prints;
  std::vector<std::vector<std::string>> conversions;
  for (const auto& truth : truths) {
    for (const auto& layout : layouts) {
      const LayoutRendering r = layout.render(truth);
      const fs::path stem = folder / file_stem(truth, layout.name);
      // concat changes a path in place, so each name starts from a fresh copy of the stem.
      const fs::path md = fs::path(stem).concat(".md");
      const fs::path html = fs::path(stem).concat(".html");
      const fs::path docx = fs::path(stem).concat(".docx");
      const fs::path pdf = fs::path(stem).concat(".pdf");
      write_text(md, r.markdown);
      write_text(html, r.html);
      // The order matters beyond pandoc itself: the failure message below takes element 4, the
      // output path, to name the file that could not be written.
      conversions.push_back({"pandoc", "--from=html", "--to=docx", "-o", docx.string(), html.string()});
      prints.push_back({html, pdf, r.header_template, r.footer_template});
      // The Word and PDF entries are listed before those files exist. That holds because the list
      // is returned only once all conversions and the printing have succeeded. `truth` is a
      // reference into the static table, so its address stays valid.
      out.push_back({&truth, layout.name, ResumeFormat::markdown, md});
      out.push_back({&truth, layout.name, ResumeFormat::word, docx});
      out.push_back({&truth, layout.name, ResumeFormat::pdf, pdf});
    }
  }
  std::string failure;
  // A few conversions at a time: the machine is shared.
  for (std::size_t first = 0; first < conversions.size(); first += 4) {
    std::vector<pid_t> running;
    // The upper bound cuts the last batch short when the count is not a multiple of four; the
    // present 48 conversions make 12 full batches.
    for (std::size_t i = first; i < std::min(first + 4, conversions.size()); ++i) running.push_back(spawn(conversions[i]));
    // Waits for each child even after a failure, so none is left unreaped. Only the first failure
    // is kept, and later batches still run.
    for (std::size_t i = 0; i < running.size(); ++i)
      if (wait_exit(running[i]) != 0 && failure.empty()) failure = "pandoc could not write " + conversions[first + i][4];
  }
  if (failure.empty()) {
    // The browser is started only when all Word files were made, and one printer takes all the
    // pages. Its own error is looked at first, so print is not called on a browser that did not
    // start. The text print returns becomes the failure, with empty meaning success.
    BrowserPrinter printer;
    failure = printer.error().empty() ? printer.print(prints) : "chromium: " + printer.error();
  }
  if (!failure.empty()) return std::unexpected(failure);
  return out;
}

}  // namespace tw::testing
