// Process entry of the window application.
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>

#include "shell/app_context.hpp"
#include "shell/gtk/window_shell.hpp"
#include "shell/ipc_link.hpp"
#include "shell/startup_thread.hpp"

namespace {

int fatal(std::string_view what, std::string_view diagnostic) {
    const std::string line = tw::shell::fatal_message(what, diagnostic);
    std::fprintf(stderr, "%s\n", line.c_str());
    return 101;
}

// Returns only on a start-up failure (code 101); otherwise the process ends
// with the event loop's exit code, tearing nothing down.
int run() {
    std::optional<tw::shell::AppContext> context;
    if (auto started = tw::shell::run_on_startup_thread([&] { context.emplace(tw::shell::app_context()); });
        !started) {
        return fatal("unable to create thread with 8MiB stack", started.error());
    }

    tw::ipc::Runtime runtime(0, 0);
    auto shell = tw::shell::build_window_shell(std::move(*context), runtime);
    if (!shell) return fatal("error while running Tellwick", shell.error());

    const int code = (*shell)->run();
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(code);
}

}  // namespace

int main() { return run(); }
