#include "services/stories/candidate_text.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <memory>
#include <optional>
#include <deque>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <unicode/uchar.h>

#include "core/text_lines.hpp"
#include "core/unicode_text.hpp"
#include "services/privacy/english_words.hpp"
#include "services/stories/field_labels.hpp"
#include "services/stories/role_block_text.hpp"
#include "services/stories/role_heading.hpp"
#include "services/stories/statement_shape.hpp"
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

// The 17 of old, then the glyphs resume tools print besides (diamonds, triangles, arrows,
// checks, a hyphen bullet, a bullet operator) and the bullets of the Wingdings and Symbol
// fonts as a PDF maps them into the private-use area.
constexpr char32_t bullet_glyphs[] = {
    U'-',      U'*',      U'+',      U'\u2013', U'\u2014', U'\u2022', U'\u2023', U'\u00B7', U'\u25A0',
    U'\u25A1', U'\u25AA', U'\u25AB', U'\u25BA', U'\u25CB', U'\u25CF', U'\u25E6', U'\uF0B7', U'\u25C6',
    U'\u25C7', U'\u25B8', U'\u25B9', U'\u27A4', U'\u27A2', U'\u2713', U'\u2714', U'\u2756', U'\u2043',
    U'\u2219', U'\u25AC', U'\u2666', U'\u27A3', U'\u2794', U'\u279C', U'\u25B6', U'\u25B7', U'\u29BF',
    U'\uF06C', U'\uF06E', U'\uF06F', U'\uF070', U'\uF071', U'\uF075', U'\uF076', U'\uF0A7', U'\uF0A8',
    U'\uF0D8', U'\uF0E0', U'\uF0E8', U'\uF0FC', U'\uF0FB', U'\uF0D9', U'\uF0F0', U'\uF0A4', U'\uF0AE'};

constexpr std::array<std::string_view, 35> action_verbs{
    "accelerated", "achieved",   "automated",   "built",      "created",     "cut",
    "defined",     "delivered",  "designed",    "developed",  "drove",       "enabled",
    "established", "expanded",   "guided",      "implemented", "improved",   "increased",
    "introduced",  "launched",   "led",         "managed",    "modernized",  "owned",
    "recovered",   "reduced",    "redesigned",  "resolved",   "scaled",      "shortened",
    "simplified",  "streamlined", "supported",  "translated", "transformed"};

// The verbs real resumes begin their statements with, beside the action verbs above: past
// forms ("Shipped", "Co-authored") and present forms ("Ship", "Mentor"). A present form may
// also be a title's or a section's word ("Lead", "Research"), so only past forms tell a
// sentence from a heading.
constexpr std::string_view resume_verbs_past[] = {
    "accelerated", "achieved", "acquired", "adapted", "addressed", "administered", "advised",
    "advocated", "aligned", "analysed", "analyzed", "architected", "arranged", "assembled",
    "assessed", "assisted", "audited", "authored", "automated", "boosted", "brokered", "budgeted",
    "built", "championed", "co-authored", "co-founded", "co-led", "co-wrote", "coached", "coded",
    "collaborated", "compiled", "completed", "conceived", "conceptualized", "conducted",
    "configured", "consolidated", "constructed", "consulted", "contributed", "converted",
    "coordinated", "created", "cultivated", "curated", "customized", "cut", "debugged", "decreased",
    "defined", "delivered", "deployed", "designed", "developed", "devised", "diagnosed",
    "digitized", "directed", "discovered", "doubled", "drafted", "drove", "earned", "edited",
    "educated", "eliminated", "enabled", "encouraged", "engineered", "enhanced", "ensured",
    "established", "evaluated", "exceeded", "executed", "expanded", "expedited", "facilitated", "filed",
    "forecasted", "formulated", "fostered", "founded", "generated", "grew", "guided", "halved",
    "handled", "headed", "helped", "hired", "identified", "implemented", "improved", "increased",
    "influenced", "initiated", "innovated", "inspected", "installed", "instituted", "instructed",
    "integrated", "interviewed", "introduced", "invented", "investigated", "launched", "led",
    "leveraged", "lowered", "maintained", "managed", "mapped", "maximized", "mentored", "merged",
    "migrated", "minimized", "mobilized", "modeled", "modelled", "moderated", "modernized",
    "monitored", "motivated", "negotiated", "onboarded", "operated", "optimised", "optimized",
    "orchestrated", "organised", "organized", "originated", "outperformed", "overhauled", "oversaw",
    "owned", "partnered", "performed", "piloted", "pioneered", "planned", "presented",
    "prioritized", "produced", "programmed", "promoted", "proposed", "prototyped", "provided",
    "published", "raised", "ran", "rebuilt", "recommended", "reconciled", "recovered", "recruited",
    "redesigned", "reduced", "refactored", "refined", "regained", "reorganized", "replaced",
    "reported", "represented", "researched", "resolved", "restructured", "revamped", "reviewed",
    "revitalized", "rewrote", "saved", "scaled", "scheduled", "secured", "selected", "served",
    "shaped", "shipped", "shortened", "simplified", "solved", "sourced", "spearheaded",
    "standardized", "steered", "streamlined", "strengthened", "structured", "supervised",
    "supported", "surpassed", "synthesized", "taught", "tested", "tracked", "trained",
    "transformed", "translated", "tripled", "troubleshot", "unified", "upgraded", "utilized",
    "validated", "volunteered", "won", "worked", "wrote",
};
constexpr std::string_view resume_verbs_present[] = {
    "accelerate", "achieve", "acquire", "adapt", "address", "administer", "advise", "advocate",
    "align", "analyse", "analyze", "architect", "arrange", "assemble", "assess", "assist", "audit",
    "author", "automate", "boost", "broker", "budget", "build", "champion", "co-author", "co-found",
    "co-lead", "co-write", "coach", "code", "collaborate", "compile", "complete", "conceive",
    "conceptualize", "conduct", "configure", "consolidate", "construct", "consult", "contribute",
    "convert", "coordinate", "create", "cultivate", "curate", "customize", "debug", "decrease",
    "define", "deliver", "deploy", "design", "develop", "devise", "diagnose", "digitize", "direct",
    "discover", "double", "draft", "drive", "earn", "edit", "educate", "eliminate", "enable",
    "encourage", "engineer", "enhance", "ensure", "establish", "evaluate", "exceed", "execute", "expand",
    "expedite", "facilitate", "file", "forecast", "formulate", "foster", "found", "generate",
    "grow", "guide", "halve", "handle", "head", "help", "hire", "identify", "implement", "improve",
    "increase", "influence", "initiate", "innovate", "inspect", "install", "institute", "instruct",
    "integrate", "interview", "introduce", "invent", "investigate", "launch", "lead", "leverage",
    "lower", "maintain", "manage", "map", "maximize", "mentor", "merge", "migrate", "minimize",
    "mobilize", "model", "moderate", "modernize", "monitor", "motivate", "negotiate", "onboard",
    "operate", "optimise", "optimize", "orchestrate", "organise", "organize", "originate",
    "outperform", "overhaul", "oversee", "own", "partner", "perform", "pilot", "pioneer", "plan",
    "present", "prioritize", "produce", "program", "promote", "propose", "prototype", "provide",
    "publish", "raise", "rebuild", "recommend", "reconcile", "recover", "recruit", "redesign",
    "reduce", "refactor", "refine", "regain", "reorganize", "replace", "report", "represent",
    "research", "resolve", "restructure", "revamp", "review", "revitalize", "rewrite", "run",
    "save", "scale", "schedule", "secure", "select", "serve", "shape", "ship", "shorten",
    "simplify", "solve", "source", "spearhead", "standardize", "steer", "streamline", "strengthen",
    "structure", "supervise", "support", "surpass", "synthesize", "teach", "test", "track", "train",
    "transform", "translate", "triple", "troubleshoot", "unify", "upgrade", "utilize", "validate",
    "volunteer", "win", "work", "write",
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

struct Patterns {
  // Any dash, a month before the end year ("2018 – Mar 2020", "2018 - Dec, 2020") or after a
  // year ("2023-Jan - Present"), ISO days ("2018-06-01 — 2021-02-01") and "now"/"today" as an
  // end too.
  Pattern date_range{
      "(?i)\\b(?:19|20)\\d{2}(?:-\\d{2}(?:-\\d{2})?|[-/.](?:jan|feb|mar|apr|may|jun|jul|aug|sep|oct|nov|dec)[a-z]*\\.?)?"
      "\\s*(?:(?:-|\u2010|\u2011|\u2012|\u2013|\u2014|\u2015|\u2212)+\\s*>|\u2192|\u21D2|\u21E2|\u27F6|\u27F9|\u2794|"
      "-|\u2010|\u2011|\u2012|\u2013|\u2014|\u2015|\u2212|to|until|till|through|thru)\\s*"
      "(?:present|current|now|today|(?:(?:jan|feb|mar|apr|may|jun|jul|aug|sep|sept|oct|nov|dec)[a-z]*\\.?,?\\s+|"
      "\\d{1,2}[/.])?(?:19|20)\\d{2}(?:-\\d{2}(?:-\\d{2})?|[-/.](?:jan|feb|mar|apr|may|jun|jul|aug|sep|oct|nov|dec)[a-z]*)?)\\b"};
  Pattern numbered_bullet{"^\\d{1,2}[.)]\\s+"};
  Pattern metric{
      // A word boundary cannot follow "%": the sign ends the match on its own, so "30%" keeps it.
      "(?i)\\b(?:\\$\\s*)?\\d+(?:[,.]\\d+)*(?:\\.\\d+)?(?:\\s*%|\\s*(?:percent|hours?|days?|weeks?|"
      "months?|years?|teams?|users?|programs?|states?|million|billion|thousand|k|m)\\b|\\b)"};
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
  return std::find(std::begin(bullet_glyphs), std::end(bullet_glyphs), c) != std::end(bullet_glyphs);
}

// A statement as the claim keeps it: leading white space and bullet glyphs dropped, a soft
// hyphen and the white space after it removed, so a word broken at a PDF line end is whole
// again ("mod\u00AD eling" reads "modeling").
std::string clean_statement(std::string_view text) {
  std::string_view t = trim_white_space(text);
  std::size_t i = 0;
  while (i < t.size()) {
    const auto d = decode_utf8_at(t, i);
    if (!is_white_space(d.code_point) && !is_bullet_glyph(d.code_point)) break;
    i += d.length;
  }
  t = trim_white_space(t.substr(i));
  std::string out;
  std::size_t from = 0;
  for (std::size_t at = t.find("\u00AD"); at != std::string_view::npos; at = t.find("\u00AD", from)) {
    out.append(t.substr(from, at - from));
    from = at + 2;
    while (from < t.size()) {
      const auto d = decode_utf8_at(t, from);
      if (!is_white_space(d.code_point)) break;
      from += d.length;
    }
  }
  out.append(t.substr(from));
  return out;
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

// The word with leading and trailing non-letters dropped, ASCII lower-cased; empty when it
// cannot be a verb.
std::string verb_core(std::string_view word) {
  std::size_t b = 0;
  std::size_t e = word.size();
  while (b < e && !is_ascii_letter(static_cast<unsigned char>(word[b]))) ++b;
  while (e > b && !is_ascii_letter(static_cast<unsigned char>(word[e - 1]))) --e;
  if (e - b < 2 || e - b > 16) return {};
  return ascii_lower(word.substr(b, e - b));
}

struct VerbSets {
  std::unordered_set<std::string_view> past;
  std::unordered_set<std::string_view> any;
  VerbSets() {
    for (std::string_view v : action_verbs) past.insert(v);
    for (std::string_view v : resume_verbs_past) past.insert(v);
    any = past;
    for (std::string_view v : resume_verbs_present) any.insert(v);
  }
};

// Built once, read-only afterwards.
const VerbSets& verb_sets() {
  static const VerbSets sets;
  return sets;
}

// One of the 35 action verbs of old.
bool is_first_action_verb(std::string_view word) {
  const std::string core = verb_core(word);
  return !core.empty() && std::find(action_verbs.begin(), action_verbs.end(), core) != action_verbs.end();
}

// A verb in the past: what a statement, never a heading, begins with.
bool is_action_verb_word(std::string_view word) {
  const std::string core = verb_core(word);
  return !core.empty() && verb_sets().past.contains(core);
}

// Any resume verb, past or present.
bool is_resume_verb_word(std::string_view word) {
  const std::string core = verb_core(word);
  return !core.empty() && verb_sets().any.contains(core);
}

bool ends_with_sentence_mark(std::string_view text) {
  const std::string_view t = trim_white_space_end(text);
  if (t.empty()) return false;
  const char c = t.back();
  return c == '.' || c == '!' || c == '?' || c == ';';
}

bool is_sentence_mark(char c) { return c == '.' || c == '!' || c == '?' || c == ';'; }

// The text holds a number that is no year ("by 38%", "$3M", "22 products", "4,000 visitors"):
// with a verb in the past before it, what a statement reports, not what a role's description
// says ("Worked with Finance on the 2021 budget").
bool holds_quantity(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    if (!(text[i] >= '0' && text[i] <= '9')) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < text.size() && ((text[i] >= '0' && text[i] <= '9') ||
                               ((text[i] == ',' || text[i] == '.') && i + 1 < text.size() && text[i + 1] >= '0' &&
                                text[i + 1] <= '9')))
      ++i;
    const std::string_view number = text.substr(start, i - start);
    const bool year = number.size() == 4 && (number.starts_with("19") || number.starts_with("20"));
    if (!year) return true;
  }
  return false;
}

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
    text = trim_white_space_end(text);
    if (!text.empty() && (text.back() == '-' || text.back() == ':' || text.back() == '|')) {
      text.remove_suffix(1);
    } else if (text.ends_with("\u2013") || text.ends_with("\u2014")) {
      text.remove_suffix(3);
    } else if (std::size_t start = text.size(); start > 0) {
      // A bullet glyph between a role's dates and its first statement ("2021–Present ○ Migrated").
      while (start > 0 && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80) --start;
      if (start > 0) --start;
      if (!is_bullet_glyph(decode_utf8_at(text, start).code_point)) return text;
      text.remove_suffix(text.size() - start);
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
    unbulleted_ = false;
  }

  // The line has no bullet where the section's statements carry one: unless it ends as a
  // sentence does, a common resume verb alone (any but the action verbs of old) does not make it
  // a statement, as it may be a role's description ("Worked with Finance, Legal and Sales on the
  // budget").
  void set_unbulleted() {
    unbulleted_ = true;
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
      // Statements a paragraph runs together without a mark ("... New South Wales Brought
      // on-time delivery ..."): each capitalised verb that begins a second one parts them.
      while (const auto at = run_together_at(piece)) {
        taken.push_back(trim_white_space(piece.substr(0, *at)));
        piece = piece.substr(*at);
      }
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

  // Where a capitalised past verb inside `piece` begins a statement and what comes before it is
  // one too: the byte it begins at.
  std::optional<std::size_t> run_together_at(std::string_view piece) {
    // No statement ends on one of these: a capitalised word after them is a name's ("to the
    // Applied Materials portal").
    static constexpr std::string_view joining[] = {"a",  "an", "the", "of", "to",   "for",  "with", "and", "or",
                                                   "at", "in", "on",  "by", "from", "into", "as",   "its", "their"};
    std::optional<std::size_t> found;
    std::size_t words = 0;
    std::string_view previous;
    for_each_word(piece, [&](std::string_view w) {
      const std::size_t at = static_cast<std::size_t>(w.data() - piece.data());
      const char before = previous.empty() ? 0 : previous.back();
      const bool ends_statement =
          (is_ascii_letter(static_cast<unsigned char>(before)) || (before >= '0' && before <= '9') || before == '%') &&
          std::find(std::begin(joining), std::end(joining), ascii_lower(previous)) == std::end(joining);
      previous = w;
      if (words++ >= 4 && w[0] >= 'A' && w[0] <= 'Z' && ends_statement &&
          (is_action_verb_word(w) || opens_with_past_verb(piece.substr(at))) &&
          outcome(trim_white_space(piece.substr(0, at))) && outcome(piece.substr(at)))
        found = at;
      return !found;
    });
    return found;
  }

 private:
  static bool same(std::string_view a, std::string_view b) {
    return a.data() == b.data() && a.size() == b.size();
  }

  bool compute_outcome(std::string_view text) {
    std::size_t words = 0;
    std::string_view first;
    std::string_view second;
    for_each_word(text, [&](std::string_view w) {
      if (words == 0) first = w;
      if (words == 1) second = w;
      return ++words < 4;
    });
    if (words < 4) return false;
    // "Successfully won ...", "Independently built ...": an adverb before the verb.
    if (const std::string core = verb_core(first); core.size() >= 5 && core.ends_with("ly") && is_action_verb_word(second))
      first = second;
    // A line that begins with a verb in the past is never a role heading (the reader refuses
    // it); a present form may begin one ("Lead Engineer | Acme").
    // Without a bullet, a full stop marks a statement as one does.
    const bool marked = !unbulleted_ || ends_with_sentence_mark(text);
    if (is_action_verb_word(first) && (marked || is_first_action_verb(first) || holds_quantity(text))) return true;
    // "Head of the Growth team, ...": a present form before "of" is a noun, as in a role's
    // description.
    if (is_resume_verb_word(first) && marked && ascii_lower(second) != "of")
      return !role_heading(text) && !inspect_heading_line(text).heading_like;
    // A verb no list holds, by its form: a line that begins with a word in "-ed" ("Precepted 12
    // new graduate nurses") and reads as no heading; without its bullet, as a known verb does
    // there, with a full stop or a number that is no year. A shorter or irregular past ("Moved",
    // "Kept") counts only where the line goes on as a sentence, as a name ("Red Hat") does not.
    if (const std::string core = verb_core(first);
        (marked || holds_quantity(text)) &&
        ((core.size() >= 6 && core.ends_with("ed")) || opens_with_past_verb(text)))
      return !role_heading(text) && !inspect_heading_line(text).heading_like;
    // Later in the statement only the action verbs of old count, together with a metric.
    bool any_verb = false;
    for_each_word(text, [&](std::string_view w) {
      any_verb = is_first_action_verb(w);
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
  bool unbulleted_ = false;
  std::vector<std::pair<std::string_view, std::optional<TextRange>>> ranges_;
  std::vector<std::pair<std::string_view, bool>> roles_;
  std::vector<std::pair<std::string_view, bool>> outcomes_;
};

// A section title as resumes print it: its words with Markdown heading and emphasis marks, a
// byte-order mark, a trailing colon and surrounding space removed, in ASCII lower case.
struct SectionTitle {
  enum class Kind { none, work, other } kind = Kind::none;
  int level = 0;        // the Markdown heading's number of "#", 0 for none
  bool formal = false;  // a Markdown heading or a line in bold: a heading by its form
  std::string shown;    // the title as the user wrote it, marks removed
  std::string_view rest;  // a work title's rest on the same line ("Experience — 2015 to Present")
};

// Words that name a resume section other than the work history; a title made only of them
// (with "&", "and", "/" and commas between) is such a section.
constexpr std::string_view section_words[] = {
    "about",        "academic",     "activities",   "additional",   "affiliations", "and",
    "articles",     "associations", "award",        "awards",       "background",   "certificates",
    "certification", "certifications", "community",  "competencies", "conferences",  "contact",
    "contributions", "core",        "courses",      "coursework",   "details",      "education",
    "expertise",    "extracurricular", "fellowships", "grants",      "hobbies",      "honors",
    "honours",      "info",         "information",  "interests",    "involvement",  "languages",
    "language",     "leadership",   "licenses",     "links",        "me",           "memberships",
    "objective",    "open",         "organizations", "other",       "patents",      "personal",
    "portfolio",    "presentations", "profile",     "projects",     "publications", "qualifications",
    "references",   "research",     "scholarships", "selected",     "service",      "side",
    "skills",       "societies",    "source",       "speaking",     "strengths",    "summary",
    "talks",        "teaching",     "technical",    "technologies", "tools",        "training",
    "volunteer",    "volunteering", "workshops",    "certificate",  "accomplishments", "achievements"};

// "Experience" qualified as resumes qualify it ("Relevant Experience", "Experience &
// Leadership"); "Volunteer Experience" is none.
constexpr std::string_view experience_qualifiers[] = {"work",     "professional", "relevant",   "industry",
                                                      "research", "teaching",     "employment", "career"};
constexpr std::string_view work_titles[] = {"experience",
                                            "employment",
                                            "employment history",
                                            "employment record",
                                            "employment experience",
                                            "work",
                                            "work history",
                                            "jobs",
                                            "career",
                                            "career history",
                                            "positions",
                                            "positions held",
                                            "appointments",
                                            "professional background",
                                            "professional history"};

bool in_words(std::span<const std::string_view> list, std::string_view word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

bool is_connector(std::string_view word) { return word == "&" || word == "and" || word == "/" || word == "+"; }

bool is_work_title(const std::vector<std::string>& words) {
  std::string joined;
  for (const std::string& w : words) joined += (joined.empty() ? "" : " ") + w;
  if (in_words(work_titles, joined)) return true;
  // [qualifier [qualifier]] experience [& leadership | and internships], qualifiers also
  // joined ("Work & Research Experience", "Industry and Research Experience")
  const auto experience = [](const std::string& w) { return w == "experience" || w == "experiences"; };
  std::size_t at = std::find_if(words.begin(), words.end(), experience) - words.begin();
  if (at == words.size() || at > 4) return false;
  if (at > 0 && is_connector(words[at - 1])) return false;
  for (std::size_t i = 0; i < at; ++i) {
    if (is_connector(words[i]) && i > 0 && !is_connector(words[i - 1])) continue;
    if (!in_words(experience_qualifiers, words[i])) return false;
  }
  const std::size_t tail = words.size() - at - 1;
  if (tail == 0) return true;
  // A record of the roles ("Experience activity", "Experience timeline").
  static constexpr std::string_view records[] = {"activity", "timeline", "history", "record"};
  if (tail == 1) return in_words(records, words[at + 1]);
  return tail == 2 && (words[at + 1] == "&" || words[at + 1] == "and") &&
         (words[at + 2] == "leadership" || words[at + 2] == "internships");
}

// A title's words with what decorates it left out: brackets and what they hold ("Work
// Experience(3)", "Experience (selected)"), dates ("Experience 2016 – Present"), counts
// ("WORK EXPERIENCE 3", "Experience · 3 roles"), and every mark that is no letter
// ("Experience —"). Empty when the line is too long to be a title.
std::vector<std::string> decorated_title_words(std::string_view t) {
  static constexpr std::string_view counted[] = {"role", "roles", "position", "positions", "job", "jobs",
                                                 "year", "years", "yrs", "entries", "items"};
  std::vector<std::string> words;
  if (t.size() > 80) return words;
  std::string plain;
  int depth = 0;
  for (char c : t) {
    if (c == '(' || c == '[') ++depth;
    if (depth == 0) plain += c;
    if ((c == ')' || c == ']') && depth > 0) --depth;
  }
  if (auto range = find_date_range(plain)) plain.replace(range->start, range->end - range->start, " ");
  bool after_count = false;
  std::string word;
  const auto flush = [&] {
    if (word.empty()) return;
    std::string lower = ascii_lower(word);
    word.clear();
    const bool digits = std::all_of(lower.begin(), lower.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (digits) {
      after_count = true;
      return;
    }
    if (after_count && in_words(counted, lower)) return;
    after_count = false;
    words.push_back(std::move(lower));
  };
  for (std::size_t i = 0; i < plain.size();) {
    const auto d = decode_utf8_at(plain, i);
    const char32_t c = d.code_point;
    if (c == '&' || c == '+') {
      flush();
      words.emplace_back(1, static_cast<char>(c));
    } else if ((c < 0x80 && (is_ascii_letter(c) || (c >= '0' && c <= '9'))) || (c >= 0x80 && u_isalnum(static_cast<UChar32>(c)))) {
      word.append(plain, i, d.length);
    } else {
      flush();
    }
    i += d.length;
  }
  flush();
  // Letters spaced apart ("E X P E R I E N C E") are one word.
  if (words.size() > 2 && std::all_of(words.begin(), words.end(), [](const std::string& w) { return w.size() == 1; })) {
    std::string joined;
    for (const std::string& w : words) joined += w;
    words = {std::move(joined)};
  }
  return words;
}

bool holds_work_title_word(std::string_view t) {
  if (t.size() > 80) return false;
  const std::string lower = ascii_lower(t);
  for (std::string_view word :
       {"experience", "employment", "work", "career", "position", "appointment", "jobs", "e x p"})
    if (lower.find(word) != std::string::npos) return true;
  return false;
}

SectionTitle read_section_title_as_written(std::string_view line) {
  SectionTitle title;
  std::string_view t = trim_white_space(line);
  while (t.starts_with("\xEF\xBB\xBF")) t = trim_white_space(t.substr(3));
  if (t.empty()) return title;
  const std::string_view unmarked = t;
  std::size_t hashes = 0;
  while (hashes < t.size() && t[hashes] == '#') ++hashes;
  if (hashes > 0 && hashes <= 6 && (hashes == t.size() || t[hashes] == ' ')) {
    title.level = static_cast<int>(hashes);
    title.formal = true;
    t = trim_white_space(t.substr(hashes));
  }
  std::size_t lead = 0;
  while (lead < t.size() && (t[lead] == '*' || t[lead] == '_')) ++lead;
  std::size_t trail = 0;
  while (trail < t.size() - lead && (t[t.size() - 1 - trail] == '*' || t[t.size() - 1 - trail] == '_' ||
                                     t[t.size() - 1 - trail] == ':'))
    ++trail;
  if (lead >= 2) title.formal = true;
  t = trim_white_space(t.substr(lead, t.size() - lead - trail));
  while (!t.empty() && (t.back() == ':' || t.back() == '*')) t = trim_white_space(t.substr(0, t.size() - 1));
  title.shown = std::string(t);
  std::vector<std::string> words;
  if (t.size() <= 60) {
    for (std::string_view w : split_white_space(t)) {
      // "Honors&Awards", "Skills," count by their words.
      std::string lower = ascii_lower(w);
      while (!lower.empty() && lower.back() == ',') lower.pop_back();
      if (!lower.empty()) words.push_back(std::move(lower));
    }
  }
  if (!words.empty() && words.size() <= 5) {
    if (is_work_title(words)) {
      title.kind = SectionTitle::Kind::work;
      return title;
    }
    bool all = true;
    bool any = false;
    for (const std::string& w : words) {
      if (w == "&" || w == "/" || w == "and") continue;
      any = true;
      all = all && in_words(section_words, w);
    }
    if (any && all) {
      title.kind = SectionTitle::Kind::other;
      return title;
    }
  }
  // A work title with a count, dates or marks around it (only a line that holds a work title's
  // word can be one).
  if (const auto core = holds_work_title_word(t) ? decorated_title_words(t) : std::vector<std::string>{};
      !core.empty() && core.size() <= 5 && core != words && is_work_title(core)) {
    title.kind = SectionTitle::Kind::work;
    return title;
  }
  // The prefix forms: a work title with dates or a name after it, another section's title
  // whatever follows it.
  const std::string_view plain = trim_white_space(title.level > 0 ? t : unmarked);
  if (auto r = match_section_heading(plain, work_history_headings())) {
    if (r->empty() || find_date_range(*r) || contains(*r, " | ") || first_letter_is_upper(*r)) {
      title.kind = SectionTitle::Kind::work;
      title.rest = *r;
      return title;
    }
  }
  if (match_section_heading(plain, other_section_headings())) title.kind = SectionTitle::Kind::other;
  return title;
}

// The rest of a line after the number an outline gives it ("2. ", "1.2 ", "3) ", "II. ", "A. ",
// "(b) "), or none where it has none.
std::optional<std::string_view> without_outline_number(std::string_view line) {
  std::string_view t = trim_white_space(line);
  const std::size_t space = t.find(' ');
  if (space == std::string_view::npos || space == 0 || space > 8) return std::nullopt;
  std::string_view number = t.substr(0, space);
  const std::string_view rest = trim_white_space(t.substr(space));
  if (rest.empty()) return std::nullopt;
  const bool bracketed = number.front() == '(' && number.back() == ')';
  if (bracketed) number = number.substr(1, number.size() - 2);
  bool closed = bracketed;
  if (!closed && (number.back() == '.' || number.back() == ')')) {
    closed = true;
    number.remove_suffix(1);
  }
  if (number.empty()) return std::nullopt;
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  // Numbers of every level, dotted: "2", "1.2", "1.2.3".
  bool dotted = true, inner_dot = false;
  for (std::size_t i = 0; i < number.size(); ++i) {
    if (digit(number[i])) continue;
    if (number[i] == '.' && i > 0 && i + 1 < number.size() && digit(number[i - 1])) {
      inner_dot = true;
      continue;
    }
    dotted = false;
  }
  if (dotted && number.size() <= 6) return (closed || inner_dot) ? std::optional(rest) : std::nullopt;
  if (!closed) return std::nullopt;
  // A letter of the outline, or a Roman numeral in one case.
  if (number.size() == 1 && is_ascii_letter(static_cast<unsigned char>(number[0]))) return rest;
  const std::string_view upper = "IVX", lower = "ivx";
  const bool roman = number.size() <= 5 && (number.find_first_not_of(upper) == std::string_view::npos ||
                                            number.find_first_not_of(lower) == std::string_view::npos);
  return roman ? std::optional(rest) : std::nullopt;
}

// A section title as written, or as its outline numbers it.
SectionTitle read_section_title(std::string_view line) {
  SectionTitle title = read_section_title_as_written(line);
  if (title.kind != SectionTitle::Kind::none) return title;
  if (const auto rest = without_outline_number(line)) {
    if (SectionTitle unnumbered = read_section_title_as_written(*rest); unnumbered.kind != SectionTitle::Kind::none)
      return unnumbered;
  }
  return title;
}

// The owner's name with a document word or a page number: a running header or footer
// ("Jane Roe · Résumé", "Jane Roe · Page 2", "John Doe – 1/2"), or a page number alone.
const Pattern& furniture_marker() {
  static const Pattern pattern(
      "(?i)(?<!\\w)(?:r[e\\x{e9}]sum[e\\x{e9}]|cv|curriculum\\s+vitae|page\\s*\\d{1,3}(?:\\s*(?:of|/)\\s*\\d{1,3})?|"
      "\\d{1,2}\\s*(?:/|of)\\s*\\d{1,2})(?!\\w)");
  return pattern;
}

// ASCII letters and digits of `text`, lower-cased, with single spaces between words.
std::string folded_words(std::string_view text) {
  std::string out;
  bool space = false;
  for (char c : text) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
                      (static_cast<unsigned char>(c) >= 0x80);
    if (!keep) {
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return out;
}

// The line with every document word and page number replaced by a space; none when it holds
// no such mark.
std::optional<std::string> cut_furniture_marks(std::string_view line) {
  if (line.size() > 120) return std::nullopt;
  const MatchBlock block;
  std::string rest;
  std::size_t at = 0;
  bool found = false;
  while (auto m = furniture_marker().find(line, at, patterns().context.get(), block.get())) {
    if (m->end <= m->start) break;
    found = true;
    rest.append(line.substr(at, m->start - at));
    rest += ' ';
    at = m->end;
  }
  if (!found) return std::nullopt;
  rest.append(line.substr(at));
  return rest;
}

std::string without_furniture_marks(std::string_view line) {
  auto cut = cut_furniture_marks(line);
  return cut ? *cut : std::string(line);
}

bool is_furniture_line(std::string_view line, std::string_view owner) {
  const auto rest = cut_furniture_marks(line);
  if (!rest) return false;
  const std::string words = folded_words(*rest);
  if (words.empty()) return true;
  return !owner.empty() && (words == owner || words.find(owner) != std::string::npos);
}

// How many lines at a page's top and at its bottom may be its running header or footer.
constexpr std::size_t kEdgeLines = 4;

// Lines longer than this are no printed line of a page.
constexpr std::size_t kWidestLine = 200;

struct Line {
  std::string_view text;  // trimmed
  std::uint64_t number = 0;
  std::size_t page = 0;
  bool spacing = false;  // a blank line the document's line spacing puts between every two lines
};

class FragmentScan {
 public:
  WorkHistoryScan run(std::string_view text, std::span<const import::LineMark> marks) {
    lines_ = cut_lines(text);
    join_wrapped_date_ranges();
    mark_line_spacing();

    if (marks.size() == lines_.size()) marks_ = marks;
    mark_furniture();
    widest_statement_ = column_width();
    for (const Line& l : lines_)
      if (l.text.size() <= 4 * kWidestLine) widest_line_ = std::max(widest_line_, code_point_count(l.text));
    width_shown_ = width_shown();
    for (index_ = 0; index_ < lines_.size(); ++index_) line_(lines_[index_]);
    close_section_();
    for (auto f = descriptions_.rbegin(); f != descriptions_.rend(); ++f)
      fragments_.erase(fragments_.begin() + static_cast<std::ptrdiff_t>(*f));
    result_.fragments = std::move(fragments_);
    return std::move(result_);
  }

 private:
  struct HeaderLine {
    std::string text;
    std::uint64_t line = 0;
    HeadingLineKinds kinds;
    std::size_t position = 0;  // counted without furniture
  };
  // The header lines above one run of statements, and those statements.
  struct Group {
    std::vector<HeaderLine> before;
    std::vector<std::size_t> fragments;
    std::vector<HeaderLine> after;  // lines a field label gives the role after its statements
    bool employer_labelled = false;
    std::size_t employer_lines = 0;  // lines above its block read as the employer over it
  };
  // A theme that prints each role's dates again below its statements: the detail lines a group
  // begins with that only repeat the group above ("June 2019", "—", "December 2022", "4 years"
  // below a role of "June 2019 — December 2022 4 years"), where the group shows dates of its own
  // after them, are no part of it. Returns how many lines that is.
  static std::size_t repeated_details(const Group& group, const Group& above) {
    const auto words = [](std::string_view text) {
      std::string out;
      for (std::string_view word : split_white_space(text)) out += std::string(word) + " ";
      return out;
    };
    std::string shown = " ";
    for (const HeaderLine& h : above.before) shown += words(h.text);
    std::size_t k = 0;
    while (k < group.before.size() && group.before[k].kinds.details_only() &&
           shown.find(" " + words(group.before[k].text)) != std::string::npos)
      ++k;
    const bool own = std::any_of(group.before.begin() + static_cast<std::ptrdiff_t>(k), group.before.end(),
                                 [](const HeaderLine& h) { return h.kinds.dates; });
    return own ? k : 0;
  }

  // A group's heading as the section reads it.
  struct SectionRole {
    std::size_t group;
    std::optional<std::string> heading;
    std::optional<RoleHeading> role;
  };

  // A date range the page wrapped ("..., Director of Marketing Jan 2023" over "- Present", "Sep
  // 2017 - Mar" over "2021") reads whole on the line it began on, where the next line holds
  // nothing but the rest of it; that line reads as blank.
  void join_wrapped_date_ranges() {
    for (std::size_t i = 0; i + 1 < lines_.size(); ++i) {
      const std::string_view line = lines_[i].text;
      const std::string_view rest = lines_[i + 1].text;
      if (line.empty() || rest.empty() || lines_[i].page != lines_[i + 1].page) continue;
      std::string joined = std::string(line) + " " + std::string(rest);
      const auto range = find_date_range(joined);
      if (!range || range->start >= line.size() || range->end <= line.size() ||
          !trim_white_space(std::string_view(joined).substr(range->end)).empty())
        continue;
      joined_.push_back(std::move(joined));
      lines_[i].text = joined_.back();
      lines_[i + 1].text = {};
    }
  }

  static std::vector<Line> cut_lines(std::string_view text) {
    std::vector<Line> lines;
    std::size_t pos = 0;
    std::uint64_t n = 0;
    std::size_t page = 0;
    while (pos < text.size()) {
      const LineSpan cut = line_at(text, pos);
      const std::string_view line = cut.text;
      pos = cut.next;
      ++n;
      // A form feed ends a page.
      const std::size_t feeds = static_cast<std::size_t>(std::count(line.begin(), line.end(), '\f'));
      if (feeds > 0 && line.find_first_not_of("\f") != std::string_view::npos && line.front() != '\f') {
        lines.push_back(Line{trim_white_space(line.substr(0, line.find('\f'))), n, page});
        page += feeds;
        continue;
      }
      page += feeds;
      lines.push_back(Line{trim_white_space(line), n, page});
    }
    return lines;
  }

  // A document that sets a blank line between every two of its lines (a word processor's PDF
  // of wide line spacing) has its neighbours one blank line apart: that blank line is no gap,
  // and a longer run of blank lines is one line shorter.
  void mark_line_spacing() {
    std::size_t apart = 0, together = 0;
    std::optional<std::size_t> run;
    for (const Line& l : lines_) {
      if (!l.text.empty()) {
        if (run && *run == 1) ++apart;
        if (run && *run == 0) ++together;
        run = 0;
      } else if (run) {
        ++*run;
      }
    }
    if (apart < 8 || apart < 4 * together) return;
    for (std::size_t i = 1; i < lines_.size(); ++i)
      if (lines_[i].text.empty() && !lines_[i - 1].text.empty()) lines_[i].spacing = true;
  }

  // How wide the bulleted lines run where they wrap, in characters: the widest that another
  // reaches within a tenth, so one line a reader joined from two ("bake-" and "off, drawing")
  // sets no width the others never reach; the widest where no two come near.
  std::size_t column_width() const {
    std::vector<std::size_t> widths;
    for (const Line& l : lines_)
      if (l.text.size() <= 4 * kWidestLine && bullet_of(l.text)) widths.push_back(code_point_count(l.text));
    std::sort(widths.begin(), widths.end(), std::greater<>());
    for (std::size_t i = 0; i + 1 < widths.size(); ++i)
      if (widths[i + 1] * 10 >= widths[i] * 9) return widths[i];
    return widths.empty() ? 0 : widths.front();
  }

  // Two bulleted lines or more run to the column's width: a line that reaches it shows the page
  // wrapped there.
  bool width_shown() const {
    std::size_t near = 0;
    for (const Line& l : lines_)
      if (l.text.size() <= 4 * kWidestLine && bullet_of(l.text) && code_point_count(l.text) * 10 >= widest_statement_ * 9)
        ++near;
    return near >= 2;
  }

  // Page furniture is no content: a line printed on two pages or more that is no statement,
  // and the owner's name with a document word or page number.
  void mark_furniture() {
    furniture_.assign(lines_.size(), false);
    std::string owner;
    for (const Line& l : lines_) {
      if (l.text.empty()) continue;
      // The first line is the owner's name, but may be a running header holding it.
      const std::string name = folded_words(without_furniture_marks(without_markdown_marks(l.text)));
      if (name.empty()) continue;
      if (split_white_space(name).size() <= 5 && name.find('@') == std::string::npos) owner = name;
      owner_line_ = static_cast<std::size_t>(&l - lines_.data());
      break;
    }
    owner_ = owner;
    // A running header or footer stands at a page's top or bottom: a line repeated in the
    // middle of a page is content (an organisation of two roles on two pages).
    std::vector<bool> edge(lines_.size(), false);
    const std::vector<std::vector<std::size_t>> shown_pages = shown_by_page();
    for (const std::vector<std::size_t>& shown : shown_pages)
      for (std::size_t k = 0; k < shown.size(); ++k) edge[shown[k]] = k < kEdgeLines || k + kEdgeLines >= shown.size();
    std::unordered_map<std::string_view, std::pair<std::size_t, std::size_t>> pages;  // text: first page, count
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      const Line& l = lines_[i];
      if (l.text.empty() || !edge[i]) continue;
      auto [it, fresh] = pages.try_emplace(l.text, l.page, 0);
      if (it->second.first != l.page || fresh) ++it->second.second;
      it->second.first = l.page;
    }
    // It runs over half the pages or more: a document of a role a page may open two pages with
    // the same employer.
    const auto runs_over_pages = [&](std::size_t count) { return count >= 2 && 2 * count >= shown_pages.size(); };
    std::vector<bool> repeated(lines_.size(), false);
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      const Line& l = lines_[i];
      if (l.text.empty()) continue;
      const std::size_t first = decode_utf8_at(l.text, 0).code_point;
      const bool bullet = is_bullet_glyph(static_cast<char32_t>(first));
      repeated[i] = !bullet && edge[i] && lines_.back().page > 0 && runs_over_pages(pages[l.text].second) &&
                    !wraps_bullet_above(i);
      if (is_furniture_line(l.text, owner)) furniture_[i] = true;
    }
    mark_repeated_edges(repeated, shown_pages);
    // The tool's credit at the document's foot names what made the page, not the owner's work.
    for (std::size_t i = lines_.size(); i-- > 0;) {
      if (lines_[i].text.empty() || furniture_[i]) continue;
      if (!is_credit_line(lines_[i].text)) break;
      furniture_[i] = true;
    }
  }

  // Each page's lines that hold text, top to bottom.
  std::vector<std::vector<std::size_t>> shown_by_page() const {
    std::vector<std::vector<std::size_t>> pages;
    for (std::size_t from = 0; from < lines_.size();) {
      std::size_t to = from;
      while (to < lines_.size() && lines_[to].page == lines_[from].page) ++to;
      pages.emplace_back();
      for (std::size_t i = from; i < to; ++i)
        if (!lines_[i].text.empty()) pages.back().push_back(i);
      from = to;
    }
    return pages;
  }

  // A repeated line is a running header or footer only where it runs from its page's edge: every
  // line between it and the page's top (or bottom) is furniture too, the page's number (furniture
  // there as well), the owner's name or a section's title. A role's title at a page's top that
  // repeats the owner's tagline, below the role's name, stays.
  void mark_repeated_edges(const std::vector<bool>& repeated, const std::vector<std::vector<std::size_t>>& shown_pages) {
    const bool pages = !lines_.empty() && lines_.back().page > 0;
    const auto runs_on = [&](std::size_t i) {
      const std::string_view t = lines_[i].text;
      const bool number =
          pages && t.size() <= 3 && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
      if (repeated[i] || number) furniture_[i] = true;
      return furniture_[i] || i == owner_line_ || read_section_title(t).kind != SectionTitle::Kind::none;
    };
    for (const std::vector<std::size_t>& shown : shown_pages) {
      std::size_t top = 0;
      while (top < shown.size() && runs_on(shown[top])) ++top;
      for (std::size_t k = shown.size(); k > top && runs_on(shown[k - 1]);) --k;
    }
  }

  // A theme's or template's credit: "Built by @someone using the X theme", "Made with Y by
  // someone.dev", "Create your own portfolio with ...": what made the page, named by a handle, an
  // address, a theme or a template, or the reader asked to make their own resume.
  static bool is_credit_line(std::string_view line) {
    if (line.size() > kWidestLine) return false;
    std::vector<std::string> words;
    for (std::string_view w : split_white_space(line)) {
      std::string word = ascii_lower(w);
      while (!word.empty() && (word.back() == '.' || word.back() == ',' || word.back() == '!')) word.pop_back();
      words.push_back(std::move(word));
    }
    if (words.size() < 3) return false;
    const auto among = [&](std::initializer_list<std::string_view> list, std::string_view w) {
      return std::find(list.begin(), list.end(), w) != list.end();
    };
    const bool made = among({"built", "made", "powered", "generated", "created", "designed", "inspired", "crafted",
                             "rendered", "styled", "hosted"},
                            words[0]) &&
                      among({"by", "with", "using", "in", "on"}, words[1]);
    const bool own = words[1] == "your" && words[2] == "own";
    if (!made && !own) return false;
    for (const std::string& w : words) {
      if (w.size() > 1 && (w.starts_with("@") || w.starts_with("http") || w.starts_with("www."))) return true;
      if (among({"theme", "template"}, w)) return true;
      if (own && among({"resume", "r\u00e9sum\u00e9", "cv", "portfolio"}, w)) return true;
    }
    return false;
  }

  // The line goes on with an unfinished bulleted statement right above it on its page ("• Brought
  // on-time delivery from 87% to 96% in two" above "years"): words in small letters and no number,
  // as no running header or footer is, however often a page ends so.
  bool wraps_bullet_above(std::size_t i) const {
    const std::string_view t = lines_[i].text;
    if (t.empty() || t[0] < 'a' || t[0] > 'z') return false;
    if (std::any_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
    for (std::size_t k = i; k-- > 0;) {
      if (lines_[k].page != lines_[i].page) return false;
      if (lines_[k].text.empty()) continue;
      return bullet_of(lines_[k].text).has_value() && !ends_with_sentence_mark(lines_[k].text);
    }
    return false;
  }

  static std::string without_markdown_marks(std::string_view text) {
    std::string out;
    for (char c : text)
      if (c != '#' && c != '*' && c != '_') out += c;
    return out;
  }

  void line_(const Line& line) {
    memo_.clear();
    cleaned_.clear();
    const std::string_view t = line.text;
    if (line.spacing) return;
    ++row_;
    // Page furniture leaves no gap: the lines around a page break stay neighbours, blank lines
    // after a running header or footer included.
    if (furniture_[index_]) {
      after_furniture_ = true;
      return;
    }
    if (t.empty()) {
      if (!after_furniture_) ++position_;
      return;
    }
    after_furniture_ = false;
    ++position_;
    const SectionTitle title = read_section_title(t);
    using Kind = SectionTitle::Kind;
    Kind kind = title.kind;
    // A Markdown heading below the work section's own level is a role's line; one at its level
    // or above, whatever its words, begins another section.
    if (kind == Kind::none && title.level > 0 && !(in_work_ && work_level_ > 0 && title.level > work_level_))
      kind = Kind::other;
    // A label of a role's statements ("Highlights", "Key Achievements") names nothing; right
    // below a role's header it is no section title either.
    if (in_work_ && is_section_label(t)) {
      const bool below_header = !groups_.empty() && !groups_.back().before.empty() && groups_.back().fragments.empty();
      if (kind == Kind::none || below_header) return;
    }
    if (kind != Kind::none) {
      pending_field_.reset();
      close_section_();
      result_.section_titles.push_back(title.shown);
      in_work_ = kind == Kind::work;
      if (in_work_) {
        result_.work_section_found = true;
        work_level_ = title.level;
        bulleted_section_ = section_has_bullets();
        glyphs_apart_ = section_has_glyphs_apart();
        weighed_ = section_weighs_lines();
        // Dates or a name beside the section's title span the section, not a role below it.
        if (!title.rest.empty() && !inspect_heading_line(title.rest).heading_like) content_(title.rest, line.number);
      }
      return;
    }
    if (in_work_) content_(t, line.number);
  }

  // The glyph a statement line begins with, or none.
  static std::optional<char32_t> bullet_of(std::string_view l1) {
    if (l1.empty()) return std::nullopt;
    // "**Acme**" and "*Senior Engineer*" are emphasis, not bullets.
    // A Markdown list item has a space after its marker.
    if ((l1[0] == '*' || l1[0] == '_') && l1.size() > 1 && !is_ascii_white_space(l1[1])) return std::nullopt;
    const auto first = decode_utf8_at(l1, 0);
    if (is_bullet_glyph(first.code_point)) return first.code_point;
    // A glyph the PDF's font maps to another character ("{" for a circle): a mark of its own
    // before a space and a capital is a bullet.
    if (first.length < l1.size() && is_ascii_white_space(l1[first.length]) && reads_as_bullet_mark(first.code_point)) {
      const std::string_view after = trim_white_space_start(l1.substr(first.length));
      if (!after.empty() && after[0] >= 'A' && after[0] <= 'Z') return first.code_point;
    }
    return std::nullopt;
  }

  static bool reads_as_bullet_mark(char32_t c) {
    if (c < 0x80) return c == '{' || c == '}' || c == '>' || c == '~' || c == '=' || c == '|';
    const int type = u_charType(static_cast<UChar32>(c));
    return type == U_MATH_SYMBOL || type == U_OTHER_SYMBOL || type == U_START_PUNCTUATION;
  }

  // Whether the section that begins at this line marks any statement with a bullet or a number.
  // A section that marks none (a PDF whose list bullets are drawn, not text) prints its
  // statements as plain lines.
  bool section_has_bullets() const {
    const Patterns& p = patterns();
    const MatchBlock block;
    for (std::size_t i = index_ + 1; i < lines_.size(); ++i) {
      const std::string_view t = lines_[i].text;
      if (t.empty() || furniture_[i]) continue;
      if (bullet_of(t) || p.find(p.numbered_bullet, t, 0, block.get())) return true;
      if (read_section_title(t).kind != SectionTitle::Kind::none) return false;
    }
    return false;
  }

  // Whether the section that begins at this line prints a bullet glyph alone on a line.
  bool section_has_glyphs_apart() const {
    for (std::size_t i = index_ + 1; i < lines_.size(); ++i) {
      const std::string_view t = lines_[i].text;
      if (t.empty() || furniture_[i]) continue;
      if (bullet_of(t) && decode_utf8_at(t, 0).length == t.size()) return true;
      if (read_section_title(t).kind != SectionTitle::Kind::none) return false;
    }
    return false;
  }

  // The next line with text after this one is a heading line, not a statement.
  bool next_is_heading_line() const {
    for (std::size_t i = index_ + 1; i < lines_.size(); ++i) {
      if (lines_[i].text.empty() || furniture_[i]) continue;
      return !bullet_of(lines_[i].text) && inspect_heading_line(lines_[i].text).heading_like;
    }
    return false;
  }

  // A bulleted line right below a role's heading line, before any of its statements, that holds
  // only the role's dates or only a title: a word processor that turned the heading's lines into
  // list items ("• February 2021 - Present" and "• Freelance Product Designer" below the employer,
  // above the real bullets). A bullet that reads as a sentence is none.
  bool bulleted_heading_piece_(std::string_view statement) const {
    if (groups_.empty() || !groups_.back().fragments.empty() || groups_.back().before.empty()) return false;
    if (groups_.back().before.back().position + 1 != position_) return false;
    if (reads_as_sentence(statement)) return false;
    if (is_date_only_line(statement)) return true;
    const HeadingLineKinds kinds = inspect_heading_line(statement);
    return kinds.heading_like && kinds.title && !kinds.other && !has_role_separator(statement);
  }

  // The next line with text after this one begins with `glyph`.
  bool next_begins_with(char32_t glyph) const {
    for (std::size_t i = index_ + 1; i < lines_.size(); ++i) {
      if (lines_[i].text.empty() || furniture_[i]) continue;
      const auto b = bullet_of(lines_[i].text);
      return b && *b == glyph;
    }
    return false;
  }

  void content_(std::string_view l, std::uint64_t n) {
    const Patterns& p = patterns();
    const std::string_view l1 = trim_white_space_start(l);
    if (field_(l1, n)) return;
    // A bullet on a line of its own (a PDF that places the glyph apart) marks the next line.
    if (std::exchange(pending_bullet_, false) && !bullet_of(l1) && push_(trim_white_space(l1), n)) {
      last_statement_width_ = code_point_count(l1);
      return;
    }
    if (const auto glyph = bullet_of(l1)) {
      const std::string_view statement = trim_white_space_start(l1.substr(decode_utf8_at(l1, 0).length));
      if (statement.empty()) {
        pending_bullet_ = true;
        return;
      }
      // A statement's first line may be too short to judge where a narrow column wrapped it
      // ("• Wrote the weekly member" above "newsletter for 18,000 subscribers"): judged with the
      // line it goes on in.
      if (push_(statement, n) || push_(statement, n, bulleted_wrap_below()) || push_bulleted_sentence_(statement, n)) {
        last_statement_width_ = code_point_count(l1);
        return;
      }
      if (bulleted_heading_piece_(statement)) {
        header_(statement, n, inspect_heading_line(statement));
        return;
      }
      // "• Hooli" above "◦ Built the ..." statements: a bulleted line that is no statement
      // but a heading line is the role's first line.
      if (!next_begins_with(*glyph)) {
        const HeadingLineKinds kinds = inspect_heading_line(statement);
        if (kinds.heading_like) {
          header_(statement, n, kinds);
          return;
        }
      }
      // Else a role's description set as a bullet: what wraps from it is its own.
      described_row_ = row_;
      described_width_ = code_point_count(l1);
      return;
    }
    if (wraps_description_(l)) return;
    if (auto m = p.find(p.numbered_bullet, l1, 0, memo_.block())) {
      const std::string_view rest = trim_white_space(l1.substr(m->end));
      if (push_(rest, n)) return;
      // The number an outline gives a role's heading ("1. Freelance Product Designer,
      // Self-employed Feb 2021 - Present"): the rest is the heading.
      if (const HeadingLineKinds kinds = inspect_heading_line(rest);
          kinds.heading_like && (kinds.dates || kinds.title) && !reads_as_sentence(rest))
        header_(rest, n, kinds);
      return;
    }
    if (dates_beside_first_statement_(l, n)) return;
    std::string header_above;
    if (!groups_.empty() && groups_.back().fragments.empty())
      for (const HeaderLine& h : groups_.back().before) header_above += (header_above.empty() ? "" : " | ") + h.text;
    if (const std::size_t at = description_after_place(trim_white_space(l), header_above); at > 0) {
      const std::string_view head = trim_white_space(trim_white_space(l).substr(0, at));
      header_(head, n, inspect_heading_line(head));
      return;
    }
    // A dated role line with its statement: "2019 – 2022 Acme Corp: Led the rebuild ...".
    if (auto range = memo_.date_range(l)) {
      if (auto verb = first_verb_after(l, range->end)) {
        const std::string_view prefix =
            trim_white_space(strip_trailing_heading_marks(trim_white_space(l.substr(0, *verb))));
        const std::string_view rest = trim_white_space(l.substr(*verb));
        if (prefix.size() >= 4 && memo_.outcome(rest)) {
          header_(prefix, n, inspect_heading_line(prefix));
          for (std::string_view s : memo_.split(rest)) push_(s, n);
          return;
        }
      }
    }
    const std::string_view line = trim_white_space(l);
    // The rest of a heading broken inside a word ("Kestrel Dy-" above "namics, San Francisco").
    if (line[0] >= 'a' && line[0] <= 'z' && !groups_.empty() && groups_.back().fragments.empty() &&
        !groups_.back().before.empty() && groups_.back().before.back().position + 1 == position_) {
      const std::string& above = groups_.back().before.back().text;
      if (trim_white_space(std::string_view(above).substr(0, trailing_dates_at(above))).ends_with('-')) {
        header_(line, n, inspect_heading_line(line));
        return;
      }
    }
    const HeadingLineKinds kinds = inspect_heading_line(line);
    // Where the section's form tells them apart, a line set apart by weight or size is a
    // heading's, and one in the body's weight that begins with a verb is a statement.
    if (weighed_) {
      if (mark_of(index_).emphasised()) {
        header_(line, n, kinds);
        return;
      }
      if (begins_with_verb(line)) {
        // A statement's first line may be cut short where it wraps: the next line, in the same
        // form and beginning in small letters, goes on with it, and the two are judged whole.
        const std::optional<std::string_view> wrap = wrap_below();
        // A capitalised verb in the body's weight begins a statement of its own, below an
        // unfinished one too (a word processor's paragraphs without bullets).
        const bool capital = line[0] >= 'A' && line[0] <= 'Z';
        // A paragraph that runs a role's statements together, parted at the verbs that begin them.
        if (push_run_together_(line, n, wrap.value_or(std::string_view()))) return;
        if ((kinds.heading_like || wrap || capital) && push_(line, n, wrap.value_or(std::string_view()))) {
          last_statement_width_ = code_point_count(line);
          return;
        }
      }
    }
    // A statement wraps on past its second line only where the line above filled the width. Its
    // rest may stand one blank line below it where that line filled the column's width and the
    // rest begins in small letters ("... handling 2,500 pallets" above a blank line and "a
    // week"): a blank line below a shorter line parts them.
    const bool below_blank = statement_row_ + 2 == row_ && index_ > 0 && lines_[index_ - 1].text.empty() &&
                             !furniture_[index_ - 1] && begins_with_small_word(line) && width_shown_ &&
                             last_statement_width_ * 10 >= widest_statement_ * 9;
    const bool continues = !fragments_.empty() && (statement_row_ + 1 == row_ || below_blank) &&
                           (statement_row_ == fragment_row_ || last_statement_width_ * 4 >= widest_statement_ * 3 ||
                            next_word_overflows_(line)) &&
                           !ends_with_sentence_mark(fragments_.back().text) &&
                           (line.size() >= 3 || begins_with_small_word(line));
    // A capitalised line right below an unfinished statement continues it unless it holds
    // more than one name ("Acme Corp customers" wraps; "Initech | Engineer" begins a role).
    const bool plain_name = kinds.other && !kinds.title && !kinds.dates && !kinds.location && !kinds.duration &&
                            !has_role_separator(line) && !names_organization(line);
    // A wrapped line fills the width, and what follows it is no heading line; a statement
    // that ends short is finished, and a name below it with a heading line after begins the
    // next role.
    const bool wrapped = last_statement_width_ * 4 >= widest_statement_ * 3 && !next_is_heading_line();
    // A line whose first word is in small letters throughout ("the 2020 peak season") goes on
    // with the statement above, dates in it or not: no heading begins so. Nor does a statement end
    // in a preposition, an article or a conjunction ("... survey in" above "2023"), unless the line
    // below opens with a name or holds a range: the next role's heading ("... came on" above
    // "Kookaburra Cold Storage | 2009 - 2012"), which must never be read, and sent, as statement text.
    const bool unfinished = continues && ends_unfinished(fragments_.back().text) && !first_letter_is_upper(line) &&
                            !find_date_range(line);
    // A brand in small letters alone on its line with a heading line below ("loopwise" above
    // "Design Intern") opens the next role: read as the statement's rest, it would never be held.
    // The rest of a word the line above broke at a hyphen ("depart-" above "ment") is none.
    const bool broken_word = !fragments_.empty() && (fragments_.back().text.ends_with('-') ||
                                                     fragments_.back().text.ends_with("\u00AD") ||
                                                     fragments_.back().text.ends_with("\u2010"));
    const bool opens_role = !broken_word && is_name_in_small_letters(line) && next_is_heading_line();
    // So does an amount cut off from it ("worth" above "€310M"): no heading begins with one.
    if (continues && !opens_role && (begins_with_small_word(line) || begins_with_amount(line) || unfinished)) {
      join_(line);
      statement_row_ = row_;
      last_statement_width_ = code_point_count(line);
      return;
    }
    if ((kinds.heading_like || opens_role) && !(continues && plain_name && wrapped)) {
      header_(line, n, kinds);
      return;
    }
    // Where the PDF set the section's bullet glyphs apart from their lines, a line without one
    // may be the statement a glyph elsewhere marks.
    if (bulleted_section_ && !glyphs_apart_) memo_.set_unbulleted();
    // No statement begins in small letters: below an unfinished one, such a line wraps it ("that"
    // above "reduced costs by 30%").
    if (continues && line[0] >= 'a' && line[0] <= 'z' && !memo_.role_heading(l)) {
      join_(line);
      statement_row_ = row_;
      last_statement_width_ = code_point_count(line);
      return;
    }
    const auto sentences = memo_.split(l);
    if (!sentences.empty()) {
      for (std::string_view s : sentences) push_(s, n);
      return;
    }
    if (continues && !memo_.role_heading(l)) {
      join_(line);
      statement_row_ = row_;
      last_statement_width_ = code_point_count(line);
    }
  }

  // A heading whose paragraph runs on, after its place, into the role's one-line description
  // ("Registered Nurse, Mercy Ridge Hospital, Cincinnati, OH Telemetry unit, night"; "..., San
  // Francisco, CA Search Platform" above "team."): where the description begins, the heading
  // before it naming a role at that place; 0 where the line is no such heading. The description
  // is neither title nor organisation.
  static std::size_t description_after_place(std::string_view line, std::string_view header_above = {}) {
    if (line.size() > kWidestLine || std::count(line.begin(), line.end(), ',') < 2) return 0;
    const auto capital = [](char c) { return c >= 'A' && c <= 'Z'; };
    std::size_t piece = 0;  // where the piece before the comma begins
    for (std::size_t comma = line.find(", "); comma != std::string_view::npos;
         piece = comma + 2, comma = line.find(", ", comma + 2)) {
      // The place's last part is a word or two after the comma ("OH", "New Mexico").
      std::size_t end = comma + 2;
      for (int words = 0; words < 2; ++words) {
        end = line.find(' ', end);
        if (end == std::string_view::npos) break;
        const std::string_view part = line.substr(comma + 2, end - comma - 2);
        if (part.ends_with(',') || part.ends_with('.')) break;
        const std::size_t rest = line.find_first_not_of(' ', end);
        if (rest == std::string_view::npos || !capital(line[rest])) {
          ++end;
          continue;
        }
        const std::string_view place = line.substr(piece, end - piece);
        const std::string_view description = line.substr(rest);
        if (is_location(place) && !names_dates(description) && !is_location(description) &&
            !names_job_title(trim_white_space(description.substr(0, description.find(','))))) {
          auto role = read_role_heading(line.substr(0, end));
          // The title and dates may stand on the header's lines above ("Senior Operations
          // Analyst" / "Mar 2021–Present" above ", Tidewater Freight, Inc., Norfolk, VA Network Plan-").
          if (!role && !header_above.empty())
            role = read_role_heading(std::string(header_above) + " | " + std::string(line.substr(0, end)));
          if (role && role->location && *role->location == place) return rest;
        }
        ++end;
      }
    }
    return 0;
  }

  // A labelled field ("Dates" above "Jan 2023 \u2013 Present", "Employer: Acme Corp"): the label
  // names nothing, and its value is a header line of the role. An organisation labelled after a
  // role's statements ("Name and address of employer" below the activities) is that role's where
  // none was labelled above them.
  bool field_(std::string_view l1, std::uint64_t n) {
    std::optional<RoleField> field = std::exchange(pending_field_, std::nullopt);
    std::string_view value = trim_white_space(l1);
    if (const auto label = read_field_label(value)) {
      if (label->value.empty()) {
        pending_field_ = label->field;
        return true;
      }
      field = label->field;
      value = label->value;
    }
    if (!field || bullet_of(value)) return false;
    if (*field == RoleField::sector) return true;
    const HeadingLineKinds kinds = inspect_heading_line(value);
    const bool employer = *field == RoleField::employer;
    if (employer && !groups_.empty() && !groups_.back().fragments.empty() && !groups_.back().employer_labelled) {
      groups_.back().after.push_back(HeaderLine{heading_without_markup(value), n, kinds, position_});
      groups_.back().employer_labelled = true;
      return true;
    }
    header_(value, n, kinds);
    if (employer && !groups_.empty()) groups_.back().employer_labelled = true;
    return true;
  }

  // A role's dates printed at the right of its first statement line, where the header beside
  // them wrapped above ("Designed the ranking feature store used by 14 product 2019-04 —
  // 2022-08" below a header without dates): the dates are the header's, the rest the statement.
  bool dates_beside_first_statement_(std::string_view l, std::uint64_t n) {
    if (groups_.empty() || groups_.back().before.empty() || !groups_.back().fragments.empty()) return false;
    const auto& before = groups_.back().before;
    if (std::any_of(before.begin(), before.end(), [](const HeaderLine& h) { return h.kinds.dates; })) return false;
    const std::string_view line = trim_white_space(l);
    const std::size_t at = trailing_dates_at(line);
    if (at == 0 || at >= line.size()) return false;
    const std::string_view dates = trim_white_space(line.substr(at));
    const std::string_view statement = trim_white_space(line.substr(0, at));
    if (!is_date_only_line(dates) || !memo_.date_range(dates) || !memo_.outcome(statement)) return false;
    header_(dates, n, inspect_heading_line(dates));
    if (push_(statement, n)) last_statement_width_ = code_point_count(line);
    return true;
  }

  // The line right below a bulleted description ("•Network Planning team, Linehaul" above
  // "Operations.") goes on with it where its first word beside it would reach the column's
  // width: the page wrapped it, and it is no header line.
  bool wraps_description_(std::string_view l) const {
    if (described_width_ == 0 || row_ != described_row_ + 1 || widest_statement_ == 0 || bullet_of(l)) return false;
    const std::string_view line = trim_white_space(l);
    const std::size_t space = line.find(' ');
    const std::size_t first = code_point_count(line.substr(0, space == std::string_view::npos ? line.size() : space));
    return described_width_ + 1 + first >= widest_statement_;
  }

  // The line's first word would not have fitted on the statement line above it in a narrow
  // column ("three distribution centers" above "handling 2,500 pallets a week" where the bulleted
  // lines run to 35 characters): the page wrapped there. The line above holds no bullet, so the
  // bullet's width counts for it.
  bool next_word_overflows_(std::string_view line) const {
    if (widest_statement_ == 0 || !width_shown_) return false;
    const std::size_t space = line.find(' ');
    const std::size_t first = code_point_count(line.substr(0, space == std::string_view::npos ? line.size() : space));
    return last_statement_width_ + 2 + 1 + first >= widest_statement_;
  }

  // The line begins with a resume verb, or an adverb before an action verb ("Successfully won").
  static bool begins_with_verb(std::string_view line) {
    std::string_view first, second;
    std::size_t words = 0;
    for_each_word(line, [&](std::string_view w) {
      (words == 0 ? first : second) = w;
      return ++words < 2;
    });
    if (is_resume_verb_word(first) || opens_with_past_verb(line)) return true;
    const std::string core = verb_core(first);
    return core.size() >= 5 && core.ends_with("ly") && is_action_verb_word(second);
  }

  // The text ends in a word no sentence ends in: a preposition, an article or a conjunction.
  static bool ends_unfinished(std::string_view text) {
    std::size_t start = text.size();
    while (start > 0 && text[start - 1] >= 'a' && text[start - 1] <= 'z') --start;
    if (start == text.size() || (start > 0 && !is_ascii_white_space(text[start - 1]))) return false;
    static constexpr std::string_view words[] = {"a",    "an",   "the",  "and",  "or",   "of",   "in",   "on",
                                                 "at",   "to",   "for",  "from", "with", "by",   "into", "across",
                                                 "over", "than", "through", "during", "per", "via"};
    const std::string_view last = text.substr(start);
    return std::find(std::begin(words), std::end(words), last) != std::end(words);
  }

  // The line's first word is ASCII letters in small case only ("the", not "eBay" or "iOS").
  static bool begins_with_small_word(std::string_view line) {
    std::size_t end = 0;
    while (end < line.size() && line[end] >= 'a' && line[end] <= 'z') ++end;
    return end > 0 && (end == line.size() || is_ascii_white_space(line[end]));
  }

  // The line begins with a sum of money: a currency sign before a digit ("€310M", "$1.4M").
  static bool begins_with_amount(std::string_view line) {
    const auto first = decode_utf8_at(line, 0);
    return first.length < line.size() && u_charType(static_cast<UChar32>(first.code_point)) == U_CURRENCY_SYMBOL &&
           line[first.length] >= '0' && line[first.length] <= '9';
  }

  // The byte where the first verb in the past after `from` begins, or none.
  static std::optional<std::size_t> first_verb_after(std::string_view l, std::size_t from) {
    std::optional<std::size_t> found;
    std::size_t at = 0;
    for_each_word(l, [&](std::string_view w) {
      at = static_cast<std::size_t>(w.data() - l.data());
      if (at >= from && (is_action_verb_word(w) || opens_with_past_verb(l.substr(at)))) {
        found = at;
        return false;
      }
      return true;
    });
    return found;
  }

  // A hyphen at a line's end is the word's own ("on-" above "device models") when the English
  // word list holds the part after it but not the two parts joined; else the line broke a word
  // ("mod-" above "eling"), as it does everywhere when no list is installed.
  static bool keeps_line_end_hyphen(std::string_view before, std::string_view after) {
    std::size_t start = before.size();
    while (start > 0 && is_ascii_letter(static_cast<unsigned char>(before[start - 1]))) --start;
    std::size_t end = 0;
    while (end < after.size() && is_ascii_letter(static_cast<unsigned char>(after[end]))) ++end;
    if (start == before.size() || end == 0) return false;
    const privacy::WordList& words = privacy::english_words();
    if (!words.available()) return false;
    const std::string tail(after.substr(0, end));
    return !privacy::is_ordinary_word(std::string(before.substr(start)) + tail, words) &&
           privacy::is_ordinary_word(tail, words);
  }

  // A wrapped statement's next line, a word broken at the line end joined again.
  void join_(std::string_view line) {
    std::string& text = fragments_.back().text;
    const bool lower_next = !line.empty() && line[0] >= 'a' && line[0] <= 'z';
    if (std::exchange(soft_break_, false)) {
      // The soft hyphen was dropped with the statement's end.
    } else if (lower_next && text.size() >= 2 && text.back() == '-' && is_ascii_letter(text[text.size() - 2])) {
      if (!keeps_line_end_hyphen(std::string_view(text).substr(0, text.size() - 1), line)) text.pop_back();
    } else {
      text += ' ';
    }
    text += line;
  }

  void header_(std::string_view text, std::uint64_t n, const HeadingLineKinds& kinds) {
    if (groups_.empty() || !groups_.back().fragments.empty()) groups_.emplace_back();
    auto& before = groups_.back().before;
    if (!before.empty() && join_broken_header_line_(before.back(), text)) return;
    // A heading wrapped after a comma or inside a hyphenated word ("... – Scranton," above "PA";
    // "Kestrel Dy-" above "namics, San Francisco, CA."), also where its dates stand at the end
    // of its first line ("..., San Francisco, Sep 2022–Present" above "CA."), is one line: the
    // rest goes where the line broke, before those dates.
    if (!before.empty() && before.back().position + 3 > position_) {
      const std::string& above = before.back().text;
      const std::size_t dates = trailing_dates_at(above);
      const std::string_view head = trim_white_space(std::string_view(above).substr(0, dates));
      const std::string rest = heading_without_markup(text);
      const bool lower = !rest.empty() && rest[0] >= 'a' && rest[0] <= 'z';
      std::string joined;
      bool gap_inside = false;
      // Dates broken after the range's dash ("..., Senior Analyst 2021-03 —" above "Present") read
      // as one range.
      const std::string_view whole_above = trim_white_space(above);
      const bool open_range = dates < above.size() && before.back().position + 1 == position_ &&
                              (whole_above.ends_with("-") || whole_above.ends_with("\u2013") ||
                               whole_above.ends_with("\u2014")) &&
                              is_date_only_line(rest);
      if (open_range) {
        joined = std::string(whole_above) + " " + rest;
      } else if ((head.ends_with(',') || (head.ends_with(" at") && before.back().position + 1 == position_)) &&
                 (before.back().position + 2 >= position_ || dates < above.size())) {
        // A line that ends in a comma, or in "at" before the name, is unfinished, also where the
        // page set a blank line after its comma.
        gap_inside = before.back().position + 2 == position_ && dates == above.size();
        joined = std::string(head) + " " + rest;
      } else if (!rest.empty() && head.size() >= 2 && head.ends_with('-') && is_ascii_letter(head[head.size() - 2]) &&
                 before.back().position + 1 == position_) {
        // A word broken at its line's end loses the hyphen; a compound keeps it ("Step-" above
        // "Down Unit").
        const bool capital = rest[0] >= 'A' && rest[0] <= 'Z';
        if (lower || capital) joined = std::string(head.substr(0, head.size() - (lower ? 1 : 0))) + rest;
      }
      if (!joined.empty() && !open_range && dates < above.size())
        joined += " " + std::string(trim_white_space(above.substr(dates)));
      const HeadingLineKinds whole = joined.empty() ? HeadingLineKinds{} : inspect_heading_line(joined);
      if (whole.heading_like) {
        before.back().text = std::move(joined);
        before.back().kinds = whole;
        // A blank line the page set inside the heading is no gap between the heading and its dates.
        before.back().position = gap_inside ? before.back().position + 1 : position_;
        return;
      }
    }
    // An organisation's name wrapped in a narrow column: "Product Analyst at Vandelay Industries"
    // above "GmbH". A line of a name with a legal form or an institution's word alone, right
    // below a whole heading that ends in a name without one, ends that name.
    const std::string shown = heading_without_markup(text);
    const bool name_only = kinds.other && !kinds.title && !kinds.dates && !kinds.location && !kinds.duration;
    // The owner's own name printed again inside the section is no part of a role.
    if (name_only && !owner_.empty() && folded_words(shown) == owner_) return;
    // The name's end may carry the role's place ("Company, Chicago, IL."), and the line above
    // its dates ("..., Verity Mutual Insurance Jan 2023–Present" above "Company, Chicago, IL.").
    const std::string_view lead = std::string_view(shown).substr(0, std::min(shown.find(", "), shown.size()));
    if (kinds.other && !kinds.title && !kinds.dates && names_organization(lead) && split_white_space(lead).size() <= 3 &&
        !before.empty() && before.back().position + 1 == position_) {
      const std::string& line = before.back().text;
      const std::size_t dates = trailing_dates_at(line);
      const std::string head(trim_white_space(std::string_view(line).substr(0, dates)));
      const auto above = read_role_heading(head);
      if (above && head.ends_with(above->organization) && !names_organization(above->organization)) {
        std::string joined = head + " " + shown;
        if (dates < line.size()) joined += " " + std::string(trim_white_space(std::string_view(line).substr(dates)));
        const auto whole = read_role_heading(joined);
        if (whole && whole->organization == above->organization + " " + std::string(lead) && whole->title == above->title) {
          before.back().kinds = inspect_heading_line(joined);
          before.back().text = std::move(joined);
          before.back().position = position_;
          return;
        }
      }
    }
    before.push_back(HeaderLine{shown, n, kinds, position_});
  }

  // A header line the page broke: a date range after its dash ("Buckeye Home Care Partners, LLC,
  // Charge Nurse 2017-08 —" above "2020-04") or after its month ("Sep" above "2022 – Present"), or a list of title and organisation that filled the
  // column's width and goes on with the rest of its last piece and the dates that end such lines
  // ("St. Brendan's Regional Medical Center, Nurse Manager, Cardiac" above "Step-Down Unit
  // 2020-05 — Present"). The line above takes the rest; an undated line below, or an
  // organisation, stays a line of its own ("Software Engineer, Kestrel Dynamics" above "Search
  // Platform Team").
  bool join_broken_header_line_(HeaderLine& above, std::string_view text) {
    if (above.position + 1 != position_) return false;
    const std::string rest = heading_without_markup(text);
    if (rest.empty()) return false;
    const std::string_view a = above.text;
    const std::size_t dates = trailing_dates_at(a);
    const std::string_view range = trim_white_space(a.substr(dates));
    const auto last = range.empty() ? std::optional<char32_t>() : last_code_point(range);
    const bool open_range = last && (*last == U'-' || (*last >= 0x2010 && *last <= 0x2015) || *last == 0x2212);
    std::string joined;
    // A date column too narrow for its month and year ("Sep" above "2022 – Present").
    const bool month_alone = rest[0] >= '0' && rest[0] <= '9' && split_white_space(a).size() == 1 &&
                             std::none_of(a.begin(), a.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
                             is_date_only_line(std::string(a) + " " + rest);
    if ((open_range || month_alone) && is_date_only_line(rest)) {
      joined = std::string(a) + " " + rest;
    } else {
      const HeadingLineKinds below = inspect_heading_line(rest);
      // Without bulleted lines to show the column's width, the widest line of the page shows it.
      const std::size_t width = widest_statement_ > 0 ? widest_statement_ : widest_line_;
      const bool full = width > 0 && code_point_count(a) * 4 >= width * 3;
      const std::string_view piece = trim_white_space(std::string_view(rest).substr(0, trailing_dates_at(rest)));
      // Undated, the rest goes on the title only where the line above names its organisation
      // apart and ends in the title ("St. Brendan's Regional Medical Center | Nurse Manager,
      // Cardiac" above "Step-Down Unit").
      const auto alone = piece.size() == rest.size() ? read_role_heading(a) : std::expected<RoleHeading, AppError>();
      const bool title_goes_on = piece.size() < rest.size() ||
                                 (alone && a.ends_with(alone->title) && alone->title.find(", ") != std::string::npos &&
                                  a.find(" | ") != std::string_view::npos);
      if (!full || !above.kinds.title || above.kinds.dates || a.find(", ") == std::string_view::npos ||
          ends_with_sentence_mark(a) || a.ends_with(',') || !(rest[0] >= 'A' && rest[0] <= 'Z') || below.title ||
          !below.other || !title_goes_on || is_location(piece) || names_organization(piece))
        return false;
      joined = std::string(a) + " " + rest;
    }
    const HeadingLineKinds whole = inspect_heading_line(joined);
    if (!whole.heading_like) return false;
    above.text = std::move(joined);
    above.kinds = whole;
    above.position = position_;
    return true;
  }

  static std::optional<char32_t> last_code_point(std::string_view text) {
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    return decode_utf8_at(text, start).code_point;
  }

  // A role's description printed between its heading and its statements: where the section
  // writes its statements as phrases without a closing full stop, a sentence closed by one that
  // opens a role's body ("Supervised the night shift of a frozen goods warehouse." below the
  // dates) is prose about the role, neither heading nor statement, also where it is all the role
  // shows. Every such sentence must open its role's body, and the phrases be three or more.
  void set_descriptions_aside_() {
    std::size_t phrases = 0;
    std::vector<std::size_t> sentences;
    for (const Group& g : groups_) {
      for (std::size_t k = 0; k < g.fragments.size(); ++k) {
        if (!ends_with_sentence_mark(fragments_[g.fragments[k]].text)) {
          ++phrases;
          continue;
        }
        if (k != 0 || g.before.empty()) return;
        sentences.push_back(g.fragments[k]);
      }
    }
    if (sentences.empty() || phrases < 3 || phrases < 2 * sentences.size()) return;
    for (Group& g : groups_)
      if (!g.fragments.empty() && std::find(sentences.begin(), sentences.end(), g.fragments.front()) != sentences.end())
        g.fragments.erase(g.fragments.begin());
    descriptions_.insert(descriptions_.end(), sentences.begin(), sentences.end());
  }

  // The role headings of the section just ended, for its statements.
  void close_section_() {
    if (groups_.empty()) return;
    set_descriptions_aside_();
    const auto dated = [](const HeaderLine& h) { return h.kinds.dates; };
    // How many header lines at the start of a group are dates, places or durations alone.
    const auto leading_details = [](const Group& g) {
      std::size_t k = 0;
      while (k < g.before.size() && k < 3 && g.before[k].kinds.details_only()) ++k;
      return k;
    };
    const auto leading_dated = [&](const Group& g) {
      const std::size_t k = leading_details(g);
      return std::any_of(g.before.begin(), g.before.begin() + static_cast<std::ptrdiff_t>(k), dated);
    };
    // The document prints dates after a role's statements when its first role has none above
    // them and a later header begins with dates.
    bool after = std::none_of(groups_.front().before.begin(), groups_.front().before.end(), dated);
    if (after) {
      bool later = false;
      for (std::size_t g = 1; g < groups_.size(); ++g) later = later || leading_dated(groups_[g]);
      after = later;
    }
    const auto own_block = [&](std::size_t g) {
      const Group& group = groups_[g];
      const std::size_t skip =
          g == 0 ? 0 : after ? leading_details(group) : repeated_details(group, groups_[g - 1]);
      return block_of({group.before.begin() + static_cast<std::ptrdiff_t>(skip), group.before.end()});
    };
    // Whether the section prints each role's organisation on a line of its own: most of its
    // blocks name things on two lines or more.
    std::size_t named = 0, unnamed = 0;
    for (std::size_t g = 0; g < groups_.size(); ++g) {
      if (groups_[g].fragments.empty()) continue;
      ++(naming_lines(own_block(g)) >= 2 ? named : unnamed);
    }
    const bool organizations_apart = named >= 2 && named > unnamed;
    const bool dates_open = !after && blocks_open_with_dates(own_block);
    // How wide the section's undated title lines run, in characters, widest first.
    std::vector<std::size_t> title_widths;
    for (const Group& group : groups_)
      for (const HeaderLine& h : group.before)
        if (h.kinds.title && !h.kinds.dates) title_widths.push_back(code_point_count(h.text));
    std::sort(title_widths.begin(), title_widths.end(), std::greater<>());
    // The role the statements before read under: a later role at the same organisation may
    // print only its title and dates.
    std::optional<RoleHeading> above;
    std::vector<SectionRole> reads;
    for (std::size_t g = 0; g < groups_.size(); ++g) {
      Group& group = groups_[g];
      if (group.fragments.empty()) {
        // A role with no statements (its summary set aside) is the role the next one may print
        // only its title and dates under.
        if (!group.before.empty() && !after)
          if (auto read = read_statementless_block(block_of(without_repeats(group.before)))) above = std::move(read->second);
        continue;
      }
      std::vector<HeaderLine> block = own_block(g);
      const std::vector<HeaderLine> lines_above = lines_above_block(group, block.size());
      block.insert(block.end(), group.after.begin(), group.after.end());
      if (dates_open) cut_before_opening_dates(block);
      if (after && g + 1 < groups_.size()) {
        const Group& next = groups_[g + 1];
        const std::size_t k = leading_details(next);
        block.insert(block.end(), next.before.begin(), next.before.begin() + static_cast<std::ptrdiff_t>(k));
      }
      join_wrapped_title(block);
      join_wrapped_list(block);
      join_wrapped_name(block);
      join_name_wrapped_after_at(block, title_widths);
      split_glued_pieces(block);
      std::optional<std::string> heading = joined_heading(block);
      std::optional<RoleHeading> role;
      if (heading) {
        if (auto read = read_role_heading(*heading)) role = std::move(*read);
      }
      if (heading && !role) read_without_description(block, heading, role);
      if (heading && !role && names_title_and_dates_only(block))
        group.employer_lines = read_under_employer(lines_above, block.front().position, heading, role);
      // Where the section prints organisations apart, a block without one is a later role at the
      // organisation above, and a name after a comma in its title line is the title's own
      // ("Senior Software Engineer, Search Platform" below a role at Kestrel Dynamics).
      const bool carries =
          !role || (organizations_apart && naming_lines(block) == 1 &&
                    std::any_of(block.begin(), block.end(), [](const HeaderLine& h) { return h.kinds.title; }));
      if (heading && carries && above && (role || names_title_and_dates_only(block))) {
        // "Software Engineer | 2016 – 2019" below a role at Hooli is a role at Hooli.
        std::string carried = above->organization;
        const bool placed = std::any_of(block.begin(), block.end(), [](const HeaderLine& h) { return h.kinds.location; });
        if (above->location && !placed) carried += " | " + *above->location;
        carried += " | " + *heading;
        if (auto read = read_role_heading(carried); read && read->organization == above->organization) {
          heading = std::move(carried);
          role = std::move(*read);
        }
      }
      above = role;
      reads.push_back(SectionRole{g, std::move(heading), std::move(role)});
    }
    mark_current_by_start(reads);
    mark_single_year_roles(reads);
    for (const SectionRole& read : reads)
      for (std::size_t f : groups_[read.group].fragments) fragments_[f].heading = read.heading;
    if (!after) read_unstated_roles_(own_block, dates_open);
    groups_.clear();
  }

  // A block's lines as one heading, joined by " | "; none for no lines.
  static std::optional<std::string> joined_heading(const std::vector<HeaderLine>& block) {
    std::optional<std::string> heading;
    for (const HeaderLine& h : block) {
      if (!heading) {
        heading = h.text;
      } else {
        *heading += " | ";
        *heading += h.text;
      }
    }
    return heading;
  }

  // The header lines of a group above the last `taken`, which its statements read under.
  static std::vector<HeaderLine> lines_above_block(const Group& group, std::size_t taken) {
    return {group.before.begin(), group.before.end() - static_cast<std::ptrdiff_t>(std::min(taken, group.before.size()))};
  }

  // One employer printed over several roles, its whole range beside it or on the line below
  // ("Globex Corporation  2014 - Present" above "Operations Manager  2019 - Present"; "Globex
  // Corporation" above "2014 - Present" and the title): a block of a title and its own dates
  // reads under the name right above it, the name's dates left out. How many of `lines` (those
  // above the block, which begins at `position`) that takes; 0 where none reads so.
  static std::size_t read_under_employer(const std::vector<HeaderLine>& lines, std::size_t position,
                                         std::optional<std::string>& heading, std::optional<RoleHeading>& role) {
    std::size_t k = lines.size();
    const bool range_below = k > 0 && dates_alone(lines[k - 1]);
    if (range_below) --k;
    if (k == 0) return 0;
    const HeaderLine& named = lines[k - 1];
    // Only its own range keeps the name out of the block; a name without one above lines it did
    // not join is something else (a sidebar's word, a team).
    if (named.kinds.title || !named.kinds.other || named.position + 4 < position) return 0;
    if (range_below == named.kinds.dates) return 0;
    std::string_view name = trim_white_space(std::string_view(named.text).substr(0, trailing_dates_at(named.text)));
    while (!name.empty() && (name.back() == '|' || name.back() == ',' || name.back() == '-' || name.back() == ' '))
      name.remove_suffix(1);
    if (name.empty()) return 0;
    std::string under = std::string(name) + " | " + *heading;
    auto read = read_role_heading(under);
    if (!read || read->organization.empty() || name.find(read->organization) == std::string_view::npos) return 0;
    heading = std::move(under);
    role = std::move(*read);
    return lines.size() - (k - 1);
  }

  // A line printed again right below itself (text laid over its own copy) is one line.
  static std::vector<HeaderLine> without_repeats(std::vector<HeaderLine> lines) {
    lines.erase(std::unique(lines.begin(), lines.end(),
                            [](const HeaderLine& a, const HeaderLine& b) { return a.text == b.text; }),
                lines.end());
    return lines;
  }

  // The heading and role of a block no statement stands under, where it reads as a role with an
  // organisation, a title that a job-title word shows, and a range of dates.
  std::optional<std::pair<std::string, RoleHeading>> read_statementless_block(std::vector<HeaderLine> block) const {
    join_wrapped_title(block);
    join_wrapped_list(block);
    join_wrapped_name(block);
    split_glued_pieces(block);
    // A name and its dates alone are no role of their own.
    if (std::none_of(block.begin(), block.end(), [](const HeaderLine& h) { return h.kinds.title; })) return std::nullopt;
    std::optional<std::string> heading = joined_heading(block);
    if (!heading) return std::nullopt;
    std::optional<RoleHeading> role;
    if (auto read = read_role_heading(*heading)) role = std::move(*read);
    if (!role) read_without_description(block, heading, role);
    // A job spans a time; a line of one date above names is a school's year or a timeline's
    // entry as often.
    if (!role || role->organization.empty() || !role->start_date || !(role->end_date || role->is_current))
      return std::nullopt;
    return std::pair{std::move(*heading), std::move(*role)};
  }

  // The role blocks no statement stands under: a group of header lines alone (the section's last
  // role, or one whose body was only its description) and the lines above the block a group's
  // statements read under (roles printed as headings only), cut into blocks as a heading is, in
  // a section where statements stand.
  template <class OwnBlock>
  void read_unstated_roles_(const OwnBlock& own_block, bool dates_open) {
    // A section without statements shows no block the reader can trust.
    if (std::all_of(groups_.begin(), groups_.end(), [](const Group& g) { return g.fragments.empty(); })) return;
    for (std::size_t g = 0; g < groups_.size(); ++g) {
      const Group& group = groups_[g];
      const std::size_t skip = g == 0 ? 0 : repeated_details(group, groups_[g - 1]);
      std::vector<HeaderLine> lines(group.before.begin() + static_cast<std::ptrdiff_t>(skip), group.before.end());
      std::vector<HeaderLine> taken;
      if (!group.fragments.empty()) {
        taken = own_block(g);
        if (dates_open) cut_before_opening_dates(taken);
        lines.resize(lines.size() - std::min(lines.size(), taken.size() + group.employer_lines));
      }
      lines = without_repeats(std::move(lines));
      std::vector<UnstatedRole> found;
      while (!lines.empty()) {
        std::vector<HeaderLine> block = block_of(lines);
        lines.resize(lines.size() - block.size());
        // Lines the block below prints again are its own, printed twice ("Globex" and its dates
        // above "Globex", its dates and the title): all of them, or its dates.
        const auto again = [&](const HeaderLine& h) {
          return std::any_of(taken.begin(), taken.end(), [&](const HeaderLine& t) { return t.text == h.text; });
        };
        if (std::all_of(block.begin(), block.end(), again) ||
            std::any_of(block.begin(), block.end(), [&](const HeaderLine& h) { return h.kinds.dates && again(h); }))
          continue;
        const std::uint64_t line = block.front().line;
        if (auto read = read_statementless_block(std::move(block))) found.push_back(UnstatedRole{read->first, line});
      }
      result_.unstated_roles.insert(result_.unstated_roles.end(), found.rbegin(), found.rend());
    }
  }

  // A block that reads as no role with a line that ends as a sentence does ("Telemetry unit, night
  // shift." below the title): that line is the role's description, and the rest its heading.
  static void read_without_description(const std::vector<HeaderLine>& block, std::optional<std::string>& heading,
                                       std::optional<RoleHeading>& role) {
    if (block.size() < 2) return;
    for (std::size_t k = 0; k < block.size(); ++k) {
      if (!ends_with_sentence_mark(block[k].text)) continue;
      std::string rest;
      for (std::size_t i = 0; i < block.size(); ++i)
        if (i != k) rest += (rest.empty() ? "" : " | ") + block[i].text;
      if (auto read = read_role_heading(rest)) {
        heading = std::move(rest);
        role = std::move(*read);
        return;
      }
    }
  }

  // A line of dates alone, as a block that its dates open begins with.
  static bool dates_alone(const HeaderLine& h) { return h.kinds.dates && h.kinds.details_only(); }

  // Whether the section opens each role's block with its dates ("May 2020" above "Joined ..." and
  // the title): most of its blocks, two or more, begin with a line of dates alone.
  template <class OwnBlock>
  bool blocks_open_with_dates(const OwnBlock& own_block) const {
    std::size_t open = 0, other = 0;
    for (std::size_t g = 0; g < groups_.size(); ++g) {
      if (groups_[g].fragments.empty()) continue;
      const std::vector<HeaderLine> block = own_block(g);
      if (!block.empty()) ++(dates_alone(block.front()) ? open : other);
    }
    return open >= 2 && open > other;
  }

  // In a section whose dates open each block, the lines above a block's own dates are the end of
  // an entry with no statements of its own ("Finished 1 degree at ..." and its line below, above
  // "January 2012 | Joined ... | Certified Nursing Assistant"), where the block reads as a role
  // from its dates on.
  static void cut_before_opening_dates(std::vector<HeaderLine>& block) {
    if (block.empty() || dates_alone(block.front())) return;
    for (std::size_t k = block.size(); k-- > 1;) {
      if (!dates_alone(block[k])) continue;
      std::string heading;
      for (std::size_t i = k; i < block.size(); ++i) heading += (heading.empty() ? "" : " | ") + block[i].text;
      if (read_role_heading(heading)) block.erase(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(k));
      return;
    }
  }

  // A current role printed with its start alone ("Sep 2022" where the roles below show "Apr
  // 2019 – Aug 2022"): where every other dated role of the section shows a range, a role whose
  // only date is a start no other role's dates come after is current, and its heading says so.
  static void mark_current_by_start(std::vector<SectionRole>& reads) {
    const auto year = [](const std::optional<std::string>& y) { return y ? std::atoi(y->c_str()) : 0; };
    const SectionRole* alone = nullptr;
    std::size_t ranges = 0;
    int latest = 0;
    for (const SectionRole& r : reads) {
      if (!r.role || !r.role->start_date) continue;
      if (r.role->end_date || r.role->is_current) {
        ++ranges;
        latest = std::max({latest, year(r.role->start_date), year(r.role->end_date)});
      } else if (alone) {
        return;
      } else {
        alone = &r;
      }
    }
    if (!alone || ranges == 0 || year(alone->role->start_date) < latest) return;
    for (SectionRole& r : reads) {
      if (&r != alone) continue;
      std::string marked = *r.heading + " | Present";
      auto read = read_role_heading(marked);
      if (!read || !read->is_current || read->organization != r.role->organization || read->title != r.role->title)
        return;
      r.heading = std::move(marked);
      r.role = std::move(*read);
    }
  }

  // A role whose dates are one year alone ("2023" where the roles beside it show "2021 – 2024"),
  // earlier than a year another role shows, began and ended in that year: a theme prints a
  // range within one year so. A month alone ("Mar 2023") says nothing of the end.
  static void mark_single_year_roles(std::vector<SectionRole>& reads) {
    const auto year = [](const std::optional<std::string>& y) { return y ? std::atoi(y->c_str()) : 0; };
    std::size_t ranges = 0;
    int latest = 0;
    for (const SectionRole& r : reads) {
      if (!r.role || !r.role->start_date) continue;
      latest = std::max({latest, year(r.role->start_date), year(r.role->end_date)});
      ranges += r.role->end_date || r.role->is_current;
    }
    if (ranges == 0) return;
    for (SectionRole& r : reads) {
      if (!r.role || !r.heading || !r.role->start_date || r.role->end_date || r.role->is_current ||
          year(r.role->start_date) >= latest)
        continue;
      const std::string& start = *r.role->start_date;
      const std::string pieces = " | " + *r.heading + " | ";
      if (pieces.find(" | " + start + " | ") == std::string::npos) continue;
      std::string marked = *r.heading + " | " + start;
      auto read = read_role_heading(marked);
      if (!read || read->end_date != start || read->organization != r.role->organization || read->title != r.role->title)
        continue;
      r.heading = std::move(marked);
      r.role = std::move(*read);
    }
  }

  // A title wrapped in a narrow column ("Senior Software Engineer, Search" above "Platform"): a
  // line of one capitalised word right below a title line, where another line of the block
  // names the organisation, ends that title.
  // Also where the title line names its organisation before the title and fills the column's
  // width ("Verity Mutual Insurance Company Director of Digital" above "Marketing").
  void join_wrapped_title(std::vector<HeaderLine>& block) const {
    const std::size_t width = widest_statement_ > 0 ? widest_statement_ : widest_line_;
    const auto names_apart = [&](std::size_t skip_a, std::size_t skip_b) {
      for (std::size_t k = 0; k < block.size(); ++k)
        if (k != skip_a && k != skip_b && block[k].kinds.other && !block[k].kinds.title) return true;
      const std::string_view line = block[skip_a].text;
      if (width == 0 || code_point_count(line) * 10 < width * 9) return false;
      const auto alone = read_role_heading(line);
      return alone && line.ends_with(alone->title) && !line.starts_with(alone->title);
    };
    for (std::size_t i = 1; i < block.size(); ++i) {
      const HeaderLine& word = block[i];
      HeaderLine& title = block[i - 1];
      const bool one_word = !word.text.empty() && word.text[0] >= 'A' && word.text[0] <= 'Z' &&
                            std::all_of(word.text.begin() + 1, word.text.end(), [](char c) { return c >= 'a' && c <= 'z'; });
      if (!one_word || !word.kinds.other || word.kinds.title || !title.kinds.title || title.kinds.dates ||
          title.position + 1 != word.position || ends_with_sentence_mark(title.text) || !names_apart(i - 1, i))
        continue;
      title.text += " " + word.text;
      title.kinds = inspect_heading_line(title.text);
      block.erase(block.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  }

  // A heading whose list of pieces wrapped inside a name: the line breaks after a word, not after
  // a comma, and the next line goes on with one word and a comma ("Senior Software Engineer,
  // Search Platform, Kestrel" above "Dynamics, San Francisco, CA."). The word ends the name above.
  static void join_wrapped_list(std::vector<HeaderLine>& block) {
    const auto without_full_stop = [](std::string_view t) {
      t = trim_white_space(t);
      if (t.ends_with('.')) t.remove_suffix(1);
      return t;
    };
    const auto capitalised_word = [](std::string_view w) {
      return w.size() >= 2 && w[0] >= 'A' && w[0] <= 'Z' &&
             std::all_of(w.begin() + 1, w.end(), [](char c) { return c >= 'a' && c <= 'z'; });
    };
    for (std::size_t i = 1; i < block.size(); ++i) {
      HeaderLine& above = block[i - 1];
      const HeaderLine& below = block[i];
      if (above.position + 1 != below.position || above.kinds.dates || below.kinds.dates) continue;
      const std::string_view a = above.text;
      const std::size_t last_comma = a.rfind(", ");
      if (last_comma == std::string_view::npos || a.empty() || !((a.back() >= 'a' && a.back() <= 'z') || (a.back() >= 'A' && a.back() <= 'Z')))
        continue;
      const std::string_view tail = a.substr(last_comma + 2);
      const std::string_view b = below.text;
      const std::size_t comma = b.find(", ");
      if (comma == std::string_view::npos) continue;
      const std::string_view head = b.substr(0, comma);
      // The name's two halves: a word or two above, one capitalised word below; neither a title,
      // and what follows the word a place, as a heading's last pieces are.
      if (!capitalised_word(head) || std::count(tail.begin(), tail.end(), ' ') > 1 || names_job_title(tail) ||
          names_job_title(head) || is_location(without_full_stop(b)) ||
          !is_location(without_full_stop(b.substr(comma + 2))))
        continue;
      above.text += " ";
      above.text += b;
      above.kinds = inspect_heading_line(above.text);
      block.erase(block.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  }

  // A heading whose last name wrapped onto a line of its own, right above the dates: the line
  // above lists a title and names with commas and ends in one capitalised word, and the name
  // goes on below ("Nurse Manager, Cardiac Step-Down Unit, St." above "Brendan's Regional
  // Medical Center"; "Senior Software Engineer, Search Platform, Kestrel" above "Dynamics"
  // where the document prints "Kestrel Dynamics" whole elsewhere). Apart, the line below would
  // be the organisation; a team below a name is not ("Software Engineer, Acme" above "Payments
  // Team"), and a word below stays apart when nothing shows that the name goes on. A line that
  // ends in "&" or "and" shows it.
  void join_wrapped_name(std::vector<HeaderLine>& block) const {
    const auto capitalised_word = [](std::string_view w) {
      if (w.ends_with('.')) w.remove_suffix(1);
      return w.size() >= 2 && w[0] >= 'A' && w[0] <= 'Z' &&
             std::all_of(w.begin() + 1, w.end(), [](char c) { return c >= 'a' && c <= 'z'; });
    };
    // "St. Brendan's", "Mt. Sinai", "Ft. Worth": the word before a name.
    const auto opens_name = [](std::string_view w) { return w == "St." || w == "Mt." || w == "Ft."; };
    for (std::size_t i = 1; i + 1 < block.size(); ++i) {
      HeaderLine& above = block[i - 1];
      const HeaderLine& below = block[i];
      const HeaderLine& dates = block[i + 1];
      const HeadingLineKinds& b = below.kinds;
      if (above.position + 1 != below.position || !above.kinds.title || above.kinds.dates || !b.other || b.title ||
          b.dates || b.location || b.duration || !dates.kinds.dates || dates.kinds.title || dates.kinds.other)
        continue;
      const std::string_view a = above.text;
      const std::size_t comma = a.rfind(", ");
      if (comma == std::string_view::npos || below.text.find(", ") != std::string::npos) continue;
      const std::string_view tail = a.substr(comma + 2);
      // A list of partners cut after its joiner goes on below ("Fenwick, Hale &" above "Associates").
      const bool joiner = a.ends_with(" &") || a.ends_with(" and");
      if (!joiner && (!capitalised_word(tail) || is_location(tail))) continue;
      const std::string name = std::string(tail) + " " + below.text;
      if (!joiner && !opens_name(tail) && !printed_whole_elsewhere(name)) continue;
      const auto apart = read_role_heading(above.text + " | " + below.text);
      if (!apart || apart->organization != below.text) continue;
      const std::string joined = above.text + " " + below.text;
      if (!read_role_heading(joined)) continue;
      above.text = joined;
      above.kinds = inspect_heading_line(above.text);
      block.erase(block.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  }

  // "Title at Name" or "Title, Name" whose name wrapped onto the line below, right above the
  // dates, where the line above runs near as wide as the section's widest title line ("Certified
  // Nursing Assistant at Lakeview Senior" above "Living"; "Scheduling Intern, Calder County
  // Transit" above "Authority"). A team below stays apart ("Software Engineer at Acme" above
  // "Payments Team"), as does a name below a shorter line, and one where no other title line
  // shows the width.
  static void join_name_wrapped_after_at(std::vector<HeaderLine>& block, const std::vector<std::size_t>& widths) {
    const auto unit = [](std::string_view text) {
      for (std::string_view w : split_white_space(text)) {
        const std::string word = ascii_lower(w);
        if (word == "team" || word == "division" || word == "department" || word == "group" || word == "unit" ||
            word == "squad")
          return true;
      }
      return false;
    };
    for (std::size_t i = 1; i + 1 < block.size(); ++i) {
      HeaderLine& above = block[i - 1];
      const HeaderLine& below = block[i];
      const HeadingLineKinds& b = below.kinds;
      const HeadingLineKinds& d = block[i + 1].kinds;
      if (above.position + 1 != below.position || !above.kinds.title || above.kinds.dates || !b.other || b.title ||
          b.dates || b.location || b.duration || !d.dates || d.title || d.other)
        continue;
      const std::size_t at = above.text.rfind(" at ");
      const std::size_t comma = above.text.rfind(", ");
      const std::size_t cut = at == std::string::npos ? comma : comma == std::string::npos ? at : std::max(at, comma);
      const std::size_t width = code_point_count(above.text);
      // The widest of the other title lines.
      const std::size_t others = widths.size() < 2 ? 0 : widths[0] == width ? widths[1] : widths[0];
      if (cut == std::string::npos || below.text.find(", ") != std::string::npos || unit(below.text) ||
          others == 0 || width * 4 < others * 3)
        continue;
      const std::string name = above.text.substr(cut + (cut == at ? 4 : 2)) + " " + below.text;
      const std::string joined = above.text + " " + below.text;
      const auto read = read_role_heading(joined);
      if (!read || read->organization != name) continue;
      above.text = joined;
      above.kinds = inspect_heading_line(above.text);
      block.erase(block.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  }

  // Two pieces a tool printed side by side with no break between them, the second's capital
  // right after the first's last small letter ("Director of Digital MarketingVerity Mutual
  // Insurance Company", "Search PlatformKestrel Dynamics"): split there where the block reads as
  // a role only so, or where the organisation it reads holds the glued word. A name written so
  // stays whole ("WordPress Developer | Automattic" reads as it stands; "PricewaterhouseCoopers"
  // begins with no ordinary word).
  static void split_glued_pieces(std::vector<HeaderLine>& block) {
    const auto heading_of = [](const std::vector<HeaderLine>& lines) {
      std::string heading;
      for (const HeaderLine& h : lines) heading += (heading.empty() ? "" : " | ") + h.text;
      return heading;
    };
    if (block.empty()) return;
    const auto whole = read_role_heading(heading_of(block));
    for (HeaderLine& line : block) {
      const std::string split = split_at_glue(line.text);
      if (split == line.text || (whole && split_at_glue(whole->organization) == whole->organization)) continue;
      const std::string before = std::exchange(line.text, split);
      if (read_role_heading(heading_of(block))) {
        line.kinds = inspect_heading_line(line.text);
        return;
      }
      line.text = before;
    }
  }

  // " | " wherever a capitalised ordinary word of four letters or more runs on into another
  // capitalised word or an initial ("MarketingVerity", "AnalystJ.P.", "UnitSt."); the text as
  // it was where none does.
  static std::string split_at_glue(std::string_view text) {
    const auto small = [](char c) { return c >= 'a' && c <= 'z'; };
    const auto capital = [](char c) { return c >= 'A' && c <= 'Z'; };
    const privacy::WordList& words = privacy::english_words();
    std::string out;
    std::size_t word_start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      if (!is_ascii_letter(static_cast<unsigned char>(c))) word_start = i + 1;
      if (capital(c) && i + 1 < text.size() && (small(text[i + 1]) || text[i + 1] == '.') && i >= word_start + 4 &&
          capital(text[word_start]) &&
          std::all_of(text.begin() + static_cast<std::ptrdiff_t>(word_start) + 1,
                      text.begin() + static_cast<std::ptrdiff_t>(i), small) &&
          words.available() && privacy::is_ordinary_word(text.substr(word_start, i - word_start), words)) {
        out += " | ";
        word_start = i;
      }
      out += c;
    }
    return out;
  }

  // Some line of the document holds `name` between word boundaries.
  bool printed_whole_elsewhere(std::string_view name) const {
    const auto word_char = [](char c) { return (c >= '0' && c <= '9') || is_ascii_letter(static_cast<unsigned char>(c)); };
    for (const Line& l : lines_) {
      for (std::size_t at = l.text.find(name); at != std::string_view::npos; at = l.text.find(name, at + 1)) {
        const std::size_t end = at + name.size();
        if ((at == 0 || !word_char(l.text[at - 1])) && (end == l.text.size() || !word_char(l.text[end]))) return true;
      }
    }
    return false;
  }

  // How many lines of the block name something (a title, an organisation) beside its dates and
  // places: a line that is no place as a whole counts ("Globex Analytics, New York, NY").
  static std::size_t naming_lines(const std::vector<HeaderLine>& block) {
    return static_cast<std::size_t>(std::count_if(block.begin(), block.end(), [](const HeaderLine& h) {
      return h.kinds.title || h.kinds.other || (!h.kinds.dates && !h.kinds.duration && !is_location(h.text));
    }));
  }

  // A block of a title and dates (a place too) and no other name.
  static bool names_title_and_dates_only(const std::vector<HeaderLine>& block) {
    bool title = false, dates = false;
    for (const HeaderLine& h : block) {
      if (h.kinds.other) return false;
      title = title || h.kinds.title;
      dates = dates || h.kinds.dates;
    }
    return title && dates;
  }

  // The lines nearest the statements that make one heading: up to six, no blank gap of three
  // lines or more, and never two date lines or two whole headings.
  static std::vector<HeaderLine> block_of(const std::vector<HeaderLine>& lines) {
    std::vector<HeaderLine> block;
    HeadingLineKinds held;
    for (std::size_t j = lines.size(); j-- > 0;) {
      const HeaderLine& h = lines[j];
      if (!block.empty()) {
        if (block.front().position > h.position + 3) break;
        if (held.dates && h.kinds.dates) break;
        if (held.title && held.other && h.kinds.title && h.kinds.other) break;
        if (block.size() == 6) break;
      }
      block.insert(block.begin(), h);
      held.dates = held.dates || h.kinds.dates;
      held.title = held.title || h.kinds.title;
      held.other = held.other || h.kinds.other;
    }
    return block;
  }

  // The next line, right below this one, where it goes on with this one in the same form: in
  // the body's type and beginning in small letters.
  std::optional<std::string_view> wrap_below() const {
    const std::size_t next = index_ + 1;
    if (next >= lines_.size() || furniture_[next] || lines_[next].text.empty()) return std::nullopt;
    if (mark_of(next) != mark_of(index_) || !begins_with_small_word(lines_[next].text)) return std::nullopt;
    return lines_[next].text;
  }

  // The next line, right below a bulleted one, where it goes on with it: no bullet of its own,
  // and in small letters; empty where there is none.
  std::string_view bulleted_wrap_below() const {
    const std::size_t next = index_ + 1;
    if (next >= lines_.size() || furniture_[next] || lines_[next].spacing) return {};
    const std::string_view t = lines_[next].text;
    if (t.empty() || bullet_of(t) || !begins_with_small_word(t)) return {};
    return t;
  }

  // Takes the statement when it counts (judged with `wrap`, the line it goes on in, where there
  // is one); true when it did (or was a repeat).
  bool push_(std::string_view text, std::uint64_t n, std::string_view wrap = {}, bool sentence = false) {
    // The memo keys views: the cleaned text lives as long as the line's checks.
    const std::string_view t = cleaned_.emplace_back(clean_statement(text));
    const std::string_view whole =
        wrap.empty() ? t : std::string_view(cleaned_.emplace_back(clean_statement(std::string(text) + " " + std::string(wrap))));
    if (!sentence && !memo_.outcome(whole)) return false;
    soft_break_ = trim_white_space(text).ends_with("\u00AD");
    if (!seen_.insert(normalized_key(t)).second) return true;
    fragments_.push_back(WorkHistoryFragment{std::string(t), std::nullopt, n});
    statement_row_ = fragment_row_ = row_;
    if (groups_.empty()) groups_.emplace_back();
    groups_.back().fragments.push_back(fragments_.size() - 1);
    return true;
  }

  // `line` as the statements it runs together, each pushed, where a capitalised verb inside it
  // begins a second one; false, pushing nothing, where none does. With the `wrap` below it, the
  // two are judged whole, and the last statement of the line goes on into the wrap.
  bool push_run_together_(std::string_view line, std::uint64_t n, std::string_view wrap) {
    line = trim_white_space(line);
    const std::string_view whole =
        wrap.empty() ? line : std::string_view(cleaned_.emplace_back(std::string(line) + " " + std::string(wrap)));
    std::vector<std::size_t> starts;
    for (std::string_view rest = whole; const auto at = memo_.run_together_at(rest);) {
      const std::size_t start = static_cast<std::size_t>(rest.data() - whole.data()) + *at;
      if (start >= line.size()) break;  // a verb in the wrap parts the next line's reading, not this one's
      starts.push_back(start);
      rest = whole.substr(start);
    }
    if (starts.empty()) return false;
    std::size_t from = 0;
    for (const std::size_t start : starts) {
      push_(trim_white_space(line.substr(from, start - from)), n);
      from = start;
    }
    push_(line.substr(from), n, wrap);
    last_statement_width_ = code_point_count(line);
    return true;
  }

  // A bulleted line that reads as a sentence is a statement whatever verb opens it ("Precept new
  // graduate nurses on the ward", "Extended the pilot at the managers' request"), unless it reads as a
  // heading or carries dates.
  bool push_bulleted_sentence_(std::string_view text, std::uint64_t n) {
    const std::string_view t = trim_white_space(text);
    if (!opens_as_sentence(t) || memo_.date_range(t) || inspect_heading_line(t).heading_like) return false;
    return push_(text, n, {}, true);
  }

  // The document's form of line `i`; plain where it gave none.
  import::LineMark mark_of(std::size_t i) const { return i < marks_.size() ? marks_[i] : import::LineMark{}; }

  // Whether the work section that begins at this line sets some of its lines apart by weight,
  // size or a heading level and prints most of its text in the body's: only then does the form
  // tell a heading's line from a statement (a document set wholly in bold says nothing).
  bool section_weighs_lines() const {
    if (marks_.empty()) return false;
    std::size_t apart = 0, body = 0;
    for (std::size_t i = index_ + 1; i < lines_.size(); ++i) {
      if (lines_[i].text.empty() || furniture_[i]) continue;
      if (read_section_title(lines_[i].text).kind != SectionTitle::Kind::none) break;
      (mark_of(i).emphasised() ? apart : body) += lines_[i].text.size();
    }
    return apart > 0 && body >= apart;
  }

  Memo memo_;
  std::deque<std::string> cleaned_;
  std::vector<Line> lines_;
  std::deque<std::string> joined_;  // lines read whole where the page wrapped them
  std::span<const import::LineMark> marks_;
  bool weighed_ = false;  // the work section's form tells headings from statements
  std::vector<bool> furniture_;
  std::size_t owner_line_ = static_cast<std::size_t>(-1);  // the line the owner's name was taken from
  std::string owner_;  // the first line's words, folded
  std::size_t index_ = 0;
  bool in_work_ = false;
  bool bulleted_section_ = false;  // the work section marks its statements
  bool glyphs_apart_ = false;      // and prints some of its bullet glyphs on lines of their own
  int work_level_ = 0;
  bool soft_break_ = false;  // the last statement ended in a soft hyphen
  bool pending_bullet_ = false;  // the last line was a bullet glyph alone
  std::optional<RoleField> pending_field_;  // the last line labelled the field this one fills
  bool after_furniture_ = false;
  std::size_t position_ = 0;
  std::size_t widest_line_ = 0;           // the widest line of the text, in characters
  std::size_t widest_statement_ = 0;      // the width bulleted lines run to, in characters
  bool width_shown_ = false;              // by two lines or more
  std::size_t last_statement_width_ = 0;  // the last statement line's
  std::uint64_t row_ = 0;            // the line's place, counted without the line spacing's blank lines
  std::uint64_t described_row_ = 0;  // the last bulleted line that is no statement
  std::size_t described_width_ = 0;
  std::uint64_t statement_row_ = 0;  // the last line of the last statement
  std::uint64_t fragment_row_ = 0;   // its first
  std::vector<Group> groups_;
  std::vector<WorkHistoryFragment> fragments_;
  std::vector<std::size_t> descriptions_;  // fragments that are a role's description, in order
  std::unordered_set<std::string> seen_;
  WorkHistoryScan result_;
};

}  // namespace

std::span<const std::string_view> work_history_headings() { return work_headings; }
std::span<const std::string_view> other_section_headings() { return other_headings; }

bool is_work_section_title(std::string_view line) {
  return read_section_title(line).kind == SectionTitle::Kind::work;
}

WorkHistoryScan scan_work_history(std::string_view text, std::span<const import::LineMark> marks) {
  return FragmentScan{}.run(text, marks);
}

std::vector<WorkHistoryFragment> scan_work_history_fragments(std::string_view text) {
  return scan_work_history(text).fragments;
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

bool is_resume_verb(std::string_view word) { return is_resume_verb_word(word); }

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
