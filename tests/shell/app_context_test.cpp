/*
 * Checks the application context built from the embedded configuration, capability and front-end
 * files, and the rules that building enforces. The first tests read the finished context:
 * identity, window, icon and permissions. A later one alters the JSON documents and passes them to
 * build_app_context, which must throw for each alteration and accept the untouched pair. The
 * version parser used for such input is also tested alone, and no test depends on state left by
 * another.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <stdexcept>
#include <string>

#include "shell/app_context.hpp"
#include "shell/generated_data.hpp"

namespace tw::shell {
namespace {

// The version is held twice, as text in the configuration and parsed in the package, where
// "0.1.10" becomes 0, 1, 10 with no pre-release or build part. Both must follow a version change.
TEST(AppContext, CarriesTheConfiguredIdentityAndPackage) {
    const AppContext ctx = app_context();
    EXPECT_EQ(ctx.config.product_name, "Tellwick QA");
    EXPECT_EQ(ctx.config.version, "0.1.10");
    EXPECT_EQ(ctx.config.identifier, "org.brassmoor.tellwick.qa");
    EXPECT_EQ(ctx.package.name, "Tellwick QA");
    EXPECT_EQ(ctx.package.version, (SemanticVersion{0, 1, 10, "", ""}));
    EXPECT_EQ(ctx.package.authors, "Brassmoor Works");
    EXPECT_EQ(ctx.package.description, "A local-first professional narrative and content intelligence application");
    EXPECT_EQ(ctx.package.package_name, "tellwick");
    EXPECT_EQ(ctx.dev_url.host, "localhost");
    EXPECT_EQ(ctx.dev_url.port, 1427);
    EXPECT_EQ(ctx.dev_url.path, "/");
    // Only the tail is compared, so the directories before it may differ.
    EXPECT_TRUE(ctx.config.build.frontend_dist.ends_with("build/qa/frontend"));
    EXPECT_FALSE(ctx.config.security.csp.has_value());
}

// The size assertion ends the test before main_window() is asked for a window that is not there.
// Asset keys begin with a slash while the window's url does not, so "index.html" is looked up as
// "/index.html".
TEST(AppContext, HasExactlyTheMainWindow) {
    const AppContext ctx = app_context();
    ASSERT_EQ(ctx.config.windows.size(), 1u);
    const WindowConfig& w = ctx.main_window();
    EXPECT_EQ(w.label, "main");
    EXPECT_EQ(w.url, "index.html");
    EXPECT_EQ(w.title, "Tellwick");
    EXPECT_EQ(w.width, 1280u);
    EXPECT_EQ(w.height, 820u);
    EXPECT_EQ(w.min_width, 900u);
    EXPECT_EQ(w.min_height, 620u);
    EXPECT_TRUE(w.fullscreen);
    // The flags are joined, so a failure says that one of them is off but not which; the next
    // check works the same way for flags that must be off.
    EXPECT_TRUE(w.resizable && w.maximizable && w.minimizable && w.closable && w.decorations && w.focus && w.visible);
    EXPECT_FALSE(w.center || w.maximized || w.transparent || w.always_on_top || w.incognito ||
                 w.zoom_hotkeys_enabled || w.devtools);
    // The window's start page is one of the embedded files.
    EXPECT_NE(ctx.assets.find("/index.html"), nullptr);
}

// Reads fixed offsets of the PNG header: an 8-byte signature, a 4-byte chunk length, the type at
// 12, then width at 16, height at 20, depth at 24 and colour type at 25. The 33 bytes required
// first are 8 + 4 + 4 + 13 + 4, the signature and the whole IHDR chunk, so no later index runs
// past the end.
TEST(AppContext, WindowIconIsA32By32RgbaPng) {
    const std::string_view png = app_context().window_icon_png;
    ASSERT_GE(png.size(), 33u);
    EXPECT_EQ(png.substr(0, 8), std::string_view("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    // PNG stores integers with the high byte first: 00 00 00 20 gives 32. The cast to unsigned
    // char keeps a byte of 0x80 or more from being sign-extended over the bits already gathered.
    auto be32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(png[at + i]);
        return v;
    };
    EXPECT_EQ(be32(16), 32u);
    EXPECT_EQ(be32(20), 32u);
    EXPECT_EQ(static_cast<unsigned char>(png[24]), 8);  // bits per channel
    EXPECT_EQ(static_cast<unsigned char>(png[25]), 6);  // RGBA
}

// One question to the permission table and its expected verdict; all three inputs matter to the
// result.
struct PermissionCase {
    const char* window;
    Origin origin;
    const char* command;
    bool allowed;
};

TEST(Permissions, GrantOnlyDialogOpenAndCloseToTheMainWindowsOwnPages) {
    const AppContext ctx = app_context();
    // Two rows are allowed, and the others depart from them in window, origin or command. The
    // trailing space and the upper-case spelling show that a command must match exactly, without
    // trimming or case folding.
    const PermissionCase cases[] = {
        {"main", Origin::local, "plugin:dialog|open", true},
        {"main", Origin::local, "plugin:window|close", true},
        {"main", Origin::remote, "plugin:dialog|open", false},
        {"main", Origin::remote, "plugin:window|close", false},
        {"other", Origin::local, "plugin:dialog|open", false},
        {"main", Origin::local, "plugin:dialog|save", false},
        {"main", Origin::local, "plugin:dialog|message", false},
        {"main", Origin::local, "plugin:dialog|ask", false},
        {"main", Origin::local, "plugin:dialog|confirm", false},
        {"main", Origin::local, "plugin:window|set_size", false},
        {"main", Origin::local, "plugin:window|set_position", false},
        {"main", Origin::local, "plugin:window|set_fullscreen", false},
        {"main", Origin::local, "plugin:webview|create", false},
        {"main", Origin::local, "plugin:shell|open", false},
        {"main", Origin::local, "plugin:dialog|open ", false},
        {"main", Origin::local, "PLUGIN:DIALOG|OPEN", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ctx.permissions.allows(c.window, c.origin, c.command), c.allowed)
            << c.window << " " << (c.origin == Origin::local ? "local" : "remote") << " " << c.command;
    }
}

// Building from altered documents: each fault must fail the build, not yield a context.
TEST(AppContext, RefusesDocumentsThatDoNotHoldWhatTheWindowNeeds) {
    // Parsed once and kept const; every case below alters its own copies, so one fault cannot
    // carry over into the next case and hide what that case tests.
    const auto config = nlohmann::json::parse(generated::configuration_document());
    const auto capability = nlohmann::json::parse(generated::capability_document());
    const auto files = generated::front_end_files();

    // The alteration receives the configuration first and the capability second, and changes them
    // in place.
    struct Case {
        const char* label;
        std::function<void(nlohmann::json&, nlohmann::json&)> alter;
    };
    // Each row breaks one rule of otherwise valid documents. For example, port 99999 exceeds the
    // 65535 limit, and a minimum width of 2000 exceeds the window's 1280. A new rule in the
    // builder belongs here as another row.
    const Case cases[] = {
        {"version not semantic", [](auto& c, auto&) { c["version"] = "0.1"; }},
        {"package version with a leading zero", [](auto& c, auto&) { c["package"]["version"] = "0.01.10"; }},
        {"development URL without a scheme", [](auto& c, auto&) { c["build"]["devUrl"] = "localhost:1427"; }},
        {"development URL with a bad port", [](auto& c, auto&) { c["build"]["devUrl"] = "http://localhost:99999/"; }},
        {"no window", [](auto& c, auto&) { c["windows"] = nlohmann::json::array(); }},
        {"two windows", [](auto& c, auto&) { c["windows"].push_back(c["windows"][0]); }},
        {"window not named main", [](auto& c, auto&) { c["windows"][0]["label"] = "primary"; }},
        {"start page outside the files", [](auto& c, auto&) { c["windows"][0]["url"] = "../index.html"; }},
        {"start page remote", [](auto& c, auto&) { c["windows"][0]["url"] = "https://example.org/"; }},
        {"start page not embedded", [](auto& c, auto&) { c["windows"][0]["url"] = "start.html"; }},
        {"minimum larger than the size", [](auto& c, auto&) { c["windows"][0]["minWidth"] = 2000; }},
        {"unknown configuration key", [](auto& c, auto&) { c["windowz"] = 1; }},
        {"missing product name", [](auto& c, auto&) { c.erase("productName"); }},
        {"capability for remote origins", [](auto&, auto& k) { k["origins"] = "remote"; }},
        {"capability without commands", [](auto&, auto& k) { k.erase("commands"); }},
    };
    for (const auto& c : cases) {
        auto cfg = config;
        auto cap = capability;
        c.alter(cfg, cap);
        EXPECT_THROW(build_app_context(cfg.dump(), cap.dump(), "", files), std::runtime_error) << c.label;
    }
    // The control: the same parse and dump without an alteration must build, which ties the throws
    // above to the alterations.
    EXPECT_NO_THROW(build_app_context(config.dump(), capability.dump(), "", files));
}

TEST(SemanticVersion, Parses) {
    struct Case {
        const char* text;
        bool ok;
        SemanticVersion expected;
    };
    // "12.0.3-rc.1+build.7" splits at the hyphen and the plus into 12, 0, 3, "rc.1" and "build.7".
    // Exactly three numbers are needed, without leading zeros, and a hyphen must be followed by
    // something, so "1.2.3-" is refused.
    const Case cases[] = {
        {"0.1.10", true, {0, 1, 10, "", ""}},
        {"12.0.3-rc.1+build.7", true, {12, 0, 3, "rc.1", "build.7"}},
        {"1.2", false, {}},
        {"1.2.3.4", false, {}},
        {"01.2.3", false, {}},
        {"1.2.x", false, {}},
        {"1.2.3-", false, {}},
        {"1..3", false, {}},
        {"", false, {}},
    };
    for (const auto& c : cases) {
        const auto v = parse_semantic_version(c.text);
        EXPECT_EQ(v.has_value(), c.ok) << c.text;
        // Compared only when a value exists and was expected; any mismatch between the two is
        // already reported by the line above.
        if (v && c.ok) EXPECT_EQ(*v, c.expected) << c.text;
    }
}

}  // namespace
}  // namespace tw::shell
