/*
 * Creates, updates and lists writing rules. Both write commands trim and require the name and
 * instruction before opening a connection, then make the change and its audit event in one
 * WriteScope and read the rule back after the commit. Single loads and the list share one column
 * list and one row reader, and writing_rule_move_allowed decides which status changes an update
 * may make.
 */
#include "services/voice/writing_rules.hpp"

#include <nlohmann/json.hpp>

#include "core/ids.hpp"
#include "services/vault/db_outcome.hpp"

namespace tw::services::voice {

namespace {

using Status = records::WritingRuleStatus;

// read_writing_rule_row picks columns by position, so this order and its indexes 0 to 6 must
// change together. The closing newline separates the columns from the FROM clause that each query
// adds.
constexpr std::string_view select_columns = "SELECT rule_id,name,instruction,status,created_at,updated_at,revision\n";

Outcome<records::WritingRuleView> read_writing_rule_row(const sqlite::Statement& row) {
  records::WritingRuleView view;
  const std::string status = TW_TRY(text_column(row, 3));
  auto parsed = json::enum_from_text<Status>(status);
  // A stored word outside the enumeration is an error rather than a default, so one such row also
  // fails the whole list.
  if (!parsed) return std::unexpected(unknown_word_error(3, status));
  view.status = *parsed;
  view.rule_id = TW_TRY(text_column(row, 0));
  view.name = TW_TRY(text_column(row, 1));
  view.instruction = TW_TRY(text_column(row, 2));
  view.created_at = TW_TRY(text_column(row, 4));
  view.updated_at = TW_TRY(text_column(row, 5));
  view.revision = TW_TRY(u32_column(row, 6));
  return view;
}

}  // namespace

bool writing_rule_move_allowed(Status from, Status to) {
  // An unchanged status passes first, so an update can edit the texts alone, even of a retired
  // rule, for which every other move is refused.
  if (from == to) return true;
  switch (from) {
    // No case leads back to proposed, and a proposed rule can't be disabled before it has been
    // active.
    case Status::proposed: return to == Status::active || to == Status::retired;
    case Status::active: return to == Status::disabled || to == Status::retired;
    case Status::disabled: return to == Status::active || to == Status::retired;
    case Status::retired: return false;
  }
  return false;
}

Outcome<records::WritingRuleView> load_writing_rule(sqlite::Connection& connection, std::string_view rule_id) {
  auto statement = TW_DB(connection.prepare(std::string{select_columns} + "             FROM writing_rules WHERE rule_id=?1"));
  if (!TW_TRY(step_first(statement, {rule_id}))) {
    return std::unexpected(voice_refusal("Writing Rule " + std::string{rule_id} + " was not found."));
  }
  return read_writing_rule_row(statement);
}

Outcome<std::vector<records::WritingRuleView>> list_writing_rules(const std::filesystem::path& vault_path) {
  auto db = TW_TRY(open_checked_voice_profile_db(vault_path));
  // The CASE gives active 0, proposed 1, disabled 2 and the rest 3, because sorting by the status
  // words would put disabled before proposed.
  auto statement = TW_DB(db.prepare(std::string{select_columns} +
                                  "         FROM writing_rules ORDER BY CASE status WHEN 'active' THEN 0 WHEN "
                                  "'proposed' THEN 1 WHEN 'disabled' THEN 2 ELSE 3 END,updated_at DESC"));
  std::vector<records::WritingRuleView> views;
  while (TW_DB(statement.step())) views.push_back(TW_TRY(read_writing_rule_row(statement)));
  return views;
}

Outcome<> insert_proposed_writing_rule(sqlite::Connection& connection, std::string_view rule_id,
                                       std::string_view name, std::string_view instruction,
                                       std::string_view provenance_json, std::string_view now) {
  // ?5 fills both created_at and updated_at, so a new rule starts with equal times and revision 1.
  // The transaction and the audit event are left to the caller.
  return run_with(connection,
                  "INSERT INTO writing_rules(rule_id,name,instruction,status,provenance_json,created_at,updated_at,"
                  "revision)\n         VALUES (?1,?2,?3,'proposed',?4,?5,?5,1)",
                  {rule_id, name, instruction, provenance_json, now});
}

Outcome<records::WritingRuleView> create_writing_rule(const std::filesystem::path& vault_path,
                                                      const records::CreateWritingRuleRequest& request) {
  TW_CHECK(open_canonical_store(vault_path));
  const std::string name = TW_TRY(required_text(request.name, "Writing Rule name"));
  const std::string instruction = TW_TRY(required_text(request.instruction, "Writing Rule instruction"));
  auto db = TW_TRY(open_voice_profile_db(vault_path));
  const std::string id = new_id("rule_");
  const std::string now = voice_timestamp();
  auto scope = TW_TRY(WriteScope::begin(db));
  TW_CHECK(insert_proposed_writing_rule(db, id, name, instruction,
                                      R"({"creationActor":"user","source":"explicit_user_instruction"})", now));
  TW_CHECK(record_voice_profile_audit_event(db, "writing_rule_created", "writing_rule", id, {{"status", "proposed"}},
                                          now));
  TW_CHECK(scope.commit());
  return load_writing_rule(db, id);
}

Outcome<records::WritingRuleView> update_writing_rule(const std::filesystem::path& vault_path,
                                                      const records::UpdateWritingRuleRequest& request) {
  TW_CHECK(open_canonical_store(vault_path));
  const std::string name = TW_TRY(required_text(request.name, "Writing Rule name"));
  const std::string instruction = TW_TRY(required_text(request.instruction, "Writing Rule instruction"));
  auto db = TW_TRY(open_voice_profile_db(vault_path));
  auto scope = TW_TRY(WriteScope::begin(db));
  // Loaded inside the write scope, so the status checked is the one the update replaces; an
  // unknown rule_id is refused here, before the UPDATE could match no row.
  const auto loaded = TW_TRY(load_writing_rule(db, request.rule_id));
  const std::string_view from = json::enum_text(loaded.status);
  const std::string_view to = json::enum_text(request.status);
  if (!writing_rule_move_allowed(loaded.status, request.status)) {
    return std::unexpected(voice_refusal("Writing Rule cannot move from " + std::string{from} + " to " +
                                         std::string{to} + " through the normal path."));
  }
  const std::string now = voice_timestamp();
  // SQL raises the revision from the stored value on each accepted update, even one that leaves
  // the texts and status as they were.
  TW_CHECK(run_with(db,
                  "UPDATE writing_rules SET name=?2,instruction=?3,status=?4,updated_at=?5,revision=revision+1\n"
                  "         WHERE rule_id=?1",
                  {request.rule_id, name, instruction, to, now}));
  TW_CHECK(record_voice_profile_audit_event(db, "writing_rule_updated", "writing_rule", request.rule_id,
                                          {{"from", from}, {"to", to}}, now));
  TW_CHECK(scope.commit());
  return load_writing_rule(db, request.rule_id);
}

}  // namespace tw::services::voice
