/*
 * Builds the query texts of a scan and loads the vault records its results are judged against.
 * Queries take three steps in order: load_discovery_seeds reads candidate titles,
 * build_discovery_queries picks the focus or a mix of seeds and defaults, and
 * preflight_discovery_queries redacts the chosen texts. The record loaders share one row reader
 * and differ in their SQL and kind label. Nothing is kept between calls, and a database or
 * redaction error ends the call, so callers get no partial list.
 */
#include "services/discovery/discovery_context.hpp"

#include <unordered_map>

#include "core/ascii_case.hpp"
#include "services/privacy/egress_gate.hpp"
#include "services/vault/db_outcome.hpp"
#include "services/topics/topic_store.hpp"
#include "core/unicode_text.hpp"

namespace tw::services::discovery {
namespace {

using topics::text_column;

// Keeps the row order of the SQL and reads column 0 only; a failing step or column discards the
// rows already read.
Outcome<std::vector<std::string>> load_text_column(sqlite::Connection& connection, std::string_view sql) {
  auto st = TW_DB(connection.prepare(sql));
  std::vector<std::string> out;
  while (TW_DB(st.step())) out.push_back(TW_TRY(text_column(st, 0)));
  return out;
}

// Adds at most one query per call: the first seed that is not blank after normalizing and not yet
// in the list. With queries {"ai tools"} and seeds {" ", "AI  Tools", "Hiring"}, the first is
// blank, the second is a repeat, and "Hiring" is added.
void add_first_seed_query(std::vector<std::string>& queries, const std::vector<std::string>& seeds) {
  if (queries.size() > 2) return;
  for (const auto& seed : seeds) {
    std::string q = normalize_discovery_query(seed);
    if (q.empty()) continue;
    bool repeat = false;
    for (const auto& have : queries) repeat = repeat || same_discovery_query(have, q);
    if (repeat) continue;
    queries.push_back(std::move(q));
    return;
  }
}

}  // namespace

Outcome<DiscoverySeeds> load_discovery_seeds(sqlite::Connection& connection) {
  DiscoverySeeds seeds;
  // Active themes come before the other unretired ones, latest update first within each group. Up
  // to four are read although a query set takes at most one per list; the rest step in when an
  // earlier name is blank or a repeat.
  seeds.theme_names = TW_TRY(load_text_column(
      connection,
      "SELECT name FROM themes WHERE status!='retired' ORDER BY CASE status WHEN 'active' THEN 0 ELSE 1 END,"
      "updated_at DESC LIMIT 4"));
  seeds.target_context_titles = TW_TRY(load_text_column(
      connection, "SELECT title FROM target_contexts WHERE status='active' ORDER BY updated_at DESC LIMIT 4"));
  // The inner join takes the title from the opportunity row, so feedback whose opportunity no
  // longer exists yields no seed.
  seeds.good_candidate_titles = TW_TRY(load_text_column(
      connection,
      "SELECT o.title FROM discovery_feedback f JOIN discovery_opportunities o ON o.opportunity_id=f.opportunity_id "
      "WHERE f.verdict='good_candidate' ORDER BY f.created_at DESC LIMIT 4"));
  return seeds;
}

std::string normalize_discovery_query(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  bool pending = false;
  while (i < text.size()) {
    const std::size_t start = i;
    const char32_t cp = ::tw::next_code_point(text, i);
    if (::tw::is_white_space(cp)) {
      // A space is only noted here and written before the next visible character, so leading and
      // trailing runs leave nothing: "  a   b " gives "a b".
      pending = !out.empty();
      continue;
    }
    if (pending) out.push_back(' ');
    pending = false;
    // Copies the original bytes of the code point instead of encoding it again, so everything but
    // white space passes through unchanged.
    out.append(text.substr(start, i - start));
  }
  return out;
}

// Spacing is compared as it stands, which is why the query builders normalize first. Letters
// outside A-Z that differ in case count as different.
bool same_discovery_query(std::string_view a, std::string_view b) { return ascii_iequals(a, b); }

DiscoveryQuerySet build_discovery_queries(std::string_view focus, const DiscoverySeeds& seeds) {
  DiscoveryQuerySet set;
  std::string normalized = normalize_discovery_query(focus);
  // A usable focus replaces seeds and defaults altogether, giving a set of exactly one query. A
  // focus of white space alone falls through to the seeds.
  if (!normalized.empty()) {
    set.queries.push_back(std::move(normalized));
    set.from_focus = true;
    return set;
  }
  add_first_seed_query(set.queries, seeds.theme_names);
  add_first_seed_query(set.queries, seeds.target_context_titles);
  add_first_seed_query(set.queries, seeds.good_candidate_titles);
  // Defaults top the set up to four. Three distinct seeds leave room for one default, and no seeds
  // at all lets in all four.
  for (const auto text : kDefaultDiscoveryQueries) {
    if (set.queries.size() >= 4) break;
    std::string q = normalize_discovery_query(text);
    // Starting from q.empty() makes a blank text count as a repeat, so one flag covers both
    // reasons to skip.
    bool repeat = q.empty();
    for (const auto& have : set.queries) repeat = repeat || same_discovery_query(have, q);
    if (!repeat) set.queries.push_back(std::move(q));
  }
  return set;
}

Outcome<std::vector<std::string>> preflight_discovery_queries(const std::filesystem::path& vault_path,
                                                              const DiscoveryQuerySet& set) {
  std::vector<std::string> out;
  for (const auto& query : set.queries) {
    auto redacted = TW_TRY(privacy::redact_outbound_value(vault_path, query));
    std::string trimmed(::tw::trim_white_space(redacted.text));
    if (trimmed.empty()) {
      // A focus set holds a single text, so losing it leaves nothing to use and the user is told.
      // A blank seed or default is just dropped; if all go, the result is an empty list, which
      // scan_discovery refuses.
      if (set.from_focus) {
        return std::unexpected(AppError::provider(
            "invalid_request", "The discovery focus was empty after privacy preflight. Enter a broader public-safe focus."));
      }
      continue;
    }
    // Checked again because redaction can make two different texts alike.
    bool repeat = false;
    for (const auto& have : out) repeat = repeat || same_discovery_query(have, trimmed);
    if (!repeat) out.push_back(std::move(trimmed));
  }
  return out;
}

// The SQL must return id, label and detail as columns 0, 1 and 2, in that order; kind is stamped
// on every record of the call.
Outcome<std::vector<DiscoveryContextRecord>> load_discovery_context_records(sqlite::Connection& connection,
                                                                            std::string_view sql,
                                                                            std::string_view kind) {
  auto st = TW_DB(connection.prepare(sql));
  std::vector<DiscoveryContextRecord> out;
  while (TW_DB(st.step())) {
    std::string id = TW_TRY(text_column(st, 0));
    std::string label = TW_TRY(text_column(st, 1));
    std::string detail = TW_TRY(text_column(st, 2));
    out.push_back(discovery_context_record(std::string(kind), std::move(id), std::move(label), std::move(detail)));
  }
  return out;
}

Outcome<std::vector<DiscoveryContextRecord>> load_discovery_themes(sqlite::Connection& connection) {
  return load_discovery_context_records(connection,
                                        "SELECT theme_id,name,description FROM themes WHERE status!='retired'", "theme");
}

Outcome<std::vector<DiscoveryContextRecord>> load_discovery_standing(sqlite::Connection& connection) {
  auto stories = TW_TRY(load_discovery_context_records(
      connection, "SELECT story_id,title,summary FROM stories WHERE lifecycle_status!='archived'", "story"));
  // Proof points have no detail here; the constant '' supplies the third column the shared reader
  // expects.
  auto proofs = TW_TRY(load_discovery_context_records(
      connection, "SELECT proof_id,statement,'' FROM proof_points WHERE status!='retired'", "proof_point"));
  // A bullet classified as both a proof point and a seed, the seed developed into a story: the
  // proof point stands for that story, so a card names the story once, whatever its title now.
  auto st = TW_DB(connection.prepare(
      "SELECT p.to_id,l.to_id FROM record_relationships p\n"
      "JOIN record_relationships s ON s.from_type=p.from_type AND s.from_id=p.from_id AND s.to_type='story_seed'\n"
      "JOIN record_relationships l ON l.from_type='story_seed' AND l.from_id=s.to_id\n"
      " AND l.relationship_type='seed_story_lineage' AND l.to_type='story'\n"
      "WHERE p.from_type='source' AND p.to_type='proof_point'"));
  std::unordered_map<std::string, std::string> story_of;
  while (TW_DB(st.step())) {
    std::string proof = TW_TRY(text_column(st, 0));
    std::string story = TW_TRY(text_column(st, 1));
    // emplace keeps the first story found for a proof point and ignores later ones. The query has
    // no ORDER BY, so which row comes first is up to SQLite.
    story_of.emplace(std::move(proof), std::move(story));
  }
  // If source S was classified as proof point P and seed D, and D has lineage to story T, the map
  // holds P to T and P gets same_as = T. Other proof points keep the same_as they were built with.
  // Proof points follow the stories in the returned list.
  for (auto& p : proofs) {
    if (auto it = story_of.find(p.record_id); it != story_of.end()) p.same_as = it->second;
    stories.push_back(std::move(p));
  }
  return stories;
}

Outcome<std::vector<DiscoveryContextRecord>> load_discovery_audience(sqlite::Connection& connection) {
  return load_discovery_context_records(
      connection, "SELECT target_id,title,summary FROM target_contexts WHERE status='active'", "target_context");
}

Outcome<std::vector<DiscoveryContextRecord>> load_recent_topics(sqlite::Connection& connection) {
  return load_discovery_context_records(
      connection,
      "SELECT topic_id,title,summary FROM topic_candidates WHERE status!='retired'\nORDER BY updated_at DESC LIMIT 30",
      "topic");
}

Outcome<std::vector<DiscoveryFeedbackExample>> load_discovery_feedback_examples(sqlite::Connection& connection) {
  auto st = TW_DB(connection.prepare(
      "SELECT f.feedback_id,f.verdict,f.normalized_signals_json\nFROM discovery_feedback f\n"
      "ORDER BY f.created_at DESC LIMIT ?1"));
  // Bounds what a scan learns from to the 40 latest feedback rows, whatever their verdict.
  TW_DB_CHECK(st.bind_int64(1, 40));
  std::vector<DiscoveryFeedbackExample> out;
  while (TW_DB(st.step())) {
    std::string id = TW_TRY(text_column(st, 0));
    std::string verdict = TW_TRY(text_column(st, 1));
    // This is the JSON text that record_discovery_feedback stored, handed on unparsed.
    std::string signals = TW_TRY(text_column(st, 2));
    out.push_back(discovery_feedback_example(std::move(id), std::move(verdict), signals));
  }
  return out;
}

}  // namespace tw::services::discovery
