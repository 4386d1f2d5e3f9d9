#include "io_utils/vault_place.hpp"

#include <sys/stat.h>

#include <system_error>

namespace tw::io {

std::optional<std::filesystem::path> enclosing_vault(const std::filesystem::path& path) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) return std::nullopt;
  std::filesystem::path at = std::filesystem::weakly_canonical(absolute, ec);
  if (ec) return std::nullopt;
  for (;;) {
    struct stat st{};
    if (::lstat((at / "vault.json").c_str(), &st) == 0 && S_ISREG(st.st_mode)) return at;
    if (!at.has_relative_path()) return std::nullopt;
    at = at.parent_path();
  }
}

}  // namespace tw::io
