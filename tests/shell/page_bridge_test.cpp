// What the window decides about the page's requests: origin, paths, IPC bodies
// and the dialog's options and answers.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "shell/app_uri.hpp"
#include "shell/dialog_options.hpp"
#include "shell/ipc_message.hpp"

namespace tw::shell {
namespace {

using nlohmann::json;

// An own address is the exact scheme and host followed by the end of the text, a slash or a
// question mark. A port or .evil.example after the host makes it another origin, and the scheme is
// compared with its letter case.
TEST(AppUri, OnlyTheApplicationsOwnOriginCounts) {
    EXPECT_EQ(start_uri("index.html"), "tellwick://localhost/index.html");
    const std::pair<const char*, bool> cases[] = {
        {"tellwick://localhost/index.html", true},
        {"tellwick://localhost", true},
        {"tellwick://localhost/", true},
        {"tellwick://localhost?x", true},
        {"tellwick://localhost.evil.example/index.html", false},
        {"tellwick://localhost:8080/index.html", false},
        {"tellwick://other/index.html", false},
        {"TELLWICK://localhost/", false},
        {"https://localhost/index.html", false},
        {"http://127.0.0.1:1427/", false},
        {"file:///etc/passwd", false},
        {"about:blank", false},
        {"", false},
    };
    for (const auto& [uri, own] : cases) EXPECT_EQ(is_app_uri(uri), own) << uri;
}

TEST(AppUri, RequestPathIsDecodedAndCutAtQueryAndFragment) {
    // nullopt stands for a refused address. Percent codes are decoded, so %20 becomes a space, but
    // an encoded slash (%2f) or zero byte (%00) refuses the whole address, as do a cut-off code
    // (%2) and one that is not hexadecimal (%zz). An address with no path gives a single slash.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"tellwick://localhost/index.html", "/index.html"},
        {"tellwick://localhost", "/"},
        {"tellwick://localhost/ipc?x=1", "/ipc"},
        {"tellwick://localhost/index.html#top", "/index.html"},
        {"tellwick://localhost/assets/BRW%20Studio%20Logo%20-%20underlay-_NSLXjjo.png",
         "/assets/BRW Studio Logo - underlay-_NSLXjjo.png"},
        {"tellwick://localhost/a%2fb", std::nullopt},
        {"tellwick://localhost/a%00b", std::nullopt},
        {"tellwick://localhost/a%2", std::nullopt},
        {"tellwick://localhost/a%zz", std::nullopt},
        {"https://example.org/index.html", std::nullopt},
    };
    for (const auto& [uri, path] : cases) EXPECT_EQ(app_request_path(uri), path) << uri;
}

TEST(IpcBody, ReadsCommandAndArguments) {
    // command and args are compared only when ok is true; refused rows leave them blank.
    struct Case {
        const char* body;
        bool ok;
        const char* command;
        json args;
    };
    // Missing and null arguments both read as an empty object, key order is free and an unknown
    // top-level key is passed over. Arguments of another shape, a command that is no string and
    // text after the closing brace are refused.
    const Case cases[] = {
        {R"({"command":"open_vault","args":{"path":"/v"}})", true, "open_vault", json{{"path", "/v"}}},
        {R"({"command":"get_default_vault_root"})", true, "get_default_vault_root", json::object()},
        {R"({"command":"get_default_vault_root","args":null})", true, "get_default_vault_root", json::object()},
        {R"({"args":{},"command":"plugin:dialog|open","extra":1})", true, "plugin:dialog|open", json::object()},
        {R"({"command":"x","args":[1,2]})", false, "", {}},
        {R"({"command":"x","args":"text"})", false, "", {}},
        {R"({"args":{}})", false, "", {}},
        {R"({"command":7})", false, "", {}},
        {R"({"command":"x"} trailing)", false, "", {}},
        // a repeated key, in the arguments or below them, is refused rather than read as its last value
        {R"({"command":"create_topic","args":{"request":{"title":"A","title":"B"}}})", false, "", {}},
        {R"({"command":"list_sources","args":{"vaultPath":"/a","vaultPath":"/b"}})", false, "", {}},
        {R"({"command":"list_sources","command":"list_sources","args":{}})", false, "", {}},
        {"", false, "", {}},
        {"\xff\xfe", false, "", {}},
    };
    for (const auto& c : cases) {
        const auto call = read_ipc_body(c.body);
        // Has to stop the test on a mismatch: below this line, a call without a value is taken to
        // be an expected refusal.
        ASSERT_EQ(call.has_value(), c.ok) << c.body;
        if (!call) {
            EXPECT_TRUE(call.error().starts_with("Tellwick could not read the IPC request: ")) << call.error();
            continue;
        }
        EXPECT_EQ(call->command, c.command);
        EXPECT_EQ(call->args, c.args) << c.body;
    }
}

TEST(IpcBody, RejectionTextsAndPluginNames) {
    EXPECT_EQ(command_not_found("nope"), "Command nope not found");
    EXPECT_EQ(command_not_allowed("plugin:dialog|save", "main"), "Command plugin:dialog|save not allowed for window main");
    EXPECT_TRUE(is_plugin_command("plugin:dialog|open"));
    EXPECT_FALSE(is_plugin_command("open_vault"));
    // The prefix has to stand at the very start, not just somewhere in the name.
    EXPECT_FALSE(is_plugin_command("xplugin:dialog|open"));
}

TEST(DialogOptions, ReadsWhatThePageSends) {
    const auto full = read_dialog_options(json::parse(R"({"options":{
        "directory":false,"multiple":false,"defaultPath":"/home/u/imports",
        "title":"Import the synthesized Tellwick story JSON",
        "filters":[{"name":"JSON response","extensions":["json"]},{"name":"Sources","extensions":["txt","md","pdf","docx"]}]}})"));
    ASSERT_TRUE(full.has_value()) << full.error();
    EXPECT_FALSE(full->directory);
    EXPECT_EQ(full->default_path, "/home/u/imports");
    EXPECT_EQ(full->title, "Import the synthesized Tellwick story JSON");
    ASSERT_EQ(full->filters.size(), 2u);
    EXPECT_EQ(full->filters[1].name, "Sources");
    EXPECT_EQ(full->filters[1].extensions, (std::vector<std::string>{"txt", "md", "pdf", "docx"}));

    const auto folder = read_dialog_options(json::parse(R"({"options":{"directory":true,"title":"Open a Tellwick vault"}})"));
    ASSERT_TRUE(folder.has_value());
    EXPECT_TRUE(folder->directory);
    EXPECT_FALSE(folder->multiple);
    EXPECT_FALSE(folder->default_path.has_value());
    EXPECT_TRUE(folder->filters.empty());

    // No options at all is a valid request that leaves both flags false and both texts unset.
    for (const char* args : {"{}", R"({"options":null})"}) {
        const auto none = read_dialog_options(json::parse(args));
        ASSERT_TRUE(none.has_value()) << args;
        EXPECT_FALSE(none->directory || none->multiple || none->title || none->default_path);
    }
    // A wrong type is refused, not replaced by a default: a string for a flag, filters that are
    // not a list, options that are a number. A filter without a name is refused too.
    for (const char* args : {R"({"options":{"directory":"yes"}})", R"({"options":{"filters":[{"extensions":["md"]}]}})",
                             R"({"options":{"filters":{"name":"x"}}})", R"({"options":5})"}) {
        EXPECT_FALSE(read_dialog_options(json::parse(args)).has_value()) << args;
    }
}

TEST(DialogOptions, ExtensionPatternsIgnoreLetterCase) {
    // Each letter becomes a bracket pair that matches both cases, so md turns into [mM][dD], while
    // digits and dots stay as they are. A lone star keeps its meaning of any file, but within a
    // longer extension it is put in brackets and matches just a star character.
    const std::pair<const char*, const char*> cases[] = {
        {"md", "*.[mM][dD]"},
        {"docx", "*.[dD][oO][cC][xX]"},
        {"tar.gz", "*.[tT][aA][rR].[gG][zZ]"},
        {"mp3", "*.[mM][pP]3"},
        {"*", "*"},
        {"a*", "*.[aA][*]"},
    };
    for (const auto& [ext, pattern] : cases) EXPECT_EQ(extension_pattern(ext), pattern) << ext;
}

// The flag, not the number of paths, picks the shape: with it set, a single path still comes back
// as a list, and without it as a plain string. An empty choice is null either way.
TEST(DialogOptions, AnswerShape) {
    EXPECT_EQ(dialog_answer({}, false), json(nullptr));
    EXPECT_EQ(dialog_answer({}, true), json(nullptr));
    EXPECT_EQ(dialog_answer({"/a"}, false), json("/a"));
    EXPECT_EQ(dialog_answer({"/a"}, true), json::array({"/a"}));
    EXPECT_EQ(dialog_answer({"/a", "/b"}, true), json::array({"/a", "/b"}));
}

}  // namespace
}  // namespace tw::shell
