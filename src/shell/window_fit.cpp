#include "shell/window_fit.hpp"

#include <algorithm>

namespace tw::shell {

namespace {

// One dimension: the configured minimum and default, each at most what the screen has room for.
void fit(int configured_min, int configured_default, int room, int& min_out, int& default_out) {
    if (room <= 0) {
        min_out = configured_min;
        default_out = std::max(configured_default, configured_min);
        return;
    }
    min_out = std::min(configured_min, room);
    default_out = std::clamp(configured_default, min_out, room);
}

}  // namespace

WindowFit fit_window(const WindowConfig& config, WindowSize work_area, WindowSize frame) {
    WindowFit out;
    const bool known = work_area.width > 0 && work_area.height > 0;
    // A frame that leaves no room is a bad reading (a window manager mid-change): it is ignored.
    auto room = [known](int area, int around) {
        if (!known) return 0;
        return around > 0 && around < area ? area - around : area;
    };
    const int room_w = room(work_area.width, frame.width);
    const int room_h = room(work_area.height, frame.height);
    out.room = {room_w, room_h};
    fit(static_cast<int>(config.min_width), static_cast<int>(config.width), room_w, out.min_size.width,
        out.default_size.width);
    fit(static_cast<int>(config.min_height), static_cast<int>(config.height), room_h, out.min_size.height,
        out.default_size.height);
    return out;
}

}  // namespace tw::shell
