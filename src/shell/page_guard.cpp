#include "shell/page_guard.hpp"

#include "shell/app_uri.hpp"

namespace tw::shell {

namespace {

std::string_view without_fragment(std::string_view uri) { return uri.substr(0, uri.find('#')); }

}  // namespace

bool may_navigate(std::string_view target, std::string_view current, NavigationKind kind,
                  std::optional<std::string_view> asked_start) {
    if (!is_app_uri(target)) return false;
    if (kind == NavigationKind::reload || kind == NavigationKind::back_forward) return false;
    if (asked_start && target == *asked_start) return true;
    // A link to a place on the page (a skip link) moves within the document and loads nothing.
    return !current.empty() && target.find('#') != std::string_view::npos &&
           without_fragment(target) == without_fragment(current);
}

bool PageRestarts::reload_at_end(Clock::time_point now) {
    const bool soon_again = last_end_ && now - *last_end_ < kAgainWithin;
    last_end_ = now;
    return !soon_again;
}

}  // namespace tw::shell
