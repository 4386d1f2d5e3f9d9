// Every command of the table, dispatched with arguments that its reader accepts, on a real
// vault: each reaches its operation. An operation may refuse (an unknown id, a provider
// precondition, a blank name) or start a task; none answers `not_implemented`, and no
// argument is refused.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "answer_capture.hpp"
#include "json/record.hpp"
#include "lib/command_table.hpp"
#include "lib/ipc.hpp"
#include "platform/task_runtime.hpp"
#include "records/requests_a.hpp"
#include "records/requests_b.hpp"
#include "records/requests_c.hpp"
#include "services/vault/vault_placement.hpp"
#include "support/drive_image.hpp"
#include "support/fake_provider_server.hpp"
#include "support/ipc_driver.hpp"
#include "support/vault_builder.hpp"

namespace tw {
namespace {

using nlohmann::json;

namespace r = records;

// The written form of a default record reads back through its own reader.
template <class... R>
std::map<std::string, json, std::less<>> default_requests() {
  std::map<std::string, json, std::less<>> out;
  (out.emplace(std::string{tw::json::RecordDecl<R>::name}, tw::json::to_value(R{})), ...);
  return out;
}

const auto& request_bodies() {
  static const auto bodies = default_requests<
      r::CreatePostRequest, r::AppendPostRevisionRequest, r::ApprovePostRevisionRequest,
      r::LinkPostSupportingMaterialRequest, r::GeneratePostFromTopicRequest, r::LintDraftRequest,
      r::ConfidentialityTransformRequest, r::UpdateInspirationRequest, r::UpdateTargetContextRequest,
      r::CreateCoreVoiceRequest, r::SaveCoreVoiceTraitRequest, r::CreateToneModeRequest, r::UpdateToneModeRequest,
      r::CreateWritingRuleRequest, r::UpdateWritingRuleRequest, r::CreateVoiceDirectionRequest,
      r::SetVoiceDirectionStatusRequest, r::ReviewVoiceEvidenceRequest, r::AnalyzeVoiceEvidenceRequest,
      r::CreateThemeRequest, r::UpdateThemeRequest, r::CreateTopicRequest, r::UpdateTopicRequest,
      r::MarkPostPublishedRequest, r::RecordPostPerformanceRequest, r::DecideEditLearningProposalRequest,
      r::ScanDiscoveryRequest, r::RecordDiscoveryFeedbackRequest, r::DevelopDiscoveryTopicRequest,
      r::ResolveEntityReviewRequest, r::SubmitInterviewResponseRequest, r::CreateManualWorkspaceRequest,
      r::ImportStoryResponseRequest, r::UpdateProviderSettingsRequest>();
  return bodies;
}

class EveryCommandTest : public ::testing::Test {
 protected:
  EveryCommandTest() {
    testing::write_file(bin / "xdg-open", "#!/bin/sh\nexit 0\n");
    std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
  }

  ipc::Answer run(const std::string& command, json args) {
    testing::AnswerCapture capture;
    ipc::dispatch(ipc::Request{command, std::move(args), capture.responder()}, runtime);
    EXPECT_EQ(capture.wait_for(1, std::chrono::seconds(60)), 1u) << command;
    return capture.count() ? capture.answer() : ipc::Answer{false, "<no answer>"};
  }

  // A value the reader accepts for each text key; ids name nothing in the vault.
  json text_for(std::string_view command, std::string_view key) {
    if (key == "vaultPath") return vault_path;
    if (key == "path") return (vault.scratch() / "made-vault").string();
    if (key == "parentPath") return vault.scratch().string();
    // A blank name is refused by the operation before the default root (the executable's
    // folder) is touched.
    if (key == "name") return command == "create_default_vault" ? "" : "Probe";
    if (key == "url") return "https://example.invalid/probe";
    if (key == "filePath" || key == "sourcePath") return (vault.scratch() / "missing.txt").string();
    if (key == "text") return "A probe text.";
    if (key == "providerId") return "ollama";
    return "probe_missing";
  }

  // Arguments that every reader accepts: texts from text_for, the first variant of each
  // enumeration, the default record of each request, optional numbers and flags absent.
  json probe_args(const lib::CommandEntry& entry) {
    json args = json::object();
    for (const lib::ArgSpec& spec : entry.args) {
      const std::string key{spec.key};
      switch (spec.kind) {
        case lib::ArgKind::text: args[key] = text_for(entry.name, key); break;
        case lib::ArgKind::enumeration: args[key] = std::string{spec.variants.front()}; break;
        case lib::ArgKind::request: {
          const auto body = request_bodies().find(spec.record);
          EXPECT_NE(body, request_bodies().end()) << spec.record;
          if (body != request_bodies().end()) args[key] = body->second;
          break;
        }
        case lib::ArgKind::optional_u32:
        case lib::ArgKind::optional_u64:
        case lib::ArgKind::optional_flag:
        case lib::ArgKind::optional_enumeration: break;  // absent
      }
    }
    return args;
  }

  // A whole vault as the application makes it, with providers pointed at the loopback fake, so
  // AI commands reach it or stop at a precondition.
  void make_vault() {
    const ipc::Answer made = run("create_vault_in_parent", {{"parentPath", vault.scratch().string()}, {"name", "Every"}});
    ASSERT_TRUE(made.ok) << made.json;
    vault_path = json::parse(made.json).at("path").get<std::string>();
    ASSERT_TRUE(run("update_provider_settings", provider_settings()).ok);
  }
  json provider_settings() const {
    return {{"request", {{"selectedProviderId", "ollama"}, {"ollamaBaseUrl", fake.base_url()}, {"ollamaModelId", "m"}}}};
  }

  testing::TempAppData app_data;
  testing::VaultBuilder vault;
  std::string vault_path;
  std::filesystem::path bin = vault.scratch() / "bin";
  testing::ScopedEnv path{"PATH", bin.string() + ":/usr/bin:/bin"};
  testing::FakeProviderServer fake;
  ipc::Runtime runtime{2, 2, ipc::ServiceRoots{fake.openai_root(), fake.gemini_root(), fake.base_url()}};
};

TEST_F(EveryCommandTest, EachCommandReachesItsOperation) {
  ASSERT_NO_FATAL_FAILURE(make_vault());
  const json settings = provider_settings();

  std::size_t dispatched = 0;
  for (const lib::CommandEntry& entry : lib::command_table()) {
    const std::string name{entry.name};
    SCOPED_TRACE(name);
    json args = probe_args(entry);
    if (name == "update_provider_settings") args = settings;
    const ipc::Answer answer = run(name, args);
    ++dispatched;
    EXPECT_FALSE(answer.json.starts_with("\"invalid args")) << answer.json;
    EXPECT_FALSE(answer.json.starts_with("\"Command ")) << answer.json;
    if (!answer.ok) {
      const json payload = json::parse(answer.json, nullptr, false);
      if (payload.is_object()) {
        EXPECT_NE(payload.value("code", ""), "not_implemented") << answer.json;
      }
    }
  }
  EXPECT_EQ(dispatched, 110u);
}

// Every command aimed where no vault is (a folder moved away, or one that never was a vault)
// refuses and makes nothing there: not the folder, not `data`, not the journal's folders. The
// snapshot poll answers an empty snapshot instead; remembering a path writes only preferences.
TEST_F(EveryCommandTest, ACommandAimedWhereNoVaultIsCreatesNothingThere) {
  ASSERT_NO_FATAL_FAILURE(make_vault());
  const std::string real_vault = vault_path;
  const json settings = provider_settings();
  struct Place {
    const char* label;
    std::filesystem::path path;
    bool exists;
  };
  const Place places[] = {
      {"a folder moved away", vault.scratch() / "moved" / "vault", false},
      {"an empty folder", vault.scratch() / "plain", true},
  };
  for (const Place& place : places) {
    if (place.exists) std::filesystem::create_directories(place.path);
    for (const lib::CommandEntry& entry : lib::command_table()) {
      const bool aimed = std::any_of(entry.args.begin(), entry.args.end(), [](const lib::ArgSpec& spec) {
        return spec.key == "vaultPath";
      }) || entry.name == "open_vault";
      if (!aimed) continue;
      const std::string name{entry.name};
      SCOPED_TRACE(std::string(place.label) + ": " + name);
      vault_path = place.path.string();
      json args = probe_args(entry);
      if (name == "open_vault") args["path"] = vault_path;
      const ipc::Answer answer = run(name, args);
      if (name == "get_performance_snapshot") {
        EXPECT_TRUE(answer.ok) << answer.json;
        EXPECT_EQ(answer.json, R"({"activeOperations":[],"recentMetrics":[]})");
      } else if (name != "remember_last_vault") {
        EXPECT_FALSE(answer.ok) << answer.json;
      }
      if (place.exists) {
        EXPECT_TRUE(std::filesystem::is_empty(place.path)) << "made something in the folder: " << answer.json;
      } else {
        EXPECT_FALSE(std::filesystem::exists(place.path.parent_path())) << "made the folder: " << answer.json;
      }
      // Each command is judged on the place as it was.
      std::filesystem::remove_all(place.exists ? place.path : place.path.parent_path());
      if (place.exists) std::filesystem::create_directories(place.path);
    }
  }
  vault_path = real_vault;
}

// Every file below `root` with its bytes, folders as "folder"; links are not followed.
std::map<std::string, std::string> contents(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const auto status = it->symlink_status();
    const std::string rel = it->path().lexically_relative(root).string();
    if (fs::is_regular_file(status))
      out[rel] = testing::read_file(it->path());
    else if (fs::is_directory(status))
      out[rel] = "folder";
    else
      out[rel] = "other";
  }
  return out;
}

bool names_vault(const lib::CommandEntry& entry) {
  return entry.name == "open_vault" || std::any_of(entry.args.begin(), entry.args.end(), [](const lib::ArgSpec& spec) {
           return spec.key == "vaultPath";
         });
}

// A vault a newer version of Tellwick made (its vault.json or its registry), or one that a newer
// version was cut off while writing, is refused by every command that names it, with the opening's sentence, and not a
// byte of it changes: not by a write, not by a rollback of the journal, not by a sync.
TEST_F(EveryCommandTest, AVaultOfANewerVersionIsRefusedByEveryCommandAndLeftAsItIs) {
  namespace fs = std::filesystem;
  ASSERT_NO_FATAL_FAILURE(make_vault());
  const fs::path vault{vault_path};
  const json settings = provider_settings();
  const std::string document = testing::read_file(vault / "vault.json");
  const std::string registry = testing::read_file(vault / "privacy/entity-registry.json");
  const std::string vault_id = json::parse(document).at("vaultId").get<std::string>();
  struct Newer {
    const char* label;
    std::function<void()> make;
  };
  const Newer rows[] = {
      {"vault.json of a later format",
       [&] {
         std::string later = document;
         const auto at = later.find("\"schemaVersion\": 1");
         ASSERT_NE(at, std::string::npos);
         later.replace(at, 18, "\"schemaVersion\": 2");
         testing::write_file(vault / "vault.json", later);
       }},
      {"a registry of a later format",
       [&] {
         const fs::path registry = vault / "privacy/entity-registry.json";
         std::string later = testing::read_file(registry);
         const auto at = later.find("\"schemaVersion\": 1");
         ASSERT_EQ(at, 4u);
         later.replace(at, 18, "\"schemaVersion\": 2");
         testing::write_file(registry, later);
       }},
      {"a write journal of a later format left by a crash",
       [&] {
         testing::write_file(vault / ".tellwick/write-journal",
                             R"({"format":3,"vaultId":")" + vault_id + R"(","generation":7})" "\n" R"({"path":"stories/x.json"})" "\n");
       }},
  };
  for (const Newer& row : rows) {
    ASSERT_NO_FATAL_FAILURE(row.make());
    const auto before = contents(vault);
    for (const lib::CommandEntry& entry : lib::command_table()) {
      if (!names_vault(entry)) continue;
      const std::string name{entry.name};
      SCOPED_TRACE(std::string(row.label) + ": " + name);
      json args = name == "update_provider_settings" ? settings : probe_args(entry);
      if (name == "open_vault") args["path"] = vault_path;
      const ipc::Answer answer = run(name, args);
      if (name == "remember_last_vault") {
        // It writes the preferences only.
        EXPECT_TRUE(answer.ok) << answer.json;
      } else {
        EXPECT_FALSE(answer.ok) << answer.json;
        EXPECT_NE(answer.json.find("made by a newer version of Tellwick"), std::string::npos) << answer.json;
      }
      EXPECT_EQ(contents(vault), before) << "changed the vault: " << answer.json;
    }
    fs::remove(vault / ".tellwick/write-journal");
    testing::write_file(vault / "vault.json", document);
    testing::write_file(vault / "privacy/entity-registry.json", registry);
  }
}

// The commands that only read a vault: on one that cannot be written they still answer.
bool only_reads(std::string_view name) {
  return name == "open_vault" || name == "get_performance_snapshot" || name == "remember_last_vault" ||
         name == "lint_draft" || name == "transform_confidentiality_for_public_use" || name.starts_with("list_") ||
         name.starts_with("get_");
}

// A vault on a read-only mount (a backup disk, a snapshot, a read-only share) opens for reading
// and says so, every list reads it, and every command that would change it refuses with one
// sentence that says why; a write cut off in it is said too. The test runs again in a private user and mount namespace, where the
// vault made here is bound read-only over itself.
TEST_F(EveryCommandTest, AReadOnlyVaultIsReadAndEveryChangeIsRefusedInOneSentence) {
  namespace fs = std::filesystem;
  constexpr const char* kChildVault = "TW_TEST_READ_ONLY_VAULT";
  const char* given = std::getenv(kChildVault);
  if (given == nullptr) {
    if (std::system("unshare -rm true >/dev/null 2>&1") != 0) GTEST_SKIP() << "no private user and mount namespace here";
    ASSERT_NO_FATAL_FAILURE(make_vault());
    testing::write_file(vault.scratch() / "note.txt", "A note about the billing system.\n");
    ASSERT_TRUE(run("import_source", {{"vaultPath", vault_path}, {"sourcePath", (vault.scratch() / "note.txt").string()},
                                      {"sourceType", "other"}})
                    .ok);
    // A write cut off in it, whose journal cannot be played back on a read-only drive.
    const std::string vault_id = json::parse(testing::read_file(fs::path(vault_path) / "vault.json")).at("vaultId");
    testing::write_file(fs::path(vault_path) / ".tellwick/write-journal",
                        R"({"format":2,"vaultId":")" + vault_id + R"(","generation":1})" "\n");
    const fs::path log = vault.scratch() / "child.log";
    testing::ScopedEnv child{kChildVault, vault_path};
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string line = "unshare -rm '" + self +
                             "' --gtest_filter=EveryCommandTest.AReadOnlyVaultIsReadAndEveryChangeIsRefusedInOneSentence >'" +
                             log.string() + "' 2>&1";
    EXPECT_EQ(std::system(line.c_str()), 0) << testing::read_file(log);
    return;
  }
  vault_path = given;
  ASSERT_EQ(::mount(given, given, nullptr, MS_BIND, nullptr), 0) << errno;
  ASSERT_EQ(::mount(nullptr, given, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0) << errno;
  const json settings = provider_settings();
  const auto before = contents(vault_path);
  for (const lib::CommandEntry& entry : lib::command_table()) {
    if (!names_vault(entry)) continue;
    const std::string name{entry.name};
    SCOPED_TRACE(name);
    json args = probe_args(entry);
    if (name == "open_vault") args["path"] = vault_path;
    const ipc::Answer answer = run(name, args);
    if (name == "open_vault") {
      ASSERT_TRUE(answer.ok) << answer.json;
      const json notices = json::parse(answer.json).at("openingNotices");
      ASSERT_EQ(notices.size(), 2u) << notices.dump();
      EXPECT_NE(notices[0].get<std::string>().find("read-only"), std::string::npos) << notices.dump();
      EXPECT_NE(notices[1].get<std::string>().find("cut off"), std::string::npos) << notices.dump();
      EXPECT_EQ(json::parse(answer.json).at("sourceCount"), 1);
    } else if (only_reads(name)) {
      EXPECT_EQ(answer.json.find("read-only"), std::string::npos) << answer.json;
      EXPECT_EQ(answer.json.find("Read-only"), std::string::npos) << answer.json;
      if (name == "list_sources") EXPECT_NE(answer.json.find("note.txt"), std::string::npos) << answer.json;
    } else {
      EXPECT_FALSE(answer.ok) << answer.json;
      EXPECT_NE(answer.json.find("This vault is read-only"), std::string::npos) << answer.json;
      EXPECT_EQ(answer.json.find("Read-only file system"), std::string::npos) << answer.json;
    }
  }
  EXPECT_EQ(contents(vault_path), before);
}

// A vault copied onto a FAT or exFAT drive is refused by every command that would change it, run
// through tellwick-ipc as a user's script runs it, with the sentence that names the file system, and
// nothing on the drive changes. Each drive is an image mounted in a private mount namespace, where
// the test runs again.
TEST_F(EveryCommandTest, OnAFatDriveEveryChangeIsRefusedWithTheFileSystemSentence) {
  namespace fs = std::filesystem;
  const char* drive = std::getenv(testing::kDriveEnv);
  if (drive == nullptr) {
    const testing::DrivesRun runs = testing::run_on_fat_drives(
        vault.scratch(), "EveryCommandTest.OnAFatDriveEveryChangeIsRefusedWithTheFileSystemSentence");
    if (!runs.any) GTEST_SKIP() << runs.skipped;
    if (!runs.skipped.empty()) std::cout << "not tried: " << runs.skipped << "\n";
    return;
  }
  struct statfs mounted {};
  ASSERT_EQ(::statfs(drive, &mounted), 0) << errno;
  const std::string sentence =
      "Tellwick cannot keep a vault here: the folder is on " + services::file_system_name(static_cast<long>(mounted.f_type));
  ASSERT_NO_FATAL_FAILURE(make_vault());
  const fs::path copied = fs::path(drive) / "copied";
  ASSERT_EQ(std::system(("cp -r '" + vault_path + "' '" + copied.string() + "'").c_str()), 0);
  vault_path = copied.string();
  const auto before = contents(vault_path);
  for (const lib::CommandEntry& entry : lib::command_table()) {
    if (!names_vault(entry) || only_reads(entry.name)) continue;
    const std::string name{entry.name};
    SCOPED_TRACE(name);
    const testing::DriverRun answer = testing::drive(name, probe_args(entry).dump());
    EXPECT_TRUE(answer.out.starts_with("rejected ")) << answer.out;
    EXPECT_NE(answer.out.find(sentence), std::string::npos) << answer.out;
    EXPECT_EQ(contents(vault_path), before) << answer.out;
  }
}

// Where a probe sends its outsized value: every string of the arguments, top-level texts and
// enumerations and every string inside a request record.
void string_places(const json& value, const json::json_pointer& at, std::vector<json::json_pointer>& out) {
  if (value.is_string()) out.push_back(at);
  if (value.is_object())
    for (const auto& [key, member] : value.items()) string_places(member, at / key, out);
}

// Whatever a command is sent, a refusal quotes at most the first bytes of each value: a 1 MiB id,
// name, path, URL or request text never comes back whole, in the message or in the detail, and
// it is cut between characters, never inside one.
TEST_F(EveryCommandTest, ARefusalNeverEchoesAnOutsizedValue) {
  ASSERT_NO_FATAL_FAILURE(make_vault());
  // Two-byte letters after an ASCII start, so a cut at 200 bytes falls inside a character.
  std::string outsized = "probe_";
  while (outsized.size() < (1u << 20)) outsized += "\xd0\xba\xd0\xbb\xd1\x8e\xd1\x87-";  // "ключ-"
  constexpr std::size_t kAnswerLimit = 4096;

  std::size_t refused = 0;
  for (const lib::CommandEntry& entry : lib::command_table()) {
    const json base = entry.name == "update_provider_settings" ? provider_settings() : probe_args(entry);
    std::vector<json::json_pointer> places;
    string_places(base, json::json_pointer(), places);
    for (const auto& place : places) {
      SCOPED_TRACE(std::string{entry.name} + " " + place.to_string());
      json args = base;
      args[place] = outsized;
      const ipc::Answer answer = run(std::string{entry.name}, std::move(args));
      if (answer.ok) continue;  // taken and stored: only refusals quote what they were sent
      ++refused;
      EXPECT_LT(answer.json.size(), kAnswerLimit) << answer.json.substr(0, 400);
      EXPECT_EQ(answer.json.find("\xef\xbf\xbd"), std::string::npos) << "a character was cut: " << answer.json.substr(0, 400);
    }
  }
  // Most places are ids that name nothing, so most probes are refused.
  EXPECT_GT(refused, 100u);
}

}  // namespace
}  // namespace tw
