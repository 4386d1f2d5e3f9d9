#pragma once
// The application context the window is built from: configuration, package
// information, the permission authority, the window icon and the embedded files.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app_config.hpp"
#include "shell/embedded_files.hpp"

namespace tw::shell {

struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre_release;
    std::string build;
    friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};

std::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text);

struct DevUrl {
    std::string scheme;
    std::string host;
    std::uint16_t port = 0;
    std::string path;
};

std::expected<DevUrl, std::string> parse_dev_url(std::string_view text);

struct PackageInfo {
    std::string name;
    SemanticVersion version;
    std::string authors;
    std::string description;
    std::string package_name;
};

enum class Origin { local, remote };

// Which plugin commands a window's pages may call.
class PermissionAuthority {
public:
    PermissionAuthority() = default;
    explicit PermissionAuthority(std::vector<CapabilityDocument> capabilities);

    bool allows(std::string_view window, Origin origin, std::string_view command) const;

private:
    std::vector<CapabilityDocument> capabilities_;
};

struct AppContext {
    ConfigDocument config;
    PackageInfo package;
    DevUrl dev_url;
    PermissionAuthority permissions;
    std::string_view window_icon_png;
    AssetTable assets;

    const WindowConfig& main_window() const { return config.windows.front(); }
};

// Builds the context from the given documents; throws std::runtime_error when a
// document does not read or does not hold what the window needs.
AppContext build_app_context(std::string_view config_text, std::string_view capability_text,
                             std::string_view window_icon_png, std::span<const EmbeddedFile> files);

// The context from the documents compiled into this program.
AppContext app_context();

}  // namespace tw::shell
