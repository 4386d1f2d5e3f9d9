#pragma once

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "json/record_decl.hpp"

namespace tw::records {

// The kind of a source. Its texts are also the values of the `source_type` column.
enum class SourceType {
  resume,
  job_description,
  writing_sample,
  interview_transcript,
  git_snapshot,
  other,
};

}  // namespace tw::records

template <>
struct tw::json::EnumDecl<tw::records::SourceType> {
  static constexpr std::array values{
      std::pair{tw::records::SourceType::resume, std::string_view{"resume"}},
      std::pair{tw::records::SourceType::job_description, std::string_view{"job_description"}},
      std::pair{tw::records::SourceType::writing_sample, std::string_view{"writing_sample"}},
      std::pair{tw::records::SourceType::interview_transcript,
                std::string_view{"interview_transcript"}},
      std::pair{tw::records::SourceType::git_snapshot, std::string_view{"git_snapshot"}},
      std::pair{tw::records::SourceType::other, std::string_view{"other"}},
  };
};

namespace tw::records {

// The optional `sourceType` argument: null gives none; otherwise a name or a one-key map.
std::expected<std::optional<SourceType>, std::string> read_optional_source_type(
    const nlohmann::json& value);

}  // namespace tw::records
