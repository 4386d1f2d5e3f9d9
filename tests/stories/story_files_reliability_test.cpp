// Damaged and hostile stored records, and a writer killed in the middle of its writes.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

#include "io_utils/json_file.hpp"
#include "records/candidate/story_candidate.hpp"
#include "records/interview/interview_session.hpp"
#include "records/story_requests/story_requests.hpp"
#include "services/vault/canonical_store.hpp"
#include "services/stories/candidate_service.hpp"
#include "support/vault_builder.hpp"

namespace {

namespace fs = std::filesystem;
namespace r = tw::records;
namespace s = tw::services;
using tw::testing::VaultBuilder;

// The candidate is saved before the interview starts, because the service is given only its id and
// reads it from the vault. A constructor cannot use ASSERT, so a failed start is recorded and
// leaves interview_id empty.
struct Started {
  VaultBuilder vault;
  std::string interview_id;
  r::StoryCandidate candidate = VaultBuilder::sample_candidate(0);
  Started() {
    vault.add_candidate(candidate);
    auto started = s::start_guided_interview(vault.path(), candidate.candidate_id);
    EXPECT_TRUE(started.has_value());
    interview_id = started ? started->interview_id : "";
  }
  fs::path interview_file() const { return vault.path() / "interviews" / (interview_id + ".json"); }
};

// A damaged interview file gets its reader's message and no write.
TEST(StoryFiles, DamagedInterviewIsRefusedUnchanged) {
  Started st;
  const std::string good = tw::testing::read_file(st.interview_file());
  struct Case {
    std::string text;
    std::string message;
  };
  std::string oversized = good;
  const auto at = oversized.find("\"questionsInCurrentRound\": 1");
  // The search relies on the exact spacing of the stored JSON. If that changes, the test stops
  // here instead of replacing at an invalid position.
  ASSERT_NE(at, std::string::npos);
  // The 28 characters are the key, colon, space and the digit 1. The new value, 256, is one more
  // than an unsigned 8-bit field can hold, so the file is valid JSON with an unusable number.
  oversized.replace(at, 28, "\"questionsInCurrentRound\": 256");
  std::string mistyped = good;
  // Replaces the 13 characters of the field with a quoted number, the right digits in the wrong
  // type. If the text were not found, replace would throw.
  mistyped.replace(mistyped.find("\"revision\": 1"), 13, "\"revision\": \"1\"");
  const Case cases[] = {
      {good.substr(0, good.size() / 2), "EOF while parsing"},
      {oversized, "expected u8"},
      {mistyped, "invalid type: string \"1\", expected u32"},
  };
  for (const Case& c : cases) {
    // Each case overwrites the whole file, so the damage of one does not carry into the next.
    tw::testing::write_file(st.interview_file(), c.text);
    auto reply = s::submit_guided_interview_response(
        st.vault.path(), r::SubmitInterviewResponseRequest{st.interview_id, r::InterviewResponseAction::skip, "", {}});
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error().kind(), tw::ErrorKind::Json);
    EXPECT_NE(reply.error().text().find(c.message), std::string::npos) << reply.error().text();
    // The refused reply must leave the damaged text exactly as it was, so what can still be
    // recovered from it is not lost.
    EXPECT_EQ(tw::testing::read_file(st.interview_file()), c.text);
  }
}

// A child answering, resuming and changing status in a loop is killed at random; every file
// still reads whole and the next reply works.
TEST(StoryFiles, KilledWriterLeavesWholeFiles) {
  // One vault serves all six rounds, so whatever a killed child leaves behind is still there for
  // the next round.
  Started st;
  std::mt19937 random(12345);
  for (int round = 0; round < 6; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The loop has no exit, which keeps the child from returning into the test runner.
    if (child == 0) {
      for (std::uint32_t i = 0;; ++i) {
        (void)s::set_story_candidate_status(st.vault.path(), st.candidate.candidate_id,
                                            i % 2 ? r::CandidateStatus::interviewing : r::CandidateStatus::saved_for_later);
        (void)s::resume_guided_interview(st.vault.path(), st.interview_id);
        (void)s::submit_guided_interview_response(
            st.vault.path(), r::SubmitInterviewResponseRequest{st.interview_id, r::InterviewResponseAction::answer,
                                                               "An answer long enough to count", {}});
        (void)s::sync_legacy_records(st.vault.path());
      }
    }
    ::usleep(std::uniform_int_distribution<int>(20'000, 250'000)(random));
    ::kill(child, SIGKILL);
    int status = 0;
    // The child must be gone before the folders are walked; otherwise files could change during
    // the checks.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    for (const char* folder : {"candidates", "interviews"}) {
      for (const auto& entry : fs::directory_iterator(st.vault.path() / folder)) {
        // Temporary files cut short by the kill may remain and need not parse. Only files ending
        // in .json have to be whole.
        if (entry.path().extension() != ".json") continue;
        const std::string name = entry.path().filename().string();
        // The string_view makes this a comparison of text; two plain char pointers would be
        // compared by address.
        if (std::string_view(folder) == "candidates") {
          EXPECT_TRUE(tw::io::read_json<r::StoryCandidate>(entry.path()).has_value()) << name;
        } else {
          EXPECT_TRUE(tw::io::read_json<r::InterviewSession>(entry.path()).has_value()) << name;
        }
      }
    }
    // Resuming has to work from whatever state the child reached, and the sync after it has to
    // accept the same files.
    auto resumed = s::resume_guided_interview(st.vault.path(), st.interview_id);
    EXPECT_TRUE(resumed.has_value()) << (resumed ? "" : resumed.error().diagnostic());
    EXPECT_TRUE(s::sync_legacy_records(st.vault.path()).has_value());
  }
}

}  // namespace
