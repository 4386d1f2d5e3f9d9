/*
 * Turns a failed database result into an early return from the calling function, so both macros
 * fit only functions returning a std::expected that accepts the converted error.
 */
#pragma once
// TW_DB(e) / TW_DB_CHECK(e): TW_TRY and TW_CHECK for an sqlite::Result, whose error becomes
// the application's `sqlite_error`.

#include "core/outcome.hpp"
#include "services/vault/canonical_store.hpp"

// A GNU statement expression: its last line is its value, so a move-only result can initialise a
// variable.
#define TW_DB(expr)                                                                    \
  ({                                                                                   \
    auto tw_db_result_ = (expr);                                                       \
    if (!tw_db_result_) return std::unexpected(::tw::services::sqlite_failure(tw_db_result_.error())); \
    std::move(*tw_db_result_);                                                         \
  })

// The loop makes the expansion one statement, usable unbraced before an else.
#define TW_DB_CHECK(expr)                                                              \
  do {                                                                                 \
    auto tw_db_check_result_ = (expr);                                                 \
    if (!tw_db_check_result_)                                                          \
      return std::unexpected(::tw::services::sqlite_failure(tw_db_check_result_.error())); \
  } while (false)
