/*
 * Saves short texts as source rows, reads them back as views and turns them into role records such
 * as story seeds or proof points. Saving runs a privacy scan under the vault's write lock, then
 * inserts the row and an audit event in one transaction. Classifying finds the capture, looks for
 * an earlier link of the same role and, if there is none, writes the role record, the link and an
 * audit event together. Reads go through one positional row reader and one view builder, which the
 * catalogue uses too. Failures travel back as AppError values.
 */
#include "services/import/capture_service.hpp"

#include <openssl/evp.h>
#include <sqlite3.h>

#include <array>

#include <nlohmann/json.hpp>

#include "core/clock.hpp"
#include "core/hex.hpp"
#include "core/ids.hpp"
#include "core/outcome.hpp"
#include "core/text_lines.hpp"
#include "json/record.hpp"
#include "services/vault/canonical_store.hpp"
#include "services/import/capture_catalog_service.hpp"
#include "services/import/source_import.hpp"
#include "services/privacy/scan_session.hpp"
#include "services/vault/vault_lock.hpp"
#include "core/unicode_text.hpp"
#include "services/vault/row_queries.hpp"

namespace tw::services::capture_service {
namespace fs = std::filesystem;
using records::CaptureRole;
using ::tw::count_scalars;
using ::tw::split_white_space;
using ::tw::trim_white_space;

namespace {

AppError db_error(const sqlite::Error& error) { return sqlite_failure(error); }

// Gives 64 lower-case hex digits: SHA-256 yields 32 bytes, and size, set by EVP_Digest, keeps the
// unused rest of the larger buffer out of the text.
std::string sha256_hex(std::string_view bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha256(), nullptr);
  return lower_hex(std::span<const unsigned char>(digest.data(), size));
}

// Keeps the key in the JSON with a null value when there is no text, instead of leaving the key
// out.
nlohmann::json text_or_null(const std::optional<std::string>& text) {
  return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

// A capture has no file behind it, so the path and original file name are empty strings and the
// text itself goes into captured_text. ?6 is used twice, giving a new row equal imported_at and
// updated_at values.
constexpr std::string_view insert_capture_sql =
    "INSERT INTO sources(source_id,source_type,display_name,stored_path,original_file_name,media_type,byte_size,"
    "content_hash,lifecycle_status,imported_at,updated_at,extraction_json,privacy_json,provenance_json,tags_json,"
    "revision,source_origin,captured_text) "
    "VALUES (?1,?2,?3,'','','text/plain',?4,?5,'active',?6,?6,?7,?8,?9,'[]',1,'captured_text',?10)";

constexpr std::string_view insert_audit_sql =
    "INSERT INTO audit_events(audit_id,event_type,record_type,record_id,actor,details_json,occurred_at) "
    "VALUES (?1,?2,?3,?4,'user',?5,?6)";

// The origin test makes an imported file's id look like a missing row, so callers answer
// SourceNotFound for it. The six columns follow the order read_capture_row expects.
constexpr std::string_view select_capture_sql =
    "SELECT source_id,source_type,display_name,COALESCE(captured_text,''),imported_at,updated_at FROM sources "
    "WHERE source_id=?1 AND source_origin='captured_text'";

// NOT EXISTS looks for a link whose type matches the prefix pattern, whatever role follows it. A
// capture linked only under a type the catalogue does not know is therefore absent here, while the
// catalogue lists it without classifications.
constexpr std::string_view select_unclassified_sql =
    "SELECT s.source_id,s.source_type,s.display_name,COALESCE(s.captured_text,''),s.imported_at,s.updated_at "
    "FROM sources s WHERE s.source_origin='captured_text' AND NOT EXISTS (SELECT 1 FROM record_relationships r "
    "WHERE r.from_type='source' AND r.from_id=s.source_id AND r.relationship_type LIKE ?1 ESCAPE '\\') "
    "ORDER BY s.imported_at DESC LIMIT ?2";

constexpr std::string_view select_existing_link_sql =
    "SELECT to_id FROM record_relationships WHERE from_type='source' AND from_id=?1 AND relationship_type=?2 LIMIT 1";

constexpr std::string_view insert_link_sql =
    "INSERT INTO record_relationships(relationship_id,from_type,from_id,relationship_type,to_type,to_id,"
    "provenance_json,created_at) VALUES (?1,'source',?2,?3,?4,?5,?6,?7)";

// The name is stored in several places: as the link's to_type, as the audit's record_type and,
// after "capture_", as the link type. Changing one would cut existing links off from the lookup in
// classify_capture_source.
struct RoleTarget {
  std::string_view name;
  std::string_view id_prefix;
};

RoleTarget role_target(CaptureRole role) {
  switch (role) {
    case CaptureRole::story_seed: return {"story_seed", "seed_"};
    case CaptureRole::proof_point: return {"proof_point", "proof_"};
    case CaptureRole::topic_candidate: return {"topic_candidate", "topic_"};
    case CaptureRole::inspiration: return {"inspiration", "inspiration_"};
    case CaptureRole::target_context: break;
  }
  // target_context is answered after the switch, so the function returns a value on every path,
  // even for a value outside the enum.
  return {"target_context", "target_"};
}

// Binds texts to ?1..?n.
template <class... Texts>
sqlite::Result<> bind_texts(sqlite::Statement& statement, const Texts&... texts) {
  // The fold runs left to right and stops binding at the first failure: once result holds an
  // error, the conditional passes it on and index no longer moves. With three texts, ?1, ?2 and ?3
  // are bound in that order, so arguments must follow the SQL's numbering.
  int index = 0;
  sqlite::Result<> result;
  ((result = result ? statement.bind_text(++index, std::string_view{texts}) : result), ...);
  return result;
}

std::expected<void, AppError> run_statement(sqlite::Connection& connection, std::string_view sql,
                                            const auto& bind) {
  // The statement lives only for this call, so it is gone before the caller commits. The bind
  // callback must answer a result that can be tested, and its error is turned into an AppError
  // here.
  auto statement = connection.prepare(sql);
  if (!statement) return std::unexpected(db_error(statement.error()));
  if (auto bound = bind(*statement); !bound) return std::unexpected(db_error(bound.error()));
  if (auto done = statement->run(); !done) return std::unexpected(db_error(done.error()));
  return {};
}

// Answers the new event's id.
std::expected<std::string, AppError> insert_audit(sqlite::Connection& connection, std::string_view event_type,
                                                  std::string_view record_type, std::string_view record_id,
                                                  std::string_view details, std::string_view time) {
  std::string audit_id = new_id("audit_");
  TW_CHECK(run_statement(connection, insert_audit_sql, [&](sqlite::Statement& s) {
    return bind_texts(s, audit_id, event_type, record_type, record_id, details, time);
  }));
  return audit_id;
}

// The role's record, filled from the capture.
std::expected<void, AppError> insert_role_record(sqlite::Connection& connection, CaptureRole role,
                                                 std::string_view target_id, std::string_view source_id,
                                                 const CaptureRow& capture, records::SourceType source_type,
                                                 std::string_view provenance, std::string_view time) {
  // Story seeds, proof points and topic candidates copy the capture's text into their own row, so
  // they do not follow later changes to the source. Inspirations and target contexts store the
  // source_id and the title instead, with empty notes.
  switch (role) {
    case CaptureRole::story_seed:
      return run_statement(connection,
                           "INSERT INTO story_seeds(seed_id,title,summary,status,provenance_json,created_at,updated_at,"
                           "revision) VALUES (?1,?2,?3,'captured',?4,?5,?5,1)",
                           [&](sqlite::Statement& s) {
                             return bind_texts(s, target_id, capture.display_name, capture.text, provenance, time);
                           });
    case CaptureRole::proof_point:
      // A proof point has no title column here, so the display name is unused and the full text
      // becomes the statement.
      return run_statement(connection,
                           "INSERT INTO proof_points(proof_id,statement,status,provenance_json,created_at,updated_at,"
                           "revision) VALUES (?1,?2,'candidate',?3,?4,?4,1)",
                           [&](sqlite::Statement& s) { return bind_texts(s, target_id, capture.text, provenance, time); });
    case CaptureRole::topic_candidate:
      return run_statement(connection,
                           "INSERT INTO topic_candidates(topic_id,title,summary,status,provenance_json,created_at,"
                           "updated_at,revision) VALUES (?1,?2,?3,'captured',?4,?5,?5,1)",
                           [&](sqlite::Statement& s) {
                             return bind_texts(s, target_id, capture.display_name, capture.text, provenance, time);
                           });
    case CaptureRole::inspiration:
      return run_statement(connection,
                           "INSERT INTO inspirations(inspiration_id,source_id,title,notes,status,provenance_json,"
                           "created_at,updated_at,revision) VALUES (?1,?2,?3,'','saved',?4,?5,?5,1)",
                           [&](sqlite::Statement& s) {
                             return bind_texts(s, target_id, source_id, capture.display_name, provenance, time);
                           });
    case CaptureRole::target_context: break;
  }
  // This is the one role for which the source type matters: a capture tagged job_description gives
  // a context of that type, and any other type gives captured_context.
  const std::string_view context_type =
      source_type == records::SourceType::job_description ? "job_description" : "captured_context";
  return run_statement(connection,
                       "INSERT INTO target_contexts(target_id,source_id,context_type,title,notes,status,provenance_json,"
                       "created_at,updated_at,revision) VALUES (?1,?2,?3,?4,'','active',?5,?6,?6,1)",
                       [&](sqlite::Statement& s) {
                         return bind_texts(s, target_id, source_id, context_type, capture.display_name, provenance, time);
                       });
}

// Three outcomes are kept apart: an error when the query or a column fails, an empty optional when
// no capture has this id, and the row otherwise.
std::expected<std::optional<CaptureRow>, AppError> find_capture(sqlite::Connection& connection,
                                                                std::string_view source_id) {
  auto statement = connection.prepare(select_capture_sql);
  if (!statement) return std::unexpected(db_error(statement.error()));
  if (auto bound = statement->bind_text(1, source_id); !bound) return std::unexpected(db_error(bound.error()));
  auto row = statement->step();
  if (!row) return std::unexpected(db_error(row.error()));
  if (!*row) return std::optional<CaptureRow>{};
  auto capture = TW_TRY(read_capture_row(*statement));
  return std::optional{std::move(capture)};
}

}  // namespace

// For proof_point this gives "capture_proof_point", the exact string role_of_link in the catalogue
// must recognise.
std::string capture_link_type(CaptureRole role) { return "capture_" + std::string(role_target(role).name); }

std::string capture_display_name(std::string_view text) {
  std::string_view line;
  std::size_t start = 0;
  // The comparison includes text.size(), so an empty text still gets one pass. A line that was not
  // ended by a line break is the last one and stops the search. For "\n\n Hello   world" the third
  // line is chosen and becomes "Hello world".
  while (start <= text.size()) {
    const LineSpan candidate = line_at(text, start);
    if (!trim_white_space(candidate.text).empty()) {
      line = candidate.text;
      break;
    }
    if (!candidate.ended) break;
    start = candidate.next;
  }
  // Adding the space before each piece except the first leaves none at either end. If no line has
  // visible text, the name stays empty.
  std::string joined;
  for (const std::string_view piece : split_white_space(line)) {
    if (!joined.empty()) joined += ' ';
    joined += piece;
  }
  // The limit counts characters, not bytes: exactly 90 are returned whole, while 91 become 87 plus
  // three dots, which is 90 again.
  if (count_scalars(joined) <= 90) return joined;
  // The byte offset of the 88th character.
  std::size_t seen = 0;
  std::size_t cut = 0;
  for (; cut < joined.size(); ++cut) {
    // UTF-8 continuation bytes have the top bits 10 and are passed over, so seen counts only first
    // bytes and the cut cannot split a character. The loop stops with 87 characters behind it:
    // offset 87 for plain ASCII, 174 if each character takes two bytes.
    if ((static_cast<unsigned char>(joined[cut]) & 0xC0) != 0x80 && seen++ == 87) break;
  }
  return joined.substr(0, cut) + "...";
}

std::expected<records::SourceType, AppError> parse_stored_source_type(std::string_view stored) {
  // The text comes from the database, so it may hold a name the enum does not have; that is
  // reported as an error and no default type is put in its place.
  auto type = json::enum_from_text<records::SourceType>(stored);
  if (!type) {
    return std::unexpected(AppError(ErrorKind::InvalidVault, "Unknown canonical source type " + std::string(stored) + "."));
  }
  return *type;
}

std::expected<records::CaptureSourceView, AppError> build_capture_view(
    CaptureRow row, std::vector<records::CaptureClassification> classifications) {
  // The type is parsed before anything is moved out of the row. The initialiser below is
  // positional, so its order has to follow the fields of CaptureSourceView.
  auto type = TW_TRY(parse_stored_source_type(row.source_type));
  return records::CaptureSourceView{std::move(row.source_id), type,
                                    std::move(row.display_name), std::move(row.text),
                                    std::move(row.imported_at), std::move(row.updated_at),
                                    std::move(classifications)};
}

// Does not check the store itself; each caller runs open_canonical_store on the same path first.
std::expected<sqlite::Connection, AppError> open_capture_connection(const fs::path& vault_path) {
  return open_canonical_connection(vault_path);
}

std::expected<std::string, AppError> text_column(const sqlite::Statement& statement, int index) {
  // The storage class is tested before the value is fetched because SQLite would otherwise convert
  // a number to text or hand back nothing for NULL. The statement must be standing on a row.
  if (statement.column_type(index) != SQLITE_TEXT) {
    return std::unexpected(AppError::sqlite(SQLITE_MISMATCH, "Invalid column type at index: " + std::to_string(index)));
  }
  return std::string(statement.column_text(index));
}

std::expected<CaptureRow, AppError> read_capture_row(const sqlite::Statement& statement) {
  CaptureRow row;
  // The pointers are in select order, so entry i receives column i. A reordered query would
  // compile and fill the wrong fields, since all six are strings.
  std::string* columns[] = {&row.source_id, &row.source_type, &row.display_name,
                            &row.text,      &row.imported_at, &row.updated_at};
  for (int i = 0; i < 6; ++i) {
    auto text = TW_TRY(text_column(statement, i));
    *columns[i] = std::move(text);
  }
  return row;
}

std::expected<records::CaptureSourceView, AppError> create_capture_source(const fs::path& vault_path,
                                                                          std::string_view text,
                                                                          records::SourceType source_type) {
  TW_CHECK(open_canonical_store(vault_path));
  // Trimming is used only for this test. The text is scanned, hashed and stored exactly as passed,
  // with its outer white space.
  if (trim_white_space(text).empty()) return std::unexpected(AppError(ErrorKind::InvalidVault, "Capture text cannot be empty."));
  auto connection = TW_TRY(open_capture_connection(vault_path));

  // The id is made before the scan because the scan records its findings against it, well before
  // the row exists.
  const std::string source_id = new_id("source_");
  const std::string saved_at = now_rfc3339();
  const std::string display_name = capture_display_name(text);
  const std::string type_name(json::enum_text(source_type));
  // characterCount counts characters, while byte_size in the row counts bytes: a text of one "é"
  // in UTF-8 gives 1 and 2.
  const std::string extraction = json::write_value_compact(nlohmann::json{{"characterCount", count_scalars(text)},
                                                                          {"error", nullptr},
                                                                          {"extractorVersion", "capture-text-v1"},
                                                                          {"status", "complete"},
                                                                          {"textPath", nullptr},
                                                                          {"warnings", nlohmann::json::array()}});
  // Scanned like an imported source, under the vault's lock up to the row's commit: the registry
  // and the review items are written before the row that names them.
  auto lock = TW_TRY(VaultWriteLock::acquire(vault_path));
  auto session = TW_TRY(privacy::ScanSession::open(lock, vault_path));
  // Entities and projects are scanned in the same session and saved once. An error in either scan
  // returns before save() and before the database transaction is opened.
  const auto entities = TW_TRY(session.scan_entities("source", source_id, text));
  const auto projects = TW_TRY(session.scan_projects("source", source_id, text));
  TW_CHECK(session.save());
  // The two scans are merged into one state, since the row has a single privacy_json column for
  // the review item ids, version, time and status.
  const auto scanned = import::merge_scan_states(entities, projects);
  const std::string privacy = json::write_value_compact(nlohmann::json{{"reviewItemIds", scanned.review_item_ids},
                                                                       {"scanVersion", text_or_null(scanned.scan_version)},
                                                                       {"scannedAt", text_or_null(scanned.scanned_at)},
                                                                       {"status", std::string(json::enum_text(scanned.status))}});
  const std::string provenance =
      json::write_value_compact(nlohmann::json{{"creationActor", "user"}, {"importMethod", "capture_text"}});
  const std::string details = json::write_value_compact(nlohmann::json{{"sourceType", type_name}});
  const std::string hash = sha256_hex(text);

  // The row and its audit event commit together.
  auto transaction = sqlite::Transaction::begin_immediate(connection);
  if (!transaction) return std::unexpected(db_error(transaction.error()));
  TW_CHECK(run_statement(connection, insert_capture_sql, [&](sqlite::Statement& s) -> sqlite::Result<> {
    // The first three values are texts and go through bind_texts. ?4 is an integer, so the
    // remaining parameters are bound with explicit numbers.
    if (auto b = bind_texts(s, source_id, type_name, display_name); !b) return b;
    if (auto b = s.bind_int64(4, static_cast<std::int64_t>(text.size())); !b) return b;
    if (auto b = s.bind_text(5, hash); !b) return b;
    if (auto b = s.bind_text(6, saved_at); !b) return b;
    if (auto b = s.bind_text(7, extraction); !b) return b;
    if (auto b = s.bind_text(8, privacy); !b) return b;
    if (auto b = s.bind_text(9, provenance); !b) return b;
    return s.bind_text(10, text);
  }));
  // The id is kept because the lock is settled against this event while the transaction is still
  // open. The insert has to come before that step, and the commit after it.
  const std::string audit_id = TW_TRY(insert_audit(connection, "capture_saved", "source", source_id, details, saved_at));
  // The scan's files stand exactly when the row does.
  TW_CHECK(lock.settle_with_audit_event(audit_id));
  if (auto committed = transaction->commit(); !committed) return std::unexpected(db_error(committed.error()));
  // Reached only once the database commit has succeeded. Moving it earlier would let the lock's
  // work be confirmed for a row that could still be rolled back.
  lock.commit();
  // The working connection is closed before the read opens another, so the returned view is built
  // from the committed row.
  connection.close();
  return get_capture_source(vault_path, source_id);
}

std::expected<records::CaptureSourceView, AppError> get_capture_source(const fs::path& vault_path,
                                                                       std::string_view source_id) {
  TW_CHECK(open_canonical_store(vault_path));
  auto connection = TW_TRY(open_capture_connection(vault_path));
  // The row and its links are read through one connection but not inside an explicit transaction,
  // so they are two separate reads.
  auto capture = TW_TRY(find_capture(connection, source_id));
  if (!capture) return std::unexpected(AppError(ErrorKind::SourceNotFound));
  auto classifications = TW_TRY(capture_catalog_service::load_capture_classifications(connection, source_id));
  return build_capture_view(std::move(*capture), std::move(classifications));
}

std::expected<std::vector<records::CaptureSourceView>, AppError> list_unclassified_captures(const fs::path& vault_path,
                                                                                            std::uint32_t limit) {
  TW_CHECK(open_canonical_store(vault_path));
  auto connection = TW_TRY(open_capture_connection(vault_path));
  // Limits are pulled into range, not refused: 0 becomes 1, 25 stays 25 and 250 becomes 100.
  const std::int64_t bounded = limit == 0 ? 1 : limit > 100 ? 100 : limit;
  auto statement = connection.prepare(select_unclassified_sql);
  if (!statement) return std::unexpected(db_error(statement.error()));
  if (auto b = statement->bind_text(1, like_prefix_pattern("capture_")); !b) return std::unexpected(db_error(b.error()));
  if (auto b = statement->bind_int64(2, bounded); !b) return std::unexpected(db_error(b.error()));
  std::vector<records::CaptureSourceView> views;
  for (;;) {
    auto row = statement->step();
    if (!row) return std::unexpected(db_error(row.error()));
    if (!*row) break;
    auto capture = TW_TRY(read_capture_row(*statement));
    // The empty list needs no link query, because the select has already left out captures that
    // have a matching link.
    auto view = TW_TRY(build_capture_view(std::move(capture), {}));
    views.push_back(std::move(view));
  }
  return views;
}

std::expected<records::CaptureClassificationResult, AppError> classify_capture_source(const fs::path& vault_path,
                                                                                      std::string_view source_id,
                                                                                      CaptureRole role) {
  TW_CHECK(open_canonical_store(vault_path));
  auto connection = TW_TRY(open_capture_connection(vault_path));
  const RoleTarget target = role_target(role);
  const std::string link_type = capture_link_type(role);

  // The check and the three inserts share one write transaction, so two callers cannot both
  // classify the same capture under one role. Every early return rolls it back.
  auto transaction = sqlite::Transaction::begin_immediate(connection);
  if (!transaction) return std::unexpected(db_error(transaction.error()));
  // The capture is read inside the transaction, so the text copied into the role record is the
  // text stored at the moment of classification.
  auto capture = TW_TRY(find_capture(connection, source_id));
  if (!capture) return std::unexpected(AppError(ErrorKind::SourceNotFound));

  {
    auto existing = connection.prepare(select_existing_link_sql);
    if (!existing) return std::unexpected(db_error(existing.error()));
    if (auto b = bind_texts(*existing, source_id, link_type); !b) return std::unexpected(db_error(b.error()));
    auto row = existing->step();
    if (!row) return std::unexpected(db_error(row.error()));
    // Repeating a role is not an error: the id of the record already linked is returned with
    // false, and nothing is written. A different role has another link_type, so one capture can
    // hold several roles.
    if (*row) {
      auto to_id = TW_TRY(text_column(*existing, 0));
      return records::CaptureClassificationResult{std::string(source_id), std::string(target.name), std::move(to_id), false};
    }
  }

  // Parsed for every role, although only target_context uses the result, so a capture with an
  // unknown stored type cannot be classified at all.
  auto source_type = TW_TRY(parse_stored_source_type(capture->source_type));
  // One timestamp is shared by the role record, the link and the audit event, which ties the three
  // together.
  const std::string classified_at = now_rfc3339();
  const std::string provenance = json::write_value_compact(
      nlohmann::json{{"captureRole", target.name}, {"creationActor", "user"}, {"sourceId", source_id}});
  // The prefix marks the kind of record, for example "proof_" for a proof point. The same id goes
  // into the record, the link's to_id and the audit event.
  const std::string target_id = new_id(target.id_prefix);
  TW_CHECK(insert_role_record(connection, role, target_id, source_id, *capture, source_type, provenance,
                              classified_at));
  const std::string relationship_id = new_id("relationship_");
  const std::string link_provenance = json::write_value_compact(nlohmann::json{{"creationActor", "user"}});
  if (auto done = run_statement(connection, insert_link_sql,
                                [&](sqlite::Statement& s) {
                                  return bind_texts(s, relationship_id, source_id, link_type, target.name, target_id,
                                                    link_provenance, classified_at);
                                });
      !done) {
    return std::unexpected(std::move(done.error()));
  }
  const std::string details = json::write_value_compact(nlohmann::json{{"role", target.name}, {"sourceId", source_id}});
  // The audit event is filed under the new role record, not the capture, so the capture's id is
  // kept in the details.
  TW_CHECK(insert_audit(connection, "capture_classified", target.name, target_id, details, classified_at));
  if (auto committed = transaction->commit(); !committed) return std::unexpected(db_error(committed.error()));
  // The final true tells the caller that this call created the record, in contrast to the false
  // returned for an existing link.
  return records::CaptureClassificationResult{std::string(source_id), std::string(target.name), target_id, true};
}

}  // namespace tw::services::capture_service
