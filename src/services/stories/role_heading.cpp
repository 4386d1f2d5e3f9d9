#include "services/stories/role_heading.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <memory>
#include <utility>
#include <vector>

#include "core/unicode_text.hpp"
#include "services/stories/candidate_text.hpp"
#include "services/stories/story_text.hpp"

namespace tw::services {
namespace {

// A heading is one line of a resume; anything longer is prose.
constexpr std::size_t kLongestHeading = 220;

// The dashes a date range or a heading may be written with: hyphen-minus, figure dash, en dash,
// em dash, horizontal bar, minus sign.
constexpr std::array<char32_t, 6> kDashes{U'-', U'\u2012', U'\u2013', U'\u2014', U'\u2015', U'\u2212'};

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

// A date or date range inside a heading: years with an optional month ("Mar 2019", "March
// 2019", "03/2019"), "present"/"current" as a point, those and "now"/"today" as an end, joined
// by any dash or "to"; a bracket pair around it goes with it. Compiled once, never changed.
const CompiledPattern& date_span_pattern() {
  static const CompiledPattern pattern([] {
    const std::string month =
        R"((?:jan(?:uary)?|feb(?:ruary)?|mar(?:ch)?|apr(?:il)?|may|june?|july?|aug(?:ust)?|)"
        R"(sep(?:t(?:ember)?)?|oct(?:ober)?|nov(?:ember)?|dec(?:ember)?)\.?)";
    const std::string year = R"((?:)" + month + R"(\s+|\d{1,2}[/.])?(?:19|20)\d{2}(?:[/.]\d{1,2})?)";
    const std::string point = "(?<!\\w)(?:" + year + "|present|current)(?!\\w)";
    const std::string end = "(?<!\\w)(?:" + year + "|present|current|now|today)(?!\\w)";
    const std::string dash = R"((?:-|\x{2012}|\x{2013}|\x{2014}|\x{2015}|\x{2212}))";
    const std::string range =
        point + R"((?:\s*(?:)" + dash + R"(|\bto\b|\buntil\b|\bthrough\b|\bthru\b|\btill\b)\s*)" + end + ")?";
    return "(?i)\\(\\s*" + range + "\\s*\\)|\\[\\s*" + range + "\\s*\\]|" + range;
  }());
  return pattern;
}

// `text` with every date span replaced by one space.
std::string cut_dates(std::string_view text) {
  std::string out;
  std::size_t at = 0;
  for (const auto& [start, end] : date_span_pattern().find(text, text.size())) {
    out.append(text.substr(at, start - at));
    out += ' ';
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

// A tab aligns the columns of a heading (Word puts the dates at a tab stop): it separates
// pieces as a bar does.
std::string heading_form(std::string_view text) {
  std::string spaced;
  for (char c : text) {
    if (c == '\t') {
      spaced += " | ";
    } else {
      spaced += c;
    }
  }
  return collapse_white_space(spaced);
}

bool is_piece_edge_mark(std::string_view text, bool at_end, std::size_t& length) {
  static constexpr std::array<std::string_view, 18> marks{
      ",", ";", ":", "|", "/", "-", "(", ")", "[", "]", "\u00b7", "\u2012", "\u2013", "\u2014", "\u2015", "\u2212",
      "\u2022", "@"};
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

// A piece with its dates cut out and the separators and brackets they leave at its ends dropped
// ("Senior Analyst (2019–2022)" keeps "Senior Analyst"); empty when nothing but dates was there.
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

// After a dash or the word "to", white space between allowed.
bool follows_range_mark(std::string_view lower, std::size_t at) {
  while (at > 0 && lower[at - 1] == ' ') --at;
  if (const auto c = code_point_before(lower, at); c && is_dash(*c)) return true;
  return at >= 2 && lower.substr(at - 2, 2) == "to" && !alphanumeric_before(lower, at - 2);
}

// Splits at every `separator` outside brackets; pieces cleaned of dates and edge marks, empty
// ones dropped.
std::vector<std::string> split_pieces(std::string_view text, std::string_view separator) {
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
    if (depth == 0 && text.substr(i).starts_with(separator)) {
      take(i);
      start = i + separator.size();
      i = start - 1;
    }
  }
  take(text.size());
  return pieces;
}

// "Acme Corp (Senior Engineer)": the text before a closing bracket pair and the text inside it.
std::vector<std::string> split_bracket_pair(std::string_view text) {
  if (!text.ends_with(')')) return {};
  int depth = 0;
  for (std::size_t i = text.size(); i-- > 0;) {
    if (text[i] == ')') ++depth;
    if (text[i] == '(' && --depth == 0) {
      std::string before = piece_without_dates(text.substr(0, i));
      std::string inside = piece_without_dates(text.substr(i + 1, text.size() - i - 2));
      if (before.empty() || inside.empty()) return {};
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

// Words that mark a job title in a role heading ("Senior Analyst", "VP Engineering", "Head of
// Design"), compared whole and ignoring ASCII case.
constexpr std::array<std::string_view, 52> kTitleWords{
    "analyst",    "architect",  "assistant",  "associate",  "ceo",        "cfo",       "chief",     "consultant",
    "coo",        "coordinator", "cto",       "designer",   "developer",  "director",  "editor",    "engineer",
    "executive",  "founder",    "head",       "intern",     "junior",     "jr",        "lead",      "lecturer",
    "manager",    "officer",    "operator",   "owner",      "partner",    "president", "principal", "producer",
    "programmer", "recruiter",  "representative", "researcher", "scientist", "senior", "specialist", "sr",
    "staff",      "strategist", "supervisor", "teacher",    "technician", "trainee",   "vp",        "writer",
    "administrator", "advisor", "accountant", "counsel"};

bool has_title_word(std::string_view piece) {
  const std::string lower = ascii_lower(piece);
  std::size_t i = 0;
  while (i < lower.size()) {
    while (i < lower.size() && !(lower[i] >= 'a' && lower[i] <= 'z')) ++i;
    const std::size_t start = i;
    while (i < lower.size() && lower[i] >= 'a' && lower[i] <= 'z') ++i;
    const std::string_view word = std::string_view(lower).substr(start, i - start);
    if (!word.empty() && std::find(kTitleWords.begin(), kTitleWords.end(), word) != kTitleWords.end()) return true;
  }
  return false;
}

// Words that end in a full stop without ending a sentence: "Initech Inc.", "Acme Co.".
constexpr std::array<std::string_view, 24> kAbbreviations{
    "inc", "ltd", "co",  "corp", "llc", "plc",  "gmbh", "ag",  "sa",  "bv",   "nv",   "pty",
    "lp",  "llp", "jr",  "sr",   "st",  "dept", "intl", "bros", "assn", "mfg", "ab",   "srl"};

std::size_t word_count(std::string_view text) { return split_white_space(text).size(); }

// A piece as names and titles are written: its first letter upper-case and no lower-case word
// of four letters or more ("Head of Data" is one; "worked with Finance" is not).
bool reads_as_name(std::string_view piece) {
  if (!first_letter_is_upper(piece)) return false;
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

}  // namespace

bool names_current(std::string_view text) {
  const std::string lower = ascii_lower(collapse_white_space(text));
  for (std::string_view word : {std::string_view("present"), std::string_view("current"), std::string_view("now"),
                                std::string_view("today")}) {
    const bool anywhere = word == "present" || word == "current";
    for (std::size_t at = lower.find(word); at != std::string::npos; at = lower.find(word, at + 1)) {
      if (alphanumeric_before(lower, at) || alphanumeric_at(lower, at + word.size())) continue;
      if (anywhere || follows_range_mark(lower, at)) return true;
    }
  }
  return false;
}

bool names_dates(std::string_view text) { return !year_pattern().find(text, 1).empty() || names_current(text); }

bool is_date_only_line(std::string_view text) {
  if (text.size() > kLongestHeading) return false;
  const std::string line = heading_form(text);
  return !line.empty() && piece_without_dates(line).empty() && names_dates(line);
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
  std::string word = ascii_lower(words.back());
  while (!word.empty() && word.back() == '.') word.pop_back();
  while (!word.empty() && !((word.front() >= 'a' && word.front() <= 'z'))) word.erase(word.begin());
  return std::find(kAbbreviations.begin(), kAbbreviations.end(), word) == kAbbreviations.end();
}

std::expected<RoleHeading, AppError> read_role_heading(std::string_view heading_text, const KnownOrganization& known) {
  RoleHeading out;
  // Any white space counts as a space around a separator: "Initech Inc.\u00A0- Data Lead" splits.
  const std::string shown = collapse_white_space(heading_text);
  if (shown.empty()) return std::unexpected(inference_failed("the role heading is empty"));
  if (heading_text.size() > kLongestHeading || reads_as_sentence(shown)) return std::unexpected(not_a_role(shown));
  const std::string heading = heading_form(heading_text);

  const auto years = year_pattern().find(heading, 2);
  out.is_current = names_current(heading);
  if (!years.empty()) out.start_date = heading.substr(years[0].first, years[0].second - years[0].first);
  if (years.size() >= 2 && !out.is_current)
    out.end_date = heading.substr(years[1].first, years[1].second - years[1].first);

  // The dates go first, wherever they stand ("Initech Inc. - Data Lead - 03/2019 - now"); the
  // rest splits at the strongest separator that gives two pieces. A comma, a colon or a bracket
  // pair also occurs in sentences: there every piece must read as a name.
  const std::string rest = piece_without_dates(heading);
  std::vector<std::string> pieces;
  bool weak = false;
  for (std::string_view separator : {" | ", " \u00b7 ", " / ", " \u2014 ", " \u2015 ", " \u2013 ", " \u2012 ",
                                     " \u2212 ", " - ", "\u2014", "\u2015"}) {
    pieces = split_pieces(rest, separator);
    if (pieces.size() >= 2) break;
  }
  if (pieces.size() < 2) {
    weak = true;
    for (std::string_view separator : {": ", ", "}) {
      pieces = split_pieces(rest, separator);
      if (pieces.size() >= 2) break;
    }
    if (pieces.size() < 2) pieces = split_bracket_pair(rest);
  }

  bool at_form = false;
  if (pieces.size() < 2) {
    weak = false;
    const auto [at, at_length] = find_at_word(rest);
    std::string title_side;
    std::string organization_side;
    if (at != std::string::npos) {
      title_side = piece_without_dates(std::string_view(rest).substr(0, at));
      organization_side = piece_without_dates(std::string_view(rest).substr(at + at_length));
    }
    if (title_side.empty() || organization_side.empty()) return std::unexpected(not_a_role(shown));
    pieces = {std::move(organization_side), std::move(title_side)};
    at_form = true;
  }
  for (const std::string& piece : pieces) {
    if (word_count(piece) > (weak ? 6u : 10u) || is_action_verb(split_white_space(piece).front()) ||
        (weak && !reads_as_name(piece)))
      return std::unexpected(not_a_role(shown));
  }
  if (weak && (pieces.size() > 4 || (!out.start_date && !out.is_current &&
                                      std::none_of(pieces.begin(), pieces.end(), has_title_word))))
    return std::unexpected(not_a_role(shown));

  // Which piece names the title: the one piece with a title word ("Senior Analyst | Globex",
  // the common resume form, reads title first; "Globex | London | Senior Analyst" too). Where
  // that does not tell (and in the " at " form), a piece the caller knows is the organisation,
  // else the first one.
  std::size_t organization_index = 0;
  std::size_t title_index = 1;
  std::vector<std::size_t> titled;
  if (!at_form)
    for (std::size_t i = 0; i < pieces.size(); ++i)
      if (has_title_word(pieces[i])) titled.push_back(i);
  const auto is_known = [&](std::size_t i) { return known && known(pieces[i]); };
  if (titled.size() == 1) {
    title_index = titled.front();
    organization_index = title_index == 0 ? 1 : 0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      if (i != title_index && is_known(i)) {
        organization_index = i;
        break;
      }
    }
  } else {
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      if (is_known(i)) {
        organization_index = i;
        break;
      }
    }
    title_index = organization_index == 0 ? 1 : 0;
  }
  out.organization = pieces[organization_index];
  out.title = pieces[title_index];
  return out;
}

}  // namespace tw::services
