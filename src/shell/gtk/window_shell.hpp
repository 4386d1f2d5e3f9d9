#pragma once
// The one window: GTK + WebKitGTK, the front end served from the embedded table
// through the application's own scheme, and the page's IPC requests.

#include <expected>
#include <memory>
#include <string>

#include "shell/app_context.hpp"
#include "shell/ipc_link.hpp"

namespace tw::shell {

class WindowShell {
public:
    virtual ~WindowShell() = default;
    // Runs the event loop until the window is closed; answers the loop's exit code.
    virtual int run() = 0;
};

// Opens the display and creates the configured window; the diagnostic text when that fails.
std::expected<std::unique_ptr<WindowShell>, std::string> build_window_shell(AppContext context,
                                                                            ipc::Runtime& runtime);

}  // namespace tw::shell
