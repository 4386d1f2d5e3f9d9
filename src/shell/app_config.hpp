/*
 * Plain aggregates that app_context.cpp fills from two JSON texts through the record declarations
 * there. A ConfigDocument nests the package, build, security and window records, while a
 * CapabilityDocument is read on its own and ends up in the PermissionAuthority. Nothing is checked
 * here: the rules on versions, sizes and labels are applied in build_app_context.
 */
#pragma once
// The configuration documents compiled into the program (config/), as records.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tw::shell {

struct PackageConfig {
    std::string name;
    std::string version;
    std::string authors;
    std::string description;
    std::string package_name;
};

struct BuildConfig {
    std::string dev_url;
    std::string frontend_dist;
};

struct SecurityConfig {
    std::optional<std::string> csp;
};

struct WindowConfig {
    std::string label;
    std::string url;
    std::string title;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t min_width = 0;
    std::uint32_t min_height = 0;
    bool fullscreen = false;
    // The true defaults from here to visible are stated again in the WindowConfig record
    // declaration in app_context.cpp, so a change belongs in both places.
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool decorations = true;
    bool focus = true;
    bool visible = true;
    bool center = false;
    bool maximized = false;
    bool transparent = false;
    bool always_on_top = false;
    bool incognito = false;
    bool zoom_hotkeys_enabled = false;
    bool devtools = false;
};

struct ConfigDocument {
    std::string product_name;
    std::string version;
    std::string identifier;
    PackageConfig package;
    BuildConfig build;
    SecurityConfig security;
    std::vector<WindowConfig> windows;
};

struct CapabilityDocument {
    std::string identifier;
    std::optional<std::string> description;
    std::vector<std::string> windows;
    std::string origins;  // "local": only the application's own pages
    std::vector<std::string> commands;
};

}  // namespace tw::shell
