#pragma once
// A vault for the story-development tests, commands run through the dispatcher as the window
// runs them, and resume sources written the way the import leaves them.

#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "lib/answer_capture.hpp"
#include "lib/ipc.hpp"
#include "platform/task_runtime.hpp"
#include "vault/db_test_support.hpp"
#include "io_utils/json_file.hpp"
#include "records/vault/vault_document.hpp"
#include "services/privacy/entity_registry.hpp"
#include "services/vault/canonical_store.hpp"
#include "support/vault_builder.hpp"

namespace tw::testing {

struct CommandAnswer {
  bool ok = false;
  nlohmann::json value;
  // The error payload's code, or empty.
  std::string code() const { return !ok && value.is_object() ? value.value("code", "") : ""; }
  std::string message() const { return !ok && value.is_object() ? value.value("message", "") : ""; }
};

class StoryVault : public ::testing::Test {
 protected:
  StoryVault() {
    // The stores the commands expect exist once a vault was opened.
    auto opened = services::ensure_canonical_store(vault());
    EXPECT_TRUE(opened.has_value());
    // As every vault has one from its creation on (the scans of new records write to it).
    EXPECT_TRUE(services::privacy::save_entity_registry(vault(), services::new_entity_registry("vault_1")));
  }

  const std::filesystem::path& vault() const { return builder_.path(); }
  VaultBuilder& builder() { return builder_; }

  CommandAnswer call(const std::string& command, nlohmann::json args) {
    if (!args.contains("vaultPath")) args["vaultPath"] = vault().string();
    AnswerCapture capture;
    ipc::dispatch(ipc::Request{command, std::move(args), capture.responder()}, runtime_);
    EXPECT_EQ(capture.wait_for(1, std::chrono::seconds(60)), 1u) << command;
    const ipc::Answer a = capture.answer();
    return CommandAnswer{a.ok, nlohmann::json::parse(a.json)};
  }

  // `sources/metadata/<id>.json` and its cached text under `.tellwick/extraction-cache/`.
  void add_resume(const std::string& source_id, const std::string& text,
                  records::SourceType type = records::SourceType::resume,
                  records::ExtractionStatus status = records::ExtractionStatus::complete) {
    records::SourceDocument source = VaultBuilder::sample_source(0);
    source.source_id = source_id;
    source.source_type = type;
    source.extraction.status = status;
    source.extraction.text_path = ".tellwick/extraction-cache/" + source_id + ".txt";
    builder_.add_source(source);
    builder_.write_file(*source.extraction.text_path, text);
  }

  std::string file(const std::filesystem::path& relative) { return read_file(vault() / relative); }

  sqlite::Connection db() { return open_raw(services::canonical_database_path(vault())); }

 private:
  VaultBuilder builder_;
  ipc::Runtime runtime_{2, 2};
};

// A vault that redacts what leaves it, with the folders an import writes into, for the tests that
// follow a resume from its import to what leaves the machine.
class RedactingStoryVault : public StoryVault {
 protected:
  RedactingStoryVault() {
    records::VaultDocument document;
    document.vault_id = "vault_1";
    document.name = "Test";
    document.created_at = document.updated_at = "2026-03-01T09:00:00+00:00";
    document.privacy.cloud_identifier_mode = records::CloudIdentifierMode::redact;
    EXPECT_TRUE(io::write_json_atomic(vault() / "vault.json", document));
    EXPECT_TRUE(services::privacy::save_entity_registry(vault(), services::new_entity_registry("vault_1")));
    std::filesystem::create_directories(vault() / ".tellwick" / "extraction-cache");
    std::filesystem::create_directories(vault() / "privacy" / "review-items");
  }

  // The interview of a candidate answered to its end; its id, or empty when it did not get there.
  std::string finish_interview(const std::string& candidate_id,
                               const std::string& answer = "I owned the weekly reporting for Finance.") {
    const auto started = call("start_guided_interview", {{"candidateId", candidate_id}});
    EXPECT_TRUE(started.ok) << started.value;
    if (!started.ok) return {};
    const std::string interview_id = started.value["interviewId"];
    nlohmann::json last = started.value;
    for (int turn = 0; turn < 7 && last["status"] == "active"; ++turn) {
      const auto replied = call("submit_guided_interview_response",
                                {{"request", {{"interviewId", interview_id},
                                              {"action", "answer"},
                                              {"text", answer},
                                              {"classification", "user_estimate"}}}});
      EXPECT_TRUE(replied.ok) << replied.value;
      if (!replied.ok) return {};
      last = replied.value;
    }
    EXPECT_EQ(last["status"], "ready_for_synthesis");
    return last["status"] == "ready_for_synthesis" ? interview_id : std::string();
  }
};

}  // namespace tw::testing
