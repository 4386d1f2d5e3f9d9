/*
 * Defines the fixed vocabularies used for stories, their claims and the evidence behind them, and
 * maps each value to its JSON text. The enums come first and one EnumDecl table per enum follows.
 * In these tables each text equals its enumerator's name, and the text is what gets stored, so
 * renaming a string would cut off existing data while reordering enumerators would not.
 */
#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "json/record_decl.hpp"

namespace tw::records {

// A story's lifecycle status; the sync derives the row's lifecycle status and maturity from it.
enum class StoryStatus {
  draft,
  interviewing,
  ready_for_review,
  validated,
  finalized,
  archived,
};

// Independent of StoryStatus: the type says what the story is about, the status how far it has
// come.
enum class StoryType {
  accomplishment,
  decision,
  failure,
  lesson,
  conflict,
  leadership,
  technical_delivery,
  process_change,
  other,
};

// What a stored claim holds; distinct from the answer's EvidenceLevel.
enum class ClaimClassification {
  confirmed_fact,
  user_estimate,
  // Has no counterpart in EvidenceLevel, just as uncertain there has none here. The other three
  // names are shared, so code that turns a level into a classification must choose a target for
  // uncertain itself.
  model_inference,
  unsupported,
};

// Says where a piece of evidence comes from, not how strong it is; strength is the matter of the
// two claim enums.
enum class EvidenceType {
  source_fragment,
  interview_answer,
  git_commit,
  git_diff_summary,
  user_confirmation,
  other,
};

// What a structured story answer states about one claim or metric.
enum class EvidenceLevel {
  confirmed_fact,
  user_estimate,
  uncertain,
  unsupported,
};

}  // namespace tw::records

template <>
struct tw::json::EnumDecl<tw::records::StoryStatus> {
  using E = tw::records::StoryStatus;
  // The array size is deduced from the entries, so an enumerator added without its pair still
  // compiles but has no text. Add both together.
  static constexpr std::array values{
      std::pair{E::draft, std::string_view{"draft"}},
      std::pair{E::interviewing, std::string_view{"interviewing"}},
      std::pair{E::ready_for_review, std::string_view{"ready_for_review"}},
      std::pair{E::validated, std::string_view{"validated"}},
      std::pair{E::finalized, std::string_view{"finalized"}},
      std::pair{E::archived, std::string_view{"archived"}},
  };
};

template <>
struct tw::json::EnumDecl<tw::records::StoryType> {
  using E = tw::records::StoryType;
  static constexpr std::array values{
      std::pair{E::accomplishment, std::string_view{"accomplishment"}},
      std::pair{E::decision, std::string_view{"decision"}},
      std::pair{E::failure, std::string_view{"failure"}},
      std::pair{E::lesson, std::string_view{"lesson"}},
      std::pair{E::conflict, std::string_view{"conflict"}},
      std::pair{E::leadership, std::string_view{"leadership"}},
      std::pair{E::technical_delivery, std::string_view{"technical_delivery"}},
      std::pair{E::process_change, std::string_view{"process_change"}},
      std::pair{E::other, std::string_view{"other"}},
  };
};

template <>
struct tw::json::EnumDecl<tw::records::ClaimClassification> {
  using E = tw::records::ClaimClassification;
  // The same texts appear in the EvidenceLevel table, so confirmed_fact alone does not tell which
  // enum is meant; the type of the member being read decides.
  static constexpr std::array values{
      std::pair{E::confirmed_fact, std::string_view{"confirmed_fact"}},
      std::pair{E::user_estimate, std::string_view{"user_estimate"}},
      std::pair{E::model_inference, std::string_view{"model_inference"}},
      std::pair{E::unsupported, std::string_view{"unsupported"}},
  };
};

template <>
struct tw::json::EnumDecl<tw::records::EvidenceType> {
  using E = tw::records::EvidenceType;
  static constexpr std::array values{
      std::pair{E::source_fragment, std::string_view{"source_fragment"}},
      std::pair{E::interview_answer, std::string_view{"interview_answer"}},
      std::pair{E::git_commit, std::string_view{"git_commit"}},
      std::pair{E::git_diff_summary, std::string_view{"git_diff_summary"}},
      std::pair{E::user_confirmation, std::string_view{"user_confirmation"}},
      std::pair{E::other, std::string_view{"other"}},
  };
};

template <>
struct tw::json::EnumDecl<tw::records::EvidenceLevel> {
  using E = tw::records::EvidenceLevel;
  // A stored uncertain is found in this table but not in the ClaimClassification one, so the two
  // tables cannot stand in for each other.
  static constexpr std::array values{
      std::pair{E::confirmed_fact, std::string_view{"confirmed_fact"}},
      std::pair{E::user_estimate, std::string_view{"user_estimate"}},
      std::pair{E::uncertain, std::string_view{"uncertain"}},
      std::pair{E::unsupported, std::string_view{"unsupported"}},
  };
};
