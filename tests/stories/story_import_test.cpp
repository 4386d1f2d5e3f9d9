// The story-response import: the strict answer reader and its refusals, the story it builds
// from local evidence, the links it writes, and a second import revising the same story.
#include <gtest/gtest.h>

#include <iconv.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>

#include "io_utils/json_file.hpp"
#include "json/record.hpp"
#include "records/candidate/story_candidate.hpp"
#include "records/interview/interview_session.hpp"
#include "records/story/story_synthesis_response.hpp"
#include "services/privacy/entity_registry.hpp"
#include "services/stories/story_evidence.hpp"
#include "services/stories/story_files.hpp"
#include "services/stories/story_import.hpp"
#include "story_fixture.hpp"

namespace {

namespace fs = std::filesystem;
namespace r = tw::records;
namespace s = tw::services;
using nlohmann::json;
using tw::testing::VaultBuilder;

// Builds an answer that passes the strict reader yet has a flaw for most cleaning steps: padded
// title and summary, a constraint list with a blank and a repeat, a decision repeating an action,
// a claim restating a metric, a claim naming a field that matches nothing. Expected counts and
// texts in the tests below depend on these details, so a change here moves them. json::array() is
// spelled out where a brace list would leave nlohmann to choose between array and object.
json good_answer() {
  return json{{"title", "  Cut report time for twelve teams  "},
              {"summary", " Rolled out shared reporting. "},
              {"situation", "Reports took days."},
              {"problem", "Every team built its own."},
              {"constraints", {"Small budget", "", "small budget!"}},
              {"responsibilities", {"Owned the rollout"}},
              {"actions", {"Automated the checks", "Trained the team"}},
              {"decisions", {"automated the checks."}},
              {"toolsAndSystems", {"SQL"}},
              {"stakeholders", {"Finance"}},
              {"outcomes", {"Reports in hours"}},
              {"metrics", json::array({{{"statement", "Cut report time by 40%"}, {"evidenceLevel", "user_estimate"}},
                                       {{"statement", "Reached 12 teams"}, {"evidenceLevel", "confirmed_fact"}}})},
              {"lessonsLearned", json::array()},
              {"operatingPhilosophy", json::array()},
              {"claims", json::array({{{"statement", " cut report time by 40 % "},
                                       {"evidenceLevel", "confirmed_fact"},
                                       {"supportingFields", {"source_claim", "metrics_and_evidence"}}},
                                      {{"statement", "Nobody objected"},
                                       {"evidenceLevel", "confirmed_fact"},
                                       {"supportingFields", {"stakeholders_unknown"}}},
                                      {{"statement", "It took a quarter"},
                                       {"evidenceLevel", "uncertain"},
                                       {"supportingFields", {"constraints", "constraints"}}}})}};
}

// Gives its tests a vault that is ready for a first import: an entity registry, one candidate and
// one finished interview that points at it. The import gets only an interview id and a file path,
// so whatever a test wants it to see has to be saved in the vault first.
class StoryImport : public tw::testing::StoryVault {
 protected:
  // Checks here use EXPECT because gtest's ASSERT macros return from the function and cannot be
  // used in a constructor.
  StoryImport() {
    EXPECT_TRUE(s::privacy::save_entity_registry(vault(), s::new_entity_registry("vault_1")));
    candidate = VaultBuilder::sample_candidate(1);
    // With no role linked beforehand, the import has to work the role out from the heading set
    // below. The first test then checks that the candidate received the story's role ids.
    candidate.context.role_ids.clear();
    // Listed out of order on purpose: the story's entity ids are expected sorted, with alpha
    // before zeta.
    candidate.context.entity_ids = {"entity_zeta", "entity_alpha"};
    candidate.context.surrounding_heading = "Globex | Staff Engineer | 2019 - 2021";
    // Adds to the one source reference the sample candidate already has, which gives the two
    // source fragments that open the story's evidence.
    candidate.source_refs.push_back({"source_two", "line:9:abcd", "Second fragment"});
    // Saved after the edits above, since later changes to the member do not reach the vault on
    // their own.
    builder().add_candidate(candidate);
    interview.interview_id = "interview_one";
    interview.candidate_ids = {candidate.candidate_id};
    // An interview still marked active is refused, so the fixture starts from a status the import
    // accepts.
    interview.status = r::InterviewStatus::ready_for_synthesis;
    // Makes one interview turn. The turn type follows the actor, so a user turn is an answer and
    // an agent turn a question; skips and "do not remember" replies are covered by a separate
    // helper further down.
    auto turn = [](std::string id, r::TurnActor actor, std::vector<std::string> fields,
                   std::optional<r::AnswerClassification> c) {
      r::InterviewTurn t;
      t.turn_id = std::move(id);
      t.actor = actor;
      t.turn_type = actor == r::TurnActor::user ? r::TurnType::answer : r::TurnType::question;
      t.text = "text of " + t.turn_id;
      t.target_fields = std::move(fields);
      t.answer_classification = c;
      t.created_at = "2026-03-01T10:00:00Z";
      return t;
    };
    // The target fields are what later tie a reply to a claim. t2 backs claims on
    // metrics_and_evidence, t3 those on constraints, and t4 sits under stakeholders without a
    // classification. t1 shares its field with t2, so it would show up as extra support if the
    // agent's questions were counted.
    interview.turns = {turn("t1", r::TurnActor::agent, {"metrics_and_evidence"}, std::nullopt),
                       turn("t2", r::TurnActor::user, {"metrics_and_evidence"}, r::AnswerClassification::confirmed_fact),
                       turn("t3", r::TurnActor::user, {"constraints"}, r::AnswerClassification::uncertain),
                       turn("t4", r::TurnActor::user, {"stakeholders"}, std::nullopt)};
    interview.created_at = interview.updated_at = "2026-03-01T10:00:00Z";
    save_interview();
  }
  // Writes the member as it stands over the saved interview. This also undoes what an import wrote
  // there, such as the completed status and the story link.
  void save_interview() { builder().add_interview(interview); }
  // Writes the answer as one-line JSON and returns its path. Tests that prepare several answers
  // before importing them need a different name for each, or the last one written would stand for
  // all.
  std::string answer_file(const json& answer, const std::string& name = "answer.json") {
    const fs::path path = builder().scratch() / name;
    tw::testing::write_file(path, answer.dump());
    return path.string();
  }
  // Goes through the named command with a JSON request rather than calling the service, so the
  // tests see the codes, messages and fields a caller of the command gets.
  tw::testing::CommandAnswer import(const std::string& path, const std::string& interview_id = "interview_one") {
    return call("import_story_response", {{"request", {{"interviewId", interview_id}, {"responsePath", path}}}});
  }
  // Working copies of the saved records. The interview holds the candidate's id, so a changed id
  // has to be updated in both.
  r::StoryCandidate candidate;
  r::InterviewSession interview;
};

// Runs one story through its life in a fixed order: created, edited by the user, revised, damaged,
// removed. Each stage starts from the files the previous one left, so the stages cannot be
// reordered or run alone.
TEST_F(StoryImport, FirstImportCreatesAndSecondRevisesTheSameStory) {
  // The same file serves every import in this test, so any difference between the results comes
  // from the state of the vault.
  const std::string path = answer_file(good_answer());
  auto first = import(path);
  ASSERT_TRUE(first.ok) << first.value;
  EXPECT_EQ(first.value["created"], true);
  EXPECT_EQ(first.value["message"], "Story response validated and saved as a reviewable Tellwick story.");
  // Both names come from the heading "Globex | Staff Engineer | 2019 - 2021"; the answer file
  // names neither.
  EXPECT_EQ(first.value["story"]["roleTitle"], "Staff Engineer");
  EXPECT_EQ(first.value["story"]["organizationName"], "Globex");
  // The import chooses the id, so it is taken from the reply and used below to find files, links
  // and the database row.
  const std::string id = first.value["story"]["storyId"];

  r::StoryRecord story = *tw::io::read_json<r::StoryRecord>(s::story_file_path(vault(), id));
  EXPECT_EQ(story.title, "Cut report time for twelve teams");
  EXPECT_EQ(story.status, r::StoryStatus::ready_for_review);
  EXPECT_EQ(story.story_type, r::StoryType::decision);  // decisions given, no keyword
  ASSERT_EQ(story.role_ids.size(), 1u);
  // The story should list the candidate's two entities plus the organization of its role. That
  // third id is made during the import, so it is read from the role file and the expected list is
  // sorted afterwards to match the stored order.
  std::vector<std::string> entities{"entity_alpha", "entity_zeta"};
  entities.push_back(tw::io::read_json<r::RoleRecord>(vault() / "roles" / (story.role_ids[0] + ".json"))
                          ->organization_entity_id);
  std::sort(entities.begin(), entities.end());
  EXPECT_EQ(story.entity_ids, entities);
  EXPECT_EQ(story.content.summary, "Rolled out shared reporting.");
  // "Small budget" and "small budget!" have the same letters and digits, so the first is kept as
  // written; the blank entry is dropped.
  EXPECT_EQ(story.content.constraints, std::vector<std::string>{"Small budget"});
  // Actions and decisions share one list, actions first. The decision "automated the checks."
  // matches the first action once case and punctuation are ignored, so two entries remain out of
  // three.
  EXPECT_EQ(story.content.actions_and_decisions, (std::vector<std::string>{"Automated the checks", "Trained the team"}));
  // Both metrics stay in the content even though the 40% one repeats a claim; that overlap matters
  // only when the claims are built.
  EXPECT_EQ(story.content.metrics, (std::vector<std::string>{"Cut report time by 40%", "Reached 12 teams"}));
  EXPECT_EQ(story.content.skills_demonstrated, candidate.context.skills);

  // Two fragments, then the three user replies; the agent's question gives none.
  ASSERT_EQ(story.evidence.size(), 5u);
  EXPECT_EQ(story.evidence[0].evidence_type, r::EvidenceType::source_fragment);
  EXPECT_EQ(story.evidence[1].source_id, "source_two");
  // The reply's classification picks the evidence type: t2, a confirmed fact, becomes a user
  // confirmation, while t3, marked uncertain, stays a plain interview answer.
  EXPECT_EQ(story.evidence[2].evidence_type, r::EvidenceType::user_confirmation);
  EXPECT_EQ(story.evidence[2].locator, "interview:interview_one/turn:t2");
  EXPECT_EQ(story.evidence[3].evidence_type, r::EvidenceType::interview_answer);
  // Replies are located by interview and turn, so the evidence made from t4 has no source id,
  // unlike the fragments.
  EXPECT_FALSE(story.evidence[4].source_id.has_value());

  // Three answer claims and one metric not yet stated (the 40% metric repeats the first claim).
  ASSERT_EQ(story.claims.size(), 4u);
  // Claims keep the answer's order, with metrics not already stated after them, so the indexes
  // below follow good_answer().
  const auto& c = story.claims;
  EXPECT_EQ(c[0].text, "cut report time by 40 %");
  EXPECT_EQ(c[0].classification, r::ClaimClassification::confirmed_fact);
  // Support is the union of the named fields: source_claim brings the two fragments and
  // metrics_and_evidence brings t2, three ids in all, stored sorted.
  EXPECT_EQ(c[0].evidence_ids.size(), 3u);
  EXPECT_TRUE(std::is_sorted(c[0].evidence_ids.begin(), c[0].evidence_ids.end()));
  // Field names have to match exactly. t4 is filed under "stakeholders", which does nothing for a
  // claim naming "stakeholders_unknown", so the claim is unsupported even though the answer called
  // it a confirmed fact.
  EXPECT_EQ(c[1].classification, r::ClaimClassification::unsupported);
  EXPECT_EQ(c[1].confidence, 0.0f);
  EXPECT_FALSE(c[1].included_by_default);
  EXPECT_EQ(c[1].notes, "No matching local evidence field was found for this claim.");
  // The claim names "constraints" twice, yet t3's evidence is listed once.
  EXPECT_EQ(c[2].evidence_ids, std::vector<std::string>{story.evidence[3].evidence_id});
  // An uncertain claim with matching evidence keeps a little confidence, 0.35, where one without
  // evidence gets 0. Both are classed as unsupported.
  EXPECT_EQ(c[2].confidence, 0.35f);
  EXPECT_EQ(c[2].classification, r::ClaimClassification::unsupported);
  EXPECT_EQ(c[3].text, "Reached 12 teams");
  // A metric names no supporting fields of its own, so it is backed by what is filed under
  // metrics_and_evidence, here t2 alone.
  EXPECT_EQ(c[3].evidence_ids, std::vector<std::string>{story.evidence[2].evidence_id});
  EXPECT_EQ(story.privacy_scan.content_revision, 1u);

  // The import also updates the records around the story. The candidate, the interview and the
  // role are read back from disk because the members of the fixture still hold the old state.
  auto linked_candidate = *tw::io::read_json<r::StoryCandidate>(vault() / "candidates" / (candidate.candidate_id + ".json"));
  EXPECT_EQ(linked_candidate.status, r::CandidateStatus::converted_to_story);
  EXPECT_EQ(linked_candidate.context.role_ids, story.role_ids);
  auto linked_interview = *tw::io::read_json<r::InterviewSession>(vault() / "interviews" / "interview_one.json");
  EXPECT_EQ(linked_interview.status, r::InterviewStatus::completed);
  EXPECT_EQ(linked_interview.story_id, id);
  auto role = *tw::io::read_json<r::RoleRecord>(vault() / "roles" / (story.role_ids[0] + ".json"));
  EXPECT_EQ(role.story_ids, std::vector<std::string>{id});
  // The same number is expected after the second import: the role already lists this story, so
  // linking it again must not raise the revision.
  EXPECT_EQ(role.revision, 2u);

  // The user archives and tags the story; a second import revises it and keeps those.
  story.status = r::StoryStatus::archived;
  // Tags and disclosure belong to the user and are not part of the answer, so a revision that
  // rebuilt the story from the answer alone would lose them. The edited record stays in memory for
  // the comparisons below.
  story.tags = {"kept"};
  story.disclosure.notes = "kept too";
  // Writes the user's edits directly, without raising the revision; the next import is what takes
  // it from 1 to 2.
  ASSERT_TRUE(s::write_story_pair(vault(), story));
  auto second = import(path);
  ASSERT_TRUE(second.ok) << second.value;
  EXPECT_EQ(second.value["created"], false);
  EXPECT_EQ(second.value["message"], "Story response validated and the existing Tellwick story was revised.");
  EXPECT_EQ(second.value["story"]["storyId"], id);
  // The user had archived the story, but a new import puts it back up for review, since its
  // content may have changed.
  EXPECT_EQ(second.value["story"]["status"], "ready_for_review");
  const r::StoryRecord revised = *tw::io::read_json<r::StoryRecord>(s::story_file_path(vault(), id));
  EXPECT_EQ(revised.revision, 2u);
  EXPECT_EQ(revised.created_at, story.created_at);
  EXPECT_EQ(revised.tags, story.tags);
  EXPECT_EQ(revised.disclosure, story.disclosure);
  EXPECT_EQ(tw::io::read_json<r::RoleRecord>(vault() / "roles" / (story.role_ids[0] + ".json"))->revision, 2u);
  // A directory entry has a non-empty file name, so this counts everything in the folder. Two is
  // the pair of files belonging to one story; a second story or a leftover temporary file would
  // raise it.
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(vault() / "stories")) files += entry.path().filename() != "";
  EXPECT_EQ(files, 2u);
  auto db_connection = db();
  // The row in the database has to follow the file, or lists read from it would show the earlier
  // revision.
  EXPECT_EQ(tw::testing::query_int(db_connection, "SELECT revision FROM stories WHERE story_id='" + id + "'"), 2);

  // The story file damaged: the import fails by its name and leaves it, with no second story.
  const std::string kept = tw::testing::read_file(s::story_file_path(vault(), id));
  // Cutting the text in half leaves the JSON object unclosed, so the file exists but cannot be
  // parsed. This must not be treated like a missing file, which would create a second story.
  tw::testing::write_file(s::story_file_path(vault(), id), kept.substr(0, kept.size() / 2));
  auto damaged = import(path);
  EXPECT_FALSE(damaged.ok);
  EXPECT_NE(damaged.message().find("stories/" + id + ".json"), std::string::npos) << damaged.message();
  // The broken file is left byte for byte, so what remains of the user's text can still be
  // recovered by hand.
  EXPECT_EQ(tw::testing::read_file(s::story_file_path(vault(), id)), kept.substr(0, kept.size() / 2));
  files = 0;
  for (const auto& entry : fs::directory_iterator(vault() / "stories")) files += entry.path().filename() != "";
  EXPECT_EQ(files, 2u);

  // The story file gone: a new story, and the interview points at it.
  fs::remove(s::story_file_path(vault(), id));
  // Only the JSON file was removed, while the interview still names the old id. A link to a story
  // that no longer exists leads to a new story with its own id rather than to an error.
  auto third = import(path);
  ASSERT_TRUE(third.ok) << third.value;
  EXPECT_EQ(third.value["created"], true);
  EXPECT_NE(third.value["story"]["storyId"], id);
}

// The files are prepared first, then the cases are run in one loop against the same valid
// interview, so each refusal is due to the answer file alone.
TEST_F(StoryImport, RefusalsCarryTheirDetailAndWriteNoStory) {
  const fs::path scratch = builder().scratch();
  // create_directories also makes the scratch folder if it is not there yet; mkfifo does not
  // create parent folders.
  fs::create_directories(scratch / "folder.json");
  // Opening a FIFO for reading normally waits until something writes to it, so an import that
  // opened the path before checking its kind would hang here instead of failing.
  ASSERT_EQ(::mkfifo((scratch / "fifo.json").c_str(), 0600), 0);
  // That is 16,777,217 bytes, one more than 16 MiB. The content is only spaces, yet the refusal
  // has to be about size, which shows that size is judged before the text.
  tw::testing::write_file(scratch / "huge.json", std::string(16 * 1024 * 1024 + 1, ' '));
  // The byte 0xFF cannot occur in UTF-8, so the file is broken as text although its JSON
  // punctuation is in order.
  tw::testing::write_file(scratch / "bytes.json", "{\"title\": \"\xff\"}");
  // The brackets balance, so this is well-formed JSON 200 levels deep. It has to come back as an
  // ordinary refusal and not exhaust the stack.
  tw::testing::write_file(scratch / "deep.json", std::string(200, '[') + std::string(200, ']'));
  // Applies one edit to a fresh good answer, so each case differs from a valid file in just the
  // thing it tests.
  auto changed = [](auto edit) {
    json a = good_answer();
    edit(a);
    return a;
  };
  const std::string contract = "The story synthesis response is invalid: the response did not match the required JSON contract: ";
  struct Case {
    std::string path;
    std::string message;  // exact, or a prefix when `prefix`
    bool prefix = false;
  };
  // Messages are compared whole where the import words them itself, and by prefix where the
  // parser's own words or a device's details follow. The title in long.json shows that length is
  // measured before trimming: 2 + 238 + 2 = 242 characters is refused, though 238 would remain
  // once trimmed. In order.json the title and a metric are both blank, and the title is the one
  // reported.
  const Case cases[] = {
      {(scratch / "none.json").string(), "The story synthesis response is invalid: the selected response file does not exist"},
      {(scratch / "folder.json").string(),
       "The story synthesis response is invalid: the selected response file is not a regular file: it is a folder. "
       "Save the answer as a file and choose that file"},
      {(scratch / "fifo.json").string(),
       "The story synthesis response is invalid: the selected response file is not a regular file: it is a FIFO (named "
       "pipe). Save the answer as a file and choose that file"},
      {"/dev/zero", "The story synthesis response is invalid: the selected response file is not a regular file: it is a "
                    "device", true},
      {"/dev/null", "The story synthesis response is invalid: the selected response file is not a regular file: it is a "
                    "device", true},
      {(scratch / "huge.json").string(), "The story synthesis response is invalid: the selected response file is too large"},
      {(scratch / "bytes.json").string(), contract, true},
      {(scratch / "deep.json").string(), contract + "JSON operation failed: ", true},
      {answer_file(changed([](json& a) { a["extra"] = 1; }), "extra.json"), contract + "JSON operation failed: unknown field", true},
      {answer_file(changed([](json& a) { a["claims"][0].erase("supportingFields"); }), "nofields.json"),
       contract + "JSON operation failed: missing field `supportingFields`", true},
      {answer_file(changed([](json& a) { a["title"] = " \t "; }), "blank.json"),
       "The story synthesis response is invalid: title cannot be empty"},
      {answer_file(changed([](json& a) { a["title"] = "  " + std::string(238, 'x') + "  "; }), "long.json"),
       "The story synthesis response is invalid: title cannot exceed 240 characters"},
      {answer_file(changed([](json& a) { a["claims"][1]["statement"] = " "; }), "claim.json"),
       "The story synthesis response is invalid: claim statements cannot be empty"},
      {answer_file(changed([](json& a) { a["metrics"][0]["statement"] = ""; a["title"] = ""; }), "order.json"),
       "The story synthesis response is invalid: title cannot be empty"},
      {answer_file(changed([](json& a) { a["metrics"][1]["statement"] = "\n"; }), "metric.json"),
       "The story synthesis response is invalid: metric statements cannot be empty"},
  };
  for (const Case& c : cases) {
    auto answer = import(c.path);
    // The code and message can be read only from a failed call, so an import that wrongly succeeds
    // stops the test here.
    ASSERT_FALSE(answer.ok) << c.path;
    EXPECT_EQ(answer.code(), "invalid_story_response") << c.path;
    if (c.prefix)
      EXPECT_TRUE(answer.message().starts_with(c.message)) << c.path << ": " << answer.message();
    else
      EXPECT_EQ(answer.message(), c.message) << c.path;
  }
  // Checked before the successful import below, which creates these folders. A missing roles
  // folder shows that no role was made ahead of a refusal.
  EXPECT_FALSE(fs::exists(vault() / "stories"));
  EXPECT_FALSE(fs::exists(vault() / "roles"));
  // A title of exactly 240 characters passes.
  EXPECT_TRUE(import(answer_file(changed([](json& a) { a["title"] = std::string(240, 'y'); }), "ok.json")).ok);
}

// Answers saved as chat tools and editors save them: the answer is read through a byte-order
// mark and out of one fenced block; what is not an answer is named before the parser's words.
TEST_F(StoryImport, AnswersSavedByChatToolsAndEditorsAreReadOrTheirShapeIsNamed) {
  const std::string compact = good_answer().dump();
  // The indented form spreads over many lines, which the line-end, fence and indentation cases
  // need; the compact form is a single line.
  const std::string pretty = good_answer().dump(2);
  const auto crlf = [](std::string text) {
    std::string out;
    for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
  };
  // As Notepad's "Unicode" save and iconv write it: UTF-16 with its byte-order mark.
  const auto utf16 = [](const std::string& text) {
    // iconv_open takes the target encoding first and the source second.
    iconv_t cd = ::iconv_open("UTF-16", "UTF-8");
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
    // One UTF-8 byte gives at most two bytes of UTF-16, so twice the input is enough for the text;
    // the 4 extra bytes leave room for the two-byte mark.
    std::string out(text.size() * 2 + 4, '\0');
    // iconv takes a non-const input pointer but does not change the bytes it reads.
    char* in = const_cast<char*>(text.data());
    std::size_t in_left = text.size();
    char* to = out.data();
    std::size_t out_left = out.size();
    EXPECT_NE(::iconv(cd, &in, &in_left, &to, &out_left), static_cast<std::size_t>(-1));
    ::iconv_close(cd);
    // iconv counts out_left down as it writes, so the difference is the length used. Ten ASCII
    // characters get a 24-byte buffer, fill 2 + 20 = 22 bytes and leave 2, which are cut off here.
    out.resize(out.size() - out_left);
    return out;
  };
  // As a word processor's smart quotes (TextEdit, Word, a notes app) turn every straight quote:
  // an opening one after a space or a bracket, a closing one elsewhere.
  const auto smart = [](const std::string& text) {
    std::string out;
    // Starts as a space so that a quote at the very beginning counts as an opening one.
    char before = ' ';
    for (char c : text) {
      // In {"a": "b"} the quotes after the brace and after the space open, and those after a and b
      // close. A quote following a backslash gets the closing form, even where it opens a quoted
      // word inside a string.
      if (c == '"') out += std::string_view(" \t\n{[:,").find(before) != std::string_view::npos ? "\u201C" : "\u201D";
      else out += c;
      before = c;
    }
    return out;
  };
  // As a web chat's page hands over its indentation when copied: non-breaking spaces.
  const auto nbsp_indent = [](const std::string& text) {
    std::string out;
    bool line_start = true;
    for (char c : text) {
      // Only the spaces before a line's first other character are replaced. Skipping the update
      // below keeps line_start true through the whole indent, while spaces inside strings stay
      // plain.
      if (line_start && c == ' ') {
        out += "\u00A0";
        continue;
      }
      line_start = c == '\n';
      out += c;
    }
    return out;
  };
  json quoted = good_answer();
  // The inner quotes are written as \" in the JSON. After smart() they are curly quotes behind a
  // backslash, which the reader must still take as part of the string and not as its end.
  quoted["summary"] = "Rolled out \"shared\" reporting.";
  struct Case {
    const char* what;
    std::string bytes;
    std::string refusal;  // empty: imported
  };
  const std::string contract = "The story synthesis response is invalid: the response did not match the required JSON contract: ";
  // Shared ending of the two refusals for text that was repaired and still failed. The parser's
  // words come last, after the cause the user can act on.
  const std::string copied = "as a chat window or word processor copies them, and even read with those put right it is not "
                             "the answer's JSON; copy the answer with the chat tool's copy button, or save it from a plain "
                             "text editor: JSON operation failed: ";
  // A refusal names the file's shape first and the parser's complaint after it. In the last case
  // the NUL follows 10 bytes, and positions count from 1, hence byte 11. The NULs are appended as
  // std::string(n, '\0') because a string built from a plain literal would end at the first one.
  // crlf() is applied last in the combined case, since nbsp_indent() finds line starts by '\n'.
  const Case cases[] = {
      {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF" + pretty, ""},
      {"a fenced block alone", "```json\n" + pretty + "\n```\n", ""},
      {"prose, then the fenced block", "Here is the story as JSON:\n\n```json\n" + pretty + "\n```\n", ""},
      {"prose around the fence, Windows line ends, a mark", "\xEF\xBB\xBF" + crlf("Sure!\n```JSON\n" + pretty + "\n```\nLet me know.\n"), ""},
      {"an indented fence without a language", "  ```\n" + compact + "\n  ```", ""},
      {"old Mac line ends around the fence", "Here it is:\r```json\r" + compact + "\r```\rDone.\r", ""},
      {"Unicode line separators around the fence", "```json\u2028" + compact + "\u2029```", ""},
      {"two fenced blocks", "```json\n" + compact + "\n```\nor shorter:\n```json\n{}\n```\n",
       contract + "the file holds 2 fenced blocks (```); keep only the one with the answer's JSON: JSON operation failed: "},
      {"a fence never closed", "```json\n" + compact + "\n",
       contract + "the file opens a fenced block (```) that is never closed: JSON operation failed: "},
      {"UTF-16", utf16(pretty), contract + "the file is saved as UTF-16 text; save it as UTF-8: "},
      {"Latin-1", "{\"title\": \"Caf\xE9\"}", contract + "the file is not UTF-8 text; save it as UTF-8: "},
      {"prose with no JSON", "I could not write the story because the interview was too short.",
       contract + "the file holds text with no JSON in it: JSON operation failed: expected value at line 1 column 1"},
      {"prose before unfenced JSON", "Here you go: " + compact,
       contract + "the file holds text before its JSON; keep only the JSON answer: JSON operation failed: "},
      {"an empty file", "\n", contract + "the file is empty: JSON operation failed: "},
      {"a tilde fence", "~~~json\n" + pretty + "\n~~~\n", ""},
      {"prose, then a longer tilde fence", "Here is the story:\n\n~~~~ json\n" + pretty + "\n~~~~\nDone.\n", ""},
      {"two tilde fences", "~~~\n" + compact + "\n~~~\n~~~\n{}\n~~~\n",
       contract + "the file holds 2 fenced blocks (~~~); keep only the one with the answer's JSON: JSON operation failed: "},
      {"smart quotes of a word processor", smart(quoted.dump(2)), ""},
      {"indentation of non-breaking spaces", nbsp_indent(pretty), ""},
      {"both, in a fence, Windows line ends", crlf("```json\n" + nbsp_indent(smart(pretty)) + "\n```\n"), ""},
      {"smart quotes on what is still no answer", smart(R"({"title": "Cut report time", "summary": )"),
       contract + "the file holds curly quotes (\u201C \u201D) where JSON has straight ones (\"), " + copied},
      {"non-breaking spaces on what is still no answer", nbsp_indent("{\n  \"title\": \"x\"\n}"),
       contract + "the file holds non-breaking spaces where JSON has plain ones, " + copied + "missing field"},
      {"a trailing NUL", pretty + std::string(1, '\0'),
       contract + "the file ends with a NUL character (a zero byte) after its text, as some tools pad a file; save the "
                  "answer again without it: "},
      {"NULs padding the end", pretty + std::string(4, '\0'),
       contract + "the file ends with 4 NUL characters (zero bytes) after its text, as some tools pad a file; save the "
                  "answer again without them: "},
      {"a NUL inside", compact.substr(0, 10) + std::string(1, '\0') + compact.substr(10),
       contract + "the file holds a NUL character (a zero byte) at byte 11; save the answer again as plain UTF-8 text: "},
  };
  // Gives each case its own file name, so no case reads bytes left by another.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path path = builder().scratch() / ("saved" + std::to_string(n++) + ".json");
    tw::testing::write_file(path, c.bytes);
    auto answer = import(path.string());
    if (c.refusal.empty()) {
      // Successful cases share one interview, so the first creates the story and later ones revise
      // it. For that reason the title is checked and not whether a story was created.
      ASSERT_TRUE(answer.ok) << answer.message();
      // What is inside the strings is read as written, whatever quotes stood round it.
      EXPECT_EQ(answer.value["story"]["title"], "Cut report time for twelve teams") << answer.value;
      continue;
    }
    ASSERT_FALSE(answer.ok);
    EXPECT_EQ(answer.code(), "invalid_story_response");
    EXPECT_TRUE(answer.message().starts_with(c.refusal)) << answer.message();
  }
}

// A bullet with no role heading above it, or under a heading that names no role, is imported as
// a story without a role, and the answer says why; the rest of the answer keeps its form.
TEST_F(StoryImport, ABulletWithoutARoleHeadingBecomesAStoryWithoutARole) {
  const std::string path = answer_file(good_answer());
  // Dates alone name neither an organization nor a role title, so there is a heading to quote in
  // the warning but no role to build from it.
  candidate.context.surrounding_heading = "2019 - 2021";
  builder().add_candidate(candidate);
  const auto dated = import(path);
  ASSERT_TRUE(dated.ok) << dated.value;
  EXPECT_EQ(dated.value["roleWarning"],
            "The story was saved without a role: \"2019 - 2021\" does not clearly identify both an organization "
            "and a role title.");
  EXPECT_TRUE(dated.value["story"]["roleId"].is_null());
  // A failed role lookup must leave nothing half made, not even an empty roles folder.
  EXPECT_FALSE(fs::exists(vault() / "roles"));
  fs::remove_all(vault() / "stories");
  // The import wrote the story link to the vault and not to this member, so saving the member
  // again is what removes it. With the stories folder gone too, the next part starts from a first
  // import.
  interview.story_id.reset();
  save_interview();

  // No heading at all is a separate case from an unusable one and has its own warning, with
  // nothing to quote.
  candidate.context.surrounding_heading.reset();
  builder().add_candidate(candidate);
  const auto imported = import(path);
  ASSERT_TRUE(imported.ok) << imported.value;
  EXPECT_EQ(imported.value["created"], true);
  EXPECT_EQ(imported.value["roleWarning"],
            "The story was saved without a role: the work-history bullet has no nearby role heading.");
  // The four fields are created, message, story and roleWarning: the warning is added beside the
  // usual three and replaces none of them.
  EXPECT_EQ(imported.value.size(), 4u) << imported.value;
  EXPECT_TRUE(imported.value["story"]["roleTitle"].is_null());
  EXPECT_TRUE(imported.value["story"]["organizationName"].is_null());
  const std::string id = imported.value["story"]["storyId"];
  const r::StoryRecord story = *tw::io::read_json<r::StoryRecord>(s::story_file_path(vault(), id));
  EXPECT_TRUE(story.role_ids.empty());
  // Without a role there is no organization to add, so only the candidate's own two entities
  // remain, still sorted.
  EXPECT_EQ(story.entity_ids, (std::vector<std::string>{"entity_alpha", "entity_zeta"}));
  EXPECT_FALSE(fs::exists(vault() / "roles"));
  const auto converted = *tw::io::read_json<r::StoryCandidate>(vault() / "candidates" / (candidate.candidate_id + ".json"));
  // A missing role does not stop the conversion: the candidate is marked as converted and the
  // interview linked, just as with a role.
  EXPECT_EQ(converted.status, r::CandidateStatus::converted_to_story);
  EXPECT_TRUE(converted.context.role_ids.empty());
  EXPECT_EQ(tw::io::read_json<r::InterviewSession>(vault() / "interviews" / "interview_one.json")->story_id, id);
  // Importing again revises the same role-less story.
  const auto again = import(path);
  ASSERT_TRUE(again.ok) << again.value;
  // Finding the earlier story must not depend on a role, or a role-less story would be duplicated
  // by each new import.
  EXPECT_EQ(again.value["created"], false);
  EXPECT_EQ(again.value["story"]["storyId"], id);
}

TEST_F(StoryImport, InterviewAndCandidateMustBeThere) {
  const std::string path = answer_file(good_answer());
  // The second id would lead to the real interview file if it were simply joined to the interviews
  // folder. It has to be reported as not found, like an id that does not exist, and so must the
  // others with path characters.
  for (const char* id : {"missing", "../interviews/interview_one", "a:b", ".."})
    EXPECT_EQ(import(path, id).code(), "interview_not_found") << id;
  interview.status = r::InterviewStatus::active;
  save_interview();
  EXPECT_EQ(import(path).message(),
            "The story synthesis response is invalid: complete the guided interview pass before importing a story response");
  interview.status = r::InterviewStatus::completed;
  // Aimed at the real candidate file through a path, so a lookup that joined the id without
  // checking it would succeed. The completed status is accepted here, as the refusal is about the
  // candidate.
  interview.candidate_ids = {"../candidates/" + candidate.candidate_id};
  save_interview();
  EXPECT_EQ(import(path).code(), "candidate_not_found");
  // An interview without candidates gets the same code as one whose candidate cannot be found.
  interview.candidate_ids.clear();
  save_interview();
  EXPECT_EQ(import(path).code(), "candidate_not_found");
  EXPECT_FALSE(fs::exists(vault() / "stories"));
}

TEST(StoryImportRules, StoryTypeFromTheFirstRuleThatHolds) {
  struct Case {
    const char* title;
    const char* summary;
    const char* problem;
    bool decisions;
    r::StoryType type;
  };
  // Most rows also carry a word for a later rule, which pins the order. The first has "lesson",
  // "decision" and a decisions list, yet "FAILED" in the problem wins, whatever its case. Given
  // decisions are enough without a keyword, as in "Plain". "Lead" alone matches no rule and falls
  // through to accomplishment.
  const Case cases[] = {
      {"A lesson", "the decision", "it FAILED", true, r::StoryType::failure},
      {"What I learned", "conflict", "", false, r::StoryType::lesson},
      {"Resistance", "a decision", "", false, r::StoryType::conflict},
      {"Plain", "", "", true, r::StoryType::decision},
      {"New workflow", "technical", "", false, r::StoryType::process_change},
      {"Systems", "leadership", "", false, r::StoryType::technical_delivery},
      {"Scaled ", "the team", "", false, r::StoryType::leadership},
      {"Lead", "", "", false, r::StoryType::accomplishment},
  };
  for (const Case& c : cases) {
    r::StorySynthesisResponse a;
    a.title = c.title;
    a.summary = c.summary;
    a.problem = c.problem;
    if (c.decisions) a.decisions = {"x"};
    EXPECT_EQ(s::classify_story_type(a), c.type) << c.title;
  }
}

// A skip or a "do not remember" reply is filed under its field, yet backs no claim on its own.
TEST(StoryImportRules, RepliesThatToldNothingSupportNoClaim) {
  // Works on records in memory and calls the evidence and claim builders directly, so no vault or
  // answer file is needed.
  r::StoryCandidate candidate;
  candidate.source_refs.push_back({"source_one", "line:1:abcd", "Led the billing rebuild"});
  r::InterviewSession interview;
  interview.interview_id = "interview_one";
  // Every turn comes from the user; only the turn type separates a real answer from a reply that
  // told nothing.
  auto reply = [](std::string id, r::TurnType type, std::string field, std::string text,
                  std::optional<r::AnswerClassification> c) {
    r::InterviewTurn t;
    t.turn_id = std::move(id);
    t.actor = r::TurnActor::user;
    t.turn_type = type;
    t.text = std::move(text);
    t.target_fields = {std::move(field)};
    t.answer_classification = c;
    return t;
  };
  // t3 and t4 share a field, so a real answer and a skip meet there. t2 carries a classification
  // although it says nothing, which shows that a classification alone does not make a reply count.
  interview.turns = {
      reply("t1", r::TurnType::skip, "outcomes", "Skipped for now.", std::nullopt),
      reply("t2", r::TurnType::do_not_remember, "lessons_learned", "User does not remember.",
            r::AnswerClassification::uncertain),
      reply("t3", r::TurnType::answer, "metrics_and_evidence", "About four million a year",
            r::AnswerClassification::confirmed_fact),
      reply("t4", r::TurnType::skip, "metrics_and_evidence", "Skipped for now.", std::nullopt),
  };
  const s::StoryEvidenceSet evidence = s::build_story_evidence(candidate, interview);
  // One fragment and four replies: skips and "do not remember" replies are kept as evidence too.
  // They are set apart through unanswered_ids when claims are judged.
  ASSERT_EQ(evidence.evidence.size(), 5u);

  struct Case {
    std::vector<std::string> fields;
    r::EvidenceLevel level;
    r::ClaimClassification classification;
    float confidence;
    std::string note;
  };
  // Taken from the service's own constant, so rewording the note does not break this test.
  const std::string unanswered(s::unanswered_claim_note);
  const std::string estimate = "The user identified this as a reasonable estimate.";
  // Three outcomes are kept apart: replies that told nothing, real support, and no evidence at
  // all. For lessons_learned an uncertain level gives 0 and not the 0.35 an uncertain claim gets
  // from a real reply. With support, the answer's level sets the confidence, 1 for a confirmed
  // fact and 0.75 for an estimate.
  const Case cases[] = {
      // only a skip, or only a skip and a "do not remember": nothing the user said
      {{"outcomes"}, r::EvidenceLevel::confirmed_fact, r::ClaimClassification::unsupported, 0.0f, unanswered},
      {{"outcomes", "lessons_learned"}, r::EvidenceLevel::user_estimate, r::ClaimClassification::unsupported, 0.0f,
       unanswered},
      {{"lessons_learned"}, r::EvidenceLevel::uncertain, r::ClaimClassification::unsupported, 0.0f, unanswered},
      // one real answer or one source fragment beside them is support
      {{"metrics_and_evidence"}, r::EvidenceLevel::confirmed_fact, r::ClaimClassification::confirmed_fact, 1.0f, ""},
      {{"outcomes", "source_claim"}, r::EvidenceLevel::user_estimate, r::ClaimClassification::user_estimate, 0.75f,
       estimate},
      // no evidence at all keeps its own note
      {{"situation"}, r::EvidenceLevel::confirmed_fact, r::ClaimClassification::unsupported, 0.0f,
       "No matching local evidence field was found for this claim."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.fields));
    r::StorySynthesisResponse answer;
    // The statement is the same in each case, so the result can depend only on the level and the
    // fields.
    answer.claims = {{"Saved the company $4 million", c.level, c.fields}};
    const auto claims = s::build_story_claims(answer, evidence.index, evidence.unanswered_ids);
    ASSERT_EQ(claims.size(), 1u);
    EXPECT_EQ(claims[0].classification, c.classification);
    EXPECT_EQ(claims[0].confidence, c.confidence);
    // A claim is offered by default exactly when it has some support.
    EXPECT_EQ(claims[0].included_by_default, c.classification != r::ClaimClassification::unsupported);
    EXPECT_EQ(claims[0].notes, c.note);
  }
}

TEST(StoryImportRules, MetricsFoldIntoClaimsUnlessTheirLettersAndDigitsWereStated) {
  using Texts = std::vector<std::string>;
  struct Case {
    const char* what;
    Texts claims;
    Texts metrics;
    Texts expected;  // the claims' texts, in order
  };
  // Texts are compared by their lowercased ASCII letters and digits. "Café 2" and "Caf 2" both
  // reduce to "caf2", so that metric is left out, while "Cafe 2" gives "cafe2" and stays. "--",
  // "..." and "!" all reduce to nothing and count as equal, but "$5" keeps its 5. Claims are not
  // compared with each other, only metrics with what came before.
  const Case cases[] = {
      {"a metric restating a claim in other case and punctuation is left out",
       {"Cut report time by 40%"}, {"cut report-time by 40 %!", "Reached 12 teams"},
       {"Cut report time by 40%", "Reached 12 teams"}},
      {"repeated claims all stay; a metric repeating either is left out",
       {"Ship it", " ship it "}, {"SHIP IT", "Other"}, {"Ship it", "ship it", "Other"}},
      {"a metric repeating an earlier metric is left out, the first kept in its place",
       {}, {" 12 teams ", "3x faster", "12-teams", "3X Faster.", "twelve teams"},
       {"12 teams", "3x faster", "twelve teams"}},
      {"statements with no letters or digits are one and the same",
       {"--"}, {"...", "$5", "!"}, {"--", "$5"}},
      {"letters beyond ASCII are not compared, only the ASCII ones",
       {"Café 2"}, {"Caf 2", "Cafe 2"}, {"Café 2", "Cafe 2"}},
      {"nothing to fold", {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    r::StorySynthesisResponse answer;
    // "situation" is absent from the index below, so the answer's own claims get no evidence and
    // can be told apart from folded metrics.
    for (const std::string& text : c.claims) answer.claims.push_back({text, r::EvidenceLevel::confirmed_fact, {"situation"}});
    for (const std::string& text : c.metrics) answer.metrics.push_back({text, r::EvidenceLevel::user_estimate});
    // The ids are given in reverse order so that the sorted result is visible. The call below
    // passes no unanswered ids, so both count as support.
    const s::EvidenceIndex index{{"metrics_and_evidence", {"evidence_b", "evidence_a"}}};
    const auto claims = s::build_story_claims(answer, index);
    Texts texts;
    for (const r::StoryClaim& claim : claims) texts.push_back(claim.text);
    EXPECT_EQ(texts, c.expected);
    // A folded metric is judged by its own level against the metrics field's evidence.
    for (std::size_t i = c.claims.size(); i < claims.size(); ++i) {
      EXPECT_EQ(claims[i].classification, r::ClaimClassification::user_estimate);
      EXPECT_EQ(claims[i].evidence_ids, (Texts{"evidence_a", "evidence_b"}));
    }
    // The answer's claims fill the first places of the result, ahead of any folded metric.
    for (std::size_t i = 0; i < c.claims.size(); ++i) EXPECT_TRUE(claims[i].evidence_ids.empty());
    // A set drops repeats, so the sizes agree only if the ids are unique. "Ship it" given twice
    // still has to yield two claims with different ids.
    std::set<std::string> ids;
    for (const r::StoryClaim& claim : claims) ids.insert(claim.claim_id);
    EXPECT_EQ(ids.size(), claims.size());
  }
}

TEST(StoryImportRules, ListsAreTrimmedAndDeduplicatedByTheirLettersAndDigits) {
  // Entries are trimmed, then compared by letters and digits, and the first spelling stays.
  // "ship-it." repeats "Ship it". "-" and "--" both reduce to nothing, so only the first is kept.
  // The blank entry is dropped without counting as seen, or "-" would be taken for its repeat.
  EXPECT_EQ(s::normalize_story_list({" Ship it ", "", "ship-it.", "-", "--", "Other"}),
            (std::vector<std::string>{"Ship it", "-", "Other"}));
}

}  // namespace
