// Kills at every durable step of an import and of a vault's creation, each followed by the next
// opening: nothing of a killed import may stay behind, and a half-made vault opens or is made
// again.

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/vault_commands.hpp"
#include "core/crash_point.hpp"
#include "io_utils/json_file.hpp"
#include "records/privacy/entity_registry.hpp"
#include "records/source/source_document.hpp"
#include "records/vault/vault_document.hpp"
#include "services/vault/operation_journal.hpp"
#include "services/vault/vault_service.hpp"
#include "support/ipc_driver.hpp"
#include "support/vault_fixture.hpp"

namespace tw::testing {
namespace {

namespace fs = std::filesystem;
namespace svc = tw::services;

constexpr int kLimitSeconds = 60;
constexpr int kMostSteps = 200;

void put(const fs::path& p, std::string_view bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The command killed at its `step`th durable step (0: not armed).
LimitedRun run_killed_at(const std::string& command, const std::string& args, int step) {
  ScopedEnv at("TELLWICK_IPC_CRASH_AT", step > 0 ? std::optional<std::string>(std::to_string(step)) : std::nullopt);
  return drive_within(command, args, kLimitSeconds);
}

// What an import may leave once the vault has been opened again: copies and caches that a
// metadata document names, no writer's temporary file anywhere, no run still recorded.
void expect_no_leftovers(const fs::path& vault) {
  std::set<std::string> named;
  for (const auto& entry : fs::directory_iterator(vault / "sources/metadata")) {
    auto document = io::read_json<records::SourceDocument>(entry.path());
    ASSERT_TRUE(document) << entry.path();
    named.insert(document->stored_path);
    if (document->extraction.text_path) named.insert(*document->extraction.text_path);
  }
  for (const auto& entry : fs::recursive_directory_iterator(vault)) {
    const std::string rel = entry.path().lexically_relative(vault).string();
    const std::string name = entry.path().filename().string();
    EXPECT_FALSE(name.starts_with(".") && name.ends_with(".tmp")) << rel;
    if (!entry.is_regular_file()) continue;
    if (rel.starts_with("sources/") && !rel.starts_with("sources/metadata/")) EXPECT_TRUE(named.contains(rel)) << rel;
    // The marks of a cached text's lines stand beside it.
    std::string cache = rel;
    if (cache.ends_with(".marks.json")) cache = cache.substr(0, cache.size() - 11) + ".txt";
    if (rel.starts_with(".tellwick/extraction-cache/")) EXPECT_TRUE(named.contains(cache)) << rel;
  }
  EXPECT_TRUE(fs::is_empty(svc::active_operations_dir(vault)));
}

TEST(ImportKill, NoCopyCacheOrTemporaryFileOutlivesAKilledImport) {
  TempDir dir;
  const fs::path source = dir / "Resume.md";
  // A heading, so the import keeps the marks of the text's lines too.
  put(source, "## Work History\nEngineer, Acme, 2019 - 2021\n- Led a team of five.\n");
  const fs::path pristine = dir / "pristine";
  ASSERT_TRUE(svc::create_vault_folder(pristine, "Vault"));
  const auto args_for = [&](const fs::path& vault) {
    return R"({"vaultPath":")" + vault.string() + R"(","sourcePath":")" + source.string() +
           R"(","sourceType":"resume"})";
  };

  int killed = 0;
  for (int step = 1; step <= kMostSteps; ++step) {
    SCOPED_TRACE("killed at step " + std::to_string(step));
    const fs::path vault = dir / ("v" + std::to_string(step));
    fs::copy(pristine, vault, fs::copy_options::recursive);
    const LimitedRun run = run_killed_at("import_source", args_for(vault), step);
    ASSERT_FALSE(run.timed_out);
    if (run.exit_code == 0) {
      // Past the last step: the import ran to its end, and its copy stays.
      ASSERT_TRUE(run.out.starts_with("ok ")) << run.out;
      ASSERT_TRUE(tw::commands::open_vault(vault.string())) << step;
      expect_no_leftovers(vault);
      EXPECT_EQ(std::distance(fs::directory_iterator(vault / "sources/resumes"), fs::directory_iterator()), 1);
      EXPECT_EQ(std::distance(fs::directory_iterator(vault / ".tellwick/extraction-cache"), fs::directory_iterator()), 2);
      break;
    }
    ASSERT_EQ(run.exit_code, crash_point_exit_code) << run.out;
    ++killed;
    auto reopened = tw::commands::open_vault(vault.string());
    ASSERT_TRUE(reopened) << app_error_message(reopened.error());
    expect_no_leftovers(vault);
  }
  // The copy, the cache and the metadata document each end in a step of their own.
  EXPECT_GE(killed, 3);
}

TEST(HalfCreatedVault, EveryKilledCreationOpensOrIsMadeAgain) {
  TempDir dir;
  int killed = 0;
  for (int step = 1; step <= kMostSteps; ++step) {
    SCOPED_TRACE("killed at step " + std::to_string(step));
    const fs::path vault = dir / ("v" + std::to_string(step));
    const std::string args = R"({"path":")" + vault.string() + R"(","name":"Vault"})";
    const LimitedRun run = run_killed_at("create_vault", args, step);
    ASSERT_FALSE(run.timed_out);
    if (run.exit_code == 0) {
      ASSERT_TRUE(run.out.starts_with("ok ")) << run.out;
      break;
    }
    ASSERT_EQ(run.exit_code, crash_point_exit_code) << run.out;
    ++killed;
    // Opening completes what the creation left, with the vault's own registry...
    const fs::path opened = dir / ("open" + std::to_string(step));
    fs::copy(vault, opened, fs::copy_options::recursive);
    auto summary = tw::commands::open_vault(opened.string());
    if (!summary && summary.error().kind() == ErrorKind::NotAVault) {
      EXPECT_FALSE(fs::exists(opened / "vault.json"));
    } else {
      ASSERT_TRUE(summary) << app_error_message(summary.error());
      auto registry = io::read_json<records::PrivateEntityRegistry>(opened / "privacy/entity-registry.json");
      ASSERT_TRUE(registry);
      EXPECT_EQ(registry->vault_id, summary->vault_id);
      EXPECT_TRUE(fs::is_regular_file(opened / "data/tellwick.sqlite"));
    }
    // ...and creating it again either makes it afresh or finds the vault that is already whole.
    auto again = svc::create_vault_folder(vault, "Vault");
    if (!again) {
      EXPECT_EQ(again.error().kind(), ErrorKind::VaultAlreadyExists);
      EXPECT_TRUE(tw::commands::open_vault(vault.string()));
    }
  }
  EXPECT_GE(killed, 2);
}

}  // namespace
}  // namespace tw::testing
