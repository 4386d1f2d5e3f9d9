/*
 * Reads, edits and creates target contexts in the vault's SQLite database. TargetContextLoader
 * does the reading: it turns one row into a view, adds the source it came from and the linked
 * topics, themes and stories, and keeps its statements for reuse. The free functions open the
 * database and a read or write scope around it. Both writing functions follow the same path: load
 * and check, write the row, record an audit entry, commit, then load the target again for the
 * result. The loaders that take a connection leave opening and scoping to their caller.
 */
#include "services/topics/target_context_service.hpp"

#include "core/ids.hpp"
#include "core/text_lines.hpp"
#include "json/record.hpp"
#include "services/vault/canonical_store.hpp"
#include "services/vault/db_outcome.hpp"
#include "services/topics/text_normalizers.hpp"
#include "services/topics/topic_store.hpp"
#include "core/unicode_text.hpp"

namespace tw::services::topics {

namespace fs = std::filesystem;

namespace {

// The column order is a contract with TargetContextLoader::load, which reads by index 0 to 18. A
// column added in the middle shifts the later ones, including the five lists at 11 to 15.
constexpr std::string_view select_target_sql =
    "SELECT target_id,source_id,context_type,title,notes,status,source_url,organization_name,role_title,location,"
    "summary,responsibilities_json,skills_json,concepts_json,language_json,tensions_json,created_at,updated_at,"
    "revision FROM target_contexts WHERE target_id=?1";
// Read by index in TargetContextLoader::source. COALESCE turns a missing captured text into an
// empty one, so "none" and "empty" look the same to callers.
constexpr std::string_view select_source_sql =
    "SELECT source_id,source_type,display_name,source_origin,original_file_name,stored_path,provenance_json,"
    "COALESCE(captured_text,''),extraction_json FROM sources WHERE source_id=?1";
// Topic links point at the target, so the target is matched on the `to` side; theme and story
// links start from it. The inner join leaves out links whose topic row does not exist, and the
// relationship id settles the order of equal creation times.
constexpr std::string_view select_topic_links_sql =
    "SELECT r.relationship_id,t.topic_id,t.title,t.summary,t.status FROM record_relationships r "
    "JOIN topic_candidates t ON t.topic_id=r.from_id WHERE r.from_type='topic_candidate' AND "
    "r.relationship_type='topic_target_context' AND r.to_type='target_context' AND r.to_id=?1 "
    "ORDER BY r.created_at,r.relationship_id";
constexpr std::string_view select_theme_links_sql =
    "SELECT r.relationship_id,h.theme_id,h.name,h.description,h.status FROM record_relationships r "
    "JOIN themes h ON h.theme_id=r.to_id WHERE r.from_type='target_context' AND r.from_id=?1 AND "
    "r.relationship_type='target_theme' AND r.to_type='theme' ORDER BY r.created_at,r.relationship_id";
// Has a sixth column, maturity, which read_links reads only when its `story` flag is set.
constexpr std::string_view select_story_links_sql =
    "SELECT r.relationship_id,s.story_id,s.title,s.summary,s.lifecycle_status,s.maturity FROM "
    "record_relationships r JOIN stories s ON s.story_id=r.to_id WHERE r.from_type='target_context' AND "
    "r.from_id=?1 AND r.relationship_type='target_story' AND r.to_type='story' "
    "ORDER BY r.created_at,r.relationship_id";

AppError not_found(std::string_view id) { return invalid_record("Target Context " + std::string{id} + " was not found."); }

// Statements prepared once per command.
class TargetContextLoader {
 public:
  // Keeps a reference to the connection, so the loader must not outlive it.
  explicit TargetContextLoader(sqlite::Connection& connection) : db_(connection) {}

  // An unknown id gives an empty optional, not an error, and leaves the decision to the caller:
  // load() goes on without a source, while create_target_context_from_source fails with
  // SourceNotFound.
  Outcome<std::optional<TargetContextSource>> source(std::string_view source_id) {
    sqlite::Statement* s = TW_TRY(source_.get(db_));
    if (!TW_TRY(step_first(*s, {source_id}))) return std::optional<TargetContextSource>{};
    TargetContextSource source;
    source.source_id = TW_TRY(text_column(*s, 0));
    source.source_type = TW_TRY(text_column(*s, 1));
    source.display_name = TW_TRY(text_column(*s, 2));
    source.source_origin = TW_TRY(text_column(*s, 3));
    source.original_file_name = TW_TRY(text_column(*s, 4));
    source.stored_path = TW_TRY(text_column(*s, 5));
    source.source_url = provenance_source_url(TW_TRY(text_column(*s, 6)));
    source.captured_text = TW_TRY(text_column(*s, 7));
    source.extraction_json = TW_TRY(text_column(*s, 8));
    // Comes after the last column is read, because column values belong to the current row. It
    // also readies the cached statement for the next id.
    s->reset();
    return std::optional<TargetContextSource>{std::move(source)};
  }

  // Topics come first, then themes, then stories, each group in the order its query gives. The
  // first failing query ends the whole read.
  Outcome<std::vector<records::TargetContextRelationshipView>> relationships(std::string_view target_id) {
    std::vector<records::TargetContextRelationshipView> out;
    TW_CHECK(read_links(topics_, target_id, records::TargetContextRelationKind::topic, false, out));
    TW_CHECK(read_links(themes_, target_id, records::TargetContextRelationKind::theme, false, out));
    TW_CHECK(read_links(stories_, target_id, records::TargetContextRelationKind::story, true, out));
    return out;
  }

  // Builds the full view in steps: the target row, its source, the lifecycle, the five JSON lists
  // and the links. An unknown target or a value that can't be parsed fails the load, so no partly
  // filled view is returned.
  Outcome<records::TargetContextView> load(std::string_view target_id) {
    records::TargetContextView view;
    std::optional<std::string> source_id;
    std::string status;
    std::array<std::string, 5> lists;
    {
      sqlite::Statement* s = TW_TRY(row_.get(db_));
      if (!TW_TRY(step_first(*s, {target_id}))) return std::unexpected(not_found(target_id));
      view.target_id = TW_TRY(text_column(*s, 0));
      source_id = TW_TRY(optional_text_column(*s, 1));
      view.context_type = TW_TRY(text_column(*s, 2));
      view.title = TW_TRY(text_column(*s, 3));
      view.notes = TW_TRY(text_column(*s, 4));
      status = TW_TRY(text_column(*s, 5));
      view.source_url = TW_TRY(optional_text_column(*s, 6));
      view.organization_name = TW_TRY(optional_text_column(*s, 7));
      view.role_title = TW_TRY(optional_text_column(*s, 8));
      view.location = TW_TRY(optional_text_column(*s, 9));
      view.summary = TW_TRY(text_column(*s, 10));
      // Columns 11 to 15 land in slots 0 to 4: responsibilities, skills, concepts, language,
      // tensions. The parsing further down relies on this order.
      for (int i = 0; i < 5; ++i) lists[i] = TW_TRY(text_column(*s, 11 + i));
      view.created_at = TW_TRY(text_column(*s, 16));
      view.updated_at = TW_TRY(text_column(*s, 17));
      view.revision = TW_TRY(u32_column(*s, 18));
      s->reset();
    }
    if (source_id) {
      auto source = TW_TRY(this->source(*source_id));
      // A target whose source row was not found still loads, just without source details.
      if (source) {
        // Captured text and extraction state are left out of the view; code that needs them calls
        // load_target_context_source. The URL here comes from the source's provenance and is
        // separate from the target's own source_url.
        view.source = records::TargetContextSourceView{std::move(source->source_id), std::move(source->source_type),
                                                       std::move(source->display_name),
                                                       std::move(source->source_origin),
                                                       std::move(source->original_file_name),
                                                       std::move(source->stored_path), std::move(source->source_url)};
      }
    }
    auto lifecycle = json::enum_from_text<records::TargetContextLifecycle>(status);
    // The stored status must map to a known lifecycle. Since list_target_contexts stops at the
    // first failed load, one unknown status makes the whole list fail.
    if (!lifecycle) return std::unexpected(invalid_record("Unknown Target Context lifecycle " + status + "."));
    view.lifecycle = *lifecycle;
    view.responsibilities = TW_TRY(parse_text_list_json(lists[0]));
    view.skills = TW_TRY(parse_text_list_json(lists[1]));
    view.concepts = TW_TRY(parse_text_list_json(lists[2]));
    view.language = TW_TRY(parse_text_list_json(lists[3]));
    view.tensions = TW_TRY(parse_text_list_json(lists[4]));
    view.relationships = TW_TRY(relationships(target_id));
    return view;
  }

 private:
  // Appends one link per row to `out`, leaving what earlier calls added. The three link queries
  // share their first five columns, which is why one function can read them all.
  Outcome<> read_links(CachedStatement& cached, std::string_view target_id, records::TargetContextRelationKind kind,
                       bool story, std::vector<records::TargetContextRelationshipView>& out) {
    sqlite::Statement* s = TW_TRY(cached.get(db_));
    TW_DB_CHECK(s->bind_text(1, target_id));
    while (TW_DB(s->step())) {
      records::TargetContextRelationshipView link{TW_TRY(text_column(*s, 0)), kind, TW_TRY(text_column(*s, 1)),
                                                  TW_TRY(text_column(*s, 2)), TW_TRY(text_column(*s, 3)),
                                                  TW_TRY(text_column(*s, 4))};
      // Stories show two states in one field: the lifecycle status, a middle dot, then the
      // maturity.
      if (story) {
        link.target_status += " \u00b7 ";
        link.target_status += TW_TRY(text_column(*s, 5));
      }
      out.push_back(std::move(link));
    }
    s->reset();
    return {};
  }

  sqlite::Connection& db_;
  CachedStatement row_{select_target_sql};
  CachedStatement source_{select_source_sql};
  CachedStatement topics_{select_topic_links_sql};
  CachedStatement themes_{select_theme_links_sql};
  CachedStatement stories_{select_story_links_sql};
};

// Converts to a fixed 64-bit unsigned type, so the JSON number does not depend on the platform's
// size_t.
nlohmann::json count(std::size_t n) { return nlohmann::json(static_cast<std::uint64_t>(n)); }

}  // namespace

// Malformed JSON, a value that is not an object, and a missing, non-string or blank member all
// give "no URL". Trimming serves just the blank test; the text is returned as stored.
std::optional<std::string> provenance_source_url(std::string_view provenance_json) {
  auto value = json::parse_text(provenance_json);
  if (!value || !value->is_object()) return std::nullopt;
  const auto member = value->find("sourceUrl");
  if (member == value->end() || !member->is_string()) return std::nullopt;
  const std::string& text = member->get_ref<const std::string&>();
  if (trim_white_space(text).empty()) return std::nullopt;
  return text;
}

// A URL that is already known wins. Otherwise the first line that starts with an http or https
// scheme after trimming is returned whole; a URL in the middle of a sentence is not picked up, and
// the scheme must be in lower case.
std::optional<std::string> derive_target_source_url(const std::optional<std::string>& source_url,
                                                    std::string_view captured_text) {
  if (source_url) return source_url;
  std::size_t start = 0;
  while (start < captured_text.size()) {
    const LineSpan line = line_at(captured_text, start);
    // Moves on before the line is tested, so a line that doesn't match can't hold the loop in
    // place.
    start = line.next;
    const std::string_view trimmed = trim_white_space(line.text);
    if (trimmed.starts_with("https://") || trimmed.starts_with("http://")) return std::string{trimmed};
  }
  return std::nullopt;
}

// Uses a fresh loader for a single target. To read many targets, keep one loader, as
// list_target_contexts does, so that its statements are reused.
Outcome<records::TargetContextView> load_target_context(sqlite::Connection& connection, std::string_view target_id) {
  TargetContextLoader loader{connection};
  return loader.load(target_id);
}

Outcome<std::optional<TargetContextSource>> load_target_context_source(sqlite::Connection& connection,
                                                                       std::string_view source_id) {
  TargetContextLoader loader{connection};
  return loader.source(source_id);
}

Outcome<std::vector<records::TargetContextRelationshipView>> load_target_context_relationships(
    sqlite::Connection& connection, std::string_view target_id) {
  TargetContextLoader loader{connection};
  return loader.relationships(target_id);
}

Outcome<records::TargetContextView> get_target_context(const fs::path& vault_path, std::string_view target_id) {
  auto db = TW_TRY(open_checked(vault_path, &open_target_context_db));
  // Not used by name, but it must stay alive until the load below has finished.
  auto reading = TW_TRY(ReadScope::begin(db));
  return load_target_context(db, target_id);
}

Outcome<std::vector<records::TargetContextView>> list_target_contexts(const fs::path& vault_path) {
  auto db = TW_TRY(open_checked(vault_path, &open_target_context_db));
  auto reading = TW_TRY(ReadScope::begin(db));
  // Most recently updated first, with the creation time deciding between equal update times. The
  // ids are collected in full before the first target is loaded.
  const auto ids = TW_TRY(all_ids(db, "SELECT target_id FROM target_contexts ORDER BY updated_at DESC, created_at DESC"));
  TargetContextLoader loader{db};
  std::vector<records::TargetContextView> views;
  views.reserve(ids.size());
  // A single failed load ends the call with its error instead of skipping that target.
  for (const std::string& id : ids) views.push_back(TW_TRY(loader.load(id)));
  return views;
}

// Replaces the editable fields with those of the request. The lists are normalized but not merged
// with the stored ones, so an item absent from the request is removed, unlike in signal
// extraction.
Outcome<records::TargetContextView> update_target_context(const fs::path& vault_path,
                                                          const records::UpdateTargetContextRequest& request) {
  TW_CHECK(open_canonical_store(vault_path));
  // A view into the request, as are `summary` and `notes` below, so the request must stay
  // unchanged until they are bound. The blank check comes before the write scope is opened.
  const std::string_view title = trim_white_space(request.title);
  if (title.empty()) return std::unexpected(invalid_record("Target Context title cannot be empty."));
  auto db = TW_TRY(open_target_context_db(vault_path));
  auto scope = TW_TRY(WriteScope::begin(db));
  // Serves two ends: it fails for an unknown target, where the UPDATE would simply match no row,
  // and it keeps the previous lifecycle for the audit entry.
  const records::TargetContextView before = TW_TRY(load_target_context(db, request.target_id));
  const auto source_url = normalize_optional_text(request.source_url);
  const auto organization = normalize_optional_text(request.organization_name);
  const auto role_title = normalize_optional_text(request.role_title);
  const auto location = normalize_optional_text(request.location);
  const auto responsibilities = normalize_text_list(request.responsibilities);
  const auto skills = normalize_text_list(request.skills);
  const auto concepts = normalize_text_list(request.concepts);
  const auto language = normalize_text_list(request.language);
  const auto tensions = normalize_text_list(request.tensions);
  const std::string_view summary = trim_white_space(request.summary);
  const std::string_view notes = trim_white_space(request.notes);
  const std::string at = topic_timestamp();
  const std::string_view lifecycle = json::enum_text(request.lifecycle);
  {
    auto s = TW_DB(db.prepare(
        "UPDATE target_contexts SET title=?2,status=?3,source_url=?4,organization_name=?5,role_title=?6,location=?7,"
        "summary=?8,responsibilities_json=?9,skills_json=?10,concepts_json=?11,language_json=?12,tensions_json=?13,"
        "notes=?14,updated_at=?15,revision=revision+1 WHERE target_id=?1"));
    // Parameter 1 is the key in the WHERE clause, so the assigned columns begin at 2. The numbers
    // must stay in step with the SQL above.
    TW_DB_CHECK(s.bind_text(1, request.target_id));
    TW_DB_CHECK(s.bind_text(2, title));
    TW_DB_CHECK(s.bind_text(3, lifecycle));
    TW_DB_CHECK(s.bind_optional_text(4, source_url));
    TW_DB_CHECK(s.bind_optional_text(5, organization));
    TW_DB_CHECK(s.bind_optional_text(6, role_title));
    TW_DB_CHECK(s.bind_optional_text(7, location));
    TW_DB_CHECK(s.bind_text(8, summary));
    TW_DB_CHECK(s.bind_text(9, text_list_json(responsibilities)));
    TW_DB_CHECK(s.bind_text(10, text_list_json(skills)));
    TW_DB_CHECK(s.bind_text(11, text_list_json(concepts)));
    TW_DB_CHECK(s.bind_text(12, text_list_json(language)));
    TW_DB_CHECK(s.bind_text(13, text_list_json(tensions)));
    TW_DB_CHECK(s.bind_text(14, notes));
    TW_DB_CHECK(s.bind_text(15, at));
    TW_DB_CHECK(s.run());
  }
  nlohmann::json details = nlohmann::json::object();
  details["conceptCount"] = count(concepts.size());
  details["languageCount"] = count(language.size());
  details["lifecycle"] = std::string{lifecycle};
  details["previousLifecycle"] = std::string{json::enum_text(before.lifecycle)};
  details["responsibilityCount"] = count(responsibilities.size());
  details["skillCount"] = count(skills.size());
  details["tensionCount"] = count(tensions.size());
  // Recorded inside the write scope and before the commit, so the edit and its audit entry are
  // committed together.
  TW_CHECK(record_target_context_audit(db, "target_context_updated", request.target_id, details));
  TW_CHECK(scope.commit());
  // Read back after the commit, so the result carries the new revision and the normalized values.
  return load_target_context(db, request.target_id);
}

// Creates at most one target per call and reuses an existing one for the same source. The flag in
// the result tells the two apart: true for a new record, false for one that was already there.
Outcome<records::TargetContextCreatedResult> create_target_context_from_source(const fs::path& vault_path,
                                                                              std::string_view source_id) {
  auto db = TW_TRY(open_checked(vault_path, &open_target_context_db));
  // The check and the insert run under one write lock, so racing callers make one record.
  auto scope = TW_TRY(WriteScope::begin(db));
  auto source = TW_TRY(load_target_context_source(db, source_id));
  if (!source) return std::unexpected(AppError(ErrorKind::SourceNotFound));
  std::optional<std::string> existing;
  {
    // If several targets share the source, the oldest one is taken.
    auto s = TW_DB(db.prepare("SELECT target_id FROM target_contexts WHERE source_id=?1 ORDER BY created_at LIMIT 1"));
    if (TW_TRY(step_first(s, {source_id}))) existing = TW_TRY(text_column(s, 0));
  }
  if (existing) {
    // Nothing has been written at this point, so the write scope is given up before the existing
    // target is loaded.
    scope.rollback();
    auto view = TW_TRY(load_target_context(db, *existing));
    return records::TargetContextCreatedResult{std::move(view), false};
  }
  const std::string id = new_id("target_");
  const std::string at = topic_timestamp();
  // The type is matched exactly; any source type other than "job_description" becomes
  // "captured_context".
  const std::string_view context_type =
      source->source_type == "job_description" ? "job_description" : "captured_context";
  const auto source_url = derive_target_source_url(source->source_url, source->captured_text);
  nlohmann::json provenance = nlohmann::json::object();
  provenance["creationActor"] = "user";
  provenance["creationPath"] = "target_context_from_source";
  provenance["sourceId"] = std::string{source_id};
  {
    // Parameter 6 fills both timestamps, so a new record starts with equal creation and update
    // times, at revision 1. Columns not named here, such as the summary and the five lists, take
    // their table defaults.
    auto s = TW_DB(db.prepare(
        "INSERT INTO target_contexts(target_id,source_id,context_type,title,notes,status,provenance_json,created_at,"
        "updated_at,revision,source_url) VALUES (?1,?2,?3,?4,'','active',?5,?6,?6,1,?7)"));
    // The URL may be absent, so it is bound separately as an optional value; the six texts passed
    // to step_first below cover parameters 1 to 6.
    TW_DB_CHECK(s.bind_optional_text(7, source_url));
    TW_TRY(step_first(s, {id, source_id, context_type, source->display_name, json::write_value_compact(provenance), at}));
  }
  nlohmann::json details = nlohmann::json::object();
  details["contextType"] = std::string{context_type};
  details["sourceId"] = std::string{source_id};
  TW_CHECK(record_target_context_audit(db, "target_context_created", id, details));
  TW_CHECK(scope.commit());
  auto view = TW_TRY(load_target_context(db, id));
  return records::TargetContextCreatedResult{std::move(view), true};
}

}  // namespace tw::services::topics
