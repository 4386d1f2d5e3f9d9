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

// A post whose first revision is a model draft and whose later revisions are the user's edits,
// each the child of the one before. Revision ids are `<postId>_r<sequence>`.
inline void insert_edited_post(TopicRows& rows, const std::string& post_id, std::initializer_list<std::string> texts) {
  rows.run("INSERT INTO posts(post_id,title,status,current_revision_id,final_approved_revision_id,approved_at,"
           "provenance_json,created_at,updated_at,revision) VALUES (?1,'A post','working',NULL,NULL,NULL,'{}',"
           "'2026-01-01T00:00:00+00:00','2026-01-01T00:00:00+00:00',1)",
           {post_id});
  int sequence = 0;
  for (const std::string& text : texts) {
    ++sequence;
    const bool draft = sequence == 1;
    rows.run("INSERT INTO post_revisions(revision_id,post_id,sequence,parent_revision_id,text_snapshot,origin,"
             "authorship_state,provenance_json,created_at) VALUES (?1,?2,?3,?4,?5,?6,?7,'{}',"
             "'2026-01-01T00:00:00+00:00')",
             {post_id + "_r" + std::to_string(sequence), post_id, std::to_string(sequence),
              draft ? std::nullopt : std::optional<std::string>{post_id + "_r" + std::to_string(sequence - 1)}, text,
              std::string{draft ? "model" : "user"}, std::string{draft ? "model_generated" : "user_edited_model"}});
  }
}

}  // namespace tw::testing
