#pragma once
// Options and answer of the native open dialog, as the page sends and receives them.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tw::shell {

struct DialogFilter {
    std::string name;
    std::vector<std::string> extensions;  // without dots
};

struct DialogOptions {
    bool directory = false;
    bool multiple = false;
    std::optional<std::string> default_path;
    std::optional<std::string> title;
    std::vector<DialogFilter> filters;
};

// Reads the "options" object of a plugin:dialog|open call (absent: all defaults).
std::expected<DialogOptions, std::string> read_dialog_options(const nlohmann::json& args);

// The file-name pattern of one extension, matching it in any ASCII letter case
// ("md" -> "*.[mM][dD]"; "*" -> "*").
std::string extension_pattern(std::string_view extension);

// None when nothing was chosen, a list when several may be chosen, else one path.
nlohmann::json dialog_answer(const std::vector<std::string>& paths, bool multiple);

}  // namespace tw::shell
