/*
 * Turns qualified opportunities into database rows and back, and carries out the user's actions on
 * them. Structured fields such as sources and matches travel as JSON text columns, written on
 * insert and parsed again on load. The insert, load and audit functions work on a connection the
 * caller passes in and neither begin nor commit a transaction, so the caller decides what is
 * grouped. The list, dismiss and open-source functions open the canonical store first, then their
 * own connection, and go through the single-row load, so they share its not-found and parsing
 * errors.
 */
#include "services/discovery/opportunity_store.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/clock.hpp"
#include "core/ids.hpp"
#include "json/record.hpp"
#include "core/outcome.hpp"
#include "services/vault/canonical_store.hpp"
#include "services/vault/db_outcome.hpp"
#include "services/topics/topic_store.hpp"

namespace tw::services::discovery {
namespace {

using topics::optional_text_column;
using topics::text_column;

template <class T>
Outcome<T> read_column_json(std::string_view text) {
  auto value = json::read_text<T>(text);
  if (!value) return std::unexpected(AppError::json(value.error()));
  return std::move(*value);
}

// Exceptions thrown while serialising become a JSON AppError here, so callers handle them like
// other failed outcomes.
template <class T>
Outcome<std::string> write_column_json(const T& value) {
  try {
    return json::write_compact(value);
  } catch (const std::exception& e) {
    return std::unexpected(AppError::json(e.what()));
  }
}

// The loader reads these columns by position, counting from 0: feedback_adjustment is 11, status
// 12, created_at 15. Adding or moving a column means renumbering the reads there. Rank position
// and feature tokens are stored but not selected, since the loader does not fill them.
constexpr std::string_view kSelectOpportunity =
    "SELECT opportunity_id,run_id,title,summary,sources_json,theme_matches_json,standing_matches_json,"
    "audience_matches_json,why_now,possible_angle,concerns_json,feedback_adjustment,status,topic_id,"
    "inspiration_id,created_at FROM discovery_opportunities WHERE opportunity_id=?1";

}  // namespace

AppError opportunity_not_found(std::string_view opportunity_id) {
  return AppError(ErrorKind::InvalidVault, "Discovery opportunity " + std::string(opportunity_id) + " was not found.");
}

Outcome<sqlite::Connection> open_discovery_connection(const std::filesystem::path& vault_path) {
  // The place is checked before SQLite touches the path, so a refused location is never opened.
  TW_CHECK(check_database_place(vault_path));
  auto connection = TW_DB(sqlite::Connection::open(database_open_path(vault_path).string(), vault_database_vfs()));
  TW_DB_CHECK(connection.exec("PRAGMA foreign_keys = ON"));
  // Milliseconds: a statement that meets another connection's lock waits up to 5 seconds before it
  // fails as busy.
  TW_DB_CHECK(connection.set_busy_timeout(5000));
  return connection;
}

Outcome<> insert_seeded_discovery_run(sqlite::Connection& connection, const DiscoveryRunRow& run) {
  // The provider is a literal in the SQL, so from the third column on the parameter number is one
  // less than the column's place: focus_text is column 3 but ?2.
  auto st = TW_DB(connection.prepare(
      "INSERT INTO discovery_runs (run_id,provider_id,focus_text,external_query,freshness,requested_count,"
      "feedback_examples_used,created_at) VALUES (?1,'seeded_public_sources',?2,?3,?4,?5,?6,?7)"));
  TW_DB_CHECK(st.bind_text(1, run.run_id));
  TW_DB_CHECK(st.bind_text(2, run.focus_text));
  TW_DB_CHECK(st.bind_text(3, run.external_query));
  TW_DB_CHECK(st.bind_text(4, run.freshness));
  TW_DB_CHECK(st.bind_int64(5, run.requested_count));
  TW_DB_CHECK(st.bind_int64(6, run.feedback_examples_used));
  TW_DB_CHECK(st.bind_text(7, run.created_at));
  TW_DB_CHECK(st.run());
  return {};
}

Outcome<> insert_discovery_opportunity(sqlite::Connection& connection, const QualifiedOpportunity& opportunity,
                                       std::int64_t rank_position) {
  const auto& v = opportunity.view;
  // All JSON is produced before the statement is prepared, so a value that cannot be serialised
  // ends the call without any database work.
  const std::string sources = TW_TRY(write_column_json(v.sources));
  const std::string themes = TW_TRY(write_column_json(v.theme_matches));
  const std::string standing = TW_TRY(write_column_json(v.standing_matches));
  const std::string audience = TW_TRY(write_column_json(v.audience_matches));
  const std::string concerns = TW_TRY(write_column_json(v.concerns));
  const std::string tokens = TW_TRY(write_column_json(opportunity.feature_tokens));
  // A new row has no topic or inspiration yet, and ?16 is used twice so that updated_at starts
  // equal to created_at.
  auto st = TW_DB(connection.prepare(
      "INSERT INTO discovery_opportunities (opportunity_id,run_id,title,summary,sources_json,theme_matches_json,"
      "standing_matches_json,audience_matches_json,why_now,possible_angle,concerns_json,feedback_adjustment,status,"
      "feature_tokens_json,rank_position,topic_id,inspiration_id,created_at,updated_at) VALUES "
      "(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,NULL,NULL,?16,?16)"));
  TW_DB_CHECK(st.bind_text(1, v.opportunity_id));
  TW_DB_CHECK(st.bind_text(2, v.run_id));
  TW_DB_CHECK(st.bind_text(3, v.title));
  TW_DB_CHECK(st.bind_text(4, v.summary));
  TW_DB_CHECK(st.bind_text(5, sources));
  TW_DB_CHECK(st.bind_text(6, themes));
  TW_DB_CHECK(st.bind_text(7, standing));
  TW_DB_CHECK(st.bind_text(8, audience));
  TW_DB_CHECK(st.bind_text(9, v.why_now));
  TW_DB_CHECK(st.bind_text(10, v.possible_angle));
  TW_DB_CHECK(st.bind_text(11, concerns));
  TW_DB_CHECK(st.bind_optional_text(12, v.feedback_adjustment));
  TW_DB_CHECK(st.bind_text(13, json::enum_text(v.status)));
  TW_DB_CHECK(st.bind_text(14, tokens));
  TW_DB_CHECK(st.bind_int64(15, rank_position));
  TW_DB_CHECK(st.bind_text(16, v.created_at));
  TW_DB_CHECK(st.run());
  return {};
}

// Fails as a whole if one column cannot be read, one JSON text does not parse or the status is
// unknown; a partly filled view is never returned.
Outcome<records::DiscoveryOpportunityView> load_discovery_opportunity(sqlite::Connection& connection,
                                                                      std::string_view opportunity_id) {
  auto st = TW_DB(connection.prepare(kSelectOpportunity));
  TW_DB_CHECK(st.bind_text(1, opportunity_id));
  // No row from the first step means the id is unknown, which is reported as an error and not as
  // an empty view.
  if (!TW_DB(st.step())) return std::unexpected(opportunity_not_found(opportunity_id));
  records::DiscoveryOpportunityView v;
  v.opportunity_id = TW_TRY(text_column(st, 0));
  v.run_id = TW_TRY(text_column(st, 1));
  v.title = TW_TRY(text_column(st, 2));
  v.summary = TW_TRY(text_column(st, 3));
  const std::string sources = TW_TRY(text_column(st, 4));
  const std::string themes = TW_TRY(text_column(st, 5));
  const std::string standing = TW_TRY(text_column(st, 6));
  const std::string audience = TW_TRY(text_column(st, 7));
  v.why_now = TW_TRY(text_column(st, 8));
  v.possible_angle = TW_TRY(text_column(st, 9));
  const std::string concerns = TW_TRY(text_column(st, 10));
  v.feedback_adjustment = TW_TRY(optional_text_column(st, 11));
  const std::string status = TW_TRY(text_column(st, 12));
  v.topic_id = TW_TRY(optional_text_column(st, 13));
  v.inspiration_id = TW_TRY(optional_text_column(st, 14));
  v.created_at = TW_TRY(text_column(st, 15));
  v.sources = TW_TRY(read_column_json<std::vector<records::DiscoverySourceView>>(sources));
  v.theme_matches = TW_TRY(read_column_json<std::vector<records::DiscoveryMatchView>>(themes));
  v.standing_matches = TW_TRY(read_column_json<std::vector<records::DiscoveryMatchView>>(standing));
  v.audience_matches = TW_TRY(read_column_json<std::vector<records::DiscoveryMatchView>>(audience));
  v.concerns = TW_TRY(read_column_json<std::vector<std::string>>(concerns));
  // The enum reader takes a JSON value, so the plain column text is wrapped as a JSON string
  // first.
  auto parsed = json::read_enum_value<records::DiscoveryOpportunityStatus>(nlohmann::json(status));
  if (!parsed) {
    return std::unexpected(AppError(ErrorKind::InvalidVault, "Unknown discovery opportunity status " + status + "."));
  }
  v.status = *parsed;
  return v;
}

Outcome<> record_discovery_audit_event(sqlite::Connection& connection, std::string_view event_type,
                                       std::string_view opportunity_id, const nlohmann::json& details) {
  const std::string id = new_id("audit_");
  const std::string text = json::write_value_compact(details);
  const std::string at = now_rfc3339();
  auto st = TW_DB(connection.prepare(
      "INSERT INTO audit_events (audit_id,event_type,record_type,record_id,actor,details_json,occurred_at) "
      "VALUES (?1,?2,'discovery_opportunity',?3,'user',?4,?5)"));
  TW_DB_CHECK(st.bind_text(1, id));
  TW_DB_CHECK(st.bind_text(2, event_type));
  TW_DB_CHECK(st.bind_text(3, opportunity_id));
  TW_DB_CHECK(st.bind_text(4, text));
  TW_DB_CHECK(st.bind_text(5, at));
  TW_DB_CHECK(st.run());
  return {};
}

Outcome<std::vector<records::DiscoveryOpportunityView>> list_discovery_opportunities(
    const std::filesystem::path& vault_path, std::optional<std::uint64_t> limit) {
  TW_CHECK(open_canonical_store(vault_path));
  auto connection = TW_TRY(open_discovery_connection(vault_path));
  // The upper bound also keeps the value well inside the signed 64-bit range it is cast to when
  // bound.
  const std::uint64_t n = std::clamp<std::uint64_t>(limit.value_or(20), 1, 100);
  auto scope = TW_TRY(topics::ReadScope::begin(connection));
  // Ids are gathered first and the listing statement ends with its block, before the loader
  // prepares a statement per id on the same connection.
  std::vector<std::string> ids;
  {
    // Rank only orders rows with the same created_at: ranks 1 and 2 from 10:00 come before ranks 1
    // and 2 from 09:00 on the same day.
    auto st = TW_DB(connection.prepare(
        "SELECT opportunity_id FROM discovery_opportunities ORDER BY created_at DESC,rank_position ASC LIMIT ?1"));
    TW_DB_CHECK(st.bind_int64(1, static_cast<std::int64_t>(n)));
    while (TW_DB(st.step())) ids.push_back(TW_TRY(text_column(st, 0)));
  }
  std::vector<records::DiscoveryOpportunityView> out;
  out.reserve(ids.size());
  // One row that fails to load fails the whole list; nothing is skipped.
  for (const auto& id : ids) out.push_back(TW_TRY(load_discovery_opportunity(connection, id)));
  return out;
}

Outcome<records::DiscoveryOpportunityView> dismiss_discovery_opportunity(const std::filesystem::path& vault_path,
                                                                         std::string_view opportunity_id) {
  TW_CHECK(open_canonical_store(vault_path));
  auto connection = TW_TRY(open_discovery_connection(vault_path));
  // The status change and its audit row commit together.
  auto scope = TW_TRY(topics::WriteScope::begin(connection));
  // An UPDATE that matches no row still succeeds in SQL, so this load is what stops an unknown id
  // before an audit row is written for it. The current status is not examined: dismissing twice
  // succeeds and adds a second audit row.
  TW_CHECK(load_discovery_opportunity(connection, opportunity_id));
  {
    auto st = TW_DB(connection.prepare(
        "UPDATE discovery_opportunities SET status='dismissed',updated_at=?2 WHERE opportunity_id=?1"));
    TW_DB_CHECK(st.bind_text(1, opportunity_id));
    TW_DB_CHECK(st.bind_text(2, now_rfc3339()));
    TW_DB_CHECK(st.run());
  }
  TW_CHECK(record_discovery_audit_event(connection, "discovery_opportunity_dismissed", opportunity_id,
                                        nlohmann::json::object()));
  // Read back inside the write scope, so the returned view shows the new status, and a failed read
  // returns before the commit.
  auto view = TW_TRY(load_discovery_opportunity(connection, opportunity_id));
  TW_CHECK(scope.commit());
  return view;
}

// The opener must hold a callable, because calling an empty std::function throws.
Outcome<> open_discovery_source(const std::filesystem::path& vault_path, std::string_view opportunity_id,
                                std::string_view url, const UrlOpener& opener) {
  TW_CHECK(open_canonical_store(vault_path));
  std::string stored;
  {
    auto connection = TW_TRY(open_discovery_connection(vault_path));
    const auto view = TW_TRY(load_discovery_opportunity(connection, opportunity_id));
    if (!url.starts_with("https://") && !url.starts_with("http://")) {
      return std::unexpected(
          AppError::provider("invalid_external_url", "Tellwick only opens HTTP or HTTPS discovery sources."));
    }
    const auto match = std::find_if(view.sources.begin(), view.sources.end(),
                                    [&](const records::DiscoverySourceView& s) { return s.url == url; });
    if (match == view.sources.end()) {
      return std::unexpected(AppError::provider(
          "invalid_external_url", "That URL is not one of the persisted sources for this discovery opportunity."));
    }
    // Copied out because the view and its sources end with this block, while the opener runs after
    // it.
    stored = match->url;
  }  // the database is closed before the browser starts
  auto opened = opener(stored);
  if (!opened) return std::unexpected(AppError::provider("external_link_failed", std::move(opened.error())));
  return {};
}

}  // namespace tw::services::discovery
