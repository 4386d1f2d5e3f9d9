// Multi-step writes killed at every write step and then reopened and retried, and the same
// commands raced by eight processes at once on one vault.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <optional>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "crash/crash_harness.hpp"
#include "io_utils/json_file.hpp"
#include "io_utils/vault_file.hpp"
#include "services/privacy/entity_registry.hpp"
#include "services/vault/canonical_store.hpp"
#include "services/vault/privacy_files.hpp"
#include "services/vault/sqlite_db.hpp"
#include "services/vault/vault_lock.hpp"
#include "support/privacy_vault.hpp"
#include "support/vault_builder.hpp"
#include "support/vault_fixture.hpp"

namespace tw {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::describe_vault;
using testing::IpcRun;
using testing::ok_value;
using testing::run_ipc;
using testing::run_ipc_at_once;
using testing::sweep_kills;
using testing::TempDir;

// Drives vault commands through run_ipc and checks that an interrupted, failing or raced write
// leaves a whole result or none. CrashVault's helpers bring a vault to the state a command needs;
// the harness sweeps then take that vault with arguments holding a $VAULT placeholder, while the
// racing tests send eight argument strings at once and compare the answers with what the vault
// holds. The last tests hold the file lock or the database from outside to see the busy answer,
// and then use VaultWriteLock directly to check its journal. Preparation has to finish before a
// sweep or race begins, since the prepared state is what the outcomes are judged against.
constexpr int kRacers = 8;

// A resume whose text gives the scans an e-mail, an organisation and a named project, and the
// candidate extraction one work-history bullet under a role heading.
constexpr const char* kResume =
    "Work Experience\n"
    "Globex Corporation | Staff Engineer | 2019 - 2021\n"
    "- Led the Project Falcon rollout that cut report time by 40% for 12 teams\n"
    "Contact: dana@globex.example\n"
    "Led the development of Zephyr in 2020.\n";

// Serialises the path as a JSON string, so the result carries its own quotation marks and any
// quote or backslash in the path comes out escaped.
std::string q(const fs::path& path) { return json(path.string()).dump(); }

// For preparation steps that have to succeed. It uses EXPECT because ASSERT cannot return from a
// function with a result: a refused command is recorded with its output, and the calling test goes
// on with whatever ok_value makes of the answer.
json must_ok(const std::string& command, const std::string& args) {
  const IpcRun run = run_ipc(command, args);
  EXPECT_TRUE(run.out.starts_with("ok ")) << command << ": " << run.out << run.err;
  return ok_value(run);
}

// A vault made by the commands themselves, with the resume imported.
class CrashVault : public ::testing::Test {
 protected:
  // Only creates the vault and writes the resume beside it. Importing is left to import_resume, so
  // the import tests can begin with a vault that does not have the source yet.
  void SetUp() override {
    must_ok("create_vault", json{{"path", vault().string()}, {"name", "Kill"}}.dump());
    testing::VaultBuilder::write_file_at(dir_ / "resume.md", kResume);
  }

  fs::path vault() const { return dir_ / "vault"; }
  std::string vault_arg() const { return q(vault()); }

  // The answer's "source" object holds the sourceId that extraction and the hand-made review items
  // need.
  json import_resume() {
    return must_ok("import_source", json{{"vaultPath", vault().string()},
                                         {"sourcePath", (dir_ / "resume.md").string()},
                                         {"sourceType", "resume"}}.dump());
  }

  // Imports the resume itself, then extracts, so a test needs no import of its own before it. With
  // no candidates the failure is recorded and an empty id returned, because indexing element 0 of
  // an empty const array is undefined.
  std::string first_candidate() {
    const json source = import_resume()["source"];
    const json extracted =
        must_ok("extract_resume_candidates", json{{"vaultPath", vault().string()}, {"sourceId", source["sourceId"]}}.dump());
    EXPECT_FALSE(extracted["candidates"].empty()) << extracted.dump();
    return extracted["candidates"].empty() ? "" : extracted["candidates"][0]["candidateId"].get<std::string>();
  }

  // Guided interviews and seed developments take the same request shape, so the command name is
  // the only thing that tells them apart here.
  json reply(const std::string& command, const std::string& interview, const std::string& text) {
    return must_ok(command, json{{"vaultPath", vault().string()},
                                 {"request", {{"interviewId", interview}, {"action", "answer"}, {"text", text}}}}
                                .dump());
  }

  // An interview answered until it is ready for synthesis.
  std::string finished_interview() {
    const std::string candidate = first_candidate();
    const json started =
        must_ok("start_guided_interview", json{{"vaultPath", vault().string()}, {"candidateId", candidate}}.dump());
    const std::string id = started["interviewId"];
    json state = started;
    // The question count is not assumed: answers go in until the status leaves "active". The limit
    // of 40 turns an interview that never finishes into a failed expectation below instead of an
    // endless loop.
    for (int i = 0; i < 40 && state["status"] == "active"; ++i)
      state = reply("submit_guided_interview_response", id, "Answer number " + std::to_string(i) + " about the rollout.");
    EXPECT_EQ(state["status"], "ready_for_synthesis");
    return id;
  }

  // Writes one complete story answer outside the vault and returns its path, which the import
  // command reads. A second call rewrites the same file with the same content.
  std::string response_file() {
    // Lists that must be empty are spelled json::array(), since a bare pair of braces would not
    // give an array. The metric and the claim carry the same statement and evidence level, and
    // their 40% matches the figure in the resume's bullet.
    const json answer = {{"title", "Cut report time for twelve teams"},
                         {"summary", "Rolled out shared reporting for Project Falcon."},
                         {"situation", "Reports took days."},
                         {"problem", "Every team built its own."},
                         {"constraints", json::array()},
                         {"responsibilities", {"Owned the rollout"}},
                         {"actions", {"Automated the checks"}},
                         {"decisions", json::array()},
                         {"toolsAndSystems", {"SQL"}},
                         {"stakeholders", {"Finance"}},
                         {"outcomes", {"Reports in hours"}},
                         {"metrics", json::array({{{"statement", "Cut report time by 40%"},
                                                   {"evidenceLevel", "user_estimate"}}})},
                         {"lessonsLearned", json::array()},
                         {"operatingPhilosophy", json::array()},
                         {"claims", json::array({{{"statement", "Cut report time by 40%"},
                                                  {"evidenceLevel", "user_estimate"},
                                                  {"supportingFields", {"metrics_and_evidence"}}}})}};
    testing::VaultBuilder::write_file_at(dir_ / "response.json", answer.dump());
    return (dir_ / "response.json").string();
  }

  // Has no side effect on the vault, unlike the three argument builders below: the sweep that uses
  // it has to start before the source exists. The vault path is left as $VAULT, where direct calls
  // put vault().string().
  std::string import_args() const {
    return json{{"vaultPath", "$VAULT"}, {"sourcePath", (dir_ / "resume.md").string()}, {"sourceType", "resume"}}.dump();
  }

  // The arguments of a review resolution, with the resume imported to give it an item.
  std::string review_args() {
    // The import is what creates the item. Used as a call argument, this whole preparation is
    // finished before the sweep function starts, so its writes are not among the steps being
    // failed.
    import_resume();
    const json pending =
        must_ok("list_entity_reviews", json{{"vaultPath", vault().string()}, {"pendingOnly", true}}.dump());
    EXPECT_FALSE(pending.empty()) << "the resume should leave an item to review";
    // Indexing the first item of an empty list would be undefined, so the recorded failure is
    // followed by harmless arguments.
    if (pending.empty()) return "{}";
    return json{{"vaultPath", "$VAULT"},
                {"request", {{"reviewItemId", pending[0]["reviewItemId"]}, {"action", "new_entity"}}}}
        .dump();
  }

  // Takes the vault all the way to an interview ready for synthesis, so the import is the one step
  // left for the sweep to interrupt.
  std::string story_response_args() {
    const std::string id = finished_interview();
    return json{{"vaultPath", "$VAULT"}, {"request", {{"interviewId", id}, {"responsePath", response_file()}}}}.dump();
  }

  // The seed counterpart: the development is answered to its end first, and what is left to sweep
  // is the making of the story.
  std::string seed_story_args() {
    const std::string id = seed_development_ready();
    return json{{"vaultPath", "$VAULT"}, {"interviewId", id}}.dump();
  }

  // Puts the seed straight into the database instead of going through a command. It returns void
  // because ASSERT needs that; a failed assertion leaves this helper only, and the calling test
  // carries on.
  void add_seed() {
    must_ok("open_vault", json{{"path", vault().string()}}.dump());
    auto db = sqlite::Connection::open(services::canonical_database_path(vault()).string());
    ASSERT_TRUE(db);
    // There is no column list, so the eight values follow the table's column order, and a column
    // added to or moved in story_seeds means changing this statement too. Callers refer to the row
    // by the fixed id seed_1.
    ASSERT_TRUE(db->exec("INSERT INTO story_seeds VALUES ('seed_1','Billing rebuild','Rebuilt billing.','captured',"
                         "'{}','2026-01-01T00:00:00Z','2026-01-01T00:00:00Z',1)"));
  }

  // Adds the seed, starts its development and answers until it stops asking, with the same limit
  // of 40 as finished_interview and the same expected final status.
  std::string seed_development_ready() {
    add_seed();
    const json started =
        must_ok("start_story_seed_development", json{{"vaultPath", vault().string()}, {"seedId", "seed_1"}}.dump());
    const std::string id = started["interviewId"];
    json state = started;
    for (int i = 0; i < 40 && state["status"] == "active"; ++i)
      state = reply("submit_story_seed_development_response", id, "Seed answer " + std::to_string(i) + ".");
    EXPECT_EQ(state["status"], "ready_for_synthesis");
    return id;
  }

  // Holds the vault, the resume and the response file side by side. GoogleTest builds a new
  // fixture object for each test, so tests do not share a vault.
  TempDir dir_;
};

// --- Kills at every write step ----------------------------------------------------------------

TEST_F(CrashVault, ImportKilledAtAnyStepLeavesNoOrphanAndRetriesClean) {
  const std::string args = json{{"vaultPath", "$VAULT"}, {"sourcePath", (dir_ / "resume.md").string()},
                                {"sourceType", "resume"}}.dump();
  // The lower bound keeps the sweep from passing emptily: if it reports fewer than five steps, the
  // test fails even though no single step went wrong.
  EXPECT_GE(sweep_kills(vault(), "import_source", args), 5);
}

TEST_F(CrashVault, ReviewResolutionKilledAtAnyStepAppliesOnce) {
  import_resume();
  const json pending = must_ok("list_entity_reviews", json{{"vaultPath", vault().string()}, {"pendingOnly", true}}.dump());
  ASSERT_FALSE(pending.empty()) << "the resume should leave an item to review";
  const std::string item = pending[0]["reviewItemId"];
  // Both actions resolve the same item, fetched once above. The second sweep therefore depends on
  // the first leaving vault() itself unchanged, with the item still pending.
  for (const char* action : {"new_entity", "ignore_term"}) {
    SCOPED_TRACE(action);
    const std::string args =
        json{{"vaultPath", "$VAULT"}, {"request", {{"reviewItemId", item}, {"action", action}}}}.dump();
    EXPECT_GE(sweep_kills(vault(), "resolve_entity_review", args), 3);
  }
}

// Items left by an older scanner are closed by the opening's upgrade, which also archives or
// confirms their entities and completes their sources: killed at any step, the next opening
// finishes the same work, never an item closed with its entity left provisional.
TEST_F(CrashVault, OpeningUpgradeKilledAtAnyStepClosesItemsWithTheirEntities) {
  const json source = import_resume()["source"];
  const std::string source_id = source["sourceId"];
  // The old state is built by hand: a provisional project entity is appended to the registry as
  // loaded, so what the import put there stays, and its occurrence names the imported source.
  auto registry = services::privacy::load_entity_registry(vault());
  ASSERT_TRUE(registry);
  auto noise = testing::make_entity("entity_legacy", "Roadmap", records::EntityType::project, "[PROJECT_90]",
                                    records::EntitySensitivity::private_, records::EntityStatus::provisional);
  noise.occurrences.push_back(testing::make_occurrence(source_id, "chars:0-7", "Roadmap"));
  registry->entities.push_back(noise);
  ASSERT_TRUE(services::privacy::save_entity_registry(vault(), *registry));
  // The two items take different routes through the upgrade: one is a project term that has the
  // provisional entity made above, the other an e-mail address for which no entity is added here.
  for (auto [id, matched, type] : {std::tuple{"review_legacy_n", "Roadmap", "project"},
                                   std::tuple{"review_legacy_e", "ops@globex.example", "email"}}) {
    auto item = testing::make_item(id, matched, type);
    item.record_id = source_id;
    // Same locator as the entity's occurrence, which covers the seven characters of "Roadmap" as
    // 0-7, so item and entity point at the same place in the source. The e-mail item gets none.
    if (std::string(type) == "project") item.locator = "chars:0-7";
    ASSERT_TRUE(io::write_json_atomic(services::review_items_folder(vault()) / (std::string(id) + ".json"), item));
  }
  // The upgrade runs inside open_vault, so that is the command to sweep; it takes its folder as
  // "path", not "vaultPath".
  EXPECT_GE(sweep_kills(vault(), "open_vault", json{{"path", "$VAULT"}}.dump()), 3);
}

TEST_F(CrashVault, StoryFromSeedDevelopmentKilledAtAnyStepMakesOneStory) {
  // The answers are given before the sweep, so the kills fall in the making of the story and not
  // in the replies.
  const std::string id = seed_development_ready();
  const std::string args = json{{"vaultPath", "$VAULT"}, {"interviewId", id}}.dump();
  EXPECT_GE(sweep_kills(vault(), "create_story_from_seed_development", args), 3);
}

TEST_F(CrashVault, StoryResponseImportKilledAtAnyStepMakesOneStory) {
  const std::string id = finished_interview();
  const std::string args =
      json{{"vaultPath", "$VAULT"}, {"request", {{"interviewId", id}, {"responsePath", response_file()}}}}.dump();
  EXPECT_GE(sweep_kills(vault(), "import_story_response", args), 4);
}

// Killed, then copied as a user copies or moves a vault: the copy rolls back as the vault would
// where it was, so the retry links the story's evidence once.
TEST_F(CrashVault, StoryResponseImportKilledAtAnyStepThenCopiedMakesOneStory) {
  const std::string id = finished_interview();
  const std::string args =
      json{{"vaultPath", "$VAULT"}, {"request", {{"interviewId", id}, {"responsePath", response_file()}}}}.dump();
  // The trailing true is the only difference from the test above: it asks the sweep for the copy
  // between the kill and the retry.
  EXPECT_GE(sweep_kills(vault(), "import_story_response", args, true), 4);
}

TEST_F(CrashVault, InterviewStartAndLastReplyKilledAtAnyStepWriteBothFilesOrNeither) {
  const std::string candidate = first_candidate();
  // The start is swept before any interview exists for this candidate. The real start below comes
  // after it and gives the second half of the test its session.
  EXPECT_GE(sweep_kills(vault(), "start_guided_interview",
                        json{{"vaultPath", "$VAULT"}, {"candidateId", candidate}}.dump()),
            2);
  const json started =
      must_ok("start_guided_interview", json{{"vaultPath", vault().string()}, {"candidateId", candidate}}.dump());
  const std::string id = started["interviewId"];
  // Answer all but the last question; the last reply rewrites the candidate and the interview.
  for (int i = 0; i < 40; ++i) {
    TempDir probe;
    testing::copy_tree(vault(), probe / "v");
    const json next = must_ok("submit_guided_interview_response",
                              json{{"vaultPath", (probe / "v").string()},
                                   {"request", {{"interviewId", id}, {"action", "answer"}, {"text", "probe"}}}}
                                  .dump());
    if (next["status"] != "active") break;
    reply("submit_guided_interview_response", id, "Answer " + std::to_string(i));
  }
  EXPECT_GE(sweep_kills(vault(), "submit_guided_interview_response",
                        json{{"vaultPath", "$VAULT"},
                             {"request", {{"interviewId", id}, {"action", "answer"}, {"text", "last"}}}}
                            .dump()),
            2);
}

// --- Folders turned into links while a command runs ------------------------------------------------

// The record files of a folder by name, without following anything.
std::set<std::string> files_in(const fs::path& folder) {
  // The error code makes a folder that is missing or cannot be opened count as empty instead of
  // throwing, which the checks for "nothing there" rely on. Names beginning with a dot are left
  // out.
  std::set<std::string> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec))
    if (entry.is_regular_file() && !entry.path().filename().string().starts_with(".")) out.insert(entry.path().filename().string());
  return out;
}

// One folder after another is turned into a link (to a folder outside) and back, again and again,
// while a story response is imported: whatever the command answers, the vault holds the whole
// story (its record, its twin, the interview completed and naming it, the candidate converted)
// or nothing of it, nothing is written through the link, and no journal is set aside.
TEST_F(CrashVault, FoldersSwappedForLinksDuringAStoryImportLeaveTheWholeStoryOrNone) {
  const std::string id = finished_interview();
  const std::string response = response_file();
  int whole = 0;
  int none = 0;
  int round = 0;
  // Three folders with eight rounds each give 24 runs. The round number goes on from 0 to 23
  // across the folders and seeds the pauses, so each run has its own sequence of them; how they
  // fall against the command still varies.
  for (const char* folder : {"stories", "interviews", "candidates"}) {
    for (int n = 0; n < 8; ++n, ++round) {
      SCOPED_TRACE(std::string(folder) + " swapped, round " + std::to_string(n));
      TempDir here;
      const fs::path v = here / "vault";
      // Every round works on a new copy, so a story made in one round cannot be mistaken for the
      // result of the next.
      testing::copy_tree(vault(), v);
      fs::create_directories(here / "elsewhere");
      fs::create_directory_symlink(here / "elsewhere", here / "link");
      std::atomic<bool> done{false};
      // The round number is copied as the seed; the rest is captured by reference, so the thread
      // must be joined before these locals go. Keep ASSERT out of the stretch up to the join: an
      // early return would destroy a running std::thread, which ends the whole process.
      std::thread swapper([&, seed = round] {
        std::mt19937 random(static_cast<unsigned>(seed));
        bool swapped = false;
        const auto exchange = [&] {
          // RENAME_EXCHANGE swaps the two names in one atomic step, so the folder's path is never
          // missing: the command finds either the folder or the link there. The flag flips only
          // when the call succeeds and so always tells which of the two is in place.
          if (::renameat2(AT_FDCWD, (v / folder).c_str(), AT_FDCWD, (here / "link").c_str(), RENAME_EXCHANGE) == 0)
            swapped = !swapped;
        };
        while (!done.load()) {
          exchange();
          // A pause of 0 to 1999 microseconds lets the swaps land at different points of the
          // command.
          std::this_thread::sleep_for(std::chrono::microseconds(random() % 2000));
        }
        // An odd number of swaps would leave the link at the folder's path; one more puts the
        // folder back, so the checks read the vault's own files.
        if (swapped) exchange();
      });
      const IpcRun run = run_ipc("import_story_response",
                                 json{{"vaultPath", v.string()}, {"request", {{"interviewId", id}, {"responsePath", response}}}}
                                     .dump());
      done = true;
      // The join has to come before any check, since the thread's last act may be the swap that
      // restores the folder.
      swapper.join();
      // symlink_status looks at the path itself. Plain is_directory would follow a link left there
      // and accept it.
      ASSERT_TRUE(fs::is_directory(fs::symlink_status(v / folder)));
      EXPECT_TRUE(fs::is_empty(here / "elsewhere"));
      // The journal must be gone whichever way the command ended: left in place it would mean
      // unfinished work, set aside it would mean a rollback that was given up.
      for (const std::string& name : files_in(v / ".tellwick"))
        EXPECT_TRUE(name != "write-journal" && !name.starts_with("write-journal.set-aside")) << name << " after " << run.out;

      const json interview = json::parse(testing::read_file(v / "interviews" / (id + ".json")));
      std::set<std::string> stories;
      for (const std::string& name : files_in(v / "stories"))
        if (name.ends_with(".json")) stories.insert(name.substr(0, name.size() - 5));
      int converted = 0;
      for (const std::string& name : files_in(v / "candidates"))
        if (json::parse(testing::read_file(v / "candidates" / name)).value("status", "") == "converted_to_story") ++converted;
      // With no story record, all other traces must be missing as well: the command did not claim
      // success, the interview is still ready for synthesis, no candidate is converted, and not
      // even the .md twin is left alone in the folder.
      if (stories.empty()) {
        EXPECT_FALSE(run.out.starts_with("ok ")) << run.out;
        // The json() default makes an absent storyId and one that is null count the same.
        EXPECT_TRUE(interview.value("storyId", json()).is_null()) << interview.dump();
        EXPECT_EQ(interview["status"], "ready_for_synthesis");
        EXPECT_EQ(converted, 0);
        EXPECT_TRUE(files_in(v / "stories").empty());
        ++none;
      } else {
        ASSERT_EQ(stories.size(), 1u);
        // The command's answer is only printed here, not required to be ok: what counts is that
        // the record, the interview, the candidate and the twin agree.
        EXPECT_EQ(interview.value("storyId", json()), *stories.begin()) << run.out;
        EXPECT_EQ(interview["status"], "completed");
        EXPECT_EQ(converted, 1);
        EXPECT_TRUE(fs::is_regular_file(v / "stories" / (*stories.begin() + ".md")));
        ++whole;
      }
    }
  }
  // The tally is information, not a check: timing decides how many rounds end each way, so a fixed
  // share would make the test unsteady.
  std::printf("rounds with the whole story: %d, with none of it: %d\n", whole, none);
}

// --- A failing disk at every write step, and a disk that stays full from it on --------------------

using testing::DiskFailure;

TEST_F(CrashVault, ImportFailingAtAnyWriteStepLeavesTheWholeSourceOrNone) {
  // The source is not imported beforehand, so the failures hit the first import itself.
  EXPECT_GE(testing::sweep_failures(vault(), "import_source", import_args(), DiskFailure::one_step), 10);
}

TEST_F(CrashVault, ImportOnADiskThatStaysFullLeavesTheWholeSourceOrNone) {
  EXPECT_GE(testing::sweep_failures(vault(), "import_source", import_args(), DiskFailure::stays_full), 10);
}

TEST_F(CrashVault, ReviewResolutionFailingAtAnyWriteStepAppliesWholeOrNotAtAll) {
  // review_args imports the resume while the arguments are evaluated; the failures begin only with
  // the resolution.
  EXPECT_GE(testing::sweep_failures(vault(), "resolve_entity_review", review_args(), DiskFailure::one_step), 5);
}

TEST_F(CrashVault, ReviewResolutionOnADiskThatStaysFullAppliesWholeOrNotAtAll) {
  EXPECT_GE(testing::sweep_failures(vault(), "resolve_entity_review", review_args(), DiskFailure::stays_full), 5);
}

TEST_F(CrashVault, StoryResponseImportFailingAtAnyWriteStepMakesTheStoryOrNothing) {
  // Here the whole interview is answered during argument evaluation, and the vault handed over
  // already waits for its story.
  EXPECT_GE(testing::sweep_failures(vault(), "import_story_response", story_response_args(), DiskFailure::one_step), 5);
}

TEST_F(CrashVault, StoryResponseImportOnADiskThatStaysFullMakesTheStoryOrNothing) {
  EXPECT_GE(testing::sweep_failures(vault(), "import_story_response", story_response_args(), DiskFailure::stays_full),
            5);
}

TEST_F(CrashVault, StoryFromSeedDevelopmentFailingAtAnyWriteStepMakesTheStoryOrNothing) {
  EXPECT_GE(testing::sweep_failures(vault(), "create_story_from_seed_development", seed_story_args(),
                                    DiskFailure::one_step),
            5);
}

// The development's row too: never left pointing at a story that was not made.
TEST_F(CrashVault, StoryFromSeedDevelopmentOnADiskThatStaysFullMakesTheStoryOrNothing) {
  EXPECT_GE(testing::sweep_failures(vault(), "create_story_from_seed_development", seed_story_args(),
                                    DiskFailure::stays_full),
            5);
}

// The commands that write a batch of files, or a pair (an interview and its candidate).
TEST_F(CrashVault, CandidateExtractionOnADiskThatStaysFullWritesAllOrNothing) {
  // The import is done up front, so a full disk can hit only the extraction, whose batch must then
  // stand or go as one.
  const json source = import_resume()["source"];
  const std::string args = json{{"vaultPath", "$VAULT"}, {"sourceId", source["sourceId"]}}.dump();
  EXPECT_GE(testing::sweep_failures(vault(), "extract_resume_candidates", args, DiskFailure::stays_full), 2);
}

TEST_F(CrashVault, InterviewStartOnADiskThatStaysFullWritesBothFilesOrNeither) {
  const std::string args = json{{"vaultPath", "$VAULT"}, {"candidateId", first_candidate()}}.dump();
  EXPECT_GE(testing::sweep_failures(vault(), "start_guided_interview", args, DiskFailure::stays_full), 2);
}

// A creation that fails takes back what it made and only that: a folder it made goes, the user's
// own folder stays as it was.
TEST(VaultCreation, FailingAtAnyWriteStepLeavesNothingAtThePath) {
  // A plain TEST without the fixture, because CrashVault's SetUp would already have created a
  // vault.
  EXPECT_GE(testing::sweep_vault_creation_failures("vault", false, DiskFailure::one_step), 5);
}

TEST(VaultCreation, OnADiskThatStaysFullLeavesNothingAtThePath) {
  EXPECT_GE(testing::sweep_vault_creation_failures("vault", false, DiskFailure::stays_full), 5);
}

// Every way into a creation, on a disk that fills from each step on: into a new folder whose
// parent is the user's empty folder, through missing parents, and under a parent folder (the
// user's empty one). Whatever fails, what was there stays and what it made goes.
TEST(VaultCreation, EveryVariantOnADiskThatStaysFullLeavesThePlaceAsItWas) {
  using testing::VaultCreation;
  const VaultCreation variants[] = {
      {"create_vault", "holder/vault", "holder", false},
      {"create_vault", "new/deeper/vault", "", false},
      {"create_vault_in_parent", "holder", "holder", false},
  };
  for (const VaultCreation& variant : variants) {
    SCOPED_TRACE(variant.command + " " + variant.leaf);
    EXPECT_GE(testing::sweep_vault_creation_failures(variant, DiskFailure::stays_full), 5);
  }
}

TEST(VaultCreation, IntoTheUsersEmptyFolderOnADiskThatStaysFullLeavesItAsItWas) {
  // Differs from the earlier single-folder sweeps in the true argument, which makes the target the
  // user's own empty folder: it has to survive the failure, where a folder made by the command has
  // to go.
  EXPECT_GE(testing::sweep_vault_creation_failures("vault", true, DiskFailure::stays_full), 5);
}

// --- Eight processes at once --------------------------------------------------------------------

std::vector<std::string> copies(const std::string& args, int n = kRacers) { return std::vector<std::string>(n, args); }

TEST_F(CrashVault, RacingStoryResponseImportsMakeOneStory) {
  const std::string id = finished_interview();
  // The arguments are built once and then copied, so all eight processes name the same interview
  // and the same response file.
  const auto runs = run_ipc_at_once(
      "import_story_response",
      copies(json{{"vaultPath", vault().string()}, {"request", {{"interviewId", id}, {"responsePath", response_file()}}}}
                 .dump()));
  int created = 0;
  std::set<std::string> story_ids;
  for (const auto& run : runs) {
    const json value = ok_value(run);
    // Losing the race is not an error: every process has to answer ok with a story, and only
    // "created" tells the winner from the rest.
    ASSERT_TRUE(value.is_object()) << run.out << run.err;
    created += value["created"].get<bool>() ? 1 : 0;
    story_ids.insert(value["story"]["storyId"].get<std::string>());
  }
  // One process reports created and the other seven do not, which adds up to 1, while all eight
  // ids collapse into a single entry of the set.
  EXPECT_EQ(created, 1);
  EXPECT_EQ(story_ids.size(), 1u);
  // The answers could agree while the vault held a second record, so the stored list is counted as
  // well.
  const json stories = must_ok("list_stories", json{{"vaultPath", vault().string()}}.dump());
  ASSERT_EQ(stories.size(), 1u);
  EXPECT_EQ(stories[0]["storyId"], *story_ids.begin());
}

TEST_F(CrashVault, RacingStoriesFromOneSeedDevelopmentMakeOne) {
  const std::string id = seed_development_ready();
  const auto runs = run_ipc_at_once("create_story_from_seed_development",
                                    copies(json{{"vaultPath", vault().string()}, {"interviewId", id}}.dump()));
  int created = 0;
  for (const auto& run : runs) {
    const json value = ok_value(run);
    ASSERT_TRUE(value.is_object()) << run.out << run.err;
    created += value["created"].get<bool>() ? 1 : 0;
  }
  EXPECT_EQ(created, 1);
  // Checks the vault as well as the answers, since two stories could exist even if just one
  // process reported making one.
  EXPECT_EQ(must_ok("list_stories", json{{"vaultPath", vault().string()}}.dump()).size(), 1u);
}

// Replies racing on one interview: every accepted reply is kept, each answering the question the
// one before it led to.
void expect_replies_kept(const std::vector<IpcRun>& runs, const std::string& turns_text) {
  // Compares what the processes were told with what was stored. If five replies are accepted and
  // three refused, exactly five of the texts "racer 0" to "racer 7" must turn up: fewer means an
  // accepted reply was lost, more means a refused one was written.
  int accepted = 0;
  for (const auto& run : runs) {
    if (run.out.starts_with("ok ")) {
      ++accepted;
    } else {
      // Only a reply arriving after the interview stopped asking may be refused.
      EXPECT_NE(run.out.find("invalid_interview_action"), std::string::npos) << run.out << run.err;
    }
  }
  // Without this, eight refusals and no stored text would count as a match of 0 with 0.
  EXPECT_GE(accepted, 1);
  int kept = 0;
  // Plain substring search is enough while the numbers have one digit. With more than ten racers
  // "racer 1" would also match "racer 10", so the search would then need the trailing space that
  // racing_replies puts after the number.
  for (int i = 0; i < kRacers; ++i)
    if (turns_text.find("racer " + std::to_string(i)) != std::string::npos) ++kept;
  EXPECT_EQ(kept, accepted) << turns_text;
}

// Gives each process its own numbered text, so that every reply can be found again in the stored
// turns. All of them name the same interview.
std::vector<std::string> racing_replies(const fs::path& vault, const std::string& id) {
  std::vector<std::string> args;
  for (int i = 0; i < kRacers; ++i)
    args.push_back(json{{"vaultPath", vault.string()},
                        {"request", {{"interviewId", id}, {"action", "answer"}, {"text", "racer " + std::to_string(i) + " "}}}}
                       .dump());
  return args;
}

TEST_F(CrashVault, RacingGuidedInterviewRepliesAreAllKept) {
  const std::string candidate = first_candidate();
  const json started =
      must_ok("start_guided_interview", json{{"vaultPath", vault().string()}, {"candidateId", candidate}}.dump());
  const auto runs = run_ipc_at_once("submit_guided_interview_response", racing_replies(vault(), started["interviewId"]));
  // The search runs over the text describe_vault gives for the vault, so the same check serves the
  // guided interview here and the seed development below.
  expect_replies_kept(runs, describe_vault(vault()));
}

TEST_F(CrashVault, RacingSeedDevelopmentRepliesAreAllKept) {
  add_seed();
  const json started =
      must_ok("start_story_seed_development", json{{"vaultPath", vault().string()}, {"seedId", "seed_1"}}.dump());
  const auto runs =
      run_ipc_at_once("submit_story_seed_development_response", racing_replies(vault(), started["interviewId"]));
  expect_replies_kept(runs, describe_vault(vault()));
}

TEST_F(CrashVault, RacingInterviewStartsMakeOneSession) {
  const std::string candidate = first_candidate();
  const auto runs = run_ipc_at_once("start_guided_interview",
                                    copies(json{{"vaultPath", vault().string()}, {"candidateId", candidate}}.dump()));
  std::set<std::string> ids;
  for (const auto& run : runs) {
    const json value = ok_value(run);
    ASSERT_TRUE(value.is_object()) << run.out << run.err;
    ids.insert(value["interviewId"].get<std::string>());
  }
  // Every process must get an interview, and it must be the same one: those that come later are
  // given the session the first one started.
  EXPECT_EQ(ids.size(), 1u);
  EXPECT_EQ(must_ok("list_guided_interviews", json{{"vaultPath", vault().string()}}.dump()).size(), 1u);
}

TEST_F(CrashVault, RacingCandidateExtractionsMakeEachCandidateOnce) {
  const json source = import_resume()["source"];
  const auto runs = run_ipc_at_once(
      "extract_resume_candidates",
      copies(json{{"vaultPath", vault().string()}, {"sourceId", source["sourceId"]}}.dump()));
  // Adds up what each process says it created. For a single candidate the first would report 1 and
  // the others 0, and the list must then have one entry.
  std::uint64_t created = 0;
  for (const auto& run : runs) {
    const json value = ok_value(run);
    ASSERT_TRUE(value.is_object()) << run.out << run.err;
    created += value["createdCount"].get<std::uint64_t>();
  }
  const json listed = must_ok("list_story_candidates", json{{"vaultPath", vault().string()}}.dump());
  EXPECT_EQ(listed.size(), created);
  std::set<std::string> claims;
  for (const auto& c : listed) claims.insert(c["claim"].get<std::string>());
  // The sum alone would miss a duplicate: two processes each creating the same candidate report 2
  // and the list holds 2. Distinct claims are what show that each was made once.
  EXPECT_EQ(claims.size(), listed.size()) << listed.dump();
}

// --- Waiting past the limit ---------------------------------------------------------------------

TEST_F(CrashVault, AWriterHoldingTheLockTooLongIsAClearRetryableAnswer) {
  // The candidate is prepared before the lock is taken, since the commands that make it write to
  // the vault themselves.
  const std::string candidate = first_candidate();
  // Opened without O_CREAT, so the lock file must already be there from the commands above; the
  // assertion fails if the path is wrong instead of locking a new, unrelated file.
  const int fd = ::open((vault() / services::kVaultLockPath).c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  // The environment setting cuts the wait to 200 ms, so the test need not sit out the normal
  // limit.
  const IpcRun blocked = run_ipc("start_guided_interview",
                                 json{{"vaultPath", vault().string()}, {"candidateId", candidate}}.dump(),
                                 {"TELLWICK_IPC_LOCK_WAIT_MS=200"});
  // Compared as a whole, because the code, the detail and the wording are all part of what a
  // caller gets to see.
  EXPECT_EQ(blocked.out,
            "rejected {\"code\":\"vault_busy\",\"detail\":\"VaultBusy\",\"message\":\"Another Tellwick operation is "
            "still writing to this vault. Try again.\"}");
  ::close(fd);
  // Closing the only descriptor released the flock. The same request now goes through, which shows
  // that the refused attempt left nothing in its way.
  EXPECT_TRUE(run_ipc("start_guided_interview", json{{"vaultPath", vault().string()}, {"candidateId", candidate}}.dump())
                  .out.starts_with("ok "));
}

TEST_F(CrashVault, ADatabaseWriterHoldingOnTooLongIsTheSameAnswer) {
  add_seed();
  const json started =
      must_ok("start_story_seed_development", json{{"vaultPath", vault().string()}, {"seedId", "seed_1"}}.dump());
  auto db = sqlite::Connection::open(services::canonical_database_path(vault()).string());
  ASSERT_TRUE(db);
  // BEGIN IMMEDIATE takes SQLite's write lock at once, without any change being made, so the
  // command meets a busy database although the vault's lock file is free.
  ASSERT_TRUE(db->exec("BEGIN IMMEDIATE"));
  const IpcRun blocked = run_ipc("submit_story_seed_development_response",
                                 racing_replies(vault(), started["interviewId"]).front());
  EXPECT_NE(blocked.out.find("\"code\":\"vault_busy\""), std::string::npos) << blocked.out;
  // SQLite's own wording must not reach the caller; the answer carries the same code as for the
  // held lock file.
  EXPECT_EQ(blocked.out.find("database is locked"), std::string::npos) << blocked.out;
  ASSERT_TRUE(db->exec("ROLLBACK"));
}

// --- The journal of the lock itself -------------------------------------------------------------

// A holding's writes stand only when its holder commits; one that ends without (an error
// returned) puts its files back at once, as the next taking would after a kill.
TEST(VaultLockJournal, AHoldingStandsByItsCommitOrIsRolledBackAtOnce) {
  TempDir dir;
  const fs::path vault = dir / "v";
  fs::create_directories(vault / "a");
  testing::VaultBuilder::write_file_at(vault / "a" / "changed.json", "old");
  testing::VaultBuilder::write_file_at(vault / "a" / "kept.json", "untouched");
  // The uncommitted pass has to come first: its rollback leaves changed.json at "old" and no
  // new.json, which is the state the committed pass starts from. In the opposite order the second
  // pass would begin with "newer" and an existing file.
  for (bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "committed" : "ended without its commit");
    {
      auto lock = services::VaultWriteLock::acquire(vault);
      ASSERT_TRUE(lock);
      // new.json does not exist yet. Keeping it records its absence, so undoing means removing it,
      // while changed.json is put back to its old content.
      ASSERT_TRUE(lock->keep({vault / "a" / "changed.json", vault / "a" / "new.json"}));
      ASSERT_TRUE(lock->keep({vault / "a" / "changed.json"}));  // kept once: the first state counts
      ASSERT_TRUE(io::write_vault_text_atomic(vault, vault / "a" / "changed.json", "new"));
      ASSERT_TRUE(io::write_vault_text_atomic(vault, vault / "a" / "changed.json", "newer"));
      ASSERT_TRUE(io::write_vault_text_atomic(vault, vault / "a" / "new.json", "made"));
      {
        // A nested guard's commit is its outer holder's to give.
        auto inner = services::VaultWriteLock::acquire(vault);
        // Called in both passes. In the first one the files must still go back to their old state,
        // which shows that the inner commit alone does not make the writes stand.
        ASSERT_TRUE(inner);
        inner->commit();
      }
      // Whether the writes stand is decided as the guard is destroyed at the end of this block, so
      // the checks have to stay outside it.
      if (commit) lock->commit();
    }
    // The content goes from "old" through "new" to "newer". Without the commit it must be "old"
    // again, not "new", although the file was kept a second time.
    EXPECT_EQ(testing::read_file(vault / "a" / "changed.json"), commit ? "newer" : "old");
    EXPECT_EQ(fs::exists(vault / "a" / "new.json"), commit);
    EXPECT_EQ(testing::read_file(vault / "a" / "kept.json"), "untouched");
    EXPECT_FALSE(fs::exists(vault / services::kWriteJournalPath));
    // The copies go; their folder stays for the next holding.
    EXPECT_TRUE(fs::is_empty(vault / services::kWriteJournalKeptPath));
  }
}

// A folder turned into a link while a holding works in it: the holding goes on in the folder it
// kept, or fails, and ending without its commit puts back all it wrote (here `b/other.json` too);
// nothing goes through the link and no journal is set aside. A folder still missing when its file
// was kept is the one its first write makes.
TEST(VaultLockJournal, AFolderTurnedIntoALinkDuringAHoldingIsWrittenAndUndoneWhereItWas) {
  enum class Swap { between_the_writes, before_the_folder_is_made };
  struct Case {
    const char* what;
    // Whether a/f.json is there before the holding starts, and so whether undoing must restore it
    // or remove it.
    bool existed;
    Swap swap;
  };
  const Case cases[] = {
      {"the folder was there, swapped between two writes", true, Swap::between_the_writes},
      {"the folder was missing, swapped once its write made it", false, Swap::between_the_writes},
      {"the folder was missing, a link put there before its write", false, Swap::before_the_folder_is_made},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const fs::path vault = dir / "v";
    fs::create_directories(vault);
    if (c.existed) testing::VaultBuilder::write_file_at(vault / "a" / "f.json", "old");
    testing::VaultBuilder::write_file_at(vault / "b" / "other.json", "old");
    fs::create_directories(dir / "outside");
    fs::create_directory_symlink(dir / "outside", dir / "link");
    // The swap is its own inverse: the first call puts the link at the folder's path, the second
    // brings the folder back for the final checks.
    const auto exchange = [&] {
      return ::renameat2(AT_FDCWD, (vault / "a").c_str(), AT_FDCWD, (dir / "link").c_str(), RENAME_EXCHANGE) == 0;
    };
    {
      auto lock = services::VaultWriteLock::acquire(vault);
      ASSERT_TRUE(lock);
      // Both files are kept before anything is written, and in two of the cases the folder a does
      // not exist at this point.
      ASSERT_TRUE(lock->keep({vault / "b" / "other.json", vault / "a" / "f.json"}));
      ASSERT_TRUE(io::write_vault_text_atomic(vault, vault / "b" / "other.json", "new"));
      if (c.swap == Swap::between_the_writes) {
        ASSERT_TRUE(io::write_vault_text_atomic(vault, vault / "a" / "f.json", "new"));
        ASSERT_TRUE(exchange());
        // The path now leads to the link, yet the write must succeed: it goes to the folder the
        // holding already had, which at this moment carries the name "link".
        auto wrote = io::write_vault_text_atomic(vault, vault / "a" / "f.json", "newer");
        EXPECT_TRUE(wrote) << wrote.error().diagnostic();
      } else {
        fs::create_directory_symlink(dir / "outside", vault / "a");
        // The holding has no earlier folder to go on with here, and a link stands where it would
        // make one, so the write must be refused and not follow it.
        EXPECT_FALSE(io::write_vault_text_atomic(vault, vault / "a" / "f.json", "new"));
      }
    }
    // Checked after the guard is gone, so it covers the rollback as well as the writes: neither
    // may pass through the link.
    EXPECT_TRUE(fs::is_empty(dir / "outside"));
    EXPECT_EQ(testing::read_file(vault / "b" / "other.json"), "old");
    for (const std::string& name : files_in(vault / ".tellwick"))
      EXPECT_TRUE(name != "write-journal" && !name.starts_with("write-journal.set-aside")) << name;
    // In this case the test placed its own link at the path and never swapped, so there is no
    // folder to bring back.
    if (c.swap == Swap::before_the_folder_is_made) continue;
    ASSERT_TRUE(exchange());
    // The folder was still swapped away when the holding ended. Finding "old" in it now, or no
    // file if there was none, shows that the undo reached the folder itself and not just its path.
    EXPECT_EQ(fs::exists(vault / "a" / "f.json"), c.existed);
    if (c.existed) EXPECT_EQ(testing::read_file(vault / "a" / "f.json"), "old");
  }
}

TEST(VaultLockJournal, NestedTakingsShareOneHoldingAndAnotherThreadWaits) {
  TempDir dir;
  const fs::path vault = dir / "v";
  fs::create_directories(vault);
  auto outer = services::VaultWriteLock::acquire(vault);
  ASSERT_TRUE(outer);
  {
    // With a wait of zero, a taking that queued behind its own thread's holding would fail at once
    // instead of hanging the test.
    auto inner = services::VaultWriteLock::acquire(vault, std::chrono::milliseconds(0));
    ASSERT_TRUE(inner) << "a nested taking on the holding thread must not wait";
    ASSERT_TRUE(inner->keep({vault / "x.json"}));
  }
  // The inner guard's end is not the holding's end: the journal stays until the outer one goes.
  EXPECT_TRUE(fs::exists(vault / services::kWriteJournalPath));
  std::optional<AppError> waited;
  // The thread is joined on the spot, so reading the optional afterwards is no race. It stays
  // empty if the taking succeeds, and that fails the assertion below.
  std::thread([&] {
    auto other = services::VaultWriteLock::acquire(vault, std::chrono::milliseconds(50));
    if (!other) waited = other.error();
  }).join();
  ASSERT_TRUE(waited.has_value());
  EXPECT_EQ(waited->kind(), ErrorKind::VaultBusy);
  // Assigning an error destroys the guard the expected held, which ends the holding right here
  // without a commit. The error kind has no meaning of its own.
  outer = std::unexpected(AppError(ErrorKind::Io));
  EXPECT_FALSE(fs::exists(vault / services::kWriteJournalPath));
}

}  // namespace
}  // namespace tw
