/*
 * Turns the configuration and capability texts into a checked AppContext, or throws
 * std::runtime_error with the reason. The record declarations come first because they tell the
 * JSON reader which key fills which member. build_app_context then reads the configuration, checks
 * the window, URL and versions, reads the capability, and looks the start page up among the
 * embedded files; only after that does it move the parts into the context. The parsers return
 * their error as text, and build_app_context adds which document it came from before throwing.
 * PermissionAuthority answers later permission questions from the capability stored in it.
 */
#include "shell/app_context.hpp"

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <tuple>

#include "json/record.hpp"
#include "shell/generated_data.hpp"

namespace tw::json {

// These specialisations have to stand before the read_text calls further down, since a template
// must be specialised before a use that would instantiate it.
template <>
struct RecordDecl<shell::PackageConfig> {
    static constexpr std::string_view name = "PackageConfig";
    static constexpr bool strict = true;
    static constexpr auto fields = std::make_tuple(
        field("name", &shell::PackageConfig::name), field("version", &shell::PackageConfig::version),
        field("authors", &shell::PackageConfig::authors),
        field("description", &shell::PackageConfig::description),
        field("packageName", &shell::PackageConfig::package_name));
};

template <>
struct RecordDecl<shell::BuildConfig> {
    static constexpr std::string_view name = "BuildConfig";
    static constexpr bool strict = true;
    static constexpr auto fields = std::make_tuple(field("devUrl", &shell::BuildConfig::dev_url),
                                                   field("frontendDist", &shell::BuildConfig::frontend_dist));
};

template <>
struct RecordDecl<shell::SecurityConfig> {
    static constexpr std::string_view name = "SecurityConfig";
    static constexpr bool strict = true;
    static constexpr auto fields = std::make_tuple(optional("csp", &shell::SecurityConfig::csp));
};

template <>
struct RecordDecl<shell::WindowConfig> {
    using W = shell::WindowConfig;
    static constexpr std::string_view name = "WindowConfig";
    static constexpr bool strict = true;
    // Keys are camelCase while members are snake_case, so "alwaysOnTop" fills always_on_top. The
    // first eight keys, fullscreen among them, are declared with field, although their members
    // have initialisers too; the rest are defaulted. The lambdas returning true mirror the
    // initialisers in WindowConfig.
    static constexpr auto fields = std::make_tuple(
        field("label", &W::label), field("url", &W::url), field("title", &W::title),
        field("width", &W::width), field("height", &W::height), field("minWidth", &W::min_width),
        field("minHeight", &W::min_height), field("fullscreen", &W::fullscreen),
        defaulted("resizable", &W::resizable, [] { return true; }),
        defaulted("maximizable", &W::maximizable, [] { return true; }),
        defaulted("minimizable", &W::minimizable, [] { return true; }),
        defaulted("closable", &W::closable, [] { return true; }),
        defaulted("decorations", &W::decorations, [] { return true; }),
        defaulted("focus", &W::focus, [] { return true; }),
        defaulted("visible", &W::visible, [] { return true; }), defaulted("center", &W::center),
        defaulted("maximized", &W::maximized), defaulted("transparent", &W::transparent),
        defaulted("alwaysOnTop", &W::always_on_top), defaulted("incognito", &W::incognito),
        defaulted("zoomHotkeysEnabled", &W::zoom_hotkeys_enabled), defaulted("devtools", &W::devtools));
};

template <>
struct RecordDecl<shell::ConfigDocument> {
    using C = shell::ConfigDocument;
    static constexpr std::string_view name = "ConfigDocument";
    static constexpr bool strict = true;
    static constexpr auto fields = std::make_tuple(
        field("productName", &C::product_name), field("version", &C::version),
        field("identifier", &C::identifier), field("package", &C::package), field("build", &C::build),
        field("security", &C::security), field("windows", &C::windows));
};

template <>
struct RecordDecl<shell::CapabilityDocument> {
    using C = shell::CapabilityDocument;
    static constexpr std::string_view name = "CapabilityDocument";
    static constexpr bool strict = true;
    static constexpr auto fields = std::make_tuple(
        field("identifier", &C::identifier), optional("description", &C::description),
        field("windows", &C::windows), field("origins", &C::origins), field("commands", &C::commands));
};

}  // namespace tw::json

namespace tw::shell {

namespace {

// Accepts a whole decimal number and nothing else: "0" and "12" pass, while "", "01", "+1" and
// "1x" do not. A value beyond 64 bits fails through ec, and comparing end with the end of the text
// catches trailing characters that from_chars would merely stop at.
bool parse_number(std::string_view text, std::uint64_t& out) {
    if (text.empty() || (text.size() > 1 && text[0] == '0')) return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc{} && end == text.data() + text.size();
}

// Checks dot-separated identifiers made of ASCII letters, digits and hyphens, as used after '-'
// and '+' in a version.
bool identifiers_ok(std::string_view text) {
    if (text.empty()) return false;
    std::size_t start = 0;
    // The bound is inclusive so that a trailing dot is noticed: for "rc." start becomes 3, equal
    // to the size, and the empty part found there is refused.
    while (start <= text.size()) {
        const auto dot = text.find('.', start);
        const auto part = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (part.empty()) return false;
        if (!std::ranges::all_of(part, [](char c) {
                return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
            })) {
            return false;
        }
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return true;
}

[[noreturn]] void fail(std::string what) { throw std::runtime_error(std::move(what)); }

// The start page must name a file inside the application's own files.
void check_start_page(std::string_view url) {
    // A leading slash is refused because build_app_context puts one in front for the asset lookup.
    // The ".." test is a plain substring search, so a name such as "a..b.html" is refused as well.
    if (url.empty() || url.front() == '/' || url.find("://") != std::string_view::npos ||
        url.find("..") != std::string_view::npos || url.find('\\') != std::string_view::npos) {
        fail("the start page \"" + std::string(url) + "\" is not a path inside the application's files");
    }
}

}  // namespace

// Works from the end of the text inwards, so that the dots left over belong to the three numbers.
// "1.4.0-rc.1+b-7" gives build "b-7", then pre_release "rc.1", then 1, 4 and 0. Exactly three
// numbers are required, and every failure returns the same message quoting the full input.
std::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text) {
    const std::string bad = "invalid semantic version \"" + std::string(text) + "\"";
    SemanticVersion v;
    std::string_view rest = text;
    // The build part is cut off before a dash is looked for, because it may contain dashes itself:
    // in "1.0.0+b-7" the dash must not start a pre-release. A second '+' ends up inside build and
    // fails the identifier check.
    if (const auto plus = rest.find('+'); plus != std::string_view::npos) {
        v.build = std::string(rest.substr(plus + 1));
        if (!identifiers_ok(v.build)) return std::unexpected(bad);
        rest = rest.substr(0, plus);
    }
    if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
        v.pre_release = std::string(rest.substr(dash + 1));
        if (!identifiers_ok(v.pre_release)) return std::unexpected(bad);
        rest = rest.substr(0, dash);
    }
    const auto d1 = rest.find('.');
    // A missing first dot is passed on as npos, so the one test below covers both too few dots
    // and, with its second half, too many.
    const auto d2 = d1 == std::string_view::npos ? d1 : rest.find('.', d1 + 1);
    if (d2 == std::string_view::npos || rest.find('.', d2 + 1) != std::string_view::npos) {
        return std::unexpected(bad);
    }
    if (!parse_number(rest.substr(0, d1), v.major) || !parse_number(rest.substr(d1 + 1, d2 - d1 - 1), v.minor) ||
        !parse_number(rest.substr(d2 + 1), v.patch)) {
        return std::unexpected(bad);
    }
    return v;
}

std::expected<DevUrl, std::string> parse_dev_url(std::string_view text) {
    const std::string bad = "invalid development URL \"" + std::string(text) + "\"";
    DevUrl url;
    const auto sep = text.find("://");
    if (sep == std::string_view::npos) return std::unexpected(bad);
    url.scheme = std::string(text.substr(0, sep));
    if (url.scheme != "http" && url.scheme != "https") return std::unexpected(bad);
    std::string_view rest = text.substr(sep + 3);
    const auto slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    url.path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
    const auto colon = authority.rfind(':');
    if (colon != std::string_view::npos) {
        // Parsed into 64 bits so that the range test sees the full value before it is narrowed:
        // 65537 is refused instead of wrapping to 1.
        std::uint64_t port = 0;
        if (!parse_number(authority.substr(colon + 1), port) || port == 0 || port > 65535) {
            return std::unexpected(bad);
        }
        url.port = static_cast<std::uint16_t>(port);
        authority = authority.substr(0, colon);
    } else {
        url.port = url.scheme == "https" ? 443 : 80;
    }
    if (authority.empty()) return std::unexpected(bad);
    url.host = std::string(authority);
    return url;
}

PermissionAuthority::PermissionAuthority(std::vector<CapabilityDocument> capabilities)
    : capabilities_(std::move(capabilities)) {}

// One capability must match origin, window and command together; a window from one and a command
// from another do not add up to a grant. Names are compared exactly, without wildcards. An origins
// value other than "local" grants nothing, and an authority without capabilities refuses every
// call.
bool PermissionAuthority::allows(std::string_view window, Origin origin, std::string_view command) const {
    return std::ranges::any_of(capabilities_, [&](const CapabilityDocument& cap) {
        const bool origin_ok = cap.origins == "local" ? origin == Origin::local : false;
        return origin_ok && std::ranges::find(cap.windows, window) != cap.windows.end() &&
               std::ranges::find(cap.commands, command) != cap.commands.end();
    });
}

AppContext build_app_context(std::string_view config_text, std::string_view capability_text,
                             std::string_view window_icon_png, std::span<const EmbeddedFile> files) {
    auto config = json::read_text<ConfigDocument>(config_text);
    if (!config) fail("configuration: " + config.error());
    // AppContext::main_window returns windows.front() without a check and relies on this list
    // never being empty.
    if (config->windows.size() != 1 || config->windows.front().label != "main") {
        fail("configuration: the window list must hold exactly the window \"main\"");
    }
    const WindowConfig& window = config->windows.front();
    check_start_page(window.url);
    // Equal sizes pass, which gives a window that starts at its minimum.
    if (window.min_width > window.width || window.min_height > window.height) {
        fail("configuration: the window is smaller than its minimum size");
    }

    auto dev_url = parse_dev_url(config->build.dev_url);
    if (!dev_url) fail("configuration: " + dev_url.error());
    // The product version is only validated here and stays a string in the configuration; the
    // package version below is kept in parsed form for PackageInfo.
    if (auto product_version = parse_semantic_version(config->version); !product_version) {
        fail("configuration: " + product_version.error());
    }
    auto package_version = parse_semantic_version(config->package.version);
    if (!package_version) fail("configuration: package " + package_version.error());

    auto capability = json::read_text<CapabilityDocument>(capability_text);
    if (!capability) fail("capability: " + capability.error());
    // allows would refuse every call under another origins value, so such a document is stopped
    // here with a clear message.
    if (capability->origins != "local") fail("capability: only local origins are supported");

    AssetTable assets(files);
    // Embedded paths begin with a slash while the configured page does not: "index.html" is looked
    // up as "/index.html".
    if (assets.find("/" + window.url) == nullptr) {
        fail("the start page \"" + window.url + "\" is not among the embedded files");
    }

    // The checks that read config and window are finished by now, since config is moved from here.
    // The icon is held as a view, so its bytes must outlive the context.
    AppContext context{
        .config = std::move(*config),
        .package = {},
        .dev_url = std::move(*dev_url),
        .permissions = PermissionAuthority({std::move(*capability)}),
        .window_icon_png = window_icon_png,
        .assets = assets,
    };
    // The package strings are read from context.config because the original config has been moved
    // away. They are copied, so the configuration record stays complete beside PackageInfo.
    const PackageConfig& pkg = context.config.package;
    context.package = PackageInfo{pkg.name, std::move(*package_version), pkg.authors, pkg.description,
                                  pkg.package_name};
    return context;
}

AppContext app_context() {
    return build_app_context(generated::configuration_document(), generated::capability_document(),
                             generated::window_icon_png(), generated::front_end_files());
}

}  // namespace tw::shell
