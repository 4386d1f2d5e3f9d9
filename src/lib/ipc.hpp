#pragma once
// The command boundary shared by the window and the test driver.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tw::ipc {

// ok: compact JSON of the result; otherwise the rejection value as compact JSON (an error
// payload object, or a JSON string for plain-text refusals).
struct Answer {
  bool ok;
  std::string json;
};

// Called exactly once; may be called from a worker thread.
using Responder = std::function<void(Answer)>;

struct Request {
  std::string command;
  std::optional<nlohmann::json> args;  // nullopt: raw byte body
  Responder respond;
};

class Runtime;  // src/platform/task_runtime.hpp

// True when the command is one of ours (the request was consumed and will be answered);
// false leaves the answering to the caller, which rejects with unknown_command_text.
bool invoke_handler(Request request, Runtime& runtime);

// True for the exact name of a command of the table.
bool is_known_command(std::string_view name) noexcept;

// "Command {name} not found"
std::string unknown_command_text(std::string_view name);

// invoke_handler, and the unknown-command rejection when it declines: the one path used by the
// window and by the driver.
void dispatch(Request request, Runtime& runtime);

}  // namespace tw::ipc
