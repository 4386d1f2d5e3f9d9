/*
 * Pulls five lists of short texts out of a source's text and merges them into a stored target
 * context. The text is cut into lines: headings switch the section that later lines are filed
 * under, cue words add tensions, and fallback scans fill responsibilities or skills when the
 * sections gave none. Word and word-pair counts over the same text supply language and concepts.
 * extract_target_context_signals wraps this in one write scope: it loads the target, reads the
 * text, extracts and merges, then either rolls back when nothing changed or updates the row,
 * writes an audit entry and commits.
 */
#include "services/topics/signal_extraction.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include "core/text_lines.hpp"
#include "json/record.hpp"
#include "io_utils/json_file.hpp"
#include "services/vault/db_outcome.hpp"
#include "services/topics/text_normalizers.hpp"
#include "services/topics/topic_store.hpp"
#include "core/unicode_text.hpp"

namespace tw::services::topics {

namespace fs = std::filesystem;

namespace {

// `none` holds until the first known heading; lines read in that state are not filed by section,
// though they can still be picked up by the tension cues.
enum class Section { none, responsibilities, skills, tensions };

struct Heading {
  // Must be spelled the way heading_key returns it: ASCII lower case, a straight apostrophe and no
  // colon at the end. Any other spelling can't match.
  std::string_view text;
  Section section;
};

constexpr std::array<Heading, 19> headings{{
    {"the role", Section::responsibilities},
    {"your impact", Section::responsibilities},
    {"what you do", Section::responsibilities},
    {"what you'll do", Section::responsibilities},
    {"responsibilities", Section::responsibilities},
    {"what you will do", Section::responsibilities},
    {"key responsibilities", Section::responsibilities},
    {"skills", Section::skills},
    {"requirements", Section::skills},
    {"qualifications", Section::skills},
    {"what you bring", Section::skills},
    {"what we're looking for", Section::skills},
    {"minimum qualifications", Section::skills},
    {"what we are looking for", Section::skills},
    {"preferred qualifications", Section::skills},
    {"tensions", Section::tensions},
    {"challenges", Section::tensions},
    {"problems to solve", Section::tensions},
    {"what success looks like", Section::tensions},
}};

// Matched as substrings of lower-cased text, so "scale" also hits "scaled", while the spaces in "
// while " demand text on both sides. Keep the array size equal to the number of entries: a spare
// slot would be an empty cue, which is found in any text.
constexpr std::array<std::string_view, 11> tension_cues{
    "balance ", "tradeoff", "trade-off", " while ", " without ", "ambiguity",
    "constraint", "challenge", "risk", "complex", "scale"};

// Compared with the whole first word of a line, so "build" matches "Build" but not "Building".
constexpr std::array<std::string_view, 23> verbs{
    "own", "lead", "turn", "build", "drive", "shape", "scale", "manage", "define", "create", "design", "reduce",
    "partner", "develop", "deliver", "improve", "support", "evaluate", "increase", "identify", "translate",
    "establish", "collaborate"};

constexpr std::array<std::string_view, 11> skill_cues{
    "experience ", "experience with", "years of", "knowledge of", "proficiency", "ability to",
    "expertise", "background in", "familiarity", "required", "preferred"};

// Entries are 4 to 7 bytes long, and is_signal_word relies on that: it rejects shorter terms and
// accepts longer ones without looking here.
constexpr std::array<std::string_view, 47> stop_words{
    "also", "both", "from", "have", "into", "more", "most", "over", "they", "this", "what", "when",
    "with", "your", "will", "role", "team", "work", "about", "above", "after", "again", "along", "among",
    "being", "could", "other", "their", "there", "these", "those", "under", "using", "where", "which", "while",
    "would", "across", "before", "should", "within", "against", "another", "because", "between", "through",
    "without"};

// These limits bound what one extraction finds. merge_signal_list applies no limit, so a stored
// list can grow past them.
constexpr std::size_t max_responsibilities = 12;
constexpr std::size_t max_skills = 12;
constexpr std::size_t max_concepts = 10;
constexpr std::size_t max_language = 12;
constexpr std::size_t max_tensions = 10;

// "*", "-", U+2013, U+2014, U+2022: the byte length of the mark at the front, or 0.
std::size_t bullet_at_front(std::string_view text) {
  if (text.starts_with('*') || text.starts_with('-')) return 1;
  if (text.starts_with("\u2013") || text.starts_with("\u2014") || text.starts_with("\u2022")) return 3;
  return 0;
}

// Empty text is not a number. That matters after strip_number_marks, which turns a word such as
// "..." into nothing.
bool ascii_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string_view strip_number_marks(std::string_view word) {
  while (!word.empty() && (word.back() == '.' || word.back() == ')')) word.remove_suffix(1);
  return word;
}

// The first word, split at White_Space characters.
std::string_view first_word(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t next = i;
    if (!is_white_space(next_code_point(text, next))) break;
    i = next;
  }
  std::size_t end = i;
  while (end < text.size()) {
    std::size_t next = end;
    if (is_white_space(next_code_point(text, next))) break;
    end = next;
  }
  return text.substr(i, end - i);
}

// Trims whole code points from both ends and leaves the middle alone: "(Build," becomes "Build",
// and a word without letters or digits becomes empty.
std::string_view trim_non_alphanumeric(std::string_view word) {
  std::size_t start = 0;
  while (start < word.size()) {
    std::size_t next = start;
    if (is_alphanumeric(next_code_point(word, next))) break;
    start = next;
  }
  std::size_t end = word.size();
  while (end > start) {
    // Walks back over UTF-8 continuation bytes to find where the last character starts, taking in
    // at most 4 bytes and never passing `start`.
    std::size_t begin = end - 1;
    while (begin > start && (static_cast<unsigned char>(word[begin]) & 0xc0) == 0x80 && end - begin < 4) --begin;
    std::size_t probe = begin;
    const char32_t cp = next_code_point(word, probe);
    // The decoded character must end exactly at `end`; if it stops short, the bytes don't form one
    // character and are trimmed like punctuation.
    if (probe == end && is_alphanumeric(cp)) break;
    end = begin;
  }
  return word.substr(start, end - start);
}

bool contains_any(std::string_view text, std::span<const std::string_view> cues) {
  return std::any_of(cues.begin(), cues.end(), [&](std::string_view cue) { return text.find(cue) != text.npos; });
}

// Every line, the empty one after a final line end included.
template <class F>
void for_each_line(std::string_view text, F&& f) {
  for (std::size_t start = 0;;) {
    const LineSpan line = line_at(text, start);
    f(line.text);
    // The end test comes after the callback, so "a\n" yields "a" and then an empty line, and empty
    // text yields one empty line.
    if (!line.ended) return;
    start = line.next;
  }
}

// Pieces between characters that are neither alphanumeric nor "-"; empty pieces included.
template <class F>
void for_each_piece(std::string_view text, F&& f) {
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t at = i;
    const unsigned char c = static_cast<unsigned char>(text[i]);
    bool keep;
    if (c < 0x80) {
      ++i;
      keep = c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    } else {
      keep = is_alphanumeric(next_code_point(text, i));
    }
    if (!keep) {
      // Two separators in a row give an empty piece: "trade-off, risk" yields "trade-off", "" and
      // "risk". The phrase count depends on this, because the empty term keeps words on either
      // side of a comma and a space from being paired.
      f(text.substr(start, at - start));
      start = i;
    }
  }
  f(text.substr(start));
}

// Hyphens inside a word stay and those at its ends go, so "-Trade-Off-" becomes "trade-off" and a
// lone "-" becomes an empty term.
std::string piece_term(std::string_view piece) {
  while (piece.starts_with('-')) piece.remove_prefix(1);
  while (piece.ends_with('-')) piece.remove_suffix(1);
  return ascii_lower(piece);
}

struct Frequency {
  std::uint64_t count = 0;
  std::uint64_t first = 0;
};

// Counts terms and remembers when each was first added, so that top() gives the same order
// whatever order the hash map iterates in.
class FrequencyTable {
 public:
  void add(std::string term) {
    // A new term takes the current counter as its first position; a known term keeps its old one.
    // Adding "data", "model", "data" leaves data with count 2 and first 0, and model with count 1
    // and first 1.
    auto [it, inserted] = table_.try_emplace(std::move(term), Frequency{0, counter_});
    ++it->second.count;
    ++counter_;
  }
  std::vector<std::string> top(std::size_t n) const {
    // Points into the map instead of copying the strings; this holds because nothing is added
    // while the entries are being sorted.
    std::vector<const std::pair<const std::string, Frequency>*> entries;
    entries.reserve(table_.size());
    for (const auto& entry : table_) entries.push_back(&entry);
    // Higher counts come first, and among equal counts the term seen earlier wins.
    const auto before = [](const auto* a, const auto* b) {
      if (a->second.count != b->second.count) return a->second.count > b->second.count;
      if (a->second.first != b->second.first) return a->second.first < b->second.first;
      return a->first < b->first;
    };
    const std::size_t keep = std::min(n, entries.size());
    std::partial_sort(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(keep), entries.end(), before);
    std::vector<std::string> out;
    out.reserve(keep);
    for (std::size_t i = 0; i < keep; ++i) out.push_back(entries[i]->first);
    return out;
  }

 private:
  std::unordered_map<std::string, Frequency> table_;
  std::uint64_t counter_ = 0;
};

// Brings a line to the spelling used in the headings table: "Key Responsibilities:" becomes "key
// responsibilities".
std::string heading_key(std::string_view cleaned) {
  std::string_view text = trim_white_space(cleaned);
  while (text.ends_with(':')) text.remove_suffix(1);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    // The typographic apostrophe takes three bytes in UTF-8, hence the step of 3; it becomes a
    // plain one so that both spellings of "what you'll do" match a single entry.
    if (text.substr(i).starts_with("\u2019")) {
      out.push_back('\'');
      i += 3;
    } else {
      const char c = text[i++];
      out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
  }
  return out;
}

std::optional<Section> heading_section(std::string_view cleaned) {
  const std::string key = heading_key(cleaned);
  for (const Heading& heading : headings) {
    // The whole key must be equal, so a sentence that merely contains "skills" is not taken for a
    // heading.
    if (heading.text == key) return heading.section;
  }
  return std::nullopt;
}

// Needs the raw line, since clean_signal_line removes the very marks tested here.
bool is_list_line(std::string_view line) {
  if (bullet_at_front(line) > 0) return true;
  return ascii_digits(strip_number_marks(first_word(line)));
}

}  // namespace

std::string clean_signal_line(std::string_view line) {
  std::string_view text = trim_white_space(line);
  // Repeats until no mark is left, dropping the white space after each one. "- * 2) Build tools"
  // is reduced to "2) Build tools" here, and the number step below leaves "Build tools".
  while (const std::size_t mark = bullet_at_front(text)) {
    text.remove_prefix(mark);
    while (!text.empty()) {
      std::size_t next = 0;
      if (!is_white_space(next_code_point(text, next))) break;
      text.remove_prefix(next);
    }
  }
  const std::size_t space = text.find(' ');
  if (space != std::string_view::npos && ascii_digits(strip_number_marks(text.substr(0, space)))) {
    return std::string{trim_white_space(text.substr(space + 1))};
  }
  return std::string{text};
}

// Adds trimmed text unless it is blank, the list is full or the same text is present. The
// comparison is case-sensitive, and the earlier entry keeps its place.
void push_signal(std::vector<std::string>& list, std::string_view text, std::size_t maximum) {
  const std::string_view trimmed = trim_white_space(text);
  if (trimmed.empty() || list.size() >= maximum) return;
  if (std::find(list.begin(), list.end(), trimmed) != list.end()) return;
  list.emplace_back(trimmed);
}

bool is_signal_word(std::string_view term) {
  if (term.size() < 4 || ascii_digits(term)) return false;
  // No stop word is longer than 7 bytes, so the search can be skipped. Raise this bound if a
  // longer stop word is added.
  if (term.size() > 7) return true;
  return std::find(stop_words.begin(), stop_words.end(), term) == stop_words.end();
}

// Stored items come first in their normalized order, then unseen found items in the order they
// were extracted. Nothing stored is dropped merely because the text no longer mentions it.
std::vector<std::string> merge_signal_list(const std::vector<std::string>& stored,
                                           const std::vector<std::string>& found) {
  std::vector<std::string> merged = normalize_text_list(stored);
  std::unordered_set<std::string> present(merged.begin(), merged.end());
  for (const std::string& item : found) {
    const std::string_view trimmed = trim_white_space(item);
    if (trimmed.empty()) continue;
    if (present.emplace(trimmed).second) merged.emplace_back(trimmed);
  }
  return merged;
}

SignalLists extract_target_context_signal_lists(std::string_view text) {
  SignalLists lists;
  // These are views into `text`, used by the main pass and by both fallbacks.
  std::vector<std::string_view> lines;
  for_each_line(text, [&](std::string_view line) {
    const std::string_view trimmed = trim_white_space(line);
    if (!trimmed.empty()) lines.push_back(trimmed);
  });

  Section section = Section::none;
  for (std::string_view line : lines) {
    const std::string c = clean_signal_line(line);
    const std::size_t n = code_point_count(c);
    // The heading test runs before the length filter and skips the rest of the pass, so a heading
    // changes the section without being filed under it.
    if (n <= 90) {
      if (auto heading = heading_section(c)) {
        section = *heading;
        continue;
      }
    }
    if (n < 4 || n > 280) continue;
    switch (section) {
      case Section::responsibilities: push_signal(lists.responsibilities, c, max_responsibilities); break;
      case Section::skills: push_signal(lists.skills, c, max_skills); break;
      case Section::tensions: push_signal(lists.tensions, c, max_tensions); break;
      case Section::none: break;
    }
    // Runs in whichever section the line stands: "Balance speed and quality" under a skills
    // heading is added to both lists. Under a tensions heading the line may be pushed twice, and
    // push_signal drops the repeat.
    if (contains_any(ascii_lower(c), tension_cues)) push_signal(lists.tensions, c, max_tensions);
  }

  // Fallback for text without a usable responsibilities section: list lines whose first word is a
  // known verb. "- Build data pipelines" is kept as "Build data pipelines".
  if (lists.responsibilities.empty()) {
    for (std::string_view line : lines) {
      if (!is_list_line(line)) continue;
      const std::string c = clean_signal_line(line);
      const std::string word = ascii_lower(trim_non_alphanumeric(first_word(c)));
      if (std::find(verbs.begin(), verbs.end(), word) != verbs.end()) {
        push_signal(lists.responsibilities, c, max_responsibilities);
      }
    }
  }

  // Fallback for skills; it looks at all non-blank lines, not just list lines, and goes by the cue
  // phrases.
  if (lists.skills.empty()) {
    for (std::string_view line : lines) {
      const std::string c = clean_signal_line(line);
      if (contains_any(ascii_lower(c), skill_cues)) push_signal(lists.skills, c, max_skills);
    }
  }

  FrequencyTable words;
  for_each_piece(text, [&](std::string_view piece) {
    std::string term = piece_term(piece);
    if (is_signal_word(term)) words.add(std::move(term));
  });
  lists.language = words.top(max_language);

  FrequencyTable phrases;
  std::vector<std::string> terms;
  for_each_line(text, [&](std::string_view line) {
    terms.clear();
    for_each_piece(line, [&](std::string_view piece) { terms.push_back(piece_term(piece)); });
    // Pairs are formed within one line, so a phrase can't span a line break. "data platform data
    // platform" counts "data platform" twice and "platform data" once. Writing the bound as i + 1
    // avoids unsigned wraparound when there are no terms.
    for (std::size_t i = 0; i + 1 < terms.size(); ++i) {
      const std::string& a = terms[i];
      const std::string& b = terms[i + 1];
      if (a != b && is_signal_word(a) && is_signal_word(b)) phrases.add(a + " " + b);
    }
  });
  lists.concepts = phrases.top(max_concepts);
  return lists;
}

std::expected<std::string, AppError> read_source_signal_text(const fs::path& vault_path, TargetContextSource source) {
  if (!trim_white_space(source.captured_text).empty()) return std::move(source.captured_text);
  auto state = json::parse_text(source.extraction_json);
  // Unreadable or unexpected extraction state counts as "no text" rather than an error, whereas a
  // failed file read is passed on to the caller.
  if (!state || !state->is_object()) return std::string{};
  const auto member = state->find("textPath");
  if (member == state->end() || !member->is_string()) return std::string{};
  return io::read_utf8_file_inside(vault_path, fs::path{member->get_ref<const std::string&>()});
}

std::expected<records::TargetContextChangedResult, AppError> extract_target_context_signals(
    const fs::path& vault_path, std::string_view target_id) {
  auto db = TW_TRY(open_checked(vault_path, &open_target_context_db));
  // Opened before the target is loaded, so the lists being merged and the row being updated belong
  // to the same write scope.
  auto scope = TW_TRY(WriteScope::begin(db));
  records::TargetContextView view = TW_TRY(load_target_context(db, target_id));
  // Empty both when the target names no source and when the named source row was not found.
  if (!view.source) {
    return std::unexpected(
        invalid_record("Target Context needs Source provenance before source signals can be extracted."));
  }
  const std::string source_id = view.source->source_id;
  auto source = TW_TRY(load_target_context_source(db, source_id));
  if (!source) return std::unexpected(AppError(ErrorKind::SourceNotFound));
  const std::string text = TW_TRY(read_source_signal_text(vault_path, std::move(*source)));
  if (trim_white_space(text).empty()) {
    return std::unexpected(invalid_record("The attached Source does not contain extractable text."));
  }
  const SignalLists found = extract_target_context_signal_lists(text);
  const auto responsibilities = merge_signal_list(view.responsibilities, found.responsibilities);
  const auto skills = merge_signal_list(view.skills, found.skills);
  const auto concepts = merge_signal_list(view.concepts, found.concepts);
  const auto language = merge_signal_list(view.language, found.language);
  const auto tensions = merge_signal_list(view.tensions, found.tensions);
  // Vector equality covers order as well as content. With no difference the row keeps its revision
  // and timestamp, no audit entry is written, and the result carries false.
  if (responsibilities == view.responsibilities && skills == view.skills && concepts == view.concepts &&
      language == view.language && tensions == view.tensions) {
    scope.rollback();
    return records::TargetContextChangedResult{std::move(view), false};
  }
  const std::string at = topic_timestamp();
  {
    // The inner block destroys the statement before the audit write and the commit. The revision
    // is raised in SQL, from the value in the row itself.
    auto s = TW_DB(db.prepare(
        "UPDATE target_contexts SET responsibilities_json=?2,skills_json=?3,concepts_json=?4,language_json=?5,"
        "tensions_json=?6,updated_at=?7,revision=revision+1 WHERE target_id=?1"));
    TW_TRY(step_first(s, {target_id, text_list_json(responsibilities), text_list_json(skills),
                          text_list_json(concepts), text_list_json(language), text_list_json(tensions), at}));
  }
  nlohmann::json details = nlohmann::json::object();
  // The counts describe the merged lists as stored, not the number of newly found items.
  details["conceptCount"] = static_cast<std::uint64_t>(concepts.size());
  details["extractor"] = std::string{signal_extractor_name};
  details["languageCount"] = static_cast<std::uint64_t>(language.size());
  details["responsibilityCount"] = static_cast<std::uint64_t>(responsibilities.size());
  details["skillCount"] = static_cast<std::uint64_t>(skills.size());
  details["sourceId"] = source_id;
  details["tensionCount"] = static_cast<std::uint64_t>(tensions.size());
  // Written before the commit, so the change and its audit entry are committed together.
  TW_CHECK(record_target_context_audit(db, "target_context_signals_extracted", target_id, details));
  TW_CHECK(scope.commit());
  auto updated = TW_TRY(load_target_context(db, target_id));
  return records::TargetContextChangedResult{std::move(updated), true};
}

}  // namespace tw::services::topics
