#include "services/stories/candidate_text.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <memory>
#include <unordered_set>
#include <utility>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <unicode/uchar.h>

#include "services/stories/role_heading.hpp"
#include "services/stories/story_text.hpp"

namespace tw::services {

namespace {

constexpr std::array<std::string_view, 7> work_headings{
    "professional experience", "employment experience", "professional history",
    "employment history",      "work experience",       "work history",
    "career history"};

constexpr std::array<std::string_view, 27> other_headings{
    "professional affiliations", "professional summary", "professional profile",
    "community involvement",     "executive summary",    "volunteer experience",
    "technical skills",          "selected projects",    "core qualifications",
    "core competencies",         "career summary",       "career profile",
    "certifications",            "qualifications",       "publications",
    "affiliations",              "competencies",         "certification",
    "references",                "education",            "objective",
    "projects",                  "licenses",             "summary",
    "profile",                   "skills",               "awards"};

constexpr std::array<char32_t, 17> bullet_glyphs{
    U'-',     U'*',     U'+',     U'\u2013', U'\u2014', U'\u2022', U'\u2023', U'\u00B7', U'\u25A0',
    U'\u25A1', U'\u25AA', U'\u25AB', U'\u25BA', U'\u25CB', U'\u25CF', U'\u25E6', U'\uF0B7'};

constexpr std::array<std::string_view, 35> action_verbs{
    "accelerated", "achieved",   "automated",   "built",      "created",     "cut",
    "defined",     "delivered",  "designed",    "developed",  "drove",       "enabled",
    "established", "expanded",   "guided",      "implemented", "improved",   "increased",
    "introduced",  "launched",   "led",         "managed",    "modernized",  "owned",
    "recovered",   "reduced",    "redesigned",  "resolved",   "scaled",      "shortened",
    "simplified",  "streamlined", "supported",  "translated", "transformed"};

// The same verbs in byte order, for the word lookup.
constexpr std::array<std::string_view, 35> sorted_action_verbs{
    "accelerated", "achieved", "automated", "built", "created", "cut",
    "defined", "delivered", "designed", "developed", "drove", "enabled",
    "established", "expanded", "guided", "implemented", "improved", "increased",
    "introduced", "launched", "led", "managed", "modernized", "owned",
    "recovered", "redesigned", "reduced", "resolved", "scaled", "shortened",
    "simplified", "streamlined", "supported", "transformed", "translated",
};

constexpr std::array<std::string_view, 13> outcome_phrases{
    "resulted in", "leading to",     "reduced ",      "increased ",   "improved ",
    "saved ",      "recovered ",     "from months to", "from weeks to", "from days to",
    "cycle time",  "delivery time",  "supporting modernization"};

// The ninth entry is a desktop web-view application framework. Listed as written; matched in
// lower case (the second list).
constexpr std::array<std::string_view, 17> tool_names{
    "SQL",    "GitHub", "Git",     "Jira",     "Figma", "Salesforce", "Python",    "React",
    "Electron", "Ollama", "Gemini", "Tableau", "Power BI", "Excel", "WordPress", "Firebase",
    "LLM"};
constexpr std::array<std::string_view, 17> tool_names_lower{
    "sql",    "github", "git",     "jira",     "figma", "salesforce", "python",    "react",
    "electron", "ollama", "gemini", "tableau", "power bi", "excel", "wordpress", "firebase",
    "llm"};

struct SkillRow {
  std::string_view tag;
  std::array<std::string_view, 3> keywords;
};
constexpr std::array<SkillRow, 6> skill_map{{
    {"workflow redesign", {"workflow", "process", {}}},
    {"product leadership", {"led", "guided", "owned"}},
    {"data analytics", {"analytics", "reporting", "data"}},
    {"automation", {"automation", "automated", {}}},
    {"stakeholder management", {"stakeholder", "teams", "cross-functional"}},
    {"AI-assisted delivery", {"llm", "ai", "coding agents"}},
}};

// Any one pattern stops after this many steps; a line that reaches it counts as not matching.
constexpr std::uint32_t match_limit = 2'000'000;

struct CodeFree {
  void operator()(pcre2_code* c) const noexcept { pcre2_code_free(c); }
};
struct ContextFree {
  void operator()(pcre2_match_context* c) const noexcept { pcre2_match_context_free(c); }
};
struct DataFree {
  void operator()(pcre2_match_data* d) const noexcept { pcre2_match_data_free(d); }
};

class Pattern {
 public:
  explicit Pattern(std::string_view source) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    code_.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(),
                              PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF, &error, &offset,
                              nullptr));
    if (code_) pcre2_jit_compile(code_.get(), PCRE2_JIT_COMPLETE);
  }

  // The first match at or after `start`; none on no match and on any matching error. `data`
  // is the caller's match block (the patterns have no groups: one pair is enough).
  std::optional<TextRange> find(std::string_view subject, std::size_t start,
                                const pcre2_match_context* context, pcre2_match_data* data) const {
    if (!code_ || !data || start > subject.size()) return std::nullopt;
    const int rc = pcre2_match(code_.get(), reinterpret_cast<PCRE2_SPTR>(subject.data()),
                               subject.size(), start, 0, data,
                               const_cast<pcre2_match_context*>(context));
    if (rc < 0) return std::nullopt;
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data);
    return TextRange{ov[0], ov[1]};
  }

 private:
  std::unique_ptr<pcre2_code, CodeFree> code_;
};

std::string verb_pattern_source() {
  std::string s = "(?i)\\b(?:";
  for (std::size_t i = 0; i < action_verbs.size(); ++i) {
    if (i) s += '|';
    s += action_verbs[i];
  }
  s += ")\\b";
  return s;
}

struct Patterns {
  // Any dash, a month before the end year ("2018 – Mar 2020") and "now"/"today" as an end too.
  Pattern date_range{
      "(?i)\\b(?:19|20)\\d{2}\\s*(?:-|\u2012|\u2013|\u2014|\u2015|\u2212|to)\\s*(?:present|current|now|today|"
      "(?:(?:jan|feb|mar|apr|may|jun|jul|aug|sep|sept|oct|nov|dec)[a-z]*\\.?\\s+|\\d{1,2}[/.])?(?:19|20)\\d{2})\\b"};
  Pattern numbered_bullet{"^\\d{1,2}[.)]\\s+"};
  Pattern metric{
      // A word boundary cannot follow "%": the sign ends the match on its own, so "30%" keeps it.
      "(?i)\\b(?:\\$\\s*)?\\d+(?:[,.]\\d+)*(?:\\.\\d+)?(?:\\s*%|\\s*(?:percent|hours?|days?|weeks?|"
      "months?|years?|teams?|users?|programs?|states?|million|billion|thousand|k|m)\\b|\\b)"};
  Pattern action_verb{verb_pattern_source()};
  std::unique_ptr<pcre2_match_context, ContextFree> context;

  Patterns() : context(pcre2_match_context_create(nullptr)) {
    if (context) {
      pcre2_set_match_limit(context.get(), match_limit);
      pcre2_set_depth_limit(context.get(), match_limit);
    }
  }
  std::optional<TextRange> find(const Pattern& p, std::string_view subject, std::size_t start,
                                pcre2_match_data* data) const {
    return p.find(subject, start, context.get(), data);
  }
};

// One match block, reused by the matches of one scan or one call.
class MatchBlock {
 public:
  MatchBlock() : data_(pcre2_match_data_create(1, nullptr)) {}
  pcre2_match_data* get() const { return data_.get(); }

 private:
  std::unique_ptr<pcre2_match_data, DataFree> data_;
};

// Compiled once, read-only afterwards.
const Patterns& patterns() {
  static const Patterns compiled;
  return compiled;
}

bool is_bullet_glyph(char32_t c) {
  return std::find(bullet_glyphs.begin(), bullet_glyphs.end(), c) != bullet_glyphs.end();
}

bool is_ascii_letter(char32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// " | ", " - ", " at " or " @ " in `text`, any white space (a no-break space too) counting as
// the space on either side; one pass over its bytes.
bool has_role_separator(std::string_view text) {
  for (std::size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    std::size_t length = 0;
    if (c == '|' || c == '-' || c == '@') {
      length = 1;
    } else if (c == 'a' && i + 1 < text.size() && text[i + 1] == 't') {
      length = 2;
    } else {
      continue;
    }
    if (i + length >= text.size() || white_space_at_back(text.substr(0, i)) == 0 ||
        white_space_at_front(text.substr(i + length)) == 0)
      continue;
    return true;
  }
  return false;
}

// A fixed list of lower-case phrases, at least two bytes each, looked for in a text folded to
// ASCII lower case. One pass over the text answers them all: each position's pair of bytes
// selects the few phrases that begin with it, and only those are compared.
class PhraseSet {
 public:
  explicit PhraseSet(std::span<const std::string_view> phrases) {
    for (std::string_view phrase : phrases) {
      const std::size_t index = phrases_.size();
      phrases_.push_back(phrase);
      if (phrase.size() < 2 || index >= 32) continue;  // never found
      starts_[bucket(static_cast<unsigned char>(phrase[0]), static_cast<unsigned char>(phrase[1]))] |=
          std::uint32_t{1} << index;
    }
  }

  // Bit i is set when phrase i occurs in `text`.
  std::uint32_t find_all(std::string_view text) const {
    std::uint32_t found = 0;
    if (text.size() < 2) return found;
    const auto* data = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t previous = std::size_t{byte_class[data[0]]} << 5;
    for (std::size_t i = 1; i < text.size(); ++i) {
      const std::size_t current = byte_class[data[i]];
      std::uint32_t candidates = starts_[previous | current] & ~found;
      previous = current << 5;
      while (candidates != 0) {
        const int index = std::countr_zero(candidates);
        candidates &= candidates - 1;
        if (occurs_at(phrases_[static_cast<std::size_t>(index)], data + i - 1, text.size() - i + 1)) {
          found |= std::uint32_t{1} << index;
        }
      }
    }
    return found;
  }

 private:
  // Letters of either case share a class, as do the space and the hyphen each; every other
  // byte falls in class 0, so its pairs are only candidates, settled by the comparison.
  static constexpr std::array<unsigned char, 256> byte_class = [] {
    std::array<unsigned char, 256> classes{};
    for (int c = 'a'; c <= 'z'; ++c) {
      classes[static_cast<std::size_t>(c)] = static_cast<unsigned char>(c - 'a' + 1);
      classes[static_cast<std::size_t>(c - 'a' + 'A')] = static_cast<unsigned char>(c - 'a' + 1);
    }
    classes[' '] = 27;
    classes['-'] = 28;
    return classes;
  }();
  static constexpr std::array<unsigned char, 256> lower_byte = [] {
    std::array<unsigned char, 256> lower{};
    for (int c = 0; c < 256; ++c) {
      lower[static_cast<std::size_t>(c)] =
          static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return lower;
  }();

  static std::size_t bucket(unsigned char a, unsigned char b) {
    return (std::size_t{byte_class[a]} << 5) | byte_class[b];
  }
  static bool occurs_at(std::string_view phrase, const unsigned char* at, std::size_t left) {
    if (phrase.size() > left) return false;
    for (std::size_t k = 0; k < phrase.size(); ++k) {
      if (lower_byte[at[k]] != static_cast<unsigned char>(phrase[k])) return false;
    }
    return true;
  }

  std::vector<std::string_view> phrases_;
  std::array<std::uint32_t, 1024> starts_{};
};

// The phrase lists of the analyzers, in their order.
constexpr std::array<std::string_view, 11> missing_field_phrases{
    "because", "to address", "when",                                 // problem_or_opportunity
    "by ",     "through ",   "using ",                               // actions_and_decisions
    "team",    "user",       "client", "stakeholder", "analyst"};    // stakeholders
constexpr std::uint32_t problem_phrases = 0b111;
constexpr std::uint32_t action_phrases = 0b111000;
constexpr std::uint32_t stakeholder_phrases = 0b11111000000;

std::array<std::string_view, 18> skill_keywords() {
  std::array<std::string_view, 18> keywords{};
  for (std::size_t row = 0; row < skill_map.size(); ++row) {
    for (std::size_t k = 0; k < 3; ++k) keywords[row * 3 + k] = skill_map[row].keywords[k];
  }
  return keywords;
}

struct PhraseSets {
  PhraseSet outcome{outcome_phrases};
  PhraseSet tools{tool_names_lower};
  PhraseSet skills{skill_keywords()};
  PhraseSet missing{missing_field_phrases};
};

// Built once, read-only afterwards.
const PhraseSets& phrase_sets() {
  static const PhraseSets sets;
  return sets;
}

// Calls `f(word)` for each piece between runs of white space until it answers false.
template <class F>
void for_each_word(std::string_view text, F&& f) {
  std::size_t i = 0;
  std::size_t word_start = std::string_view::npos;
  while (i < text.size()) {
    const auto d = decode_utf8_at(text, i);
    if (is_white_space(d.code_point)) {
      if (word_start != std::string_view::npos) {
        if (!f(text.substr(word_start, i - word_start))) return;
        word_start = std::string_view::npos;
      }
    } else if (word_start == std::string_view::npos) {
      word_start = i;
    }
    i += d.length;
  }
  if (word_start != std::string_view::npos) f(text.substr(word_start));
}

// For each ASCII byte, the range of `sorted_action_verbs` that begins with it.
using VerbRanges = std::array<std::pair<std::size_t, std::size_t>, 128>;
constexpr VerbRanges make_verb_letter_ranges() {
  VerbRanges ranges{};
  for (std::size_t i = 0; i < sorted_action_verbs.size(); ++i) {
    auto& range = ranges[static_cast<unsigned char>(sorted_action_verbs[i][0])];
    if (range.first == range.second) range.first = i;
    range.second = i + 1;
  }
  return ranges;
}
const VerbRanges& verb_letter_ranges() {
  static constexpr VerbRanges ranges = make_verb_letter_ranges();
  return ranges;
}

bool is_action_verb_word(std::string_view word) {
  std::size_t b = 0;
  std::size_t e = word.size();
  while (b < e && !is_ascii_letter(static_cast<unsigned char>(word[b]))) ++b;
  while (e > b && !is_ascii_letter(static_cast<unsigned char>(word[e - 1]))) --e;
  const std::string_view core = word.substr(b, e - b);
  // Every verb has 3 to 11 letters.
  if (core.size() < 3 || core.size() > 11) return false;
  char buffer[11];
  for (std::size_t i = 0; i < core.size(); ++i) {
    char c = core[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    buffer[i] = c;
  }
  const std::string_view lower{buffer, core.size()};
  // Verbs are in byte order: only those of the same first letter are compared.
  const auto& [from, to] = verb_letter_ranges()[static_cast<unsigned char>(lower[0]) & 0x7f];
  for (std::size_t i = from; i < to; ++i) {
    if (sorted_action_verbs[i] == lower) return true;
  }
  return false;
}

bool ends_with_sentence_mark(std::string_view text) {
  const std::string_view t = trim_white_space_end(text);
  if (t.empty()) return false;
  const char c = t.back();
  return c == '.' || c == '!' || c == '?' || c == ';';
}

bool is_sentence_mark(char c) { return c == '.' || c == '!' || c == '?' || c == ';'; }

std::string_view strip_leading_separators(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto d = decode_utf8_at(text, i);
    const char32_t c = d.code_point;
    if (!(is_white_space(c) || c == '#' || c == '-' || c == ':' || c == '=' || c == '_' ||
          c == U'\u2013' || c == U'\u2014'))
      break;
    i += d.length;
  }
  return text.substr(i);
}

std::string_view strip_trailing_heading_marks(std::string_view text) {
  for (;;) {
    if (!text.empty() && (text.back() == '-' || text.back() == ':' || text.back() == '|')) {
      text.remove_suffix(1);
    } else if (text.ends_with("\u2013") || text.ends_with("\u2014")) {
      text.remove_suffix(3);
    } else {
      return text;
    }
  }
}

std::string normalized_key(std::string_view text) {
  std::string key;
  for_each_word(text, [&](std::string_view w) {
    if (!key.empty()) key += ' ';
    key += w;
    return true;
  });
  return ascii_lower(key);
}

// The checks of one line, each answered once per text: a statement is tested as a role
// heading, an outcome and a dated line several times over, and no pattern needs to run on the
// same text twice. Keys are views into the scanned text, valid until `clear`.
class Memo {
 public:
  void clear() {
    ranges_.clear();
    roles_.clear();
    outcomes_.clear();
  }

  std::optional<TextRange> date_range(std::string_view text) {
    for (const auto& [key, value] : ranges_)
      if (same(key, text)) return value;
    const Patterns& p = patterns();
    auto found = p.find(p.date_range, text, 0, block_.get());
    ranges_.emplace_back(text, found);
    return found;
  }

  bool role_heading(std::string_view text) {
    if (text.size() > 220) return false;
    for (const auto& [key, value] : roles_)
      if (same(key, text)) return value;
    const bool value = read_role_heading(text).has_value();
    roles_.emplace_back(text, value);
    return value;
  }

  // A line that starts a role of its own although it names none the reader can take: dates
  // with a place, a separator, or capitals alone ("SENIOR ANALYST"). Its bullets are kept
  // under it rather than under the role before.
  bool heading_like(std::string_view text) {
    if (role_heading(text)) return true;
    if (text.size() > 220 || reads_as_sentence(text)) return false;
    if (date_range(text) || has_role_separator(text)) return true;
    bool any_letter = false;
    for (std::size_t i = 0; i < text.size();) {
      const auto d = decode_utf8_at(text, i);
      if (is_letter(d.code_point)) {
        if (!is_upper_letter(d.code_point)) return false;
        any_letter = true;
      }
      i += d.length;
    }
    return any_letter;
  }

  bool outcome(std::string_view text) {
    if (text.size() < 24) return false;
    for (const auto& [key, value] : outcomes_)
      if (same(key, text)) return value;
    const bool value = compute_outcome(text);
    outcomes_.emplace_back(text, value);
    return value;
  }

  // Views into `text`.
  std::vector<std::string_view> split(std::string_view text) {
    std::vector<std::string_view> taken;
    std::size_t start = 0;
    bool whole_tested = false;
    const std::string_view whole = trim_white_space(text);
    const auto test = [&](std::string_view piece) {
      if (piece.data() == whole.data() && piece.size() == whole.size()) whole_tested = true;
      if (outcome(piece)) taken.push_back(piece);
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (!is_sentence_mark(text[i])) continue;
      if (i + 1 < text.size() && !is_ascii_white_space(text[i + 1])) continue;
      test(trim_white_space(text.substr(start, i + 1 - start)));
      start = i + 1;
      while (start < text.size() && is_ascii_white_space(text[start])) ++start;
      i = start - 1;
    }
    if (start < text.size()) {
      const std::string_view tail = trim_white_space(text.substr(start));
      if (!tail.empty()) test(tail);
    }
    if (taken.empty() && !whole_tested && outcome(whole)) taken.push_back(whole);
    return taken;
  }

 private:
  static bool same(std::string_view a, std::string_view b) {
    return a.data() == b.data() && a.size() == b.size();
  }

  bool compute_outcome(std::string_view text) {
    std::size_t words = 0;
    std::string_view first;
    for_each_word(text, [&](std::string_view w) {
      if (words == 0) first = w;
      return ++words < 4;
    });
    if (words < 4) return false;
    // A line that begins with an action verb is never a role heading (the reader refuses it).
    if (is_action_verb_word(first)) return true;
    bool any_verb = false;
    for_each_word(text, [&](std::string_view w) {
      any_verb = is_action_verb_word(w);
      return !any_verb;
    });
    bool found = false;
    if (any_verb) {
      const Patterns& p = patterns();
      found = p.find(p.metric, text, 0, block_.get()).has_value();
    }
    if (!found) found = phrase_sets().outcome.find_all(text) != 0;
    // The heading test last: it is the dearest one.
    return found && !role_heading(text);
  }

 public:
  pcre2_match_data* block() const { return block_.get(); }

 private:
  MatchBlock block_;
  std::vector<std::pair<std::string_view, std::optional<TextRange>>> ranges_;
  std::vector<std::pair<std::string_view, bool>> roles_;
  std::vector<std::pair<std::string_view, bool>> outcomes_;
};

class FragmentScan {
 public:
  std::vector<WorkHistoryFragment> run(std::string_view text) {
    std::size_t pos = 0;
    std::uint64_t n = 0;
    while (pos < text.size()) {
      const std::size_t nl = text.find('\n', pos);
      std::string_view line =
          nl == std::string_view::npos ? text.substr(pos) : text.substr(pos, nl - pos);
      if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
      pos = nl == std::string_view::npos ? text.size() : nl + 1;
      ++n;
      line_(line, n);
    }
    return std::move(fragments_);
  }

 private:
  void line_(std::string_view line, std::uint64_t n) {
    memo_.clear();
    const std::string_view t = trim_white_space(line);
    if (t.empty()) return;
    bool work_heading = false;
    std::string_view rest;
    if (auto r = match_section_heading(t, work_history_headings())) {
      if (r->empty() || memo_.date_range(*r) || contains(*r, " | ") || first_letter_is_upper(*r)) {
        work_heading = true;
        rest = *r;
      }
    }
    const bool other_heading =
        !work_heading && match_section_heading(t, other_section_headings()).has_value();
    if (work_heading || other_heading) {
      heading_.reset();
      open_.reset();
      in_work_ = work_heading;
      if (work_heading && !rest.empty()) {
        content_(rest, n);
        // Dates beside the section's name span the section, not the role below it.
        open_.reset();
      }
      return;
    }
    if (in_work_) content_(t, n);
  }

  void content_(std::string_view l, std::uint64_t n) {
    const Patterns& p = patterns();
    // The heading line directly above (one blank line between allowed); any other content
    // line closes it.
    std::optional<OpenHeading> above = std::exchange(open_, std::nullopt);
    if (above && above->line + 2 < n) above.reset();
    const std::string_view l1 = trim_white_space_start(l);
    if (!l1.empty()) {
      const auto first = decode_utf8_at(l1, 0);
      if (is_bullet_glyph(first.code_point)) {
        push_(trim_white_space_start(l1.substr(first.length)), n);
        return;
      }
      if (auto m = p.find(p.numbered_bullet, l1, 0, memo_.block())) {
        push_(trim_white_space_start(l1.substr(m->end)), n);
        return;
      }
    }
    if (auto range = memo_.date_range(l)) {
      if (auto verb = p.find(p.action_verb, l, 0, memo_.block());
          verb && verb->start >= range->end) {
        const std::string_view prefix = trim_white_space(
            strip_trailing_heading_marks(trim_white_space(l.substr(0, verb->start))));
        const std::string_view rest = trim_white_space(l.substr(verb->start));
        if (prefix.size() >= 4 && memo_.outcome(rest)) {
          heading_ = std::string{prefix};
          for (std::string_view s : memo_.split(rest)) push_(s, n);
          return;
        }
      }
    }
    const std::string_view line = trim_white_space(l);
    // A line of dates alone completes the heading above it (a Word table's next cell, dates
    // set on their own line in a PDF, a heading wrapped in a narrow column), else it waits
    // for the heading below it.
    if (is_date_only_line(line)) {
      if (above && !above->dated) return open_heading_(above->text + " | " + std::string(line), n);
      return open_heading_(std::string(line), n);
    }
    const bool reads = memo_.role_heading(l);
    if (reads || memo_.heading_like(l)) {
      if (above && above->dates_only && !names_dates(line))
        return open_heading_(above->text + " | " + std::string(line), n);
      // "ACME CORP" above "Senior Engineer | 2019 – 2021": one heading over two lines.
      if (!reads && above && !above->reads && !above->dated) {
        std::string joined = above->text + " | " + std::string(line);
        if (read_role_heading(joined)) return open_heading_(std::move(joined), n);
      }
      return open_heading_(std::string(l), n);
    }
    const auto sentences = memo_.split(l);
    if (!sentences.empty()) {
      for (std::string_view s : sentences) push_(s, n);
      return;
    }
    if (!fragments_.empty() && fragments_.back().line + 1 == n &&
        !ends_with_sentence_mark(fragments_.back().text) && !memo_.role_heading(l) &&
        l.size() >= 3) {
      fragments_.back().text += ' ';
      fragments_.back().text += trim_white_space(l);
    }
  }

  // `text` becomes the current role heading and the heading a next line may complete.
  void open_heading_(std::string text, std::uint64_t n) {
    const bool dates_only = is_date_only_line(text);
    open_ = OpenHeading{text, n, !dates_only && read_role_heading(text).has_value(), dates_only || names_dates(text),
                        dates_only};
    heading_ = std::move(text);
  }

  void push_(std::string_view text, std::uint64_t n) {
    std::string_view t = trim_white_space(text);
    std::size_t i = 0;
    while (i < t.size()) {
      const auto d = decode_utf8_at(t, i);
      if (!is_white_space(d.code_point) && !is_bullet_glyph(d.code_point)) break;
      i += d.length;
    }
    t = trim_white_space(t.substr(i));
    if (!memo_.outcome(t)) return;
    if (!seen_.insert(normalized_key(t)).second) return;
    fragments_.push_back(WorkHistoryFragment{std::string{t}, heading_, n});
  }

  struct OpenHeading {
    std::string text;
    std::uint64_t line = 0;
    bool reads = false;       // read_role_heading takes it
    bool dated = false;       // it names a year or a current end
    bool dates_only = false;  // and nothing else
  };

  Memo memo_;
  bool in_work_ = false;
  std::optional<std::string> heading_;
  std::optional<OpenHeading> open_;
  std::vector<WorkHistoryFragment> fragments_;
  std::unordered_set<std::string> seen_;
};

}  // namespace

std::span<const std::string_view> work_history_headings() { return work_headings; }
std::span<const std::string_view> other_section_headings() { return other_headings; }

std::vector<WorkHistoryFragment> scan_work_history_fragments(std::string_view text) {
  return FragmentScan{}.run(text);
}

std::optional<std::string_view> match_section_heading(std::string_view line,
                                                      std::span<const std::string_view> headings) {
  char first = line.empty() ? '\0' : line[0];
  if (first >= 'A' && first <= 'Z') first = static_cast<char>(first - 'A' + 'a');
  for (std::string_view phrase : headings) {
    if (line.size() < phrase.size()) continue;
    // Most lines begin with no heading's first letter.
    if (!phrase.empty() && phrase[0] != first) continue;
    bool equal = true;
    for (std::size_t i = 1; i < phrase.size() && equal; ++i) {
      char c = line[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      equal = c == phrase[i];
    }
    if (!equal) continue;
    if (line.size() > phrase.size() &&
        is_ascii_letter(static_cast<unsigned char>(line[phrase.size()])))
      continue;
    return strip_leading_separators(line.substr(phrase.size()));
  }
  return std::nullopt;
}

std::optional<TextRange> find_date_range(std::string_view text) {
  const Patterns& p = patterns();
  const MatchBlock block;
  return p.find(p.date_range, text, 0, block.get());
}

bool is_role_heading_line(std::string_view text) { return Memo{}.role_heading(text); }

bool is_action_verb(std::string_view word) { return is_action_verb_word(word); }

bool is_outcome_fragment(std::string_view text) { return Memo{}.outcome(text); }

std::vector<std::string> split_outcome_sentences(std::string_view text) {
  std::vector<std::string> out;
  for (std::string_view piece : Memo{}.split(text)) out.emplace_back(piece);
  return out;
}

std::vector<std::string> infer_candidate_skills(std::string_view text) {
  const std::uint32_t found = phrase_sets().skills.find_all(text);
  std::vector<std::string> skills;
  for (std::size_t row = 0; row < skill_map.size(); ++row) {
    if ((found >> (row * 3)) & 0b111) skills.emplace_back(skill_map[row].tag);
  }
  return skills;
}

std::vector<std::string> detect_candidate_tools(std::string_view text) {
  const std::uint32_t found = phrase_sets().tools.find_all(text);
  std::vector<std::string> tools;
  for (std::size_t i = 0; i < tool_names.size(); ++i) {
    if ((found >> i) & 1u) tools.emplace_back(tool_names[i]);
  }
  return tools;
}

std::vector<std::string> detect_candidate_metrics(std::string_view text) {
  const Patterns& p = patterns();
  const MatchBlock block;
  std::vector<std::string> metrics;
  std::size_t at = 0;
  while (at <= text.size()) {
    auto m = p.find(p.metric, text, at, block.get());
    if (!m) break;
    metrics.emplace_back(trim_white_space(text.substr(m->start, m->end - m->start)));
    // Every match holds a digit, so it is never empty; guard anyway.
    at = m->end > m->start ? m->end : m->end + 1;
  }
  return metrics;
}

std::vector<std::string> candidate_missing_fields(std::string_view text) {
  return candidate_missing_fields(text, !detect_candidate_metrics(text).empty(),
                                  !detect_candidate_tools(text).empty());
}

std::vector<std::string> candidate_missing_fields(std::string_view text, bool has_metric,
                                                  bool has_tool) {
  const std::uint32_t found = phrase_sets().missing.find_all(text);
  // In byte order of the field names.
  std::vector<std::string> fields;
  if (!(found & action_phrases)) fields.emplace_back("actions_and_decisions");
  fields.emplace_back("constraints");
  fields.emplace_back("lessons_learned");
  if (!has_metric) fields.emplace_back("metrics_and_evidence");
  if (!(found & problem_phrases)) fields.emplace_back("problem_or_opportunity");
  if (!(found & stakeholder_phrases)) fields.emplace_back("stakeholders");
  if (!has_tool) fields.emplace_back("tools_and_systems");
  return fields;
}

}  // namespace tw::services
