#include "io_utils/vault_place.hpp"

#include <sys/stat.h>

#include <deque>
#include <system_error>

namespace tw::io {
namespace {

namespace fs = std::filesystem;

// `path` with every link followed, also one whose target does not exist yet (a package written
// through it would land at that target), and the missing tail kept as written.
std::optional<fs::path> resolve(const fs::path& path) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  if (ec) return std::nullopt;
  const fs::path relative = absolute.relative_path();
  std::deque<fs::path> pending(relative.begin(), relative.end());
  fs::path at = absolute.root_path();
  int hops = 0;
  while (!pending.empty()) {
    const fs::path part = pending.front();
    pending.pop_front();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      at = at.parent_path();
      continue;
    }
    const fs::path next = at / part;
    struct stat st{};
    if (::lstat(next.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      if (++hops > 40) return std::nullopt;
      const fs::path target = fs::read_symlink(next, ec);
      if (ec) return std::nullopt;
      if (target.is_absolute()) at = target.root_path();
      const fs::path rest = target.relative_path();
      pending.insert(pending.begin(), rest.begin(), rest.end());
      continue;
    }
    at = next;
  }
  return at;
}

}  // namespace

std::optional<fs::path> enclosing_vault(const fs::path& path) {
  auto at = resolve(path);
  if (!at) return std::nullopt;
  for (;;) {
    struct stat st{};
    if (::lstat((*at / "vault.json").c_str(), &st) == 0 && S_ISREG(st.st_mode)) return at;
    if (!at->has_relative_path()) return std::nullopt;
    at = at->parent_path();
  }
}

}  // namespace tw::io
