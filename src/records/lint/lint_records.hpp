/*
 * Describes a draft check from request to answer: one text goes in, and a result comes out with a
 * list of findings, two rule counts and a list of the writing rules that could not be enforced.
 * Findings and unsupported rules are kept apart, so a rule that was not checked is not mistaken
 * for one that passed. The types hold no logic; the specializations below them give the JSON keys
 * and enum texts.
 */
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "json/record_decl.hpp"

namespace tw::records {

enum class LintCategory { opening_pattern, engagement_bait, hashtags, structure, writing_rule, privacy };

enum class LintSeverity { advisory, warning };

// `writing_rule` is also a `LintCategory`; the enums are scoped, so the equal names do not clash,
// and both have the same JSON text under different keys.
enum class LintSourceKind { built_in, writing_rule };

// The request of `lint_draft`; the text is taken unchanged, the empty text included.
struct LintDraftRequest {
  std::string text;

  bool operator==(const LintDraftRequest&) const = default;
};

// A finding without a span has all three of matched text and offsets none together.
// Offsets count UTF-16 code units, as the front end indexes strings.
struct LintFindingView {
  std::string rule_id;
  LintCategory category{};
  // Starts as `advisory`, the first enumerator; reordering the enum would change what an unset
  // severity means.
  LintSeverity severity{};
  std::string reason;
  std::string remediation;
  std::optional<std::string> matched_text;
  // Example of the unit: in a text of one emoji outside the basic plane followed by "ab", the
  // emoji takes two units, so "a" is at 2 and "b" at 3. Counted in UTF-8 bytes they would be at 4
  // and 5.
  std::optional<std::uint64_t> start_offset;
  std::optional<std::uint64_t> end_offset;
  LintSourceKind source_kind{};
  // Optional, while `rule_id` is required, so a finding can name its rule without pointing to a
  // stored source.
  std::optional<std::string> source_id;

  bool operator==(const LintFindingView&) const = default;
};

struct UnsupportedWritingRuleView {
  std::string rule_id;
  std::string name;
  std::string instruction;
  std::string reason;

  bool operator==(const UnsupportedWritingRuleView&) const = default;
};

struct LintResultView {
  std::vector<LintFindingView> findings;
  // The counts are stored values; nothing in this type derives them from the lists, so whoever
  // fills the result sets them as well.
  std::uint64_t active_writing_rule_count = 0;
  std::uint64_t enforceable_writing_rule_count = 0;
  std::vector<UnsupportedWritingRuleView> unsupported_writing_rules;

  bool operator==(const LintResultView&) const = default;
};

}  // namespace tw::records

namespace tw::json {

template <>
struct EnumDecl<tw::records::LintCategory> {
  using E = tw::records::LintCategory;
  // A new enumerator needs a pair here too, because nothing in this declaration ties the list to
  // the enum's length.
  static constexpr std::array values{
      std::pair{E::opening_pattern, std::string_view{"opening_pattern"}},
      std::pair{E::engagement_bait, std::string_view{"engagement_bait"}},
      std::pair{E::hashtags, std::string_view{"hashtags"}},
      std::pair{E::structure, std::string_view{"structure"}},
      std::pair{E::writing_rule, std::string_view{"writing_rule"}},
      std::pair{E::privacy, std::string_view{"privacy"}},
  };
};

template <>
struct EnumDecl<tw::records::LintSeverity> {
  using E = tw::records::LintSeverity;
  static constexpr std::array values{
      std::pair{E::advisory, std::string_view{"advisory"}},
      std::pair{E::warning, std::string_view{"warning"}},
  };
};

template <>
struct EnumDecl<tw::records::LintSourceKind> {
  using E = tw::records::LintSourceKind;
  static constexpr std::array values{
      std::pair{E::built_in, std::string_view{"built_in"}},
      std::pair{E::writing_rule, std::string_view{"writing_rule"}},
  };
};

template <>
struct RecordDecl<tw::records::LintDraftRequest> {
  using R = tw::records::LintDraftRequest;
  static constexpr std::string_view name = "LintDraftRequest";
  static constexpr bool strict = false;
  static constexpr auto fields = std::make_tuple(field("text", &R::text));
};

template <>
struct RecordDecl<tw::records::LintFindingView> {
  using R = tw::records::LintFindingView;
  static constexpr std::string_view name = "LintFindingView";
  static constexpr bool strict = false;
  // Keys are written out apart from the member names, so renaming a C++ member leaves the JSON as
  // it is. The three span members all use `optional`, which lets a finding without a span be
  // expressed.
  static constexpr auto fields = std::make_tuple(
      field("ruleId", &R::rule_id),
      field("category", &R::category),
      field("severity", &R::severity),
      field("reason", &R::reason),
      field("remediation", &R::remediation),
      optional("matchedText", &R::matched_text),
      optional("startOffset", &R::start_offset),
      optional("endOffset", &R::end_offset),
      field("sourceKind", &R::source_kind),
      optional("sourceId", &R::source_id));
};

template <>
struct RecordDecl<tw::records::UnsupportedWritingRuleView> {
  using R = tw::records::UnsupportedWritingRuleView;
  static constexpr std::string_view name = "UnsupportedWritingRuleView";
  static constexpr bool strict = false;
  static constexpr auto fields = std::make_tuple(
      field("ruleId", &R::rule_id),
      field("name", &R::name),
      field("instruction", &R::instruction),
      field("reason", &R::reason));
};

template <>
struct RecordDecl<tw::records::LintResultView> {
  using R = tw::records::LintResultView;
  static constexpr std::string_view name = "LintResultView";
  static constexpr bool strict = false;
  // The element types of both lists have their own RecordDecl above, which describes each entry of
  // the nested arrays.
  static constexpr auto fields = std::make_tuple(
      field("findings", &R::findings),
      field("activeWritingRuleCount", &R::active_writing_rule_count),
      field("enforceableWritingRuleCount", &R::enforceable_writing_rule_count),
      field("unsupportedWritingRules", &R::unsupported_writing_rules));
};

}  // namespace tw::json

TW_JSON_EXTERN_RECORD(tw::records::LintDraftRequest);
TW_JSON_EXTERN_RECORD(tw::records::LintFindingView);
TW_JSON_EXTERN_RECORD(tw::records::UnsupportedWritingRuleView);
TW_JSON_EXTERN_RECORD(tw::records::LintResultView);
