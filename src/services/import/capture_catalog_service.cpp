/*
 * Reads stored captures back out of the vault database and pairs each with the records it has been
 * linked to. Listing works in two passes over one connection: the capture rows are collected
 * first, then a separate link query runs for each row before the two are joined into a view.
 * Nothing is written through these queries. The link loader works on a connection its caller has
 * already opened, which is how the single-capture read in capture_service shares it.
 */
#include "services/import/capture_catalog_service.hpp"

#include "core/outcome.hpp"
#include "services/vault/canonical_store.hpp"
#include "services/import/capture_service.hpp"
#include "services/vault/row_queries.hpp"

namespace tw::services::capture_catalog_service {
namespace fs = std::filesystem;
using records::CaptureRole;

namespace {

// Column order must match read_capture_row, which reads by position. COALESCE turns a NULL
// captured_text into an empty string, since text_column would reject the NULL.
constexpr std::string_view select_captures_sql =
    "SELECT source_id,source_type,display_name,COALESCE(captured_text,''),imported_at,updated_at FROM sources "
    "WHERE source_origin='captured_text' ORDER BY imported_at DESC, source_id ASC LIMIT ?1";

// In LIKE a bare underscore matches any one character, so the ESCAPE clause is what lets the
// pattern hold the underscore of "capture_" literally.
constexpr std::string_view select_links_sql =
    "SELECT relationship_type,to_id FROM record_relationships WHERE from_type='source' AND from_id=?1 "
    "AND relationship_type LIKE ?2 ESCAPE '\\' ORDER BY created_at ASC";

// These strings must stay equal to what capture_link_type builds on the writing side. A role added
// there but not here would be stored yet left out of the loaded list.
std::optional<CaptureRole> role_of_link(std::string_view type) {
  if (type == "capture_story_seed") return CaptureRole::story_seed;
  if (type == "capture_proof_point") return CaptureRole::proof_point;
  if (type == "capture_topic_candidate") return CaptureRole::topic_candidate;
  if (type == "capture_inspiration") return CaptureRole::inspiration;
  if (type == "capture_target_context") return CaptureRole::target_context;
  return std::nullopt;
}

}  // namespace

std::expected<std::vector<records::CaptureClassification>, AppError> load_capture_classifications(
    sqlite::Connection& connection, std::string_view source_id) {
  auto statement = connection.prepare(select_links_sql);
  if (!statement) return std::unexpected(sqlite_failure(statement.error()));
  if (auto b = statement->bind_text(1, source_id); !b) return std::unexpected(sqlite_failure(b.error()));
  if (auto b = statement->bind_text(2, like_prefix_pattern("capture_")); !b) {
    return std::unexpected(sqlite_failure(b.error()));
  }
  std::vector<records::CaptureClassification> out;
  for (;;) {
    auto row = statement->step();
    if (!row) return std::unexpected(sqlite_failure(row.error()));
    if (!*row) break;
    // Both columns are read before the role is looked up, so a to_id that is not text fails the
    // load even on a link that would be skipped.
    auto type = TW_TRY(capture_service::text_column(*statement, 0));
    auto to_id = TW_TRY(capture_service::text_column(*statement, 1));
    if (const auto role = role_of_link(type)) out.push_back({*role, std::move(to_id)});
  }
  return out;
}

std::expected<std::vector<records::CaptureSourceView>, AppError> list_captures(const fs::path& vault_path,
                                                                               std::uint32_t limit) {
  TW_CHECK(open_canonical_store(vault_path));
  auto connection = TW_TRY(capture_service::open_capture_connection(vault_path));
  // Limits outside the range are pulled in rather than refused: 0 becomes 1, 40 stays 40 and 900
  // becomes 500.
  const std::int64_t bounded = limit == 0 ? 1 : limit > 500 ? 500 : limit;

  // Rows are gathered in a block of their own so that the row query is finished before the link
  // queries start on the same connection.
  std::vector<capture_service::CaptureRow> rows;
  {
    auto statement = connection.prepare(select_captures_sql);
    if (!statement) return std::unexpected(sqlite_failure(statement.error()));
    if (auto b = statement->bind_int64(1, bounded); !b) return std::unexpected(sqlite_failure(b.error()));
    for (;;) {
      auto row = statement->step();
      if (!row) return std::unexpected(sqlite_failure(row.error()));
      if (!*row) break;
      auto capture = TW_TRY(capture_service::read_capture_row(*statement));
      rows.push_back(std::move(capture));
    }
  }
  std::vector<records::CaptureSourceView> views;
  views.reserve(rows.size());
  for (auto& row : rows) {
    auto classifications = TW_TRY(load_capture_classifications(connection, row.source_id));
    // An unknown stored source type fails the whole list instead of dropping one row. The row is
    // moved from here on, so its id has to be used before this call.
    auto view = TW_TRY(capture_service::build_capture_view(std::move(row), std::move(classifications)));
    views.push_back(std::move(view));
  }
  return views;
}

}  // namespace tw::services::capture_catalog_service
