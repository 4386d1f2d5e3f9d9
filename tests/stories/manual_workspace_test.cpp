// The manual AI workspace package: its six files, the redaction of what leaves, and the
// refusals that create nothing.
#include <gtest/gtest.h>

#include <filesystem>

#include "io_utils/json_file.hpp"
#include "json/record.hpp"
#include "records/candidate/story_candidate.hpp"
#include "records/interview/interview_session.hpp"
#include "records/privacy/review_item.hpp"
#include "records/vault/vault_document.hpp"
#include "services/privacy/entity_registry.hpp"
#include "services/stories/manual_workspace_service.hpp"
#include "services/stories/workspace_documents.hpp"
#include "story_fixture.hpp"

namespace {

namespace fs = std::filesystem;
namespace r = tw::records;
namespace s = tw::services;
using nlohmann::json;
using tw::testing::VaultBuilder;

// Each test gets a fresh vault in redact mode, holding one registered employer, one candidate that
// names it and one interview ready for export. Tests change the mode or the interview's status by
// saving the record again under the same name, before they call create().
class ManualWorkspace : public tw::testing::StoryVault {
 protected:
  ManualWorkspace() {
    save_vault(r::CloudIdentifierMode::redact);
    auto registry = s::new_entity_registry("vault_1");
    r::PrivateEntity globex;
    globex.entity_id = "entity_globex";
    globex.entity_type = r::EntityType::employer;
    globex.canonical_name = "Globex";
    globex.public_token = "[EMPLOYER_1]";
    globex.sensitivity = r::EntitySensitivity::private_;
    globex.status = r::EntityStatus::confirmed;
    // The name and its longer alias share one token. The alias has to be replaced as a whole, or
    // "Corporation" would be left standing beside the token in the heading and the reply.
    globex.aliases = {{"Globex Corporation", "globexcorporation", "confirmed", "user"}};
    globex.created_at = globex.updated_at = "2026-03-01T09:00:00Z";
    registry.entities.push_back(globex);
    // A constructor cannot hold an ASSERT, which returns from the function it stands in, so a
    // failed save is reported here and the set-up goes on.
    EXPECT_TRUE(s::privacy::save_entity_registry(vault(), registry));

    candidate = VaultBuilder::sample_candidate(1);
    // The employer is named once in the claim, once in the heading below and once in the reply
    // further down. These are the three replacements the package test counts, so adding or
    // removing a mention changes that number.
    candidate.claim = "Cut Globex report time by 40%";
    candidate.context.surrounding_heading = "Staff Engineer | Globex Corporation | 2019 - 2021";
    candidate.context.tools = {"SQL", "dbt"};
    builder().add_candidate(candidate);
    interview.interview_id = "interview_one";
    // No record is added here for the second id, and the export still succeeds with the first
    // candidate's claim.
    interview.candidate_ids = {candidate.candidate_id, "candidate_not_read"};
    interview.status = r::InterviewStatus::ready_for_synthesis;
    // The three turns cover the cases of the evidence section: an agent's question, which is left
    // out, a reply with two fields and a classification, and a skip with neither.
    r::InterviewTurn question{"t1", r::TurnActor::agent, r::TurnType::question, "What changed?", {"outcomes"}, {}, {}, "2026-03-01T10:00:00Z"};
    r::InterviewTurn reply{"t2", r::TurnActor::user, r::TurnType::answer, "Globex Corporation reports now take hours.",
                           {"problem_or_opportunity", "actions_and_decisions"}, r::AnswerClassification::user_estimate, {},
                           "2026-03-01T10:01:00Z"};
    r::InterviewTurn skip{"t3", r::TurnActor::user, r::TurnType::skip, "skipped_it", {}, {}, {}, "2026-03-01T10:02:00Z"};
    interview.turns = {question, reply, skip};
    interview.created_at = interview.updated_at = "2026-03-01T10:00:00Z";
    builder().add_interview(interview);
  }
  // Overwrites vault.json, so a later call switches the mode for the exports that follow. A failed
  // ASSERT here leaves this helper only, not the test that called it.
  void save_vault(r::CloudIdentifierMode mode) {
    r::VaultDocument document;
    document.vault_id = "vault_1";
    document.name = "Test";
    document.created_at = document.updated_at = "2026-03-01T09:00:00+00:00";
    document.privacy.cloud_identifier_mode = mode;
    ASSERT_TRUE(tw::io::write_json_atomic(vault() / "vault.json", document));
  }
  // Neither "out" nor "nested" is made by the fixture. A successful export therefore has to create
  // both, and a refused one can be recognised by their absence.
  fs::path output() const { return builder_scratch() / "out" / "nested"; }
  // The cast lets output() and this helper stay const although builder() is reached through a
  // non-const object.
  fs::path builder_scratch() const { return const_cast<ManualWorkspace*>(this)->builder().scratch(); }
  // Sends the command with the fixture's own output folder. Tests of other folders build the
  // request themselves.
  tw::testing::CommandAnswer create(const std::string& target, const std::string& interview_id = "interview_one") {
    return call("create_manual_workspace",
                {{"request", {{"interviewId", interview_id}, {"outputDirectory", output().string()}, {"target", target}}}});
  }
  r::StoryCandidate candidate;
  r::InterviewSession interview;
};

// Follows one export from the command's answer to the bytes of the files, then reads the interview
// back to compare it with the one saved.
TEST_F(ManualWorkspace, PackageHoldsExactlyItsSixFilesRedacted) {
  auto answer = create("claude");
  ASSERT_TRUE(answer.ok) << answer.value;
  const fs::path package = answer.value["workspacePath"].get<std::string>();
  const std::string id = answer.value["workspaceId"];
  EXPECT_EQ(package.parent_path(), output());
  const std::string name = package.filename().string();
  EXPECT_TRUE(name.starts_with("tellwick-claude-")) << name;
  // The sample stamp lends its length, not its time: 16 characters of prefix, 16 of stamp with its
  // hyphen and 8 of suffix make 40.
  EXPECT_EQ(name.size(), std::string("tellwick-claude-20260301-101500-").size() + 8);
  EXPECT_TRUE(name.ends_with("-" + s::workspace_folder_suffix(id)));
  EXPECT_EQ(answer.value["privacyMode"], "redact");
  // The claim is written to both selected-context.md and structured-input.json but counts once, so
  // the number is of names replaced in the content, not of tokens across the files.
  EXPECT_EQ(answer.value["replacementCount"], 3);
  EXPECT_EQ(answer.value["message"], "Manual Claude workspace created with 3 private-name replacements.");

  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(package)) names.push_back(entry.path().filename().string());
  // A directory is listed in no fixed order, so the names are sorted before comparing. Capitals
  // sort first, which puts README.md at the front.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"README.md", "privacy-summary.json", "response-schema.json",
                                             "selected-context.md", "structured-input.json", "task.md"}));
  // Searching for the short name covers the alias too, since the alias begins with it.
  for (const auto& n : names) {
    const std::string text = tw::testing::read_file(package / n);
    EXPECT_EQ(text.find("Globex"), std::string::npos) << n;
  }
  // README and task are compared with what their renderers return, so this checks which text goes
  // into which file and leaves the wording free to change.
  EXPECT_EQ(tw::testing::read_file(package / "README.md"), s::render_workspace_readme(r::ManualWorkspaceTarget::claude));
  EXPECT_EQ(tw::testing::read_file(package / "task.md"), s::render_workspace_task(r::ManualWorkspaceTarget::claude));
  // The expected text fixes the layout in full. The agent's "What changed?" is absent, two fields
  // are joined by a comma with their underscores turned to spaces, and a turn without fields or
  // classification falls under "general" and "not_provided". The underscore in "skipped_it" shows
  // that the reply's own text is not reworded.
  EXPECT_EQ(tw::testing::read_file(package / "selected-context.md"),
            "# Story Candidate\n\nCut [EMPLOYER_1] report time by 40%\n\n# Source Context\n\n"
            "Role heading: Staff Engineer | [EMPLOYER_1] | 2019 - 2021\nDetected metrics: 40%\nDetected tools: SQL, dbt\n"
            "\n# Interview Evidence\n\n"
            "## problem or opportunity, actions and decisions\n\nEvidence classification: userestimate\n\n"
            "[EMPLOYER_1] reports now take hours.\n\n"
            "## general\n\nEvidence classification: not_provided\n\nskipped_it\n\n");
  const std::string input = tw::testing::read_file(package / "structured-input.json");
  EXPECT_NE(input.back(), '\n');
  const json parsed = json::parse(input);
  EXPECT_EQ(parsed["candidateClaim"], "Cut [EMPLOYER_1] report time by 40%");
  EXPECT_EQ(parsed["schemaVersion"], 1);
  EXPECT_EQ(parsed["workspaceId"], id);
  // Key order is checked on the raw text because nlohmann's json sorts its keys when it parses,
  // which would hide the order in the file. The pairs chosen follow the alphabet.
  EXPECT_LT(input.find("\"candidateClaim\""), input.find("\"candidateId\""));
  EXPECT_LT(input.find("\"task\""), input.find("\"workspaceId\""));
  const std::string schema = tw::testing::read_file(package / "response-schema.json");
  // The opening bytes fix the two-space indent and the sorted keys, where "$" comes before the
  // letters. The next check compares the content as a whole.
  EXPECT_TRUE(schema.starts_with("{\n  \"$schema\": \"https://json-schema.org/draft/2020-12/schema\",\n  \"additionalProperties\": false,"));
  EXPECT_EQ(json::parse(schema), s::build_response_schema());
  const std::string summary = tw::testing::read_file(package / "privacy-summary.json");
  EXPECT_LT(summary.find("\"mode\""), summary.find("\"replacementCount\""));
  EXPECT_LT(summary.find("\"blockedReviewItemIds\""), summary.find("\"containsNeverSendEntities\""));
  // Nothing of the vault changed.
  EXPECT_EQ(*tw::io::read_json<r::InterviewSession>(vault() / "interviews" / "interview_one.json"), interview);
}

TEST_F(ManualWorkspace, IncludeModeAndLabels) {
  // The mode is read from the saved vault, so it has to be rewritten before the export.
  save_vault(r::CloudIdentifierMode::include);
  auto answer = create("generic");
  ASSERT_TRUE(answer.ok) << answer.value;
  EXPECT_EQ(answer.value["privacyMode"], "include");
  // The expected text stops before the replacement count, so this test says nothing about how many
  // names are replaced in include mode.
  EXPECT_TRUE(answer.value["message"].get<std::string>().starts_with("Manual workspace for your preferred AI created with "))
      << answer.value["message"];
  const fs::path package = answer.value["workspacePath"].get<std::string>();
  EXPECT_EQ(json::parse(tw::testing::read_file(package / "structured-input.json"))["privacyMode"], "include");
  EXPECT_NE(tw::testing::read_file(package / "README.md").find("\n1. Open your preferred AI workspace.\n"), std::string::npos);
}

TEST_F(ManualWorkspace, RefusalsCreateNothing) {
  // These are the statuses that refuse an export. The fixture's ready_for_synthesis passes, and
  // completed gets past this check further down.
  for (auto status : {r::InterviewStatus::active, r::InterviewStatus::paused, r::InterviewStatus::not_started,
                      r::InterviewStatus::abandoned}) {
    interview.status = status;
    builder().add_interview(interview);
    auto answer = create("chatgpt");
    EXPECT_EQ(answer.code(), "manual_workspace_failed");
    EXPECT_EQ(answer.message(),
              "The manual workspace could not be created: Complete the current interview pass before exporting a synthesis workspace.");
  }
  // The first three ids hold characters or dots that would change a file path, and the last has no
  // record. They share one code, so a malformed id reads the same as an absent one.
  for (const char* id : {"..", "a/b", "a:b", "missing"}) EXPECT_EQ(create("gemini", id).code(), "interview_not_found") << id;

  // The interview must be exportable again here, or the status refusal would come first and the
  // privacy check would never be reached.
  interview.status = r::InterviewStatus::completed;
  builder().add_interview(interview);
  r::EntityReviewItem item;
  item.review_item_id = "review_high";
  item.record_type = "source";
  item.record_id = "source_x";
  item.risk = "high";
  // One item that is both high risk and pending is enough to block the export, and the count of 1
  // gives the message its singular "item".
  item.status = "pending";
  item.created_at = item.updated_at = "2026-03-01T09:00:00Z";
  builder().write_file("privacy/review-items/review_high.json", tw::json::write_pretty(item));
  auto blocked = create("chatgpt");
  EXPECT_EQ(blocked.code(), "provider_preflight_blocked");
  EXPECT_NE(blocked.message().find("Resolve 1 high-risk privacy review item before exporting this content."), std::string::npos);
  // One check at the end covers the nine refusals above: four statuses, four ids and one privacy
  // block. A folder left by any of them would fail it.
  EXPECT_FALSE(fs::exists(output()));
}

// The package leaves the vault: never into it (its root, a record folder, its hidden folder,
// another vault below a link), never against the working folder.
TEST_F(ManualWorkspace, OnlyAnAbsoluteFolderOutsideEveryVaultTakesThePackage) {
  const fs::path other = builder_scratch() / "other-vault";
  // An empty document is enough for the folder to count as a vault, so its content plays no part
  // in the refusal.
  tw::testing::write_file(other / "vault.json", "{}");
  const fs::path link = builder_scratch() / "looks-outside";
  // The link's own path lies outside the vault while its target lies inside, so comparing path
  // text alone would let it through.
  fs::create_directory_symlink(vault() / "stories", link);
  const std::string relative =
      "The manual workspace could not be created: Choose a whole folder path for the workspace (one that starts with "
      "/), not a relative one.";
  const std::string inside =
      "The manual workspace could not be created: The workspace folder lies inside a Tellwick vault. Choose a folder "
      "outside every vault, such as your Documents or Desktop folder.";
  struct Case {
    std::string folder;
    std::string message;
  };
  // Several of these folders do not exist yet, such as "deep/er", so the answer has to come from a
  // parent that does. The last row leaves the vault and comes back through "..", which works
  // because the fixture's vault folder is named "vault".
  const Case cases[] = {
      {"exports", relative},
      {"./out", relative},
      {vault().string(), inside},
      {(vault() / "stories").string(), inside},
      {(vault() / ".tellwick" / "new").string(), inside},
      {(other / "deep" / "er").string(), inside},
      {(link / "x").string(), inside},
      {(vault() / ".." / "vault" / "topics").string(), inside},
  };
  // The names are taken before the refusals, so a folder created and left behind in the vault
  // would show up in the comparison below.
  const auto before = tw::testing::folder_names(vault());
  for (const auto& c : cases) {
    auto answer = call("create_manual_workspace",
                       {{"request", {{"interviewId", "interview_one"}, {"outputDirectory", c.folder}, {"target", "chatgpt"}}}});
    EXPECT_EQ(answer.code(), "manual_workspace_failed") << c.folder;
    EXPECT_EQ(answer.message(), c.message) << c.folder;
  }
  EXPECT_EQ(tw::testing::folder_names(vault()), before);
  EXPECT_FALSE(fs::exists(fs::current_path() / "exports"));
  EXPECT_FALSE(fs::exists(other / "deep"));
  // The same interview still exports here, which shows that the refusals came from the folders and
  // not from the interview's state.
  EXPECT_TRUE(create("chatgpt").ok);  // a folder beside the vault
}

TEST_F(ManualWorkspace, TakenPackagePathIsRefused) {
  // A link planted at every name this minute could produce is not followed.
  fs::create_directories(output());
  // The first export supplies a real package name. Its folder is then removed and a link to
  // another folder is put in its place.
  auto first = create("chatgpt");
  ASSERT_TRUE(first.ok) << first.value;
  const fs::path package = first.value["workspacePath"].get<std::string>();
  fs::remove_all(package);
  const fs::path elsewhere = builder_scratch() / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directory_symlink(elsewhere, package);
  auto second = create("chatgpt");
  // The second export may take another name and succeed, so the message is checked when it is
  // refused. In both outcomes nothing may arrive through the link.
  if (!second.ok) {
    EXPECT_EQ(second.message(), "The manual workspace could not be created: The generated workspace folder already exists.");
  }
  EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST(WorkspaceDocuments, SuffixAndContextWithoutDetails) {
  // The suffix is the eight characters after "workspace_". An id with fewer than that after the
  // prefix comes back whole, prefix included.
  EXPECT_EQ(s::workspace_folder_suffix("workspace_0190abcd-1234-7000-8000-000000000000"), "0190abcd");
  EXPECT_EQ(s::workspace_folder_suffix("workspace_short"), "workspace_short");
  r::StoryCandidate candidate;
  candidate.claim = "a_claim";
  // The section headings stay even when there is no context or evidence to put under them, so the
  // document keeps its shape.
  EXPECT_EQ(s::render_candidate_markdown(candidate, {}),
            "# Story Candidate\n\na_claim\n\n# Source Context\n\n\n# Interview Evidence\n\n");
}

}  // namespace
