// A vault kept in a synced folder on two machines collects the sync tools' conflict copies beside
// its record files. A copy is never a record: every list shows the record once, from its own
// file, and opening names each copy once by its vault-relative path.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "commands/import_commands.hpp"
#include "commands/privacy_commands.hpp"
#include "commands/story_bank_commands.hpp"
#include "commands/story_commands.hpp"
#include "commands/vault_commands.hpp"
#include "json/record.hpp"
#include "records/privacy/review_item.hpp"
#include "services/vault/vault_service.hpp"
#include "support/vault_builder.hpp"
#include "support/vault_fixture.hpp"

namespace tw::testing {
namespace {

namespace fs = std::filesystem;

using Ids = std::vector<std::string>;

template <class View, class Id>
Ids ids_of(const std::expected<std::vector<View>, AppError>& listed, Id View::*id) {
  Ids out;
  if (!listed) return {"<failed: " + app_error_message(listed.error()) + ">"};
  for (const View& view : *listed) out.push_back(view.*id);
  return out;
}

struct Kind {
  const char* folder;
  std::string id;
  std::function<Ids(const std::string&)> listed;
};

const std::vector<Kind>& kinds() {
  static const std::vector<Kind> all{
      {"stories", VaultBuilder::sample_id("story", 1),
       [](const std::string& v) { return ids_of(commands::list_stories(v), &records::StorySummaryView::story_id); }},
      {"candidates", VaultBuilder::sample_id("candidate", 1),
       [](const std::string& v) {
         return ids_of(commands::list_story_candidates(v), &records::CandidateListItem::candidate_id);
       }},
      {"sources/metadata", VaultBuilder::sample_source_id(1),
       [](const std::string& v) { return ids_of(commands::list_sources(v), &records::SourceListItemView::source_id); }},
      {"interviews", VaultBuilder::sample_id("interview", 1),
       [](const std::string& v) {
         return ids_of(commands::list_guided_interviews(v), &records::GuidedInterviewSummary::interview_id);
       }},
      {"roles", VaultBuilder::sample_id("role", 1),
       [](const std::string& v) { return ids_of(commands::list_roles(v), &records::RoleListItem::role_id); }},
      {"privacy/review-items", VaultBuilder::sample_id("review", 1),
       [](const std::string& v) {
         return ids_of(commands::list_entity_reviews(v, false), &records::EntityReviewView::review_item_id);
       }},
  };
  return all;
}

// The names sync tools give the second version of `<id>.json`.
const std::vector<std::string> kCopyForms{
    " (conflicted copy)",
    " (Jane's conflicted copy 2026-12-17)",
    " (conflicted copy 2026-12-17 120000)",
    ".sync-conflict-20261217-120000-ABCDEFG",
    " 2",
    " (1)",
    "-DESKTOP-1",
    " - Copy",
    ".Conflict",
    ".Conflict (1)",
};

// A vault with one record of every kind, each under its own name.
void fill(const fs::path& vault) {
  VaultBuilder::write_file_at(vault / "stories" / (kinds()[0].id + ".json"), json::write_pretty(VaultBuilder::sample_story(1)));
  VaultBuilder::write_file_at(vault / "candidates" / (kinds()[1].id + ".json"),
                              json::write_pretty(VaultBuilder::sample_candidate(1)));
  VaultBuilder::write_file_at(vault / "sources/metadata" / (kinds()[2].id + ".json"),
                              json::write_pretty(VaultBuilder::sample_source(1)));
  VaultBuilder::write_file_at(vault / "sources/resumes" / (kinds()[2].id + ".md"), "Engineer at Acme\n");
  VaultBuilder::write_file_at(vault / "interviews" / (kinds()[3].id + ".json"),
                              json::write_pretty(VaultBuilder::sample_interview(1, 256)));
  VaultBuilder::write_file_at(vault / "roles" / (kinds()[4].id + ".json"), json::write_pretty(VaultBuilder::sample_role(1)));
  records::EntityReviewItem item;
  item.review_item_id = kinds()[5].id;
  item.record_type = "source";
  item.record_id = kinds()[2].id;
  item.status = "pending";
  VaultBuilder::write_file_at(vault / "privacy/review-items" / (item.review_item_id + ".json"), json::write_pretty(item));
}

std::size_t mentions(const std::vector<std::string>& notices, const std::string& text) {
  return static_cast<std::size_t>(std::count_if(notices.begin(), notices.end(), [&](const std::string& notice) {
    return notice.find(text) != std::string::npos;
  }));
}

TEST(RecordCopies, EveryKindListsItsRecordOnceAndOpeningNamesEachCopyOnce) {
  for (const std::string& form : kCopyForms) {
    TempDir dir;
    const fs::path vault = dir / "vault";
    ASSERT_TRUE(services::create_vault_folder(vault, "Synced"));
    fill(vault);
    std::vector<std::string> copies;
    for (const Kind& kind : kinds()) {
      const fs::path own = vault / kind.folder / (kind.id + ".json");
      const std::string copy = std::string(kind.folder) + "/" + kind.id + form + ".json";
      fs::copy_file(own, vault / copy);
      copies.push_back(copy);
    }
    auto opened = commands::open_vault(vault.string());
    ASSERT_TRUE(opened) << app_error_message(opened.error());
    EXPECT_EQ(opened->story_count, 1u) << form;
    EXPECT_EQ(opened->source_count, 1u) << form;
    for (std::size_t k = 0; k < kinds().size(); ++k) {
      const Kind& kind = kinds()[k];
      SCOPED_TRACE(std::string(kind.folder) + " / \"" + form + "\"");
      EXPECT_EQ(mentions(opened->opening_notices, copies[k] + ":"), 1u) << ::testing::PrintToString(opened->opening_notices);
      EXPECT_EQ(kind.listed(vault.string()), Ids{kind.id});
      // The listing names the copy where it names the files it passed over.
      EXPECT_TRUE(reported_skipped(vault, copies[k])) << ::testing::PrintToString(skipped_file_notes(vault));
    }
    // A second opening names each copy again, once.
    auto again = commands::open_vault(vault.string());
    ASSERT_TRUE(again);
    for (const std::string& copy : copies) EXPECT_EQ(mentions(again->opening_notices, copy + ":"), 1u) << copy;
  }
}

// A copy whose record file is gone (deleted on this machine, kept by the sync tool) is still no
// record: it holds another file's id. Opening names it too, as the copy of a record that is not in
// the vault, in every name form.
TEST(RecordCopies, ACopyWithoutItsRecordIsNeverListedAndOpeningNamesIt) {
  TempDir dir;
  const fs::path vault = dir / "vault";
  ASSERT_TRUE(services::create_vault_folder(vault, "Synced"));
  fill(vault);
  for (const std::string& form : kCopyForms) {
    for (const Kind& kind : kinds()) {
      SCOPED_TRACE(std::string(kind.folder) + " / \"" + form + "\"");
      const fs::path own = vault / kind.folder / (kind.id + ".json");
      const std::string copy = std::string(kind.folder) + "/" + kind.id + form + ".json";
      fs::rename(own, vault / copy);
      auto opened = commands::open_vault(vault.string());
      ASSERT_TRUE(opened) << app_error_message(opened.error());
      EXPECT_EQ(mentions(opened->opening_notices, copy + ": a copy of " + std::string(kind.folder) + "/" + kind.id +
                                                      ".json, which is not in the vault"),
                1u)
          << ::testing::PrintToString(opened->opening_notices);
      EXPECT_EQ(kind.listed(vault.string()), Ids{});
      EXPECT_TRUE(reported_skipped(vault, copy)) << ::testing::PrintToString(skipped_file_notes(vault));
      fs::rename(vault / copy, own);
    }
  }
}

// A copy changed after the record it stands beside was last written may hold the newer version:
// the notice says so, and says nothing of it for an older copy.
TEST(RecordCopies, ACopyChangedAfterItsRecordIsSaidToBeTheNewerOne) {
  TempDir dir;
  const fs::path vault = dir / "vault";
  ASSERT_TRUE(services::create_vault_folder(vault, "Synced"));
  fill(vault);
  for (const Kind& kind : kinds()) {
    const fs::path own = vault / kind.folder / (kind.id + ".json");
    const std::string copy = std::string(kind.folder) + "/" + kind.id + " (conflicted copy).json";
    fs::copy_file(own, vault / copy);
  }
  for (const int hours : {1, -1}) {
    for (const Kind& kind : kinds()) {
      const fs::path own = vault / kind.folder / (kind.id + ".json");
      fs::last_write_time(vault / kind.folder / (kind.id + " (conflicted copy).json"),
                          fs::last_write_time(own) + std::chrono::hours(hours));
    }
    auto opened = commands::open_vault(vault.string());
    ASSERT_TRUE(opened) << app_error_message(opened.error());
    for (const Kind& kind : kinds()) {
      SCOPED_TRACE(std::string(kind.folder) + (hours > 0 ? ": newer" : ": older"));
      const std::string copy = std::string(kind.folder) + "/" + kind.id + " (conflicted copy).json";
      EXPECT_EQ(mentions(opened->opening_notices, copy + ":"), 1u);
      EXPECT_EQ(mentions(opened->opening_notices, copy + ": a copy of " + std::string(kind.folder) + "/" + kind.id + ".json"), 1u);
      EXPECT_EQ(mentions(opened->opening_notices, "The copy changed after " + std::string(kind.folder) + "/" + kind.id +
                                                      ".json was last written, so it may hold the newer version."),
                hours > 0 ? 1u : 0u)
          << ::testing::PrintToString(opened->opening_notices);
    }
  }
}

}  // namespace
}  // namespace tw::testing
