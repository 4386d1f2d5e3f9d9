#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "json/record.hpp"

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
