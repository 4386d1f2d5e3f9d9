/*
 * Follows a vault from the JSON form of its document through creation, opening, summary counts and
 * a change of cloud identifier mode, ending with a race between processes. Tests build vaults in a
 * TempDir with create_vault_folder or by hand, alter files on disk, and then call the service or
 * the open_vault command. vault.json and the entity registry must carry the same vault id, a rule
 * checked after creation, on opening and after the race. Refusals are compared through the error
 * payload, by code and often by exact message.
 */
#include "commands/vault_commands.hpp"
#include "services/vault/vault_service.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "io_utils/json_file.hpp"
#include "json/record.hpp"
#include "records/privacy/entity_registry.hpp"
#include "records/privacy/review_item.hpp"
#include "records/vault/journal.hpp"
#include "services/vault/operation_journal.hpp"
#include "support/vault_fixture.hpp"

namespace {

using tw::records::CloudIdentifierMode;
using tw::records::VaultDocument;
using tw::testing::read_file;
using tw::testing::TempDir;
using tw::testing::write_file;
namespace fs = std::filesystem;
namespace svc = tw::services;

std::string code_of(const tw::AppError& e) { return tw::to_error_payload(e).code; }
std::string message_of(const tw::AppError& e) { return tw::to_error_payload(e).message; }

// The item's id is the file name without its extension, so review_1.json holds review_1. A failed
// ASSERT leaves only this helper; the calling test carries on with the failure recorded.
void write_review_item(const fs::path& file, std::string status) {
  tw::records::EntityReviewItem item;
  item.review_item_id = file.stem().string();
  item.record_type = "source";
  item.record_id = "source_1";
  item.status = std::move(status);
  ASSERT_TRUE(tw::io::write_json_atomic(file, item));
}

// Only the ids, the name and the times are set, so the privacy and feature values in the text pin
// the defaults a new vault starts with. An empty description and empty metadata are still written
// out.
TEST(VaultDocumentForm, GoldenTextOfANewDocument) {
  VaultDocument d;
  d.vault_id = "vault_0190a0a0-0000-7000-8000-000000000000";
  d.name = "Family Notes";
  d.created_at = "2026-01-02T03:04:05+00:00";
  d.updated_at = d.created_at;
  EXPECT_EQ(tw::json::write_pretty(d),
            "{\n"
            "  \"schemaVersion\": 1,\n"
            "  \"vaultId\": \"vault_0190a0a0-0000-7000-8000-000000000000\",\n"
            "  \"name\": \"Family Notes\",\n"
            "  \"description\": \"\",\n"
            "  \"createdAt\": \"2026-01-02T03:04:05+00:00\",\n"
            "  \"updatedAt\": \"2026-01-02T03:04:05+00:00\",\n"
            "  \"privacy\": {\n"
            "    \"cloudIdentifierMode\": \"redact\",\n"
            "    \"blockCloudWhenHighRiskReviewPending\": true,\n"
            "    \"retainProviderBodies\": false\n"
            "  },\n"
            "  \"features\": {\n"
            "    \"entityRegistry\": true,\n"
            "    \"ollama\": true,\n"
            "    \"gemini\": true,\n"
            "    \"manualWorkspace\": true\n"
            "  },\n"
            "  \"metadata\": {}\n"
            "}");
}

TEST(VaultDocumentForm, ReadingRules) {
  const std::string privacy = R"("privacy":{"cloudIdentifierMode":"redact","blockCloudWhenHighRiskReviewPending":true,"retainProviderBodies":false})";
  const std::string features = R"("features":{"entityRegistry":true,"ollama":true,"gemini":true,"manualWorkspace":true})";
  // Leaves out schemaVersion and metadata, so that each case can supply its own or omit them.
  const std::string base = R"("vaultId":"v","name":"n","description":"","createdAt":"c","updatedAt":"u",)" + privacy +
                           "," + features;
  struct Case {
    const char* label;
    std::string text;
    // Unset means the text must be accepted; otherwise the error has to contain this part.
    std::optional<std::string> error_part;
  };
  // Version 2 parses here because refusing newer vaults is left to opening. In array form the
  // fields are taken by position: eight values suffice as the ninth, metadata, may be absent,
  // while seven also lack the features. With vaultId and features both missing, the earlier field
  // is the one reported. The upper-case case cuts out the six letters of "redact" and puts
  // "REDACT" in their place.
  const std::vector<Case> cases = {
      {"no metadata", "{\"schemaVersion\":1," + base + "}", std::nullopt},
      {"extra key", "{\"schemaVersion\":2,\"mine\":{\"a\":1}," + base + "}", std::nullopt},
      {"null metadata", "{\"schemaVersion\":1," + base + ",\"metadata\":null}", "invalid type"},
      {"upper-case mode", "{\"schemaVersion\":1," + base.substr(0, base.find("redact")) + "REDACT" +
                              base.substr(base.find("redact") + 6) + "}",
       "unknown variant `REDACT`"},
      {"name twice", "{\"schemaVersion\":1,\"name\":\"x\"," + base + "}", "duplicate field `name`"},
      {"missing vaultId and features", R"({"schemaVersion":1,"name":"n","description":"","createdAt":"c","updatedAt":"u",)" +
                                           privacy + "}",
       "missing field `vaultId`"},
      {"negative version", "{\"schemaVersion\":-1," + base + "}", "invalid value"},
      {"fraction version", "{\"schemaVersion\":1.5," + base + "}", "invalid type"},
      {"string version", "{\"schemaVersion\":\"1\"," + base + "}", "invalid type"},
      {"array of eight", R"([1,"v","n","","c","u",["include",true,false],[true,true,true,true]])", std::nullopt},
      {"array of seven", R"([1,"v","n","","c","u",["include",true,false]])",
       "invalid length 7, expected struct VaultDocument with 9 elements"},
      {"privacy array of two", R"([1,"v","n","","c","u",["include",true],[true,true,true,true]])",
       "struct VaultPrivacy with 3 elements"},
  };
  for (const auto& c : cases) {
    auto r = tw::json::read_text<VaultDocument>(c.text);
    if (!c.error_part) {
      ASSERT_TRUE(r) << c.label << ": " << r.error();
      // The accepted texts all lack metadata, so it must default to empty; the extra key "mine"
      // must not end up in it either.
      EXPECT_TRUE(r->metadata.empty()) << c.label;
    } else {
      ASSERT_FALSE(r) << c.label;
      EXPECT_NE(r.error().find(*c.error_part), std::string::npos) << c.label << ": " << r.error();
    }
  }
}

TEST(CreateVault, LaysOutTheVaultAndAnswersItsSummary) {
  TempDir dir;
  const auto folder = dir / "Vault";
  write_file(folder / "notes.txt", "kept");
  // A folder that already holds files can become a vault as long as it has no vault.json. The
  // unrelated note is kept, while this leftover registry is replaced by one that carries the new
  // vault's id.
  write_file(folder / "privacy" / "entity-registry.json", "old");
  auto summary = svc::create_vault_folder(folder, "  Family Notes  ");
  ASSERT_TRUE(summary) << message_of(summary.error());
  EXPECT_EQ(summary->name, "Family Notes");
  EXPECT_EQ(summary->path, folder.string());
  EXPECT_EQ(summary->schema_version, 1u);
  EXPECT_TRUE(summary->vault_id.starts_with("vault_"));
  // The prefix "vault_" has 6 characters and a UUID in text form has 36, which makes 42.
  EXPECT_EQ(summary->vault_id.size(), 42u);
  // Both fields must hold the same text, so a new vault takes one time for the two and does not
  // read the clock twice.
  EXPECT_EQ(summary->created_at, summary->updated_at);
  EXPECT_EQ(summary->source_count, 0u);
  EXPECT_EQ(summary->story_count, 0u);
  EXPECT_EQ(summary->pending_privacy_review_count, 0u);
  EXPECT_EQ(summary->cloud_identifier_mode, CloudIdentifierMode::redact);
  for (auto sub : svc::kVaultFolderTree) EXPECT_TRUE(fs::is_directory(folder / sub)) << sub;
  EXPECT_EQ(read_file(folder / "notes.txt"), "kept");
  EXPECT_TRUE(fs::exists(folder / "data" / "tellwick.sqlite"));

  auto doc = tw::io::read_json<VaultDocument>(folder / "vault.json");
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->vault_id, summary->vault_id);
  auto registry = tw::io::read_json<tw::records::PrivateEntityRegistry>(folder / "privacy" / "entity-registry.json");
  ASSERT_TRUE(registry) << message_of(registry.error());
  EXPECT_EQ(registry->vault_id, summary->vault_id);
  EXPECT_EQ(registry->revision, 1u);
  EXPECT_EQ(registry->schema_version, 1u);
  EXPECT_TRUE(registry->entities.empty());
  EXPECT_TRUE(registry->token_counters.empty());
  EXPECT_EQ(registry->created_at, registry->updated_at);
  EXPECT_TRUE(registry->registry_id.starts_with("registry_"));
  const auto registry_text = read_file(folder / "privacy" / "entity-registry.json");
  // Compares positions in the text to pin the key order. If the first key were missing, find would
  // give npos, the largest value, and the check would fail.
  EXPECT_LT(registry_text.find("registryId"), registry_text.find("tokenCounters"));
  EXPECT_LT(registry_text.find("ignoredTerms"), registry_text.find("createdAt"));

  // The opening brace, the quoted key of 15 characters and the colon make 17, so this pins
  // schemaVersion as the first key of the answer.
  EXPECT_EQ(tw::json::write_compact(*summary).substr(0, 17), R"({"schemaVersion":)");
}

TEST(CreateVault, RefusesExistingVaultsAndEmptyNames) {
  TempDir dir;
  ASSERT_TRUE(svc::create_vault_folder(dir / "a", "A"));
  auto again = svc::create_vault_folder(dir / "a", "A");
  ASSERT_FALSE(again);
  EXPECT_EQ(code_of(again.error()), "vault_already_exists");
  // Whatever bears the name vault.json blocks creation, even a directory. Opening such a folder
  // answers not_a_vault instead, as the refusal cases for open_vault show.
  fs::create_directories(dir / "b" / "vault.json");
  EXPECT_EQ(code_of(svc::create_vault_folder(dir / "b", "B").error()), "vault_already_exists");
  // The three bytes are U+2003, an em space, so trimming has to know Unicode white space and not
  // just ASCII blanks.
  auto blank = svc::create_vault_in_parent_folder(dir / "parent", " \t\xE2\x80\x83 ");
  ASSERT_FALSE(blank);
  EXPECT_EQ(message_of(blank.error()), "The vault record is invalid: Vault name cannot be empty.");
  // The name is checked before anything is created, so a refused call leaves no parent folder
  // behind.
  EXPECT_FALSE(fs::exists(dir / "parent"));
}

TEST(CreateVaultInParent, FolderNamesAndNumbering) {
  struct Case {
    const char* name;
    const char* folder;
  };
  // Windows device names are matched without regard to case and replaced by the fallback, but COM0
  // is not such a name, and "nul.txt" stays because the whole name is compared. A three-byte
  // character turns into a single underscore, as the slash does, and a name of dots alone gets the
  // fallback.
  const std::vector<Case> names = {
      {"con", "Tellwick Vault"}, {"Lpt3", "Tellwick Vault"}, {"COM0", "COM0"},
      {"nul.txt", "nul.txt"},    {"\xE6\x97\xA5", "_"},       {"...", "Tellwick Vault"},
      {"a/b", "a_b"},
  };
  for (const auto& c : names) EXPECT_EQ(svc::vault_folder_name(c.name), c.folder) << c.name;

  TempDir dir;
  // The plain name and "-2" are taken, so the first free number is 3. The file created further
  // down occupies "-4" just as a folder would, which moves the next vault to "-5".
  fs::create_directories(dir / "Family Notes");
  fs::create_directories(dir / "Family Notes-2");
  auto third = svc::create_vault_in_parent_folder(dir.path(), "  Family Notes  ");
  ASSERT_TRUE(third);
  EXPECT_EQ(third->path, (dir / "Family Notes-3").string());
  write_file(dir / "Family Notes-4", "a file takes the name too");
  auto fifth = svc::create_vault_in_parent_folder(dir.path(), "Family Notes");
  ASSERT_TRUE(fifth);
  EXPECT_EQ(fifth->path, (dir / "Family Notes-5").string());
  auto reserved = svc::create_vault_in_parent_folder(dir.path(), "con");
  ASSERT_TRUE(reserved);
  // Only the folder gets the fallback name; the vault's own record keeps what the user typed.
  EXPECT_EQ(reserved->name, "con");
  EXPECT_EQ(reserved->path, (dir / "Tellwick Vault").string());
}

TEST(OpenVault, RefusalsCarryTheirExactPayload) {
  TempDir dir;
  ASSERT_TRUE(svc::create_vault_folder(dir / "v2", "v"));
  auto doc = *tw::io::read_json<VaultDocument>(dir / "v2" / "vault.json");
  // The document stays well formed and only its version goes up, so the refusal comes from the
  // version check and not from parsing.
  doc.schema_version = 2;
  ASSERT_TRUE(tw::io::write_json_atomic(dir / "v2" / "vault.json", doc));
  ASSERT_TRUE(svc::create_vault_folder(dir / "noreg", "v"));
  fs::remove(dir / "noreg" / "privacy" / "entity-registry.json");
  // A registry copied in from another vault.
  ASSERT_TRUE(svc::create_vault_folder(dir / "otherreg", "v"));
  ASSERT_TRUE(svc::create_vault_folder(dir / "donor", "d"));
  // Both registries are valid in themselves; what is wrong is that this one carries the donor's
  // vault id.
  fs::copy_file(dir / "donor" / "privacy" / "entity-registry.json", dir / "otherreg" / "privacy" / "entity-registry.json",
                fs::copy_options::overwrite_existing);
  fs::create_directories(dir / "folderdoc" / "vault.json");

  struct Case {
    fs::path folder;
    std::string code;
    // Left empty where only the code is compared.
    std::string message;
  };
  // The folder "empty" is never created, so a path that does not exist gets the same answer as a
  // folder without a usable vault.json.
  const std::vector<Case> cases = {
      {dir / "empty", "not_a_vault", "The selected folder is not a Tellwick vault."},
      {dir / "folderdoc", "not_a_vault", "The selected folder is not a Tellwick vault."},
      {dir / "v2", "invalid_vault",
       "The vault record is invalid: This vault was made by a newer version of Tellwick. Update Tellwick to open it."},
      {dir / "noreg", "invalid_vault", "The vault record is invalid: The Private Entity Registry is missing."},
      {dir / "otherreg", "invalid_vault", ""},
  };
  for (const auto& c : cases) {
    auto r = tw::commands::open_vault(c.folder.string());
    ASSERT_FALSE(r) << c.folder;
    EXPECT_EQ(code_of(r.error()), c.code) << c.folder;
    if (!c.message.empty()) {
      EXPECT_EQ(message_of(r.error()), c.message) << c.folder;
    }
  }
}

TEST(OpenVault, CompletesTheVaultAndClosesStaleRuns) {
  TempDir dir;
  const auto v = dir / "v";
  ASSERT_TRUE(svc::create_vault_folder(v, "Vault"));
  // Opening has to make this folder again and then count no sources in it.
  fs::remove_all(v / "sources" / "metadata");
  write_review_item(v / "privacy" / "review-items" / "review_1.json", "pending");
  write_review_item(v / "privacy" / "review-items" / "review_2.json", "resolved");
  // A run another process left active is closed as interrupted.
  tw::records::ActiveOperation stale;
  stale.run_id = "run_stale";
  stale.operation = "import_source";
  stale.phase = "copy_source";
  stale.started_at = "2020-01-01T00:00:00+00:00";
  stale.updated_at = stale.started_at;
  // A process that has exited and been reaped: its id names no running process.
  const pid_t gone = ::fork();
  // _exit ends the child at once, without running exit handlers or flushing the output buffers it
  // inherited from the test process.
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  stale.process_id = static_cast<std::uint32_t>(gone);
  ASSERT_TRUE(tw::io::write_json_atomic(svc::active_operation_path(v, "run_stale"), stale));
  // Kept to show that opening, even when it repairs folders and closes runs, does not rewrite
  // vault.json.
  const auto doc_before = read_file(v / "vault.json");

  auto summary = tw::commands::open_vault(v.string());
  ASSERT_TRUE(summary) << message_of(summary.error());
  EXPECT_TRUE(fs::is_directory(v / "sources" / "metadata"));
  EXPECT_EQ(summary->source_count, 0u);
  EXPECT_EQ(summary->pending_privacy_review_count, 1u);
  // Closing a stale run takes two effects together: its active record disappears and the
  // operations log gains an entry naming the interruption.
  EXPECT_FALSE(fs::exists(svc::active_operation_path(v, "run_stale")));
  EXPECT_NE(read_file(svc::operations_log_path(v)).find("process_interrupted"), std::string::npos);
  EXPECT_EQ(read_file(v / "vault.json"), doc_before);
}

// Of everything placed in stories only story_1.json counts. The upper-case extension, the
// temporary and previous copies, the name without extension, the directory and the symbolic link
// are all passed over.
TEST(VaultSummary, CountsOnlyJsonFilesAndPendingItems) {
  TempDir dir;
  const auto v = dir.path();
  write_file(v / "stories" / "story_1.json", "{}");
  write_file(v / "stories" / "story_2.JSON", "{}");
  write_file(v / "stories" / ".story_3.json.0190.tmp", "{}");
  write_file(v / "stories" / ".story_1.json.previous", "{}");
  write_file(v / "stories" / "notes", "{}");
  fs::create_directories(v / "stories" / "sub.json");
  fs::create_symlink(v / "stories" / "story_1.json", v / "stories" / "link.json");
  write_review_item(v / "privacy" / "review-items" / "review_1.json", "pending");
  write_review_item(v / "privacy" / "review-items" / "review_2.json", "resolved");
  // The status is compared exactly, so "Pending" is not counted; review_4 is pending but drops out
  // through its extension. That leaves review_1 alone.
  write_review_item(v / "privacy" / "review-items" / "review_3.json", "Pending");
  write_review_item(v / "privacy" / "review-items" / "review_4.JSON", "pending");
  // The document is handed in and no vault.json exists in the folder, so the mode in the summary
  // must come from this object.
  VaultDocument doc;
  doc.privacy.cloud_identifier_mode = CloudIdentifierMode::include;
  auto summary = svc::build_vault_summary(v, doc);
  ASSERT_TRUE(summary) << message_of(summary.error());
  EXPECT_EQ(summary->story_count, 1u);
  EXPECT_EQ(summary->source_count, 0u);
  EXPECT_EQ(summary->pending_privacy_review_count, 1u);
  EXPECT_EQ(summary->cloud_identifier_mode, CloudIdentifierMode::include);
}

TEST(UpdateCloudIdentifierMode, ChangesOnlyTheModeAndTime) {
  TempDir dir;
  const auto v = dir / "v";
  ASSERT_TRUE(svc::create_vault_folder(v, "Vault"));
  auto doc = *tw::io::read_json<VaultDocument>(v / "vault.json");
  // A time far in the past makes the change visible without waiting for the clock to move on.
  doc.updated_at = "2000-01-01T00:00:00+00:00";
  doc.metadata = {{"b", 2}, {"a", 1}};
  auto text = tw::json::write_pretty(doc);
  // Position 1 is just behind the opening brace, so the undeclared key starts out as the first in
  // the file.
  text.insert(1, "\n  \"handAdded\": true,");
  write_file(v / "vault.json", text);

  // The repeated include covers setting the mode a vault already has, which must succeed like a
  // real change. Three saves in a row would also pile up copies of the added key if each one
  // appended it again.
  for (auto mode : {CloudIdentifierMode::include, CloudIdentifierMode::include, CloudIdentifierMode::redact}) {
    auto summary = svc::update_cloud_identifier_mode(v, mode);
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->cloud_identifier_mode, mode);
    auto after = *tw::io::read_json<VaultDocument>(v / "vault.json");
    EXPECT_EQ(after.privacy.cloud_identifier_mode, mode);
    EXPECT_NE(after.updated_at, "2000-01-01T00:00:00+00:00");
    EXPECT_EQ(after.created_at, doc.created_at);
    EXPECT_EQ(after.vault_id, doc.vault_id);
    EXPECT_EQ(after.metadata, doc.metadata);
  }
  // A key this build does not declare (a newer build's, or one added by hand) is kept, once, after
  // the document's own.
  const std::string kept = read_file(v / "vault.json");
  EXPECT_NE(kept.find("\n  \"handAdded\": true\n}"), std::string::npos) << kept;
  // The first and the last occurrence coincide only when the key stands in the text once.
  EXPECT_EQ(kept.find("handAdded"), kept.rfind("handAdded"));
  // A missing vault is a plain read error here, not the not_a_vault that opening gives.
  auto missing = svc::update_cloud_identifier_mode(dir / "nothing", CloudIdentifierMode::redact);
  ASSERT_FALSE(missing);
  EXPECT_EQ(code_of(missing.error()), "io_error");
}

// Several processes create or open one vault at the same moment: each either
// succeeds or gets a clear refusal, and the vault ends whole and consistent.
TEST(VaultConcurrency, RacingCreatorsAndOpenersLeaveOneWholeVault) {
  // The outcome depends on how the processes happen to interleave, so the race is run five times,
  // each in a fresh folder.
  for (int round = 0; round < 5; ++round) {
    TempDir dir;
    const auto v = dir / "shared";
    std::vector<pid_t> children;
    for (int c = 0; c < 6; ++c) {
      const pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        // Children 0, 2 and 4 create the vault while 1, 3 and 5 open it.
        const bool creator = c % 2 == 0;
        auto r = creator ? svc::create_vault_folder(v, "Shared") : tw::commands::open_vault(v.string());
        // A child must end here and not return, or it would go on running the rest of the tests.
        // The exit code carries its outcome: 0 for success, 10 to 12 for the refusals that the
        // race may cause, and 20 for anything else, which the parent reports as a failure.
        if (r) ::_exit(0);
        const auto code = tw::to_error_payload(r.error()).code;
        const auto message = tw::to_error_payload(r.error()).message;
        if (creator && code == "vault_already_exists") ::_exit(10);
        if (!creator && code == "not_a_vault") ::_exit(11);
        if (!creator && message.find("Private Entity Registry is missing") != std::string::npos) ::_exit(12);
        ::_exit(20);
      }
      children.push_back(pid);
    }
    int created = 0;
    for (std::size_t c = 0; c < children.size(); ++c) {
      int status = 0;
      ::waitpid(children[c], &status, 0);
      // A child ended by a signal has no exit code to read, so a crash fails at this point.
      ASSERT_TRUE(WIFEXITED(status));
      const int code = WEXITSTATUS(status);
      EXPECT_NE(code, 20) << "child " << c << " failed without a clear refusal";
      if (c % 2 == 0 && code == 0) ++created;
    }
    // Of the three creators exactly one may win; the others have to be told that the vault exists.
    EXPECT_EQ(created, 1);
    auto doc = tw::io::read_json<VaultDocument>(v / "vault.json");
    ASSERT_TRUE(doc);
    const auto registry = tw::json::parse_text(read_file(v / "privacy" / "entity-registry.json"));
    ASSERT_TRUE(registry);
    // Had a losing creator written its own registry over the winner's, the two ids would differ.
    EXPECT_EQ((*registry)["vaultId"], doc->vault_id);
    // Openers may be refused while the race is on, but once the children are done opening must
    // succeed and give the winner's id.
    auto opened = tw::commands::open_vault(v.string());
    ASSERT_TRUE(opened) << message_of(opened.error());
    EXPECT_EQ(opened->vault_id, doc->vault_id);
  }
}

}  // namespace
