// The voice profile under several real processes: tellwick-ipc drivers creating and activating
// core voices at once, a driver waiting on a writer that holds the database too long, and a
// child saving traits and reviewing evidence killed at random moments.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "services/vault/canonical_store.hpp"
#include "services/voice/core_voice_traits.hpp"
#include "services/voice/core_voices.hpp"
#include "services/voice/voice_evidence_review.hpp"
#include "support/ipc_driver.hpp"
#include "support/vault_builder.hpp"
#include "voice/voice_rows.hpp"

namespace tw::services::voice {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::drive_at_once;
using testing::driver_path;
using testing::read_all;

// Reads until the child has finished one save, so a loaded machine cannot starve it before the kill.
std::string read_until_one_save_ends(int fd) {
  std::string text;
  char buf[4096];
  ssize_t n;
  // The whole text so far is searched, so a marker split over two reads is still found. The
  // newline in front is always there because an \"S\" line precedes each marker. A failed save
  // counts as an end too, and a closed pipe or a read error also stops the loop.
  const auto ended = [&] { return text.find("\nK\n") != std::string::npos || text.find("\nF\n") != std::string::npos; };
  while (!ended() && (n = ::read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
  return text;
}

// The one refusal allowed when two drivers collide; a rejection with another code fails the test.
bool is_sqlite_error(const std::string& answer) {
  return answer.starts_with("rejected {") && answer.find(R"("code":"sqlite_error")") != std::string::npos;
}

class VoiceProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes GoogleTest skip the test body, so a missing driver gives this
    // one message.
    if (!fs::exists(driver_path())) GTEST_FAIL() << "tellwick-ipc is not built at " << driver_path();
  }
  // Dumping the path through the JSON library adds the quotes and escapes. The result is a bare
  // member without braces, which callers join into their own object.
  std::string vault_arg() const { return "\"vaultPath\":" + json(vault.path().string()).dump(); }

  testing::TempDir app_data;
  // Declared after app_data because it needs that path. Members are destroyed in reverse order, so
  // this one goes before the folder does.
  testing::ScopedEnv env{"LOCALAPPDATA", app_data.path().string()};
  testing::VaultBuilder vault;
};

TEST_F(VoiceProcessTest, CoreVoiceCreationsInTwoProcessesNeverShareANumber) {
  testing::TopicRows rows{vault.path()};
  std::set<std::uint32_t> numbers;
  std::size_t created = 0;
  for (int round = 0; round < 4; ++round) {
    const std::string args = "{" + vault_arg() + R"(,"request":{"label":"Mine"}})";
    for (const std::string& answer : drive_at_once("create_core_voice", {args, args})) {
      if (answer.starts_with("ok ")) {
        const json view = json::parse(answer.substr(3));
        // The set outlives the rounds, so a number given out in any earlier round also counts as a
        // repeat.
        EXPECT_TRUE(numbers.insert(view.at("versionNumber").get<std::uint32_t>()).second) << answer;
        ++created;
      } else {
        EXPECT_TRUE(is_sqlite_error(answer)) << answer;
      }
    }
  }
  // Equal counts work both ways: each ok answer left one row, and a rejected call left neither a
  // voice nor, by the last check, an audit row.
  EXPECT_EQ(rows.number("SELECT COUNT(*) FROM core_voices"), static_cast<std::int64_t>(created));
  EXPECT_EQ(rows.number("SELECT COUNT(DISTINCT version_number) FROM core_voices"), static_cast<std::int64_t>(created));
  EXPECT_EQ(rows.number("SELECT COUNT(*) FROM audit_events WHERE event_type='core_voice_created'"),
            static_cast<std::int64_t>(created));
}

TEST_F(VoiceProcessTest, ActivationsInTwoProcessesLeaveOneActiveVersion) {
  testing::TopicRows rows{vault.path()};
  for (int round = 0; round < 3; ++round) {
    std::vector<std::string> args;
    for (int i = 0; i < 2; ++i) {
      // Both versions and their traits are made one after the other in this process, so only the
      // activations compete.
      auto version = create_core_voice(vault.path(), {"v" + std::to_string(i)});
      ASSERT_TRUE(version.has_value());
      records::SaveCoreVoiceTraitRequest trait;
      trait.voice_id = version->voice_id;
      trait.name = "Cadence";
      trait.value = "Short";
      trait.user_guidance = "guide";
      ASSERT_TRUE(save_core_voice_trait(vault.path(), trait).has_value());
      args.push_back("{" + vault_arg() + R"(,"voiceId":")" + version->voice_id + "\"}");
    }
    for (const std::string& answer : drive_at_once("activate_core_voice", args)) {
      EXPECT_TRUE(answer.starts_with("ok ") || is_sqlite_error(answer)) << answer;
    }
    // Two versions are added per round, so after the third there are six, of which one may be
    // active. The earlier winner has to be displaced in the same step that activates the new one.
    EXPECT_EQ(rows.number("SELECT COUNT(*) FROM core_voices WHERE status='active'"), 1);
    // A displaced version keeps its activated_at, so this counts every activation so far and
    // matches it to one audit row each.
    EXPECT_EQ(rows.number("SELECT COUNT(*) FROM audit_events WHERE event_type='core_voice_activated'"),
              rows.number("SELECT COUNT(*) FROM core_voices WHERE activated_at IS NOT NULL"));
  }
}

TEST_F(VoiceProcessTest, AWriterHoldingTheDatabasePastFiveSecondsGivesTheBusyAnswer) {
  ASSERT_TRUE(open_canonical_store(vault.path()).has_value());
  auto holder = open_canonical_connection(vault.path());
  ASSERT_TRUE(holder.has_value());
  // An immediate transaction takes SQLite's write lock at once, before any change is made. It is
  // held until the driver has answered, so the driver's own write can never start.
  ASSERT_TRUE(holder->exec("BEGIN IMMEDIATE").has_value());
  const auto start = std::chrono::steady_clock::now();
  const auto answers = drive_at_once("create_core_voice", {"{" + vault_arg() + R"(,"request":{"label":"Late"}})"});
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(holder->exec("ROLLBACK").has_value());
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_NE(answers[0].find(R"("code":"vault_busy")"), std::string::npos) << answers[0];
  // The lower bound shows that the driver waited for the lock and did not give up at once; 100 ms
  // below five seconds leaves room for timer differences.
  EXPECT_GE(waited, std::chrono::milliseconds(4900));
  testing::TopicRows rows{vault.path()};
  EXPECT_EQ(rows.number("SELECT COUNT(*) FROM core_voices"), 0);
  EXPECT_EQ(rows.number("SELECT COUNT(*) FROM audit_events"), 0);
}

// The child announces each save before it starts ("S <trait> <n> <ids>") and confirms it once
// answered ("K"); a save announced but not confirmed may or may not have committed.
struct SaveLog {
  // The ids are a set, so comparing them with the stored links does not depend on row order.
  struct Save {
    std::string trait;
    std::string value;
    std::set<std::string> ids;
  };
  std::map<std::string, Save> confirmed;  // by trait
  // One slot is enough because the child finishes a save before announcing the next.
  std::optional<Save> unconfirmed;

  // Takes the whole output of one round and adds to what earlier rounds confirmed. For example,
  // \"S a r0i0 x\", \"K\", \"S b r0i1\" leaves a confirmed at r0i0 with link x, and b unconfirmed
  // at r0i1.
  void read(const std::string& text) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
      if (lines.eof() && !text.ends_with('\n')) break;  // a torn last line: the save never started
      if (line == "K") {
        if (unconfirmed) confirmed[unconfirmed->trait] = *unconfirmed;
        unconfirmed.reset();
      } else if (line == "F") {
        // A failed save must have changed nothing, so the trait's last confirmed entry stays the
        // expected one.
        unconfirmed.reset();
      } else if (line.starts_with("S ")) {
        std::istringstream words(line.substr(2));
        Save save;
        words >> save.trait >> save.value;
        std::string id;
        while (words >> id) save.ids.insert(id);
        unconfirmed = std::move(save);
      }
    }
  }
};

TEST_F(VoiceProcessTest, AKilledChildLeavesEachTraitAsItsLastCommittedSave) {
  constexpr int kEvidence = 6;
  constexpr int kTraits = 3;
  SaveLog log;
  std::vector<std::string> traits;
  std::string voice_id;
  {
    // The block closes this connection before the loop forks; a SQLite connection must not be
    // carried into a child process.
    testing::TopicRows rows{vault.path()};
    for (int i = 0; i < kEvidence; ++i) testing::insert_voice_evidence(rows, "voice_evidence_e" + std::to_string(i), "eligible");
    // These three are only reviewed and never linked to a trait, so the child's rejections do not
    // touch the evidence its saves use.
    for (int i = 0; i < 3; ++i) testing::insert_voice_evidence(rows, "voice_evidence_r" + std::to_string(i), "eligible");
  }
  auto version = create_core_voice(vault.path(), {"Killed"});
  ASSERT_TRUE(version.has_value());
  voice_id = version->voice_id;
  for (int t = 0; t < kTraits; ++t) {
    records::SaveCoreVoiceTraitRequest request;
    request.voice_id = voice_id;
    request.name = "Trait" + std::to_string(t);
    request.value = "initial";
    request.user_guidance = "guide";
    request.voice_evidence_ids = {"voice_evidence_e0"};
    auto saved = save_core_voice_trait(vault.path(), request);
    ASSERT_TRUE(saved.has_value());
    traits.push_back(saved->traits.back().trait_id);
    // Every trait starts with a confirmed entry, which the lookups with at() below depend on.
    log.confirmed[traits.back()] = {traits.back(), "initial", {"voice_evidence_e0"}};
  }
  ASSERT_EQ(traits.size(), static_cast<std::size_t>(kTraits));

  // The fixed seed repeats the same delays on each run, though the point a kill hits still depends
  // on the machine.
  std::mt19937 random(13);
  for (int round = 0; round < 5; ++round) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // No database connection is open in this process while it forks.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(fds[0]);
      std::mt19937 picks(static_cast<unsigned>(round));
      // Each line goes straight to the pipe without a buffer in the child, so whatever was said
      // before the kill can still be read.
      auto say = [&](const std::string& line) { (void)!::write(fds[1], line.data(), line.size()); };
      // The loop has no exit: the child ends only by the kill and never returns into the test
      // framework.
      for (int i = 0;; ++i) {
        const int t = i % kTraits;
        records::SaveCoreVoiceTraitRequest request;
        request.voice_id = voice_id;
        request.trait_id = traits[t];
        request.name = "Trait" + std::to_string(t);
        // Round and step make each value unique, as in r2i7, so a stored value identifies the save
        // that wrote it.
        request.value = "r" + std::to_string(round) + "i" + std::to_string(i);
        request.user_guidance = "guide";
        std::string line = "S " + traits[t] + " " + request.value;
        // One bit per evidence record, from 0 to 63: a mask of 5 links e0 and e2, and 0 saves the
        // trait with no links.
        const unsigned mask = picks() % (1u << kEvidence);
        for (int e = 0; e < kEvidence; ++e) {
          if (mask & (1u << e)) {
            request.voice_evidence_ids.push_back("voice_evidence_e" + std::to_string(e));
            line += " voice_evidence_e" + std::to_string(e);
          }
        }
        // The announcement has to come before the save. The other way round, a kill in between
        // could leave a committed value the log knows nothing of.
        say(line + "\n");
        say(save_core_voice_trait(vault.path(), request) ? "K\n" : "F\n");
        records::ReviewVoiceEvidenceRequest review;
        review.voice_evidence_id = "voice_evidence_r" + std::to_string(i % 3);
        review.authorship_state = records::VoiceAuthorshipState::user_authored;
        // Steps 0, 3 and 6 all review r0 with reject, approve, reject, so each record keeps
        // switching between the two statuses checked after the kill.
        review.decision = i % 2 ? records::VoiceEvidenceDecision::approve : records::VoiceEvidenceDecision::reject;
        (void)review_voice_evidence(vault.path(), review);
      }
    }
    ::close(fds[1]);
    std::string said = read_until_one_save_ends(fds[0]);
    std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(80, 600)(random)));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // The parent has closed its own write end and the child is gone, so this read reaches the end.
    // The part read earlier goes in front to keep the log whole.
    log.read(said + read_all(fds[0]));

    // Opened only after the child was reaped, and closed at the end of the round, before the next
    // fork.
    testing::TopicRows rows{vault.path()};
    EXPECT_EQ(rows.text("PRAGMA integrity_check"), "ok");
    // SQLite returns one row per violation here, so no row means that every reference holds.
    EXPECT_EQ(rows.text("PRAGMA foreign_key_check"), "<no row>");
    for (const std::string& trait : traits) {
      SCOPED_TRACE(trait);
      const std::string value = rows.text("SELECT value FROM core_voice_traits WHERE trait_id='" + trait + "'");
      std::set<std::string> links;
      auto statement = rows.db().prepare("SELECT voice_evidence_id FROM core_voice_trait_evidence WHERE trait_id=?1");
      ASSERT_TRUE(statement.has_value());
      ASSERT_TRUE(statement->bind_text(1, trait).has_value());
      while (statement->step().value_or(false)) links.insert(std::string{statement->column_text(0)});
      // The row and its links come from one save: the last confirmed one, or the one in flight.
      const auto& done = log.confirmed.at(trait);
      // A stored value equal to the announced one means the save committed before its answer was
      // logged. It then becomes the confirmed state that the next round starts from.
      if (log.unconfirmed && log.unconfirmed->trait == trait && value == log.unconfirmed->value) {
        EXPECT_EQ(links, log.unconfirmed->ids);
        log.confirmed[trait] = *log.unconfirmed;
      } else {
        EXPECT_EQ(value, done.value);
        EXPECT_EQ(links, done.ids);
      }
    }
    // A save that did not commit is dropped here, so the next round does not take it for one of
    // its own.
    log.unconfirmed.reset();
    EXPECT_EQ(rows.number("SELECT COUNT(*) FROM voice_evidence WHERE status NOT IN ('eligible','rejected')"), 0);
  }
  // The child got far enough to overwrite the initial saves.
  EXPECT_NE(log.confirmed.at(traits[0]).value, "initial");
}

}  // namespace
}  // namespace tw::services::voice
