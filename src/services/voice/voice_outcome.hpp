/*
 * Turns a failed expected into an early return from the function that uses the macro, which must
 * itself return an expected whose error type accepts the one passed on. The value forms are GNU
 * statement expressions, so they can stand inside a larger expression but need a compiler with
 * that extension.
 */
#pragma once
// Propagation helpers for the voice services' sources (not for their public headers).
// VTRY(e): the value of an expected, or return its error. VCHECK(e): the same for
// expected<void>. VDB(e) / VDB_CHECK(e): an sqlite::Result, its error as `sqlite_error`.

#include <utility>

#include "services/canonical_store.hpp"

// The argument is evaluated once into a local, and the last statement moves its value out as the
// macro's result, so move-only types work too.
#define VTRY(expr)                                                                \
  ({                                                                              \
    auto vtry_result_ = (expr);                                                   \
    if (!vtry_result_) return std::unexpected(std::move(vtry_result_.error()));   \
    std::move(*vtry_result_);                                                     \
  })

// An expected<void> has no value to hand back, so this is a statement; do/while (false) lets it
// stand in an unbraced if with an else.
#define VCHECK(expr)                                                              \
  do {                                                                            \
    auto vcheck_result_ = (expr);                                                 \
    if (!vcheck_result_) return std::unexpected(std::move(vcheck_result_.error())); \
  } while (false)

#define VDB(expr)                                                                 \
  ({                                                                              \
    auto vdb_result_ = (expr);                                                    \
    if (!vdb_result_) return std::unexpected(::tw::services::sqlite_failure(vdb_result_.error())); \
    std::move(*vdb_result_);                                                      \
  })

#define VDB_CHECK(expr)                                                           \
  do {                                                                            \
    auto vdb_check_result_ = (expr);                                              \
    if (!vdb_check_result_)                                                       \
      return std::unexpected(::tw::services::sqlite_failure(vdb_check_result_.error())); \
  } while (false)
