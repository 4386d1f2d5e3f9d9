/*
 * Builds a throwaway vault out of JSON files and reads back the journal's notes on skipped files.
 * The sample functions derive a record from its number alone, so one record can cite another's id
 * without being handed it. The add functions name a file after the record's id, pass its JSON to
 * one common writer and return the builder for chaining. Nothing adds the records that are cited,
 * so a test that needs those links to resolve must add both ends.
 */
#include "support/vault_builder.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

#include "json/record.hpp"

namespace tw::testing {

namespace fs = std::filesystem;

// A missing journal leaves the stream failed and the loop unentered, so an empty result means
// either no journal or no skipped files.
std::vector<std::string> skipped_file_notes(const fs::path& vault) {
  std::vector<std::string> notes;
  std::ifstream log(vault / ".tellwick" / "operation-metrics" / "operations.jsonl");
  for (std::string line; std::getline(log, line);) {
    // With exceptions turned off, a malformed line parses to a discarded value, which is not an
    // object and so is passed over below.
    const auto value = nlohmann::json::parse(line, nullptr, false);
    // The object test must come first, because value() throws on anything that is not an object.
    if (!value.is_object() || value.value("phase", "") != "skipped_unreadable_files") continue;
    const auto metadata = value.find("metadata");
    // contains() is false on a value that is not an object, so metadata holding null or text is
    // passed over too.
    if (metadata == value.end() || !metadata->contains("skippedFiles")) continue;
    for (const auto& note : (*metadata)["skippedFiles"]) notes.push_back(note.get<std::string>());
  }
  return notes;
}

// The ": " in the prefix makes the whole path match: "roles/a.json" does not match a note about
// "roles/a.json.bak". The path must be spelled as in the journal.
bool reported_skipped(const fs::path& vault, std::string_view relative) {
  const std::string prefix = std::string(relative) + ": ";
  for (const std::string& note : skipped_file_notes(vault))
    if (note.starts_with(prefix)) return true;
  return false;
}

VaultBuilder::VaultBuilder() {
  root_ = dir_.path();
  vault_ = root_ / "vault";
  fs::create_directories(vault_);
  // vault_ must be set by now, since the member write_file() resolves against it. That member
  // hides the free function of the same name, which takes the path as given.
  write_file("vault.json", "{}");
}

// Zero-padding keeps the last group at a UUID's 12 digits, so 7 ends in 000000000007 and ids sort
// as text in number order. Both hold up to 999999999999.
std::string VaultBuilder::sample_source_id(std::size_t index) {
  char text[64];
  std::snprintf(text, sizeof text, "source_01890000-0000-7000-8000-%012zu", index);
  return text;
}

records::SourceDocument VaultBuilder::sample_source(std::size_t index) {
  records::SourceDocument source;
  source.schema_version = 1;
  source.source_id = sample_source_id(index);
  source.source_type = records::SourceType::resume;
  source.display_name = "Resume " + std::to_string(index);
  // This names a file that add_source() does not create, and the same goes for the extraction text
  // below. A test that reads either must write it first.
  source.stored_path = "sources/resumes/" + source.source_id + ".md";
  source.original_file_name = "resume-" + std::to_string(index) + ".md";
  source.original_path_hint = "/home/user/Documents/resume-" + std::to_string(index) + ".md";
  source.media_type = "text/markdown";
  source.byte_size = 4096 + index;
  // One hex digit repeated to the 64 of a SHA-256: index 10 gives all "a". The digit wraps at 16,
  // so sources 0 and 16 have equal hashes and look like duplicates by content.
  source.content_hash = {"sha256", std::string(64, "0123456789abcdef"[index % 16])};
  source.imported_at = "2026-03-01T09:00:00Z";
  source.updated_at = "2026-03-01T09:00:00Z";
  source.extraction.status = records::ExtractionStatus::complete;
  source.extraction.extractor_version = "plain-text-v1";
  source.extraction.text_path = ".tellwick/extraction-cache/" + source.source_id + ".txt";
  source.extraction.character_count = 3900 + index;
  source.privacy_scan.status = records::PrivacyScanStatus::complete;
  source.privacy_scan.scan_version = "deterministic-entity-scan-v2+contextual-project-scan-v2";
  source.privacy_scan.scanned_at = "2026-03-01T09:00:01Z";
  source.provenance.import_method = "file_copy";
  return source;
}

// Adding a second source with the same id replaces the first one's file.
VaultBuilder& VaultBuilder::add_source(const records::SourceDocument& source) {
  return write_file(fs::path{"sources/metadata"} / (source.source_id + ".json"),
                    json::write_pretty(source));
}

VaultBuilder& VaultBuilder::add_sources(std::size_t count, std::size_t first) {
  // A count of 3 from 5 writes sources 5, 6 and 7. Batches need ranges that do not overlap, or the
  // later one overwrites the earlier.
  for (std::size_t i = first; i < first + count; ++i) add_source(sample_source(i));
  return *this;
}

// The prefix is joined outside the fixed buffer, so its length is not limited. The prefix "source"
// gives the same id as sample_source_id().
std::string VaultBuilder::sample_id(std::string_view prefix, std::size_t index) {
  char text[64];
  std::snprintf(text, sizeof text, "_01890000-0000-7000-8000-%012zu", index);
  return std::string{prefix} + text;
}

records::RoleRecord VaultBuilder::sample_role(std::size_t index) {
  records::RoleRecord role;
  role.role_id = sample_id("role", index);
  role.title = "Engineer " + std::to_string(index);
  role.organization_entity_id = sample_id("entity", index);
  role.start_date = "2019";
  role.is_current = true;
  role.source_ids = {sample_source_id(index)};
  role.created_at = "2026-03-01T09:00:00Z";
  role.updated_at = "2026-03-01T09:00:00Z";
  role.revision = 1;
  return role;
}

records::StoryCandidate VaultBuilder::sample_candidate(std::size_t index) {
  records::StoryCandidate candidate;
  candidate.candidate_id = sample_id("candidate", index);
  candidate.claim = "Led the rollout of reporting number " + std::to_string(index) +
                    " for 12 teams, cutting report time by 40%";
  // The claim must be set before this, as its text is copied into the reference. The added 1 makes
  // line numbers start at 1, so candidate 0 cites "line:1".
  candidate.source_refs = {{sample_source_id(index), "line:" + std::to_string(index + 1) +
                                                         ":00ff00ff00ff",
                            candidate.claim}};
  candidate.status = records::CandidateStatus::new_;
  // Candidates and stories share twenty roles: number 23 cites role 3. Adding roles 0 to 19 is
  // enough for any number of them.
  candidate.context.role_ids = {sample_id("role", index % 20)};
  candidate.context.skills = {"product leadership", "data analytics"};
  candidate.context.metrics = {"40%"};
  candidate.context.surrounding_heading = "Engineer, Example Co 2019 - Present";
  candidate.missing_fields = {"constraints", "lessons_learned"};
  candidate.created_at = "2026-03-01T09:00:00Z";
  candidate.updated_at = "2026-03-01T09:00:00Z";
  return candidate;
}

records::StoryRecord VaultBuilder::sample_story(std::size_t index, std::size_t evidence_count) {
  records::StoryRecord story;
  story.story_id = sample_id("story", index);
  story.title = "Story " + std::to_string(index);
  story.status = records::StoryStatus::ready_for_review;
  story.story_type = records::StoryType::accomplishment;
  story.role_ids = {sample_id("role", index % 20)};
  story.content.summary = "Summary of story " + std::to_string(index);
  story.content.situation = "A situation";
  story.content.problem_or_opportunity = "A problem";
  story.content.actions_and_decisions = {"Automated the checks", "Trained the team"};
  story.content.metrics = {"40%"};
  for (std::size_t i = 0; i < evidence_count; ++i) {
    // Each story has a block of 1000 numbers, so item 5 of story 2 is 2005. Above 1000 items the
    // ids run into the next story's block.
    const std::string evidence_id = sample_id("evidence", index * 1000 + i);
    // The first item quotes the sample source and has no time; the later ones are interview
    // answers with one. A count of 0 gives a story without evidence or claims.
    if (i == 0) {
      story.evidence.push_back({evidence_id, records::EvidenceType::source_fragment,
                                sample_source_id(index), "line:3:00ff00ff00ff",
                                "Led the rollout", std::nullopt});
    } else {
      story.evidence.push_back(
          {evidence_id, records::EvidenceType::interview_answer, std::nullopt,
           "interview:" + sample_id("interview", index) + "/turn:" + sample_id("turn", i),
           "An answer about the work, number " + std::to_string(i), "2026-03-01T10:00:00Z"});
    }
    // Each claim rests on exactly the evidence item made in this pass and shares its number.
    story.claims.push_back({sample_id("claim", index * 1000 + i), "Claim " + std::to_string(i),
                            records::ClaimClassification::confirmed_fact, 1.0f,
                            {evidence_id}, true, ""});
  }
  story.disclosure = {"stable_tokens", true, ""};
  story.privacy_scan = {records::PrivacyScanStatus::complete, 1, "2026-03-01T10:05:00Z", {}};
  story.created_at = "2026-03-01T10:05:00Z";
  story.updated_at = "2026-03-01T10:05:00Z";
  return story;
}

records::InterviewSession VaultBuilder::sample_interview(std::size_t index,
                                                         std::size_t approximate_bytes) {
  records::InterviewSession session;
  session.interview_id = sample_id("interview", index);
  session.candidate_ids = {sample_id("candidate", index)};
  session.status = records::InterviewStatus::active;
  // The seven names here are tied to the % 7 below: with fewer, that index would run past the end
  // of the list.
  for (const char* field : {"actions_and_decisions", "constraints", "lessons_learned",
                            "metrics_and_evidence", "problem_or_opportunity", "stakeholders",
                            "tools_and_systems"}) {
    session.completeness.push_back({field, records::CompletenessStatus::partial, 0.75f, "Noted."});
  }
  const std::string answer(400, 'a');
  std::size_t written = 0;
  // Questions fall on even turns and answers on odd ones. A question counts 284 (34 characters
  // plus 250) and an answer 650, so the default 4096 is passed on the tenth turn. The last turn
  // may be a question, and 0 gives no turns.
  for (std::size_t turn = 0; written < approximate_bytes; ++turn) {
    const bool question = turn % 2 == 0;
    records::InterviewTurn t;
    // Interviews get blocks of 1000 turn ids, which last up to about 467,000 requested bytes.
    t.turn_id = sample_id("turn", index * 1000 + turn);
    t.actor = question ? records::TurnActor::agent : records::TurnActor::user;
    t.turn_type = question ? records::TurnType::question : records::TurnType::answer;
    t.text = question ? "What happened next in the rollout?" : answer;
    // Halving the turn number gives a question and its answer the same field: turns 2 and 3 both
    // take the second, and turn 14 starts over at the first.
    t.target_fields = {session.completeness[turn / 2 % 7].field};
    if (!question) t.answer_classification = records::AnswerClassification::user_estimate;
    t.created_at = "2026-03-01T10:00:00Z";
    // The size must be read before the turn is moved into the list.
    written += t.text.size() + 250;
    session.turns.push_back(std::move(t));
  }
  session.created_at = "2026-03-01T10:00:00Z";
  session.updated_at = "2026-03-01T10:30:00Z";
  // One more for each full question and answer pair: ten turns give revision 6.
  session.revision = 1 + static_cast<std::uint32_t>(session.turns.size() / 2);
  return session;
}

VaultBuilder& VaultBuilder::add_role(const records::RoleRecord& role) {
  return write_file(fs::path{"roles"} / (role.role_id + ".json"), json::write_pretty(role));
}

VaultBuilder& VaultBuilder::add_candidate(const records::StoryCandidate& candidate) {
  return write_file(fs::path{"candidates"} / (candidate.candidate_id + ".json"),
                    json::write_pretty(candidate));
}

VaultBuilder& VaultBuilder::add_story(const records::StoryRecord& story) {
  return write_file(fs::path{"stories"} / (story.story_id + ".json"), json::write_pretty(story));
}

VaultBuilder& VaultBuilder::add_interview(const records::InterviewSession& session) {
  return write_file(fs::path{"interviews"} / (session.interview_id + ".json"),
                    json::write_pretty(session));
}

// Pass a relative path: joining an absolute one would discard vault_ and write outside the vault.
VaultBuilder& VaultBuilder::write_file(const fs::path& relative, std::string_view bytes) {
  write_file_at(vault_ / relative, bytes);
  return *this;
}

void VaultBuilder::write_file_at(const fs::path& target, std::string_view bytes) {
  fs::create_directories(target.parent_path());
  std::ofstream out{target, std::ios::binary | std::ios::trunc};
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A file that could not be opened is caught here too, because writing to it leaves the stream
  // failed. Throwing stops a test from running on an incomplete vault.
  if (!out) throw std::runtime_error("cannot write " + target.string());
}

}  // namespace tw::testing
