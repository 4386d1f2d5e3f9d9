/*
 * Defines the privacy scan outcomes and the text that stands for each in JSON. The enum has a
 * header of its own so that other records can use it without including the source document.
 */
#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "json/record_decl.hpp"

namespace tw::records {

// The outcome of a privacy scan; shared by sources and stories.
enum class PrivacyScanStatus {
  pending,
  complete,
  needs_review,
  failed,
  unavailable,
};

}  // namespace tw::records

template <>
struct tw::json::EnumDecl<tw::records::PrivacyScanStatus> {
  // Spelling out string_view matters: with a bare literal, deduction would make the second half a
  // const char*.
  static constexpr std::array values{
      std::pair{tw::records::PrivacyScanStatus::pending, std::string_view{"pending"}},
      std::pair{tw::records::PrivacyScanStatus::complete, std::string_view{"complete"}},
      std::pair{tw::records::PrivacyScanStatus::needs_review, std::string_view{"needs_review"}},
      std::pair{tw::records::PrivacyScanStatus::failed, std::string_view{"failed"}},
      std::pair{tw::records::PrivacyScanStatus::unavailable, std::string_view{"unavailable"}},
  };
};
