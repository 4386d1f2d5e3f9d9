/*
 * Reads, lists, edits and creates inspirations in the vault's SQLite database. One loader turns a
 * row into a view: it parses the JSON columns and adds the source and the links to topics and
 * themes. Updating and creating read the stored state inside a write scope, write the row and an
 * audit entry, and commit; only then is the view read back for the caller. When a source already
 * has an inspiration, creation writes nothing and returns that one.
 */
#include "services/topics/inspiration_service.hpp"

#include <set>
#include <utility>

#include "core/ids.hpp"
#include "core/text_lines.hpp"
#include "json/record.hpp"
#include "services/vault/canonical_store.hpp"
#include "services/vault/db_outcome.hpp"
#include "services/topics/target_context_service.hpp"
#include "services/topics/text_normalizers.hpp"
#include "services/topics/topic_store.hpp"
#include "core/unicode_text.hpp"

namespace tw::services::topics {

namespace fs = std::filesystem;

namespace {

// InspirationLoader::load reads these columns by position, from 0 for inspiration_id to 19 for
// revision, so a column added or moved here has to be matched there.
constexpr std::string_view select_inspiration_sql =
    "SELECT inspiration_id,source_id,title,notes,status,source_url,source_title,source_author,source_published_at,"
    "summary,takeaways_json,excerpts_json,why_interesting,user_reaction,concepts_json,questions_json,"
    "counterpoints_json,created_at,updated_at,revision FROM inspirations WHERE inspiration_id=?1";
constexpr std::string_view select_source_sql =
    "SELECT source_id,source_type,display_name,source_origin,original_file_name,stored_path,provenance_json,"
    "COALESCE(captured_text,'') FROM sources WHERE source_id=?1";
// Here the link runs from the topic to the inspiration. The inner join drops links whose topic row
// is gone, and relationship_id settles the order of links made at the same time.
constexpr std::string_view select_topic_links_sql =
    "SELECT r.relationship_id,t.topic_id,t.title,t.summary,t.status FROM record_relationships r "
    "JOIN topic_candidates t ON t.topic_id=r.from_id WHERE r.from_type='topic_candidate' AND "
    "r.relationship_type='topic_inspiration' AND r.to_type='inspiration' AND r.to_id=?1 "
    "ORDER BY r.created_at,r.relationship_id";
// This link runs the other way, from the inspiration to the theme. The five columns keep the order
// of the topic query, name and description standing where title and summary do, because read_links
// reads both by position.
constexpr std::string_view select_theme_links_sql =
    "SELECT r.relationship_id,h.theme_id,h.name,h.description,h.status FROM record_relationships r "
    "JOIN themes h ON h.theme_id=r.to_id WHERE r.from_type='inspiration' AND r.from_id=?1 AND "
    "r.relationship_type='inspiration_theme' AND r.to_type='theme' ORDER BY r.created_at,r.relationship_id";

AppError not_found(std::string_view id) { return invalid_record("Inspiration " + std::string{id} + " was not found."); }

// Holds a reference to the connection and statements fetched through it, so it must not outlive
// the connection; list_inspirations declares it after the connection and thus destroys it first.
// One loader kept for a whole list uses the same cached statements for each row.
class InspirationLoader {
 public:
  explicit InspirationLoader(sqlite::Connection& connection) : db_(connection) {}

  // A missing row is no error here but an empty optional: load leaves the view without a source,
  // while create_inspiration_from_source returns SourceNotFound.
  Outcome<std::optional<records::InspirationSourceView>> source(std::string_view source_id) {
    sqlite::Statement* s = TW_TRY(source_.get(db_));
    if (!TW_TRY(step_first(*s, {source_id}))) return std::optional<records::InspirationSourceView>{};
    records::InspirationSourceView source;
    source.source_id = TW_TRY(text_column(*s, 0));
    source.source_type = TW_TRY(text_column(*s, 1));
    source.display_name = TW_TRY(text_column(*s, 2));
    source.source_origin = TW_TRY(text_column(*s, 3));
    source.original_file_name = TW_TRY(text_column(*s, 4));
    source.stored_path = TW_TRY(text_column(*s, 5));
    source.source_url = provenance_source_url(TW_TRY(text_column(*s, 6)));
    source.captured_text = TW_TRY(text_column(*s, 7));
    s->reset();
    return std::optional<records::InspirationSourceView>{std::move(source)};
  }

  // Topic links come first, then theme links, each group in its query's order. Links of type
  // source_inspiration are not among them.
  Outcome<std::vector<records::InspirationRelationshipView>> relationships(std::string_view id) {
    std::vector<records::InspirationRelationshipView> out;
    TW_CHECK(read_links(topics_, id, records::InspirationRelationKind::topic, out));
    TW_CHECK(read_links(themes_, id, records::InspirationRelationKind::theme, out));
    return out;
  }

  // Copies the row first and parses afterwards. One unreadable part, such as an unknown status or
  // malformed excerpts, fails the whole view, so no half-filled one is returned.
  Outcome<records::InspirationView> load(std::string_view id) {
    records::InspirationView view;
    std::optional<std::string> source_id;
    std::string status;
    std::string takeaways, excerpts, concepts, questions, counterpoints;
    {
      sqlite::Statement* s = TW_TRY(row_.get(db_));
      if (!TW_TRY(step_first(*s, {id}))) return std::unexpected(not_found(id));
      view.inspiration_id = TW_TRY(text_column(*s, 0));
      source_id = TW_TRY(optional_text_column(*s, 1));
      view.title = TW_TRY(text_column(*s, 2));
      view.notes = TW_TRY(text_column(*s, 3));
      status = TW_TRY(text_column(*s, 4));
      view.source_url = TW_TRY(optional_text_column(*s, 5));
      view.source_title = TW_TRY(optional_text_column(*s, 6));
      view.source_author = TW_TRY(optional_text_column(*s, 7));
      view.source_published_at = TW_TRY(optional_text_column(*s, 8));
      view.summary = TW_TRY(text_column(*s, 9));
      takeaways = TW_TRY(text_column(*s, 10));
      excerpts = TW_TRY(text_column(*s, 11));
      view.why_interesting = TW_TRY(text_column(*s, 12));
      view.user_reaction = TW_TRY(text_column(*s, 13));
      concepts = TW_TRY(text_column(*s, 14));
      questions = TW_TRY(text_column(*s, 15));
      counterpoints = TW_TRY(text_column(*s, 16));
      view.created_at = TW_TRY(text_column(*s, 17));
      view.updated_at = TW_TRY(text_column(*s, 18));
      view.revision = TW_TRY(u32_column(*s, 19));
      s->reset();
    }
    // A source_id whose source row is missing leaves the view without a source, just as a NULL
    // source_id does.
    if (source_id) view.source = TW_TRY(source(*source_id));
    auto lifecycle = json::enum_from_text<records::InspirationLifecycle>(status);
    if (!lifecycle) return std::unexpected(invalid_record("Unknown Inspiration lifecycle " + status + "."));
    view.lifecycle = *lifecycle;
    view.takeaways = TW_TRY(parse_text_list_json(takeaways));
    auto parsed = json::read_bytes<std::vector<records::InspirationExcerptView>>(excerpts);
    if (!parsed) return std::unexpected(AppError::json(std::move(parsed.error())));
    view.excerpts = std::move(*parsed);
    view.concepts = TW_TRY(parse_text_list_json(concepts));
    view.questions = TW_TRY(parse_text_list_json(questions));
    view.counterpoints = TW_TRY(parse_text_list_json(counterpoints));
    view.relationships = TW_TRY(relationships(id));
    return view;
  }

 private:
  // Appends to out, which lets relationships gather both kinds in one list. On an error out may
  // already hold some links; relationships then returns the error and drops them.
  Outcome<> read_links(CachedStatement& cached, std::string_view id, records::InspirationRelationKind kind,
                       std::vector<records::InspirationRelationshipView>& out) {
    sqlite::Statement* s = TW_TRY(cached.get(db_));
    TW_DB_CHECK(s->bind_text(1, id));
    while (TW_DB(s->step())) {
      out.push_back(records::InspirationRelationshipView{TW_TRY(text_column(*s, 0)), kind, TW_TRY(text_column(*s, 1)),
                                                         TW_TRY(text_column(*s, 2)), TW_TRY(text_column(*s, 3)),
                                                         TW_TRY(text_column(*s, 4))});
    }
    // SQLite takes new bindings only on a reset statement, and the next inspiration of a list
    // binds this one again.
    s->reset();
    return {};
  }

  sqlite::Connection& db_;
  CachedStatement row_{select_inspiration_sql};
  CachedStatement source_{select_source_sql};
  CachedStatement topics_{select_topic_links_sql};
  CachedStatement themes_{select_theme_links_sql};
};

}  // namespace

// A given URL is returned unchanged. Otherwise the captured text counts only if, once trimmed, it
// starts with a lower-case http or https scheme, and then just its first line is taken. Text with
// a link on line one and notes below gives the link; a link after other words gives none.
std::optional<std::string> derive_inspiration_source_url(const std::optional<std::string>& source_url,
                                                         std::string_view captured_text) {
  if (source_url) return source_url;
  const std::string_view trimmed = trim_white_space(captured_text);
  if (!trimmed.starts_with("https://") && !trimmed.starts_with("http://")) return std::nullopt;
  return std::string{trim_white_space(trimmed.substr(0, find_line_end(trimmed, 0)))};
}

Outcome<records::InspirationView> load_inspiration(sqlite::Connection& connection, std::string_view inspiration_id) {
  InspirationLoader loader{connection};
  return loader.load(inspiration_id);
}

Outcome<std::optional<records::InspirationSourceView>> load_inspiration_source(sqlite::Connection& connection,
                                                                               std::string_view source_id) {
  InspirationLoader loader{connection};
  return loader.source(source_id);
}

Outcome<std::vector<records::InspirationRelationshipView>> load_inspiration_relationships(
    sqlite::Connection& connection, std::string_view inspiration_id) {
  InspirationLoader loader{connection};
  return loader.relationships(inspiration_id);
}

Outcome<records::InspirationView> get_inspiration(const fs::path& vault_path, std::string_view inspiration_id) {
  auto db = TW_TRY(open_checked(vault_path, &open_inspiration_db));
  auto reading = TW_TRY(ReadScope::begin(db));
  return load_inspiration(db, inspiration_id);
}

Outcome<std::vector<records::InspirationView>> list_inspirations(const fs::path& vault_path) {
  auto db = TW_TRY(open_checked(vault_path, &open_inspiration_db));
  auto reading = TW_TRY(ReadScope::begin(db));
  // Ids and rows are read under one ReadScope, latest update first. A single row that cannot be
  // loaded fails the whole list.
  const auto ids =
      TW_TRY(all_ids(db, "SELECT inspiration_id FROM inspirations ORDER BY updated_at DESC, created_at DESC"));
  InspirationLoader loader{db};
  std::vector<records::InspirationView> views;
  views.reserve(ids.size());
  for (const std::string& id : ids) views.push_back(TW_TRY(loader.load(id)));
  return views;
}

// The request replaces the editable fields as a whole: a summary or list left empty in it is
// stored as empty, not kept from before. Creation time, provenance and the tie to the source stay
// as they are.
Outcome<records::InspirationView> update_inspiration(const fs::path& vault_path,
                                                     const records::UpdateInspirationRequest& request) {
  TW_CHECK(open_canonical_store(vault_path));
  const std::string_view title = trim_white_space(request.title);
  if (title.empty()) return std::unexpected(invalid_record("Inspiration title cannot be empty."));
  auto db = TW_TRY(open_inspiration_db(vault_path));
  auto scope = TW_TRY(WriteScope::begin(db));
  // Read inside the write scope, so the source and the old lifecycle used below are current at the
  // time of the write. An unknown id ends here.
  const records::InspirationView before = TW_TRY(load_inspiration(db, request.inspiration_id));
  // Tests the list as sent, so without a source even a blank excerpt is refused, though blanks are
  // dropped further down.
  if (!before.source && !request.excerpts.empty()) {
    return std::unexpected(invalid_record("An Inspiration needs Source provenance before excerpts can be stored."));
  }
  const auto takeaways = normalize_text_list(request.takeaways);
  const auto concepts = normalize_text_list(request.concepts);
  const auto questions = normalize_text_list(request.questions);
  const auto counterpoints = normalize_text_list(request.counterpoints);
  std::vector<records::InspirationExcerptView> excerpts;
  std::set<std::pair<std::string, std::string>> kept;
  for (const records::InspirationExcerptInput& input : request.excerpts) {
    const std::string_view text = trim_white_space(input.text);
    if (text.empty()) continue;
    const std::string_view locator = trim_white_space(input.locator);
    // Text and locator together identify an excerpt: "A" at "p. 1" sent twice is kept once, in its
    // first place, while "A" at "p. 2" is a second excerpt.
    if (!kept.emplace(std::string{text}, std::string{locator}).second) continue;
    // The source id comes from the stored inspiration, not from the request; the check above
    // ensures there is a source whenever this line is reached.
    excerpts.push_back(records::InspirationExcerptView{std::string{text}, std::string{locator},
                                                       before.source ? before.source->source_id : std::string{}});
  }
  const auto source_url = normalize_optional_text(request.source_url);
  const auto source_title = normalize_optional_text(request.source_title);
  const auto source_author = normalize_optional_text(request.source_author);
  const auto source_published_at = normalize_optional_text(request.source_published_at);
  const std::string at = topic_timestamp();
  const std::string_view lifecycle = json::enum_text(request.lifecycle);
  {
    // The database raises revision from its stored value: 1 after creation, 2 after the first
    // update.
    auto s = TW_DB(db.prepare(
        "UPDATE inspirations SET title=?2,status=?3,source_url=?4,source_title=?5,source_author=?6,"
        "source_published_at=?7,summary=?8,takeaways_json=?9,excerpts_json=?10,why_interesting=?11,"
        "user_reaction=?12,concepts_json=?13,questions_json=?14,counterpoints_json=?15,notes=?16,updated_at=?17,"
        "revision=revision+1 WHERE inspiration_id=?1"));
    TW_DB_CHECK(s.bind_text(1, request.inspiration_id));
    TW_DB_CHECK(s.bind_text(2, title));
    TW_DB_CHECK(s.bind_text(3, lifecycle));
    TW_DB_CHECK(s.bind_optional_text(4, source_url));
    TW_DB_CHECK(s.bind_optional_text(5, source_title));
    TW_DB_CHECK(s.bind_optional_text(6, source_author));
    TW_DB_CHECK(s.bind_optional_text(7, source_published_at));
    TW_DB_CHECK(s.bind_text(8, trim_white_space(request.summary)));
    TW_DB_CHECK(s.bind_text(9, text_list_json(takeaways)));
    TW_DB_CHECK(s.bind_text(10, json::write_compact(excerpts)));
    TW_DB_CHECK(s.bind_text(11, trim_white_space(request.why_interesting)));
    TW_DB_CHECK(s.bind_text(12, trim_white_space(request.user_reaction)));
    TW_DB_CHECK(s.bind_text(13, text_list_json(concepts)));
    TW_DB_CHECK(s.bind_text(14, text_list_json(questions)));
    TW_DB_CHECK(s.bind_text(15, text_list_json(counterpoints)));
    TW_DB_CHECK(s.bind_text(16, trim_white_space(request.notes)));
    TW_DB_CHECK(s.bind_text(17, at));
    TW_DB_CHECK(s.run());
  }
  // SQLite counts the rows of the latest write only, so this has to be read before another
  // statement writes.
  if (db.changes() == 0) return std::unexpected(not_found(request.inspiration_id));
  nlohmann::json details = nlohmann::json::object();
  details["afterLifecycle"] = std::string{lifecycle};
  details["beforeLifecycle"] = std::string{json::enum_text(before.lifecycle)};
  details["sourceId"] = before.source ? nlohmann::json(before.source->source_id) : nlohmann::json(nullptr);
  TW_CHECK(record_inspiration_audit(db, "inspiration_updated", request.inspiration_id, details));
  TW_CHECK(scope.commit());
  db.close();
  // Reads the row again through a new connection, so the result shows the raised revision. The
  // change is committed by now, and an error here does not undo it.
  return get_inspiration(vault_path, request.inspiration_id);
}

Outcome<records::InspirationCreatedResult> create_inspiration_from_source(const fs::path& vault_path,
                                                                         std::string_view source_id) {
  auto db = TW_TRY(open_checked(vault_path, &open_inspiration_db));
  // Check and inserts under one write lock: racing callers (the window and discovery) make one.
  auto scope = TW_TRY(WriteScope::begin(db));
  auto source = TW_TRY(load_inspiration_source(db, source_id));
  if (!source) return std::unexpected(AppError(ErrorKind::SourceNotFound));
  std::optional<std::string> existing;
  {
    // Of several inspirations on one source the oldest is taken.
    auto s = TW_DB(db.prepare("SELECT inspiration_id FROM inspirations WHERE source_id=?1 ORDER BY created_at LIMIT 1"));
    if (TW_TRY(step_first(s, {source_id}))) existing = TW_TRY(text_column(s, 0));
  }
  if (existing) {
    // Nothing has been written yet, so giving up the scope loses nothing and ends the write lock
    // before the view is loaded.
    scope.rollback();
    auto view = TW_TRY(load_inspiration(db, *existing));
    return records::InspirationCreatedResult{std::move(view), false};
  }
  const std::string id = new_id("inspiration_");
  const std::string at = topic_timestamp();
  const auto source_url = derive_inspiration_source_url(source->source_url, source->captured_text);
  nlohmann::json provenance = nlohmann::json::object();
  provenance["creationActor"] = "user";
  provenance["creationPath"] = "inspiration_from_source";
  provenance["sourceId"] = std::string{source_id};
  {
    // The display name serves as both title (?3) and source_title (?7), and ?5 fills both
    // timestamps. source_author and source_published_at are not named and get their column
    // defaults. The lists start as '[]' rather than '' because load parses them as JSON.
    auto s = TW_DB(db.prepare(
        "INSERT INTO inspirations(inspiration_id,source_id,title,notes,status,provenance_json,created_at,updated_at,"
        "revision,source_url,source_title,summary,takeaways_json,excerpts_json,why_interesting,user_reaction,"
        "concepts_json,questions_json,counterpoints_json) VALUES (?1,?2,?3,'','saved',?4,?5,?5,1,?6,?7,'','[]','[]',"
        "'','','[]','[]','[]')"));
    // step_first binds the first five values and runs the insert at once, so ?6 and ?7 have to be
    // bound before it.
    TW_DB_CHECK(s.bind_optional_text(6, source_url));
    TW_DB_CHECK(s.bind_text(7, source->display_name));
    TW_TRY(step_first(s, {id, source_id, source->display_name, json::write_value_compact(provenance), at}));
  }
  {
    auto s = TW_DB(db.prepare(
        "INSERT OR IGNORE INTO record_relationships(relationship_id,from_type,from_id,relationship_type,to_type,"
        "to_id,provenance_json,created_at) VALUES (?1,'source',?2,'source_inspiration','inspiration',?3,?4,?5)"));
    TW_TRY(step_first(s, {format_relationship_id(), source_id, id, user_provenance_json(), at}));
  }
  nlohmann::json details = nlohmann::json::object();
  details["sourceId"] = std::string{source_id};
  TW_CHECK(record_inspiration_audit(db, "inspiration_created", id, details));
  TW_CHECK(scope.commit());
  // Read after the commit, so an error here leaves the new inspiration stored; a repeated call
  // then finds it and returns it with false.
  auto view = TW_TRY(load_inspiration(db, id));
  return records::InspirationCreatedResult{std::move(view), true};
}

}  // namespace tw::services::topics
