/*
 * Defines the progress summary of a story seed and plugs it into the generic SeedStoryResult from
 * story_views.hpp, giving a concrete answer type. The summary has its own JSON table here; the
 * wrapper's table comes from the partial specialisation in story_views.hpp and reaches this one
 * through its development member.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "json/record_decl.hpp"
#include "records/interview/interview_enums.hpp"
#include "records/views/story_views.hpp"

namespace tw::records {

// One story-seed development as the front end shows it; seed title and summary as read now.
struct SeedDevelopmentSummary {
  std::string interview_id;
  std::string seed_id;
  std::string seed_title;
  std::string seed_summary;
  // Optional, whereas SeedStoryResult carries its story_id as a plain string: a development can be
  // shown with no story, the result cannot leave the id unset.
  std::optional<std::string> story_id;
  InterviewStatus status{};
  std::optional<std::string> current_question;
  std::optional<std::string> current_target_field;
  std::uint64_t completed_field_count = 0;
  std::uint64_t total_field_count = 0;
  std::string last_updated_at;

  bool operator==(const SeedDevelopmentSummary&) const = default;
};

using SeedDevelopmentStoryResult = SeedStoryResult<SeedDevelopmentSummary>;

}  // namespace tw::records

// Specialised through the qualified name from global scope. Inside the body, `field` and
// `optional` are still looked up in tw::json, so `optional` is the JSON helper and not
// std::optional.
template <>
struct tw::json::RecordDecl<tw::records::SeedDevelopmentSummary> {
  using R = tw::records::SeedDevelopmentSummary;
  static constexpr std::string_view name = "SeedDevelopmentSummary";
  static constexpr bool strict = false;
  static constexpr auto fields = std::make_tuple(
      field("interviewId", &R::interview_id), field("seedId", &R::seed_id),
      field("seedTitle", &R::seed_title), field("seedSummary", &R::seed_summary),
      optional("storyId", &R::story_id), field("status", &R::status),
      optional("currentQuestion", &R::current_question),
      optional("currentTargetField", &R::current_target_field),
      field("completedFieldCount", &R::completed_field_count),
      field("totalFieldCount", &R::total_field_count),
      field("lastUpdatedAt", &R::last_updated_at));
};

TW_JSON_EXTERN_RECORD(tw::records::SeedDevelopmentSummary);
TW_JSON_EXTERN_RECORD(tw::records::SeedDevelopmentStoryResult);
