#pragma once
// The one window: GTK + WebKitGTK, the front end served from the embedded table
// through the application's own scheme, and the page's IPC requests.

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "shell/app_context.hpp"
#include "shell/ipc_link.hpp"

typedef struct _WebKitWebView WebKitWebView;

namespace tw::shell {

// For measuring the window only (the window program passes none): extra pages served
// under the application's scheme beside the embedded files, and a call once the view exists.
struct ShellProbe {
    std::map<std::string, std::string, std::less<>> pages;  // served path -> HTML
    std::function<void(WebKitWebView*)> on_view;
};

class WindowShell {
public:
    virtual ~WindowShell() = default;
    // Runs the event loop until the window is closed; answers the loop's exit code.
    virtual int run() = 0;
};

// Opens the display and creates the configured window; the diagnostic text when that fails.
std::expected<std::unique_ptr<WindowShell>, std::string> build_window_shell(AppContext context,
                                                                            ipc::Runtime& runtime,
                                                                            ShellProbe probe = {});

}  // namespace tw::shell
