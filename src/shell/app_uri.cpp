/*
 * Builds URIs of the application's origin and turns incoming ones back into decoded paths.
 * app_request_path first asks is_app_uri, then cuts off query and fragment, and only then decodes
 * percent escapes.
 */
#include "shell/app_uri.hpp"

namespace tw::shell {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string start_uri(std::string_view start_page) {
    return std::string(app_origin) + "/" + std::string(start_page);
}

bool is_app_uri(std::string_view uri) {
    if (!uri.starts_with(app_origin)) return false;
    const auto rest = uri.substr(app_origin.size());
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

std::optional<std::string> app_request_path(std::string_view uri) {
    if (!is_app_uri(uri)) return std::nullopt;
    std::string_view raw = uri.substr(app_origin.size());
    // Cutting comes before decoding so that an encoded "%3F" stays part of the path as a literal
    // '?'.
    if (const auto cut = raw.find_first_of("?#"); cut != std::string_view::npos) raw = raw.substr(0, cut);
    if (raw.empty()) raw = "/";
    std::string path;
    path.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '%') {
            path += raw[i];
            continue;
        }
        if (i + 2 >= raw.size()) return std::nullopt;
        const int hi = hex_value(raw[i + 1]);
        const int lo = hex_value(raw[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        const char c = static_cast<char>(hi * 16 + lo);
        // A decoded slash would add a path separator the raw URI did not have.
        if (c == '\0' || c == '/') return std::nullopt;
        path += c;
        i += 2;
    }
    return path;
}

}  // namespace tw::shell
