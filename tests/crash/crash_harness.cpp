/*
 * Runs the tellwick-ipc driver as a child process on throwaway copies of a vault, makes it die or
 * hit a disk failure at a chosen write step, and compares what is left with the result of an
 * undisturbed run. Each sweep first runs the command cleanly or with tracing to learn the expected
 * state and the number of steps, then repeats it with a fresh copy or folder per step tried.
 * Environment entries tell the child where to stop or fail, and its answer comes back through
 * pipes. Vaults are compared as sorted text from `describe_vault`, and other folders byte for byte
 * through `tree_of`.
 */
#include "crash/crash_harness.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "commands/vault_commands.hpp"
#include "services/vault/canonical_store.hpp"
#include "services/vault/sqlite_db.hpp"
#include "services/vault/vault_service.hpp"
#include "support/ipc_driver.hpp"
#include "support/vault_fixture.hpp"

// POSIX leaves it to the program to declare this; `start_ipc` copies it so that the child keeps
// the test's own environment.
extern char** environ;

namespace tw::testing {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// A child that is running, with the read ends of its two output pipes. The -1 defaults mean that
// nothing was started, which `finish_ipc` checks through `pid`.
struct Started {
  pid_t pid = -1;
  int out = -1;
  int err = -1;
};

// Starts the driver and returns without waiting, so that several can run side by side;
// `finish_ipc` must follow to collect the output and the exit status. A failure to make the pipes
// or to spawn gives a default `Started`.
Started start_ipc(const std::string& command, const std::string& args, const std::vector<std::string>& env) {
  const std::string exe = driver_path().string();
  // The spawn call wants pointers to non-const characters. They point into `exe`, `command` and
  // `args`, which must stay alive until the spawn has returned.
  std::vector<char*> argv{const_cast<char*>(exe.c_str()), const_cast<char*>(command.c_str()),
                          const_cast<char*>(args.c_str()), nullptr};
  std::vector<std::string> entries;
  for (char** e = environ; *e != nullptr; ++e) entries.emplace_back(*e);
  for (const auto& extra : env) entries.push_back(extra);
  // Pointers are taken once `entries` is complete: adding another string could move the earlier
  // ones and leave these pointers dangling.
  std::vector<char*> envp;
  for (auto& e : entries) envp.push_back(e.data());
  envp.push_back(nullptr);
  int out[2];
  int err[2];
  // Close-on-exec, so a child that another thread starts meanwhile does not hold this one's pipes.
  if (::pipe2(out, O_CLOEXEC) != 0) return {};
  // The first pipe is already open here, so both its ends have to be closed before giving up.
  if (::pipe2(err, O_CLOEXEC) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    return {};
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicates on standard output and standard error do not inherit close-on-exec, so they
  // stay open in the child while the original pipe ends close.
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, err[0]);
  Started started;
  // The result is an error number, not -1 with `errno`, so anything other than 0 is a failure.
  const int rc = posix_spawn(&started.pid, exe.c_str(), &actions, nullptr, argv.data(), envp.data());
  // The parent's write ends are closed as well, whether or not the spawn worked: while one stays
  // open, reading the pipe would not come to an end of file.
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  if (rc != 0) {
    ::close(out[0]);
    ::close(err[0]);
    // A fresh value rather than `started`, because `pid` is unspecified after a failed spawn and
    // could pass for a running child.
    return {};
  }
  started.out = out[0];
  started.err = err[0];
  return started;
}

// Collects a started child: output first, exit status last. Waiting before reading could hang,
// since a child blocked on a full pipe does not exit.
IpcRun finish_ipc(Started started) {
  IpcRun run;
  if (started.pid < 0) return run;
  // Error output is small (a trace of a few dozen lines), so reading it second cannot block
  // the child on a full pipe for long; the answer is one line.
  run.out = read_all(started.out);
  run.err = read_all(started.err);
  int status = 0;
  ::waitpid(started.pid, &status, 0);
  // A child ended by a signal has no exit code and reports -1, the same as one that did not start.
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  while (!run.out.empty() && (run.out.back() == '\n' || run.out.back() == '\r')) run.out.pop_back();
  return run;
}

// The search goes on behind the inserted text, so a replacement that itself contains `from` is not
// replaced again. `from` must not be empty: an empty string matches at every position and the loop
// would not end.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

// With exceptions turned off, a missing, empty or malformed file gives a discarded JSON value
// instead of a throw.
json read_json_file(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return json::parse(text.str(), nullptr, false);
}

// The records of one folder (hidden temporaries skipped).
std::vector<json> records_in(const fs::path& folder) {
  std::vector<json> out;
  // A folder that does not exist sets `ec` and gives an empty list. The order is the file system's
  // own, which is why `describe_vault` sorts its lines.
  std::error_code ec;
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with(".") || it->path().extension() != ".json") continue;
    out.push_back(read_json_file(it->path()));
  }
  return out;
}

// A field as plain text: strings without quotes, other values as JSON, so a revision of 3 reads
// "3". A missing or null field, or a value that is not an object, reads "-".
std::string text_of(const json& value, const char* key) {
  if (!value.is_object() || !value.contains(key) || value[key].is_null()) return "-";
  return value[key].is_string() ? value[key].get<std::string>() : value[key].dump();
}

// Gives each row as its columns joined by '|'. A failure to open or prepare becomes a row of its
// own, so it shows in the description instead of looking like an empty table.
std::vector<std::string> query(const fs::path& vault, const std::string& sql) {
  std::vector<std::string> rows;
  auto db = sqlite::Connection::open_read_only(services::canonical_database_path(vault).string());
  if (!db) return {"database: " + db.error().message};
  auto statement = db->prepare(sql);
  if (!statement) return {"query: " + statement.error().message};
  for (;;) {
    auto row = statement->step();
    if (!row || !*row) break;
    std::string line;
    for (int c = 0; c < statement->column_count(); ++c) {
      if (c) line += '|';
      line += std::string(statement->column_text(c));
    }
    rows.push_back(line);
  }
  return rows;
}

}  // namespace

IpcRun run_ipc(const std::string& command, const std::string& args, const std::vector<std::string>& env) {
  return finish_ipc(start_ipc(command, args, env));
}

std::vector<IpcRun> run_ipc_at_once(const std::string& command, const std::vector<std::string>& args) {
  std::vector<Started> started;
  // Start them all before finishing the first, or the runs would follow one another instead of
  // competing.
  for (const auto& a : args) started.push_back(start_ipc(command, a, {}));
  std::vector<IpcRun> runs;
  for (const auto& s : started) runs.push_back(finish_ipc(s));
  return runs;
}

// A rejected run gives null, while an "ok " answer with malformed JSON gives a discarded value, so
// callers check the type before reading fields. The 3 is the length of "ok ".
json ok_value(const IpcRun& run) {
  if (!run.out.starts_with("ok ")) return nullptr;
  return json::parse(run.out.substr(3), nullptr, false);
}

void copy_tree(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  // Links are copied as links, so a copy does not take in whatever they point to.
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
  // A failed assertion returns from this function only; the caller carries on with whatever was
  // copied, and the test is marked as failed.
  ASSERT_FALSE(ec) << ec.message();
  // A lock file copied along is only a file; nobody holds it.
}

// Works in two passes: it first reads the records and maps each id to a readable label, then
// writes the lines. Records refer to one another in either direction, so the labels have to be
// complete before the first line is made.
std::string describe_vault(const fs::path& vault) {
  std::vector<std::string> lines;
  std::map<std::string, std::string> label;  // record id -> what it names

  const auto sources = records_in(vault / "sources" / "metadata");
  const auto stories = records_in(vault / "stories");
  const auto candidates = records_in(vault / "candidates");
  const auto interviews = records_in(vault / "interviews");
  const auto roles = records_in(vault / "roles");
  const auto items = records_in(vault / "privacy" / "review-items");
  const json registry = read_json_file(vault / "privacy" / "entity-registry.json");
  for (const auto& s : sources) label[text_of(s, "sourceId")] = "source " + text_of(s, "displayName");
  for (const auto& s : stories) label[text_of(s, "storyId")] = "story " + text_of(s, "title");
  for (const auto& c : candidates) label[text_of(c, "candidateId")] = "candidate " + text_of(c, "claim");
  for (const auto& r : roles) label[text_of(r, "roleId")] = "role " + text_of(r, "title");
  for (const auto& e : registry.value("entities", json::array()))
    label[text_of(e, "entityId")] = "entity " + text_of(e, "canonicalName");
  std::set<std::string> item_ids;
  for (const auto& i : items) item_ids.insert(text_of(i, "reviewItemId"));
  // An absent reference stays "-", while an id that no record has becomes "MISSING", so a broken
  // link does not look like one that was never set.
  auto name = [&](const std::string& id) {
    auto found = label.find(id);
    return found == label.end() ? (id == "-" ? id : "MISSING") : found->second;
  };

  // Registry: entities with their tokens and where they were seen; the counters.
  for (const auto& e : registry.value("entities", json::array())) {
    std::string seen;
    std::vector<std::string> places;
    for (const auto& o : e.value("occurrences", json::array()))
      places.push_back(name(text_of(o, "recordId")) + "@" + text_of(o, "locator"));
    // Sorted, so two vaults that recorded the same occurrences in a different order still describe
    // alike.
    std::sort(places.begin(), places.end());
    for (const auto& p : places) seen += " " + p;
    lines.push_back("entity " + text_of(e, "entityType") + " " + text_of(e, "canonicalName") + " " +
                    text_of(e, "publicToken") + " " + text_of(e, "status") + " aliases=" +
                    std::to_string(e.value("aliases", json::array()).size()) + " retired=" +
                    std::to_string(e.value("retiredTokens", json::array()).size()) + " seen:" + seen);
  }
  // The counters are compared by value, so a retry that used up an extra token number shows here.
  // The JSON library writes object keys in sorted order, which keeps this text stable.
  lines.push_back("counters " + registry.value("tokenCounters", json::object()).dump());
  lines.push_back("redirects " + std::to_string(registry.value("tokenRedirects", json::array()).size()) +
                  " ignored " + std::to_string(registry.value("ignoredTerms", json::array()).size()));

  // Review items, and whether the registry knows the entity each one is about.
  for (const auto& i : items) {
    // True when an entity has an occurrence with the item's own record and locator; it is written
    // as `entity-seen=1`, otherwise 0.
    bool provisional = false;
    for (const auto& e : registry.value("entities", json::array()))
      for (const auto& o : e.value("occurrences", json::array()))
        if (text_of(o, "recordId") == text_of(i, "recordId") && text_of(o, "locator") == text_of(i, "locator"))
          provisional = true;
    // Starts true, so an item without candidate matches counts as known, and a single unlabelled
    // entity turns it to 0.
    bool candidates_known = true;
    for (const auto& m : i.value("candidateMatches", json::array()))
      candidates_known = candidates_known && label.contains(text_of(m, "entityId"));
    std::string resolved_entity = "-";
    if (i.contains("resolution") && i["resolution"].is_object())
      resolved_entity = name(text_of(i["resolution"], "entityId"));
    lines.push_back("item " + name(text_of(i, "recordId")) + " " + text_of(i, "locator") + " " +
                    text_of(i, "matchedText") + " " + text_of(i, "status") + " entity-seen=" +
                    std::to_string(provisional) + " candidates-known=" + std::to_string(candidates_known) +
                    " resolved-to=" + resolved_entity);
  }

  // Sources: states, their items present, stored files each named by one record.
  std::set<std::string> stored;
  for (const auto& s : sources) {
    const json scan = s.value("privacyScan", json::object());
    // `listed` counts the ids the source names, `present` those with a review item on disk:
    // "items=3/2" means that one of three items is missing.
    std::size_t listed = 0, present = 0;
    for (const auto& id : scan.value("reviewItemIds", json::array())) {
      ++listed;
      present += item_ids.contains(id.get<std::string>()) ? 1 : 0;
    }
    // Kept relative to the vault, the form the file walk below compares with.
    stored.insert(text_of(s, "storedPath"));
    lines.push_back("source " + text_of(s, "displayName") + " " + text_of(s.value("extraction", json::object()), "status") +
                    " " + text_of(scan, "status") + " items=" + std::to_string(listed) + "/" + std::to_string(present) +
                    " file=" + std::to_string(fs::exists(vault / text_of(s, "storedPath"))));
  }
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(vault / "sources", ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // The records themselves lie in the metadata folder and are not source files, so only what
    // lies outside it is checked against `stored`.
    if (!it->is_regular_file() || it->path().parent_path().filename() == "metadata") continue;
    const std::string rel = fs::relative(it->path(), vault).string();
    if (it->path().filename().string().starts_with(".")) continue;
    if (!stored.contains(rel)) lines.push_back("unnamed source file " + it->path().filename().string());
  }
  // Only the number of cache entries is compared, hidden ones left out; a folder that does not
  // exist counts as 0.
  std::size_t caches = 0;
  for (auto it = fs::directory_iterator(vault / ".tellwick" / "extraction-cache", ec); !ec && it != fs::directory_iterator();
       it.increment(ec))
    if (!it->path().filename().string().starts_with(".")) ++caches;
  lines.push_back("extraction caches " + std::to_string(caches));

  for (const auto& s : stories) {
    const std::string id = text_of(s, "storyId");
    // `twin` tells whether the Markdown file with the same id lies beside the story's JSON, so a
    // story saved by half differs from a whole one.
    lines.push_back("story " + text_of(s, "title") + " " + text_of(s, "status") + " rev=" + text_of(s, "revision") +
                    " twin=" + std::to_string(fs::exists(vault / "stories" / (id + ".md"))) + " scan=" +
                    text_of(s.value("privacyScan", json::object()), "status") + " roles=" +
                    std::to_string(s.value("roleIds", json::array()).size()));
  }
  for (const auto& c : candidates)
    lines.push_back("candidate " + text_of(c, "claim") + " " + text_of(c, "status") + " rev=" + text_of(c, "revision"));
  for (const auto& r : roles)
    lines.push_back("role " + text_of(r, "title") + " stories=" + std::to_string(r.value("storyIds", json::array()).size()));
  for (const auto& i : interviews) {
    std::string turns;
    for (const auto& t : i.value("turns", json::array())) turns += " " + text_of(t, "actor") + ":" + text_of(t, "text");
    const json ids = i.value("candidateIds", json::array());
    // An interview is named by its first candidate, or "-" when it has none, because its own id
    // would differ between runs.
    lines.push_back("interview " + (ids.empty() ? std::string("-") : name(ids[0].get<std::string>())) + " " +
                    text_of(i, "status") + " story=" + name(text_of(i, "storyId")) + " turns:" + turns);
  }

  // Rows, with ids replaced the same way.
  for (const auto& row : query(vault, "SELECT title,lifecycle_status FROM stories")) lines.push_back("row story " + row);
  for (const auto& row : query(vault, "SELECT status,revision FROM story_seeds")) lines.push_back("row seed " + row);
  for (const auto& row : query(vault, "SELECT from_type,relationship_type,to_id FROM record_relationships WHERE to_type='story'")) {
    // The id is the last column, so the last bar finds it: in "a|b|id" the part "a|b" is kept and
    // the id goes through `name`.
    const auto bar = row.rfind('|');
    lines.push_back("row link " + row.substr(0, bar) + " " + name(row.substr(bar + 1)));
  }
  for (const auto& row : query(vault, "SELECT status,target_story_id,payload_json FROM interview_sessions WHERE target_seed_id IS NOT NULL")) {
    // The JSON payload comes last because it may hold bars of its own, so only the first two are
    // split on. In "open|s1|{}" they stand at 4 and 7, which makes the story id the 2 characters
    // from position 5.
    const auto first = row.find('|');
    const auto second = row.find('|', first + 1);
    const json payload = json::parse(row.substr(second + 1), nullptr, false);
    std::string turns;
    for (const auto& t : payload.value("turns", json::array())) turns += " " + text_of(t, "actor") + ":" + text_of(t, "text");
    lines.push_back("row development " + row.substr(0, first) + " story=" + name(row.substr(first + 1, second - first - 1)) +
                    " turns:" + turns);
  }
  // Counts per event type: a retry that logged an event twice shows up, while the ids and times of
  // the events stay out of the comparison.
  for (const auto& row : query(vault, "SELECT event_type,count(*) FROM audit_events GROUP BY event_type"))
    lines.push_back("row audit " + row);

  // Neither folder listings nor these queries promise an order, so the lines are sorted before
  // they are joined into one comparable text.
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// Each run of a sweep starts from its own copy of the fixture; `$VAULT` in the arguments names it.
struct SweepVaults {
  // References to the sweep's own parameters, which outlive this object. `work` is left out of the
  // initialiser and makes its own temporary folder, where the copies are kept.
  const fs::path& fixture;
  const std::string& args;
  TempDir work;

  // Each name may be used once per sweep, since copying onto files that already exist is reported
  // as an error.
  fs::path fresh(const std::string& name) const {
    const fs::path vault = work / name;
    copy_tree(fixture, vault);
    return vault;
  }
  std::string args_for(const fs::path& vault) const { return replace_all(args, "$VAULT", vault.string()); }
};

// Runs the command cleanly for the expected description, counts the crash points in a traced run,
// then kills it at each of them. The checks are expectations rather than assertions, so one bad
// step does not hide the later ones.
int sweep_kills(const fs::path& fixture, const std::string& command, const std::string& args, bool copied_after_kill) {
  SweepVaults sweep{fixture, args};

  const fs::path clean = sweep.fresh("clean");
  const IpcRun first = run_ipc(command, sweep.args_for(clean));
  EXPECT_TRUE(first.out.starts_with("ok ")) << first.out << first.err;
  // The reopening every retried vault gets, so the descriptions differ only by the kill.
  EXPECT_TRUE(tw::commands::open_vault(clean.string()).has_value());
  const std::string expected = describe_vault(clean);

  // The clean run has already changed its vault, so the trace needs a new copy to go through the
  // same steps.
  const fs::path traced = sweep.fresh("traced");
  const IpcRun trace = run_ipc(command, sweep.args_for(traced), {"TELLWICK_IPC_CRASH_TRACE=1"});
  int steps = 0;
  std::istringstream lines(trace.err);
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("crash-point ")) ++steps;
  // With no steps the loop below would not run and the sweep would pass without testing anything.
  EXPECT_GT(steps, 0) << "no write step was traced: " << trace.err;

  for (int k = 1; k <= steps; ++k) {
    SCOPED_TRACE(command + " killed at step " + std::to_string(k));
    fs::path vault = sweep.fresh("kill-" + std::to_string(k));
    const IpcRun killed = run_ipc(command, sweep.args_for(vault), {"TELLWICK_IPC_CRASH_AT=" + std::to_string(k)});
    // The run must have ended with this exit code or got as far as its "ok " answer; another
    // ending means that it failed in some other way.
    EXPECT_TRUE(killed.exit_code == 86 || killed.out.starts_with("ok ")) << killed.exit_code << " " << killed.out;
    if (copied_after_kill) {
      const fs::path copy = sweep.work / ("copied-" + std::to_string(k));
      const std::string cp = "cp -a '" + vault.string() + "' '" + copy.string() + "'";
      if (std::system(cp.c_str()) != 0) {
        ADD_FAILURE() << cp;
        continue;
      }
      // From here on `vault` names the copy, so reopening, comparing and retrying all happen there
      // and the killed original is left alone.
      vault = copy;
    }
    // The opening comes before the comparison because it may first have to repair what the kill
    // left behind.
    auto reopened = tw::commands::open_vault(vault.string());
    EXPECT_TRUE(reopened.has_value()) << (reopened ? "" : reopened.error().diagnostic());
    // Killed after its last durable step, the call is simply done; a retry would be a second call.
    if (describe_vault(vault) == expected) continue;
    const IpcRun retry = run_ipc(command, sweep.args_for(vault));
    EXPECT_TRUE(retry.out.starts_with("ok ")) << retry.out << retry.err;
    // The clean vault was opened once after its command, so the retried one is too before they are
    // compared.
    EXPECT_TRUE(tw::commands::open_vault(vault.string()).has_value());
    EXPECT_EQ(describe_vault(vault), expected);
  }
  return steps;
}

namespace {

// The environment entry that loads the failure library into the child, looked for in the driver's
// own folder.
std::string fail_shim() { return "LD_PRELOAD=" + (driver_path().parent_path() / "libtw_fail_shim.so").string(); }

// Step 7 gives "TW_FAIL_FROM=7" for a disk that stays full and "TW_FAIL_AT=7" for a single failing
// step.
std::string fail_env(DiskFailure failure, int k) {
  return (failure == DiskFailure::stays_full ? "TW_FAIL_FROM=" : "TW_FAIL_AT=") + std::to_string(k);
}

// Reads the total from the child's error output; should several such lines appear, the last one
// counts. The 11 is the length of "fail-steps ", so "fail-steps 140" gives 140.
int counted_steps(const IpcRun& trace) {
  int steps = 0;
  std::istringstream lines(trace.err);
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("fail-steps ")) steps = std::stoi(line.substr(11));
  EXPECT_GT(steps, 0) << "no write step was counted: " << trace.err;
  return steps;
}

// Every step of a short command; of a long one (an import counts over a hundred, most of them
// its progress records) an even spread of `spread` steps and every one of the last `last`, where
// its files meet their commit, so a sweep stays within a test's time.
// TELLWICK_TEST_EVERY_STEP=1 fails each.
struct StepSample {
  // With 140 steps and the defaults, the stride is (140 - 16) / 32 + 1 = 4: steps 1, 5, 9 up to
  // 121 are swept, then all from 125 to 140, 47 in total.
  explicit StepSample(int steps, int spread = 32, int last = 16)
      : steps(steps),
        last(last),
        every(steps <= spread + last || std::getenv("TELLWICK_TEST_EVERY_STEP") != nullptr),
        stride(every ? 1 : (steps - last) / spread + 1) {}
  // `1 % stride` is 1 for a longer stride but 0 for a stride of 1, where `k % stride` is 0 too, so
  // the same test then accepts every step.
  bool swept(int k) const { return k % stride == 1 % stride || k > steps - last; }
  // Members are initialised in the order declared here, and `stride` is computed from `every`, so
  // it has to stay below it.
  int steps;
  int last;
  bool every;
  int stride;
};

// Every entry below `root` by what it is, for a folder that no command may touch.
std::map<std::string, std::string> tree_of(const fs::path& root) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // The status of the entry itself, not of a link's target: a link to a file is recorded as
    // "other" and its target is not read.
    const auto status = it->symlink_status();
    std::string& entry = out[it->path().lexically_relative(root).generic_string()];
    if (fs::is_regular_file(status)) {
      std::ifstream in(it->path(), std::ios::binary);
      std::stringstream bytes;
      bytes << in.rdbuf();
      // The whole content is part of the entry, so a single changed byte makes two trees differ.
      entry = "file " + bytes.str();
    } else {
      entry = fs::is_directory(status) ? "folder" : "other";
    }
  }
  return out;
}

}  // namespace

// Takes two descriptions first, `before` for none of the change and `expected` for all of it, then
// fails the sampled steps one by one. An "ok " answer must leave `expected`; a rejected one may
// leave either, but nothing in between.
int sweep_failures(const fs::path& fixture, const std::string& command, const std::string& args, DiskFailure failure) {
  SweepVaults sweep{fixture, args};
  const std::string shim = fail_shim();
  const bool full = failure == DiskFailure::stays_full;
  // A folder beside every vault, holding what a wrong write or removal would go for.
  const fs::path outside = sweep.work / "outside";
  fs::create_directories(outside / "folder");
  std::ofstream(outside / "note.txt") << "the user's own\n";
  std::ofstream(outside / "folder" / "kept.json") << "{}";
  const auto outside_before = tree_of(outside);

  const fs::path untouched = sweep.fresh("untouched");
  // Opened like the failed vaults are, so that a change made by the opening itself does not count
  // as a difference.
  EXPECT_TRUE(tw::commands::open_vault(untouched.string()).has_value());
  const std::string before = describe_vault(untouched);
  const fs::path clean = sweep.fresh("clean");
  const IpcRun first = run_ipc(command, sweep.args_for(clean));
  EXPECT_TRUE(first.out.starts_with("ok ")) << first.out << first.err;
  EXPECT_TRUE(tw::commands::open_vault(clean.string()).has_value());
  const std::string expected = describe_vault(clean);
  // If the two were equal, a half-made change could not be told from none, and the checks below
  // would prove little.
  EXPECT_NE(before, expected) << "the command changes nothing to compare";

  const IpcRun trace = run_ipc(command, sweep.args_for(sweep.fresh("traced")), {shim, "TW_FAIL_TRACE=1"});
  EXPECT_TRUE(trace.out.starts_with("ok ")) << trace.out << trace.err;
  // A disk that stays full differs by where its first failure falls against the commit points:
  // a narrower spread finds them.
  const StepSample sample(counted_steps(trace), full ? 16 : 32, full ? 8 : 16);
  const int steps = sample.steps;
  const bool every = sample.every;

  // Counts rejected steps that did not leave the whole change. When steps are sampled, one in four
  // of them is retried, at counts 0, 4, 8 and so on; a sweep of every step retries them all.
  int retried = 0;
  for (int k = 1; k <= steps; ++k) {
    if (!sample.swept(k)) continue;
    SCOPED_TRACE(command + (full ? " on a disk full from write step " : " failing at write step ") + std::to_string(k));
    const fs::path vault = sweep.fresh("fail-" + std::to_string(k));
    const IpcRun failed = run_ipc(command, sweep.args_for(vault), {shim, fail_env(failure, k)});
    // A disk failure must be answered, not crash the process, so the exit code stays 0 even when
    // the command is rejected.
    EXPECT_EQ(failed.exit_code, 0) << failed.err;
    EXPECT_TRUE(failed.out.starts_with("ok ") || failed.out.starts_with("rejected ")) << failed.out;
    // Checked before the vault is reopened, so damage found here comes from the failing call.
    EXPECT_EQ(tree_of(outside), outside_before);
    // After one failing step the holding ended in the call itself, committed or rolled back:
    // nothing is left for the next opening to undo. A disk that stays full may leave the journal,
    // for the next opening to finish with.
    if (!full) EXPECT_FALSE(fs::exists(vault / ".tellwick" / "write-journal")) << failed.out;
    // The journal check above has to come first, since this opening may finish and remove a
    // journal.
    auto reopened = tw::commands::open_vault(vault.string());
    EXPECT_TRUE(reopened.has_value()) << (reopened ? "" : reopened.error().diagnostic());
    if (reopened && !full) EXPECT_TRUE(reopened->opening_notices.empty()) << reopened->opening_notices.front();
    // Holds for both kinds of failure: whatever the call left, one opening has to be enough to
    // settle it.
    EXPECT_FALSE(fs::exists(vault / ".tellwick" / "write-journal"));
    const std::string now = describe_vault(vault);
    if (failed.out.starts_with("ok ")) {
      EXPECT_EQ(now, expected);
      continue;
    }
    // A rejection may still leave the whole change, for instance when the failure came after the
    // commit; such a vault is not retried, as that would make the change twice.
    EXPECT_TRUE(now == before || now == expected) << failed.out << "\n--- left:\n" << now << "--- before:\n"
                                                  << before << "--- after:\n" << expected;
    // A retry after none of the change gives the clean result: tried for a spread of steps.
    if (now == expected || (!every && retried++ % 4 != 0)) continue;
    const IpcRun retry = run_ipc(command, sweep.args_for(vault));
    EXPECT_TRUE(retry.out.starts_with("ok ")) << retry.out << retry.err;
    EXPECT_TRUE(tw::commands::open_vault(vault.string()).has_value());
    EXPECT_EQ(describe_vault(vault), expected);
  }
  // Once more at the end, because the last opening and retry came after the check inside the loop.
  EXPECT_EQ(tree_of(outside), outside_before);
  return steps;
}

int sweep_vault_creation_failures(const std::string& leaf, bool path_exists, DiskFailure failure) {
  // With `path_exists`, the folder made beforehand is the vault's own path; otherwise the empty
  // name means that none is made. The user's folder beside it is there in both cases.
  return sweep_vault_creation_failures(VaultCreation{"create_vault", leaf, path_exists ? leaf : "", true}, failure);
}

// Unlike the other sweeps this starts without a fixture: each run gets a new parent folder, and
// the measure of success is that folder's tree rather than a vault description.
int sweep_vault_creation_failures(const VaultCreation& creation, DiskFailure failure) {
  TempDir work;
  const std::string shim = fail_shim();
  const std::string& leaf = creation.leaf;
  // Builds the same starting folder under a new name, so the traced run and the failing runs meet
  // the same surroundings and their step numbers match.
  auto place = [&](const std::string& name) {
    const fs::path parent = work / name;
    fs::create_directories(parent);
    if (creation.beside) {
      fs::create_directories(parent / "beside");
      std::ofstream(parent / "beside" / "note.txt") << "the user's own\n";
    }
    if (!creation.existing.empty()) fs::create_directories(parent / creation.existing);
    return parent;
  };
  // The two creation commands take their location under different argument names.
  const std::string path_key = creation.command == "create_vault" ? "path" : "parentPath";
  auto args = [&](const fs::path& parent) { return json{{path_key, (parent / leaf).string()}, {"name", "Full"}}.dump(); };
  const std::string& command = creation.command;

  const IpcRun trace = run_ipc(command, args(place("traced")), {shim, "TW_FAIL_TRACE=1"});
  EXPECT_TRUE(trace.out.starts_with("ok ")) << trace.out << trace.err;
  // Most of a creation's steps are the database's first pages, one much like the next.
  const StepSample sample(counted_steps(trace), 16, 8);
  int retried = 0;
  for (int k = 1; k <= sample.steps; ++k) {
    if (!sample.swept(k)) continue;
    SCOPED_TRACE(command + " of " + leaf + (failure == DiskFailure::stays_full ? " on a disk full from write step "
                                                                               : " failing at write step ") +
                 std::to_string(k));
    const fs::path parent = place("fail-" + std::to_string(k));
    // Taken after `place` has made the user's folders, so they count as things that must survive.
    const auto before = tree_of(parent);
    const IpcRun failed = run_ipc(command, args(parent), {shim, fail_env(failure, k)});
    EXPECT_EQ(failed.exit_code, 0) << failed.err;
    if (failed.out.starts_with("ok ")) {
      // Done before the failing step: a whole vault that opens.
      const json made = ok_value(failed);
      // The vault's path is read from the answer, because with a parent given it is not the path
      // that was passed in. The type is checked first, since `value` throws on anything but an
      // object.
      EXPECT_TRUE(made.is_object() && tw::commands::open_vault(made.value("path", "")).has_value()) << failed.out;
      continue;
    }
    EXPECT_TRUE(failed.out.starts_with("rejected ")) << failed.out;
    // Nothing it made is left, and nothing that was there is gone (the folder holding it included).
    EXPECT_TRUE(fs::is_directory(parent));
    // `tree_of` gives an empty map for a missing folder as well as for an empty one, so the check
    // above on `parent` itself is needed too.
    EXPECT_EQ(tree_of(parent), before) << failed.out;
    if (!sample.every && retried++ % 4 != 0) continue;
    // Runs in the same folder without clearing it, so leftovers of the failed creation would get
    // in its way.
    const IpcRun retry = run_ipc(command, args(parent));
    EXPECT_TRUE(retry.out.starts_with("ok ")) << retry.out << retry.err;
  }
  return sample.steps;
}

}  // namespace tw::testing
