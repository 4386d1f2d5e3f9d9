#pragma once

// Writes a vault folder for tests and benchmarks: `vault.json`, side records and any other file,
// inside a fresh temporary folder that is removed with the builder.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "records/source/source_document.hpp"

namespace tw::testing {

class VaultBuilder {
 public:
  // A new vault folder under the system's temporary folder, with a `vault.json`.
  VaultBuilder();
  ~VaultBuilder();
  VaultBuilder(const VaultBuilder&) = delete;
  VaultBuilder& operator=(const VaultBuilder&) = delete;

  const std::filesystem::path& path() const { return vault_; }
  // The temporary folder holding the vault (room for files outside it).
  const std::filesystem::path& scratch() const { return root_; }

  // A full source record numbered `index`: id `source_<uuid made from index>`, a resume stored
  // under sources/resumes, complete extraction, complete privacy scan, file-copy provenance.
  static records::SourceDocument sample_source(std::size_t index);
  static std::string sample_source_id(std::size_t index);

  // Writes `sources/metadata/<sourceId>.json` in its pretty form.
  VaultBuilder& add_source(const records::SourceDocument& source);
  // `count` sample sources numbered from `first`.
  VaultBuilder& add_sources(std::size_t count, std::size_t first = 0);

  // Writes any file below the vault (folders created).
  VaultBuilder& write_file(const std::filesystem::path& relative, std::string_view bytes);
  // Writes a file at any path (folders created).
  static void write_file_at(const std::filesystem::path& target, std::string_view bytes);

 private:
  std::filesystem::path root_;
  std::filesystem::path vault_;
};

}  // namespace tw::testing
