#pragma once
// Error propagation for std::expected, the one idiom of the code base (GNU statement
// expressions; g++ and clang both have them).
// TW_TRY(e): the value of an expected, or return its error. TW_CHECK(e): the same for
// expected<void>, or any expected whose value is not wanted.

#include <expected>
#include <utility>

#define TW_TRY(expr)                                                                   \
  ({                                                                                   \
    auto tw_try_result_ = (expr);                                                      \
    if (!tw_try_result_) return std::unexpected(std::move(tw_try_result_.error()));    \
    std::move(*tw_try_result_);                                                        \
  })

#define TW_CHECK(expr)                                                                 \
  do {                                                                                 \
    auto tw_check_result_ = (expr);                                                    \
    if (!tw_check_result_) return std::unexpected(std::move(tw_check_result_.error())); \
  } while (false)
