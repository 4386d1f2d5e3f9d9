/*
 * Builds a vault on disk and reads and writes its records as JSON, so a test can set up a state,
 * run code on the folder and look at the result. The accessors go back to the files and no record
 * is kept in memory, so a change made by other code shows at the next read. A failed write is
 * reported through `ASSERT_TRUE`, a failed read through `must`. The free functions after the class
 * build records with fixed times and default values, ready to be stored.
 */
#pragma once
// A small vault for the privacy tests: `vault.json`, a registry and review items written with
// the project's own record writers, in a temporary folder removed afterwards.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <expected>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "io_utils/json_file.hpp"
#include "records/privacy/entity_registry.hpp"
#include "records/privacy/review_item.hpp"
#include "records/source/source_document.hpp"
#include "records/vault/vault_document.hpp"
#include "support/vault_fixture.hpp"

namespace tw::testing {

class PrivacyVault {
 public:
  // The folders come first because the files go into them. The registry takes its `vault_id` from
  // the document, so the two belong together.
  PrivacyVault() : vault_(dir_.path() / "vault") {
    std::filesystem::create_directories(vault_ / "privacy" / "review-items");
    records::VaultDocument document;
    document.vault_id = "vault_01890000-0000-7000-8000-000000000001";
    document.name = "Test";
    document.created_at = "2026-03-01T09:00:00+00:00";
    document.updated_at = document.created_at;
    save_document(document);
    records::PrivateEntityRegistry registry;
    registry.registry_id = "registry_01890000-0000-7000-8000-000000000001";
    registry.vault_id = document.vault_id;
    registry.created_at = document.created_at;
    registry.updated_at = document.created_at;
    save(registry);
  }

  const std::filesystem::path& path() const { return vault_; }
  // Lies above the vault, so files put here stay out of `snapshot()`.
  const std::filesystem::path& scratch() const { return dir_.path(); }
  std::filesystem::path items_folder() const { return vault_ / "privacy" / "review-items"; }
  std::filesystem::path registry_file() const { return vault_ / "privacy" / "entity-registry.json"; }

  records::VaultDocument document() const { return must(io::read_json<records::VaultDocument>(vault_ / "vault.json")); }
  // `ASSERT_TRUE` returns from the function it stands in, which must therefore return void. The
  // caller goes on after a failed write, with the test marked as failed.
  void save_document(const records::VaultDocument& document) const {
    ASSERT_TRUE(io::write_json_atomic(vault_ / "vault.json", document));
  }
  records::PrivateEntityRegistry registry() const {
    return must(io::read_json<records::PrivateEntityRegistry>(registry_file()));
  }
  void save(const records::PrivateEntityRegistry& registry) const {
    ASSERT_TRUE(io::write_json_atomic(registry_file(), registry));
  }
  // Appends entities to the stored registry.
  void add(std::initializer_list<records::PrivateEntity> entities) const {
    // Reads the whole registry, appends and writes it back; ids already present are not looked
    // for, so a duplicate is stored twice.
    auto reg = registry();
    for (const auto& e : entities) reg.entities.push_back(e);
    save(reg);
  }

  // The file is named after the item's id, which is how `item(id)` finds it again.
  void put(const records::EntityReviewItem& item) const {
    ASSERT_TRUE(io::write_json_atomic(items_folder() / (item.review_item_id + ".json"), item));
  }
  records::EntityReviewItem item(std::string_view id) const {
    return must(io::read_json<records::EntityReviewItem>(items_folder() / (std::string(id) + ".json")));
  }
  // The order is the directory iterator's, which is unspecified; a test that compares positions
  // has to sort first.
  std::vector<records::EntityReviewItem> items() const {
    std::vector<records::EntityReviewItem> all;
    for (const auto& e : std::filesystem::directory_iterator(items_folder()))
      if (e.path().extension() == ".json") all.push_back(must(io::read_json<records::EntityReviewItem>(e.path())));
    return all;
  }

  void put_source(const records::SourceDocument& source) const {
    ASSERT_TRUE(io::write_json_atomic(vault_ / "sources" / "metadata" / (source.source_id + ".json"), source));
  }
  records::SourceDocument source(std::string_view id) const {
    return must(io::read_json<records::SourceDocument>(vault_ / "sources" / "metadata" / (std::string(id) + ".json")));
  }

  // Every file of the vault with its bytes, for "nothing changed" checks (the write lock's
  // empty file aside, and the caches a read may leave, which hold nothing of their own).
  std::vector<std::pair<std::string, std::string>> snapshot() const {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(vault_)) {
      // Relative names let the prefix check below match, wherever the temporary folder lies.
      const std::string relative = e.path().lexically_relative(vault_).string();
      if (relative.starts_with(".tellwick/search-cache/")) continue;
      if (e.is_regular_file() && e.path().filename() != "vault.lock") files.emplace_back(relative, read_file(e.path()));
    }
    // Directory order is unspecified; sorted by name, two snapshots of the same files compare
    // equal.
    std::sort(files.begin(), files.end());
    return files;
  }

  template <class T>
  static T must(std::expected<T, AppError> value) {
    // `ASSERT_TRUE` cannot be used in a function that returns a value, so the failure is recorded
    // and the test goes on with a default-made `T`.
    if (!value) {
      ADD_FAILURE() << value.error().diagnostic();
      return T{};
    }
    return std::move(*value);
  }

 private:
  // Declared before `vault_`, which is built from its path: members are initialised in the order
  // of declaration.
  TempDir dir_;
  std::filesystem::path vault_;
};

inline records::PrivateEntity make_entity(std::string id, std::string name, records::EntityType type,
                                          std::string token,
                                          records::EntitySensitivity sensitivity = records::EntitySensitivity::private_,
                                          records::EntityStatus status = records::EntityStatus::confirmed) {
  records::PrivateEntity e;
  e.entity_id = std::move(id);
  e.canonical_name = std::move(name);
  e.entity_type = type;
  e.public_token = std::move(token);
  e.sensitivity = sensitivity;
  e.status = status;
  e.created_at = "2026-03-01T09:00:00+00:00";
  e.updated_at = e.created_at;
  return e;
}

inline records::EntityAlias make_alias(std::string value, std::string normalized, std::string status = "confirmed") {
  return {std::move(value), std::move(normalized), std::move(status), "user"};
}

inline records::EntityOccurrence make_occurrence(std::string record_id, std::string locator, std::string text = "x") {
  records::EntityOccurrence o;
  // Must come before the moves below, while both texts are intact. No separator is added:
  // "source_a" with "chars:0-4" gives "occurrence_source_achars:0-4".
  o.occurrence_id = "occurrence_" + record_id + locator;
  o.record_type = "source";
  o.record_id = std::move(record_id);
  o.locator = std::move(locator);
  o.matched_text = std::move(text);
  o.first_seen_at = "2026-03-01T09:00:00+00:00";
  o.last_seen_at = o.first_seen_at;
  return o;
}

inline records::EntityReviewItem make_item(std::string id, std::string matched, std::string type = "project",
                                           std::string status = "pending", std::string risk = "medium") {
  records::EntityReviewItem item;
  item.review_item_id = std::move(id);
  item.record_type = "source";
  item.record_id = "source_a";
  item.locator = "chars:0-4";
  item.context_excerpt = "about " + matched;
  // Keeps ASCII letters and digits, in lower case: "Nord-Licht 7" gives "nordlicht7". Bytes from
  // 0x80 up are dropped, so both bytes of a UTF-8 "é" vanish. The casts to unsigned char matter
  // because `std::isalnum` is undefined for other negative values than EOF. This has to run before
  // `matched` is moved from.
  item.normalized_text = [&] {
    std::string n;
    for (char c : matched)
      if (std::isalnum(static_cast<unsigned char>(c)) && static_cast<unsigned char>(c) < 0x80)
        n.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    return n;
  }();
  item.matched_text = std::move(matched);
  item.suggested_entity_type = std::move(type);
  item.scores = {0.92f, 0.84f, 0.0f};
  item.risk = std::move(risk);
  item.status = std::move(status);
  item.created_at = "2026-03-01T10:00:00+00:00";
  item.updated_at = item.created_at;
  return item;
}

}  // namespace tw::testing
