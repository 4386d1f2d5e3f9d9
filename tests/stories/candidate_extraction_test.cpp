// extract_resume_candidates end to end: the candidate files, the answer, the journal and the sync.
#include <gtest/gtest.h>

#include "support/vault_builder.hpp"

#include <filesystem>
#include <fstream>

#include "io_utils/json_file.hpp"
#include "records/candidate/story_candidate.hpp"
#include "services/import/line_marks.hpp"
#include "services/stories/candidate_extraction.hpp"
#include "stories/story_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using tw::testing::StoryVault;
using Strings = std::vector<std::string>;

constexpr const char* resume =
    "Jane Doe\n"
    "Professional Summary\n"
    "- Led many things in a summary that must be ignored\n"
    "Work Experience\n"
    "Senior Analyst | Acme Corp\n"
    "- Automated the weekly reporting in Python for 12 teams, cutting prep time 30%\n"
    "- Redesigned intake\n"
    "Skills\n"
    "- Built dashboards in Tableau for every region\n";

// Reads the files back from disk instead of relying on the answer. Directory order is not fixed,
// so with several candidates callers pick them by content, and the iterator throws when the folder
// is missing, so a run must have written something first. An unreadable file fails the test, but
// the rest are still returned.
std::vector<tw::records::StoryCandidate> stored_candidates(const fs::path& vault) {
  std::vector<tw::records::StoryCandidate> out;
  for (const auto& e : fs::directory_iterator(vault / "candidates")) {
    auto c = tw::io::read_json<tw::records::StoryCandidate>(e.path());
    EXPECT_TRUE(c.has_value());
    if (c) out.push_back(*c);
  }
  return out;
}

// Adds nothing to StoryVault; it gives these tests a suite name of their own, and GoogleTest
// builds a new fixture object for each.
class Extraction : public StoryVault {};

TEST_F(Extraction, WritesOneCandidatePerNewStatementThenNothing) {
  add_resume("source_a", resume);
  const auto first = call("extract_resume_candidates", {{"sourceId", "source_a"}});
  ASSERT_TRUE(first.ok) << first.value.dump();
  EXPECT_EQ(first.value["sourceId"], "source_a");
  EXPECT_EQ(first.value["createdCount"], 1);
  EXPECT_EQ(first.value["existingCount"], 0);
  EXPECT_EQ(first.value["message"], "Created 1 local story candidate from work-history content.");

  const auto stored = stored_candidates(vault());
  ASSERT_EQ(stored.size(), 1u);
  const auto& c = stored[0];
  const std::string claim =
      "Automated the weekly reporting in Python for 12 teams, cutting prep time 30%";
  EXPECT_EQ(c.claim, claim);
  EXPECT_EQ(c.candidate_id.rfind("candidate_", 0), 0u);
  ASSERT_EQ(c.source_refs.size(), 1u);
  // The id is built from the line number and the claim: line:6: and then 12 characters. A later
  // run recognises the statement by it, so a change in how it is made would turn known statements
  // into new ones.
  EXPECT_EQ(c.source_refs[0].fragment_id, tw::services::candidate_fragment_id(6, claim));
  EXPECT_EQ(c.source_refs[0].fragment_id.rfind("line:6:", 0), 0u);
  EXPECT_EQ(c.source_refs[0].fragment_id.size(), std::string("line:6:").size() + 12);
  // The heading is the role line above the bullet, not the section title.
  EXPECT_EQ(c.context.surrounding_heading, "Senior Analyst | Acme Corp");
  // These lists are compared as vectors, so their order is part of what is checked.
  EXPECT_EQ(c.context.skills,
            (Strings{"data analytics", "automation", "stakeholder management"}));
  EXPECT_EQ(c.context.tools, Strings{"Python"});
  EXPECT_EQ(c.context.metrics, (Strings{"12 teams", "30%"}));
  EXPECT_EQ(c.missing_fields,
            (Strings{"actions_and_decisions", "constraints", "lessons_learned",
                     "problem_or_opportunity"}));
  EXPECT_EQ(c.created_at, c.updated_at);
  EXPECT_EQ(c.revision, 1u);
  EXPECT_EQ(first.value["candidates"][0]["candidateId"], c.candidate_id);

  // The run was journaled and mirrored.
  EXPECT_TRUE(fs::is_empty(vault() / ".tellwick/operation-metrics/active"));
  const std::string log = file(".tellwick/operation-metrics/operations.jsonl");
  EXPECT_NE(log.find("extract_resume_candidates"), std::string::npos);
  EXPECT_NE(log.find("parse_and_write_candidates"), std::string::npos);
  auto db = this->db();
  EXPECT_EQ(tw::testing::query_int(db, "SELECT COUNT(*) FROM story_seeds"), 1);

  // Whatever its status, a known fragment is not written again.
  ASSERT_TRUE(call("set_story_candidate_status",
                   {{"candidateId", c.candidate_id}, {"status", "ignored"}})
                  .ok);
  const auto again = call("extract_resume_candidates", {{"sourceId", "source_a"}});
  ASSERT_TRUE(again.ok);
  EXPECT_EQ(again.value["createdCount"], 0);
  EXPECT_EQ(again.value["existingCount"], 1);
  EXPECT_EQ(again.value["message"],
            "No new local work-history candidates were found. Titles, summaries, skills, and "
            "other resume sections were ignored.");
  EXPECT_EQ(stored_candidates(vault()).size(), 1u);
}

// A resume saved by any editor or old system reads the same, whatever its line ends; the
// stored text is left as the file had it.
TEST_F(Extraction, EveryKindOfLineEndReadsTheResume) {
  const std::vector<std::string> resume_lines = {
      "Jane Roe", "Work Experience", "Data Lead | Acme Corp | 2019 \u2013 Present",
      "- Launched the mobile client, which increased weekly active users by 40%."};
  struct Case {
    const char* what;
    std::vector<std::string> ends;  // after each line, in turn
  };
  const std::vector<Case> cases = {
      {"LF", {"\n"}},
      {"CR LF", {"\r\n"}},
      {"CR alone (old Mac)", {"\r"}},
      {"NEL", {"\xC2\x85"}},
      {"line separator", {"\xE2\x80\xA8"}},
      {"paragraph separator", {"\xE2\x80\xA9"}},
      {"mixed", {"\r", "\xE2\x80\xA8", "\r\n", "\xC2\x85"}},
  };
  // Every case gets a source of its own in the same vault, from source_1 to source_7. Candidates
  // of earlier cases are still there, which is why the loop below filters by source id.
  int n = 0;
  for (const auto& c : cases) {
    std::string text;
    for (std::size_t i = 0; i < resume_lines.size(); ++i) text += resume_lines[i] + c.ends[i % c.ends.size()];
    const std::string id = "source_" + std::to_string(++n);
    add_resume(id, text);
    const auto answer = call("extract_resume_candidates", {{"sourceId", id}});
    ASSERT_TRUE(answer.ok) << c.what << ": " << answer.value.dump();
    EXPECT_EQ(answer.value["createdCount"], 1) << c.what << ": " << answer.value.dump();
    bool found = false;
    for (const auto& candidate : stored_candidates(vault())) {
      if (candidate.source_refs.empty() || candidate.source_refs[0].source_id != id) continue;
      found = true;
      EXPECT_EQ(candidate.claim, "Launched the mobile client, which increased weekly active users by 40%.") << c.what;
      EXPECT_EQ(candidate.source_refs[0].fragment_id.rfind("line:4:", 0), 0u) << c.what;
      EXPECT_EQ(candidate.context.surrounding_heading, resume_lines[2]) << c.what;
    }
    EXPECT_TRUE(found) << c.what;
    std::ifstream cached(vault() / ".tellwick" / "extraction-cache" / (id + ".txt"), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(cached), {}), text) << c.what;
  }
}

// The form the import kept beside the cached text is read with it: job titles in bold that begin
// with a word in the past are headings; without the file (a vault from before it), or with one
// made for another text, the words read alone.
TEST_F(Extraction, TheFormKeptBesideTheTextIsReadWithIt) {
  const std::string text =
      "Jane Roe\nExperience\nSupported Living Coordinator, Harbor Homes\n2019 - 2022\n"
      "Planned daily care for twelve residents with their families\n";
  // One entry for each of the five lines, counted from 0: entry 1 is Experience and entry 2 the
  // job title.
  tw::services::import::LineMarks marks(5);
  marks[1].bold = marks[2].bold = true;
  marks[1].size = 1.4f;
  struct Case {
    std::string id;
    std::string marks_file;  // none when empty
    std::optional<std::string> heading;
  };
  // The same marks written with 6 where the text calls for 5 stand for a file made for another
  // text. They are ignored without an error, and the heading is missing just as with no file.
  const std::vector<Case> cases = {
      {"source_formed", tw::services::import::encode_line_marks(marks, 5), "Supported Living Coordinator, Harbor Homes | 2019 - 2022"},
      {"source_unformed", "", std::nullopt},
      {"source_other_text", tw::services::import::encode_line_marks(marks, 6), std::nullopt},
  };
  for (const Case& c : cases) {
    add_resume(c.id, text);
    if (!c.marks_file.empty()) {
      std::ofstream(tw::services::import::line_marks_path(vault(), c.id), std::ios::binary) << c.marks_file;
    }
    const auto answer = call("extract_resume_candidates", {{"sourceId", c.id}});
    ASSERT_TRUE(answer.ok) << c.id << ": " << answer.value.dump();
    bool found = false;
    for (const auto& candidate : stored_candidates(vault())) {
      if (candidate.source_refs.empty() || candidate.source_refs[0].source_id != c.id) continue;
      // The run may give other candidates for this source, so the claim is matched as well.
      if (candidate.claim != "Planned daily care for twelve residents with their families") continue;
      found = true;
      EXPECT_EQ(candidate.context.surrounding_heading, c.heading) << c.id;
    }
    EXPECT_TRUE(found) << c.id;
  }
}

// Existing means a candidate that cites the source, even in second place and even if another run
// made it. The text gives 3 new ones and the foreign one is the fourth, so the answer lists 4.
TEST_F(Extraction, CountsAndListsEveryCandidateCitingTheSource) {
  add_resume("source_b",
             "Work History\n"
             "- Launched the partner program in three states\n"
             "- Launched the partner program in three states\n"
             "Reduced churn 10% for key clients. Improved renewals by 5% across regions.\n");
  // A candidate of another run that cites this source second.
  auto other = tw::testing::VaultBuilder::sample_candidate(7);
  other.source_refs.push_back({"source_b", "line:99:abcdefabcdef", "older"});
  builder().add_candidate(other);
  const auto run = call("extract_resume_candidates", {{"sourceId", "source_b"}});
  ASSERT_TRUE(run.ok) << run.value.dump();
  EXPECT_EQ(run.value["createdCount"], 3);
  EXPECT_EQ(run.value["existingCount"], 1);
  EXPECT_EQ(run.value["candidates"].size(), 4u);
  EXPECT_EQ(run.value["message"], "Created 3 local story candidates from work-history content.");
  std::set<std::string> stamps;
  // The foreign candidate is left out, as this run did not make it. Both stamps are joined into
  // one string, so a single entry in the set means that all candidates of the run carry the same
  // times.
  for (const auto& c : stored_candidates(vault()))
    if (c.candidate_id != other.candidate_id) stamps.insert(c.created_at + c.updated_at);
  EXPECT_EQ(stamps.size(), 1u);
}

// A resume that gives nothing says which lines it took for section titles and that none is a
// work-history title; once a work section gave candidates, a repeat run keeps the plain answer.
TEST_F(Extraction, NothingFoundSaysWhichSectionTitlesWereTaken) {
  // Each text comes with the whole message expected. Titles are quoted without their ## or **
  // marks and in the order of the text, and the wording changes between one title and several.
  // Work Experience(3) still counts as a work title, so that answer talks about the lines and not
  // about the title.
  const std::pair<std::string, std::string> cases[] = {
      {"Jane Doe\n## Summary\nEngineer.\n## Volunteer Experience\n- Delivered meals to 200 families\n"
       "**Education**\nState University\n",
       "No work-history candidates were found: Tellwick took \"Summary\", \"Volunteer Experience\" and "
       "\"Education\" for section titles, and none of them is a work-history title. Title the work section "
       "\"Experience\", \"Work Experience\" or \"Employment History\" and extract again."},
      {"Jane Doe\nSkills\nPython\n",
       "No work-history candidates were found: Tellwick took \"Skills\" for a section title, and it is not a "
       "work-history title. Title the work section \"Experience\", \"Work Experience\" or \"Employment History\" "
       "and extract again."},
      // A work section whose lines give no statement: the answer names it and advises no title.
      {"Jane Doe\nWork Experience(3)\nTen years of delivery across three countries.\nEducation\nState University\n",
       "No work-history candidates were found: Tellwick took \"Work Experience(3)\" and \"Education\" for section "
       "titles, but no line under the work-history title read as a statement of work (a line that begins with a "
       "bullet or with a verb such as \"Built\" or \"Led\"). Put each accomplishment on a line of its own under its "
       "role and extract again."},
      {"Jane Doe\nEngineer with ten years of delivery.\n",
       "No work-history candidates were found: Tellwick found no line it could take for a section title, so none "
       "is a work-history title. Title the work section \"Experience\", \"Work Experience\" or \"Employment "
       "History\" and extract again."},
  };
  int i = 0;
  for (const auto& [text, message] : cases) {
    const std::string id = "source_none_" + std::to_string(i++);
    add_resume(id, text);
    const auto answer = call("extract_resume_candidates", {{"sourceId", id}});
    ASSERT_TRUE(answer.ok) << answer.value;
    EXPECT_EQ(answer.value["createdCount"], 0);
    EXPECT_EQ(answer.value["message"], message);
  }
}

// All sources are set up first and then tried in turn in the same vault, so the check on the
// candidates folder after the loop covers every refusal at once.
TEST_F(Extraction, RefusesSourcesThatAreNotReady) {
  add_resume("source_partial", resume, tw::records::SourceType::resume,
             tw::records::ExtractionStatus::partial);
  add_resume("source_sample", resume, tw::records::SourceType::writing_sample);
  add_resume("source_no_text", "", tw::records::SourceType::resume, tw::records::ExtractionStatus::unsupported);
  auto no_path = tw::testing::VaultBuilder::sample_source(0);
  no_path.source_id = "source_nopath";
  no_path.extraction.text_path.reset();
  builder().add_source(no_path);
  // Writes the record alone; whether a text stands at the path is up to the lines around each use.
  const auto with_path = [&](const std::string& id, const std::string& path) {
    auto s = tw::testing::VaultBuilder::sample_source(0);
    s.source_id = id;
    s.extraction.text_path = path;
    builder().add_source(s);
  };
  // A real resume outside the vault, with the text that gives a candidate elsewhere, so a refusal
  // below is due to the path and not to bad content.
  builder().write_file_at(builder().scratch() / "outside.txt", resume);
  with_path("source_abs", (builder().scratch() / "outside.txt").string());
  // Starts with the cache folder, so comparing the beginning of the path would not be enough to
  // refuse it.
  with_path("source_climb", ".tellwick/extraction-cache/../../../outside.txt");
  with_path("source_elsewhere", "sources/outside.txt");
  fs::create_directories(vault() / ".tellwick/extraction-cache");
  // The path has the right form and place, so this gets io_error where the misplaced paths get
  // source_not_ready.
  fs::create_symlink(builder().scratch() / "outside.txt",
                     vault() / ".tellwick/extraction-cache/link.txt");
  with_path("source_link", ".tellwick/extraction-cache/link.txt");
  with_path("source_missing", ".tellwick/extraction-cache/missing.txt");
  // The bytes ff fe are not valid UTF-8, so the text is refused as a whole, though the words
  // around them would read well.
  add_resume("source_binary", "Work History\n- Led \xff\xfe the launch of things for 3 teams\n");

  struct Case {
    const char* id;
    const char* code;
    // Null where just the code is checked.
    const char* message;
  };
  const char* not_ready = "This source is not ready for that operation: ";
  const std::string missing = std::string(not_ready) + "Extracted text is missing.";
  // A record without a usable path is not ready, while a good path whose file cannot be read is an
  // io_error. An id that looks like a path gets the same answer as an unknown one.
  const Case cases[] = {
      {"source_partial", "source_not_ready",
       "This source is not ready for that operation: Text extraction must complete before "
       "candidate extraction."},
      {"source_no_text", "source_not_ready",
       "This source is not ready for that operation: No extractable text was found in this source. OCR is not "
       "enabled yet."},
      {"source_sample", "source_not_ready",
       "This source is not ready for that operation: Only resume sources can use resume "
       "candidate extraction."},
      {"source_nopath", "source_not_ready", missing.c_str()},
      {"source_abs", "source_not_ready", missing.c_str()},
      {"source_climb", "source_not_ready", missing.c_str()},
      {"source_elsewhere", "source_not_ready", missing.c_str()},
      {"source_link", "io_error",
       "File operation failed: .tellwick/extraction-cache/link.txt: is a symbolic link; links inside a vault are not followed"},
      {"source_missing", "io_error", nullptr},
      {"source_binary", "io_error", nullptr},
      {"source_unknown", "source_not_found", "The requested source record was not found."},
      {"../metadata/source_a", "source_not_found", "The requested source record was not found."},
  };
  for (const Case& c : cases) {
    const auto answer = call("extract_resume_candidates", {{"sourceId", c.id}});
    EXPECT_EQ(answer.code(), c.code) << c.id << ": " << answer.value.dump();
    if (c.message) EXPECT_EQ(answer.message(), c.message) << c.id;
  }
  // No refusal may get as far as making the candidates folder.
  EXPECT_FALSE(fs::exists(vault() / "candidates"));
  // A folder that is not a vault is refused, and the check after it shows that no journal folder
  // was started there.
  EXPECT_EQ(call("extract_resume_candidates",
                 {{"vaultPath", builder().scratch().string()}, {"sourceId", "source_a"}})
                .code(),
            "not_a_vault");
  EXPECT_FALSE(fs::exists(builder().scratch() / ".tellwick"));
}

// A cache folder that is a link to elsewhere is not followed.
TEST_F(Extraction, LinkedCacheFolderIsRefused) {
  fs::create_directories(builder().scratch() / "elsewhere");
  fs::create_directories(vault() / ".tellwick");
  fs::create_directory_symlink(builder().scratch() / "elsewhere",
                               vault() / ".tellwick/extraction-cache");
  // Writes its text through the link, so the link has to exist first; the check after it shows
  // that the text can be reached and that the refusal is about the link alone.
  add_resume("source_a", resume);
  ASSERT_TRUE(fs::exists(builder().scratch() / "elsewhere/source_a.txt"));
  EXPECT_EQ(call("extract_resume_candidates", {{"sourceId", "source_a"}}).message(),
            "File operation failed: .tellwick/extraction-cache: is a symbolic link; links inside a vault are not followed");
}

// A broken, unrelated story is skipped by the sync after the command and named in the journal;
// the command's answer and files stand.
TEST_F(Extraction, BrokenUnrelatedRecordIsSkippedAndReported) {
  add_resume("source_a", resume);
  builder().write_file("stories/story_broken.json", "{\"schemaVersion\": 1,");
  const auto answer = call("extract_resume_candidates", {{"sourceId", "source_a"}});
  EXPECT_TRUE(answer.ok) << answer.value.dump();
  EXPECT_EQ(stored_candidates(vault()).size(), 1u);
  EXPECT_TRUE(tw::testing::reported_skipped(vault(), "stories/story_broken.json"));
  const std::string log = file(".tellwick/operation-metrics/operations.jsonl");
  // A skipped record is not a failure: nothing in the journal may be marked as failed because of
  // it.
  EXPECT_EQ(log.find("\"failed\""), std::string::npos) << log;
}

}  // namespace
