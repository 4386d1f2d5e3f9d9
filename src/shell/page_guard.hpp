#pragma once
// What keeps the window on its own page: which navigations the view may take, and when a page
// whose web process ended is loaded again by itself.

#include <chrono>
#include <optional>
#include <string_view>

namespace tw::shell {

enum class NavigationKind { reload, back_forward, other };

// True only for the start the shell itself asked for (`asked_start`, the URI it loads) and for a
// jump to a place within the page shown now (`current` with another fragment). Reloads, history
// steps and every other address are refused: a page that left would drop what the user typed.
bool may_navigate(std::string_view target, std::string_view current, NavigationKind kind,
                  std::optional<std::string_view> asked_start);

// The page comes back by itself after its web process ends; an end within a minute of the one
// before is told to the user instead, so a page that keeps dying does not flicker on.
class PageRestarts {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kAgainWithin{60};

    // Called at each end: true to load the page again at once, false to ask the user.
    bool reload_at_end(Clock::time_point now);

private:
    std::optional<Clock::time_point> last_end_;
};

}  // namespace tw::shell
