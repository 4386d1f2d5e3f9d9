#pragma once
// The native open dialog behind plugin:dialog|open.

#include <functional>

#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

#include "shell/dialog_options.hpp"

namespace tw::shell {

// Shows the dialog over `parent` without blocking the loop; `done` receives the
// chosen path(s) or null, once, on the main thread.
void open_native_dialog(GtkWindow* parent, const DialogOptions& options,
                        std::function<void(nlohmann::json)> done);

}  // namespace tw::shell
