#pragma once
// Rows for the voice tests: voice evidence in a given status, written straight into the vault
// database beside the topic tests' source helper.

#include <string>
#include <string_view>

#include "support/topic_rows.hpp"

namespace tw::testing {

inline void insert_voice_evidence(TopicRows& rows, std::string_view id, std::string_view status,
                                  std::string_view snapshot = "Some text I wrote.",
                                  std::string_view updated_at = "2026-01-01T00:00:00+00:00") {
  rows.run("INSERT INTO voice_evidence(voice_evidence_id,source_id,source_locator,text_snapshot,content_hash,"
           "authorship_state,status,eligibility_reason,approval_state,approved_at,provenance_json,created_at,"
           "updated_at,revision) VALUES (?1,'source_x',?1,?3,'h','user_authored',?2,'r','approved',NULL,'{}',?4,?4,1)",
           {std::string{id}, std::string{status}, std::string{snapshot}, std::string{updated_at}});
}

}  // namespace tw::testing
