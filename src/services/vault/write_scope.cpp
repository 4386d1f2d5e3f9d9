/*
 * Begins and commits the vault database's write transaction, and binds texts to a statement and
 * runs its first step, passing any database failure back as an error.
 */
#include "services/vault/write_scope.hpp"

#include "services/vault/db_outcome.hpp"

namespace tw::services {

std::expected<WriteScope, AppError> WriteScope::begin(sqlite::Connection& connection) {
  auto transaction = TW_DB(sqlite::Transaction::begin_immediate(connection));
  return WriteScope{std::move(transaction)};
}

std::expected<void, AppError> WriteScope::commit() {
  TW_DB_CHECK(transaction_.commit());
  return {};
}

std::expected<bool, AppError> step_first(sqlite::Statement& statement, std::initializer_list<std::string_view> texts) {
  // SQLite numbers its parameters from 1, not from 0.
  int index = 1;
  for (std::string_view text : texts) TW_DB_CHECK(statement.bind_text(index++, text));
  return TW_DB(statement.step());
}

}  // namespace tw::services
