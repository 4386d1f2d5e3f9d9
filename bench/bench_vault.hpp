/*
 * Builds a fresh vault under the system temp directory and keeps a connection to it, so that
 * benchmarks can run plain SQL or SQL with bound texts. Construction creates the vault, then its
 * store, then opens the connection, and a failed step ends the process through must. The
 * destructor closes the connection before it deletes the folder.
 */
#pragma once
// A throwaway vault with its store open, for the benchmarks that fill tables directly.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>

#include "commands/vault_commands.hpp"
#include "services/vault/canonical_store.hpp"

namespace tw::bench {

// A benchmark whose setup fails measures nothing: stop at once.
inline void must(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "bench setup failed: %s\n", what);
    std::exit(1);
  }
}

struct BenchVault {
  std::filesystem::path root;
  std::filesystem::path vault;
  tw::sqlite::Connection db;
  explicit BenchVault(const std::string& name) {
    root = std::filesystem::temp_directory_path() / ("tw-bench-" + std::to_string(::getpid()) + "-" + name);
    // Process ids are reused, so a run that was killed may have left a folder with this name.
    std::filesystem::remove_all(root);
    vault = root / "v";
    must(tw::commands::create_vault(vault.string(), "Bench").has_value(), "create_vault");
    must(tw::services::open_canonical_store(vault).has_value(), "store");
    auto opened = tw::services::open_canonical_connection(vault);
    must(opened.has_value(), "connection");
    db = std::move(*opened);
  }
  void exec(const std::string& sql) { must(db.exec(sql).has_value(), sql.c_str()); }
  void run(const std::string& sql, std::initializer_list<std::string> texts) {
    auto s = db.prepare(sql);
    must(s.has_value(), sql.c_str());
    int i = 1;
    for (const auto& t : texts) must(s->bind_text(i++, t).has_value(), "bind");
    must(s->run().has_value(), sql.c_str());
  }
  ~BenchVault() {
    db.close();
    // With an error_code a failed delete does not throw out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
};

}  // namespace tw::bench
