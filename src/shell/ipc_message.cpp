/*
 * Turns the body of a page request into a command name and an argument object, or into one
 * sentence saying why that failed. The text is parsed, matched against the envelope's record
 * declaration and its arguments normalised, and the first step that fails ends the read.
 */
#include "shell/ipc_message.hpp"

#include <optional>
#include <tuple>

#include "json/record.hpp"

namespace tw::shell {
namespace {

struct IpcEnvelope {
    std::string command;
    std::optional<nlohmann::json> args;
};

}  // namespace
}  // namespace tw::shell

namespace tw::json {
// The envelope has internal linkage, so this declaration stays in the same file, ahead of the read
// that instantiates it.
template <>
struct RecordDecl<shell::IpcEnvelope> {
    static constexpr std::string_view name = "IpcRequest";
    static constexpr bool strict = false;
    static constexpr auto fields = std::make_tuple(field("command", &shell::IpcEnvelope::command),
                                                   optional("args", &shell::IpcEnvelope::args));
};
}  // namespace tw::json

namespace tw::shell {

std::expected<IpcCall, std::string> read_ipc_body(std::string_view body) {
    // One read of the whole body that refuses a repeated key at any depth, so no argument is
    // taken from the last of two values.
    auto value = json::parse_bytes_unique_keys(body);
    if (!value) return std::unexpected("Tellwick could not read the IPC request: " + value.error());
    auto envelope = json::read_value<IpcEnvelope>(*value);
    if (!envelope) return std::unexpected("Tellwick could not read the IPC request: " + envelope.error());
    nlohmann::json args = envelope->args.value_or(nlohmann::json::object());
    // A null that gets this far becomes {} before the object check would refuse it; an array such
    // as [1] is still refused.
    if (args.is_null()) args = nlohmann::json::object();
    if (!args.is_object()) {
        return std::unexpected(std::string("Tellwick could not read the IPC request: the arguments must be an object"));
    }
    return IpcCall{std::move(envelope->command), std::move(args)};
}

std::string command_not_found(std::string_view command) {
    return "Command " + std::string(command) + " not found";
}

std::string command_not_allowed(std::string_view command, std::string_view window) {
    return "Command " + std::string(command) + " not allowed for window " + std::string(window);
}

}  // namespace tw::shell
