#pragma once
// The application's own URI scheme: the only origin its pages load from and the
// only one allowed to reach the IPC path.

#include <optional>
#include <string>
#include <string_view>

namespace tw::shell {

inline constexpr std::string_view app_scheme = "tellwick";
inline constexpr std::string_view app_origin = "tellwick://localhost";
inline constexpr std::string_view ipc_path = "/ipc";
// The busy display's poll, served outside the call order (shell/call_handover).
inline constexpr std::string_view unordered_ipc_path = "/ipc/unordered";

// "tellwick://localhost/" + the start page.
std::string start_uri(std::string_view start_page);

// True for a URI of the application's own origin (scheme and host compared exactly).
bool is_app_uri(std::string_view uri);

// The path of an application URI with query and fragment cut off and percent
// escapes decoded; none when the URI is not the application's own or its path does
// not decode (bad escape, encoded NUL or slash).
std::optional<std::string> app_request_path(std::string_view uri);

}  // namespace tw::shell
