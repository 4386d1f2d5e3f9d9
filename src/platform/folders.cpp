/*
 * Works out the documents, settings and program folders from environment variables, user-dirs.dirs
 * and /proc, and takes surplus permission bits off private entries. Both narrow_to_owner overloads
 * read the entry's status in their own way and then share narrow, which compares, changes and
 * records. The records sit in one process-wide list behind a mutex, and narrowed_private_modes
 * hands out a copy. preferences_folder creates and narrows the folder it returns, so calling it
 * can add a sentence to that list.
 */
#include "platform/folders.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace tw::platform {
namespace fs = std::filesystem;

namespace {

// What this process made private, kept for the Settings notice like the keyring's refusal.
struct NarrowedModes {
  std::mutex mutex;
  std::vector<std::string> sentences;
};
NarrowedModes& narrowed() {
  static NarrowedModes kept;
  return kept;
}

std::string mode_text(unsigned mode) {
  // The mask leaves at most four octal digits, so eight bytes hold them and the terminator:
  // st_mode 0100755 becomes "0755".
  char text[8];
  std::snprintf(text, sizeof text, "%04o", mode & 07777u);
  return text;
}

bool narrow(const struct stat& st, const fs::path& path, unsigned mode, std::string_view what,
            int (*apply)(const void*, mode_t), const void* target) {
  // Acts only when a bit outside the wanted mode is set. With 0700 wanted, 0755 leaves 0055 and is
  // narrowed, while 0500 leaves nothing and stays as it is.
  if (st.st_uid != ::geteuid() || (st.st_mode & 07777u & ~mode) == 0) return false;
  // A failed change returns before the sentence is stored, so the list holds only changes that
  // took effect.
  if (apply(target, static_cast<mode_t>(mode)) != 0) return false;
  auto& kept = narrowed();
  std::lock_guard guard(kept.mutex);
  kept.sentences.push_back(std::string(what) + " " + path.string() + " was open to other accounts on this computer (mode " +
                           mode_text(st.st_mode) + "); Tellwick made it private to your account (mode " +
                           mode_text(mode) + ").");
  return true;
}

const char* non_empty_env(const char* name) {
  const char* v = std::getenv(name);
  return (v != nullptr && *v != '\0') ? v : nullptr;
}

// One value of user-dirs.dirs: `"$HOME/rest"` or `"/absolute"`, with backslash escapes.
std::optional<fs::path> user_dir_value(std::string_view raw, const fs::path& home) {
  if (raw.size() < 2 || raw.front() != '"') return std::nullopt;
  std::string text;
  bool closed = false;
  for (std::size_t i = 1; i < raw.size(); ++i) {
    const char c = raw[i];
    // The escaped character is taken as it stands, so a backslash before a quote keeps that quote
    // from ending the value.
    if (c == '\\' && i + 1 < raw.size()) {
      text += raw[++i];
    } else if (c == '"') {
      closed = true;
      break;
    } else {
      text += c;
    }
  }
  if (!closed) return std::nullopt;
  constexpr std::string_view kHome = "$HOME";
  // The next character must be a slash or the end, so "$HOMEwork" is not taken for the home
  // folder.
  if (text.starts_with(kHome) && (text.size() == kHome.size() || text[kHome.size()] == '/')) {
    // Leading slashes have to go: joining a path with an absolute one drops the left side, so home
    // / "/Docs" would be just "/Docs".
    std::string rest = text.substr(kHome.size());
    while (!rest.empty() && rest.front() == '/') rest.erase(rest.begin());
    return rest.empty() ? home : home / rest;
  }
  if (text.starts_with('/')) return fs::path(text);
  return std::nullopt;
}

std::optional<fs::path> documents_from_user_dirs(const fs::path& home) {
  fs::path config = non_empty_env("XDG_CONFIG_HOME") ? fs::path(non_empty_env("XDG_CONFIG_HOME")) : home / ".config";
  std::ifstream in(config / "user-dirs.dirs");
  if (!in) return std::nullopt;
  constexpr std::string_view kKey = "XDG_DOCUMENTS_DIR=";
  // A later line whose value cannot be used leaves an earlier good one in place.
  std::optional<fs::path> found;
  for (std::string line; std::getline(in, line);) {
    std::string_view view(line);
    while (!view.empty() && (view.front() == ' ' || view.front() == '\t')) view.remove_prefix(1);
    if (!view.starts_with(kKey)) continue;
    // The last assignment wins, as when the shell reads the file.
    if (auto value = user_dir_value(view.substr(kKey.size()), home)) found = std::move(value);
  }
  return found;
}

}  // namespace

std::expected<fs::path, AppError> documents_folder() {
  const char* home_env = non_empty_env("HOME");
  if (home_env == nullptr) return std::unexpected(AppError(ErrorKind::InvalidPath));
  const fs::path home(home_env);
  std::optional<fs::path> named = documents_from_user_dirs(home);
  // The variable counts only when the file gave no value. A file that names a missing folder leads
  // to the home folder, not to the variable.
  if (!named) {
    if (const char* env = non_empty_env("XDG_DOCUMENTS_DIR"); env != nullptr && env[0] == '/') named = fs::path(env);
  }
  std::error_code ec;
  if (named && fs::is_directory(*named, ec)) return *named;
  return home;
}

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
  // mkdir sets the mode at creation, so a new folder is never open wider for a moment. An entry
  // that already exists passes that step and must then prove to be a folder.
  fs::path folder = base / "Tellwick";
  // The product folder holds the secret-store key: only its owner may enter it.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return std::unexpected(AppError::io("cannot create folder " + folder.string() + ": " +
                                        std::error_code(errno, std::generic_category()).message()));
  if (!fs::is_directory(folder, ec))
    return std::unexpected(AppError::io("cannot create folder " + folder.string() + ": not a folder"));
  // An existing folder keeps whatever mode it had; it holds the sealing key, so it is narrowed.
  (void)narrow_to_owner(folder, 0700, "The settings folder");
  return folder;
}

bool narrow_to_owner(const fs::path& path, unsigned mode, std::string_view what) {
  struct stat st{};
  // lstat sees the link itself, whereas chmod would change its target, so links are turned away
  // before narrow runs.
  if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return false;
  return narrow(st, path, mode, what,
                [](const void* p, mode_t m) { return ::chmod(static_cast<const fs::path*>(p)->c_str(), m); }, &path);
}

bool narrow_to_owner(int fd, const fs::path& path, unsigned mode, std::string_view what) {
  struct stat st{};
  // Status and change both go through the descriptor; the path serves only for the wording of the
  // sentence.
  if (::fstat(fd, &st) != 0) return false;
  return narrow(st, path, mode, what, [](const void* p, mode_t m) { return ::fchmod(*static_cast<const int*>(p), m); },
                &fd);
}

std::vector<std::string> narrowed_private_modes() {
  auto& kept = narrowed();
  // The lock is held until the returned copy is made, since narrow may be adding a sentence on
  // another thread.
  std::lock_guard guard(kept.mutex);
  return kept.sentences;
}

std::expected<fs::path, AppError> executable_folder() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(AppError::io("cannot find the running program: " + ec.message()));
  // The root folder is its own parent, hence the second test.
  if (!exe.has_parent_path() || exe.parent_path() == exe) return std::unexpected(AppError(ErrorKind::InvalidPath));
  return exe.parent_path();
}

}  // namespace tw::platform
