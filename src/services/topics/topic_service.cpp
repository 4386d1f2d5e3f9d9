/*
 * Creates, reads, lists and updates themes and topics in the vault database, and resolves a
 * topic's links to the records they point at. A write trims its texts and rejects a blank name or
 * title, then stores the row and an audit event in one write scope, closes its connection and
 * reads the record back through the matching get. Topic loading goes through TopicLoader, which
 * reads the row, then its links, then each link's target with the query that kind_rows holds for
 * the kind. The same table supplies the relationship type and category. Topic reads run in a read
 * scope so that their parts agree.
 */
#include "services/topics/topic_service.hpp"

#include <array>

#include "core/ids.hpp"
#include "json/record.hpp"
#include "services/vault/canonical_store.hpp"
#include "services/vault/db_outcome.hpp"
#include "services/topics/topic_store.hpp"
#include "core/unicode_text.hpp"

namespace tw::services::topics {

namespace fs = std::filesystem;
using records::TopicRelationKind;

namespace {

// Ties a kind to its stored type, its category and the query for its target. Each target_sql takes
// the target id as ?1 and returns label, detail and status in that order, which
// TopicLoader::target reads by position.
struct KindRow {
  TopicRelationKind kind;
  std::string_view relationship_type;
  std::string_view category;
  std::string_view target_sql;
};

// row_of and TopicLoader::targets_ index this table by the enum's numeric value, so the rows must
// stand in the order of those values. The proof point query selects '' as its detail so that
// status stays in the third column.
constexpr std::array<KindRow, 5> kind_rows{{
    {TopicRelationKind::story, "topic_story", "standing",
     "SELECT title,summary,lifecycle_status FROM stories WHERE story_id=?1"},
    {TopicRelationKind::proof_point, "topic_proof_point", "standing",
     "SELECT statement,'',status FROM proof_points WHERE proof_id=?1"},
    {TopicRelationKind::theme, "topic_theme", "organizing_context",
     "SELECT name,description,status FROM themes WHERE theme_id=?1"},
    {TopicRelationKind::inspiration, "topic_inspiration", "creative_context",
     "SELECT title,notes,status FROM inspirations WHERE inspiration_id=?1"},
    {TopicRelationKind::target_context, "topic_target_context", "target_context",
     "SELECT title,notes,status FROM target_contexts WHERE target_id=?1"},
}};

const KindRow& row_of(TopicRelationKind kind) { return kind_rows[static_cast<std::size_t>(kind)]; }

constexpr std::string_view select_theme_sql =
    "SELECT theme_id,name,description,status,created_at,updated_at,revision FROM themes WHERE theme_id=?1";
constexpr std::string_view list_themes_sql =
    "SELECT theme_id,name,description,status,created_at,updated_at,revision FROM themes "
    "ORDER BY updated_at DESC, created_at DESC";
constexpr std::string_view select_topic_sql =
    "SELECT topic_id,title,summary,status,timing_class,relevant_until,timely_note,created_at,updated_at,"
    "revision FROM topic_candidates WHERE topic_id=?1";
// In LIKE the underscore matches any single character, so this filter is only a first cut; the
// loader compares the exact type with kind_rows. The relationship id breaks ties between equal
// created_at values, which keeps the order of links stable.
constexpr std::string_view select_topic_links_sql =
    "SELECT relationship_id,relationship_type,to_id FROM record_relationships WHERE "
    "from_type='topic_candidate' AND from_id=?1 AND relationship_type LIKE 'topic_%' "
    "ORDER BY created_at,relationship_id";

AppError theme_not_found(std::string_view id) { return invalid_record("Theme " + std::string{id} + " was not found."); }
AppError topic_not_found(std::string_view id) { return invalid_record("Topic " + std::string{id} + " was not found."); }

// Turns stored text into an enum and fails on text the enum does not know: if "xyz" is no theme
// lifecycle, the error reads "Unknown Theme lifecycle xyz." One such row therefore fails a whole
// list.
template <class E>
Outcome<E> stored_enum(std::string_view text, std::string_view label) {
  auto value = json::enum_from_text<E>(text);
  if (!value) return std::unexpected(invalid_record("Unknown " + std::string{label} + " " + std::string{text} + "."));
  return *value;
}

Outcome<records::ThemeView> theme_from_row(const sqlite::Statement& s) {
  records::ThemeView theme;
  theme.theme_id = TW_TRY(text_column(s, 0));
  theme.name = TW_TRY(text_column(s, 1));
  theme.description = TW_TRY(text_column(s, 2));
  const std::string status = TW_TRY(text_column(s, 3));
  theme.created_at = TW_TRY(text_column(s, 4));
  theme.updated_at = TW_TRY(text_column(s, 5));
  theme.revision = TW_TRY(u32_column(s, 6));
  theme.lifecycle = TW_TRY(stored_enum<records::ThemeLifecycle>(status, "Theme lifecycle"));
  return theme;
}

// Timely topics keep their trimmed texts; evergreen topics keep none.
struct Timing {
  std::optional<std::string> relevant_until;
  std::optional<std::string> timely_note;
};
// A class other than timely drops both texts, so an update that moves a topic away from timely
// clears the stored columns. For a timely topic, " 2030-01-01 " and "  " give "2030-01-01" and
// none. The first text is trimmed but not checked as a date.
Timing normalize_timing(records::TopicTimingClass timing, const std::optional<std::string>& until,
                        const std::optional<std::string>& note) {
  if (timing != records::TopicTimingClass::timely) return {};
  auto keep = [](const std::optional<std::string>& text) -> std::optional<std::string> {
    if (!text) return std::nullopt;
    const auto trimmed = trim_white_space(*text);
    if (trimmed.empty()) return std::nullopt;
    return std::string{trimmed};
  };
  return {keep(until), keep(note)};
}

nlohmann::json optional_json(const std::optional<std::string>& text) {
  return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

// Builds one side of the before and after pair in a topic update's audit details. All four keys
// are present each time: a missing text is written as null, not left out.
nlohmann::json timing_details(records::TopicLifecycle lifecycle, records::TopicTimingClass timing,
                              const std::optional<std::string>& until, const std::optional<std::string>& note) {
  nlohmann::json details = nlohmann::json::object();
  details["lifecycle"] = std::string{json::enum_text(lifecycle)};
  details["relevantUntil"] = optional_json(until);
  details["timelyNote"] = optional_json(note);
  details["timingClass"] = std::string{json::enum_text(timing)};
  return details;
}

// Reads topics with statements prepared once for the whole command.
class TopicLoader {
 public:
  explicit TopicLoader(sqlite::Connection& connection) : connection_(connection) {}

  // Loads in three stages: the topic row, the list of links, then one target lookup per link. The
  // first failure ends the load with that error, so a caller gets a complete topic or none.
  Outcome<records::TopicView> load(std::string_view topic_id) {
    records::TopicView topic;
    {
      sqlite::Statement* s = TW_TRY(row_.get(connection_));
      if (!TW_TRY(step_first(*s, {topic_id}))) return std::unexpected(topic_not_found(topic_id));
      topic.topic_id = TW_TRY(text_column(*s, 0));
      topic.title = TW_TRY(text_column(*s, 1));
      topic.summary = TW_TRY(text_column(*s, 2));
      const std::string status = TW_TRY(text_column(*s, 3));
      const std::string timing = TW_TRY(text_column(*s, 4));
      topic.relevant_until = TW_TRY(optional_text_column(*s, 5));
      topic.timely_note = TW_TRY(optional_text_column(*s, 6));
      topic.created_at = TW_TRY(text_column(*s, 7));
      topic.updated_at = TW_TRY(text_column(*s, 8));
      topic.revision = TW_TRY(u32_column(*s, 9));
      s->reset();
      topic.lifecycle = TW_TRY(stored_enum<records::TopicLifecycle>(status, "Topic lifecycle"));
      topic.timing_class = TW_TRY(stored_enum<records::TopicTimingClass>(timing, "Topic timing class"));
    }
    struct Link {
      std::string id;
      TopicRelationKind kind;
      std::string to_id;
    };
    // Links are collected first so that the links statement has been reset before the target
    // queries run.
    std::vector<Link> links;
    {
      sqlite::Statement* s = TW_TRY(links_.get(connection_));
      TW_DB_CHECK(s->bind_text(1, topic_id));
      while (TW_DB(s->step())) {
        const std::string_view type = s->column_text(1);
        const KindRow* matched = nullptr;
        for (const KindRow& row : kind_rows) {
          if (row.relationship_type == type) matched = &row;
        }
        // A type that fits the LIKE pattern but has no row in kind_rows, such as "topic_other", is
        // left out without an error.
        if (!matched) continue;
        Link link{TW_TRY(text_column(*s, 0)), matched->kind, TW_TRY(text_column(*s, 2))};
        links.push_back(std::move(link));
      }
      s->reset();
    }
    topic.relationships.reserve(links.size());
    for (Link& link : links) {
      auto resolved = TW_TRY(this->target(link.kind, link.to_id));
      if (!resolved) {
        return std::unexpected(invalid_record("Topic relationship " + link.id + " points to missing " +
                                              std::string{json::enum_text(link.kind)} + " " + link.to_id + "."));
      }
      topic.relationships.push_back(records::TopicRelationshipView{
          std::move(link.id), link.kind, std::move(link.to_id), std::move(resolved->label),
          std::move(resolved->detail), std::move(resolved->status), std::string{row_of(link.kind).category}});
    }
    return topic;
  }

  // Looks up one target with the statement of its kind. A missing row is a normal result, an empty
  // optional, and the caller decides what it means: load turns it into an error,
  // topic_relationship_target passes it on.
  Outcome<std::optional<TopicTargetTexts>> target(TopicRelationKind kind, std::string_view target_id) {
    CachedStatement& cached = targets_[static_cast<std::size_t>(kind)];
    sqlite::Statement* s = TW_TRY(cached.get(connection_));
    if (!TW_TRY(step_first(*s, {target_id}))) return std::optional<TopicTargetTexts>{};
    TopicTargetTexts texts{TW_TRY(text_column(*s, 0)), TW_TRY(text_column(*s, 1)), TW_TRY(text_column(*s, 2))};
    s->reset();
    return std::optional<TopicTargetTexts>{std::move(texts)};
  }

 private:
  sqlite::Connection& connection_;
  CachedStatement row_{select_topic_sql};
  CachedStatement links_{select_topic_links_sql};
  // Entry i holds the query of kind_rows[i], the same index that target uses. Construction
  // prepares nothing; get does that on first use, so a topic linked only to stories causes just
  // one of the five to be prepared.
  std::array<CachedStatement, 5> targets_{CachedStatement{kind_rows[0].target_sql},
                                          CachedStatement{kind_rows[1].target_sql},
                                          CachedStatement{kind_rows[2].target_sql},
                                          CachedStatement{kind_rows[3].target_sql},
                                          CachedStatement{kind_rows[4].target_sql}};
};

}  // namespace

std::string_view topic_relationship_type(TopicRelationKind kind) { return row_of(kind).relationship_type; }
std::string_view topic_relationship_category(TopicRelationKind kind) { return row_of(kind).category; }

// ---- themes ----

Outcome<records::ThemeView> create_theme(const fs::path& vault_path, const records::CreateThemeRequest& request) {
  TW_CHECK(open_canonical_store(vault_path));
  const std::string_view name = trim_white_space(request.name);
  if (name.empty()) return std::unexpected(invalid_record("Theme name cannot be empty."));
  const std::string_view description = trim_white_space(request.description);
  auto db = TW_TRY(open_topic_db(vault_path));
  const std::string id = new_id("theme_");
  // One timestamp fills created_at and updated_at through ?5, so a new theme starts with both
  // equal and with revision 1.
  const std::string at = topic_timestamp();
  auto scope = TW_TRY(WriteScope::begin(db));
  {
    auto s = TW_DB(db.prepare(
        "INSERT INTO themes(theme_id,name,description,status,provenance_json,created_at,updated_at,revision) "
        "VALUES (?1,?2,?3,'emerging',?4,?5,?5,1)"));
    TW_TRY(step_first(s, {id, name, description, user_provenance_json(), at}));
  }
  TW_CHECK(record_topic_audit(db, "theme_created", "theme", id, nlohmann::json::object()));
  TW_CHECK(scope.commit());
  // get_theme opens its own connection, so this one is closed first. The commit is done by then:
  // an error from reading the theme back does not undo the insert.
  db.close();
  return get_theme(vault_path, id);
}

Outcome<records::ThemeView> load_theme(sqlite::Connection& connection, std::string_view theme_id) {
  auto s = TW_DB(connection.prepare(select_theme_sql));
  if (!TW_TRY(step_first(s, {theme_id}))) return std::unexpected(theme_not_found(theme_id));
  return theme_from_row(s);
}

Outcome<records::ThemeView> get_theme(const fs::path& vault_path, std::string_view theme_id) {
  auto db = TW_TRY(open_checked(vault_path, &open_topic_db));
  return load_theme(db, theme_id);
}

Outcome<std::vector<records::ThemeView>> list_themes(const fs::path& vault_path) {
  auto db = TW_TRY(open_checked(vault_path, &open_topic_db));
  auto s = TW_DB(db.prepare(list_themes_sql));
  std::vector<records::ThemeView> themes;
  while (TW_DB(s.step())) themes.push_back(TW_TRY(theme_from_row(s)));
  return themes;
}

Outcome<records::ThemeView> update_theme(const fs::path& vault_path, const records::UpdateThemeRequest& request) {
  TW_CHECK(open_canonical_store(vault_path));
  const std::string_view name = trim_white_space(request.name);
  if (name.empty()) return std::unexpected(invalid_record("Theme name cannot be empty."));
  const std::string_view description = trim_white_space(request.description);
  auto db = TW_TRY(open_topic_db(vault_path));
  auto scope = TW_TRY(WriteScope::begin(db));
  // Read inside the write scope, so the old lifecycle in the audit is the one the UPDATE replaces.
  // A missing theme already ends the call here.
  const records::ThemeView before = TW_TRY(load_theme(db, request.theme_id));
  const std::string at = topic_timestamp();
  const std::string_view lifecycle = json::enum_text(request.lifecycle);
  {
    auto s = TW_DB(db.prepare(
        "UPDATE themes SET name=?2,description=?3,status=?4,updated_at=?5,revision=revision+1 WHERE theme_id=?1"));
    TW_TRY(step_first(s, {request.theme_id, name, description, lifecycle, at}));
  }
  // The count belongs to the latest write, so it is asked for before the audit insert replaces it.
  if (db.changes() == 0) return std::unexpected(theme_not_found(request.theme_id));
  nlohmann::json details = nlohmann::json::object();
  details["afterLifecycle"] = std::string{lifecycle};
  details["beforeLifecycle"] = std::string{json::enum_text(before.lifecycle)};
  TW_CHECK(record_topic_audit(db, "theme_updated", "theme", request.theme_id, details));
  TW_CHECK(scope.commit());
  db.close();
  return get_theme(vault_path, request.theme_id);
}

// ---- topics ----

Outcome<records::TopicView> create_topic(const fs::path& vault_path, const records::CreateTopicRequest& request) {
  TW_CHECK(open_canonical_store(vault_path));
  const std::string_view title = trim_white_space(request.title);
  if (title.empty()) return std::unexpected(invalid_record("Topic title cannot be empty."));
  const std::string_view summary = trim_white_space(request.summary);
  const Timing timing = normalize_timing(request.timing_class, request.relevant_until, request.timely_note);
  auto db = TW_TRY(open_topic_db(vault_path));
  const std::string id = new_id("topic_");
  const std::string at = topic_timestamp();
  const std::string_view timing_text = json::enum_text(request.timing_class);
  auto scope = TW_TRY(WriteScope::begin(db));
  {
    auto s = TW_DB(db.prepare(
        "INSERT INTO topic_candidates(topic_id,title,summary,status,provenance_json,created_at,updated_at,revision,"
        "timing_class,relevant_until,timely_note) VALUES (?1,?2,?3,'captured',?4,?5,?5,1,?6,?7,?8)"));
    // The optional texts are bound by index because the list passed to step_first holds plain
    // texts, here for ?1 to ?6. They go in first, since step_first also runs the statement.
    TW_DB_CHECK(s.bind_optional_text(7, timing.relevant_until));
    TW_DB_CHECK(s.bind_optional_text(8, timing.timely_note));
    TW_TRY(step_first(s, {id, title, summary, R"({"creationActor":"user","creationPath":"topic_api"})", at,
                          timing_text}));
  }
  nlohmann::json details = nlohmann::json::object();
  details["timingClass"] = std::string{timing_text};
  TW_CHECK(record_topic_audit(db, "topic_created", "topic_candidate", id, details));
  TW_CHECK(scope.commit());
  db.close();
  return get_topic(vault_path, id);
}

// The loader lives for this one call, and its statements go with it. Code that loads many topics
// keeps one loader instead, as list_topics does.
Outcome<records::TopicView> load_topic(sqlite::Connection& connection, std::string_view topic_id) {
  TopicLoader loader{connection};
  return loader.load(topic_id);
}

Outcome<records::TopicView> get_topic(const fs::path& vault_path, std::string_view topic_id) {
  auto db = TW_TRY(open_checked(vault_path, &open_topic_db));
  // The row, links and targets come from separate queries. The read transaction gives them one
  // snapshot, so a change made by another connection midway cannot yield a topic that mixes old
  // and new. Declared after db, the scope ends before the connection does.
  auto reading = TW_TRY(ReadScope::begin(db));
  return load_topic(db, topic_id);
}

Outcome<std::vector<records::TopicView>> list_topics(const fs::path& vault_path) {
  auto db = TW_TRY(open_checked(vault_path, &open_topic_db));
  auto reading = TW_TRY(ReadScope::begin(db));
  const auto ids =
      TW_TRY(all_ids(db, "SELECT topic_id FROM topic_candidates ORDER BY updated_at DESC, created_at DESC"));
  // Shared by all loads below, so the number of prepared statements does not grow with the list:
  // at most seven, one for rows, one for links and five for targets, whether there are 3 topics or
  // 300.
  TopicLoader loader{db};
  std::vector<records::TopicView> topics;
  topics.reserve(ids.size());
  for (const std::string& id : ids) topics.push_back(TW_TRY(loader.load(id)));
  return topics;
}

Outcome<records::TopicView> update_topic(const fs::path& vault_path, const records::UpdateTopicRequest& request) {
  TW_CHECK(open_canonical_store(vault_path));
  const std::string_view title = trim_white_space(request.title);
  if (title.empty()) return std::unexpected(invalid_record("Topic title cannot be empty."));
  const std::string_view summary = trim_white_space(request.summary);
  const Timing timing = normalize_timing(request.timing_class, request.relevant_until, request.timely_note);
  auto db = TW_TRY(open_topic_db(vault_path));
  auto scope = TW_TRY(WriteScope::begin(db));
  // load_topic also resolves the links, so a topic with a link to a missing target fails here,
  // before anything is written. The values read are the ones the UPDATE replaces, as both run
  // inside the write scope.
  const records::TopicView before = TW_TRY(load_topic(db, request.topic_id));
  const std::string at = topic_timestamp();
  {
    auto s = TW_DB(db.prepare(
        "UPDATE topic_candidates SET title=?2,summary=?3,status=?4,timing_class=?5,relevant_until=?6, "
        "timely_note=?7,updated_at=?8,revision=revision+1 WHERE topic_id=?1"));
    TW_DB_CHECK(s.bind_optional_text(6, timing.relevant_until));
    TW_DB_CHECK(s.bind_optional_text(7, timing.timely_note));
    // The list below covers ?1 to ?5 without a gap; ?6 and ?7 are optional, so the timestamp
    // behind them has to be bound by index too.
    TW_DB_CHECK(s.bind_text(8, at));
    TW_TRY(step_first(s, {request.topic_id, title, summary, json::enum_text(request.lifecycle),
                          json::enum_text(request.timing_class)}));
  }
  if (db.changes() == 0) return std::unexpected(topic_not_found(request.topic_id));
  nlohmann::json details = nlohmann::json::object();
  details["after"] = timing_details(request.lifecycle, request.timing_class, timing.relevant_until, timing.timely_note);
  // The old side comes from the loaded topic and the new side from the normalized timing, so the
  // audit shows what was stored, not what was typed.
  details["before"] = timing_details(before.lifecycle, before.timing_class, before.relevant_until, before.timely_note);
  TW_CHECK(record_topic_audit(db, "topic_updated", "topic_candidate", request.topic_id, details));
  TW_CHECK(scope.commit());
  db.close();
  return get_topic(vault_path, request.topic_id);
}

Outcome<> ensure_topic_exists(sqlite::Connection& connection, std::string_view topic_id) {
  auto s = TW_DB(connection.prepare("SELECT 1 FROM topic_candidates WHERE topic_id=?1"));
  if (!TW_TRY(step_first(s, {topic_id}))) return std::unexpected(topic_not_found(topic_id));
  return {};
}

Outcome<std::optional<TopicTargetTexts>> topic_relationship_target(sqlite::Connection& connection,
                                                                   TopicRelationKind kind,
                                                                   std::string_view target_id) {
  // A new loader costs little: statements are prepared on first use, so only the query for this
  // kind is prepared.
  TopicLoader loader{connection};
  return loader.target(kind, target_id);
}

}  // namespace tw::services::topics
