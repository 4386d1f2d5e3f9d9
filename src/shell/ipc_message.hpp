#pragma once
// The page's IPC request body and the names the window itself answers.

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tw::shell {

struct IpcCall {
    std::string command;
    nlohmann::json args;  // always an object; absent or null arguments read as {}
};

// Reads {"command": text, "args": object (optional)}; the message on failure.
std::expected<IpcCall, std::string> read_ipc_body(std::string_view body);

inline bool is_plugin_command(std::string_view command) { return command.starts_with("plugin:"); }

// The rejection of a name that no handler takes.
std::string command_not_found(std::string_view command);

// The rejection of a plugin command the window is not granted.
std::string command_not_allowed(std::string_view command, std::string_view window);

}  // namespace tw::shell
