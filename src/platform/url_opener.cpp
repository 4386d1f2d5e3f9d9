/*
 * Matches an address byte for byte against the approved list and, as a separate step, opens one
 * with xdg-open. Opening does not consult the list, so the check has to come first.
 */
#include "platform/url_opener.hpp"

#include <cerrno>
#include <cstring>
#include <string>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tw::platform {

bool is_approved_external_url(std::string_view url) {
  for (auto approved : kApprovedExternalUrls)
    if (url == approved) return true;
  return false;
}

std::expected<void, std::string> open_url_in_system_browser(std::string_view url) {
  std::string program = "xdg-open";
  std::string address(url);
  char* argv[] = {program.data(), address.data(), nullptr};
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ);
  // posix_spawnp returns the error number itself instead of setting errno.
  if (rc != 0) return std::unexpected(std::string(kBrowserStartFailedPrefix) + std::strerror(rc));
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    // A signal that interrupts the wait is no failure; the child still has to be reaped.
    if (errno != EINTR) return std::unexpected(std::string(kBrowserOpenFailedText));
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::unexpected(std::string(kBrowserOpenFailedText));
  return {};
}

}  // namespace tw::platform
