#include "platform/folders.hpp"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace tw::platform {
namespace fs = std::filesystem;

namespace {

const char* non_empty_env(const char* name) {
  const char* v = std::getenv(name);
  return (v != nullptr && *v != '\0') ? v : nullptr;
}

}  // namespace

std::expected<fs::path, AppError> preferences_folder() {
  fs::path base;
  if (const char* local = non_empty_env("LOCALAPPDATA")) {
    base = local;
  } else if (const char* xdg = non_empty_env("XDG_CONFIG_HOME")) {
    base = xdg;
  } else if (const char* home = non_empty_env("HOME")) {
    base = fs::path(home) / ".config";
  } else {
    return std::unexpected(AppError(ErrorKind::InvalidPath));
  }
  std::error_code ec;
  fs::create_directories(base, ec);
  if (ec) return std::unexpected(AppError::io("cannot create folder " + base.string() + ": " + ec.message()));
  fs::path folder = base / "Tellwick";
  // The product folder holds the secret-store key: only its owner may enter it.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return std::unexpected(AppError::io("cannot create folder " + folder.string() + ": " +
                                        std::error_code(errno, std::generic_category()).message()));
  if (!fs::is_directory(folder, ec))
    return std::unexpected(AppError::io("cannot create folder " + folder.string() + ": not a folder"));
  return folder;
}

std::expected<fs::path, AppError> executable_folder() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(AppError::io("cannot find the running program: " + ec.message()));
  if (!exe.has_parent_path() || exe.parent_path() == exe) return std::unexpected(AppError(ErrorKind::InvalidPath));
  return exe.parent_path();
}

}  // namespace tw::platform
