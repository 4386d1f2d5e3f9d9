// Eight processes writing one vault at once for a bounded time (two windows and the driver, as
// users run them): the database stays whole, every write that answered ok is there, and no
// answer is a disk error (a lock dropped under SQLite shows as one).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "crash/crash_harness.hpp"
#include "json/record.hpp"
#include "records/posts/post_requests.hpp"
#include "records/topics/topic_requests.hpp"
#include "records/voice/voice_requests.hpp"
#include "services/vault/canonical_store.hpp"
#include "services/vault/sqlite_db.hpp"
#include "support/vault_builder.hpp"
#include "support/vault_fixture.hpp"

namespace tw {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::IpcRun;
using testing::ok_value;
using testing::run_ipc;

// Sets both the number of writer threads and the smallest total of ok answers the run accepts, so
// raising it raises that bar as well.
constexpr int kWriters = 8;

// Unset means 20 seconds. Text that is not a number gives 0 through atoi; the deadline has then
// passed before any writer's first turn, and the count of ok answers fails the test.
std::chrono::seconds run_time() {
  const char* seconds = std::getenv("TELLWICK_TEST_WRITERS_SECONDS");
  return std::chrono::seconds(seconds != nullptr ? std::atoi(seconds) : 20);
}

// Every text the vault holds: each table's rows and each record file, so that a write is found
// by the marker it carried wherever it was kept.
std::string vault_corpus(const fs::path& vault) {
  // Markers are looked up as plain substrings, so they hold only letters, digits, spaces and dots,
  // which JSON leaves unescaped. A marker with a quote or a line break would not match the text of
  // a record file.
  std::string corpus;
  auto db = sqlite::Connection::open_read_only(services::canonical_database_path(vault).string());
  EXPECT_TRUE(db) << db.error().message;
  if (db) {
    std::vector<std::string> tables;
    // The names are gathered first and each table is queried afterwards. A failed step reads as
    // false, just like the end of the rows, so an error here shows up later as missing markers.
    auto names = db->prepare("SELECT name FROM sqlite_master WHERE type='table'");
    while (names && names->step().value_or(false)) tables.emplace_back(names->column_text(0));
    for (const auto& table : tables) {
      // The quotes let a table whose name is an SQL keyword be read too.
      auto rows = db->prepare("SELECT * FROM \"" + table + "\"");
      // The line break after each column keeps neighbouring values apart, so a marker cannot match
      // across two of them.
      while (rows && rows->step().value_or(false))
        for (int c = 0; c < rows->column_count(); ++c) (corpus += rows->column_text(c)) += '\n';
    }
  }
  for (const auto& entry : fs::recursive_directory_iterator(vault)) {
    // Only record files count. An imported .md file lying in the vault is not read, so its name
    // must appear in a row or in a JSON record to be found.
    if (!entry.is_regular_file() || entry.path().extension() != ".json") continue;
    std::ifstream in(entry.path());
    std::stringstream bytes;
    bytes << in.rdbuf();
    corpus += bytes.str();
  }
  return corpus;
}

// Shared tally of all writer threads. They change it only through note(), under the mutex; the
// test reads the fields without the lock, which holds only because the threads are joined by then.
struct Answers {
  std::mutex mutex;
  std::vector<std::string> acknowledged;  // markers of writes answered ok
  std::vector<std::string> faults;        // answers no write may give
  int ok = 0;
  int busy = 0;
  int refused = 0;

  // Notes one answer; true when it was ok.
  bool note(const std::string& what, const IpcRun& run, const std::string& marker = {}) {
    // The command has already run when note() is called, so the lock covers the bookkeeping alone
    // and the commands themselves still overlap.
    std::lock_guard lock(mutex);
    // A fault is noted besides the ok, busy or refused count, not instead of it. Being busy or
    // refused is acceptable under contention, but only with exit code 0.
    if (run.out.find("disk I/O error") != std::string::npos || run.out.find("malformed") != std::string::npos ||
        run.out.find("database_unreadable") != std::string::npos || run.exit_code != 0)
      faults.push_back(what + ": " + run.out + " " + run.err.substr(0, 400));
    if (run.out.starts_with("ok ")) {
      ++ok;
      if (!marker.empty()) acknowledged.push_back(marker);
      return true;
    }
    // The conditional picks which counter to raise: an answer with vault_busy adds to busy,
    // whatever else is not ok adds to refused.
    ++(run.out.find("vault_busy") != std::string::npos ? busy : refused);
    return false;
  }
};

TEST(ManyWriters, EightProcessesKeepTheDatabaseWholeAndEveryAnsweredWrite) {
  testing::TempDir dir;
  const fs::path vault = dir / "vault";
  const std::string v = vault.string();
  // Setup runs one command at a time and asserts each result, since the writers depend on the
  // candidate and voice ids it yields.
  ASSERT_TRUE(run_ipc("create_vault", json{{"path", v}, {"name", "Writers"}}.dump()).out.starts_with("ok "));
  testing::VaultBuilder::write_file_at(dir / "resume.md",
                                       "Work Experience\nGlobex Corporation | Staff Engineer | 2019 - 2021\n"
                                       "- Led the Project Falcon rollout that cut report time by 40% for 12 teams\n"
                                       "Contact: dana@globex.example\n");
  const json imported =
      ok_value(run_ipc("import_source", json{{"vaultPath", v}, {"sourcePath", (dir / "resume.md").string()},
                                             {"sourceType", "resume"}}.dump()));
  ASSERT_TRUE(imported.is_object());
  const json extracted = ok_value(run_ipc(
      "extract_resume_candidates", json{{"vaultPath", v}, {"sourceId", imported["source"]["sourceId"]}}.dump()));
  // The type is tested first, because looking up a key in something other than an object would
  // throw instead of failing with the dumped answer.
  ASSERT_TRUE(extracted.is_object() && !extracted["candidates"].empty()) << extracted.dump();
  const std::string candidate = extracted["candidates"][0]["candidateId"];
  records::CreateCoreVoiceRequest voice_request;
  voice_request.label = "Plain";
  const json voice = ok_value(run_ipc("create_core_voice", json{{"vaultPath", v}, {"request", tw::json::to_value(voice_request)}}.dump()));
  ASSERT_TRUE(voice.is_object()) << "core voice";
  const std::string voice_id = voice.value("voiceId", "");
  ASSERT_FALSE(voice_id.empty()) << voice.dump();
  // Written once before any thread starts, so no import can meet a half-written file.
  testing::VaultBuilder::write_file_at(dir / "twin.md", "The same notes, imported by every writer at once.\n");

  Answers answers;
  // One deadline for all writers, tested only between turns: a turn begun just before it still
  // runs to its end.
  const auto until = std::chrono::steady_clock::now() + run_time();
  // Captures by reference, so the threads must be joined before the ids, the paths and the tally
  // go out of scope.
  const auto writer = [&](int w) {
    for (int n = 0; std::chrono::steady_clock::now() < until; ++n) {
      // Writer 3 on its turn 12 marks its texts m3x12, so a missing one names the writer and the
      // turn.
      const std::string mark = "m" + std::to_string(w) + "x" + std::to_string(n);
      // Each writer starts at another kind, so every kind runs against the others from the start.
      switch ((n + w) % 7) {
        case 0: {  // a post, then a revision of it
          records::CreatePostRequest post;
          post.title = "post " + mark;
          post.text = "body " + mark;
          const IpcRun made = run_ipc("create_post", json{{"vaultPath", v}, {"request", tw::json::to_value(post)}}.dump());
          // The revision needs the post id from an ok answer. This break leaves the switch, not
          // the loop, so the writer goes on to its next kind.
          if (!answers.note("create_post", made, "body " + mark)) break;
          records::AppendPostRevisionRequest revision;
          revision.post_id = ok_value(made)["post"].value("postId", "");
          revision.text = "revised " + mark;
          answers.note("append_post_revision",
                       run_ipc("append_post_revision", json{{"vaultPath", v}, {"request", tw::json::to_value(revision)}}.dump()),
                       "revised " + mark);
          break;
        }
        case 1: {  // an import of a file of its own
          // The file lies beside the vault, not in it, so finding its name in the corpus shows
          // that the vault recorded the import.
          const fs::path file = dir / (mark + ".md");
          testing::VaultBuilder::write_file_at(file, "Notes " + mark + " about the billing rebuild.\n");
          answers.note("import_source",
                       run_ipc("import_source", json{{"vaultPath", v}, {"sourcePath", file.string()}, {"sourceType", "other"}}.dump()),
                       mark + ".md");
          break;
        }
        case 2:  // the same content imported by every writer: stored once, every answer ok
          answers.note("import_source (twin)",
                       run_ipc("import_source", json{{"vaultPath", v}, {"sourcePath", (dir / "twin.md").string()},
                                                     {"sourceType", "other"}}.dump()),
                       "twin.md");
          break;
        case 3: {  // a topic, then an edit of it
          records::CreateTopicRequest topic;
          topic.title = "topic " + mark;
          topic.summary = "summary " + mark;
          const IpcRun made = run_ipc("create_topic", json{{"vaultPath", v}, {"request", tw::json::to_value(topic)}}.dump());
          if (!answers.note("create_topic", made, "summary " + mark)) break;
          records::UpdateTopicRequest edit;
          edit.topic_id = ok_value(made).value("topicId", "");
          edit.title = "edited " + mark;
          // The summary stays the same while the title changes, because the marker noted for
          // create_topic must still be found after the edit replaces the topic's fields.
          edit.summary = "summary " + mark;
          answers.note("update_topic", run_ipc("update_topic", json{{"vaultPath", v}, {"request", tw::json::to_value(edit)}}.dump()),
                       "edited " + mark);
          break;
        }
        case 4: {  // a voice trait
          records::SaveCoreVoiceTraitRequest trait;
          trait.voice_id = voice_id;
          trait.name = "trait " + mark;
          trait.value = "value " + mark;
          trait.user_guidance = "Keep it plain.";
          answers.note("save_core_voice_trait",
                       run_ipc("save_core_voice_trait", json{{"vaultPath", v}, {"request", tw::json::to_value(trait)}}.dump()),
                       "value " + mark);
          break;
        }
        case 5: {  // the one interview, started (or resumed) and answered
          const IpcRun started =
              run_ipc("start_guided_interview", json{{"vaultPath", v}, {"candidateId", candidate}}.dump());
          // Starting carries no text of the writer's own, so no marker is noted; the answer is
          // still counted and checked for faults.
          if (!answers.note("start_guided_interview", started)) break;
          const json reply = {{"interviewId", ok_value(started).value("interviewId", "")},
                              {"action", "answer"},
                              {"text", "answer " + mark}};
          answers.note("submit_guided_interview_response",
                       run_ipc("submit_guided_interview_response", json{{"vaultPath", v}, {"request", reply}}.dump()),
                       "answer " + mark);
          break;
        }
        default: {  // the first pending review, raced by whoever gets there
          const json pending =
              ok_value(run_ipc("list_entity_reviews", json{{"vaultPath", v}, {"pendingOnly", true}}.dump()));
          // With nothing pending the turn passes without a write. Two writers may list the same
          // item, and the one turned down adds to refused or busy, not to the faults, if its
          // command exits with 0.
          if (!pending.is_array() || pending.empty()) break;
          answers.note("resolve_entity_review",
                       run_ipc("resolve_entity_review",
                               json{{"vaultPath", v},
                                    {"request", {{"reviewItemId", pending[0]["reviewItemId"]}, {"action", "dismiss"}}}}
                                   .dump()));
          break;
        }
      }
    }
  };
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) writers.emplace_back(writer, w);
  // Everything below reads the tally and the vault, so all writers must have finished first.
  for (auto& t : writers) t.join();

  // The message is evaluated only when the check fails, so front() is never called on an empty
  // list.
  EXPECT_TRUE(answers.faults.empty()) << answers.faults.size() << " faulty answers, the first: " << answers.faults.front();
  // Guards against a run that passes because nearly everything was busy or refused. The total
  // counts, not each writer's share.
  EXPECT_GE(answers.ok, kWriters) << "too little work got through: " << answers.busy << " busy, " << answers.refused
                                  << " refused";
  {
    auto db = sqlite::Connection::open_read_only(services::canonical_database_path(vault).string());
    ASSERT_TRUE(db);
    // SQLite answers with the single row "ok" for a sound database and otherwise with rows
    // describing the problems, so the first row decides.
    auto check = db->prepare("PRAGMA integrity_check");
    ASSERT_TRUE(check && check->step().value_or(false));
    EXPECT_EQ(check->column_text(0), "ok");
  }
  // Built once after the writers are done, then searched for each marker.
  const std::string corpus = vault_corpus(vault);
  for (const std::string& marker : answers.acknowledged)
    EXPECT_NE(corpus.find(marker), std::string::npos) << marker << " answered ok but is not in the vault";
  // And the vault opens as a whole afterwards.
  const IpcRun opened = run_ipc("open_vault", json{{"path", v}}.dump());
  EXPECT_TRUE(opened.out.starts_with("ok ")) << opened.out;
}

}  // namespace
}  // namespace tw
