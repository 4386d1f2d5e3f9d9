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
// "$VAULT". With `copied_after_kill`, each killed vault is copied with `cp -a` (as a user copies,
// backs up or moves a vault) and the copy is reopened and retried instead. Answers the number of
// steps swept.
int sweep_kills(const std::filesystem::path& fixture, const std::string& command, const std::string& args,
                bool copied_after_kill = false);

// How the disk fails in a failure sweep: at one write step only, or from that step on (a disk
// that stays full, so the undoing of the change cannot write either).
enum class DiskFailure { one_step, stays_full };

// The failure sweep of one command, as `sweep_kills` but with the process left alive: the write
// step k of the command (each write, sync, rename, link and mkdir, counted by the preloaded
// libtw_fail_shim.so) fails as a full or failing disk would, or every step from k on. Every call
// must answer and leave the vault, its database and a folder beside it with the whole change or
// none of it (after a failing step alone the call ends its holding itself: no write journal
// left; on a disk that stays full the next opening finishes the undoing), and a retry then gives
// the clean result. Answers the number of steps swept.
int sweep_failures(const std::filesystem::path& fixture, const std::string& command, const std::string& args,
                   DiskFailure failure = DiskFailure::one_step);

// The failure sweep of `create_vault` at `path` below `parent` (a folder of its own, made fresh
// for each run; with `path_exists`, the user's empty folder at `path` is there first): a creation
// that fails leaves `parent` exactly as it was, and a retry creates the vault. Answers the number
// of steps swept.
int sweep_vault_creation_failures(const std::string& leaf, bool path_exists, DiskFailure failure);
// The same for either creation command: `leaf` is the path (`create_vault`) or the parent
// (`create_vault_in_parent`) below the fresh folder; `existing` a folder below it made first and
// left empty (the user's own); `beside` puts a folder of the user's beside them.
struct VaultCreation {
  std::string command;
  std::string leaf;
  std::string existing;
  bool beside = true;
};
int sweep_vault_creation_failures(const VaultCreation& creation, DiskFailure failure);

}  // namespace tw::testing
