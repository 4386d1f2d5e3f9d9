/*
 * Declares three requests that each name an interview by its id: one submits a reply, one asks for
 * a workspace package in a directory, and one imports a response from a path. Each struct has a
 * RecordDecl that ties its JSON keys to its members. The records are not strict, yet they have no
 * unknown_members, so a key they do not name has no place in the struct. The workspace target has
 * its spelling table here, while the reply's action and classification types come from the
 * interview enums.
 */
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "json/record_decl.hpp"
#include "records/interview/interview_enums.hpp"

namespace tw::records {

// The outside chat tool a manual workspace package is meant for.
enum class ManualWorkspaceTarget {
  // As the first enumerator this has the value zero, so it is what a target initialised with empty
  // braces holds before anything is read into it.
  chatgpt,
  claude,
  gemini,
  generic,
};

// One reply in a guided or seed-development interview; `text` is required for every action.
struct SubmitInterviewResponseRequest {
  std::string interview_id;
  // The empty braces set the enum to zero; without them a default-initialised request would hold
  // an indeterminate value.
  InterviewResponseAction action{};
  std::string text;
  std::optional<AnswerClassification> classification;

  bool operator==(const SubmitInterviewResponseRequest&) const = default;
};

struct CreateManualWorkspaceRequest {
  std::string interview_id;
  std::string output_directory;
  ManualWorkspaceTarget target{};

  bool operator==(const CreateManualWorkspaceRequest&) const = default;
};

struct ImportStoryResponseRequest {
  std::string interview_id;
  // Only the path travels in the request, not the response text.
  std::string response_path;

  bool operator==(const ImportStoryResponseRequest&) const = default;
};

}  // namespace tw::records

template <>
struct tw::json::EnumDecl<tw::records::ManualWorkspaceTarget> {
  using E = tw::records::ManualWorkspaceTarget;
  // The array's size is deduced from the pairs, so an enumerator added above without a pair here
  // still compiles but has no spelling. The names are wrapped in std::string_view to make that the
  // second type of each pair.
  static constexpr std::array values{
      std::pair{E::chatgpt, std::string_view{"chatgpt"}},
      std::pair{E::claude, std::string_view{"claude"}},
      std::pair{E::gemini, std::string_view{"gemini"}},
      std::pair{E::generic, std::string_view{"generic"}},
  };
};

namespace tw::json {

template <>
struct RecordDecl<tw::records::SubmitInterviewResponseRequest> {
  using R = tw::records::SubmitInterviewResponseRequest;
  static constexpr std::string_view name = "SubmitInterviewResponseRequest";
  static constexpr bool strict = false;
  // The classification is the one optional key, matching the one std::optional member of the
  // struct.
  static constexpr auto fields = std::make_tuple(
      field("interviewId", &R::interview_id),
      field("action", &R::action),
      field("text", &R::text),
      optional("classification", &R::classification));
};

template <>
struct RecordDecl<tw::records::CreateManualWorkspaceRequest> {
  using R = tw::records::CreateManualWorkspaceRequest;
  static constexpr std::string_view name = "CreateManualWorkspaceRequest";
  static constexpr bool strict = false;
  static constexpr auto fields = std::make_tuple(
      field("interviewId", &R::interview_id),
      field("outputDirectory", &R::output_directory),
      field("target", &R::target));
};

template <>
struct RecordDecl<tw::records::ImportStoryResponseRequest> {
  using R = tw::records::ImportStoryResponseRequest;
  static constexpr std::string_view name = "ImportStoryResponseRequest";
  static constexpr bool strict = false;
  static constexpr auto fields = std::make_tuple(
      field("interviewId", &R::interview_id),
      field("responsePath", &R::response_path));
};

}  // namespace tw::json

TW_JSON_EXTERN_RECORD(tw::records::SubmitInterviewResponseRequest);
TW_JSON_EXTERN_RECORD(tw::records::CreateManualWorkspaceRequest);
TW_JSON_EXTERN_RECORD(tw::records::ImportStoryResponseRequest);
