#pragma once
// The window's sizes on the screen it is on: the configured default and minimum sizes, made
// no larger than the monitor's work area (logical pixels, less the window manager's frame), so
// the whole window stays reachable at any display scale.

#include "shell/app_config.hpp"

namespace tw::shell {

struct WindowSize {
    int width = 0;
    int height = 0;
    friend bool operator==(const WindowSize&, const WindowSize&) = default;
};

struct WindowFit {
    WindowSize default_size;
    WindowSize min_size;
    WindowSize room;  // the largest page that stays on the screen; zero when the screen is not known
    friend bool operator==(const WindowFit&, const WindowFit&) = default;
};

// `work_area` is the monitor's work area, `frame` what the decorations add around the page.
// A work area that is not known (zero or less) leaves the configured sizes as they are.
WindowFit fit_window(const WindowConfig& config, WindowSize work_area, WindowSize frame = {});

}  // namespace tw::shell
