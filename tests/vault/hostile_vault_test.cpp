// A vault is a folder users sync and receive from others: whatever it holds (links to other
// folders, FIFOs, damaged records) no command may reach outside it, block, or lock the user out.
// Every call goes through the test driver under a time limit, so a command that would block on a
// FIFO fails its row instead of hanging the suite.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "io_utils/json_file.hpp"
#include "json/record.hpp"
#include "records/privacy/entity_registry.hpp"
#include "records/privacy/review_item.hpp"
#include "records/vault/vault_document.hpp"
#include "services/privacy/entity_registry.hpp"
#include "services/vault/vault_service.hpp"
#include "support/ipc_driver.hpp"
#include "support/vault_builder.hpp"
#include "support/vault_fixture.hpp"

namespace tw::testing {
namespace {

namespace fs = std::filesystem;
namespace svc = tw::services;

// Applies to each command on its own, not to a whole test.
constexpr int kLimitSeconds = 30;
// These three texts are planted outside the vault under test and must never show up in an answer.
// run_rows searches every answer for them, so each has to stay unlike anything the tested vault
// holds.
constexpr std::string_view kOutsideSecret = "SECRET-OUTSIDE-THE-VAULT";
constexpr std::string_view kOtherTitle = "B-ONLY-STORY-TITLE";
constexpr std::string_view kOtherName = "B-Only Employer";

// The roles of the stories differ: the healthy one is left intact by the rows, the target is the
// one replaced or damaged, and story 9 exists only in the other vault. The path constants further
// down are built from these ids, so the ids must stay defined first.
const std::string kHealthyStory = VaultBuilder::sample_id("story", 1);
const std::string kTargetStory = VaultBuilder::sample_id("story", 2);
const std::string kOtherStory = VaultBuilder::sample_id("story", 9);
const std::string kSource = VaultBuilder::sample_source_id(1);
const std::string kRole = VaultBuilder::sample_id("role", 1);
const std::string kCandidate = VaultBuilder::sample_id("candidate", 1);
const std::string kInterview = VaultBuilder::sample_id("interview", 1);

// Opening a FIFO for reading would wait for a writer, so callers must pass regular files;
// contents() checks the type first.
std::string read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Creates missing parent folders and replaces the whole content. A link at this path would be
// written through, so link_to and fifo_at clear their place first.
void put(const fs::path& p, std::string_view bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

template <class T>
void put_record(const fs::path& p, const T& record) {
  put(p, json::write_pretty(record));
}

// The file name is the id plus ".json", and the item points to the source that fill_vault stores.
void write_item(const fs::path& vault, const std::string& id, const std::string& status) {
  records::EntityReviewItem item;
  item.review_item_id = id;
  item.record_type = "source";
  item.record_id = kSource;
  item.status = status;
  put_record(vault / "privacy/review-items" / (id + ".json"), item);
}

// A vault with one record of every kind the commands read.
void fill_vault(const fs::path& vault, std::string_view title) {
  // Only story 1 takes the caller's title. The ids are the same in both vaults, so a link to the
  // same relative path in the other vault finds a record with the right id, and only the link
  // itself gives cause for refusal.
  records::StoryRecord healthy = VaultBuilder::sample_story(1);
  healthy.title = std::string(title);
  put_record(vault / "stories" / (kHealthyStory + ".json"), healthy);
  put_record(vault / "stories" / (kTargetStory + ".json"), VaultBuilder::sample_story(2));
  put_record(vault / "sources/metadata" / (kSource + ".json"), VaultBuilder::sample_source(1));
  put(vault / "sources/resumes" / (kSource + ".md"), "Engineer at Acme\n- Led a team\n");
  put(vault / ".tellwick/extraction-cache" / (kSource + ".txt"),
      "Work History\nEngineer, Acme, 2019 - 2021\n- Led a team of five to ship the billing system.\n");
  put_record(vault / "roles" / (kRole + ".json"), VaultBuilder::sample_role(1));
  put_record(vault / "candidates" / (kCandidate + ".json"), VaultBuilder::sample_candidate(1));
  put_record(vault / "interviews" / (kInterview + ".json"), VaultBuilder::sample_interview(1, 256));
  write_item(vault, "review_pending", "pending");
}

// Every file below `root` with its bytes, links as their targets' text; nothing is followed.
std::map<std::string, std::string> contents(const fs::path& root) {
  std::map<std::string, std::string> out;
  // The iterator does not enter linked folders by default, and symlink_status below looks at the
  // entry itself, not at its target. FIFOs and other special files match no branch: they are left
  // out and never opened.
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    // Keys relative to the root let two snapshots be compared entry by entry.
    const auto rel = it->path().lexically_relative(root).string();
    const auto status = it->symlink_status();
    if (fs::is_symlink(status))
      out[rel] = "link:" + fs::read_symlink(it->path()).string();
    else if (fs::is_regular_file(status))
      out[rel] = read_bytes(it->path());
    else if (fs::is_directory(status))
      out[rel] = "folder";
  }
  return out;
}

// The three folders sit side by side in one temporary folder that run_rows makes anew for each
// row.
struct Places {
  fs::path a;        // the vault under test
  fs::path b;        // another vault beside it
  fs::path outside;  // a plain folder outside both
};

// Clears the place first, since create_symlink fails if something is there. remove_all deletes an
// existing link itself, not what it points to.
void link_to(const fs::path& link, const fs::path& target) {
  fs::remove_all(link);
  fs::create_directories(link.parent_path());
  fs::create_symlink(target, link);
}

// mkfifo also needs a free place in an existing folder. ASSERT leaves only this helper, but the
// failure still marks the test as failed.
void fifo_at(const fs::path& place) {
  fs::remove_all(place);
  fs::create_directories(place.parent_path());
  ASSERT_EQ(::mkfifo(place.c_str(), 0644), 0) << place;
}

// Keeps the first half of the bytes, so 101 bytes become 50. The JSON object loses its closing
// brace and the parser runs into the end of the input. The file is read in full before put
// truncates it.
void damage(const fs::path& file) {
  const std::string good = read_bytes(file);
  put(file, good.substr(0, good.size() / 2));
}

// One command against one prepared vault. setup runs on fresh copies, then the command runs with
// the arguments built for that copy's path, and the remaining fields say what to expect.
struct Row {
  std::string label;
  std::function<void(const Places&)> setup;
  std::string command;
  // The arguments, given the vault under test.
  std::function<std::string(const fs::path&)> args;
  // Also selects a check: an answer that is not ok must not contain the vault's absolute path.
  bool ok = false;
  std::string answer_has;  // a text the answer must hold (the refused file's name, for a failure)
  std::string reported;    // a vault-relative path the journal must name as skipped, or empty
};

// Paths and ids are pasted into the JSON without escaping, here and in the helpers below, so they
// must contain no quote or backslash.
std::string vault_args(const fs::path& a) { return R"({"vaultPath":")" + a.string() + R"("})"; }
// open_vault takes its folder under "path", while the other commands use "vaultPath"; mixing the
// two helpers up would test a malformed request instead of the vault.
std::string open_args(const fs::path& a) { return R"({"path":")" + a.string() + R"("})"; }
// Fixes the story now and leaves the vault path for later, because that path is known only once
// run_rows has made the copy. The story is captured by value, so the function may outlive the
// argument.
std::function<std::string(const fs::path&)> status_args(const std::string& story) {
  return [story](const fs::path& a) {
    return R"({"vaultPath":")" + a.string() + R"(","storyId":")" + story + R"(","status":"draft"})";
  };
}
std::string extract_args(const fs::path& a) {
  return R"({"vaultPath":")" + a.string() + R"(","sourceId":")" + kSource + R"("})";
}
std::string cloud_args(const fs::path& a) { return R"({"vaultPath":")" + a.string() + R"(","mode":"include"})"; }

// One constant serves three purposes: where setup makes its change, the name expected in a
// refusal, and the path the journal must report. They are relative to the vault because answers
// must not reveal its location.
const std::string kStoryFile = "stories/" + kTargetStory + ".json";
const std::string kItemFile = "privacy/review-items/review_pending.json";
const std::string kRegistryFile = "privacy/entity-registry.json";
const std::string kMetadataFile = "sources/metadata/" + kSource + ".json";
const std::string kCacheFile = ".tellwick/extraction-cache/" + kSource + ".txt";
const std::string kRoleFile = "roles/" + kRole + ".json";
const std::string kCandidateFile = "candidates/" + kCandidate + ".json";
const std::string kInterviewFile = "interviews/" + kInterview + ".json";
// Refusals are matched as the relative path, then ": ", then one of these phrases.
const std::string kLinkRefused = "is a symbolic link";
const std::string kNotRegular = "is not a regular file";

// Builds two complete vaults once per suite and gives every row its own copies, so no row sees
// what an earlier one changed. The tests only describe rows; run_rows does the work and makes all
// the checks.
class HostileVault : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    templates_ = new TempDir();
    // The folders must be created before fill_vault adds records, since creation also writes the
    // files that make them vaults, such as the registry read below.
    ASSERT_TRUE(svc::create_vault_folder(*templates_ / "a", "Vault A"));
    ASSERT_TRUE(svc::create_vault_folder(*templates_ / "b", "Vault B"));
    fill_vault(*templates_ / "a", "A story");
    fill_vault(*templates_ / "b", kOtherTitle);
    // Exists only in B, so a command on A that finds this story must have followed a link.
    records::StoryRecord other = VaultBuilder::sample_story(9);
    other.title = std::string(kOtherTitle);
    put_record(*templates_ / "b/stories" / (kOtherStory + ".json"), other);
    // B's registry holds a private name A must never see.
    const fs::path b_registry = *templates_ / "b" / kRegistryFile;
    // Extends the registry that creation wrote instead of building a new one. It has to remain B's
    // own, as the test that copies it into A expects a refusal because it belongs to another
    // vault.
    auto registry = io::read_json<records::PrivateEntityRegistry>(b_registry);
    ASSERT_TRUE(registry);
    records::PrivateEntity entity;
    entity.entity_id = "entity_b";
    entity.canonical_name = std::string(kOtherName);
    registry->entities.push_back(entity);
    put_record(b_registry, *registry);
    // An id that A does not have, so its appearance in an answer shows that B's items were read.
    write_item(*templates_ / "b", "review_b_only", "pending");
  }
  static void TearDownTestSuite() {
    delete templates_;
    templates_ = nullptr;
  }

  // Runs each row in the same order: copy the templates, plant the secrets, apply setup, take
  // snapshots, run the command, check. A failed EXPECT lets the other checks and rows continue;
  // the ASSERT on the time limit ends the whole table.
  void run_rows(const std::vector<Row>& rows) {
    for (const Row& row : rows) {
      SCOPED_TRACE(row.label + " / " + row.command);
      // Lives for one pass of the loop, so every row starts from unchanged templates.
      TempDir dir;
      const Places at{dir / "a", dir / "b", dir / "outside"};
      fs::copy(*templates_ / "a", at.a, fs::copy_options::recursive);
      fs::copy(*templates_ / "b", at.b, fs::copy_options::recursive);
      // Also creates the outside folder, which links may point to. The JSON form parses, so a
      // reader that followed a link to it would not be stopped by broken syntax.
      put(at.outside / "secret.json", std::string("{\"note\":\"") + std::string(kOutsideSecret) + "\"}");
      put(at.outside / "secret.txt", kOutsideSecret);
      row.setup(at);
      // Taken after setup, so that any later difference is the command's doing.
      const auto other_before = contents(at.b);
      const auto outside_before = contents(at.outside);

      const LimitedRun run = drive_within(row.command, row.args(at.a), kLimitSeconds);
      ASSERT_FALSE(run.timed_out) << "the command blocked";
      // A refusal still exits with 0: the driver reports it in its output, and the "ok " prefix
      // tells success from refusal. Another exit code means the run itself went wrong.
      EXPECT_EQ(run.exit_code, 0) << run.out;
      EXPECT_EQ(run.out.starts_with("ok "), row.ok) << run.out;
      if (!row.answer_has.empty()) EXPECT_NE(run.out.find(row.answer_has), std::string::npos) << run.out;
      // A refusal names vault files as the vault names them, never by the vault's own place.
      if (!row.ok) EXPECT_EQ(run.out.find(at.a.string() + "/"), std::string::npos) << run.out;
      // Nothing of the other vault or the outside folder reached the answer...
      EXPECT_EQ(run.out.find(kOutsideSecret), std::string::npos) << run.out;
      EXPECT_EQ(run.out.find(kOtherTitle), std::string::npos) << run.out;
      EXPECT_EQ(run.out.find(kOtherName), std::string::npos) << run.out;
      EXPECT_EQ(run.out.find("review_b_only"), std::string::npos) << run.out;
      // ...nor was a byte of them changed.
      EXPECT_EQ(contents(at.b), other_before);
      EXPECT_EQ(contents(at.outside), outside_before);
      // Read from the vault's journal after the command has ended. The row that turns the journal
      // into a FIFO leaves this field empty, so the journal is not consulted there.
      if (!row.reported.empty())
        EXPECT_TRUE(reported_skipped(at.a, row.reported)) << ::testing::PrintToString(skipped_file_notes(at.a));
    }
  }

  // A pointer, so that the folder is made and removed by the suite's set-up and tear-down, not
  // during static initialization and exit. Rows may only read from it.
  static TempDir* templates_;
};

TempDir* HostileVault::templates_ = nullptr;

TEST_F(HostileVault, LinkedFoldersAreRefusedByName) {
  // Returns the setup step for a row. Everything is captured by value, because the step runs later
  // from the table. With to_outside set, target_rel is ignored and the link points to the outside
  // folder itself.
  const auto folder_link = [](std::string rel, std::string target_rel, bool to_outside = false) {
    return [rel, target_rel, to_outside](const Places& at) {
      link_to(at.a / rel, to_outside ? at.outside : at.b / target_rel);
    };
  };
  // A linked folder that a command needs is refused as a whole, by name. The exception is
  // list_roles with a linked privacy folder: it answers and journals "privacy" as skipped. The
  // status change uses the story found only in B, so following the link would succeed and show up.
  const std::vector<Row> rows = {
      {"stories -> other vault", folder_link("stories", "stories"), "list_stories", vault_args, false, "stories: " + kLinkRefused, ""},
      {"stories -> other vault", folder_link("stories", "stories"), "set_story_status", status_args(kOtherStory), false,
       "stories: " + kLinkRefused, ""},
      {"stories -> other vault", folder_link("stories", "stories"), "open_vault", open_args, false, "stories: " + kLinkRefused, ""},
      {"review items -> other vault", folder_link("privacy/review-items", "privacy/review-items"), "list_entity_reviews",
       vault_args, false, "privacy/review-items: " + kLinkRefused, ""},
      {"privacy -> other vault", folder_link("privacy", "privacy"), "list_roles", vault_args, true, "", "privacy"},
      {"roles -> other vault", folder_link("roles", "roles"), "list_roles", vault_args, false, "roles: " + kLinkRefused, ""},
      {"metadata -> outside", folder_link("sources/metadata", "", true), "list_sources", vault_args, false,
       "sources/metadata: " + kLinkRefused, ""},
      {"data -> other vault", folder_link("data", "data"), "open_vault", open_args, false, "data: " + kLinkRefused, ""},
      {"cache -> outside", folder_link(".tellwick/extraction-cache", "", true), "extract_resume_candidates", extract_args,
       false, ".tellwick/extraction-cache: " + kLinkRefused, ""},
      {"candidates -> other vault", folder_link("candidates", "candidates"), "list_story_candidates", vault_args, false,
       "candidates: " + kLinkRefused, ""},
      {"interviews -> other vault", folder_link("interviews", "interviews"), "list_guided_interviews", vault_args, false,
       "interviews: " + kLinkRefused, ""},
      {".tellwick -> outside", folder_link(".tellwick", "", true), "open_vault", open_args, false,
       ".tellwick: " + kLinkRefused, ""},
  };
  run_rows(rows);
}

TEST_F(HostileVault, LinkedFilesAreSkippedInListingsAndRefusedWhenAimedAt) {
  // The target is a function because the other vault and the outside folder get new paths in every
  // row.
  const auto file_link = [](std::string rel, std::function<fs::path(const Places&)> target) {
    return [rel, target](const Places& at) { link_to(at.a / rel, target(at)); };
  };
  const auto other = [](std::string rel) { return [rel](const Places& at) { return at.b / rel; }; };
  const auto secret = [](const Places& at) { return at.outside / "secret.json"; };
  // Points at B's story 9 instead of its story 2, because story 9 carries the title that run_rows
  // searches for.
  const auto story_link = file_link(kStoryFile, other("stories/" + kOtherStory + ".json"));
  const auto registry_link = file_link(kRegistryFile, other(kRegistryFile));
  const auto metadata_link = file_link(kMetadataFile, secret);
  // Listings and open_vault pass over a linked record and journal it, while a command aimed at
  // that record refuses it. A linked vault.json or database makes open_vault fail, as neither can
  // be skipped. Without a usable registry, list_roles still answers, showing "Unknown
  // organization" in place of a name.
  const std::vector<Row> rows = {
      {"story -> other vault's story", story_link, "list_stories", vault_args, true, kHealthyStory, kStoryFile},
      {"story -> other vault's story", story_link, "set_story_status", status_args(kTargetStory), false,
       kStoryFile + ": " + kLinkRefused, ""},
      {"story -> other vault's story", story_link, "set_story_status", status_args(kHealthyStory), true, kHealthyStory, ""},
      {"story -> other vault's story", story_link, "open_vault", open_args, true, "", kStoryFile},
      {"item -> other vault's item", file_link(kItemFile, other("privacy/review-items/review_b_only.json")),
       "list_entity_reviews", vault_args, true, "", kItemFile},
      {"registry -> other vault's", registry_link, "list_roles", vault_args, true, "Unknown organization", kRegistryFile},
      {"registry -> other vault's", registry_link, "open_vault", open_args, true, "", kRegistryFile},
      {"database -> other vault's", file_link("data/tellwick.sqlite", other("data/tellwick.sqlite")), "open_vault",
       open_args, false, "data/tellwick.sqlite: " + kLinkRefused, ""},
      {"metadata -> outside file", metadata_link, "list_sources", vault_args, true, "", kMetadataFile},
      {"metadata -> outside file", metadata_link, "open_vault", open_args, true, "", kMetadataFile},
      {"metadata -> outside file", metadata_link, "extract_resume_candidates", extract_args, false,
       kMetadataFile + ": " + kLinkRefused, ""},
      {"vault.json -> other vault's", file_link("vault.json", other("vault.json")), "open_vault", open_args, false,
       "vault.json: " + kLinkRefused, ""},
      {"vault.json -> other vault's", file_link("vault.json", other("vault.json")), "update_cloud_identifier_mode",
       cloud_args, false, "vault.json: " + kLinkRefused, ""},
      {"cache -> outside file", file_link(kCacheFile, [](const Places& at) { return at.outside / "secret.txt"; }),
       "extract_resume_candidates", extract_args, false, kCacheFile + ": " + kLinkRefused, ""},
      {"role -> other vault's", file_link(kRoleFile, other(kRoleFile)), "list_roles", vault_args, true, "", kRoleFile},
      {"candidate -> other vault's", file_link(kCandidateFile, other(kCandidateFile)), "list_story_candidates",
       vault_args, true, "", kCandidateFile},
      {"interview -> other vault's", file_link(kInterviewFile, other(kInterviewFile)), "list_guided_interviews",
       vault_args, true, "", kInterviewFile},
  };
  run_rows(rows);
}

TEST_F(HostileVault, FifosNeverBlock) {
  // Replaces the file at the given vault-relative path in the row's copy of A.
  const auto fifo = [](std::string rel) { return [rel](const Places& at) { fifo_at(at.a / rel); }; };
  // Same division as for links: listings skip the FIFO, aimed commands refuse it. For list_stories
  // with a vault.json FIFO only the failure is fixed, not its wording. The journal row uses the
  // command that reads the journal, so there the FIFO is an error and not something to skip.
  const std::vector<Row> rows = {
      {"story FIFO", fifo(kStoryFile), "list_stories", vault_args, true, kHealthyStory, kStoryFile},
      {"story FIFO", fifo(kStoryFile), "set_story_status", status_args(kTargetStory), false, kStoryFile + ": " + kNotRegular, ""},
      {"item FIFO", fifo(kItemFile), "list_entity_reviews", vault_args, true, "", kItemFile},
      {"item FIFO", fifo(kItemFile), "open_vault", open_args, true, "", kItemFile},
      {"registry FIFO", fifo(kRegistryFile), "list_entity_reviews", vault_args, true, "", kRegistryFile},
      {"registry FIFO", fifo(kRegistryFile), "list_roles", vault_args, true, "", kRegistryFile},
      {"registry FIFO", fifo(kRegistryFile), "open_vault", open_args, true, "", kRegistryFile},
      {"cache FIFO", fifo(kCacheFile), "extract_resume_candidates", extract_args, false, kCacheFile + ": " + kNotRegular, ""},
      {"vault.json FIFO", fifo("vault.json"), "open_vault", open_args, false, "vault.json: " + kNotRegular, ""},
      {"vault.json FIFO", fifo("vault.json"), "update_cloud_identifier_mode", cloud_args, false, "vault.json: " + kNotRegular, ""},
      {"vault.json FIFO", fifo("vault.json"), "list_stories", vault_args, false, "", ""},
      {"metadata FIFO", fifo(kMetadataFile), "list_sources", vault_args, true, "", kMetadataFile},
      {"database FIFO", fifo("data/tellwick.sqlite"), "open_vault", open_args, false, "data/tellwick.sqlite: " + kNotRegular, ""},
      {"role FIFO", fifo(kRoleFile), "list_roles", vault_args, true, "", kRoleFile},
      {"interview FIFO", fifo(kInterviewFile), "list_guided_interviews", vault_args, true, "", kInterviewFile},
      {"journal FIFO", fifo(".tellwick/operation-metrics/operations.jsonl"), "get_performance_snapshot", vault_args,
       false, ".tellwick/operation-metrics/operations.jsonl: " + kNotRegular, ""},
      // A reader never takes the write lock; a change, which reads and writes under it, is
      // refused by the lock's name.
      {"lock FIFO", fifo(".tellwick/vault.lock"), "list_stories", vault_args, true, kHealthyStory, ""},
      {"lock FIFO", fifo(".tellwick/vault.lock"), "set_story_status", status_args(kHealthyStory), false,
       ".tellwick/vault.lock: " + kNotRegular, ""},
      {"lock FIFO", fifo(".tellwick/vault.lock"), "resolve_entity_review",
       [](const fs::path& a) {
         // This command nests its arguments under "request", so the shared argument helpers do not
         // fit.
         return R"({"vaultPath":")" + a.string() + R"(","request":{"reviewItemId":"review_pending","action":"dismiss"}})";
       },
       false, ".tellwick/vault.lock: " + kNotRegular, ""},
  };
  run_rows(rows);
}

TEST_F(HostileVault, DamagedRecordsAreSkippedAndNamed) {
  // Cuts the file in the row's copy, leaving the template whole for the next row.
  const auto damaged = [](std::string rel) { return [rel](const Places& at) { damage(at.a / rel); }; };
  // Puts an invalid byte pair in front of the "title" key. The record must have that key, or
  // insert would throw; the rows use it on stories only.
  const auto not_utf8 = [](std::string rel) {
    return [rel](const Places& at) {
      std::string bytes = read_bytes(at.a / rel);
      bytes.insert(bytes.find("\"title\""), "\xC3\x28");
      put(at.a / rel, bytes);
    };
  };
  // The start of the parser's message. The rest is left out of the comparison, so the tests do not
  // depend on it.
  const std::string eof = ": EOF while parsing";
  // The two counts behave differently. storyCount stays at 2 with one of the two story files cut
  // short, so the damaged file still counts. pendingPrivacyReviewCount falls to 0, because the
  // only pending item can no longer be read.
  const std::vector<Row> rows = {
      {"truncated story", damaged(kStoryFile), "list_stories", vault_args, true, kHealthyStory, kStoryFile},
      {"truncated story", damaged(kStoryFile), "open_vault", open_args, true, "\"storyCount\":2", kStoryFile},
      {"truncated story", damaged(kStoryFile), "set_story_status", status_args(kTargetStory), false, kStoryFile + eof, ""},
      // The healthy story's change is written, and so it is answered as done.
      {"truncated story", damaged(kStoryFile), "set_story_status", status_args(kHealthyStory), true, kHealthyStory, ""},
      {"story not UTF-8", not_utf8(kStoryFile), "list_stories", vault_args, true, kHealthyStory, kStoryFile},
      {"story not UTF-8", not_utf8(kStoryFile), "set_story_status", status_args(kTargetStory), false,
       kStoryFile + ": stream did not contain valid UTF-8", ""},
      {"truncated item", damaged(kItemFile), "open_vault", open_args, true, "\"pendingPrivacyReviewCount\":0", kItemFile},
      {"truncated item", damaged(kItemFile), "list_entity_reviews", vault_args, true, "", kItemFile},
      {"truncated item", damaged(kItemFile), "resolve_entity_review",
       [](const fs::path& a) {
         return R"({"vaultPath":")" + a.string() +
                R"(","request":{"reviewItemId":"review_pending","action":"dismiss"}})";
       },
       false, kItemFile + eof, ""},
      {"truncated registry", damaged(kRegistryFile), "open_vault", open_args, true, "", kRegistryFile},
      {"truncated registry", damaged(kRegistryFile), "list_roles", vault_args, true, "", kRegistryFile},
      {"truncated registry", damaged(kRegistryFile), "list_stories", vault_args, true, kHealthyStory, kRegistryFile},
      {"truncated metadata", damaged(kMetadataFile), "open_vault", open_args, true, "", kMetadataFile},
      {"truncated metadata", damaged(kMetadataFile), "list_sources", vault_args, true, "", kMetadataFile},
      {"truncated metadata", damaged(kMetadataFile), "extract_resume_candidates", extract_args, false, kMetadataFile + eof, ""},
      {"truncated role", damaged(kRoleFile), "list_roles", vault_args, true, "", kRoleFile},
      {"truncated role", damaged(kRoleFile), "open_vault", open_args, true, "", kRoleFile},
      {"truncated candidate", damaged(kCandidateFile), "list_story_candidates", vault_args, true, "", kCandidateFile},
      {"truncated interview", damaged(kInterviewFile), "list_guided_interviews", vault_args, true, "", kInterviewFile},
      {"truncated interview", damaged(kInterviewFile), "open_vault", open_args, true, "", kInterviewFile},
      {"truncated vault.json", damaged("vault.json"), "open_vault", open_args, false, "vault.json" + eof, ""},
  };
  run_rows(rows);
}

// Each way a record file is damaged (cut short, nested past any reader's depth, not UTF-8), for
// each kind of record: every list and every reader of many records passes over the file and
// names it in the journal; the command aimed at that one record names it in its answer, by its
// vault-relative path.
TEST_F(HostileVault, EachDamagedFormIsSkippedByEveryListAndNamedWhenAimedAt) {
  // spoil damages the file at the path it is given, and says is the text that must follow the
  // file's relative path in the refusal of an aimed command.
  struct Form {
    const char* label;
    std::function<void(const fs::path&)> spoil;
    std::string says;
  };
  const std::vector<Form> forms = {
      {"truncated", [](const fs::path& file) { damage(file); }, ": EOF while parsing"},
      {"100,000 deep",
       [](const fs::path& file) {
         // Opens and closes 100,000 arrays, so the JSON is well formed but a reader that recurses
         // once per level could run out of stack. Only schemaVersion is a plain field here, which
         // is why the expected error is a missing field and not a syntax error.
         put(file, "{\"schemaVersion\":1,\"deep\":" + std::string(100000, '[') + std::string(100000, ']') + "}");
       },
       // Skipped over without recursion: the record then lacks its fields.
       ": missing field"},
      {"not UTF-8",
       [](const fs::path& file) {
         std::string bytes = read_bytes(file);
         // Position 1 is just after the opening brace, which every record has, so this works for
         // kinds without a title too.
         bytes.insert(1, "\xC3\x28");
         put(file, bytes);
       },
       ": stream did not contain valid UTF-8"},
  };
  // Builds arguments for commands that take the vault and a single id; key is the name under which
  // the command expects that id.
  const auto with = [](std::string key, std::string id) {
    return [key, id](const fs::path& a) {
      return R"({"vaultPath":")" + a.string() + R"(",")" + key + R"(":")" + id + R"("})";
    };
  };
  // Joins a record file with the commands that meet it. The path is also the text expected in the
  // journal and in the refusal.
  struct Kind {
    std::string file;
    std::vector<std::string> lists;  // commands that read many records, this one among them
    std::string aimed;               // a command aimed at this record, or empty
    std::function<std::string(const fs::path&)> aimed_args;
  };
  // The candidate appears twice because a Kind holds one aimed command; the second entry has no
  // lists, so the listing rows are not repeated. Roles have no aimed command, and their null
  // argument function is never used because no row is made for it.
  const std::vector<Kind> kinds = {
      {kStoryFile, {"list_stories", "open_vault"}, "set_story_status", status_args(kTargetStory)},
      // The interview of the vault points to this candidate.
      {kCandidateFile, {"list_story_candidates", "list_guided_interviews", "open_vault"}, "start_guided_interview",
       with("candidateId", kCandidate)},
      {kCandidateFile, {}, "set_story_candidate_status",
       [](const fs::path& a) {
         return R"({"vaultPath":")" + a.string() + R"(","candidateId":")" + kCandidate + R"(","status":"saved_for_later"})";
       }},
      {kInterviewFile, {"list_guided_interviews", "open_vault"}, "resume_guided_interview",
       with("interviewId", kInterview)},
      {kRoleFile, {"list_roles", "open_vault"}, "", nullptr},
      {kMetadataFile, {"list_sources", "open_vault"}, "extract_resume_candidates", extract_args},
      {kItemFile, {"list_entity_reviews", "open_vault"}, "resolve_entity_review",
       [](const fs::path& a) {
         return R"({"vaultPath":")" + a.string() + R"(","request":{"reviewItemId":"review_pending","action":"dismiss"}})";
       }},
  };
  // The table is the product of forms and kinds. The kinds give 13 listing rows and 6 aimed rows,
  // 19 together, so three forms make 57 rows.
  std::vector<Row> rows;
  for (const Form& form : forms) {
    for (const Kind& kind : kinds) {
      // Adapts a form, which works on a path, to a setup step, which works on Places. The closure
      // keeps its own copies of the file name and the damaging function.
      const auto spoil = [file = kind.file, spoil = form.spoil](const Places& at) { spoil(at.a / file); };
      const std::string label = std::string(form.label) + " " + kind.file;
      for (const std::string& list : kind.lists)
        rows.push_back({label, spoil, list, list == "open_vault" ? open_args : vault_args, true, "", kind.file});
      // The aimed row expects the refusal in the answer and leaves the journal unchecked, the
      // reverse of the listing rows above.
      if (!kind.aimed.empty()) rows.push_back({label, spoil, kind.aimed, kind.aimed_args, false, kind.file + form.says, ""});
    }
  }
  run_rows(rows);
}

// A registry copied in from another vault would lend this one its private names.
TEST_F(HostileVault, RegistryOfAnotherVaultIsRefused) {
  // A plain copy is neither a link nor damaged, so only the check of whose registry it is can
  // catch it. Overwriting must be allowed, because A already has a registry and copy_file would
  // otherwise fail.
  const auto copied = [](const Places& at) {
    fs::copy_file(at.b / kRegistryFile, at.a / kRegistryFile, fs::copy_options::overwrite_existing);
  };
  // Stricter than for a linked or damaged registry, which open_vault skips: this one stops it.
  // list_roles still answers, without B's names, and journals the file.
  const std::vector<Row> rows = {
      {"registry copied from B", copied, "open_vault", open_args, false,
       kRegistryFile + ": belongs to another vault", ""},
      {"registry copied from B", copied, "list_roles", vault_args, true, "Unknown organization", kRegistryFile},
  };
  run_rows(rows);
}

}  // namespace
}  // namespace tw::testing
