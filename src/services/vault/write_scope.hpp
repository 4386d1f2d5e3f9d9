#pragma once
// The write transaction of a command that writes the vault database, and the one-row step of
// the services that bind their texts by number.

#include <expected>
#include <initializer_list>
#include <string_view>
#include <utility>

#include "core/app_error.hpp"
#include "services/vault/sqlite_db.hpp"

namespace tw::services {

// One write transaction, taken with BEGIN IMMEDIATE; rolled back unless committed.
class WriteScope {
 public:
  static std::expected<WriteScope, AppError> begin(sqlite::Connection& connection);
  std::expected<void, AppError> commit();
  // Ends a transaction that wrote nothing.
  void rollback() noexcept { transaction_.rollback(); }

 private:
  explicit WriteScope(sqlite::Transaction transaction) : transaction_(std::move(transaction)) {}
  sqlite::Transaction transaction_;
};

// Binds texts ?1..?n, steps once: true when a row is there.
std::expected<bool, AppError> step_first(sqlite::Statement& statement, std::initializer_list<std::string_view> texts);

}  // namespace tw::services
