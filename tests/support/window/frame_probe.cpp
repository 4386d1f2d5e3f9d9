// The real window (the embedded front end, the window's IPC path and task runtime) with a
// script that records the page's animation frames. Once the page has loaded it calls one command
// through the page's own IPC path, exactly as the front end does, and writes what the frames did
// while the command ran:
//
//   tw_window_probe COMMAND ARGS-JSON RESULT-FILE
//
// RESULT-FILE gets {"ok", "answer" (cut short), "commandMs", "frames", "longGaps" (gaps over
// 100 ms, in ms), "longestGapMs"}. Exit status 0 when the command answered, 1 otherwise.
//
//   tw_window_probe make-vault DEST COUNT [SOURCES]
//
// writes a vault at DEST that has never been opened: COUNT sources (or SOURCES), candidates,
// stories and interviews, so that its first open_vault has real work to do.
//
//   tw_window_probe stay RESULT-FILE
//
// once the page has loaded, it tries to leave: a reload, a step back, a link to another page of
// the application and to another origin, a new window. RESULT-FILE gets {"stayed", "href"}; exit
// status 0 only when the page is still the one that tried.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string_view>
#include <string>

#include "shell/app_context.hpp"
#include "shell/app_uri.hpp"
#include "shell/gtk/window_shell.hpp"
#include "commands/vault_commands.hpp"
#include "shell/startup_thread.hpp"
#include "support/vault_builder.hpp"

namespace {

// Every frame's time, from the first script run of the page on.
constexpr const char* frame_recorder = R"JS(
window.__twFrames = [];
(function tick(t) {
  if (t !== undefined) window.__twFrames.push(t);
  requestAnimationFrame(tick);
})();
)JS";

// The body of an async function: waits until the page paints steadily (its start-up done, for at
// most 30 s), then calls the command and reports the frames.
constexpr const char* measure = R"JS(
const sleep = ms => new Promise(r => setTimeout(r, ms));
const steady = () => {
  const now = performance.now();
  const recent = window.__twFrames.filter(t => t > now - 1000);
  if (recent.length < 20) return false;
  for (let i = 1; i < recent.length; i++) if (recent[i] - recent[i - 1] > 50) return false;
  return now - recent[recent.length - 1] < 50;
};
const settleBy = performance.now() + 30000;
await sleep(1000);
while (!steady() && performance.now() < settleBy) await sleep(100);
const start = performance.now();
const response = await fetch(origin + '/ipc', {method: 'POST', headers: {'Content-Type': 'application/json'},
                                               body: JSON.stringify({command, args: JSON.parse(args)})});
const answer = await response.text();
const end = performance.now();
await new Promise(r => setTimeout(r, 200));
const frames = window.__twFrames.filter(t => t >= start - 1 && t <= end + 100);
const gaps = [];
for (let i = 1; i < frames.length; i++) gaps.push(frames[i] - frames[i - 1]);
if (frames.length) gaps.push(frames[0] - start, end - frames[frames.length - 1]);
return JSON.stringify({ok: response.ok, answer: answer.slice(0, 300), commandMs: Math.round(end - start),
                       frames: frames.length, longGaps: gaps.filter(g => g > 100).map(Math.round),
                       longestGapMs: Math.round(Math.max(0, ...gaps))});
)JS";

// The body of an async function: every way a page has to leave itself, then whether it is still here.
constexpr const char* leave = R"JS(
const sleep = ms => new Promise(r => setTimeout(r, ms));
await sleep(1000);
window.__twStays = 1;
const started = location.href;
history.pushState({}, "", location.href);
location.reload();
await sleep(500);
history.back();
await sleep(500);
location.assign(origin + "/other.html");
await sleep(500);
location.href = "http://127.0.0.1:9/";
await sleep(500);
const opened = window.open(origin + "/index.html");
await sleep(1000);
return JSON.stringify({stayed: window.__twStays === 1 && location.href === started && opened === null,
                       href: location.href});
)JS";

struct Probe {
    std::string command;
    std::string args;
    std::string result_file;
    bool started = false;
    int code = 1;
};

void finished(GObject* view, GAsyncResult* result, gpointer data) {
    auto* probe = static_cast<Probe*>(data);
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (value == nullptr) {
        std::fprintf(stderr, "tw_window_probe: the page script failed: %s\n", error ? error->message : "?");
        g_clear_error(&error);
    } else {
        gchar* text = jsc_value_to_string(value);
        std::ofstream(probe->result_file) << text << "\n";
        std::printf("%s\n", text);
        // A page that stayed says so; one that left never answers.
        probe->code = probe->command.empty() && !std::string_view(text).contains("\"stayed\":true") ? 1 : 0;
        g_free(text);
        g_object_unref(value);
    }
    std::fflush(stdout);
    _exit(probe->code);
}

void on_load(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* probe = static_cast<Probe*>(data);
    if (event != WEBKIT_LOAD_FINISHED || probe->started) return;
    probe->started = true;
    GVariantDict args;
    g_variant_dict_init(&args, nullptr);
    g_variant_dict_insert(&args, "origin", "s", std::string(tw::shell::app_origin).c_str());
    g_variant_dict_insert(&args, "command", "s", probe->command.c_str());
    g_variant_dict_insert(&args, "args", "s", probe->args.c_str());
    const bool stay = probe->command.empty();
    webkit_web_view_call_async_javascript_function(view, stay ? leave : measure, -1, g_variant_dict_end(&args), nullptr,
                                                   nullptr, nullptr, &finished, probe);
}

}  // namespace

int make_vault(const std::filesystem::path& dest, std::size_t count, std::size_t sources) {
    using tw::testing::VaultBuilder;
    VaultBuilder built;
    built.add_sources(sources);
    for (std::size_t i = 0; i < 20; ++i) built.add_role(VaultBuilder::sample_role(i));
    for (std::size_t i = 0; i < count; ++i) {
        built.add_candidate(VaultBuilder::sample_candidate(i));
        built.add_story(VaultBuilder::sample_story(i, 10));
        built.add_interview(VaultBuilder::sample_interview(i, 8 * 1024));
    }
    // A vault made as the program makes one, then the records it has not seen yet.
    auto created = tw::commands::create_vault(dest.string(), "Large");
    if (!created) {
        std::fprintf(stderr, "tw_window_probe: cannot create a vault at %s\n", dest.c_str());
        return 1;
    }
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(built.path())) {
        if (entry.path().filename() == "vault.json") continue;
        std::filesystem::copy(entry.path(), dest / entry.path().filename(),
                              std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing,
                              ec);
        if (ec) break;
    }
    if (ec) {
        std::fprintf(stderr, "tw_window_probe: cannot write %s: %s\n", dest.c_str(), ec.message().c_str());
        return 1;
    }
    return 0;
}

int main(int argc, char** argv) {
    if ((argc == 4 || argc == 5) && std::string_view(argv[1]) == "make-vault") {
        const auto count = static_cast<std::size_t>(std::strtoul(argv[3], nullptr, 10));
        return make_vault(argv[2], count, argc == 5 ? static_cast<std::size_t>(std::strtoul(argv[4], nullptr, 10)) : count);
    }
    const bool stay = argc == 3 && std::string_view(argv[1]) == "stay";
    if (argc != 4 && !stay) {
        std::fprintf(stderr, "usage: %s COMMAND ARGS-JSON RESULT-FILE | stay RESULT-FILE\n", argv[0]);
        return 2;
    }
    static Probe probe = stay ? Probe{"", "{}", argv[2]} : Probe{argv[1], argv[2], argv[3]};
    std::optional<tw::shell::AppContext> context;
    if (auto started = tw::shell::run_on_startup_thread([&] { context.emplace(tw::shell::app_context()); });
        !started) {
        std::fprintf(stderr, "tw_window_probe: %s\n", started.error().c_str());
        return 1;
    }
    tw::ipc::Runtime runtime(0, 0);
    tw::shell::ShellProbe hooks;
    hooks.on_view = [](WebKitWebView* view) {
        WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
        WebKitUserScript* script =
            webkit_user_script_new(frame_recorder, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, script);
        webkit_user_script_unref(script);
        g_signal_connect(view, "load-changed", G_CALLBACK(&on_load), &probe);
    };
    auto shell = tw::shell::build_window_shell(std::move(*context), runtime, std::move(hooks));
    if (!shell) {
        std::fprintf(stderr, "tw_window_probe: %s\n", shell.error().c_str());
        return 1;
    }
    (*shell)->run();
    _exit(probe.code);
}
