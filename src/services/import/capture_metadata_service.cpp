/*
 * Changes the source type of one capture and records the change as an audit event. The stored type
 * and origin are read first; a missing row or a source that was not captured as text ends the call
 * before anything is written. When the type really differs, the row update and the audit insert
 * are committed together, otherwise both are skipped. The result is then read back through
 * capture_service on a fresh connection, so the caller gets the stored state.
 */
#include "services/import/capture_metadata_service.hpp"

#include <nlohmann/json.hpp>

#include "core/clock.hpp"
#include "core/ids.hpp"
#include "core/outcome.hpp"
#include "json/record.hpp"
#include "services/vault/canonical_store.hpp"
#include "services/import/capture_service.hpp"
#include "core/unicode_text.hpp"

namespace tw::services::capture_metadata_service {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view retag_refusal =
    "Only captured text can be re-tagged in place. Imported files keep their original source type because it is "
    "part of import provenance.";

}  // namespace

std::expected<records::CaptureSourceView, AppError> update_capture_source_type(const fs::path& vault_path,
                                                                               std::string_view source_id,
                                                                               records::SourceType source_type) {
  TW_CHECK(open_canonical_store(vault_path));
  // A view into the caller's string, used for every query below, so an id passed with surrounding
  // spaces still finds its row.
  const std::string_view id = ::tw::trim_white_space(source_id);
  if (id.empty()) return std::unexpected(AppError(ErrorKind::InvalidVault, "Capture source ID is required."));
  auto connection = TW_TRY(capture_service::open_capture_connection(vault_path));
  // The enum is turned into its stored spelling so that it can be compared with the column's raw
  // text.
  const std::string new_type(json::enum_text(source_type));
  {
    // The read and the change share one write transaction: the audit's "before" is what the
    // update replaced.
    auto transaction = sqlite::Transaction::begin_immediate(connection);
    if (!transaction) return std::unexpected(sqlite_failure(transaction.error()));
    // Declared outside the inner block because the select has to end before the update, while its
    // value is still needed for the audit details.
    std::string old_type;
    {
      auto statement = connection.prepare("SELECT source_type,source_origin FROM sources WHERE source_id=?1");
      if (!statement) return std::unexpected(sqlite_failure(statement.error()));
      if (auto b = statement->bind_text(1, id); !b) return std::unexpected(sqlite_failure(b.error()));
      auto row = statement->step();
      if (!row) return std::unexpected(sqlite_failure(row.error()));
      if (!*row) return std::unexpected(AppError(ErrorKind::SourceNotFound));
      auto stored_type = TW_TRY(capture_service::text_column(*statement, 0));
      auto origin = TW_TRY(capture_service::text_column(*statement, 1));
      if (origin != "captured_text") return std::unexpected(AppError(ErrorKind::InvalidVault, std::string(retag_refusal)));
      // The old type is kept as plain text and is not parsed, so a row holding an unknown type
      // name can still be given a known one.
      old_type = std::move(stored_type);
    }
    // Choosing the type already stored is a success that leaves updated_at and revision alone and
    // adds no audit event; the transaction then ends without a commit.
    if (old_type != new_type) {
      const std::string changed_at = now_rfc3339();
      auto update = connection.prepare(
          "UPDATE sources SET source_type=?1,updated_at=?2,revision=revision+1 WHERE source_id=?3");
      if (!update) return std::unexpected(sqlite_failure(update.error()));
      if (auto b = update->bind_text(1, new_type); !b) return std::unexpected(sqlite_failure(b.error()));
      if (auto b = update->bind_text(2, changed_at); !b) return std::unexpected(sqlite_failure(b.error()));
      if (auto b = update->bind_text(3, id); !b) return std::unexpected(sqlite_failure(b.error()));
      if (auto done = update->run(); !done) return std::unexpected(sqlite_failure(done.error()));
      // Assigning an empty result lets go of the finished update here rather than at the end of
      // the block, before the audit insert and the commit.
      update = sqlite::Result<sqlite::Statement>{};

      // The audit event carries both type names and shares changed_at with the row, so the two can
      // be matched by time.
      const std::string details = json::write_value_compact(nlohmann::json{{"after", new_type}, {"before", old_type}});
      const std::string audit_id = new_id("audit_");
      auto audit = connection.prepare(
          "INSERT INTO audit_events(audit_id,event_type,record_type,record_id,actor,details_json,occurred_at) "
          "VALUES (?1,'capture_source_type_changed','source',?2,'user',?3,?4)");
      if (!audit) return std::unexpected(sqlite_failure(audit.error()));
      if (auto b = audit->bind_text(1, audit_id); !b) return std::unexpected(sqlite_failure(b.error()));
      if (auto b = audit->bind_text(2, id); !b) return std::unexpected(sqlite_failure(b.error()));
      if (auto b = audit->bind_text(3, details); !b) return std::unexpected(sqlite_failure(b.error()));
      if (auto b = audit->bind_text(4, changed_at); !b) return std::unexpected(sqlite_failure(b.error()));
      if (auto done = audit->run(); !done) return std::unexpected(sqlite_failure(done.error()));
      audit = sqlite::Result<sqlite::Statement>{};
      if (auto committed = transaction->commit(); !committed) return std::unexpected(sqlite_failure(committed.error()));
    }
  }
  // The working connection is closed first because the read below opens its own. An error from
  // that read does not undo the committed change.
  connection.close();
  return capture_service::get_capture_source(vault_path, id);
}

}  // namespace tw::services::capture_metadata_service
