/*
 * Finds contact details, web addresses, organization names and acronyms in one record's text and
 * ties them to entities of the privacy registry. The main path is scan_entities_in_registry:
 * detect_entities gives a sorted, pruned list before anything changes, known_name_pass records
 * names the registry already holds, and each detection that is not ignored becomes an occurrence,
 * a review item, a new entity, or a new entity with a review item. Registry and RegistryIndex must
 * stay in step, so an entity added during the scan goes into both. The contact functions reuse the
 * email and phone detectors without the acronym and organization rules.
 */
#include "services/privacy/entity_scan.hpp"

#include <algorithm>
#include <array>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/clock.hpp"
#include "core/ids.hpp"
#include "core/name_match.hpp"
#include "core/outcome.hpp"
#include "core/text_lines.hpp"
#include "io_utils/json_file.hpp"
#include "io_utils/vault_file.hpp"
#include "services/privacy/english_words.hpp"
#include "services/privacy/entity_registry.hpp"
#include "services/privacy/privacy_text.hpp"
#include "services/privacy/text_patterns.hpp"

namespace tw::services::privacy {

namespace fs = std::filesystem;
namespace r = tw::records;

namespace {

constexpr std::string_view kEmailPattern = R"((?i)\b[A-Z0-9._%+-]+@[A-Z0-9.-]+\.[A-Z]{2,}\b)";
// The match runs on to white space or a bracket, so it can swallow a closing quote or a full stop.
// url_end and trim_trailing_punctuation cut those off afterwards.
constexpr std::string_view kUrlPattern = R"((?i)\bhttps?://[^\s<>()\[\]{}]+)";
// A number with an extension or letters glued after it ("555.201.9999x12") is the number.
constexpr std::string_view kPhonePattern = R"((?x)(?:\b|(?<=[A-Za-z]))(?:\+?1[-.\s]?)?(?:\(?\d{3}\)?[-.\s]?)\d{3}[-.\s]?\d{4}(?!\d))";
// Words apart by horizontal white space only: a name never runs over a line break, so a line
// above ("Sales Associate", "Education") is never part of the name below it.
constexpr std::string_view kOrganizationPattern =
    R"(\b(?:[A-Z][A-Za-z0-9&.'-]+\h+){1,5}(?:Inc|LLC|Ltd|Corporation|Corp|Company|Association|Authority|Agency|Department|University|Bank|Group|Solutions|Services|Systems|Technologies|Technology|Consulting|Industries|Partners|Enterprises|Government)\b\.?)";
// One capital and two to nine more capitals or digits, so a match is three to ten characters long.
// Ordinary words in capitals fit as well, which is why detect_acronyms filters by word lists and
// by context.
constexpr std::string_view kAcronymPattern = R"(\b[A-Z][A-Z0-9]{2,9}\b)";

// Compared with case, as whole words, and only at the front of an organization match. The
// pattern's closing words (Inc, Bank, Services and so on) must stay out of this list and the next,
// or stripping could eat the whole name.
constexpr std::array<std::string_view, 7> kHeadingWords{"Work",       "Career",     "History",     "Summary",
                                                        "Experience", "Employment", "Professional"};
// A sentence that begins with the affiliation ("At Contoso Bank I led ...") lends the name its
// first word.
constexpr std::array<std::string_view, 3> kAffiliationWords{"At", "For", "With"};
// Each ending starts with a space, so "format " does not pass for " at ". The longest, " employer
// ", is 10 bytes, which is the length of the tail that detect_acronyms cuts; a longer ending needs
// a longer tail.
constexpr std::array<std::string_view, 6> kAffiliationEndings{" at ",     " for ",      " with ",
                                                              " client ", " employer ", " agency "};

// Entries must be lower case, because is_generic_term lowers the text before it compares.
constexpr std::array<std::string_view, 37> kGenericTerms{
    "new",        "the",         "data",         "lead",          "team",      "this",      "that",
    "tool",       "user",        "work",         "nerve",         "action",    "career",    "leader",
    "system",     "current",     "history",      "manager",       "product",   "program",   "project",
    "roadmap",    "summary",     "existing",     "strategy",      "workflow",  "analytics", "operating",
    "employment", "experience",  "leadership",   "management",    "operations", "development",
    "roadmapping", "professional", "implementation"};

// Entries must be capitals of two to four characters: is_common_acronym raises the text to
// capitals and turns away other lengths before it looks here.
constexpr std::array<std::string_view, 45> kCommonAcronyms{
    "AI",  "BI",  "HR",  "ML",  "PI",  "PM",  "QA",  "UI",  "UX",  "API", "ATS", "CEO",  "CIO",  "CRM",  "CSR",
    "CTO", "HCD", "KPI", "LLM", "MVP", "NLP", "OCR", "OKR", "PDF", "POC", "PRD", "RDP",  "ROI",  "SQL",  "TPM",
    "URL", "WFM", "XML", "AND", "THE", "FOR", "DOCX", "HTML", "JSON", "SAAS", "STAR", "WITH", "FROM", "THIS", "THAT"};

constexpr std::string_view kAliasSource = kDeterministicAliasSource;
constexpr std::string_view kAutoNote = "Auto-registered by a deterministic high-confidence detector.";
constexpr std::string_view kAmbiguousReason = "Multiple existing entities share this normalized alias.";
constexpr std::string_view kAcronymNote = "Detected as an acronym in an affiliation context and awaiting confirmation.";

// One find in the text. The offsets are bytes into the full text with end exclusive, and they
// cover the trimmed match, so matched_text is exactly the bytes from start to end. The risk is a
// view and must point at storage that outlives the detection, as the detectors' literals do.
struct EntityDetection {
  std::string matched_text;
  std::string normalized_text;
  std::string_view risk;
  std::size_t start = 0;
  std::size_t end = 0;
  float extraction_confidence = 0.0f;
  float type_confidence = 0.0f;
  r::EntityType entity_type{};
};

bool is_trailing_punctuation(char c) {
  return c == ')' || c == ',' || c == '.' || c == ':' || c == ';' || c == ']';
}

std::string_view trim_trailing_punctuation(std::string_view text) {
  while (!text.empty() && is_trailing_punctuation(text.back())) text.remove_suffix(1);
  return text;
}

// Known names of the live entities (as loaded), searched together in one pass over the folded
// view of the text (core/name_match.hpp): any spelling a reader reads as the name is a find.
void known_name_pass(r::PrivateEntityRegistry& registry, RegistryIndex& index, std::string_view record_type,
                     std::string_view record_id, std::string_view text, const std::string& now) {
  // owner and search run in parallel: search[i] is a name to look for and owner[i] the registry
  // position it belongs to, so every push goes to both. The names are copies, so recording
  // occurrences in the registry during the search does not disturb them.
  std::vector<std::size_t> owner;
  std::vector<std::string> search;
  const std::size_t loaded = registry.entities.size();
  for (std::size_t e = 0; e < loaded; ++e) {
    const auto& entity = registry.entities[e];
    // Merged and archived entities are not searched for, so this pass gives them no new
    // occurrences.
    if (entity.status == r::EntityStatus::merged || entity.status == r::EntityStatus::archived) continue;
    const bool person = entity.entity_type == r::EntityType::person;
    auto consider = [&](const std::string& name) {
      // A blank name is no name to look for and is dropped together with its variants.
      if (trim_white_space(name).empty()) return;
      owner.push_back(e);
      search.push_back(name);
      for (auto& key : name_variant_keys(name, person)) {
        owner.push_back(e);
        search.push_back(std::move(key));
      }
    };
    consider(entity.canonical_name);
    for (const auto& alias : entity.aliases)
      if (alias.status != "rejected") consider(alias.value);
  }
  if (search.empty()) return;

  const NameSearch names(search);
  const FoldedText folded(text);
  // Names of one entity are next to each other, and finds come name by name: an entity's span
  // found through two of its names is recorded once.
  std::set<std::pair<std::size_t, std::size_t>> recorded;
  // No registry position has this value, so the first find always sets the current entity.
  std::size_t current_entity = static_cast<std::size_t>(-1);
  names.find_all(folded, [&](std::size_t name, std::size_t start, std::size_t end) {
    if (owner[name] != current_entity) {
      current_entity = owner[name];
      recorded.clear();
    }
    if (!recorded.insert({start, end}).second) return;
    index.record_occurrence(registry, current_entity, record_type, record_id, text, start, end, 1.0f, 1.0f, now);
  });
}

// The settings of one detector, copied into each of its finds. A null hint means the pattern is
// searched without one; a hint that is set must outlive the detector, which holds only a pointer
// to it.
struct Detector {
  std::string_view pattern;
  r::EntityType type;
  float extraction;
  float type_confidence;
  std::string_view risk;
  const LiteralHint* hint = nullptr;
};

EntityDetection make_detection(std::string_view text, std::size_t start, std::size_t length, const Detector& d) {
  EntityDetection det;
  det.matched_text = std::string(text.substr(start, length));
  det.normalized_text = normalize_entity_name(det.matched_text);
  det.risk = d.risk;
  det.start = start;
  det.end = start + length;
  det.extraction_confidence = d.extraction;
  det.type_confidence = d.type_confidence;
  det.entity_type = d.type;
  return det;
}

// A web address ends before the closer of a quote or bracket opened just before it
// (`<a href="https://x.example/a">`, `(see “https://x.example”)`).
std::size_t url_end(std::string_view text, MatchSpan m) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kPairs{{
      {"\"", "\""}, {"'", "'"}, {"`", "`"}, {"(", ")"}, {"[", "]"}, {"{", "}"}, {"<", ">"},
      {"\xE2\x80\x9C", "\xE2\x80\x9D"}, {"\xE2\x80\x98", "\xE2\x80\x99"}, {"\xC2\xAB", "\xC2\xBB"}}};
  const std::string_view before = text.substr(0, m.start);
  const std::string_view url = text.substr(m.start, m.end - m.start);
  // The first opener that stands directly before the address decides, and the address ends at the
  // first matching closer inside it. With no closer inside, the match keeps its full length.
  for (const auto& [open, close] : kPairs) {
    if (!before.ends_with(open)) continue;
    const std::size_t at = url.find(close);
    return at == std::string_view::npos ? m.end : m.start + at;
  }
  return m.end;
}

// A digit: ASCII, or a non-ASCII decimal digit, whose first byte is a lead byte.
constexpr bool digit_or_lead_byte(unsigned char c) { return (c >= '0' && c <= '9') || c >= 0xC0; }

std::expected<void, AppError> detect_pattern_entities(std::string_view text, const Detector& d,
                                                      std::vector<EntityDetection>& out) {
  auto accept = [&](MatchSpan m) {
    if (d.type == r::EntityType::url) m.end = url_end(text, m);
    if (d.type == r::EntityType::phone) {
      // A number glued to a word of letters is the number ("Tel5556104488"); glued to letters
      // that follow digits it is an identifier's ("run4a6181606001").
      const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
      // Walks back over the letters glued to the number and looks at what stands before them. For
      // "Tel5556104488" the walk reaches the start of the text, so the number stays; for
      // "run4a6181606001" it passes "a" and meets the digit 4, so the match is dropped. An
      // underscore there drops it too.
      std::size_t word = m.start;
      while (word > 0 && letter(text[word - 1])) --word;
      if (word < m.start && word > 0 && (is_ascii_alnum(static_cast<unsigned char>(text[word - 1])) || text[word - 1] == '_'))
        return;
    }
    // Only the end moves, so m.start still holds for the trimmed text. What is left must be at
    // least three bytes.
    const auto trimmed = trim_trailing_punctuation(text.substr(m.start, m.end - m.start));
    if (trimmed.size() < 3) return;
    out.push_back(make_detection(text, m.start, trimmed.size(), d));
  };
  if (d.type == r::EntityType::phone) {
    // A phone is searched for only near bytes that can begin a digit, using the anchors of
    // phone_detector_pattern. That pattern and the one in kPhone are the same constant and must
    // stay so, since d.pattern is not read on this path.
    const auto& phone = phone_detector_pattern();
    const TextPattern& pattern = TW_TRY(TextPattern::shared(phone.pattern, PatternUse::anchored_tries));
    return pattern.for_each_match_near(text, phone.anchors, accept);
  }
  const TextPattern& pattern = TW_TRY(TextPattern::shared(d.pattern, PatternUse::search, d.hint));
  return pattern.for_each_match(text, {}, [&](MatchSpan m, std::optional<MatchSpan>) { accept(m); });
}

// Counts runs of bytes between white space. white_space_at_front gives the byte length of the
// white space it finds, so one that takes several bytes is skipped whole.
std::size_t word_count(std::string_view text) {
  std::size_t count = 0;
  bool in_word = false;
  while (!text.empty()) {
    if (auto n = white_space_at_front(text)) {
      in_word = false;
      text.remove_prefix(n);
      continue;
    }
    if (!in_word) ++count;
    in_word = true;
    text.remove_prefix(1);
  }
  return count;
}

// Strips heading and affiliation words from the front until another word leads, moving start along
// so the offsets still fit. "At Contoso Bank" becomes "Contoso Bank" with start three bytes
// further on. "Professional Services" shrinks to "Services" and is dropped, because a name needs
// at least two words.
std::expected<void, AppError> detect_organizations(std::string_view text, const Detector& d,
                                                   std::vector<EntityDetection>& out) {
  const TextPattern& pattern = TW_TRY(TextPattern::shared(d.pattern));
  return pattern.for_each_match(text, {}, [&](MatchSpan m, std::optional<MatchSpan>) {
    std::string_view candidate = text.substr(m.start, m.end - m.start);
    std::size_t start = m.start;
    for (;;) {
      std::size_t word_end = 0;
      while (word_end < candidate.size() && white_space_at_front(candidate.substr(word_end)) == 0) ++word_end;
      const auto word = candidate.substr(0, word_end);
      if (std::find(kHeadingWords.begin(), kHeadingWords.end(), word) == kHeadingWords.end() &&
          std::find(kAffiliationWords.begin(), kAffiliationWords.end(), word) == kAffiliationWords.end())
        break;
      std::size_t cut = word_end;
      while (auto n = white_space_at_front(candidate.substr(cut))) cut += n;
      candidate.remove_prefix(cut);
      start += cut;
    }
    candidate = trim_trailing_punctuation(candidate);
    if (word_count(candidate) < 2) return;
    out.push_back(make_detection(text, start, candidate.size(), d));
  });
}

bool contains(std::string_view hay, std::string_view needle) { return hay.find(needle) != std::string_view::npos; }

// Keeps an acronym only when its surroundings suggest a name: an affiliation word just before it,
// an opening bracket just before or after it, or a line with a separator such as "|" or a spaced
// dash. Common acronyms and ordinary English words are dropped before the context is looked at.
std::expected<void, AppError> detect_acronyms(std::string_view text, const Detector& d,
                                              std::vector<EntityDetection>& out) {
  const TextPattern& pattern = TW_TRY(TextPattern::shared(d.pattern));
  // Matches come in order, so the line of the previous match is reused while it lasts.
  std::size_t line_start = 0, line_end = 0;
  bool line_known = false, line_marked = false;
  // Asked for only when a candidate needs it, so a text without one scans without the list.
  const WordList* words = nullptr;
  // The callback returns nothing and so cannot report that the word list failed to load. The error
  // is kept here, later matches are passed over, and it is returned once the matching ends.
  std::optional<AppError> no_words;
  TW_CHECK(pattern.for_each_match(text, {}, [&](MatchSpan m, std::optional<MatchSpan>) {
    const auto match = text.substr(m.start, m.end - m.start);
    if (no_words || is_common_acronym(match)) return;
    if (words == nullptr) {
      auto list = require_english_words();
      if (!list) {
        no_words = std::move(list.error());
        return;
      }
      words = &list->get();
    }
    // Résumé headers write ordinary words in capitals ("REMOTE - FULL TIME", "SKILLS | AGILE").
    if (is_ordinary_word(match, *words)) return;
    // A match beyond the kept line means a new line, whose bounds and separators are worked out
    // once and then serve its other matches. This spares a line with many acronyms a fresh search
    // for each.
    if (!line_known || m.start < line_start || m.end > line_end) {
      line_start = tw::line_start(text, m.start);
      line_end = find_line_end(text, m.end);
      const auto line = text.substr(line_start, line_end - line_start);
      line_marked = contains(line, "|") || contains(line, " - ") || contains(line, " \xE2\x80\x93 ") ||
                    contains(line, "\xE2\x80\x94");
      line_known = true;
    }
    const auto before = text.substr(line_start, m.start - line_start);
    const auto after = text.substr(m.end, line_end - m.end);
    bool keep = false;
    // Only the last 10 bytes before the match are lowered, enough for the longest affiliation
    // ending. A shorter lead-in is taken whole.
    const auto tail = ascii_lower(before.substr(before.size() > 10 ? before.size() - 10 : 0));
    for (auto ending : kAffiliationEndings)
      if (std::string_view(tail).ends_with(ending)) keep = true;
    if (!keep) keep = trim_white_space_start(after).starts_with("(");
    if (!keep) keep = trim_white_space_end(before).ends_with("(");
    if (!keep) keep = line_marked;
    if (!keep) return;
    EntityDetection det = make_detection(text, m.start, match.size(), d);
    out.push_back(std::move(det));
  }));
  if (no_words) return std::unexpected(std::move(*no_words));
  return {};
}

// An address's "@" follows its local part; caseless, "k" and "s" also match U+212A and U+017F,
// so every byte of 0x80 and above counts as one of the part's.
constexpr bool local_part_or_non_ascii(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '%' || c == '+' || c == '-' || c >= 0x80;
}
constexpr HintedPattern kEmailSearch{kEmailPattern, {{"@"}, byte_table(&local_part_or_non_ascii), 0}};
// Points at the hint inside kEmailSearch, so detection here and users of email_detector_pattern
// share one pattern and one hint.
constexpr Detector kEmail{kEmailPattern, r::EntityType::email, 0.99f, 0.99f, "high", &kEmailSearch.hint};
constexpr Detector kPhone{kPhonePattern, r::EntityType::phone, 0.96f, 0.98f, "high"};

std::expected<std::vector<EntityDetection>, AppError> detect_entities(std::string_view text) {
  static constexpr Detector kUrl{kUrlPattern, r::EntityType::url, 0.99f, 0.99f, "medium"};
  static constexpr Detector kOrganization{kOrganizationPattern, r::EntityType::organization, 0.9f, 0.9f, "medium"};
  // The only detector here that gives user_defined, and the later steps take that type as the mark
  // of an acronym: overlap pruning, provisional status, notes and the review item all depend on
  // it. Another detector with this type would be treated as an acronym as well.
  static constexpr Detector kAcronym{kAcronymPattern, r::EntityType::user_defined, 0.82f, 0.62f, "medium"};
  std::vector<EntityDetection> found;
  for (const Detector* d : {&kEmail, &kUrl, &kPhone}) {
    TW_CHECK(detect_pattern_entities(text, *d, found));
  }
  TW_CHECK(detect_organizations(text, kOrganization, found));
  TW_CHECK(detect_acronyms(text, kAcronym, found));

  // By start, then the longer find first. The sort must be stable: finds with the same span keep
  // the order in which the detectors ran, and the duplicate check below keeps the first of them.
  std::stable_sort(found.begin(), found.end(), [](const EntityDetection& a, const EntityDetection& b) {
    if (a.start != b.start) return a.start < b.start;
    return a.end > b.end;
  });
  // Equal normalised text and span: the first (detector order) stays.
  std::vector<EntityDetection> unique;
  unique.reserve(found.size());
  for (auto& det : found) {
    bool duplicate = false;
    // Looking back only over finds with the same start is enough, because the list is sorted by
    // start.
    for (auto it = unique.rbegin(); it != unique.rend() && it->start == det.start; ++it) {
      if (it->end == det.end && it->normalized_text == det.normalized_text) duplicate = true;
    }
    if (!duplicate) unique.push_back(std::move(det));
  }
  // An acronym inside a find of another detector belongs to that find.
  std::vector<std::pair<std::size_t, std::size_t>> others;
  for (const auto& det : unique)
    if (det.entity_type != r::EntityType::user_defined) others.emplace_back(det.start, det.end);
  // reach[i] is the furthest end among others[0] to others[i], so one look tells whether an
  // earlier find covers an acronym. With finds at 10-30 and 12-18, reach is 30, 30, and an acronym
  // at 20-23 is dropped; the end of the nearest find alone, 18, would wrongly let it through.
  std::vector<std::size_t> reach(others.size());
  for (std::size_t i = 0; i < others.size(); ++i) reach[i] = std::max(others[i].second, i ? reach[i - 1] : 0);
  std::vector<EntityDetection> kept;
  kept.reserve(unique.size());
  for (auto& det : unique) {
    if (det.entity_type == r::EntityType::user_defined) {
      // The largest possible second value makes upper_bound step past every find that starts at or
      // before the acronym, those with the same start included. The entry before it then holds the
      // furthest end of them all.
      auto upper = std::upper_bound(others.begin(), others.end(), std::pair{det.start, static_cast<std::size_t>(-1)});
      if (upper != others.begin() && reach[static_cast<std::size_t>(upper - others.begin()) - 1] >= det.end) continue;
    }
    kept.push_back(std::move(det));
  }
  return kept;
}

// A pending review item for one detection; `identity_score` is how sure a registry match is.
r::EntityReviewItem detection_item(const EntityDetection& det, std::string_view record_type, std::string_view record_id,
                                   std::string_view text, const std::string& now, float identity_score) {
  r::EntityReviewItem item;
  item.schema_version = 1;
  item.review_item_id = new_id("review_");
  item.record_type = std::string(record_type);
  item.record_id = std::string(record_id);
  item.locator = make_locator(det.start, det.end);
  item.context_excerpt = word_bounded_excerpt(text, det.start, det.end, 100, 100);
  item.matched_text = det.matched_text;
  item.normalized_text = det.normalized_text;
  item.suggested_entity_type = entity_type_display_lower(det.entity_type);
  item.scores = {det.extraction_confidence, det.type_confidence, identity_score};
  item.risk = std::string(det.risk);
  item.status = "pending";
  item.created_at = now;
  item.updated_at = now;
  return item;
}

// Used when a detection fits several entities. Nothing is chosen: each one is listed as a
// candidate by its entity id, with the same 0.75 as the item's identity score.
r::EntityReviewItem ambiguity_item(const EntityDetection& det, const r::PrivateEntityRegistry& registry,
                                   const std::vector<std::size_t>& matches, std::string_view record_type,
                                   std::string_view record_id, std::string_view text, const std::string& now) {
  r::EntityReviewItem item = detection_item(det, record_type, record_id, text, now, 0.75f);
  for (const auto position : matches) {
    item.candidate_matches.push_back({registry.entities[position].entity_id, 0.75f, {std::string(kAmbiguousReason)}});
  }
  return item;
}

// An acronym is a guess from its form and place: it waits for the user, registered provisional
// with a pending review item, as the contextual scan registers the projects it infers.
r::EntityReviewItem acronym_item(const EntityDetection& det, std::string_view record_type, std::string_view record_id,
                                 std::string_view text, const std::string& now) {
  return detection_item(det, record_type, record_id, text, now, 0.0f);
}

// Adds a new entity with its first occurrence at the end of the registry. An acronym becomes
// provisional with an "inferred" alias, any other find confirmed. A web address asks before cloud
// use, the rest are private. The index is not touched, so the caller must add the entity to it.
void register_detection(r::PrivateEntityRegistry& registry, const EntityDetection& det, std::string_view record_type,
                        std::string_view record_id, std::string_view text, const std::string& now) {
  r::PrivateEntity entity = build_new_entity(registry, det.entity_type, now);
  entity.canonical_name = det.matched_text;
  entity.sensitivity =
      det.entity_type == r::EntityType::url ? r::EntitySensitivity::ask_before_cloud : r::EntitySensitivity::private_;
  const bool acronym = det.entity_type == r::EntityType::user_defined;
  entity.status = acronym ? r::EntityStatus::provisional : r::EntityStatus::confirmed;
  entity.aliases.push_back(
      {det.matched_text, det.normalized_text, acronym ? "inferred" : "confirmed", std::string(kAliasSource)});
  entity.notes = std::string(acronym ? kAcronymNote : kAutoNote);
  record_entity_occurrence(entity, record_type, record_id, text, det.start, det.end, det.extraction_confidence,
                           det.type_confidence, now);
  // Built with its first occurrence: a new entity stays at revision 1.
  entity.revision = 1;
  entity.updated_at = now;
  registry.entities.push_back(std::move(entity));
}

}  // namespace

namespace {

// The marks of digit_or_lead_byte in eight bytes: a lead byte has its two high bits set; a
// byte's low seven bits between '0' and '9' mark it too (exactly the ASCII digits, and some
// continuation bytes, which only costs a look).
std::uint64_t digit_or_lead_marks(std::uint64_t word) {
  constexpr std::uint64_t ones = 0x0101010101010101ull, highs = ones * 0x80;
  // The shift brings each byte's second-highest bit under its highest, so the mark stays only
  // where both are set: 0xC3 gives 0x80, while the continuation byte 0xA9 gives 0. Bits that cross
  // into the next byte land in its lowest place and are masked away.
  const std::uint64_t lead = word & (word << 1) & highs;
  const std::uint64_t low = word & ~highs;
  // No carry crosses a byte: a low seven-bit value plus 0x50 stays under 0x100.
  const std::uint64_t from_zero = low + ones * (0x80 - '0');
  // The first sum sets a byte's high bit from 0x30 up, this one from 0x3A up, so a digit has the
  // first without the second. For "5" (0x35) the sums are 0x85 and 0x7B, a mark; for ":" (0x3A)
  // they are 0x8A and 0x80, no mark.
  const std::uint64_t past_nine = low + ones * (0x80 - '9' - 1);
  return (lead | (from_zero & ~past_nine)) & highs;
}

}  // namespace

// The length bound adds up as 2 + 3 x 3 + 2 + 10 x 4 = 53. The anchor numbers are derived from
// kPhonePattern, so a change to the pattern, such as one more separator, means working them out
// again, or the search near anchors may miss numbers.
const AnchoredPattern& phone_detector_pattern() {
  // Every match holds ten digits (at the start or one byte after it: "+1", "(", "1"), and is
  // at most 53 bytes long: "+1", three separators of up to three bytes (a Unicode space), "(",
  // ")" and ten digits of up to four bytes.
  static constexpr AnchoredPattern phone{kPhonePattern, {byte_table(&digit_or_lead_byte), 1, 10, 53, &digit_or_lead_marks}};
  return phone;
}

const HintedPattern& email_detector_pattern() { return kEmailSearch; }

// The detectors run one after the other, so the finds come grouped by type and are sorted by start
// to follow the text. Overlapping finds are all kept, as there is no pruning here, and the
// registry is not consulted.
std::expected<std::vector<ContactForm>, AppError> detect_contact_forms(std::string_view text) {
  TW_CHECK(check_scan_text(text));
  std::vector<EntityDetection> found;
  for (const Detector* d : {&kEmail, &kPhone}) TW_CHECK(detect_pattern_entities(text, *d, found));
  std::stable_sort(found.begin(), found.end(),
                   [](const EntityDetection& a, const EntityDetection& b) { return a.start < b.start; });
  std::vector<ContactForm> forms;
  forms.reserve(found.size());
  for (auto& det : found)
    forms.push_back({det.entity_type, det.start, det.end, std::move(det.matched_text), std::move(det.normalized_text)});
  return forms;
}

// With a single detector there is nothing to merge, so the forms keep the order in which it found
// them.
std::expected<std::vector<ContactForm>, AppError> detect_phone_numbers(std::string_view text) {
  TW_CHECK(check_scan_text(text));
  std::vector<EntityDetection> found;
  TW_CHECK(detect_pattern_entities(text, kPhone, found));
  std::vector<ContactForm> forms;
  forms.reserve(found.size());
  for (auto& det : found)
    forms.push_back({det.entity_type, det.start, det.end, std::move(det.matched_text), std::move(det.normalized_text)});
  return forms;
}

// Gives the registry positions that fit a detection; the number of them decides what the scan does
// next. Phone digits are tried only when the lookup by name finds nothing, so an entity that
// matches the number as written comes first.
std::vector<std::size_t> entities_of_detection(const RegistryIndex& index, r::EntityType type,
                                               std::string_view matched_text, std::string_view normalized_text) {
  auto found = index.find_by_name(normalized_text, name_key(matched_text));
  if (found.empty() && type == r::EntityType::phone) found = index.find_phone(phone_digits(matched_text));
  return found;
}

// Adds a confirmed, private entity without an occurrence and returns its position in the registry.
// It does not look for an existing entity, so registering the same form twice makes two;
// entities_of_detection can tell beforehand. A RegistryIndex built earlier does not learn of the
// new entity here.
std::size_t register_contact_form(r::PrivateEntityRegistry& registry, const ContactForm& form, const std::string& now) {
  r::PrivateEntity entity = build_new_entity(registry, form.type, now);
  entity.canonical_name = form.matched_text;
  entity.sensitivity = r::EntitySensitivity::private_;
  entity.status = r::EntityStatus::confirmed;
  entity.aliases.push_back({form.matched_text, form.normalized_text, "confirmed", std::string(kAliasSource)});
  entity.notes = std::string(kAutoNote);
  entity.revision = 1;
  entity.updated_at = now;
  registry.entities.push_back(std::move(entity));
  return registry.entities.size() - 1;
}

// The whole text, trimmed and lowered, must equal one entry: " Data " is generic, "data lead" is
// not.
bool is_generic_term(std::string_view text) {
  const std::string folded = ascii_lower(trim_white_space(text));
  return std::find(kGenericTerms.begin(), kGenericTerms.end(), folded) != kGenericTerms.end();
}

// No entry is longer than four characters, so other lengths return early. Only ASCII letters are
// raised to capitals, which makes "Sql" count as "SQL".
bool is_common_acronym(std::string_view text) {
  if (text.size() < 2 || text.size() > 4) return false;
  std::string upper(text);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return std::find(kCommonAcronyms.begin(), kCommonAcronyms.end(), upper) != kCommonAcronyms.end();
}

std::expected<r::PrivacyScanState, AppError> scan_entities_in_registry(r::PrivateEntityRegistry& registry,
                                                                       std::string_view record_type,
                                                                       std::string_view record_id,
                                                                       std::string_view text,
                                                                       const std::string& scan_time,
                                                                       const ReviewItemSink& sink) {
  TW_CHECK(check_scan_text(text));
  // Every pattern runs before anything changes, so a text that trips a match limit changes nothing.
  auto detections = TW_TRY(detect_entities(text));

  // Built only after detection has succeeded, and before the known-name pass, which records its
  // finds through it.
  RegistryIndex index(registry, record_id);
  known_name_pass(registry, index, record_type, record_id, text, scan_time);

  std::unordered_set<std::string> ignored;
  for (const auto& term : registry.ignored_terms) ignored.insert(term.normalized_value);
  r::PrivacyScanState state;
  for (const auto& det : detections) {
    // The ignored terms hold back detections only. Names of entities already in the registry were
    // recorded by the pass above whatever this list says.
    if (ignored.contains(det.normalized_text)) continue;
    const auto matches = entities_of_detection(index, det.entity_type, det.matched_text, det.normalized_text);
    if (matches.size() == 1) {
      index.record_occurrence(registry, matches.front(), record_type, record_id, text, det.start, det.end,
                              det.extraction_confidence, det.type_confidence, scan_time);
    } else if (matches.size() > 1) {
      // No occurrence is recorded for an ambiguous find; only the review item tells of it.
      auto item = ambiguity_item(det, registry, matches, record_type, record_id, text, scan_time);
      TW_CHECK(sink(item));
      state.review_item_ids.push_back(item.review_item_id);
    } else {
      if (det.entity_type == r::EntityType::user_defined) {
        auto item = acronym_item(det, record_type, record_id, text, scan_time);
        // The item goes to the sink before the entity is registered, so a failing sink ends the
        // scan without this acronym in the registry. Finds handled earlier in the loop are in it
        // by then.
        TW_CHECK(sink(item));
        state.review_item_ids.push_back(item.review_item_id);
      }
      register_detection(registry, det, record_type, record_id, text, scan_time);
      // Makes the new entity findable for the rest of this scan, so a second mention of the same
      // address becomes another occurrence and not a second entity.
      index.add_entity(registry.entities.back(), registry.entities.size() - 1);
    }
  }
  // One review item from this scan is enough for needs_review; a text without detections is
  // complete.
  state.status = state.review_item_ids.empty() ? r::PrivacyScanStatus::complete : r::PrivacyScanStatus::needs_review;
  state.scan_version = std::string(kDeterministicScanVersion);
  state.scanned_at = scan_time;
  return state;
}

}  // namespace tw::services::privacy
