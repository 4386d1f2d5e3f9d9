/*
 * Translates between the page's JSON and the native open dialog. read_dialog_options turns call
 * arguments into DialogOptions, extension_pattern turns a filter's extension into a glob, and
 * dialog_answer turns the chosen paths back into JSON.
 */
#include "shell/dialog_options.hpp"

#include <cctype>
#include <tuple>

#include "json/record.hpp"

namespace tw::json {

template <>
struct RecordDecl<shell::DialogFilter> {
    static constexpr std::string_view name = "DialogFilter";
    static constexpr bool strict = false;
    static constexpr auto fields = std::make_tuple(field("name", &shell::DialogFilter::name),
                                                   defaulted("extensions", &shell::DialogFilter::extensions));
};

template <>
struct RecordDecl<shell::DialogOptions> {
    using O = shell::DialogOptions;
    static constexpr std::string_view name = "DialogOptions";
    static constexpr bool strict = false;
    static constexpr auto fields = std::make_tuple(
        defaulted("directory", &O::directory), defaulted("multiple", &O::multiple),
        optional("defaultPath", &O::default_path), optional("title", &O::title),
        defaulted("filters", &O::filters));
};

}  // namespace tw::json

namespace tw::shell {

std::expected<DialogOptions, std::string> read_dialog_options(const nlohmann::json& args) {
    // contains has to be asked before args["options"], because indexing a const JSON object with a
    // missing key is undefined. A null value counts as absent.
    if (!args.is_object() || !args.contains("options") || args["options"].is_null()) return DialogOptions{};
    auto options = json::read_value<DialogOptions>(args["options"]);
    if (!options) return std::unexpected("invalid dialog options: " + options.error());
    return *options;
}

std::string extension_pattern(std::string_view extension) {
    if (extension == "*") return "*";
    std::string pattern = "*.";
    for (char c : extension) {
        // isalpha, tolower and toupper are undefined for negative values, which a plain char may
        // hold for non-ASCII bytes.
        const auto u = static_cast<unsigned char>(c);
        if (std::isalpha(u)) {
            pattern += '[';
            pattern += static_cast<char>(std::tolower(u));
            pattern += static_cast<char>(std::toupper(u));
            pattern += ']';
        } else if (c == '*' || c == '?' || c == '[' || c == ']') {
            // A literal glob character: written as a one-character class.
            pattern += '[';
            pattern += c;
            pattern += ']';
        } else {
            // Digits, dots and other characters have no case and stay as they are: "mp3" becomes
            // "*.[mM][pP]3".
            pattern += c;
        }
    }
    return pattern;
}

nlohmann::json dialog_answer(const std::vector<std::string>& paths, bool multiple) {
    // Tested before multiple, so a dialog closed without a choice gives null and not an empty
    // list.
    if (paths.empty()) return nullptr;
    if (multiple) return paths;
    return paths.front();
}

}  // namespace tw::shell
