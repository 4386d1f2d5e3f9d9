/*
 * Pins down how a window's wished and smallest sizes are cut to the screen. fit_window takes the
 * configuration, the work area and the space the window frame adds, and returns the size to open
 * with, the minimum and the maximum, in that order.
 */
#include <gtest/gtest.h>

#include "shell/app_context.hpp"
#include "shell/window_fit.hpp"

namespace tw::shell {
namespace {

struct FitCase {
    const char* screen;
    WindowSize work_area;
    WindowSize frame;
    WindowFit expected;
};

// The configured window (1280 x 820, at least 900 x 620) on the screens it meets, in logical pixels.
TEST(WindowFit, TheConfiguredWindowNeverOutgrowsTheWorkArea) {
    const AppContext context = app_context();
    const WindowConfig& window = context.main_window();
    // The room is the work area less the frame: 1920x1040 less 2x30 leaves 1918x1010. Each axis is
    // capped by itself, so at 960x540 the minimum keeps its width of 900 but drops to 540 in
    // height. A work area of 0x0 sets no cap, and a frame larger than the screen is left out of
    // the sum.
    const FitCase cases[] = {
        {"1400x900 at 100%", {1400, 900}, {}, {{1280, 820}, {900, 620}, {1400, 900}}},
        {"1920x1080 at 100% with a panel and a frame", {1920, 1040}, {2, 30}, {{1280, 820}, {900, 620}, {1918, 1010}}},
        {"1280x800 at 200%", {640, 400}, {}, {{640, 400}, {640, 400}, {640, 400}}},
        {"1280x800 at 200% with a frame", {640, 400}, {2, 30}, {{638, 370}, {638, 370}, {638, 370}}},
        {"1920x1080 at 200%", {960, 540}, {}, {{960, 540}, {900, 540}, {960, 540}}},
        {"1366x768 at 100% with a panel", {1366, 740}, {0, 28}, {{1280, 712}, {900, 620}, {1366, 712}}},
        {"1280x800 at 150%", {853, 533}, {}, {{853, 533}, {853, 533}, {853, 533}}},
        {"a work area not known", {0, 0}, {}, {{1280, 820}, {900, 620}, {0, 0}}},
        {"a frame reported larger than the screen", {640, 400}, {700, 500}, {{640, 400}, {640, 400}, {640, 400}}},
    };
    for (const FitCase& c : cases) {
        EXPECT_EQ(fit_window(window, c.work_area, c.frame), c.expected) << c.screen;
    }
}

TEST(WindowFit, ADefaultBelowTheMinimumGrowsToIt) {
    WindowConfig window;
    window.width = 400;
    window.height = 300;
    window.min_width = 900;
    window.min_height = 620;
    EXPECT_EQ(fit_window(window, {1920, 1080}), (WindowFit{{900, 620}, {900, 620}, {1920, 1080}}));
    EXPECT_EQ(fit_window(window, {0, 0}), (WindowFit{{900, 620}, {900, 620}, {0, 0}}));
    // The minimum would lift 400x300 to 900x620, but the screen wins over both, so all three sizes
    // end at 640x400.
    EXPECT_EQ(fit_window(window, {640, 400}), (WindowFit{{640, 400}, {640, 400}, {640, 400}}));
}

}  // namespace
}  // namespace tw::shell
