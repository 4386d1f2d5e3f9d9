// Single-row queries: strict column reading, no-row answers, statement reuse.

#include <sqlite3.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "services/vault/canonical_store.hpp"
#include "vault/db_test_support.hpp"
#include "services/vault/row_queries.hpp"
#include "support/vault_builder.hpp"

namespace tw::services {
namespace {

using testing::exec_ok;

// Each test gets its own vault and its own connection. The connection is declared after the vault
// and members are destroyed in reverse order, so the database handle is gone before the vault
// object that supplied its path.
class RowQueries : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before the store is opened, so that a lookup of this variable lands in the test's
    // scratch folder. The variable belongs to the whole process and outlives the test; the final 1
    // lets each SetUp replace the value left by the one before.
    setenv("LOCALAPPDATA", (vault.scratch() / "appdata").c_str(), 1);
    // The store must exist before the plain connection below is opened. Its result is a temporary
    // that ends with this statement. A failed ASSERT in SetUp makes gtest skip the test body.
    ASSERT_TRUE(open_canonical_store(vault.path()).has_value());
    auto opened = open_vault_database(vault.path());
    ASSERT_TRUE(opened.has_value());
    db = std::move(*opened);
  }
  // Uses EXPECT because ASSERT cannot stand in a function that returns a value. After a failed
  // prepare the test goes on with an empty statement, and the failure is already recorded.
  sqlite::Statement prepare(std::string_view sql) {
    auto statement = db.prepare(sql);
    EXPECT_TRUE(statement.has_value());
    return statement ? std::move(*statement) : sqlite::Statement{};
  }

  testing::VaultBuilder vault;
  sqlite::Connection db;
};

TEST_F(RowQueries, StoryRowIsReadStrictly) {
  // The revisions probe the edge of 32 bits: 4294967295 is the largest value that fits, 4294967296
  // is one more. The bytes C3 28 are not UTF-8, because C3 opens a two-byte sequence and 28 cannot
  // continue it; the cast stores them as text unchecked.
  exec_ok(db,
          "INSERT INTO stories(story_id,title,summary,lifecycle_status,maturity,story_type,"
          "content_json,disclosure_json,privacy_json,tags_json,provenance_json,created_at,"
          "updated_at,revision) VALUES "
          "('story_ok','Title','Sum','active','seed','impact','{}','{}','{}','[]','{}','t','t',7),"
          "('story_big','T','S','active','seed','impact','{}','{}','{}','[]','{}','t','t',4294967296),"
          "('story_max','T','S','active','seed','impact','{}','{}','{}','[]','{}','t','t',4294967295),"
          "('story_blob','T','S','active','seed','impact','{}','{}','{}','[]','{}','t','t',1);"
          "UPDATE stories SET title=CAST(X'C328' AS TEXT) WHERE story_id='story_blob';");
  // Damaged rows, in a table without column types so that SQLite stores them as given: a NULL,
  // a number where text belongs, text where the revision belongs.
  exec_ok(db,
          "CREATE TABLE loose(story_id,title,summary,lifecycle_status,maturity,revision);"
          "INSERT INTO loose VALUES ('story_null',NULL,'S','a','m',1),"
          "('story_num','T',42,'a','m',1),('story_text','T','S','a','m','1');");

  struct Case {
    const char* table;
    const char* id;
    std::optional<std::uint32_t> revision;  // nullopt: no row; 0: an error
  };
  // STORY_OK expects no row, which pins the id comparison as case-sensitive. The three loose rows
  // expect an error, not a converted value: even the text '1' is refused as a revision.
  const Case cases[] = {
      {"stories", "story_ok", 7u},   {"stories", "STORY_OK", std::nullopt},
      {"stories", "story_max", 4294967295u}, {"stories", "story_big", 0u},
      {"stories", "story_blob", 0u}, {"loose", "story_null", 0u},
      {"loose", "story_num", 0u},    {"loose", "story_text", 0u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    std::string sql{select_story_row_sql};
    // The 12 is the length of "FROM stories". Swapping just the table keeps the real column list
    // and condition in use for both tables. If the query text stopped containing that phrase,
    // replace would throw.
    sql.replace(sql.find("FROM stories"), 12, std::string{"FROM "} + c.table);
    auto statement = prepare(sql);
    auto row = select_story_row(statement, c.id);
    // An empty optional never equals 0, so the no-row case passes this test and goes on to the
    // checks below.
    if (c.revision == 0u) {
      EXPECT_FALSE(row.has_value());
      continue;
    }
    ASSERT_TRUE(row.has_value()) << row.error().message;
    // The outer result tells failure from success, the inner one tells whether a row was found.
    // Both must agree with the case.
    ASSERT_EQ(row->has_value(), c.revision.has_value());
    if (!*row) continue;
    EXPECT_EQ((*row)->revision, *c.revision);
    EXPECT_EQ((*row)->story_id, c.id);
  }

  auto statement = prepare(select_story_row_sql);
  auto full = select_story_row(statement, "story_ok");
  ASSERT_TRUE(full.has_value() && full->has_value());
  const StoryRow& row = **full;
  EXPECT_EQ(row.title + "|" + row.summary + "|" + row.lifecycle_status + "|" + row.maturity,
            "Title|Sum|active|seed");
  // The statement was reset: it runs again at once, also after a failure.
  EXPECT_FALSE(select_story_row(statement, "story_big").has_value());
  EXPECT_TRUE(select_story_row(statement, "story_ok").has_value());
}

TEST_F(RowQueries, SeedRowAndLineageLookup) {
  // No column list is given, so the values follow the tables' column order and a new or moved
  // column breaks these inserts.
  exec_ok(db,
          "INSERT INTO story_seeds VALUES ('seed_1','T','S','candidate','{}','t','t',3);"
          "INSERT INTO migration_lineage VALUES "
          "('m1','story_candidate','cand_1','story_seed','seed_1','n','{}','t');");
  auto seeds = prepare(select_story_seed_row_sql);
  auto seed = select_story_seed_row(seeds, "seed_1");
  ASSERT_TRUE(seed.has_value() && seed->has_value());
  EXPECT_EQ((*seed)->status, "candidate");
  EXPECT_EQ((*seed)->revision, 3u);
  // An unknown id is a success that holds no row, not an error.
  auto none = select_story_seed_row(seeds, "seed_2");
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());

  auto lineage = prepare(select_lineage_canonical_id_sql);
  auto found = select_lineage_canonical_id(lineage, "story_candidate", "cand_1", "story_seed");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->value_or(""), "seed_1");
  // Same legacy kind and id as above, but another canonical kind: the lookup must match all three
  // values, so this finds nothing.
  auto other_kind = select_lineage_canonical_id(lineage, "story_candidate", "cand_1", "story");
  ASSERT_TRUE(other_kind.has_value());
  EXPECT_FALSE(other_kind->has_value());
}

// The first statement takes one parameter where the lookup has three values to bind, the second
// takes none where there is one. Both must fail instead of running with a value left out.
TEST_F(RowQueries, ParameterCountMustMatch) {
  auto statement = prepare("SELECT canonical_id FROM migration_lineage WHERE legacy_id=?1");
  EXPECT_FALSE(select_lineage_canonical_id(statement, "a", "b", "c").has_value());
  auto seeds = prepare("SELECT seed_id,title,summary,status,revision FROM story_seeds");
  EXPECT_FALSE(select_story_seed_row(seeds, "seed_1").has_value());
}

TEST_F(RowQueries, SchemaVersionOfFreshAndMigratedTables) {
  auto statement = prepare(select_schema_version_sql);
  auto version = select_schema_version(statement);
  ASSERT_TRUE(version.has_value());
  EXPECT_EQ(*version, tw::services::canonical_schema_version);
  // The table stays and only its rows go, so the reused statement must report an empty table as
  // version 0, not as an error.
  exec_ok(db, "DELETE FROM schema_migrations");
  version = select_schema_version(statement);
  ASSERT_TRUE(version.has_value());
  EXPECT_EQ(*version, 0);
}

TEST(ForwardSlashes, ReplacesOnlyBackslashes) {
  // The last case shows that multi-byte UTF-8 text survives: the bytes C3 A9 stay and only the
  // backslash after them changes.
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"sources/resumes/a.pdf", "sources/resumes/a.pdf"},
      {"sources\\resumes/a.pdf", "sources/resumes/a.pdf"},
      {"\\\\server\\share\\", "//server/share/"},
      {"caf\xC3\xA9\\x", "caf\xC3\xA9/x"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(forward_slashes(in), out) << in;
}

// Prefix filters match literally: `_` and `%` in the prefix are not wildcards.
TEST_F(RowQueries, LikePrefixPatternMatchesLiterally) {
  exec_ok(db, "CREATE TABLE names(n TEXT)");
  // The names come in look-alike pairs. As a wildcard, `_` would let "topic_" match topicXtheme,
  // and `%` would let "100%" match 1000_done.
  for (const char* name : {"topic_theme", "topicXtheme", "topic", "100%_done", "1000_done",
                           "a\\b_c", "a\\bxc", "TOPIC_theme"}) {
    auto insert = prepare("INSERT INTO names VALUES (?1)");
    ASSERT_TRUE(insert.bind_text(1, name) && insert.run());
  }
  // The expected lists are in byte order, as ORDER BY gives it: digits, then capitals, then small
  // letters, with X before the underscore. An empty prefix matches every name.
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"topic_", {"TOPIC_theme", "topic_theme"}},  // LIKE ignores ASCII case
      {"100%", {"100%_done"}},
      {"a\\b_", {"a\\b_c"}},
      {"", {"100%_done", "1000_done", "TOPIC_theme", "a\\b_c", "a\\bxc", "topic", "topicXtheme",
            "topic_theme"}},
  };
  for (const auto& [prefix, expected] : cases) {
    // SQL sees a single backslash as the escape character, so a backslash inside the prefix has to
    // be escaped as well, which the "a\b_" case covers.
    auto select = prepare("SELECT n FROM names WHERE n LIKE ?1 ESCAPE '\\' ORDER BY n");
    ASSERT_TRUE(select.bind_text(1, like_prefix_pattern(prefix)));
    std::vector<std::string> found;
    // A failed step ends the loop here and the end of the rows ends it at the break.
    while (auto row = select.step()) {
      if (!*row) break;
      found.emplace_back(select.column_text(0));
    }
    EXPECT_EQ(found, expected) << prefix;
  }
}

}  // namespace
}  // namespace tw::services
