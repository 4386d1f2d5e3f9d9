#include "services/stories/role_block_text.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>

#include "core/unicode_text.hpp"
#include "services/privacy/english_words.hpp"
#include "services/stories/field_labels.hpp"
#include "services/stories/role_heading.hpp"
#include "services/stories/story_text.hpp"
#include "services/stories/title_levels.hpp"

namespace tw::services {
namespace {

using Range = std::pair<std::size_t, std::size_t>;

// The code point that ends just before byte `at`, or none at the start.
std::optional<char32_t> code_point_before(std::string_view text, std::size_t at) {
  if (at == 0) return std::nullopt;
  std::size_t start = at - 1;
  while (start > 0 && at - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  return next_code_point(text, start);
}

// The letters and digits of a text, case-folded, each with the bytes it came from: two texts
// spell the same words when their keys are equal, whatever marks, spaces and breaks stand
// between them.
struct Key {
  std::u32string chars;
  std::vector<std::size_t> from;
  std::vector<std::size_t> to;
};

Key key_of(std::string_view text, std::size_t base = 0) {
  Key key;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t at = i;
    const char32_t c = next_code_point(text, i);
    if (!is_alphanumeric(c)) continue;
    key.chars.push_back(static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT)));
    key.from.push_back(base + at);
    key.to.push_back(base + i);
  }
  return key;
}

struct Line {
  std::size_t start = 0;  // trimmed, bytes of the text
  std::size_t end = 0;
  std::uint64_t number = 0;  // from 1, as the scan counts
  Key key;
  std::vector<Range> statement;  // the bytes statements cover
  bool in_statement = false;      // a statement stands here, though it may read as a heading
  bool title = false;
  bool own_title = false;   // a title the scan did not take
  bool work_title = false;  // the title of a work section
};

// Lines end at a line feed, a carriage return (alone or before a line feed) and a form feed;
// a form feed starts no new line number.
std::vector<Line> cut_lines(std::string_view text) {
  std::vector<Line> lines;
  std::uint64_t number = 1;
  std::size_t from = 0;
  const auto take = [&](std::size_t to) {
    const std::string_view t = trim_white_space(text.substr(from, to - from));
    Line line;
    line.start = t.empty() ? from : static_cast<std::size_t>(t.data() - text.data());
    line.end = line.start + t.size();
    line.number = number;
    line.key = key_of(t, line.start);
    lines.push_back(std::move(line));
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\n' && c != '\r' && c != '\f') continue;
    take(i);
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    if (c != '\f') ++number;
    from = i + 1;
  }
  take(text.size());
  return lines;
}

// Marks the statement `k` as beginning in line `i` and going on over the whole lines after
// it, when they spell it; at the line's start only, or anywhere in it. False when they do not.
// A statement that reads as a heading line is a misread heading: its bytes stay role-block text.
bool cover_statement(std::vector<Line>& lines, std::size_t i, const std::u32string& k, bool at_line_start,
                     bool heading_like = false) {
  const Key& first = lines[i].key;
  const std::size_t starts = at_line_start ? std::min<std::size_t>(1, first.chars.size()) : first.chars.size();
  for (std::size_t p = 0; p < starts; ++p) {
    if (first.chars[p] != k[0]) continue;
    const std::size_t n = std::min(first.chars.size() - p, k.size());
    if (first.chars.compare(p, n, k, 0, n) != 0) continue;
    std::vector<std::pair<std::size_t, Range>> cover{{i, {first.from[p], first.to[p + n - 1]}}};
    std::size_t done = n;
    for (std::size_t j = i + 1; done < k.size() && j < lines.size(); ++j) {
      const Key& next = lines[j].key;
      // A document spaced a blank line apart wraps its statements over blank lines.
      if (next.chars.empty()) continue;
      const std::size_t m = std::min(next.chars.size(), k.size() - done);
      if (next.chars.compare(0, m, k, done, m) != 0) break;
      cover.push_back({j, {next.from[0], next.to[m - 1]}});
      done += m;
    }
    if (done < k.size()) continue;
    for (const auto& [line, range] : cover) {
      lines[line].in_statement = true;
      if (!heading_like) lines[line].statement.push_back(range);
    }
    return true;
  }
  return false;
}

// Finds each statement of the scan in the lines: on the line the scan names first, then on
// from the statement before it, then anywhere. A statement the scan kept once (a repeat) is a
// statement wherever a line begins with it.
void cover_statements(std::vector<Line>& lines, const std::vector<WorkHistoryFragment>& fragments) {
  std::size_t cursor = 0;
  std::vector<std::u32string> keys;
  for (const WorkHistoryFragment& fragment : fragments) {
    std::u32string k = key_of(fragment.text).chars;
    if (k.empty()) continue;
    const bool heading_like = inspect_heading_line(fragment.text).heading_like;
    std::optional<std::size_t> found;
    const auto own = std::lower_bound(lines.begin(), lines.end(), fragment.line,
                                      [](const Line& l, std::uint64_t n) { return l.number < n; });
    for (auto it = own; it != lines.end() && it->number == fragment.line && !found; ++it) {
      const auto i = static_cast<std::size_t>(it - lines.begin());
      if (cover_statement(lines, i, k, false, heading_like)) found = i;
    }
    for (std::size_t i = cursor; i < lines.size() && !found; ++i)
      if (cover_statement(lines, i, k, false, heading_like)) found = i;
    for (std::size_t i = 0; i < cursor && !found; ++i)
      if (cover_statement(lines, i, k, false, heading_like)) found = i;
    if (found) cursor = *found;
    if (!heading_like) keys.push_back(std::move(k));
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].in_statement || lines[i].key.chars.empty()) continue;
    for (const std::u32string& k : keys)
      if (cover_statement(lines, i, k, true)) break;
  }
}

// The lines the scan took for section titles, in their order.
void mark_titles(std::vector<Line>& lines, const std::vector<std::string>& titles) {
  std::vector<std::u32string> keys;
  for (const std::string& title : titles) keys.push_back(key_of(title).chars);
  std::size_t next = 0;
  for (Line& line : lines) {
    if (line.key.chars.empty() || line.in_statement) continue;
    for (std::size_t k = next; k < keys.size(); ++k)
      if (keys[k] == line.key.chars) {
        line.title = true;
        next = k + 1;
        break;
      }
  }
}

std::string without_letter_spacing(std::string_view plain);

// Titles of sections a resume prints after its work history.
constexpr std::string_view kLaterSections[] = {"skills",    "languages", "interests", "awards",       "honors",
                                               "honours",   "courses",   "training",  "volunteering", "hobbies",
                                               "certificates", "education and training", "skills and languages"};

// A line that is another section's title alone ("Languages", "E D U C AT I O N") ends the
// section above it, though the scan did not take it.
bool is_other_section_title(std::string_view line) {
  std::string plain(line);
  while (!plain.empty() && (plain.back() == ':' || plain.back() == '*' || plain.back() == '#')) plain.pop_back();
  while (!plain.empty() && (plain.front() == '*' || plain.front() == '#' || plain.front() == ' ')) plain.erase(plain.begin());
  const std::string lower = ascii_lower(without_letter_spacing(plain));
  for (std::string_view title : other_section_headings())
    if (lower == title) return true;
  return std::find(std::begin(kLaterSections), std::end(kLaterSections), lower) != std::end(kLaterSections);
}

// --- Words

// The ASCII letter runs of `text`, lower-cased; a run beside other letters is none of them.
std::vector<std::string> ascii_words(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
      word += ascii_lower(std::string_view(&c, 1));
    } else if (!word.empty()) {
      words.push_back(std::move(word));
      word.clear();
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

bool listed(std::span<const std::string_view> list, std::string_view word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

constexpr std::string_view kMonths[] = {"jan",  "january", "feb",  "february", "mar",      "march",   "apr",
                                        "april", "may",    "jun",  "june",     "jul",      "july",    "aug",
                                        "august", "sep",   "sept", "september", "oct",     "october", "nov",
                                        "november", "dec", "december"};

// Words of a date range or a duration besides months and numbers.
constexpr std::string_view kDateWords[] = {"present", "current", "now",   "today", "to",     "until", "till",
                                           "through", "thru",    "since", "from",  "and",    "year",  "years",
                                           "yr",      "yrs",     "month", "months", "mo",    "mos",   "week",
                                           "weeks",   "ongoing", "onward", "onwards", "a", "an"};

// The labels of a role's parts and ways of holding a job, as themes print them.
constexpr std::string_view kLabelWords[] = {
    "highlights",  "highlight",     "achievements", "achievement", "accomplishments", "accomplishment",
    "key",         "selected",      "major",        "notable",     "main",            "responsibilities",
    "responsibility", "duties",     "summary",      "overview",    "description",     "projects",
    "project",     "skills",        "technologies", "technology",  "tech",            "stack",
    "tools",       "environment",   "impact",       "results",     "contributions",   "role",
    "scope",       "tasks",         "experience",   "work",        "professional",    "employment",
    "history",     "career",        "details",      "core",        "technical",       "relevant",
    "and",         "of",            "page",         "full",        "part",            "time",
    "contract",    "freelance",     "permanent",    "temporary",   "internship",      "self",
    "employed",    "seasonal",      "volunteer",    "courses",     "keywords",        "team",
    "other",       "additional",    "more",         "show",        "less",            "continued",
    "cont",        "references",    "available",    "upon",        "request"};

// Small words between the words of a title or a name.
constexpr std::string_view kJoiners[] = {"of", "and", "the", "for", "in", "to", "at", "on", "a", "an", "co", "vice"};

constexpr std::string_view kRomanNumerals[] = {"i", "ii", "iii", "iv", "v", "vi", "vii", "viii", "ix", "x"};

// Abbreviations a full stop inside a line follows without ending a piece ("St. Louis").
constexpr std::string_view kInnerAbbreviations[] = {"st", "mt", "ft", "dr", "mr", "mrs", "ms", "prof", "no", "vs",
                                                     "pte", "pvt", "sdn"};

bool is_digits(std::string_view word) {
  return !word.empty() && std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A dash of any kind, the non-breaking and plain hyphens included.
bool is_dash(char32_t c) { return c == U'-' || (c >= 0x2010 && c <= 0x2015) || c == 0x2212; }

// An arrow a range may be drawn with: "2022-09 → Present".
bool is_arrow(char32_t c) {
  return c == 0x2192 || c == 0x21D2 || c == 0x21E2 || c == 0x27F6 || c == 0x27F9 || c == 0x2794;
}

// Numbers, months, current words and range or duration words alone: "Mar", "2018-06-01 —
// 2021-02-01", "Jul, 2016 - Dec, 2017 1 year 5 months", "2019\u2011present".
bool reads_as_date(std::string_view plain) {
  if (is_date_only_line(plain)) return true;
  bool any = false;
  std::string token;
  const auto take = [&] {
    if (token.empty()) return true;
    const std::string word = ascii_lower(token);
    token.clear();
    // A year makes a date; a day's or a month's number goes with one.
    if (is_digits(word) && (word.size() <= 2 || (word.size() == 4 && (word.starts_with("19") || word.starts_with("20"))))) {
      any = any || word.size() == 4;
      return true;
    }
    // A day's number written as said: "14th", "1st".
    if (word.size() >= 3 && word.size() <= 4 && is_digits(word.substr(0, word.size() - 2))) {
      const std::string_view suffix = std::string_view(word).substr(word.size() - 2);
      if (suffix == "st" || suffix == "nd" || suffix == "rd" || suffix == "th") return true;
    }
    if (listed(kMonths, word)) {
      any = true;
      return true;
    }
    // Joining words alone make no date.
    if (listed(kDateWords, word)) {
      any = any || (word != "to" && word != "and" && word != "from" && word != "since" && word != "until" &&
                    word != "onward" && word != "onwards" && word != "a" && word != "an");
      return true;
    }
    return false;
  };
  for (std::size_t i = 0; i < plain.size();) {
    const std::size_t at = i;
    const char32_t c = next_code_point(plain, i);
    if (is_white_space(c) || is_dash(c) || is_arrow(c) || c == '>' || c == '/' || c == '.' || c == ',' || c == '\'' ||
        c == 0x2019 || c == '(' || c == ')' || c == '~' || c == 0x301C || c == 0xFF5E) {
      if (!take()) return false;
      continue;
    }
    token.append(plain.substr(at, i - at));
  }
  return take() && any;
}

// "Page 2", "2 of 3", "1/2": a page's number.
bool is_page_marker(std::string_view plain) {
  const std::vector<std::string> words = ascii_words(plain);
  const bool digits = std::any_of(plain.begin(), plain.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (words.empty()) {
    // "1/2" and nothing else.
    const std::size_t slash = plain.find('/');
    return slash != std::string_view::npos && is_digits(trim_white_space(plain.substr(0, slash))) &&
           is_digits(trim_white_space(plain.substr(slash + 1)));
  }
  const bool page_words = words == std::vector<std::string>{"page"} || words == std::vector<std::string>{"page", "of"} ||
                          words == std::vector<std::string>{"of"};
  return page_words && digits;
}

// "E D U C AT I O N": a title printed with its letters spaced out, read as one word.
std::string without_letter_spacing(std::string_view plain) {
  const std::vector<std::string_view> words = split_white_space(plain);
  if (words.size() < 3 ||
      !std::all_of(words.begin(), words.end(), [](std::string_view w) { return code_point_count(w) <= 2; }))
    return std::string(plain);
  std::string joined;
  for (std::string_view w : words) joined += w;
  return joined;
}

bool is_label(std::string_view shown) {
  const std::string plain = without_letter_spacing(shown);
  const std::string lower = ascii_lower(plain);
  for (std::string_view title : work_history_headings())
    if (lower == title) return true;
  for (std::string_view title : other_section_headings())
    if (lower == title) return true;
  if (is_page_marker(plain)) return true;
  // A form's field label ("Dates", "Name and address of employer").
  if (const auto field = read_field_label(plain); field && field->value.empty()) return true;
  // Only ASCII letters, spaces and "&" between label words.
  for (char c : plain)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == ' ' || c == '&' || c == '-')) return false;
  const std::vector<std::string> words = ascii_words(plain);
  return !words.empty() && std::all_of(words.begin(), words.end(), [](const std::string& w) {
    return listed(kLabelWords, w);
  });
}

bool is_ordinary(std::string_view word) {
  const privacy::WordList& words = privacy::english_words();
  return words.available() && privacy::is_ordinary_word(word, words);
}

// Verbs of a move between jobs, as a timeline of roles prints them ("Joined Kestrel Dynamics").
constexpr std::string_view kMoveVerbs[] = {"joined", "rejoined", "left", "started", "began",
                                           "moved", "returned", "transferred", "switched"};

// Work on one's own account before the client or agency it was for ("Freelance for Orrin Bank",
// "Contract via Halden Staffing"): the name after them is held on its own.
constexpr std::string_view kOwnAccountLeads[] = {"freelance", "freelancing", "freelancer", "contract",
                                                 "contracting", "contractor", "consulting", "independent",
                                                 "self-employed"};

// Words a firm's name ends in, never a job's: "Verity Mutual Insurance Company Director" and
// "Hale & Associates Marketing Manager" are names of ordinary words run into a title.
constexpr std::string_view kFirmWords[] = {"company",    "associates", "partners",  "corporation", "holdings",
                                           "university", "hospital",   "foundation", "institute",  "college",
                                           "academy",    "bank",       "labs",       "ventures"};
constexpr std::string_view kLegalForms[] = {"inc", "incorporated", "llc", "llp", "ltd", "limited", "corp", "co", "plc",
                                            "gmbh", "ag", "sa", "bv", "nv", "pty", "lp", "sarl", "srl", "kg", "ab", "oy",
                                            "pte", "pvt", "bhd", "sdn"};

bool is_legal_form(std::string_view word) {
  while (!word.empty() && (word.back() == '.' || word.back() == ',')) word.remove_suffix(1);
  std::string lower = ascii_lower(word);
  std::erase(lower, '.');  // "S.A.", "B.V."
  return listed(kLegalForms, lower);
}

bool is_firm_word(std::string_view word) { return listed(kFirmWords, ascii_lower(word)) || is_legal_form(word); }

// Title words of a rank, which qualify a job rather than name one; all but "Lead" and "Head"
// stand before the job they qualify ("Senior Analyst", "Team Lead").
constexpr std::string_view kRanks[] = {"senior", "junior", "sr", "jr", "lead", "staff", "principal",
                                       "chief", "head", "executive", "associate", "avp", "evp", "svp"};

// A title word that names a job, not only its rank.
bool names_job(std::string_view word) { return names_job_title(word) && !listed(kRanks, ascii_lower(word)); }

// How a title's words stand: whether they can be a title alone, and where the words after its
// last job word begin when two or more of them follow with no joining word ("Store Supervisor
// Wattle Street Hardware"; "Head of Operations", "VP Engineering" and "Engineer Team Lead" are
// titles). A firm's word or an "&" between words that are no title's is a name's; so are four
// words before the title's head that no title holds ("Wattle Street Hardware Store Supervisor"),
// and words before a rank ("Kestrel Dynamics Staff Software Engineer").
struct TitleShape {
  bool title = true;
  std::optional<std::size_t> name_after;   // the word a name after the title begins at
  std::optional<std::size_t> name_before;  // the word a name before the title's rank ends at
};

TitleShape title_shape(std::string_view plain) {
  const std::vector<std::string_view> words = split_white_space(plain);
  const auto bare = [](std::string_view w) {
    while (!w.empty() && (w.back() == '.' || w.back() == ',' || w.back() == ':' || w.back() == ')')) w.remove_suffix(1);
    while (!w.empty() && w.front() == '(') w.remove_prefix(1);
    return w;
  };
  const auto titled = [&](std::string_view w) { return names_job_title(bare(w)); };
  std::optional<std::size_t> head;  // the last word that names a job, not only its rank
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string_view w = bare(words[i]);
    if (is_firm_word(w)) {
      // The name ends at its firm's word: before a title ("Verity Mutual Insurance Company
      // Director") or after one ("Audit Associate Pemberton Vale Ltd").
      std::optional<std::size_t> title_before, title_after;
      for (std::size_t j = 0; j < words.size(); ++j)
        if (j != i && titled(words[j])) (j < i ? title_before : title_after) = j;
      if (title_after && !title_before) return {false, std::nullopt, i + 1};
      if (title_before && !title_after) {
        // "Head of Operations Tallowood Freight Lines Pty Ltd": a title's "of" takes a word with it.
        std::size_t from = *title_before + 1;
        if (from + 2 < i && listed(kJoiners, ascii_lower(words[from]))) from += 2;
        return {false, from};
      }
      return {false};
    }
  }
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string_view w = bare(words[i]);
    if (w == "&" && !(i > 0 && titled(words[i - 1])) && !(i + 1 < words.size() && titled(words[i + 1])))
      return {false};
    if (names_job(w)) head = i;
  }
  const auto plain_word = [&](std::size_t i) {
    const std::string lower = ascii_lower(bare(words[i]));
    return !titled(words[i]) && !listed(kJoiners, lower) && !listed(kMonths, lower) && !listed(kRomanNumerals, lower) &&
           lower != "&";
  };
  if (!head) {
    // A rank alone ends the title or comes before "of": "Team Lead", "Head of Design", not
    // "Lakeview Senior Living".
    for (std::size_t i = 0; i < words.size(); ++i)
      if (titled(words[i])) head = i;
    if (head && *head + 1 < words.size() && !listed(kJoiners, ascii_lower(bare(words[*head + 1]))))
      return {false};
  }
  if (!head) return {};
  std::size_t before = 0;
  std::optional<std::size_t> rank;  // "Kestrel Dynamics Staff Software Engineer"
  for (std::size_t i = 0; i < *head; ++i) {
    const std::string lower = ascii_lower(bare(words[i]));
    // The name is capitalised up to the rank and begins with no verb ("Promoted to Senior Analyst").
    if (!rank && listed(kRanks, lower) && lower != "lead" && lower != "head" && before > 0 && first_letter_is_upper(words[i - 1]) &&
        !listed(kJoiners, ascii_lower(bare(words[i - 1]))) && !is_action_verb(words.front()) &&
        !listed(kMoveVerbs, ascii_lower(words.front())))
      rank = i;
    before += plain_word(i);
  }
  if (rank) return {false, std::nullopt, rank};
  if (before >= 4) return {false};
  std::size_t after = 0;
  for (std::size_t i = *head + 1; i < words.size(); ++i) {
    const std::string lower = ascii_lower(bare(words[i]));
    if (listed(kJoiners, lower) || lower == "&") return {};
    after += plain_word(i);
  }
  if (after < 2) return {};
  return {false, *head + 1};
}

// A job title and nothing else: a title word ("Senior Analyst", "Mar Staff Data Engineer"
// where a wrapped date column left its month), every other word an ordinary English one, a
// month or a small joining word; no digit. "Hooli Senior Engineer" holds a name.
bool is_safe_title(std::string_view plain) {
  // A level is a rank's number, not a name's ("SDE-II", "Engineer 2").
  if (is_levelled_title(plain)) return true;
  if (const std::string_view rest = without_title_level(plain); rest.size() < plain.size()) return is_safe_title(rest);
  if (!names_job_title(plain)) return false;
  if (std::any_of(plain.begin(), plain.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
  // Letters outside ASCII belong to words the check below cannot see.
  if (std::any_of(plain.begin(), plain.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
    return false;
  if (!title_shape(plain).title) return false;
  for (const std::string& word : ascii_words(plain)) {
    if (names_job_title(word) || listed(kJoiners, word) || listed(kMonths, word) || listed(kRomanNumerals, word))
      continue;
    if (!is_ordinary(word)) return false;
  }
  return true;
}

// A number, a share or a sum and no other letter ("2", "30%", "$120k") counts no one; held, it
// would be replaced wherever the number stands.
bool is_amount(std::string_view plain) {
  bool sum = false;
  bool suffix = false;
  for (std::size_t i = 0; i < plain.size();) {
    const char32_t c = next_code_point(plain, i);
    if (c == '$' || c == 0x20AC || c == 0x00A3) sum = true;
    if (!is_letter(c)) continue;
    if (c != 'k' && c != 'K' && c != 'm' && c != 'M') return false;
    suffix = true;
  }
  // "3M" is a name; "$3M" a sum.
  return !suffix || sum;
}

// A place alone, a region's code included ("OH." on the line below its city).
bool is_place(std::string_view plain) { return is_location(plain) || is_location("Springfield, " + std::string(plain)); }

bool is_tool(std::string_view plain) {
  const std::string lower = ascii_lower(plain);
  for (const std::string& tool : detect_candidate_tools(plain))
    if (ascii_lower(tool) == lower) return true;
  return false;
}

// What may be a name: a word that begins with a capital, a letter of a script without case, a
// digit, "&", a dot inside a word, or a legal form.
bool may_name(std::string_view text) {
  if (names_organization(text) && split_white_space(text).size() > 1) return true;
  bool word_start = true;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t at = i;
    const char32_t c = next_code_point(text, i);
    if (c == '&') return true;
    if (c < 0x80 && c >= '0' && c <= '9') return true;
    if (c == '.' && at > 0 && i < text.size()) {
      const auto prev = code_point_before(text, at);
      std::size_t after = i;
      if (prev && is_alphanumeric(*prev) && is_alphanumeric(next_code_point(text, after))) return true;
    }
    if (is_alphanumeric(c)) {
      if (u_isdigit(static_cast<UChar32>(c))) return true;
      const bool cased = u_isUUppercase(static_cast<UChar32>(c)) || u_isULowercase(static_cast<UChar32>(c));
      if (!cased) return true;
      if (word_start && u_isUUppercase(static_cast<UChar32>(c))) return true;
      // A capital after a word's first letter ("eBay", "iRobot", "dotCMS") is a name's.
      if (!word_start && u_isUUppercase(static_cast<UChar32>(c))) return true;
      word_start = false;
    } else {
      word_start = is_white_space(c) || c == '-' || c == '/' || c == '(' || c == '"' || c == 0x201C;
    }
  }
  return false;
}

// A brand styled in small letters in a role block's piece ("loopwise", "brightwheel",
// "wunderflats"): one to three words in small letters, one of them no English word and none a
// date's, a label's or a joining word's; after "at" or "@" any such words are the employer's.
// Words of a statement, a place, a way of working and a title are none.
bool names_in_small_letters(std::string_view plain, bool after_at) {
  const std::vector<std::string_view> words = split_white_space(plain);
  if (words.empty() || words.size() > 3) return false;
  bool unknown = false, plain_word = false;
  for (std::string_view word : words) {
    const std::vector<std::string> parts = ascii_words(word);
    if (parts.empty() || !(word.front() >= 'a' && word.front() <= 'z')) return false;
    for (const std::string& part : parts) {
      if (listed(kLabelWords, part) || listed(kDateWords, part) || listed(kMonths, part) || listed(kJoiners, part) ||
          names_job_title(part))
        continue;
      plain_word = true;
      unknown = unknown || !is_ordinary(part);
    }
  }
  if (listed(kJoiners, ascii_lower(words.front()))) return false;
  return unknown || (after_at && plain_word);
}

// --- Pieces of a line

struct Piece {
  Range range;              // bytes of the line, trimmed
  bool after_comma = false;  // split from the piece before at a comma
  bool safe = false;
  bool before_place = false;  // a place follows it after a comma
  bool after_at = false;      // split from the piece before at "at" or "@"
};

bool is_separator_glyph(char32_t c) {
  if (c == '|' || c == '\t' || c == ';' || c == '(' || c == ')' || c == '[' || c == ']' || c == '{' || c == '}' ||
      c == '*' || c == '"' || c == 0x201C || c == 0x201D || c == 0x00B7 || c == 0x2022 || c == 0x2219 ||
      c == 0x2027 || c == 0x30FB || c == 0x2023 || c == 0x2043 || c == 0x2666 || c == 0x2756)
    return true;
  if (c >= 0x2012 && c <= 0x2015) return true;  // figure, en and em dashes, horizontal bar
  if (c == 0x2212) return true;
  if (c >= 0x25A0 && c <= 0x25FF) return true;  // squares, circles, triangles, diamonds
  if (c >= 0x2794 && c <= 0x27BF) return true;  // arrows
  if (c == 0x2713 || c == 0x2714) return true;
  return c >= 0xF000 && c <= 0xF0FF;  // symbol-font bullets
}

bool white_space_before(std::string_view line, std::size_t at) {
  return at > 0 && white_space_at_back(line.substr(0, at)) > 0;
}
bool white_space_after(std::string_view line, std::size_t at) {
  return at >= line.size() || white_space_at_front(line.substr(at)) > 0;
}
bool digit_at(std::string_view line, std::size_t at) { return at < line.size() && line[at] >= '0' && line[at] <= '9'; }
bool digit_before(std::string_view line, std::size_t at) { return at > 0 && line[at - 1] >= '0' && line[at - 1] <= '9'; }

// The ASCII letters just before `at`, and whether a dot stands among the word's letters.
std::pair<std::string, bool> word_before(std::string_view line, std::size_t at) {
  std::size_t start = at;
  bool inner_dot = false;
  while (start > 0) {
    const char c = line[start - 1];
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (c == '.' && start > 1 && start < at) {
      inner_dot = true;
    } else if (!letter) {
      break;
    }
    --start;
  }
  std::string word;
  for (std::size_t i = start; i < at; ++i)
    if (line[i] != '.') word += line[i];
  return {ascii_lower(word), inner_dot};
}

// The length of a year ("2019") that begins at `at` and stands apart from letters and digits, or 0.
std::size_t year_length(std::string_view line, std::size_t at) {
  if (at + 4 > line.size() || !is_digits(line.substr(at, 4))) return 0;
  if (!(line.substr(at, 2) == "19" || line.substr(at, 2) == "20")) return 0;
  if (at > 0 && is_alphanumeric(*code_point_before(line, at))) return 0;
  std::size_t after = at + 4;
  if (after < line.size() && is_alphanumeric(next_code_point(line, after))) return 0;
  // Its month and day with it: "2018-06-01", "2019/03".
  std::size_t length = 4;
  for (int part = 0; part < 2; ++part) {
    const std::size_t mark = at + length;
    if (mark + 1 >= line.size() || (line[mark] != '-' && line[mark] != '/' && line[mark] != '.')) break;
    std::size_t digits = 0;
    while (digits < 3 && mark + 1 + digits < line.size() && digit_at(line, mark + 1 + digits)) ++digits;
    if (digits == 0 || digits > 2) break;
    length += 1 + digits;
  }
  return length;
}

// Where a month word before `at` (a space and a dot allowed between) begins, else `at`.
std::size_t month_start(std::string_view line, std::size_t at) {
  std::size_t end = at;
  while (end > 0 && (line[end - 1] == ' ' || line[end - 1] == ',')) --end;
  if (end > 0 && line[end - 1] == '.') --end;
  std::size_t start = end;
  while (start > 0 && ((line[start - 1] >= 'A' && line[start - 1] <= 'Z') || (line[start - 1] >= 'a' && line[start - 1] <= 'z')))
    --start;
  if (start == end || (start > 0 && is_alphanumeric(*code_point_before(line, start)))) return at;
  return listed(kMonths, ascii_lower(line.substr(start, end - start))) ? start : at;
}

// Splits at every mark resumes print between pieces: bars, middle dots, bullets, brackets,
// tabs, years, dashes (a hyphen only with space around it), commas and colons (not inside a number),
// slashes (not inside a date), "at" and "@" between spaces, and a full stop after a word (not
// after an initial, an abbreviation or inside "J.P.").
std::vector<Piece> split_line(std::string_view line) {
  std::vector<Piece> pieces;
  std::size_t from = 0;
  bool comma = false;
  bool at_mark = false;
  const auto cut = [&](std::size_t end, std::size_t next, bool by_comma, bool by_at = false) {
    if (end > from) {
      Piece piece{{from, end}, comma, false};
      piece.after_at = at_mark;
      pieces.push_back(piece);
    }
    from = next;
    comma = by_comma;
    at_mark = by_at;
  };
  for (std::size_t i = 0; i < line.size();) {
    const std::size_t at = i;
    const char32_t c = next_code_point(line, i);
    if (is_separator_glyph(c)) {
      cut(at, i, false);
    } else if (const std::size_t year = year_length(line, at); year > 0) {
      // A year stands between pieces, with the month before it ("Verity Mutual Insurance Jan 2023").
      cut(month_start(line, at), at + year, false);
      i = at + year;
    } else if (c == ',' || c == ':') {
      if (!(digit_before(line, at) && digit_at(line, i))) cut(at, i, c == ',');
    } else if (c == '/') {
      if (!(digit_before(line, at) && digit_at(line, i))) cut(at, i, false);
    } else if (c == '-' || c == '@') {
      if ((at == from || white_space_before(line, at)) && white_space_after(line, i)) cut(at, i, false, c == '@');
    } else if (c == '#' || c == '_') {
      if (at == 0 || !is_alphanumeric(*code_point_before(line, at))) cut(at, i, false);
    } else if (c == 'a' && i < line.size() && line[i] == 't' && white_space_before(line, at) &&
               white_space_after(line, i + 1)) {
      cut(at, i + 1, false, true);
      i += 1;
    } else if (c == '.' && i < line.size() && white_space_after(line, i)) {
      const auto [word, inner_dot] = word_before(line, at);
      if (word.size() >= 2 && !inner_dot && !listed(kInnerAbbreviations, word)) cut(at + 1, i, false);
    }
  }
  cut(line.size(), line.size(), false);
  return pieces;
}

// A piece without the marks at its ends; a final full stop stays after a short word or an
// abbreviation with dots ("Inc.", "J.P."), "+" and "#" after a letter too ("C++").
Range trim_piece(std::string_view line, Range range) {
  auto [start, end] = range;
  while (start < end) {
    std::size_t i = start;
    const char32_t c = next_code_point(line, i);
    // A sum keeps its currency sign.
    if (is_alphanumeric(c) || c == '$' || c == 0x20AC || c == 0x00A3) break;
    start = i;
  }
  while (end > start) {
    const auto c = code_point_before(line, end);
    if (!c || is_alphanumeric(*c)) break;
    if ((*c == '+' || *c == '#' || *c == '%') && end - 1 > start) break;
    if (*c == '.') {
      const auto [word, inner_dot] = word_before(line, end - 1);
      if (!word.empty() && (word.size() <= 4 || inner_dot)) break;
    }
    std::size_t back = end - 1;
    while (back > start && (static_cast<unsigned char>(line[back]) & 0xC0) == 0x80) --back;
    end = back;
  }
  return {start, end};
}

std::string plain_of(std::string_view line, Range range) {
  std::string_view t = line.substr(range.first, range.second - range.first);
  while (!t.empty() && t.back() == '.') t.remove_suffix(1);
  return std::string(t);
}

// Prose rather than a name: a word in small letters of four letters or more.
bool reads_as_prose(std::string_view plain) {
  for (std::string_view word : split_white_space(plain)) {
    const auto first = decode_utf8_at(word, 0).code_point;
    if (is_letter(first) && !is_upper_letter(first) && u_isULowercase(static_cast<UChar32>(first)) &&
        code_point_count(word) >= 4 && !listed(kJoiners, ascii_lower(word)))
      return true;
  }
  return false;
}

// In prose, the runs of words that may name someone ("Worked with Finance" holds "Finance");
// a first word that is an ordinary one begins a sentence, and numbers, dates and tools are
// none.
void held_runs_of_prose(std::string_view line, Range range, std::vector<Range>& out, bool sentence_start = true) {
  const std::string_view text = line.substr(range.first, range.second - range.first);
  std::optional<Range> run;
  bool first_word = sentence_start;
  const auto close = [&] {
    if (!run) return;
    // A number after a name in prose counts something ("Precepted 12 new nurses").
    while (true) {
      const std::string_view words = line.substr(run->first, run->second - run->first);
      const std::size_t space = words.find_last_of(' ');
      if (space == std::string_view::npos || !is_digits(trim_white_space(words.substr(space + 1)))) break;
      run->second = run->first + space;
    }
    const Range trimmed = trim_piece(line, *run);
    run.reset();
    if (trimmed.first >= trimmed.second) return;
    const std::string plain = plain_of(line, trimmed);
    if (reads_as_date(plain) || is_amount(plain) || is_tool(plain) || is_label(plain) || is_location(plain)) return;
    out.push_back(trimmed);
  };
  for (std::string_view word : split_white_space(text)) {
    const std::size_t start = range.first + static_cast<std::size_t>(word.data() - text.data());
    const Range here{start, start + word.size()};
    const std::string lower = ascii_lower(word);
    const bool joiner = run && (lower == "of" || lower == "&");
    if (joiner) {
      run->second = here.second;
    } else if (may_name(word) && !(first_word && split_white_space(text).size() > 1 && is_ordinary(word))) {
      if (run)
        run->second = here.second;
      else
        run = here;
    } else {
      close();
    }
    first_word = false;
  }
  close();
}

// A line with a range of dates or a date alone: what a role's lines carry.
bool carries_dates(std::string_view line) {
  return line.size() <= 400 && (is_date_only_line(line) || find_date_range(line).has_value());
}

// A line with what a role's heading shows and a school's does not: a job's title word, a
// firm's word (a school's own aside) or an "&" between words.
bool shows_role_heading(std::string_view line) {
  static constexpr std::string_view schools[] = {"university", "college", "school", "academy", "institute"};
  for (std::string_view word : split_white_space(line)) {
    while (!word.empty() && (word.back() == '.' || word.back() == ',' || word.back() == ')')) word.remove_suffix(1);
    if (word.empty() || listed(schools, ascii_lower(word))) continue;
    if (word == "&" || names_job_title(word) || is_firm_word(word)) return true;
  }
  return false;
}

// The owner's name with a document word or a page's number: a running header or footer.
bool is_furniture(std::string_view line, const std::u32string& owner) {
  if (owner.empty()) return false;
  const std::u32string key = key_of(line).chars;
  if (key.find(owner) == std::u32string::npos) return false;
  const std::string lower = ascii_lower(line);
  for (std::string_view word : {"resume", "r\xc3\xa9sum\xc3\xa9", "curriculum vitae", "page"})
    if (lower.find(word) != std::string::npos) return true;
  const std::vector<std::string> words = ascii_words(lower);
  if (std::find(words.begin(), words.end(), "cv") != words.end()) return true;
  for (std::size_t i = 1; i + 1 < lower.size(); ++i)
    if (lower[i] == '/' && digit_before(lower, i) && digit_at(lower, i + 1)) return true;
  return false;
}

// A piece that begins with a verb in the past ("Joined", "Founded", "Acquired by") or with work
// on one's own account ("Contract via"): the rest from its first capitalised word on, or none.
std::optional<Range> name_after_verb(std::string_view line, Range range) {
  const std::string_view text = line.substr(range.first, range.second - range.first);
  const std::vector<std::string_view> words = split_white_space(text);
  if (words.size() < 2) return std::nullopt;
  if (!is_action_verb(words.front()) && !listed(kMoveVerbs, ascii_lower(words.front())) &&
      !listed(kOwnAccountLeads, ascii_lower(words.front())))
    return std::nullopt;
  for (std::size_t w = 1; w < words.size(); ++w) {
    const auto c = decode_utf8_at(words[w], 0).code_point;
    if (!is_letter(c) || !u_isULowercase(static_cast<UChar32>(c))) {
      const std::size_t start = range.first + static_cast<std::size_t>(words[w].data() - text.data());
      const std::string plain = plain_of(line, {start, range.second});
      if (!may_name(plain) || is_safe_title(plain) || is_place(plain) || reads_as_date(plain)) return std::nullopt;
      return Range{start, range.second};
    }
    if (const std::string lower = ascii_lower(words[w]);
        !listed(kJoiners, lower) && lower != "by" && lower != "with" && lower != "via" && lower != "through")
      return std::nullopt;
  }
  return std::nullopt;
}

// A title and a name that a word processor's runs set without a space between them
// ("Software EngineerLindqvist & Borg AB"): the name from the capital after the title's last
// word on, or none.
std::optional<Range> name_after_joined_title(std::string_view line, Range range) {
  const auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
  const auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
  std::size_t word = range.first;
  for (std::size_t i = range.first + 1; i < range.second; ++i) {
    if (!lower(line[i - 1]) && !upper(line[i - 1])) word = i;
    if (!(lower(line[i - 1]) && upper(line[i]))) continue;
    if (!names_job_title(line.substr(word, i - word))) {
      word = i;
      continue;
    }
    const std::string plain = plain_of(line, {i, range.second});
    if (!may_name(plain) || is_safe_title(plain) || is_place(plain) || reads_as_date(plain)) return std::nullopt;
    return Range{i, range.second};
  }
  return std::nullopt;
}

// The name a piece runs into its title ("Store Supervisor Wattle Street Hardware" gives "Wattle
// Street Hardware", "Kestrel Dynamics Staff Software Engineer" gives "Kestrel Dynamics"), or none.
std::optional<Range> name_beside_title(std::string_view line, Range range) {
  const std::string_view text = line.substr(range.first, range.second - range.first);
  const TitleShape shape = title_shape(text);
  if (!shape.name_after && !shape.name_before) return std::nullopt;
  const std::vector<std::string_view> words = split_white_space(text);
  const auto at = [&](std::string_view word) { return range.first + static_cast<std::size_t>(word.data() - text.data()); };
  const Range out = trim_piece(line, shape.name_after ? Range{at(words[*shape.name_after]), range.second}
                                                      : Range{range.first, at(words[*shape.name_before])});
  const std::string plain = plain_of(line, out);
  if (out.first >= out.second || !may_name(plain) || reads_as_date(plain)) return std::nullopt;
  return out;
}

// A name run into the city of its place ("Kestrel Dynamics San Francisco", "Quillon São Paulo"):
// the piece without its last word and without its last two, as the city may have one or two (or
// three, where they make a city of their own words: "Salt Lake City"). A
// word left alone is held only when it is no ordinary word ("Salt" of "Salt Lake City" stays).
void hold_name_before_place(std::string_view line, Range range, std::vector<Range>& held) {
  const std::string_view text = line.substr(range.first, range.second - range.first);
  const std::vector<std::string_view> words = split_white_space(text);
  // A city its own words make ("San Francisco", "Salt Lake City") is never cut: the name ends
  // before all of it.
  const std::size_t n = words.size();
  const auto city_of = [&](std::size_t k) {
    return k <= n && is_city_of_its_own_words(text.substr(static_cast<std::size_t>(words[n - k].data() - text.data())));
  };
  for (std::size_t cut = 1; cut <= 3 && cut < n; ++cut) {
    if (cut == 3 && !city_of(3)) break;
    if (city_of(cut + 1)) continue;
    const std::string_view last = words[words.size() - cut - 1];
    const std::string lower = ascii_lower(last);
    if (listed(kJoiners, lower) || last == "&" || last.back() == ',') continue;
    const std::size_t end = range.first + static_cast<std::size_t>(last.data() + last.size() - text.data());
    const Range name = trim_piece(line, {range.first, end});
    const std::string plain = plain_of(line, name);
    if (name.first >= name.second || !may_name(plain) || is_place(plain) || reads_as_date(plain)) continue;
    if (words.size() - cut == 1 && is_ordinary(plain)) continue;
    held.push_back(name);
    // A name that ends in its firm's word ("Tallowood Freight Lines Pty Ltd Melbourne") is whole.
    if (is_firm_word(last)) break;
  }
}

}  // namespace

bool is_name_in_small_letters(std::string_view line) {
  // One word: a wrapped statement's last words ("authorisation service") are no name, nor is an
  // address or a profile handle ("o.adeyemi@example.com", "oadeyemi-rn").
  const std::string_view word = trim_white_space(line);
  return !word.empty() && word.find_first_of(" \t@/:-_") == std::string_view::npos &&
         names_in_small_letters(word, false);
}

std::vector<std::pair<std::size_t, std::size_t>> held_spans_of_line(std::string_view line) {
  std::vector<Piece> pieces;
  // "Company: loopwise": a labelled employer's value stands in the employer's place.
  std::size_t employer_value = line.size() + 1;
  if (const auto field = read_field_label(line); field && field->field == RoleField::employer && !field->value.empty())
    employer_value = static_cast<std::size_t>(field->value.data() - line.data());
  for (Piece& piece : split_line(line)) {
    piece.range = trim_piece(line, piece.range);
    if (piece.range.first >= piece.range.second) continue;
    if (piece.range.first >= employer_value) piece.after_at = true;
    // Its label names no one.
    else if (employer_value <= line.size()) continue;
    const std::string plain = plain_of(line, piece.range);
    // "Tidewater Freight, Inc.": a legal form alone ends the name before it.
    if (piece.after_comma && !pieces.empty() && split_white_space(plain).size() == 1 && names_organization(plain) &&
        !is_location(plain)) {
      pieces.back().range.second = piece.range.second;
      continue;
    }
    // "Buckeye Home Care Partners, LLC Charge Nurse": one run into the title after it too.
    if (piece.after_comma && !pieces.empty()) {
      const std::vector<std::string_view> words = split_white_space(plain);
      if (words.size() > 1 && is_legal_form(words.front()) && names_job_title(plain.substr(words.front().size()))) {
        const std::size_t end = piece.range.first + words.front().size();
        pieces.back().range.second = end;
        piece.range = trim_piece(line, {end, piece.range.second});
        piece.after_comma = false;
      }
    }
    pieces.push_back(piece);
  }
  // A place over two or three comma pieces, read from the line's end: "Oakland, CA",
  // "Toronto, ON, Canada". A city is never a piece that reads as a firm's name ("J.P. Dunmore &
  // Co., New York, NY" has its place in the last two).
  const auto city_like = [&](const Piece& piece) {
    const std::string plain = plain_of(line, piece.range);
    return !piece.safe && !names_organization(plain) &&
           plain.find_first_of("&.0123456789") == std::string::npos;
  };
  for (std::size_t i = pieces.size(); i-- > 1;) {
    if (!pieces[i].after_comma || pieces[i].safe) continue;
    const std::string last = plain_of(line, pieces[i].range);
    const std::string pair = plain_of(line, pieces[i - 1].range) + ", " + last;
    if (i >= 2 && pieces[i - 1].after_comma && city_like(pieces[i - 2]) &&
        is_location(plain_of(line, pieces[i - 2].range) + ", " + pair)) {
      pieces[i].safe = pieces[i - 1].safe = pieces[i - 2].safe = true;
    } else if (city_like(pieces[i - 1]) && is_location(pair)) {
      pieces[i].safe = pieces[i - 1].safe = true;
    }
  }
  // A city of three words or more may be a name run into its place ("Lakeshore Public Radio
  // Chicago, IL", "Kranichfeld Energie GmbH Berlin, Germany"): it is held, and so are its first words.
  for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
    if (!pieces[i + 1].after_comma || !is_place(plain_of(line, pieces[i + 1].range))) continue;
    const std::string plain = plain_of(line, pieces[i].range);
    const std::vector<std::string_view> words = split_white_space(plain);
    // A name that ends in its firm's word ("J.P. Dunmore & Co., New York, NY") has no city in it.
    pieces[i].before_place = !is_firm_word(words.empty() ? plain : words.back());
    if (words.size() >= 3 && !is_city_of_its_own_words(plain)) pieces[i].safe = false;
  }
  // A tool is a tool in a list of them ("Python, SQL, Tableau", "Stack: React"); alone beside a
  // title it may be the employer ("Software Engineer, GitHub").
  std::size_t tools = 0;
  bool labelled = false;
  for (const Piece& piece : pieces) {
    const std::string plain = plain_of(line, piece.range);
    if (is_tool(plain)) ++tools;
    else if (!plain.empty() && is_label(plain)) labelled = true;
  }
  const bool tool_list = tools >= 2 || labelled;
  std::vector<Range> held;
  for (const Piece& piece : pieces) {
    if (piece.safe) continue;
    const std::string plain = plain_of(line, piece.range);
    if (plain.empty() || reads_as_date(plain) || is_amount(plain) || is_place(plain) || is_label(plain) ||
        is_safe_title(plain) || (tool_list && is_tool(plain)))
      continue;
    if (names_in_small_letters(plain, piece.after_at)) {
      held.push_back(piece.range);
    } else if (reads_as_prose(plain)) {
      held_runs_of_prose(line, piece.range, held);
    } else if (may_name(plain)) {
      held.push_back(piece.range);
      // "Joined Kestrel Dynamics", "Staff EngineerKestrel Dynamics": the name after the verb or
      // the title is held on its own too, so it is redacted where it stands without them.
      if (const auto name = name_after_verb(line, piece.range)) held.push_back(*name);
      if (const auto name = name_after_joined_title(line, piece.range)) held.push_back(*name);
      // "Store Supervisor Wattle Street Hardware": the name beside the title.
      Range name = piece.range;
      if (const auto tail = name_beside_title(line, piece.range)) {
        held.push_back(*tail);
        name = *tail;
      }
      if (piece.before_place) hold_name_before_place(line, name, held);
    }
  }
  return held;
}

std::vector<HeldSpan> held_role_block_spans(std::string_view text, const WorkHistoryScan& scan) {
  std::vector<HeldSpan> out;
  if (scan.fragments.empty()) return out;
  std::vector<Line> lines = cut_lines(text);
  cover_statements(lines, scan.fragments);
  mark_titles(lines, scan.section_titles);
  for (Line& line : lines) {
    const std::string_view shown = text.substr(line.start, line.end - line.start);
    if (!line.title && !line.in_statement && line.start < line.end && is_other_section_title(shown))
      line.title = line.own_title = true;
    else if (line.title && !line.own_title)
      line.work_title = is_work_section_title(shown);
  }

  std::u32string owner;
  for (const Line& line : lines) {
    if (line.key.chars.empty()) continue;
    const std::string_view t = text.substr(line.start, line.end - line.start);
    if (split_white_space(t).size() <= 5 && t.find('@') == std::string_view::npos) owner = line.key.chars;
    break;
  }

  // Sections run from one title to the next; those where a statement stands are work sections,
  // and so is one that ends at a title only this reading took, before a work section (a role's
  // lines above a sub-heading the scan read as a role's line), and one under a work section's
  // title though its statements stand elsewhere (a column of headings read before the column
  // of their statements).
  std::vector<std::pair<std::size_t, std::size_t>> sections;
  for (std::size_t begin = 0; begin < lines.size();) {
    std::size_t end = begin + 1;
    while (end < lines.size() && !lines[end].title) ++end;
    sections.emplace_back(begin, end);
    begin = end;
  }
  std::vector<bool> works(sections.size(), false);
  for (std::size_t k = sections.size(); k-- > 0;) {
    const auto [begin, end] = sections[k];
    works[k] = lines[begin].work_title ||
               std::any_of(lines.begin() + static_cast<std::ptrdiff_t>(begin),
                           lines.begin() + static_cast<std::ptrdiff_t>(end), [](const Line& l) { return l.in_statement; }) ||
               (k + 1 < sections.size() && lines[end].own_title && works[k + 1]);
  }
  // After the work history has begun, a section whose lines carry dates and show a role's
  // heading (a job's title, a firm's word, an "&") holds roles: a sidebar's titles read in among
  // them, or a column read out of order, cut them off from the work section. So does one that
  // shows a role between two such sections. A school's dates and degree alone show none.
  std::vector<bool> dated(sections.size(), false), shows_role(sections.size(), false);
  for (std::size_t k = 0; k < sections.size(); ++k) {
    const auto [begin, end] = sections[k];
    for (std::size_t i = begin; i < end; ++i) {
      if (lines[i].title) continue;
      const std::string_view shown = text.substr(lines[i].start, lines[i].end - lines[i].start);
      dated[k] = dated[k] || carries_dates(shown);
      shows_role[k] = shows_role[k] || shows_role_heading(shown);
    }
  }
  bool begun = false;
  std::vector<bool> holds = works;
  for (std::size_t k = 0; k < sections.size(); ++k) {
    holds[k] = works[k] || (begun && dated[k] && shows_role[k]);
    begun = begun || works[k];
  }
  for (std::size_t k = 1; k + 1 < sections.size(); ++k)
    if (!holds[k] && shows_role[k] && holds[k - 1] && (holds[k + 1] || dated[k + 1])) holds[k] = true;
  for (std::size_t k = 0; k < sections.size(); ++k) {
    const auto [begin, end] = sections[k];
    const bool work = holds[k];
    for (std::size_t i = begin; work && i < end; ++i) {
      Line& line = lines[i];
      if (line.title || line.start == line.end) continue;
      const std::string_view whole = text.substr(line.start, line.end - line.start);
      if (!line.in_statement && is_furniture(whole, owner)) continue;
      // The bytes no statement covers, each run of them read on its own.
      std::sort(line.statement.begin(), line.statement.end());
      std::size_t at = line.start;
      std::vector<Range> rest;
      for (const Range& covered : line.statement) {
        if (covered.first > at) rest.emplace_back(at, covered.first);
        at = std::max(at, covered.second);
      }
      if (at < line.end) rest.emplace_back(at, line.end);
      for (const Range& part : rest) {
        const std::string_view piece = text.substr(part.first, part.second - part.first);
        for (const auto& [s, e] : held_spans_of_line(piece))
          out.push_back(HeldSpan{part.first + s, part.first + e, std::string(piece.substr(s, e - s)),
                                 std::string(whole)});
      }
      // A statement may be a heading the reader took for one ("Registered Nurse, Mercy Ridge
      // Hospital, Cincinnati, OH Telemetry unit, night shift."): the names in it that end in a
      // legal form or an institution's word are held as well.
      for (const Range& covered : line.statement) {
        std::vector<Range> runs;
        for (std::size_t from = covered.first; from < covered.second;) {
          std::size_t to = text.find_first_of(",;", from);
          if (to == std::string_view::npos || to > covered.second) to = covered.second;
          held_runs_of_prose(text, {from, to}, runs, from == covered.first);
          from = to + 1;
        }
        for (const Range& run : runs) {
          const std::string plain = plain_of(text, run);
          if (!names_organization(plain)) continue;
          out.push_back(HeldSpan{run.first, run.second, std::string(text.substr(run.first, run.second - run.first)),
                                 std::string(whole)});
        }
      }
    }
  }
  std::sort(out.begin(), out.end(), [](const HeldSpan& a, const HeldSpan& b) { return a.start < b.start; });
  return out;
}

}  // namespace tw::services
