#pragma once
// Whether a path outside the vault being worked on lies in some vault all the same.
#include <filesystem>
#include <optional>

namespace tw::io {

// The folder of the vault that holds `path`, if any: `path` resolved (links followed, a
// dangling one too, the missing tail kept as written) and the nearest folder at or above it
// that holds a `vault.json`. What is written outside every vault (an export) and what is read into one (an
// import) both ask it.
std::optional<std::filesystem::path> enclosing_vault(const std::filesystem::path& path);

}  // namespace tw::io
