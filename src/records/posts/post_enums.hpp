/*
 * Gives the fixed vocabularies shared by the post requests and the post views, each enum with the
 * exact text that stands for it in JSON. Both headers include this one, so a changed text changes
 * what requests accept and what views show together. The enums come first and their text tables
 * follow in `tw::json`.
 */
#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "json/record_decl.hpp"

namespace tw::records {

enum class PostRevisionOrigin { user, model };

// Has three values against the two of `PostRevisionOrigin`, so it cannot be derived from the
// origin; `user_edited_model` is the case that origin alone cannot express.
enum class PostRevisionAuthorship { user_authored, user_edited_model, model_generated };

enum class PostSupportRole {
  evidence_source,
  evidence,
  story,
  proof_point,
  topic,
  theme,
  inspiration,
  target_context,
  voice_evidence,
};

// Written only: a post's state is derived by the post service, never read from a request.
enum class PostStatus { working, final_approved };

}  // namespace tw::records

namespace tw::json {

template <>
struct EnumDecl<tw::records::PostRevisionOrigin> {
  using E = tw::records::PostRevisionOrigin;
  // The text is separate from the enumerator's name: renaming the enumerator keeps the JSON, while
  // editing the text breaks data written with the old one.
  static constexpr std::array values{
      std::pair{E::user, std::string_view{"user"}},
      std::pair{E::model, std::string_view{"model"}},
  };
};

template <>
struct EnumDecl<tw::records::PostRevisionAuthorship> {
  using E = tw::records::PostRevisionAuthorship;
  static constexpr std::array values{
      std::pair{E::user_authored, std::string_view{"user_authored"}},
      std::pair{E::user_edited_model, std::string_view{"user_edited_model"}},
      std::pair{E::model_generated, std::string_view{"model_generated"}},
  };
};

template <>
struct EnumDecl<tw::records::PostSupportRole> {
  using E = tw::records::PostSupportRole;
  static constexpr std::array values{
      std::pair{E::evidence_source, std::string_view{"evidence_source"}},
      std::pair{E::evidence, std::string_view{"evidence"}},
      std::pair{E::story, std::string_view{"story"}},
      std::pair{E::proof_point, std::string_view{"proof_point"}},
      std::pair{E::topic, std::string_view{"topic"}},
      std::pair{E::theme, std::string_view{"theme"}},
      std::pair{E::inspiration, std::string_view{"inspiration"}},
      std::pair{E::target_context, std::string_view{"target_context"}},
      std::pair{E::voice_evidence, std::string_view{"voice_evidence"}},
  };
};

template <>
struct EnumDecl<tw::records::PostStatus> {
  using E = tw::records::PostStatus;
  // The table serves `PostSummaryView::status`; no request in this family has a member of this
  // type.
  static constexpr std::array values{
      std::pair{E::working, std::string_view{"working"}},
      std::pair{E::final_approved, std::string_view{"final_approved"}},
  };
};

}  // namespace tw::json
