#pragma once
// Kill and race harness: runs tellwick-ipc on copies of one vault, kills it at every numbered
// write step in turn, reopens and retries, and describes a vault by what it means (entities,
// tokens, items, sources, stories, rows) rather than by ids and times, so that the vault of a
// killed-and-retried call can be compared with the vault of one clean call.

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tw::testing {

struct IpcRun {
  int exit_code = -1;
  std::string out;  // the answer line without its line end
  std::string err;
};

// One tellwick-ipc run with extra environment entries ("NAME=value").
IpcRun run_ipc(const std::string& command, const std::string& args, const std::vector<std::string>& env = {});

// `count` runs started at once; their answers in start order.
std::vector<IpcRun> run_ipc_at_once(const std::string& command, const std::vector<std::string>& args);

// The answer's JSON after "ok " (null when rejected).
nlohmann::json ok_value(const IpcRun& run);

// Copies a folder tree (the vault fixture) to a new place.
void copy_tree(const std::filesystem::path& from, const std::filesystem::path& to);

// One line per fact of the vault, sorted, ids replaced by what they name; also lists what is
// broken (an item without its entity, a source file no record names, a story without its twin).
std::string describe_vault(const std::filesystem::path& vault);

// The kill sweep of one command on a fixture vault: one clean run, one traced run to count the
// write steps, then for each step a fresh copy killed there, `open_vault`, and the same command
// again. Every retried vault must describe as the clean one. `args` may name the vault as
// "$VAULT". Answers the number of steps swept.
int sweep_kills(const std::filesystem::path& fixture, const std::string& command, const std::string& args);

// The failure sweep of one command, as `sweep_kills` but with the process left alive: the write
// step k of the command (each write, sync, rename and link, counted by the preloaded
// libtw_fail_shim.so) fails as a full or failing disk would. Every call must end its holding
// (no write journal left), answer, and leave the vault with the whole change or none of it, and
// a retry then gives the clean result. Answers the number of steps swept.
int sweep_failures(const std::filesystem::path& fixture, const std::string& command, const std::string& args);

}  // namespace tw::testing
