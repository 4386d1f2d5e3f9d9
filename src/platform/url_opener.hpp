#pragma once
// Opening an approved web address in the user's browser.

#include <array>
#include <expected>
#include <string>
#include <string_view>

namespace tw::platform {

// The only addresses `open_external_url` opens.
inline constexpr std::string_view kLicensePageUrl = "https://tellwick.app/license";
inline constexpr std::string_view kSupportPageUrl = "https://tellwick.app/support";
inline constexpr std::array<std::string_view, 2> kApprovedExternalUrls{kLicensePageUrl, kSupportPageUrl};

inline constexpr std::string_view kUnapprovedLinkText =
    "Tellwick only opens approved external links in the system browser.";
inline constexpr std::string_view kBrowserStartFailedPrefix = "Tellwick could not start the system browser: ";
inline constexpr std::string_view kBrowserOpenFailedText = "Tellwick could not open that link in the system browser.";

// True only for the exact bytes of an approved address.
bool is_approved_external_url(std::string_view url);

// Starts `xdg-open` (found on PATH, no shell) with the address as its one
// argument and waits for it. Failure: one complete sentence for the user.
std::expected<void, std::string> open_url_in_system_browser(std::string_view url);

}  // namespace tw::platform
