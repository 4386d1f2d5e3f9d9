// First contentful paint of the start-up screen against a bare one-line page, both from
// the application's scheme in the one real window (run under Xvfb by first_paint.sh).
// Loads alternate so drift hits both alike; the figure is each page's own
// first-contentful-paint time, read from the page after it loads.
//
//   tw_first_paint [LOADS]     prints the figures and PASS or FAIL; exit code 0 on PASS
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "shell/app_context.hpp"
#include "shell/app_uri.hpp"
#include "shell/gtk/window_shell.hpp"
#include "shell/ipc_link.hpp"
#include "shell/startup_thread.hpp"

namespace {

constexpr const char* bare_path = "/first-paint-bare.html";
constexpr double allowed_ratio = 1.5;
constexpr int poll_ms = 10;
constexpr int give_up_ms = 20000;
// Quiet time after each paint, so one page's remaining work never lands in the next one's figure.
constexpr int settle_ms = 500;

constexpr const char* read_paint =
    "(() => { const e = performance.getEntriesByName('first-contentful-paint')[0];"
    " return e ? e.startTime : -1; })()";

struct Run {
    WebKitWebView* view = nullptr;
    int loads = 10;
    // Step 0 is the window's own first load (a warm-up); then start-up and bare pages in turn.
    int step = 0;
    int waited_ms = 0;
    bool reading = false;
    std::vector<double> startup;
    std::vector<double> bare;
    std::string failure;
    guint timer = 0;
};

bool bare_step(int step) { return step > 0 && step % 2 == 0; }

void load_next(Run& run);

void finish_run(Run& run, std::string failure = {}) {
    run.failure = std::move(failure);
    if (run.timer != 0) g_source_remove(run.timer);
    run.timer = 0;
    gtk_main_quit();
}

gboolean load_after_settling(gpointer data) {
    load_next(*static_cast<Run*>(data));
    return G_SOURCE_REMOVE;
}

void on_paint_read(GObject* source, GAsyncResult* result, gpointer data) {
    auto& run = *static_cast<Run*>(data);
    run.reading = false;
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (value == nullptr) {
        std::string text = error != nullptr ? error->message : "unknown error";
        g_clear_error(&error);
        finish_run(run, "reading the paint time failed: " + text);
        return;
    }
    const double ms = jsc_value_to_double(value);
    g_object_unref(value);
    if (ms < 0) return;  // not painted yet: the timer asks again
    if (run.step > 0) (bare_step(run.step) ? run.bare : run.startup).push_back(ms);
    g_source_remove(run.timer);
    run.timer = 0;
    ++run.step;
    if (run.step > 2 * run.loads) {
        finish_run(run);
        return;
    }
    g_timeout_add(settle_ms, &load_after_settling, &run);
}

gboolean poll_paint(gpointer data) {
    auto& run = *static_cast<Run*>(data);
    run.waited_ms += poll_ms;
    if (run.waited_ms > give_up_ms) {
        run.timer = 0;
        finish_run(run, "no first contentful paint within 20 s at load " + std::to_string(run.step));
        return G_SOURCE_REMOVE;
    }
    if (!run.reading) {
        run.reading = true;
        webkit_web_view_evaluate_javascript(run.view, read_paint, -1, nullptr, nullptr, nullptr, &on_paint_read, &run);
    }
    return G_SOURCE_CONTINUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto& run = *static_cast<Run*>(data);
    if (event != WEBKIT_LOAD_FINISHED || run.timer != 0) return;
    run.waited_ms = 0;
    run.timer = g_timeout_add(poll_ms, &poll_paint, &run);
}

void on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
    finish_run(*static_cast<Run*>(data), std::string("load of ") + uri + " failed: " + error->message);
}

void load_next(Run& run) {
    const std::string uri = bare_step(run.step) ? std::string(tw::shell::app_origin) + bare_path
                                                : tw::shell::start_uri("index.html");
    webkit_web_view_load_uri(run.view, uri.c_str());
}

double median(std::vector<double> values) {
    std::ranges::sort(values);
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void print_series(const char* label, const std::vector<double>& values) {
    std::printf("%s:", label);
    for (double v : values) std::printf(" %.1f", v);
    std::printf(" ms\n");
}

}  // namespace

int main(int argc, char** argv) {
    Run run;
    if (argc > 1) run.loads = std::max(1, std::atoi(argv[1]));

    std::optional<tw::shell::AppContext> context;
    if (auto started = tw::shell::run_on_startup_thread([&] { context.emplace(tw::shell::app_context()); });
        !started) {
        std::fprintf(stderr, "first paint: %s\n", started.error().c_str());
        return 2;
    }
    tw::ipc::Runtime runtime(0, 0);
    tw::shell::ShellProbe probe;
    probe.pages.emplace(bare_path, "<!doctype html><p>Tellwick</p>\n");
    probe.on_view = [&run](WebKitWebView* view) {
        run.view = view;
        g_signal_connect(view, "load-changed", G_CALLBACK(&on_load_changed), &run);
        g_signal_connect(view, "load-failed", G_CALLBACK(&on_load_failed), &run);
    };
    auto shell = tw::shell::build_window_shell(std::move(*context), runtime, std::move(probe));
    if (!shell) {
        std::fprintf(stderr, "first paint: %s\n", shell.error().c_str());
        return 2;
    }
    (*shell)->run();

    if (!run.failure.empty()) {
        std::printf("first paint: %s\nFAIL\n", run.failure.c_str());
        std::fflush(stdout);
        _exit(1);
    }
    const double startup = median(run.startup);
    const double bare = median(run.bare);
    const double ratio = startup / std::max(bare, 0.001);
    print_series("start-up screen first contentful paint", run.startup);
    print_series("bare one-line page first contentful paint", run.bare);
    std::printf("median of %d loads: start-up %.1f ms, bare %.1f ms, ratio %.2f (allowed %.1f)\n", run.loads, startup,
                bare, ratio, allowed_ratio);
    const bool pass = ratio <= allowed_ratio;
    std::printf("%s\n", pass ? "PASS" : "FAIL");
    std::fflush(stdout);
    // As the window program does: end without tearing the window down.
    _exit(pass ? 0 : 1);
}
