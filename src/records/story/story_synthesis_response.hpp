/*
 * Holds an imported story answer as plain values: one root with prose, lists of strings, and
 * nested lists of metrics and claims. Its shape is not that of StoryContent: actions and decisions
 * are two lists here, and claims carry an evidence level in place of a numeric confidence, so
 * turning an answer into a story takes a conversion. None of the structs has an unknown_members,
 * as there are no extra keys to keep.
 */
#pragma once

// The structured story answer brought back from a manual AI workspace. It comes from outside,
// so its three records refuse unknown keys and every key is required.

#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "json/record_decl.hpp"
#include "records/story/story_enums.hpp"

namespace tw::records {

struct SynthesisClaim {
  std::string statement;
  // Stays at unsupported unless something sets a level, so a claim built in code never starts out
  // as backed by evidence.
  EvidenceLevel evidence_level = EvidenceLevel::unsupported;
  std::vector<std::string> supporting_fields;
  bool operator==(const SynthesisClaim&) const = default;
};

// A metric brings its own evidence level here, whereas StoryContent::metrics holds bare strings.
struct SynthesisMetric {
  std::string statement;
  EvidenceLevel evidence_level = EvidenceLevel::unsupported;
  bool operator==(const SynthesisMetric&) const = default;
};

struct StorySynthesisResponse {
  std::string title;
  std::string summary;
  std::string situation;
  std::string problem;
  std::vector<std::string> constraints;
  std::vector<std::string> responsibilities;
  std::vector<std::string> actions;
  // StoryContent has the single list actions_and_decisions for what this answer gives as two.
  std::vector<std::string> decisions;
  std::vector<std::string> tools_and_systems;
  std::vector<std::string> stakeholders;
  std::vector<std::string> outcomes;
  std::vector<SynthesisMetric> metrics;
  std::vector<std::string> lessons_learned;
  std::vector<std::string> operating_philosophy;
  std::vector<SynthesisClaim> claims;
  bool operator==(const StorySynthesisResponse&) const = default;
};

}  // namespace tw::records

template <>
struct tw::json::RecordDecl<tw::records::SynthesisClaim> {
  using T = tw::records::SynthesisClaim;
  static constexpr std::string_view name = "SynthesisClaim";
  // Set to true here, unlike in the story file's records, so the field list must name every key an
  // answer may hold.
  static constexpr bool strict = true;
  static constexpr auto fields =
      std::make_tuple(field("statement", &T::statement),
                      field("evidenceLevel", &T::evidence_level),
                      field("supportingFields", &T::supporting_fields));
};

template <>
struct tw::json::RecordDecl<tw::records::SynthesisMetric> {
  using T = tw::records::SynthesisMetric;
  static constexpr std::string_view name = "SynthesisMetric";
  static constexpr bool strict = true;
  static constexpr auto fields = std::make_tuple(field("statement", &T::statement),
                                                 field("evidenceLevel", &T::evidence_level));
};

template <>
struct tw::json::RecordDecl<tw::records::StorySynthesisResponse> {
  using T = tw::records::StorySynthesisResponse;
  static constexpr std::string_view name = "StorySynthesisResponse";
  static constexpr bool strict = true;
  // A list with nothing in it must still be present, as an empty array. A key added here makes
  // answers written to the former shape fail to read, so whatever describes the shape to the
  // outside tool has to change with it.
  static constexpr auto fields = std::make_tuple(
      field("title", &T::title), field("summary", &T::summary),
      field("situation", &T::situation), field("problem", &T::problem),
      field("constraints", &T::constraints), field("responsibilities", &T::responsibilities),
      field("actions", &T::actions), field("decisions", &T::decisions),
      field("toolsAndSystems", &T::tools_and_systems),
      field("stakeholders", &T::stakeholders), field("outcomes", &T::outcomes),
      field("metrics", &T::metrics), field("lessonsLearned", &T::lessons_learned),
      field("operatingPhilosophy", &T::operating_philosophy), field("claims", &T::claims));
};

// The matching instantiations stand in story_json.cpp, next to those of the story file's records.
TW_JSON_EXTERN_RECORD(tw::records::SynthesisClaim);
TW_JSON_EXTERN_RECORD(tw::records::SynthesisMetric);
TW_JSON_EXTERN_RECORD(tw::records::StorySynthesisResponse);
