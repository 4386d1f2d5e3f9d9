#include "services/privacy/contextual_entity_scan.hpp"

#include <algorithm>
#include <array>
#include <unordered_set>
#include <utility>

#include "core/clock.hpp"
#include "core/ids.hpp"
#include "core/name_match.hpp"
#include "core/outcome.hpp"
#include "io_utils/json_file.hpp"
#include "io_utils/vault_file.hpp"
#include "services/vault/operation_journal.hpp"
#include "services/privacy/entity_registry.hpp"
#include "services/privacy/entity_scan.hpp"
#include "services/privacy/privacy_text.hpp"
#include "services/privacy/text_patterns.hpp"

namespace tw::services::privacy {

namespace fs = std::filesystem;
namespace r = tw::records;

namespace {

// White space as the patterns' \s reads it (every non-ASCII form of it, and more, in the bytes
// of 0x80 and above).
constexpr bool white_space_or_non_ascii(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D) || c >= 0x80; }

// The cue patterns, each with what its matches hold (the literals are looked for in either case,
// which finds more than a case-sensitive part of a pattern needs). Caseless, only "k" and "s"
// match anything beyond ASCII (U+212A, U+017F): a literal holds neither, or is also given with
// the other form ("known" and "\u212Anown").
constexpr std::array<HintedPattern, 3> kCuePatterns{{
    // " of" right after the cue word, "implementation" the longest at 14 bytes.
    {R"((?i:(?:development|implementation|launch|creation|rollout|deployment|redesign) of)\s+(?:the\s+)?(?P<name>[A-Z][A-Za-z0-9&.'-]{2,}))",
     {{" of"}, {}, 14}},
    // The naming word (case-sensitive) after the cue word (at most 10 bytes: "initiative") and
    // white space.
    {R"((?i:(?:project|product|platform|system|tool|initiative|program))\s+(?:(?:called|named|known as)\s+)(?P<name>[A-Z][A-Za-z0-9&.'-]{2,}))",
     {{"called", "named", "known"}, byte_table(&white_space_or_non_ascii), 10}},
    // "named" at most 5 bytes in ("code-"), "known" at the start.
    {R"((?i:(?:code-named|codenamed|known as))\s+(?P<name>[A-Z][A-Za-z0-9&.'-]{2,}))",
     {{"named", "known", "\u212Anown"}, {}, 5}},
}};

constexpr std::array<std::string_view, 32> kStopWords{
    "the",     "and",     "for",        "with",       "from",     "into",      "used",    "use",
    "that",    "this",    "was",        "were",       "are",      "an",        "a",       "of",
    "to",      "in",      "on",         "by",         "before",   "after",     "project", "product",
    "system",  "tool",    "lead",       "manager",    "management", "leadership", "strategy", "operations"};

constexpr std::string_view kAliasSource = "contextual_project_scan_v2";
constexpr std::string_view kNoteWithMatches = "Detected from an explicit project-name cue with possible existing matches.";
constexpr std::string_view kNoteAlone = "Detected from an explicit project-name cue and awaiting confirmation.";

bool all_capitals(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

bool project_like(r::EntityType type) {
  return type == r::EntityType::project || type == r::EntityType::product || type == r::EntityType::system ||
         type == r::EntityType::repository || type == r::EntityType::user_defined;
}

bool live(const r::PrivateEntity& entity) {
  return entity.status != r::EntityStatus::merged && entity.status != r::EntityStatus::archived;
}

std::optional<r::ReviewCandidateMatch> score_candidate_match(const r::PrivateEntity& entity,
                                                             const std::set<std::string>& excerpt_terms) {
  std::string entity_text = entity.canonical_name;
  if (entity.public_description) entity_text += " " + *entity.public_description;
  for (const auto& alias : entity.aliases) entity_text += " " + alias.value;
  const auto terms = collect_meaningful_terms(entity_text);
  const std::size_t n = terms.size();
  std::size_t f = 0;
  for (const auto& term : terms) f += excerpt_terms.contains(term) ? 1 : 0;
  if (n == 0 || f < 2) return std::nullopt;
  const float ratio = static_cast<float>(f) / static_cast<float>(n);
  if (ratio < 0.35f) return std::nullopt;
  const float base = 0.52f + 0.35f * ratio;
  const float score = std::min(0.89f, base + 0.02f * static_cast<float>(std::min<std::size_t>(f, 5)));
  return r::ReviewCandidateMatch{
      entity.entity_id, score,
      {"The surrounding text shares " + std::to_string(f) + " meaningful terms with this entity."}};
}

std::vector<r::ReviewCandidateMatch> collect_candidate_matches(const r::PrivateEntityRegistry& registry,
                                                               const std::set<std::string>& excerpt_terms) {
  std::vector<r::ReviewCandidateMatch> matches;
  for (const auto& entity : registry.entities) {
    if (!live(entity) || !project_like(entity.entity_type)) continue;
    if (auto match = score_candidate_match(entity, excerpt_terms)) matches.push_back(std::move(*match));
  }
  std::stable_sort(matches.begin(), matches.end(),
                   [](const r::ReviewCandidateMatch& a, const r::ReviewCandidateMatch& b) { return a.score > b.score; });
  if (matches.size() > 4) matches.resize(4);
  return matches;
}

}  // namespace

std::expected<r::PrivacyScanState, AppError> scan_projects_in_registry(
    r::PrivateEntityRegistry& registry, const std::unordered_set<std::string>& pending_locators,
    std::string_view record_type, std::string_view record_id, std::string_view text, const std::string& scan_time,
    const ReviewItemSink& sink) {
  TW_CHECK(check_scan_text(text));
  auto candidates = TW_TRY(find_project_name_candidates(text));

  // Locators of this record held by any entity, and the names; both grow as the run records more.
  RegistryIndex index(registry, record_id);
  std::unordered_set<std::string> ignored;
  for (const auto& term : registry.ignored_terms) ignored.insert(term.normalized_value);

  r::PrivacyScanState state;
  for (const auto& candidate : candidates) {
    const std::string locator = make_locator(candidate.start, candidate.end);
    if (pending_locators.contains(locator) || index.holds_occurrence(record_id, locator)) continue;
    if (ignored.contains(candidate.normalized_name)) continue;

    std::optional<std::size_t> known;
    for (const auto position : index.find_by_name(candidate.normalized_name, name_key(candidate.name))) {
      if (live(registry.entities[position])) {
        known = position;
        break;
      }
    }
    if (known) {
      index.record_occurrence(registry, *known, record_type, record_id, text, candidate.start, candidate.end, 0.95f,
                              0.90f, scan_time);
      continue;
    }

    const std::string excerpt = word_bounded_excerpt(text, candidate.start, candidate.end, 140, 180);
    auto matches = collect_candidate_matches(registry, collect_meaningful_terms(excerpt));

    r::PrivateEntity entity = build_new_entity(registry, r::EntityType::project, scan_time);
    entity.canonical_name = candidate.name;
    entity.sensitivity = r::EntitySensitivity::private_;
    entity.status = r::EntityStatus::provisional;
    entity.aliases.push_back({candidate.name, candidate.normalized_name, "inferred", std::string(kAliasSource)});
    r::EntityOccurrence occurrence;
    occurrence.occurrence_id = new_id("occurrence_");
    occurrence.record_type = std::string(record_type);
    occurrence.record_id = std::string(record_id);
    occurrence.locator = locator;
    occurrence.matched_text = candidate.name;
    occurrence.extraction_confidence = 0.92f;
    occurrence.type_confidence = 0.84f;
    occurrence.identity_match_confidence = 0.0f;
    occurrence.first_seen_at = scan_time;
    occurrence.last_seen_at = scan_time;
    entity.occurrences.push_back(std::move(occurrence));
    registry.entities.push_back(std::move(entity));
    index.add_entity(registry.entities.back(), registry.entities.size() - 1);

    r::EntityReviewItem item;
    item.schema_version = 1;
    item.review_item_id = new_id("review_");
    item.record_type = std::string(record_type);
    item.record_id = std::string(record_id);
    item.locator = locator;
    item.context_excerpt = excerpt;
    item.matched_text = candidate.name;
    item.normalized_text = candidate.normalized_name;
    item.suggested_entity_type = "project";
    item.scores = {0.92f, 0.84f, matches.empty() ? 0.0f : matches.front().score};
    item.candidate_matches = std::move(matches);
    item.risk = "medium";
    item.status = "pending";
    item.created_at = scan_time;
    item.updated_at = scan_time;
    TW_CHECK(sink(item));
    registry.entities.back().notes = std::string(item.candidate_matches.empty() ? kNoteAlone : kNoteWithMatches);
    state.review_item_ids.push_back(item.review_item_id);
  }

  state.status = state.review_item_ids.empty() ? r::PrivacyScanStatus::complete : r::PrivacyScanStatus::needs_review;
  state.scan_version = std::string(kContextualScanVersion);
  state.scanned_at = scan_time;
  return state;
}

std::string_view trim_name_end(std::string_view name) {
  for (;;) {
    if (name.ends_with("'s") || name.ends_with("'S")) {
      name.remove_suffix(2);
    } else if (!name.empty() && (name.back() == '.' || name.back() == '\'' || name.back() == '-' || name.back() == '&')) {
      name.remove_suffix(1);
    } else {
      return name;
    }
  }
}

std::set<std::string> collect_meaningful_terms(std::string_view text) {
  std::set<std::string> terms;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && !is_ascii_alnum(static_cast<unsigned char>(text[i]))) ++i;
    const std::size_t start = i;
    while (i < text.size() && is_ascii_alnum(static_cast<unsigned char>(text[i]))) ++i;
    if (i - start < 3) continue;
    std::string word = ascii_lower(text.substr(start, i - start));
    if (std::find(kStopWords.begin(), kStopWords.end(), word) != kStopWords.end()) continue;
    terms.insert(std::move(word));
  }
  return terms;
}

std::span<const HintedPattern> project_cue_patterns() { return kCuePatterns; }

std::expected<std::vector<ProjectNameCandidate>, AppError> find_project_name_candidates(std::string_view text) {
  std::vector<ProjectNameCandidate> candidates;
  std::set<std::pair<std::size_t, std::size_t>> seen;
  for (const auto& cue : kCuePatterns) {
    const TextPattern& pattern = TW_TRY(TextPattern::shared(cue.pattern, PatternUse::search, &cue.hint));
    TW_CHECK(pattern.for_each_match(text, "name", [&](MatchSpan, std::optional<MatchSpan> group) {
      if (!group) return;
      const auto name = trim_name_end(text.substr(group->start, group->end - group->start));
      group->end = group->start + name.size();
      if (name.size() < 4 || is_generic_term(name)) return;
      if (all_capitals(name) && is_common_acronym(name)) return;
      if (!seen.insert({group->start, group->end}).second) return;
      candidates.push_back({std::string(name), normalize_entity_name(name), group->start, group->end});
    }));
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const ProjectNameCandidate& a, const ProjectNameCandidate& b) { return a.start < b.start; });
  return candidates;
}

}  // namespace tw::services::privacy
