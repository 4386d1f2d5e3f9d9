/*
 * Routes a request by name to its handler in the command table and rejects names the table lacks.
 * dispatch tests the name first because invoke_handler takes the request by value, responder
 * included. An unknown command with no responder is dropped in silence.
 */
#include "lib/ipc.hpp"

#include "lib/answers.hpp"
#include "lib/command_table.hpp"

namespace tw::ipc {

bool invoke_handler(Request request, Runtime& runtime) {
  const lib::CommandEntry* entry = lib::find_command(request.command);
  if (entry == nullptr) return false;
  entry->handler(std::move(request), runtime);
  return true;
}

bool is_known_command(std::string_view name) noexcept { return lib::find_command(name) != nullptr; }

std::string unknown_command_text(std::string_view name) {
  std::string out = "Command ";
  out += name;
  out += " not found";
  return out;
}

void dispatch(Request request, Runtime& runtime) {
  if (!is_known_command(request.command)) {
    if (request.respond) request.respond(lib::reject_text(unknown_command_text(request.command)));
    return;
  }
  invoke_handler(std::move(request), runtime);
}

}  // namespace tw::ipc
