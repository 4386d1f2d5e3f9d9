#pragma once
// Turning a command's outcome into its one answer.
#include <atomic>
#include <exception>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/app_error.hpp"
#include "json/record.hpp"
#include "lib/ipc.hpp"

namespace tw::lib {

// Wraps a responder so that only the first answer is delivered, whichever thread gives it.
class OnceResponder {
 public:
  explicit OnceResponder(ipc::Responder respond) : respond_(std::move(respond)) {}
  // True when this call delivered the answer.
  bool answer(ipc::Answer a) {
    if (done_.exchange(true)) return false;
    if (respond_) respond_(std::move(a));
    return true;
  }
  bool answered() const { return done_.load(); }

 private:
  ipc::Responder respond_;
  std::atomic<bool> done_{false};
};

ipc::Answer success_json(std::string compact_json);
// A JSON string rejection (argument refusals, unknown command, plain-text failures).
ipc::Answer reject_text(std::string_view text);
ipc::Answer reject_payload(const ErrorPayload& payload);
ipc::Answer reject_error(AppError error);

// The compact JSON of a result; a writer failure becomes its text as a string rejection.
template <class T>
ipc::Answer success_value(const T& value) {
  try {
    return success_json(json::write_compact(value));
  } catch (const std::exception& e) {
    return reject_text(e.what());
  }
}

// Outcome of a command function: its result, an application error, or a finished payload.
template <class T, class E>
ipc::Answer answer_outcome(std::expected<T, E>&& outcome) {
  if (outcome) {
    if constexpr (std::is_void_v<T>) {
      return success_json("null");
    } else {
      return success_value(*outcome);
    }
  }
  if constexpr (std::is_same_v<E, AppError>) {
    return reject_error(std::move(outcome.error()));
  } else if constexpr (std::is_same_v<E, ErrorPayload>) {
    return reject_payload(outcome.error());
  } else {
    // Plain-text failures (the external link opener).
    return reject_text(outcome.error());
  }
}

}  // namespace tw::lib
