#pragma once
// Propagation helpers for the topic services' sources only (not for their public headers).
// TW_TRY(e): the value of an expected, or return its error. TW_CHECK(e): the same for
// expected<void>. TW_DB(e) / TW_DB_CHECK(e): an sqlite::Result, its error as `sqlite_error`.

#include <utility>

#include "services/topics/topic_store.hpp"

#define TW_TRY(expr)                                                          \
  ({                                                                          \
    auto tw_try_result_ = (expr);                                             \
    if (!tw_try_result_) return std::unexpected(std::move(tw_try_result_.error())); \
    std::move(*tw_try_result_);                                               \
  })

#define TW_CHECK(expr)                                                        \
  do {                                                                        \
    auto tw_check_result_ = (expr);                                           \
    if (!tw_check_result_) return std::unexpected(std::move(tw_check_result_.error())); \
  } while (false)

#define TW_DB(expr)                                                           \
  ({                                                                          \
    auto tw_db_result_ = (expr);                                              \
    if (!tw_db_result_) return std::unexpected(::tw::services::topics::db_error(tw_db_result_.error())); \
    std::move(*tw_db_result_);                                                \
  })

#define TW_DB_CHECK(expr)                                                     \
  do {                                                                        \
    auto tw_db_check_result_ = (expr);                                        \
    if (!tw_db_check_result_)                                                 \
      return std::unexpected(::tw::services::topics::db_error(tw_db_check_result_.error())); \
  } while (false)
