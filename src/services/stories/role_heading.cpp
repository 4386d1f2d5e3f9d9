#include "services/stories/role_heading.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <span>
#include <tuple>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/unicode_text.hpp"
#include "services/privacy/english_words.hpp"
#include "services/stories/candidate_text.hpp"
#include "services/stories/story_text.hpp"
#include "services/stories/title_levels.hpp"

namespace tw::services {
namespace {

// A heading is one line of a resume; anything longer is prose.
constexpr std::size_t kLongestHeading = 220;

// The dashes a date range or a heading may be written with: hyphen-minus, the hyphen and the
// non-breaking hyphen, figure dash, en dash, em dash, horizontal bar, minus sign.
constexpr std::array<char32_t, 8> kDashes{U'-',      U'\u2010', U'\u2011', U'\u2012',
                                          U'\u2013', U'\u2014', U'\u2015', U'\u2212'};

// The arrows a range may be drawn with ("2022-09 → Present"), and the same as a pattern's class.
constexpr std::array<char32_t, 6> kArrows{U'\u2192', U'\u21D2', U'\u21E2', U'\u27F6', U'\u27F9', U'\u2794'};
constexpr const char* kArrowClass = R"([\x{2192}\x{21D2}\x{21E2}\x{27F6}\x{27F9}\x{2794}])";

class CompiledPattern {
 public:
  explicit CompiledPattern(const std::string& source) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(),
                          PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF, &error, &offset, nullptr);
  }
  ~CompiledPattern() { pcre2_code_free(code_); }
  CompiledPattern(const CompiledPattern&) = delete;
  CompiledPattern& operator=(const CompiledPattern&) = delete;

  // Every non-overlapping, non-empty match, left to right, up to `limit` of them.
  std::vector<std::pair<std::size_t, std::size_t>> find(std::string_view text, std::size_t limit) const {
    std::vector<std::pair<std::size_t, std::size_t>> found;
    if (!code_) return found;
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
        pcre2_match_data_create_from_pattern(code_, nullptr), &pcre2_match_data_free);
    PCRE2_SIZE at = 0;
    while (found.size() < limit && at <= text.size()) {
      const int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), at, 0, data.get(),
                                 nullptr);
      if (rc < 0) break;
      const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data.get());
      if (ov[1] == ov[0]) break;
      found.emplace_back(ov[0], ov[1]);
      at = ov[1];
    }
    return found;
  }

 private:
  pcre2_code* code_ = nullptr;
};

// "\b(?:19|20)\d{2}\b" with Unicode digits and word boundaries; compiled once, never changed.
const CompiledPattern& year_pattern() {
  static const CompiledPattern pattern(R"(\b(?:19|20)\d{2}\b)");
  return pattern;
}

// A date or date range inside a heading: years with an optional month ("Mar 2019", "Sep.
// 2023", "Mar, 2021", "03/2019", "2018-06-01", "2023-Jan"), and as an end also "present",
// "current", "now" or "today", joined by any dash, an arrow ("→", "->", "–>") or a word ("to",
// "until", "till"); a bracket pair around it goes with it. A start with a dash or an arrow and
// nothing after it ("2021-03-01 —"), with "onwards" after it or "since" before it, is an open
// range. A current word alone is a date only as a whole piece (see `is_current_word`), so
// "Current Health" keeps its name. Compiled once.
const CompiledPattern& date_span_pattern() {
  static const CompiledPattern pattern([] {
    const std::string month =
        R"((?:jan(?:uary)?|feb(?:ruary)?|mar(?:ch)?|apr(?:il)?|may|june?|july?|aug(?:ust)?|)"
        R"(sep(?:t(?:ember)?)?|oct(?:ober)?|nov(?:ember)?|dec(?:ember)?)\.?)";
    // A day before the year in any order themes print one: "Mar 14, 2016", "14 March 2016",
    // "14th Mar 2016", "14/03/2016", "03/14/2016", "14.03.2016", "14-03-2016".
    const std::string day = R"((?:3[01]|[12]\d|0?[1-9])(?:st|nd|rd|th)?)";
    const std::string before_year = "(?:" + month + R"(\s+)" + day + R"(,?\s+|)" + day + R"(\s+)" + month +
                                    R"(,?\s+|)" + month + R"(,?\s+|\d{1,2}[/.]\d{1,2}[/.]|\d{1,2}-\d{1,2}-|\d{1,2}[/.]))";
    const std::string year = before_year + R"(?(?:19|20)\d{2}(?:[/.]\d{1,2}|-\d{2}(?:-\d{2})?(?!\d)|[-/.])" + month +
                             R"((?!\w))?)";
    const std::string point = "(?<!\\w)" + year + "(?!\\w)";
    const std::string glued_duration = R"(\d{1,2}\s*(?:years?|yrs?|months?|mos?)(?!\w))";
    // A duration may follow the end year with no space between ("Dec, 20223 years 6 months").
    const std::string end = "(?<!\\w)(?:" + year + "(?=" + glued_duration + ")|(?:" + year +
                            "|present|current|now|today|ongoing)(?!\\w))";
    const std::string dash = R"((?:-|\x{2010}|\x{2011}|\x{2012}|\x{2013}|\x{2014}|\x{2015}|\x{2212}))";
    // An arrow first, so that "->" is one mark and not a dash.
    // A tilde joins a range as a dash does ("2019 ~ 2021", "2019～present").
    const std::string mark = "(?:" + dash + "+\\s*>|" + kArrowClass + "|" + dash + R"(|~|\x{301C}|\x{FF5E}))";
    const std::string range = R"((?:\bsince\s+)?)" + point + R"((?:\s*(?:)" + mark +
                              R"(|\bto\b|\buntil\b|\bthrough\b|\bthru\b|\btill\b)\s*)" + end + R"(|\s*)" + mark +
                              R"((?=\s*(?:\||$))|\s+onwards?\b)?)";
    return "(?i)\\(\\s*" + range + "\\s*\\)|\\[\\s*" + range + "\\s*\\]|" + range;
  }());
  return pattern;
}

// Set while the pieces of a heading that holds a date range are read.
thread_local bool reading_dated_heading = false;

// One of the spans is a range: two years, or a year and a current end.
bool holds_range(std::string_view text, std::span<const std::pair<std::size_t, std::size_t>> spans) {
  return std::any_of(spans.begin(), spans.end(), [&](const auto& span) {
    const std::string_view t = text.substr(span.first, span.second - span.first);
    return year_pattern().find(t, 2).size() == 2 || names_current(t);
  });
}

// The date spans of `text`. Where one of them is a range (or the heading's pieces are read
// after its range), a bare year run on after a word with nothing but a space between ("Studio
// 2019", "Class of 2012") is that name's, not a date: a role has one range.
std::vector<std::pair<std::size_t, std::size_t>> date_spans(std::string_view text) {
  auto spans = date_span_pattern().find(text, text.size());
  if (spans.empty() || (spans.size() < 2 && !reading_dated_heading)) return spans;
  const auto bare_year = [&](std::pair<std::size_t, std::size_t> span) {
    return span.second - span.first == 4 && year_pattern().find(text.substr(span.first, 4), 1).size() == 1;
  };
  if (!reading_dated_heading && !holds_range(text, spans)) return spans;
  std::erase_if(spans, [&](const auto& span) {
    if (!bare_year(span) || span.first < 2 || text[span.first - 1] != ' ') return false;
    const unsigned char before = static_cast<unsigned char>(text[span.first - 2]);
    return std::isalnum(before) || before >= 0x80;
  });
  return spans;
}

// How long a role lasted, as profiles print it beside the dates: "2 years 10 months", "(1 yr
// 3 mos)", "8 months", "a year", also glued to the end year before it. Compiled once, never changed.
const CompiledPattern& duration_pattern() {
  static const CompiledPattern pattern(
      R"((?i)\(?\s*(?:(?<!\w)|(?<=(?:19|20)\d\d))(?:\d{1,2}\+?\s*(?:years?|yrs?)(?:\s*,?\s*(?:and\s+)?\d{1,2}\s*(?:months?|mos?))?|)"
      R"(\d{1,2}\s*(?:months?|mos?)|(?<!\w)an?\s+(?:year|month))(?!\w)\s*\)?)");
  return pattern;
}

// Date and duration spans of `text`, in order, overlapping ones merged.
std::vector<std::pair<std::size_t, std::size_t>> date_and_duration_spans(std::string_view text) {
  auto spans = date_spans(text);
  for (const auto& span : duration_pattern().find(text, text.size())) spans.push_back(span);
  std::sort(spans.begin(), spans.end());
  std::vector<std::pair<std::size_t, std::size_t>> merged;
  for (const auto& span : spans) {
    if (!merged.empty() && span.first < merged.back().second) {
      merged.back().second = std::max(merged.back().second, span.second);
    } else {
      merged.push_back(span);
    }
  }
  return merged;
}

// `text` with every date and duration span replaced by `with`.
std::string cut_dates(std::string_view text, std::string_view with = " ") {
  std::string out;
  std::size_t at = 0;
  for (const auto& [start, end] : date_and_duration_spans(text)) {
    out.append(text.substr(at, start - at));
    out += with;
    at = end;
  }
  out.append(text.substr(at));
  return out;
}

// Runs of any white space (no-break and thin spaces included) as one ASCII space, none at the ends.
std::string collapse_white_space(std::string_view text) {
  std::string out;
  for (std::string_view word : split_white_space(text)) {
    if (!out.empty()) out += ' ';
    out.append(word);
  }
  return out;
}

std::string split_joined_titles(std::string_view text);

// A tab aligns the columns of a heading (Word puts the dates at a tab stop): it separates
// pieces as a bar does, as does the edge of a title run into the word after it.
std::string heading_form(std::string_view text) {
  std::string spaced;
  for (char c : text) {
    if (c == '\t') {
      spaced += " | ";
    } else {
      spaced += c;
    }
  }
  return split_joined_titles(spaced);
}

bool is_piece_edge_mark(std::string_view text, bool at_end, std::size_t& length) {
  static constexpr std::array<std::string_view, 22> marks{
      ",",      ";",      ":",      "|",      "/",      "-",      "(",      ")",      "[",      "]",      "\u00b7",
      "\u2010", "\u2011", "\u2012", "\u2013", "\u2014", "\u2015", "\u2212", "\u2022", "@",      "\u25cb", "\u25e6"};
  for (std::string_view mark : marks) {
    // An opening bracket is dropped only at the end of a piece, a closing one only at its start.
    if ((mark == "(" || mark == "[") && !at_end) continue;
    if ((mark == ")" || mark == "]") && at_end) continue;
    if (at_end ? text.ends_with(mark) : text.starts_with(mark)) {
      length = mark.size();
      return true;
    }
  }
  return false;
}

bool keeps_full_stop(std::string_view piece);

// A piece with its dates cut out and the separators and brackets they leave at its ends dropped
// ("Senior Analyst (2019–2022)" keeps "Senior Analyst"), and a full stop that ends the line
// rather than an abbreviation ("New York, NY." is "New York, NY"; "Initech Inc." keeps its dot);
// empty when nothing but dates was there.
std::string piece_without_dates(std::string_view piece) {
  const std::string cut = collapse_white_space(cut_dates(piece));
  std::string_view rest = cut;
  for (bool changed = true; changed && !rest.empty();) {
    changed = false;
    std::size_t length = 0;
    if (is_piece_edge_mark(rest, false, length)) {
      rest = trim_white_space(rest.substr(length));
      changed = true;
    }
    if (!rest.empty() && is_piece_edge_mark(rest, true, length)) {
      rest = trim_white_space(rest.substr(0, rest.size() - length));
      changed = true;
    }
    if (!rest.empty() && rest.back() == '.' && !keeps_full_stop(rest)) {
      rest = trim_white_space(rest.substr(0, rest.size() - 1));
      changed = true;
    }
  }
  return std::string(rest);
}

// The code point before byte `at`, or none at the start.
std::optional<char32_t> code_point_before(std::string_view text, std::size_t at) {
  if (at == 0) return std::nullopt;
  std::size_t start = at - 1;
  while (start > 0 && at - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  std::size_t i = start;
  return next_code_point(text, i);
}

bool alphanumeric_before(std::string_view text, std::size_t at) {
  const auto c = code_point_before(text, at);
  return c && is_alphanumeric(*c);
}

bool alphanumeric_at(std::string_view text, std::size_t at) {
  if (at >= text.size()) return false;
  return is_alphanumeric(next_code_point(text, at));
}

bool is_dash(char32_t c) { return std::find(kDashes.begin(), kDashes.end(), c) != kDashes.end(); }

// A dash, an arrow, or the head of one drawn with a dash ("->").
bool is_range_mark(char32_t c) {
  return is_dash(c) || c == U'>' || c == U'~' || c == U'\u301C' || c == U'\uFF5E' ||
         std::find(kArrows.begin(), kArrows.end(), c) != kArrows.end();
}

// After a dash, an arrow or a range word ("to", "until"), white space between allowed.
bool follows_range_mark(std::string_view lower, std::size_t at) {
  while (at > 0 && lower[at - 1] == ' ') --at;
  if (const auto c = code_point_before(lower, at); c && is_range_mark(*c)) return true;
  for (std::string_view word : {std::string_view("to"), std::string_view("until"), std::string_view("till"),
                                std::string_view("through"), std::string_view("thru")})
    if (at >= word.size() && lower.substr(at - word.size(), word.size()) == word &&
        !alphanumeric_before(lower, at - word.size()))
      return true;
  return false;
}

// Splits at every separator of `separators` outside brackets, all at once; pieces cleaned of
// edge marks, empty ones dropped.
std::vector<std::string> split_pieces(std::string_view text, std::span<const std::string_view> separators) {
  std::vector<std::string> pieces;
  int depth = 0;
  std::size_t start = 0;
  const auto take = [&](std::size_t end) {
    if (std::string piece = piece_without_dates(text.substr(start, end - start)); !piece.empty())
      pieces.push_back(std::move(piece));
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '(' || c == '[') ++depth;
    if ((c == ')' || c == ']') && depth > 0) --depth;
    if (depth != 0) continue;
    for (std::string_view separator : separators) {
      if (text.substr(i).starts_with(separator)) {
        take(i);
        start = i + separator.size();
        i = start - 1;
        break;
      }
    }
  }
  take(text.size());
  return pieces;
}

// Between the pieces of a heading: bars, middle dots, bullets, slashes and dashes with space
// around them, an em dash, a bar, a middle dot or a bullet also without. The line join of a block is " | ".
constexpr std::string_view kStrongSeparators[] = {
    " | ", " \u00b7 ", " \u2022 ", " / ", " \u2014 ", " \u2015 ", " \u2013 ", " \u2012 ", " \u2212 ", " - ",
    "\u2014", "\u2015", "\u00b7", "\u2022"};
// Inside a piece, where the strong ones do not tell title from organisation.
constexpr std::string_view kWeakSeparators[] = {", ", ": "};

bool has_bracketed_employment(std::string_view piece);

// "Acme Corp (Senior Engineer)": the text before a closing bracket pair and the text inside it.
std::optional<std::pair<std::string, std::string>> split_run_in_organization(std::string_view piece);

std::vector<std::string> split_bracket_pair(std::string_view text) {
  if (!text.ends_with(')')) return {};
  int depth = 0;
  for (std::size_t i = text.size(); i-- > 0;) {
    if (text[i] == ')') ++depth;
    if (text[i] == '(' && --depth == 0) {
      std::string before = piece_without_dates(text.substr(0, i));
      std::string inside = piece_without_dates(text.substr(i + 1, text.size() - i - 2));
      if (before.empty() || inside.empty()) return {};
      // "Barista (Part-time)" is a title with its way of holding the job, its organisation
      // before it where one is run into it.
      if (has_bracketed_employment(text)) {
        auto run_in = split_run_in_organization(text);
        if (!run_in) return {};
        return {std::move(run_in->first), std::move(run_in->second)};
      }
      return {std::move(before), std::move(inside)};
    }
  }
  return {};
}

// First " at " ignoring ASCII case, else the first " @ ": its place and length.
std::pair<std::size_t, std::size_t> find_at_word(std::string_view text) {
  const std::string lower = ascii_lower(text);
  if (const std::size_t at = lower.find(" at "); at != std::string::npos) return {at, 4};
  return {lower.find(" @ "), 3};
}

// The ASCII letter runs of `text`, lower-cased ("Co-Founder & CTO" gives co, founder, cto).
std::vector<std::string> letter_words(std::string_view text) {
  std::vector<std::string> words;
  const std::string lower = ascii_lower(text);
  std::size_t i = 0;
  while (i < lower.size()) {
    while (i < lower.size() && !(lower[i] >= 'a' && lower[i] <= 'z')) ++i;
    const std::size_t start = i;
    while (i < lower.size() && lower[i] >= 'a' && lower[i] <= 'z') ++i;
    if (i > start) words.emplace_back(lower.substr(start, i - start));
  }
  return words;
}

bool listed(std::span<const std::string_view> words, std::string_view word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

// Words that mark a job title ("Senior Analyst", "VP Engineering", "Head of Design",
// "Co-Founder & CTO"), compared whole and ignoring ASCII case.
constexpr std::string_view kTitleWords[] = {
    "accountant", "administrator", "adviser",    "advisor",     "agent",       "ambassador",   "analyst",
    "apprentice", "architect",     "assistant",  "associate",   "attorney",    "auditor",      "avp",
    "ceo",        "cfo",           "chair",      "chemist",     "chief",       "cio",          "ciso",
    "clerk",      "cmo",           "coach",      "consultant",  "contractor",  "controller",   "coo",
    "coordinator", "counsel",      "cpo",        "cso",         "cto",         "designer",     "developer",
    "director",   "economist",     "editor",     "engineer",    "evp",         "executive",    "fellow",
    "founder",    "freelancer",    "head",       "instructor",  "intern",      "jr",           "junior",
    "lawyer",     "lead",          "lecturer",   "librarian",   "maintainer",  "manager",      "marketer",
    "mentor",     "nurse",         "officer",    "operator",    "owner",       "paralegal",    "partner",
    "pharmacist", "physician",     "physicist",  "postdoc",     "president",   "principal",    "producer",
    "professor",  "programmer",    "recruiter",  "representative", "researcher", "scientist",  "secretary",
    "senior",     "specialist",    "sr",         "staff",       "statistician", "strategist",  "student",
    "supervisor", "svp",           "teacher",    "technician",  "tester",      "trainee",      "treasurer",
    "tutor",      "vp",            "writer",     "sre",         "swe",
    // Jobs of shops, kitchens, depots, wards and sites.
    "advocate",   "barista",       "bartender",  "caregiver",   "carpenter",   "cashier",      "chef",
    "courier",    "dispatcher",    "electrician", "inspector",  "interpreter", "journalist",   "labourer",
    "laborer",    "mechanic",      "photographer", "receptionist", "salesperson", "storeperson", "surveyor",
    "teller",     "therapist",     "translator", "waiter",      "waitress"};

// The piece has a title word that names a job, not only its rank ("Senior", "Lead", "Staff"
// qualify one, and stand in names too: "Lakeview Senior Living").
bool names_job(std::string_view piece) {
  static constexpr std::string_view ranks[] = {"senior", "junior", "sr", "jr", "lead", "staff", "principal",
                                               "chief", "head", "executive", "associate", "avp", "evp", "svp"};
  for (const std::string& word : letter_words(piece))
    if (listed(kTitleWords, word) && !listed(ranks, word)) return true;
  return false;
}

bool names_unit(std::string_view piece);

// Where a job title runs straight into the capitalised word after it ("Marketing
// ManagerFenwick, Hale & Associates", "Business AnalystJ.P. Dunmore"), the offset of the second
// word: LibreOffice saves a page's title and organisation, set apart only by its style sheet, as
// one run of text. The title must name a job within the same piece, or be a unit that qualifies
// a job named before it ("Nurse Manager, Cardiac Step-Down UnitSt. Brendan's"), so a name written
// in camel case ("Marketing Manager, HubSpot", "Senior DevOps Engineer", "Engineer at LinkedIn",
// "Research Scientist, Google DeepMind") is kept.
std::size_t joined_title_end(std::string_view word, std::string_view piece_before, bool job_before) {
  const auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
  const auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
  if (word.size() < 5 || !upper(word[0])) return 0;
  for (std::size_t i = 2; i + 1 < word.size(); ++i) {
    if (!lower(word[i - 1])) return 0;
    if (!upper(word[i])) continue;
    if (!lower(word[i + 1]) && word[i + 1] != '.') return 0;
    const std::string title = std::string(piece_before) + std::string(word.substr(0, i));
    return names_job(title) || (job_before && names_unit(title)) ? i : 0;
  }
  return 0;
}

// The heading with every title run into the next word set apart from it as a bar does.
std::string split_joined_titles(std::string_view text) {
  std::string out;
  std::string piece;        // the words of the current piece so far
  bool job_before = false;  // a piece before it, after a comma only, names a job
  for (std::string_view word : split_white_space(text)) {
    if (!out.empty()) out += ' ';
    const std::size_t cut = piece.empty() ? 0 : joined_title_end(word, piece, job_before);
    if (cut != 0) {
      out.append(word.substr(0, cut));
      out += " | ";
      word.remove_prefix(cut);
      piece.clear();
      job_before = false;
    }
    out.append(word);
    const char last = word.back();
    const bool strong = word == "|" || word == "at" || word == "@" || word == "-" || word == "\u00b7" ||
                        word == "\u2013" || word == "\u2014";
    if (strong) {
      piece.clear();
      job_before = false;
    } else if (last == ',' || last == ';' || last == ':') {
      piece.append(word);
      job_before = job_before || names_job(piece);
      piece.clear();
    } else {
      piece.append(word);
      piece += ' ';
    }
  }
  return out;
}

// Words that end an organisation's name: legal forms and the usual kinds of institution.
//
constexpr std::string_view kOrganizationWords[] = {
    "ab",        "academy",     "ag",        "agency",     "associates", "bank",      "bv",        "clinic",
    "co",        "college",     "company",   "corp",       "corporation", "foundation", "gmbh",    "group",
    "center",    "centre",      "holdings",  "hospital",    "inc",       "incorporated", "institute", "international", "kg",  "labs",
    "limited",   "llc",         "llp",       "lp",         "ltd",        "media",     "nv",        "partners",
    "plc",       "pty",         "sa",        "sarl",       "school",     "services",  "solutions", "srl",
    "studio",    "studios",     "systems",   "technologies", "university", "ventures",
    "lab",       "laboratory",  "laboratories", "authority", "association", "oy",       "oyj",       "kk",
    "spa"};

// Ways of holding a job printed beside it: no title, no organisation.
constexpr std::string_view kEmploymentTypes[] = {
    "contract", "freelance", "full time", "full-time", "part time", "part-time", "permanent", "self-employed",
    "temporary", "internship", "seasonal", "casual", "fixed-term", "fixed term", "co-op"};

// Where the work happened when it is no city.
constexpr std::string_view kWorkplaces[] = {"hybrid",  "in office", "in-office", "on site",
                                                      "on-site", "onsite",    "remote"};

// US state and territory codes and Canadian province and territory codes.
constexpr std::string_view kRegionCodes[] = {
    "AB", "AK", "AL", "AR", "AZ", "BC", "CA", "CO", "CT", "DC", "DE", "FL", "GA", "GU", "HI", "IA", "ID",
    "IL", "IN", "KS", "KY", "LA", "MA", "MB", "MD", "ME", "MI", "MN", "MO", "MS", "MT", "NB", "NC", "ND",
    "NE", "NH", "NJ", "NL", "NM", "NS", "NT", "NU", "NV", "NY", "OH", "OK", "ON", "OR", "PA", "PE", "PR",
    "QC", "RI", "SC", "SD", "SK", "TN", "TX", "UT", "VA", "VI", "VT", "WA", "WI", "WV", "WY", "YT",
    // Australian states and territories (WA and NT above).
    "ACT", "NSW", "QLD", "TAS", "VIC"};

// US states and Canadian provinces by name, folded (see `place_key`).
constexpr std::string_view kRegionNames[] = {
    "alabama",      "alaska",        "alberta",       "arizona",      "arkansas",      "britishcolumbia",
    "california",   "colorado",      "connecticut",   "delaware",     "districtofcolumbia", "florida",
    "georgia",      "hawaii",        "idaho",         "illinois",     "indiana",       "iowa",
    "kansas",       "kentucky",      "louisiana",     "maine",        "manitoba",      "maryland",
    "massachusetts", "michigan",     "minnesota",     "mississippi",  "missouri",      "montana",
    "nebraska",     "nevada",        "newbrunswick",  "newfoundland", "newhampshire",  "newjersey",
    "newmexico",    "newyork",       "northcarolina", "northdakota",  "novascotia",    "ohio",
    "oklahoma",     "ontario",       "oregon",        "pennsylvania", "princeedwardisland", "quebec",
    "rhodeisland",  "saskatchewan",  "southcarolina", "southdakota",  "tennessee",     "texas",
    "utah",         "vermont",       "virginia",      "washington",   "westvirginia",  "wisconsin",
    "wyoming",      "yukon",         "puertorico"};

// Australian states by name, a place only after a city ("Geelong, Victoria"): alone on a line the
// same words end a wrapped sentence ("across Victoria and" / "New South Wales").
constexpr std::string_view kRegionNamesAfterCity[] = {
    "newsouthwales", "queensland", "tasmania", "victoria", "westernaustralia", "southaustralia",
    "northernterritory", "australiancapitalterritory"};

// A place name folded for comparison: ASCII letters lower-cased, spaces, dots and apostrophes
// dropped ("U.S.A." and "USA", "S. Korea" and "S.Korea" compare equal).
std::string place_key(std::string_view text) {
  std::string key;
  for (char c : text) {
    if (c == ' ' || c == '.' || c == '\'') continue;
    key += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return key;
}

// Every country's English name from ICU, its common short forms ("USA", "UK"), and each name
// of two words or more with its first word cut to an initial ("S.Korea"), folded. Built once.
const std::unordered_set<std::string>& country_keys() {
  static const std::unordered_set<std::string> keys = [] {
    std::unordered_set<std::string> out;
    const auto add = [&](const std::string& name) {
      out.insert(place_key(name));
      const std::size_t space = name.find(' ');
      if (space != std::string::npos && space > 0) out.insert(place_key(name.substr(0, 1) + name.substr(space)));
    };
    for (const char* const* code = icu::Locale::getISOCountries(); *code != nullptr; ++code) {
      icu::UnicodeString display;
      icu::Locale("", *code).getDisplayCountry(icu::Locale::getEnglish(), display);
      std::string name;
      display.toUTF8String(name);
      add(name);
      // "Korea (South)", "Congo - Kinshasa": the name before its qualifier too.
      if (const std::size_t cut = name.find_first_of("(-"); cut != std::string::npos && cut > 1)
        add(std::string(trim_white_space(name.substr(0, cut))));
    }
    for (const char* alias : {"USA", "US", "U.S.", "U.S.A.", "United States of America", "UK", "U.K.", "UAE",
                              "England", "Scotland", "Wales", "Northern Ireland", "South Korea", "Korea",
                              "Czech Republic", "Holland", "Deutschland", "Türkiye", "Turkey"})
      add(alias);
    return out;
  }();
  return keys;
}

bool is_region_code(std::string_view word) {
  return (word.size() == 2 || word.size() == 3) && listed(kRegionCodes, word);
}

bool is_country(std::string_view text) {
  const std::string key = place_key(trim_white_space(text));
  return !key.empty() && country_keys().contains(key);
}

bool is_region_or_country(std::string_view text) {
  const std::string_view t = trim_white_space(text);
  if (is_region_code(t)) return true;
  const std::string key = place_key(t);
  return !key.empty() && (listed(kRegionNames, key) || country_keys().contains(key));
}

// A city's name as resumes print it: one to four words, each beginning with a capital (small
// joining words such as "de" or "upon" aside), no digits.
bool has_organization_word(std::string_view piece);

bool reads_as_city(std::string_view text) {
  const auto words = split_white_space(text);
  if (words.empty() || words.size() > 4) return false;
  // "Meranti Pay Pte. Ltd., Singapore", "University of Carrowmore, Ireland": a name that ends in
  // its legal form or an institution's word, or begins "University of", is no city.
  if (words.size() >= 2 && has_organization_word(text)) return false;
  for (std::string_view word : words) {
    for (char c : word)
      if (c >= '0' && c <= '9') return false;
    const char32_t first = decode_utf8_at(word, 0).code_point;
    const bool upper = first < 0x80 ? (first >= 'A' && first <= 'Z') : u_isUUppercase(static_cast<UChar32>(first));
    if (!upper && code_point_count(word) > 4) return false;
  }
  return first_letter_is_upper(text);
}

// Brackets around a whole piece dropped: "(Remote)" is "Remote".
std::string_view without_brackets(std::string_view text) {
  std::string_view t = trim_white_space(text);
  while (t.size() >= 2 && ((t.front() == '(' && t.back() == ')') || (t.front() == '[' && t.back() == ']')))
    t = trim_white_space(t.substr(1, t.size() - 2));
  return t;
}

bool is_current_word(std::string_view piece) {
  const std::string lower = ascii_lower(without_brackets(piece));
  return lower == "present" || lower == "current" || lower == "now" || lower == "today" || lower == "ongoing";
}

bool is_workplace(std::string_view text) { return listed(kWorkplaces, ascii_lower(trim_white_space(text))); }

bool has_word_in(std::string_view piece, std::span<const std::string_view> words) {
  for (const std::string& word : letter_words(piece))
    if (listed(words, word)) return true;
  return false;
}

// How the job was held, in brackets after a title: "Barista (Part-time)", "Analyst (Contract)",
// "Analyst (Intern)".
bool has_bracketed_employment(std::string_view piece) {
  const std::size_t open = piece.find('(');
  if (open == std::string_view::npos || open == 0) return false;
  const std::size_t close = piece.find(')', open);
  if (close == std::string_view::npos) return false;
  const std::string inside = ascii_lower(trim_white_space(piece.substr(open + 1, close - open - 1)));
  static constexpr std::string_view learners[] = {"intern", "trainee", "apprentice", "student", "volunteer"};
  return listed(kEmploymentTypes, inside) || listed(learners, inside);
}

bool has_title_word(std::string_view piece) {
  return has_word_in(piece, kTitleWords) || has_bracketed_employment(piece) || is_levelled_title(piece);
}

// The legal forms written with dots between their letters ("S.A.", "B.V.", "S.p.A.", "K.K."), as
// one word: the letters of a word made of letters and dots alone, lower-cased; else empty.
std::string dotted_form(std::string_view word) {
  std::string letters;
  bool dot = false;
  for (char c : word) {
    if (c == '.') {
      dot = true;
    } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      letters += static_cast<char>(c | 0x20);
    } else {
      return {};
    }
  }
  return dot && letters.size() <= 4 ? letters : std::string();
}

constexpr std::string_view kLegalForms[] = {"inc", "incorporated", "llc", "llp", "ltd", "limited", "corp", "co",
                                            "plc", "gmbh", "ag", "sa", "bv", "nv", "pty", "lp", "sarl", "srl",
                                            "kg", "ab", "oy", "oyj", "as", "spa", "kk", "sas", "pte", "pvt",
                                            "bhd", "sdn"};

// The word is a legal form: "GmbH", "Ltd.", "S.A.", "S.p.A.".
bool is_legal_form_word(std::string_view word) {
  const std::string dotted = dotted_form(word);
  if (!dotted.empty()) return listed(kLegalForms, dotted);
  const auto letters = letter_words(word);
  return letters.size() == 1 && listed(kLegalForms, letters.front());
}

// The last word of the piece is a legal form or a kind of institution ("Initech Inc.",
// "Globex Holdings", "Compagnie Aurélienne des Eaux S.A."), or it begins "University of".
bool has_organization_word(std::string_view piece) {
  const auto words = letter_words(piece);
  if (words.empty()) return false;
  if (listed(kOrganizationWords, words.back())) return true;
  if (const auto spaced = split_white_space(piece); !spaced.empty() && !dotted_form(spaced.back()).empty())
    return is_legal_form_word(spaced.back());
  return words.size() >= 3 && (words.front() == "university" || words.front() == "bank") && words[1] == "of";
}

// A piece that is a legal form alone: "Inc.", "LLC", "GmbH".
bool is_legal_form(std::string_view piece) {
  const auto words = split_white_space(piece);
  return words.size() == 1 && is_legal_form_word(words.front());
}

// A piece of a name's last words alone, legal forms and institution's words ("Company", "Center",
// "Systems", "Labs Inc."): no name by itself, the end of one a narrow column wrapped.
bool is_name_end_alone(std::string_view piece) {
  const auto words = split_white_space(piece);
  if (words.empty() || words.size() > 2 || !first_letter_is_upper(piece)) return false;
  return std::all_of(words.begin(), words.end(), [](std::string_view w) {
    const auto letters = letter_words(w);
    return is_legal_form_word(w) || (letters.size() == 1 && listed(kOrganizationWords, letters.front()));
  });
}

bool has_letter_or_digit(std::string_view text) {
  for (std::size_t i = 0; i < text.size();)
    if (is_alphanumeric(next_code_point(text, i))) return true;
  return false;
}

// A team, department or division of an organisation ("Search Platform Team", "Payments
// Division", "Department of Applied Physics"): part of an employer, never the employer where
// the employer stands beside it.
bool names_unit(std::string_view piece) {
  static constexpr std::string_view units[] = {"team", "teams", "division", "department", "dept", "squad",
                                               "tribe", "unit"};
  return has_word_in(piece, units) && !has_organization_word(piece);
}

// Words that end in a full stop without ending a sentence: "Initech Inc.", "Acme Co.".
constexpr std::string_view kAbbreviations[] = {
    "inc", "ltd", "co",  "corp", "llc", "plc",  "gmbh", "ag",  "sa",  "bv",   "nv",   "pty",
    "lp",  "llp", "jr",  "sr",   "st",  "dept", "intl", "bros", "assn", "mfg", "ab",   "srl",
    "pte", "pvt", "bhd", "sdn"};

std::size_t word_count(std::string_view text) { return split_white_space(text).size(); }

// The last word's full stop is its own: an abbreviation ("Inc.", "Co."), a word with a dot
// inside ("J.P.", "S.Korea.") or an initial ("Jane Q.").
bool keeps_full_stop(std::string_view piece) {
  const auto words = split_white_space(piece);
  if (words.empty()) return false;
  std::string word = ascii_lower(words.back());
  while (!word.empty() && word.back() == '.') word.pop_back();
  while (!word.empty() && !(word.front() >= 'a' && word.front() <= 'z')) word.erase(word.begin());
  return word.find('.') != std::string::npos || word.size() == 1 || listed(kAbbreviations, word);
}

// A brand styled in small letters ("loopwise", "monday.com", "eBay", "bol.com"): one word of
// ASCII letters, digits and dots, beginning in a small letter, that is no English word or holds
// a dot or a capital after its first letter; no title, place, date or way of employment. Two
// words in small letters are a sentence's more often than a name's, and a hyphened one is a
// profile's handle ("oadeyemi-rn") more often than a firm's.
bool reads_as_small_letter_name(std::string_view piece) {
  const std::vector<std::string_view> words = split_white_space(piece);
  if (words.size() != 1) return false;
  bool name = false;
  for (std::string_view word : words) {
    while (!word.empty() && (word.back() == '.' || word.back() == ',')) word.remove_suffix(1);
    if (word.empty() || !(word.front() >= 'a' && word.front() <= 'z')) return false;
    bool inner = false;
    for (std::size_t i = 0; i < word.size(); ++i) {
      const char c = word[i];
      const bool small = c >= 'a' && c <= 'z';
      if (!(small || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.')) return false;
      inner = inner || (i > 0 && (c == '.' || (c >= 'A' && c <= 'Z')));
    }
    const std::string lower = ascii_lower(word);
    const privacy::WordList& list = privacy::english_words();
    name = name || inner || (list.available() && !privacy::is_ordinary_word(lower, list));
  }
  const std::string text(piece);
  return name && !has_title_word(text) && !is_current_word(text) && !listed(kEmploymentTypes, ascii_lower(text)) &&
         !names_dates(text) && !is_location(text) && !is_section_label(text);
}

// A piece as names and titles are written: its first letter upper-case and no lower-case word
// of four letters or more ("Head of Data" is one; "worked with Finance" is not); or a brand in
// small letters.
bool reads_as_name(std::string_view piece) {
  if (!first_letter_is_upper(piece)) return reads_as_small_letter_name(piece);
  // "Product Designer at wunderflats": the employer's side read on its own.
  if (const auto [at, length] = find_at_word(piece); at != std::string_view::npos && at + length < piece.size()) {
    const std::string_view after = trim_white_space(piece.substr(at + length));
    if (!first_letter_is_upper(after)) return reads_as_name(piece.substr(0, at)) && reads_as_small_letter_name(after);
  }
  for (std::string_view word : split_white_space(piece)) {
    const char32_t first = decode_utf8_at(word, 0).code_point;
    const bool lower = first < 0x80 ? first >= 'a' && first <= 'z' : u_isULowercase(static_cast<UChar32>(first));
    if (lower && code_point_count(word) >= 4) return false;
  }
  return true;
}

AppError inference_failed(std::string detail) { return AppError(ErrorKind::RoleInferenceFailed, std::move(detail)); }

AppError not_a_role(std::string_view heading) {
  return inference_failed("\"" + std::string(heading) + "\" does not clearly identify both an organization and a role title");
}

// The longest block: six lines of a heading each.
constexpr std::size_t kLongestBlock = 6 * kLongestHeading;

// A piece that names no title or organisation: a place, a current end, a way of employment.
enum class SideKind { none, location, current, employment };

SideKind side_kind(std::string_view piece) {
  if (is_current_word(piece)) return SideKind::current;
  if (listed(kEmploymentTypes, ascii_lower(without_brackets(piece)))) return SideKind::employment;
  if (is_location(piece)) return SideKind::location;
  return SideKind::none;
}

// A layout that set the place apart by its style sheet alone runs its city onto the name
// ("University of CarrowmoreGalway, Ireland"): where the city begins, at the capital inside the
// name's last word, both sides words of their own, the name holding an institution's word and
// the city with `region` after it a place; npos where none. A name in camel case ("Google
// DeepMind, United Kingdom") is kept.
std::size_t city_run_onto_name(std::string_view name, std::string_view region) {
  const std::size_t space = name.rfind(' ');
  if (space == std::string_view::npos) return std::string_view::npos;
  const std::string_view last = name.substr(space + 1);
  const auto capital = [](char c) { return c >= 'A' && c <= 'Z'; };
  const auto small = [](char c) { return c >= 'a' && c <= 'z'; };
  if (!std::all_of(last.begin(), last.end(), [&](char c) { return capital(c) || small(c); })) return std::string_view::npos;
  std::size_t seam = 0;
  for (std::size_t i = 4; i + 3 <= last.size() && seam == 0; ++i)
    if (capital(last[i]) && small(last[i - 1])) seam = i;
  if (seam == 0 || std::count_if(last.begin(), last.end(), capital) != 2 || !capital(last[0]))
    return std::string_view::npos;
  const std::size_t at = space + 1 + seam;
  if (!has_word_in(name.substr(0, at), kOrganizationWords)) return std::string_view::npos;
  if (!is_location(std::string(name.substr(at)) + ", " + std::string(region))) return std::string_view::npos;
  return at;
}

// A place printed after a name inside one piece: "Globex Analytics, New York, NY",
// "Brightloop (Remote)". Cut off and returned.
std::optional<std::string> cut_trailing_location(std::string& piece) {
  if (piece.ends_with(')')) {
    if (const std::size_t open = piece.rfind('('); open != std::string::npos && open > 0) {
      const std::string inside = piece.substr(open);
      if (is_location(inside)) {
        piece = std::string(trim_white_space(std::string_view(piece).substr(0, open)));
        return std::string(without_brackets(inside));
      }
    }
  }
  // The shortest tail after a comma that is a place, so "Acme, Inc., Austin, TX" keeps "Acme, Inc.".
  for (std::size_t comma = piece.find(", "); comma != std::string::npos; comma = piece.find(", ", comma + 1)) {
    const std::string_view tail = std::string_view(piece).substr(comma + 2);
    if (!is_location(tail)) continue;
    std::string place(tail);
    piece = std::string(trim_white_space(std::string_view(piece).substr(0, comma)));
    if (const std::size_t seam = city_run_onto_name(piece, place); seam != std::string::npos) {
      place = piece.substr(seam) + ", " + place;
      piece.resize(seam);
      return place;
    }
    // A name ends at its legal form: a city between it and the region is the place's
    // ("Kaveri Cloudworks Pvt. Ltd., Bengaluru, Karnataka, India").
    if (const std::size_t inner = piece.rfind(", "); inner != std::string::npos) {
      const std::string city = piece.substr(inner + 2);
      const auto name = split_white_space(std::string_view(piece).substr(0, inner));
      if (name.size() >= 2 && is_legal_form_word(name.back()) && word_count(city) <= 2 && first_letter_is_upper(city) &&
          !has_title_word(city) && !has_organization_word(city) && !is_legal_form(city)) {
        place = city + ", " + place;
        piece.resize(inner);
      }
    }
    return place;
  }
  return std::nullopt;
}

// Words that begin a place's name and need the word after them ("San Francisco", "São Paulo",
// "New York", "St. Albans"), and words that end one and need the word before ("Kansas City",
// "Menlo Park"), compared ignoring ASCII case.
constexpr std::string_view kPlaceLeadWords[] = {
    "san",  "santa", "santo", "são",  "sao",   "los",  "las",   "la",    "le",    "el",    "new",  "saint",
    "st",   "ste",   "fort",  "ft",   "port",  "mount", "mt",   "rio",   "salt",  "palm",  "long", "grand",
    "little", "cape", "buenos", "hong", "kuala", "tel", "abu",  "costa", "baton", "des",   "puerto", "porto",
    "belo", "palo",  "north", "south", "east", "west", "upper", "lower", "great", "ciudad", "den",  "bad",
    "de",   "do",    "da",    "del",  "di",    "upon", "am",    "sur"};
constexpr std::string_view kPlaceTailWords[] = {"city", "beach", "springs", "falls", "heights", "park", "hills",
                                                "harbor", "harbour", "bay", "valley", "lake", "creek", "island"};

// Where a place run straight into the name before it begins ("Maplegate Transit Systems Toronto",
// "Kestrel Dynamics San Francisco", "Quillon São Paulo"): after a legal form or an institution's
// word, else at the last word with the words a place's name needs before it. `words` holds the
// name and the place; 0 where no name would be left or the place would not read as one.
std::size_t run_in_place_start(std::span<const std::string_view> words, bool after_legal_form_only) {
  const std::size_t n = words.size();
  if (n < 2) return 0;
  const auto placelike = [&](std::size_t from) {
    if (from == 0 || from >= n || n - from > 3) return false;
    std::string place;
    for (std::size_t i = from; i < n; ++i) {
      const std::string_view w = words[i];
      if (has_title_word(w) || has_organization_word(w) || is_legal_form_word(w) || w == "&") return false;
      place += (place.empty() ? "" : " ") + std::string(w);
    }
    return reads_as_city(place);
  };
  for (std::size_t j = n - 1; j > 0 && n - j <= 3; --j) {
    const std::string_view last_of_name = words[j - 1];
    const bool ends_name = (is_legal_form_word(last_of_name) && first_letter_is_upper(last_of_name)) ||
                           (!after_legal_form_only && has_organization_word(last_of_name));
    if (ends_name) return placelike(j) ? j : 0;
  }
  if (after_legal_form_only) return 0;
  std::size_t from = n - 1;
  const auto lower = [&](std::size_t i) {
    std::string w = ascii_lower(words[i]);
    while (!w.empty() && w.back() == '.') w.pop_back();
    return w;
  };
  if (listed(kPlaceTailWords, lower(from)) && from > 0) --from;
  while (from > 0 && n - from < 3 && listed(kPlaceLeadWords, lower(from - 1))) --from;
  return placelike(from) ? from : 0;
}

// A place printed after a name with no comma before it: "Maplegate Transit Systems Toronto, ON",
// "Staff Engineer at Kestrel Dynamics San Francisco, CA", "Kranichfeld Energie GmbH Berlin" (a
// place alone only after a legal form, which ends a name). Cut off and returned.
std::optional<std::string> cut_run_in_place(std::string& piece) {
  std::string_view name = piece;
  std::string_view region;
  if (const std::size_t comma = piece.rfind(", "); comma != std::string::npos) {
    region = trim_white_space(std::string_view(piece).substr(comma + 2));
    if (!is_region_or_country(region) || is_legal_form(region)) return std::nullopt;
    name = std::string_view(piece).substr(0, comma);
    if (const std::size_t seam = city_run_onto_name(name, region); seam != std::string_view::npos) {
      std::string place = std::string(name.substr(seam)) + ", " + std::string(region);
      piece.resize(seam);
      return place;
    }
  }
  // Only the words after the name's own last comma or " at " can hold the place.
  std::size_t segment = 0;
  if (const std::size_t comma = name.rfind(", "); comma != std::string_view::npos) segment = comma + 2;
  if (const std::size_t at = ascii_lower(name).rfind(" at "); at != std::string::npos && at + 4 > segment)
    segment = at + 4;
  const std::vector<std::string_view> words = split_white_space(name.substr(segment));
  const std::size_t from = run_in_place_start(words, region.empty());
  if (from == 0) return std::nullopt;
  const std::size_t place_at = static_cast<std::size_t>(words[from].data() - piece.data());
  std::string place(trim_white_space(std::string_view(piece).substr(place_at)));
  piece = std::string(trim_white_space(std::string_view(piece).substr(0, place_at)));
  return place;
}

bool names_field_of_work(std::string_view piece);

// A title run straight into its organisation with nothing between ("Graduate Software Developer
// Maplegate Transit Systems", "Head of Operations Tallowood Freight Lines Pty Ltd"), as a word
// processor leaves a page whose spans were set apart by style alone. The title runs to its last
// word that names a job, with an "of" phrase, a grade or a bracketed way of holding the job after
// it; the rest is the organisation where it reads as a name and names no job. Title and
// organisation, or nothing.
std::optional<std::pair<std::string, std::string>> split_run_in_title(std::string_view piece) {
  const std::vector<std::string_view> words = split_white_space(piece);
  std::size_t last = words.size();
  for (std::size_t i = words.size(); i-- > 0;)
    if (names_job(words[i])) {
      last = i;
      break;
    }
  if (last == words.size())
    for (std::size_t i = words.size(); i-- > 0;)
      if (has_title_word(words[i])) {
        last = i;
        break;
      }
  if (last == words.size()) return std::nullopt;
  // "Head of Operations", "Director of Sales & Marketing": the fields of work after "of" are the
  // title's; a name after "of" leaves nothing to tell where the title ends.
  const auto field = [&](std::size_t i) { return i < words.size() && names_field_of_work(words[i]); };
  if (last + 1 < words.size() && (words[last + 1] == "of" || words[last + 1] == "for")) {
    if (!field(last + 2)) return std::nullopt;
    last += 2;
    while (field(last + 1) ||
           (last + 2 < words.size() && (words[last + 1] == "&" || words[last + 1] == "and") && field(last + 2)))
      last += field(last + 1) ? 1 : 2;
  }
  static constexpr std::string_view grades[] = {"I", "II", "III", "IV", "V", "1", "2", "3"};
  while (last + 1 < words.size() && listed(grades, words[last + 1])) ++last;
  if (last + 1 < words.size() && words[last + 1].starts_with('(')) {
    std::size_t close = last + 1;
    while (close < words.size() && !words[close].ends_with(')')) ++close;
    if (close < words.size()) last = close;
  }
  if (last + 1 >= words.size()) return std::nullopt;
  const std::size_t split_at = static_cast<std::size_t>(words[last + 1].data() - piece.data());
  std::string title(trim_white_space(piece.substr(0, split_at)));
  std::string organization(trim_white_space(piece.substr(split_at)));
  if (!reads_as_name(organization) || names_job(organization) || names_unit(organization) ||
      names_field_of_work(organization) || word_count(organization) > 6 || is_location(organization))
    return std::nullopt;
  // An organisation's word inside the title side tells a name printed before the title, unless
  // it opens the title and qualifies the job after it ("Systems Administrator", "Laboratory
  // Technician"): a name has words before its institution's word.
  const std::vector<std::string_view> title_words = split_white_space(title);
  for (std::size_t i = 0; i < title_words.size(); ++i)
    if ((has_organization_word(title_words[i]) || is_legal_form_word(title_words[i])) &&
        !(i == 0 && !is_legal_form_word(title_words[0]) && title_words.size() > 1 && has_title_word(title_words[1])))
      return std::nullopt;
  return std::pair{std::move(title), std::move(organization)};
}

// The same run printed organisation first ("Maplegate Transit Systems Graduate Software
// Developer", "Brightwater Analytics Inc. Software Developer Intern"): the name ends at its last
// legal form or institution's word, and what follows is the title where it holds a title word
// and no name's word. Organisation and title, or nothing.
std::optional<std::pair<std::string, std::string>> split_run_in_organization(std::string_view piece) {
  const std::vector<std::string_view> words = split_white_space(piece);
  for (std::size_t k = words.size() - std::min<std::size_t>(words.size(), 1); k-- > 0;) {
    const std::string_view word = words[k];
    if (!first_letter_is_upper(word) || !(has_organization_word(word) || is_legal_form_word(word))) continue;
    // An institution's word alone is no name ("Systems Administrator ...").
    if (k == 0 && !is_legal_form_word(word)) return std::nullopt;
    const std::size_t split_at = static_cast<std::size_t>(words[k + 1].data() - piece.data());
    std::string organization(trim_white_space(piece.substr(0, split_at)));
    std::string title(trim_white_space(piece.substr(split_at)));
    if (!has_title_word(title) || !reads_as_name(organization) || !reads_as_name(title)) return std::nullopt;
    for (std::string_view w : split_white_space(title))
      if (has_organization_word(w) || is_legal_form_word(w)) return std::nullopt;
    return std::pair{std::move(organization), std::move(title)};
  }
  return std::nullopt;
}

// A field of work written after a title's comma ("Engineer, Platform Reliability", "Manager,
// Growth & Payments"): the title's own, never the organisation.
bool names_field_of_work(std::string_view piece) {
  static constexpr std::string_view fields[] = {
      "ai",         "analytics",   "app",         "apps",       "backend",    "billing",      "brand",
      "business",   "cloud",       "communications", "compliance", "content", "core",         "customer",
      "data",       "design",      "development", "devops",     "digital",    "engineering",  "experience",
      "finance",    "frontend",    "growth",      "identity",   "infrastructure", "innovation", "integration",
      "learning",   "legal",       "logistics",   "machine",    "marketing",  "ml",           "mobile",
      "network",    "networking",  "observability", "operations", "partnerships", "payments", "performance",
      "platform",   "procurement", "product",     "quality",    "reliability", "research",    "risk",
      "safety",     "sales",       "search",      "security",   "site",       "storage",      "strategy",
      "supply",     "support",     "talent",      "tooling",    "web",        "financial",    "control",
      "controlling", "accounts",   "audit",       "treasury",   "tax",        "people",       "technology",
      "communication", "care",     "nursing",     "clinical"};
  const auto words = letter_words(piece);
  if (words.empty() || words.size() > 4 || !reads_as_name(piece)) return false;
  for (const std::string& word : words)
    if (word != "and" && word != "of" && !listed(fields, word)) return false;
  return true;
}

struct Piece {
  std::string text;
  bool weak = false;  // split off at a comma or a colon, which sentences have too
  std::size_t group = 0;  // which piece between strong separators it was split from
};

// The pieces of a heading with dates, durations, places, current words and employment types
// taken out and noted in `out`.
struct Pieces {
  std::vector<Piece> names;
  bool any = false;
};

// The label of a contact line ("Email:", "Phone:", "LinkedIn:") whose value the page set apart
// from it: a page that prints the contact block inside the work section leaves it among a role's
// header lines, where it names nothing.
bool is_contact_label(std::string_view piece) {
  static constexpr std::string_view bare[] = {"email", "e-mail", "phone", "telephone"};
  static constexpr std::string_view labels[] = {"email", "e-mail", "mail", "phone", "telephone", "tel", "mobile",
                                                "cell", "fax", "web", "website", "linkedin", "github", "address"};
  std::string word = ascii_lower(trim_white_space(piece));
  const bool colon = word.ends_with(':');
  if (colon) word.pop_back();
  return listed(colon ? std::span<const std::string_view>(labels) : std::span<const std::string_view>(bare), word);
}

void keep_piece(std::string text, bool weak, RoleHeading& out, std::vector<Piece>& names) {
  // A glyph alone ("○", a drawn rule) names nothing; a label names nothing either.
  if (!has_letter_or_digit(text) || is_section_label(text) || is_contact_label(text)) return;
  switch (side_kind(text)) {
    case SideKind::current:
      out.is_current = true;
      return;
    case SideKind::employment:
      return;
    case SideKind::location:
      if (!out.location) out.location = std::string(without_brackets(text));
      return;
    case SideKind::none:
      break;
  }
  auto place = cut_run_in_place(text);
  if (!place) place = cut_trailing_location(text);
  if (place && !out.location) out.location = std::move(place);
  // A timeline's move into the job names the employer after its verb ("Joined Kestrel Dynamics").
  for (std::string_view verb : {"Joined ", "Rejoined "})
    if (text.starts_with(verb) && text.size() > verb.size() && text[verb.size()] >= 'A' && text[verb.size()] <= 'Z') {
      text.erase(0, verb.size());
      break;
    }
  if (!text.empty()) names.push_back(Piece{std::move(text), weak});
}

// A unit run straight into its organisation after a title's comma ("Nurse Manager, Cardiac
// Step-Down Unit St. Brendan's Regional Medical Center"): the unit and the name after it are two
// pieces, the unit the title's qualifier and the name the organisation.
void split_units_run_in(std::vector<Piece>& names, std::size_t from) {
  for (std::size_t i = from + 1; i < names.size(); ++i) {
    if (!names[i].weak || !has_title_word(names[i - 1].text)) continue;
    const std::string name = names[i].text;
    const std::vector<std::string_view> words = split_white_space(name);
    for (std::size_t u = 0; u + 1 < words.size(); ++u) {
      if (!names_unit(words[u])) continue;
      const std::size_t split_at = static_cast<std::size_t>(words[u + 1].data() - name.data());
      std::string unit(trim_white_space(std::string_view(name).substr(0, split_at)));
      std::string rest(trim_white_space(std::string_view(name).substr(split_at)));
      if (!names_unit(unit) || !reads_as_name(rest) || has_title_word(rest) || names_unit(rest) ||
          names_field_of_work(rest) || is_location(rest))
        break;
      names[i].text = std::move(unit);
      names.insert(names.begin() + static_cast<std::ptrdiff_t>(i + 1), Piece{std::move(rest), true, names[i].group});
      break;
    }
  }
}

// A list of partners, or a name and its legal form, after a comma and run straight into the title
// ("Fenwick, Hale & Associates Marketing Manager", "Tidewater Freight, Inc. Senior Operations
// Analyst"): the name's last part and the title are two pieces, a legal form going back to the
// name before its comma.
void split_organizations_run_in(std::vector<Piece>& names, std::size_t from) {
  for (std::size_t i = from + 1; i < names.size(); ++i) {
    if (!names[i].weak || has_title_word(names[i - 1].text) || !has_title_word(names[i].text)) continue;
    auto run_in = split_run_in_organization(names[i].text);
    if (!run_in) continue;
    if (is_legal_form(run_in->first)) {
      names[i - 1].text += ", " + run_in->first;
      names[i].text = std::move(run_in->second);
      continue;
    }
    names[i].text = std::move(run_in->first);
    names.insert(names.begin() + static_cast<std::ptrdiff_t>(i + 1), Piece{std::move(run_in->second), true, names[i].group});
    ++i;
  }
}

// The comma and colon pieces of `text`, a place over two of them ("Austin", "TX") kept whole.
void keep_weak_pieces(std::string_view text, RoleHeading& out, std::vector<Piece>& names) {
  std::string whole(text);
  if (auto place = cut_run_in_place(whole); place && !out.location) out.location = std::move(place);
  std::vector<std::string> parts = split_pieces(whole, kWeakSeparators);
  // A legal form after a comma is its name's own: "Tidewater Freight, Inc." is one name.
  for (std::size_t i = 1; i < parts.size(); ++i) {
    if (!is_legal_form(parts[i])) continue;
    parts[i - 1] += ", " + parts[i];
    parts.erase(parts.begin() + static_cast<std::ptrdiff_t>(i--));
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i + 1 < parts.size() && is_location(parts[i] + ", " + parts[i + 1])) {
      std::size_t last = i + 1;
      // "Toronto, ON, Canada"
      if (last + 1 < parts.size() && is_region_or_country(parts[last + 1])) ++last;
      if (!out.location) out.location = parts[i] + ", " + parts[i + 1];
      i = last;
      continue;
    }
    keep_piece(parts[i], true, out, names);
  }
}

// Dates first, from their own spans: the first year is the start, the second the end unless
// the role is current.
void read_dates(std::string_view heading, RoleHeading& out) {
  std::vector<std::string> years;
  for (const auto& [start, end] : date_spans(heading)) {
    const std::string_view span = heading.substr(start, end - start);
    const auto found = year_pattern().find(span, 4);
    for (const auto& [ys, ye] : found) years.emplace_back(span.substr(ys, ye - ys));
    if (names_current(span)) out.is_current = true;
    // An open range: a start and a dash or an arrow with nothing after it ("2021-03-01 —"),
    // "since 2021", "2021 onwards".
    if (const std::string lower = ascii_lower(without_brackets(span)); found.size() == 1 && !lower.empty()) {
      const auto last = code_point_before(lower, lower.size());
      if ((last && is_range_mark(*last)) || lower.starts_with("since") || lower.ends_with("onward") ||
          lower.ends_with("onwards"))
        out.is_current = true;
    }
  }
  if (!years.empty()) out.start_date = years[0];
  if (years.size() >= 2 && !out.is_current) out.end_date = years[1];
}

// Markdown marks around a heading's words ("**Acme Corp**", "### Senior Engineer", "*2019 –
// 2021*") are no part of them.
std::string without_markdown(std::string_view text) {
  std::string_view t = trim_white_space(text);
  while (!t.empty() && t.front() == '#') t.remove_prefix(1);
  std::string out;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    if (c == '*' || (c == '_' && (i == 0 || i + 1 == t.size() || t[i - 1] == ' ' || t[i + 1] == ' ' ||
                                  t[i + 1] == '_' || t[i - 1] == '_'))) {
      continue;
    }
    out += c;
  }
  return out;
}

// "Fenwick, Hale & Associates": where a name that lists partners ("&", "and") and ends in an
// institution's word follows other names of its piece, with no title among them, those names
// begin it. How many names were joined into it.
std::size_t join_partners_before(std::vector<Piece>& names, std::size_t organization) {
  const std::string& name = names[organization].text;
  if (!has_organization_word(name) || (name.find(" & ") == std::string::npos && name.find(" and ") == std::string::npos))
    return 0;
  std::size_t first = organization;
  while (first > 0 && names[first - 1].group == names[organization].group && names[first - 1].weak &&
         !has_title_word(names[first - 1].text) && !names_unit(names[first - 1].text))
    --first;
  if (first == organization) return 0;
  std::string joined;
  for (std::size_t i = first; i <= organization; ++i) joined += (joined.empty() ? "" : ", ") + names[i].text;
  names[organization].text = std::move(joined);
  names.erase(names.begin() + static_cast<std::ptrdiff_t>(first), names.begin() + static_cast<std::ptrdiff_t>(organization));
  return organization - first;
}

// "Kestrel Dynamics, Senior Software Engineer, Search Platform": in a piece that names the
// organisation first, the names after the title qualify it, as the names between the title and
// the organisation do where the title comes first.
void join_qualifiers_after(std::vector<Piece>& names, std::size_t title) {
  std::size_t last = title;
  while (last + 1 < names.size() && names[last + 1].group == names[title].group && names[last + 1].weak &&
         !has_title_word(names[last + 1].text) && !has_organization_word(names[last + 1].text))
    ++last;
  for (std::size_t i = title + 1; i <= last; ++i) names[title].text += ", " + names[i].text;
  names.erase(names.begin() + static_cast<std::ptrdiff_t>(title + 1), names.begin() + static_cast<std::ptrdiff_t>(last + 1));
}

// "Marketing Manager Fenwick, Hale & Associates": a partners' name after the title's comma
// begins in the title's piece, run into it; "Senior Software Engineer, Search Platform Kestrel
// Dynamics": the title's field after its comma runs into the organisation. Each read apart where
// the organisation follows the title in its piece.
void split_run_ins_beside_title(std::vector<Piece>& names, std::size_t title, std::size_t organization) {
  if (organization != title + 1 || names[organization].group != names[title].group || !names[organization].weak)
    return;
  std::string& name = names[organization].text;
  const bool partners = has_organization_word(name) && (name.find(" & ") != std::string::npos ||
                                                        name.find(" and ") != std::string::npos);
  if (partners) {
    if (auto run_in = split_run_in_title(names[title].text)) {
      names[title].text = std::move(run_in->first);
      name = run_in->second + ", " + name;
    }
    return;
  }
  const std::vector<std::string_view> words = split_white_space(name);
  std::size_t fields = 0;
  while (fields < words.size() && names_field_of_work(words[fields])) ++fields;
  if (fields < 2 || fields == words.size()) return;
  const std::size_t split_at = static_cast<std::size_t>(words[fields].data() - name.data());
  std::string rest(trim_white_space(std::string_view(name).substr(split_at)));
  if (!reads_as_name(rest) || names_field_of_work(rest) || has_title_word(rest)) return;
  names[title].text += ", " + std::string(trim_white_space(std::string_view(name).substr(0, split_at)));
  name = std::move(rest);
}

// The fields of work after `title` in its piece joined into it; how many pieces went.
std::size_t join_fields_after(std::vector<Piece>& names, std::size_t title, std::size_t organization) {
  std::size_t joined = 0;
  while (title + 1 < names.size() && title + 1 != organization - joined && names[title + 1].weak &&
         names[title + 1].group == names[title].group && names_field_of_work(names[title + 1].text)) {
    names[title].text += ", " + names[title + 1].text;
    names.erase(names.begin() + static_cast<std::ptrdiff_t>(title + 1));
    ++joined;
  }
  return joined;
}

// Work on one's own account, printed where the employer stands ("Self-employed", "Freelance",
// "Independent Consultant", "Sole trader"): the words that say so, lower-cased.
constexpr std::string_view kOwnAccount[] = {"self-employed", "self employed", "freelance",   "freelancer",
                                            "freelancing",   "independent",   "contractor", "sole trader",
                                            "sole proprietor", "own practice", "own business"};

bool is_own_account(std::string_view piece) {
  const std::string lower = ascii_lower(trim_white_space(without_brackets(piece)));
  return std::find(std::begin(kOwnAccount), std::end(kOwnAccount), lower) != std::end(kOwnAccount);
}

// The piece says its work was on one's own account: one of those words alone or before a title
// ("Freelance Product Designer", "Independent Consultant"), never before a name ("Freelance for
// Orrin Bank" names its client).
std::optional<std::string> own_account_of(std::string_view piece) {
  const std::string text(trim_white_space(without_brackets(piece)));
  const std::string lower = ascii_lower(text);
  for (std::string_view word : kOwnAccount) {
    if (lower == word) return text;
    if (lower.starts_with(word) && lower.size() > word.size() + 1 && lower[word.size()] == ' ') {
      const std::string_view after = std::string_view(text).substr(word.size() + 1);
      if (has_title_word(after) && !has_organization_word(after) && reads_as_name(after))
        return text.substr(0, word.size());
    }
  }
  return std::nullopt;
}

// A block whose only name is a title, with work on one's own account in the employer's place
// ("Self-employed | Freelance Product Designer", "Freelance Product Designer, Self-employed",
// "Independent Consultant"): that line is the employer's, the title the other piece or itself.
bool read_own_account(std::string_view rest, RoleHeading& out) {
  std::optional<std::string> own;
  std::vector<std::string> others;
  for (const std::string& strong : split_pieces(rest, kStrongSeparators))
    for (std::string& part : split_pieces(strong, kWeakSeparators)) {
      const std::string_view t = trim_white_space(part);
      if (!has_letter_or_digit(t) || is_section_label(t) || is_current_word(t) || is_location(t)) continue;
      if (is_own_account(t)) {
        if (!own) own = std::string(without_brackets(t));
        continue;
      }
      if (side_kind(t) != SideKind::none) continue;
      others.emplace_back(t);
    }
  // "Freelance" alone names no job.
  if (others.size() != 1) return false;
  if (!has_title_word(others.front()) || has_organization_word(others.front()) || !reads_as_name(others.front()))
    return false;
  if (!own) own = own_account_of(others.front());
  if (!own) return false;
  out.organization = *own;
  out.title = others.front();
  return true;
}

}  // namespace

bool names_organization(std::string_view piece) { return has_organization_word(piece); }

bool names_job_title(std::string_view piece) { return has_title_word(piece) && !has_organization_word(piece); }

std::size_t trailing_dates_at(std::string_view line) {
  const std::string_view trimmed = trim_white_space_end(line);
  const auto spans = date_and_duration_spans(trimmed);
  // Only white space and separators between the spans of the run and after its last.
  const auto between = [&](std::size_t from, std::size_t to) {
    for (char c : trimmed.substr(from, to - from))
      if (c != ' ' && c != '\t' && c != '|' && c != ',') return false;
    return true;
  };
  std::size_t at = trimmed.size();
  for (std::size_t i = spans.size(); i-- > 0;) {
    if (!between(spans[i].second, at)) break;
    at = spans[i].first;
  }
  return at == trimmed.size() ? line.size() : at;
}

bool is_section_label(std::string_view line) {
  // What a role's statements are listed under, and the words that qualify it.
  static constexpr std::string_view heads[] = {
      "accomplishments", "achievements", "contributions", "description", "duties",       "highlights",
      "impact",          "outcomes",     "projects",      "responsibilities", "results", "summary",
      "tasks",           "technologies", "tools",         "stack",        "environment"};
  static constexpr std::string_view qualifiers[] = {"key", "main", "major", "notable", "selected", "core", "my",
                                                    "role", "job", "tech", "technical", "and", "of"};
  std::string shown = collapse_white_space(without_markdown(line));
  while (!shown.empty() && (shown.back() == ':' || shown.back() == ' ')) shown.pop_back();
  if (shown.empty() || shown.size() > 60 || !first_letter_is_upper(shown)) return false;
  bool head = false;
  for (std::string_view word : split_white_space(shown)) {
    const auto letters = letter_words(word);
    if (word == "&" || word == "/") continue;
    if (letters.size() != 1) return false;
    if (listed(heads, letters.front())) {
      head = true;
    } else if (!listed(qualifiers, letters.front())) {
      return false;
    }
  }
  return head;
}

std::string heading_without_markup(std::string_view line) {
  const std::string_view t = trim_white_space(line);
  // Lines without marks stay as written, tabs included (a tab separates pieces).
  if (t.find_first_of("#*_") == std::string_view::npos) return std::string(t);
  return collapse_white_space(without_markdown(t));
}

bool is_city_of_its_own_words(std::string_view text) {
  const std::vector<std::string_view> words = split_white_space(text);
  if (words.size() < 2 || !reads_as_city(text) || run_in_place_start(words, false) > 0) return false;
  const auto lower = [](std::string_view w) {
    std::string out = ascii_lower(w);
    while (!out.empty() && out.back() == '.') out.pop_back();
    return out;
  };
  return listed(kPlaceLeadWords, lower(words.front())) || listed(kPlaceTailWords, lower(words.back()));
}

bool is_location(std::string_view piece) {
  const std::string_view t = without_brackets(piece);
  if (t.empty() || t.size() > 80) return false;
  if (is_workplace(t)) return true;
  // "Remote, US", "Remote (Berlin)", "Hybrid - London"
  for (std::string_view workplace : {std::string_view("remote"), std::string_view("hybrid")}) {
    const std::string lower = ascii_lower(t);
    if (lower.starts_with(workplace) && lower.size() > workplace.size() &&
        (lower[workplace.size()] == ',' || lower[workplace.size()] == ' ')) {
      std::string_view rest = trim_white_space(t.substr(workplace.size()));
      while (!rest.empty() && (rest.front() == ',' || rest.front() == '-' || rest.front() == '/'))
        rest = trim_white_space(rest.substr(1));
      rest = without_brackets(rest);
      if (rest.empty() || is_region_or_country(rest) || is_location(rest)) return true;
    }
  }
  const std::size_t comma = t.rfind(',');
  if (comma == std::string_view::npos) return is_region_or_country(t) && !is_region_code(t);
  const std::string_view last = trim_white_space(t.substr(comma + 1));
  std::string_view before = trim_white_space(t.substr(0, comma));
  if (!is_region_or_country(last) && !listed(kRegionNamesAfterCity, place_key(last))) return false;
  // "Toronto, ON, Canada": a region between the city and its country goes with the city.
  if (const std::size_t inner = before.rfind(','); inner != std::string_view::npos) {
    if (!is_country(last) || !is_region_or_country(trim_white_space(before.substr(inner + 1)))) return false;
    before = trim_white_space(before.substr(0, inner));
    if (before.find(',') != std::string_view::npos) return false;
  }
  // "Bellbird Logistics Geelong, VIC" is a name with its place run into it, no city of three words.
  if (const auto words = split_white_space(before); words.size() >= 3 && run_in_place_start(words, false) > 0)
    return false;
  return reads_as_city(before);
}

bool names_current(std::string_view text) {
  const std::string lower = ascii_lower(collapse_white_space(text));
  if (is_current_word(lower)) return true;
  for (std::string_view word : {std::string_view("present"), std::string_view("current"), std::string_view("now"),
                                std::string_view("today"), std::string_view("ongoing")}) {
    for (std::size_t at = lower.find(word); at != std::string::npos; at = lower.find(word, at + 1)) {
      if (alphanumeric_before(lower, at) || alphanumeric_at(lower, at + word.size())) continue;
      if (follows_range_mark(lower, at)) return true;
    }
  }
  return false;
}

bool names_dates(std::string_view text) {
  if (!year_pattern().find(text, 1).empty()) return true;
  for (const auto& [start, end] : date_span_pattern().find(text, text.size()))
    if (names_current(text.substr(start, end - start))) return true;
  return is_current_word(text);
}

bool is_date_only_line(std::string_view text) {
  if (text.size() > kLongestHeading) return false;
  const std::string line = heading_form(without_markdown(text));
  if (line.empty()) return false;
  if (is_current_word(line)) return true;
  return names_dates(line) && piece_without_dates(line).empty();
}

bool reads_as_sentence(std::string_view text) {
  const std::string_view t = trim_white_space(text);
  if (t.empty()) return false;
  if (t.find('%') != std::string_view::npos) return true;
  const std::vector<std::string_view> words = split_white_space(t);
  if (is_action_verb(words.front())) return true;
  const char last = t.back();
  if (last == '!' || last == '?' || last == ';') return true;
  if (last != '.') return false;
  // "S.Korea." is no sentence either: a word with a dot inside is an abbreviation.
  if (keeps_full_stop(t)) return false;
  // Names, titles and places closed by a full stop, as some layouts end every heading ("Business
  // Analyst, Globex, New York, NY."), are no sentence: a sentence has words in small letters.
  if (words.size() <= 16) {
    bool names = true;
    for (std::string_view part : split_pieces(t.substr(0, t.size() - 1), kWeakSeparators)) names = names && reads_as_name(part);
    if (names) return false;
  }
  return true;
}

HeadingLineKinds inspect_heading_line(std::string_view line) {
  HeadingLineKinds kinds;
  if (line.size() > kLongestHeading) return kinds;
  const std::string shown = collapse_white_space(without_markdown(line));
  if (shown.empty() || reads_as_sentence(shown)) return kinds;
  const std::string form = heading_form(shown);
  kinds.dates = names_dates(form) && !date_span_pattern().find(form, 1).empty();
  if (!kinds.dates && is_current_word(form)) kinds.dates = true;
  kinds.duration = !duration_pattern().find(form, 1).empty();
  RoleHeading scratch;
  std::vector<Piece> names;
  const std::string rest = cut_dates(form, " | ");
  for (std::string& piece : split_pieces(rest, kStrongSeparators)) {
    // "Self-employed" on its own line stands where an employer does.
    if (is_own_account(piece)) {
      kinds.other = true;
      continue;
    }
    if (side_kind(piece) != SideKind::none) {
      keep_piece(std::move(piece), false, scratch, names);
      continue;
    }
    // A label and its list ("Tools: Python, SQL") is no heading line.
    if (const std::size_t colon = piece.find(": "); colon != std::string::npos) {
      const std::string_view label = std::string_view(piece).substr(0, colon);
      const std::string_view listed_after = std::string_view(piece).substr(colon + 2);
      if (word_count(label) <= 2 && !has_title_word(label) && !has_organization_word(label) &&
          !has_title_word(listed_after))
        return HeadingLineKinds{};
    }
    keep_weak_pieces(piece, scratch, names);
  }
  if (scratch.location) kinds.location = true;
  if (scratch.is_current) kinds.dates = true;
  for (const Piece& piece : names) {
    if (word_count(piece.text) > 10 || !reads_as_name(piece.text)) return HeadingLineKinds{};
    if (has_title_word(piece.text)) {
      kinds.title = true;
    } else {
      kinds.other = true;
    }
  }
  kinds.heading_like = kinds.dates || kinds.duration || kinds.location || kinds.title || kinds.other;
  return kinds;
}

std::expected<RoleHeading, AppError> read_role_heading(std::string_view heading_text, const KnownOrganization& known) {
  RoleHeading out;
  // Any white space counts as a space around a separator: "Initech Inc.\u00A0- Data Lead" splits.
  const std::string shown = collapse_white_space(heading_text);
  if (shown.empty()) return std::unexpected(inference_failed("the role heading is empty"));
  if (heading_text.size() > kLongestBlock) return std::unexpected(not_a_role(shown));
  const std::string heading = heading_form(without_markdown(heading_text));
  // Each line of a block must read as a heading line does, not as a sentence.
  for (const std::string& part : split_pieces(heading, std::array<std::string_view, 1>{" | "}))
    if (reads_as_sentence(part)) return std::unexpected(not_a_role(shown));
  if (reads_as_sentence(heading)) return std::unexpected(not_a_role(shown));

  // A line of a word in small letters is the employer only where the block reads as no role
  // without it: beside a title and a capitalised name it is a profile's handle read in from a
  // sidebar ("rostergaard").
  if (heading_text.find(" | ") != std::string_view::npos) {
    std::string without;
    bool dropped = false;
    for (std::size_t from = 0; from <= heading_text.size();) {
      std::size_t to = heading_text.find(" | ", from);
      if (to == std::string_view::npos) to = heading_text.size();
      const std::string_view line = heading_text.substr(from, to - from);
      from = to + 3;
      if (reads_as_small_letter_name(trim_white_space(without_markdown(line)))) {
        dropped = true;
        continue;
      }
      without += (without.empty() ? "" : " | ") + std::string(line);
    }
    if (dropped && !without.empty())
      if (auto read = read_role_heading(without, known)) return read;
  }

  read_dates(heading, out);
  struct DatedHeading {
    bool was = reading_dated_heading;
    ~DatedHeading() { reading_dated_heading = was; }
  } const dated_heading;
  reading_dated_heading = holds_range(heading, date_span_pattern().find(heading, heading.size()));
  // The dates go first, wherever they stand ("June 2023 – present Co-Founder & CTO, Brightloop"),
  // and separate what stood on either side of them; the rest splits at every strong separator.
  const std::string rest = cut_dates(heading, " | ");
  std::vector<Piece> names;
  for (std::string& piece : split_pieces(rest, kStrongSeparators)) {
    // A legal form or an institution's word wrapped onto a line of its own ("Compagnie Aurélienne
    // des Eaux" / "S.A.", "Verity Mutual Insurance" / "Company") ends the name above it.
    if (is_name_end_alone(piece) && !names.empty() && !has_title_word(names.back().text)) {
      names.back().text += " " + std::string(trim_white_space(piece));
      continue;
    }
    keep_piece(std::move(piece), false, out, names);
  }
  const auto titled_count = [&] {
    return std::count_if(names.begin(), names.end(), [](const Piece& p) { return has_title_word(p.text); });
  };
  // A comma or a colon inside a piece separates title and organisation where the strong
  // separators left them together ("Co-Founder & CTO, Brightloop"), also where the only other
  // names are teams ("Software Engineer, Kestrel Dynamics | Search Platform Team").
  const bool others_are_units = std::all_of(names.begin(), names.end(), [](const Piece& p) {
    return has_title_word(p.text) || names_unit(p.text);
  });
  if (names.size() < 2 || titled_count() == 0 || titled_count() == static_cast<long>(names.size()) ||
      others_are_units) {
    std::vector<Piece> finer;
    for (std::size_t g = 0; g < names.size(); ++g) {
      const Piece& piece = names[g];
      const std::size_t from = finer.size();
      // "Marketing Manager at Fenwick, Hale & Associates": the " at " form tells the sides.
      const auto [at, at_length] = find_at_word(piece.text);
      const bool at_form_piece = names.size() == 1 && at != std::string::npos &&
                                 has_title_word(std::string_view(piece.text).substr(0, at)) &&
                                 !has_title_word(std::string_view(piece.text).substr(at + at_length));
      if (at_form_piece ||
          (piece.text.find(", ") == std::string::npos && piece.text.find(": ") == std::string::npos)) {
        finer.push_back(piece);
      } else {
        keep_weak_pieces(piece.text, out, finer);
        split_units_run_in(finer, from);
        split_organizations_run_in(finer, from);
      }
      for (std::size_t i = from; i < finer.size(); ++i) finer[i].group = g;
    }
    if (finer.size() > names.size()) names = std::move(finer);
  }
  if (names.size() == 1) {
    std::vector<std::string> pair = split_bracket_pair(names.front().text);
    if (pair.size() == 2) names = {Piece{std::move(pair[0]), true}, Piece{std::move(pair[1]), true}};
  }

  bool at_form = false;
  if (names.size() <= 2 && read_own_account(rest, out)) {
    if (out.is_current) out.end_date.reset();
    return out;
  }
  if (names.size() < 2) {
    const std::string whole = names.empty() ? std::string() : names.front().text;
    const auto [at, at_length] = find_at_word(whole);
    std::string title_side;
    std::string organization_side;
    if (at != std::string::npos) {
      title_side = piece_without_dates(std::string_view(whole).substr(0, at));
      organization_side = piece_without_dates(std::string_view(whole).substr(at + at_length));
      if (auto place = cut_trailing_location(organization_side); place && !out.location) out.location = std::move(place);
    }
    if (at == std::string::npos) {
      if (auto run_in = split_run_in_title(whole)) {
        std::tie(title_side, organization_side) = std::move(*run_in);
      } else if (auto first = split_run_in_organization(whole)) {
        std::tie(organization_side, title_side) = std::move(*first);
      }
    }
    if (title_side.empty() || organization_side.empty()) return std::unexpected(not_a_role(shown));
    names = {Piece{std::move(organization_side), false}, Piece{std::move(title_side), false}};
    at_form = true;
  }
  const bool weak = std::any_of(names.begin(), names.end(), [](const Piece& p) { return p.weak; });
  for (const Piece& piece : names) {
    if (word_count(piece.text) > (piece.weak ? 6u : 10u) || is_action_verb(split_white_space(piece.text).front()) ||
        (piece.weak && !reads_as_name(piece.text)))
      return std::unexpected(not_a_role(shown));
  }
  if (names.size() > 6) return std::unexpected(not_a_role(shown));
  if (weak && !at_form && !out.start_date && !out.is_current && titled_count() == 0)
    return std::unexpected(not_a_role(shown));

  // Which piece names the title: the one with a title word ("Senior Analyst | Globex", the
  // common resume form, reads title first; "Globex | London | Senior Analyst" too). The
  // organisation is a piece the caller knows, else one with a legal form or an institution's
  // word, else the first other piece. In the " at " form the sides tell.
  std::size_t organization_index = 0;
  std::size_t title_index = 1;
  if (!at_form) {
    const auto is_known = [&](std::size_t i) { return known && known(names[i].text); };
    std::vector<std::size_t> titled;
    std::vector<std::size_t> others;
    for (std::size_t i = 0; i < names.size(); ++i) {
      // A piece with a legal form is an organisation whatever its words ("Principal Financial
      // Group").
      // A title word outweighs a registry hit: a title the registry wrongly holds as an
      // employer stays the title.
      const bool organization_like = has_organization_word(names[i].text);
      (has_title_word(names[i].text) && !organization_like ? titled : others).push_back(i);
    }
    // Where a piece names a job ("Certified Nursing Assistant"), one whose only title words
    // qualify a job ("Lakeview Senior Living") is a name.
    const auto job = [&](std::size_t i) { return names_job(names[i].text); };
    if (std::any_of(titled.begin(), titled.end(), job)) {
      for (auto it = titled.begin(); it != titled.end();)
        if (!job(*it)) {
          others.insert(std::upper_bound(others.begin(), others.end(), *it), *it);
          it = titled.erase(it);
        } else {
          ++it;
        }
    }
    if (titled.empty() && others.size() >= 2) {
      // No title word: a known piece or a legal form is the organisation, else the first piece.
      organization_index = others.front();
      for (std::size_t i : others)
        if (is_known(i)) {
          organization_index = i;
          break;
        }
      title_index = organization_index == others.front() ? others[1] : others.front();
    } else if (others.empty()) {
      // Title words on every side: the known one, else the second, is the organisation.
      title_index = titled.front();
      organization_index = titled[1];
      for (std::size_t i : titled)
        if (is_known(i)) organization_index = i;
      if (organization_index == title_index) organization_index = titled[1];
      if (organization_index == title_index) title_index = titled[0] == organization_index ? titled[1] : titled[0];
    } else {
      title_index = titled.front();
      // A team beside the organisation is never chosen over it.
      organization_index = others.front();
      for (std::size_t i : others)
        if (!names_unit(names[i].text) && !names_field_of_work(names[i].text)) {
          organization_index = i;
          break;
        }
      bool chosen = false;
      for (std::size_t i : others)
        if (is_known(i)) {
          organization_index = i;
          chosen = true;
          break;
        }
      if (!chosen)
        for (std::size_t i : others)
          if (has_organization_word(names[i].text)) {
            organization_index = i;
            break;
          }
      // Names between the title and the organisation, in the same piece, are the organisation's
      // own where it lists partners ("Marketing Manager, Fenwick, Hale & Associates"), else they
      // qualify the title ("Nurse Manager, Cardiac Step-Down Unit, St. Brendan's Hospital").
      if (title_index < organization_index && names[title_index].group == names[organization_index].group) {
        std::size_t first = organization_index;
        while (first > title_index + 1 && names[first - 1].group == names[title_index].group &&
               !has_title_word(names[first - 1].text))
          --first;
        if (first < organization_index) {
          const std::string& name = names[organization_index].text;
          const bool partners = !chosen && has_organization_word(name) &&
                                (name.find(" & ") != std::string::npos || name.find(" and ") != std::string::npos);
          std::string joined = partners ? std::string() : names[title_index].text;
          for (std::size_t i = first; i < organization_index; ++i) joined += (joined.empty() ? "" : ", ") + names[i].text;
          if (partners) {
            names[organization_index].text = joined + ", " + name;
          } else {
            names[title_index].text = std::move(joined);
          }
        }
      }
      // The same list printed organisation first ("Fenwick, Hale & Associates, Marketing
      // Manager"): the names before a partners' name in its piece are its own.
      if (organization_index < title_index && !chosen) {
        const std::size_t joined = join_partners_before(names, organization_index);
        organization_index -= joined;
        title_index -= joined;
      }
      if (organization_index < title_index) join_qualifiers_after(names, title_index);
      // "Engineer, Platform Reliability | Quillon": the field after the title's comma is its own
      // where the organisation stands on another line.
      if (title_index < organization_index && names[title_index].group != names[organization_index].group)
        organization_index -= join_fields_after(names, title_index, organization_index);
      if (!chosen && title_index < organization_index) split_run_ins_beside_title(names, title_index, organization_index);
    }
  }
  out.organization = names[organization_index].text;
  out.title = names[title_index].text;
  // A current role has no end, whatever years stand beside the current word.
  if (out.is_current) out.end_date.reset();
  return out;
}

}  // namespace tw::services
