// A command whose audit row cannot be written leaves nothing behind: its record, its links and
// its other changes roll back with it, so a retry starts clean.
#include <gtest/gtest.h>

#include <functional>

#include "services/topics/inspiration_service.hpp"
#include "services/topics/record_links.hpp"
#include "services/topics/signal_extraction.hpp"
#include "services/topics/target_context_service.hpp"
#include "services/topics/topic_service.hpp"
#include "support/topic_rows.hpp"
#include "support/vault_builder.hpp"

namespace tw::services::topics {
namespace {

namespace fs = std::filesystem;
using testing::TopicRows;

// Checks that a command and its audit row are one transaction, by making the database refuse the
// audit row. For each command a trigger blocks just its event type, the command must fail, and a
// snapshot of the tables must equal the one taken before. The trigger is then dropped for the next
// case. All cases share one vault, and a last pass runs them unblocked to show that the failed
// attempts left nothing in the way.
TEST(LostAudit, AFailedAuditInsertRollsTheWholeCommandBack) {
  testing::VaultBuilder vault;
  TopicRows rows{vault.path()};
  rows.source({.id = "source_1", .captured_text = std::string{"Responsibilities\n- Lead the platform team\n"}});
  rows.source({.id = "source_2"});
  rows.capture_target_context("target_1", "source_1", "Job", "2026-01-01T00:00:00+00:00");
  rows.capture_topic("topic_1", "Topic", "2026-01-01T00:00:00+00:00");
  rows.run("INSERT INTO themes VALUES ('theme_1','Theme','','active','{}','t','t',1)", {});
  // Row counts alone would miss a change inside target_1, so its revision, responsibilities and
  // title are added. That row must exist: group_concat over no rows is NULL, and joining NULL with
  // || would make the whole snapshot NULL.
  const std::string snapshot_sql =
      "SELECT (SELECT COUNT(*) FROM themes)||'/'||(SELECT COUNT(*) FROM topic_candidates)||'/'||"
      "(SELECT COUNT(*) FROM target_contexts)||'/'||(SELECT COUNT(*) FROM inspirations)||'/'||"
      "(SELECT COUNT(*) FROM record_relationships)||'/'||(SELECT group_concat(revision||responsibilities_json||title) "
      "FROM target_contexts)";
  const fs::path& v = vault.path();
  struct Case {
    std::string event;
    std::function<bool()> run;
  };
  // Each case has to reach its audit insert. Target context creation therefore uses source_2,
  // because source_1 already has target_1 and would only return it; extraction works on target_1,
  // whose source has text to find.
  const std::vector<Case> cases = {
      {"theme_created", [&] { return create_theme(v, {"New", ""}).has_value(); }},
      {"topic_created",
       [&] { return create_topic(v, {"New", "", records::TopicTimingClass::evergreen, {}, {}}).has_value(); }},
      {"target_context_updated",
       [&] {
         // The values go by position. The new title and the responsibility "x" are both part of
         // the snapshot, so a half-kept update would show.
         return update_target_context(v, {"target_1", "Renamed", records::TargetContextLifecycle::stale, {}, {}, {}, {},
                                          "", {"x"}, {}, {}, {}, {}, ""})
             .has_value();
       }},
      {"target_context_created", [&] { return create_target_context_from_source(v, "source_2").has_value(); }},
      {"inspiration_created", [&] { return create_inspiration_from_source(v, "source_1").has_value(); }},
      {"target_context_signals_extracted", [&] { return extract_target_context_signals(v, "target_1").has_value(); }},
      {"target_context_relationship_added",
       [&] {
         return add_target_context_relationship(v, "target_1", records::TargetContextRelationKind::theme, "theme_1")
             .has_value();
       }},
      {"topic_relationship_added",
       [&] { return add_topic_relationship(v, "topic_1", records::TopicRelationKind::theme, "theme_1").has_value(); }},
  };
  const std::string before = rows.text(snapshot_sql);
  for (const auto& c : cases) {
    // ABORT undoes only the refused insert and leaves the transaction open, so the record's own
    // change disappears only if the command rolls back. The event name is joined into the SQL
    // because a trigger body cannot hold bound parameters.
    rows.exec("CREATE TRIGGER refuse_audit BEFORE INSERT ON audit_events WHEN NEW.event_type='" + c.event +
              "' BEGIN SELECT RAISE(ABORT,'audit refused'); END");
    EXPECT_FALSE(c.run()) << c.event;
    EXPECT_EQ(rows.text(snapshot_sql), before) << c.event;
    // The next case creates a trigger of the same name, which would fail if this one were still
    // there.
    rows.exec("DROP TRIGGER refuse_audit");
  }
  EXPECT_EQ(rows.number("SELECT COUNT(*) FROM audit_events"), 0);
  // Without the refusal the same commands now succeed, each once.
  for (const auto& c : cases) EXPECT_TRUE(c.run()) << c.event;
  // Two runs of the creation, one refused and one accepted, leave a single inspiration and a
  // single link to its source.
  EXPECT_EQ(rows.number("SELECT COUNT(*) FROM inspirations"), 1);
  EXPECT_EQ(rows.number("SELECT COUNT(*) FROM record_relationships WHERE relationship_type='source_inspiration'"), 1);
}

}  // namespace
}  // namespace tw::services::topics
