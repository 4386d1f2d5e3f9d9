/*
 * Sends requests through the dispatcher and checks which commands exist, how their arguments are
 * refused and on which thread the answers come. The rows in all_commands drive the sweeps:
 * parse_args splits a row's argument list, and the sweeps add one valid argument after another to
 * the body, so that the next key is the first one that can be refused. Most tests go through
 * DispatchTest::run, which waits for the answer and checks that there is just one. The later tests
 * take single commands and follow them into their work, with application data pointed at a
 * temporary folder.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "answer_capture.hpp"
#include "json/utf8.hpp"
#include "lib/command_table.hpp"
#include "lib/ipc.hpp"
#include "platform/task_runtime.hpp"

namespace tw {
namespace {

using nlohmann::json;
using testing::AnswerCapture;

// Every command with its route and its argument keys in read order. Kinds: t text, u32/u64
// optional count, flag optional flag, e=<name> enumeration (with one valid name), oe=<name>
// optional enumeration, req=<Record> request record.
struct CommandRow {
  const char* name;
  const char* route;
  const char* args;
};

// The preprocessor pastes the rows in as initializers, so each has to be a braced CommandRow
// followed by a comma.
const std::vector<CommandRow> all_commands = {
#include "command_rows.inc"
};

struct ArgRow {
  std::string key;
  std::string kind;   // t, u32, u64, flag, e, oe, req
  std::string extra;  // valid enumeration name, or record name
  // Leaving out an optional key is no error, so the sweeps use this to decide between omitting a
  // key and giving it a wrong type.
  bool optional() const { return kind == "u32" || kind == "u64" || kind == "flag" || kind == "oe"; }
  // The value only has to get the readers past this key. The sweeps store it after the key's own
  // checks, so it matters just for the keys that follow. The final 1 serves both count kinds.
  json valid() const {
    if (kind == "t") return "x";
    if (kind == "e" || kind == "oe") return extra;
    if (kind == "flag") return true;
    if (kind == "req") return json::object();
    return 1;
  }
};

// Splits a list such as "vaultPath:t,role:e=story_seed" into one ArgRow per item; the second gets
// key "role", kind "e" and extra "story_seed". An empty list gives no rows, because the first
// getline already fails.
std::vector<ArgRow> parse_args(const std::string& spec) {
  std::vector<ArgRow> out;
  std::stringstream ss(spec);
  std::string item;
  while (std::getline(ss, item, ',')) {
    ArgRow a;
    const auto colon = item.find(':');
    a.key = item.substr(0, colon);
    // Each item needs its colon: without one, npos + 1 wraps to 0 and the whole item would serve
    // as both key and kind.
    std::string kind = item.substr(colon + 1);
    const auto eq = kind.find('=');
    if (eq != std::string::npos) {
      // extra has to be taken before the next line shortens kind, which drops the text after the
      // equals sign.
      a.extra = kind.substr(eq + 1);
      kind = kind.substr(0, eq);
    }
    a.kind = kind;
    out.push_back(a);
  }
  return out;
}

std::string route_name(lib::Route r) {
  switch (r) {
    case lib::Route::wrapper: return "wrapper";
    case lib::Route::dispatcher: return "dispatcher";
    case lib::Route::task: return "task";
  }
  // Reached only by a value outside the three routes; the text differs from their names, so the
  // comparison with such a row fails.
  return "?";
}

std::string refusal_prefix(const std::string& command, const std::string& key) {
  return "invalid args `" + key + "` for command `" + command + "`: ";
}

class DispatchTest : public ::testing::Test {
 protected:
  // Runs one request through the dispatcher and waits for its one answer.
  ipc::Answer run(const std::string& command, std::optional<json> args) {
    // The responder keeps a pointer to this local object, so the answer has to arrive before run
    // returns. That is why it waits here instead of handing the capture back.
    AnswerCapture capture;
    ipc::dispatch(ipc::Request{command, std::move(args), capture.responder()}, runtime);
    // wait_for returns how many answers have arrived, not how many were asked for, so two quick
    // answers already fail this check.
    EXPECT_EQ(capture.wait_for(1), 1u) << command;
    // Give a stray second answer the chance to show up.
    EXPECT_EQ(capture.wait_for(2, std::chrono::milliseconds(5)), 1u) << command;
    // With no answer, answer() would throw from at(); the placeholder lets the caller's own checks
    // fail with a readable text instead.
    return capture.count() ? capture.answer() : ipc::Answer{false, "<no answer>"};
  }
  // Declared before the runtime, so LOCALAPPDATA is redirected before the runtime is built and is
  // restored only after the runtime has been destroyed.
  testing::TempAppData app_data;
  ipc::Runtime runtime{2, 2};
};

TEST_F(DispatchTest, TableHoldsExactlyTheCommandsWithTheirRoutes) {
  std::set<std::string_view> expected;
  for (const auto& row : all_commands) {
    expected.insert(row.name);
    const lib::CommandEntry* e = lib::find_command(row.name);
    ASSERT_NE(e, nullptr) << row.name;
    EXPECT_EQ(e->name, row.name);
    EXPECT_EQ(route_name(e->route), row.route) << row.name;
    EXPECT_TRUE(ipc::is_known_command(row.name));
  }
  // A set drops duplicates, so equal sizes mean that no name appears twice in the rows.
  EXPECT_EQ(expected.size(), all_commands.size());
  // The loop above finds rows missing from the table; comparing the sets also finds table entries
  // that have no row.
  std::set<std::string_view> actual;
  for (const auto& e : lib::command_table()) actual.insert(e.name);
  EXPECT_EQ(actual, expected);
}

TEST_F(DispatchTest, NearMissNamesAreNotFound) {
  // The names differ from real ones by case, a space, a separator, one character more or less, or
  // a trailing NUL. The NUL needs the explicit length 10, since a plain C string would end after
  // the nine letters and be the real name.
  const std::vector<std::string> names = {
      "Get_topic", "get_topic ", " get_topic", "get_topi", "get_topics", "GET_TOPIC", "get-topic",
      "", std::string("get_topic\0", 10), "plugin:dialog|open", "list_sources\n",
      "transform_confidentiality_for_public_usex",  // 41 bytes
      "transform_confidentiality_for_public_us",    // 39 bytes
      "submit_story_seed_development_respons",      // 37 bytes
      std::string(300, 'a'),
  };
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(ipc::is_known_command(name));
    AnswerCapture capture;
    // invoke_handler reports an unknown name by returning false and sends nothing. run goes
    // through dispatch, which turns that into the "not found" answer checked below.
    EXPECT_FALSE(ipc::invoke_handler(ipc::Request{name, json::object(), capture.responder()}, runtime));
    EXPECT_EQ(capture.count(), 0u) << "the dispatcher must leave the rejection to the caller";
    const ipc::Answer a = run(name, json::object());
    EXPECT_FALSE(a.ok);
    // The name is the caller's: quoted by its first 200 bytes at most.
    EXPECT_EQ(a.json, json("Command " + tw::json::message_excerpt(name) + " not found").dump());
  }
  // The real names must be found, or the refusals above would also hold for a lookup that knows no
  // command at all.
  EXPECT_TRUE(ipc::is_known_command("get_topic"));
  EXPECT_TRUE(ipc::is_known_command("transform_confidentiality_for_public_use"));
  EXPECT_TRUE(ipc::is_known_command("submit_story_seed_development_response"));
}

// For every command and every key: with the keys before it valid, a missing (or, for an
// optional key, wrongly typed) value is refused naming that key, and nothing later is read.
TEST_F(DispatchTest, ArgumentsAreReadInDeclaredOrder) {
  for (const auto& row : all_commands) {
    const auto args = parse_args(row.args);
    // Holds valid values for just the keys already tested. The later keys are missing too, so a
    // refusal naming the current key shows that it is read before them.
    json body = json::object();
    for (const auto& a : args) {
      SCOPED_TRACE(std::string(row.name) + " " + a.key);
      json probe = body;
      // A required key is simply left out. For an optional one, "bad" is neither a count nor a
      // flag, and 5 is neither the string nor the map an enumeration accepts.
      if (a.optional()) probe[a.key] = a.kind == "oe" ? json(5) : json("bad");
      const ipc::Answer refused = run(row.name, probe);
      ASSERT_FALSE(refused.ok);
      const json text = json::parse(refused.json);
      ASSERT_TRUE(text.is_string()) << refused.json;
      // Only the start is compared here, because the rest of the text depends on the kind. A
      // missing required key has one wording for all kinds, so it is compared whole.
      if (a.optional()) {
        EXPECT_TRUE(text.get<std::string>().starts_with(refusal_prefix(row.name, a.key))) << refused.json;
      } else {
        EXPECT_EQ(text.get<std::string>(), refusal_prefix(row.name, a.key) + "command " + row.name +
                                               " missing required key " + a.key);
      }
      if (a.kind == "e") {
        json wrong = body;
        wrong[a.key] = "not_a_value";
        const ipc::Answer w = run(row.name, wrong);
        EXPECT_FALSE(w.ok);
        EXPECT_NE(w.json.find(refusal_prefix(row.name, a.key) + "unknown variant `not_a_value`"), std::string::npos)
            << w.json;
      }
      if (a.kind == "req") {
        json wrong = body;
        // A string that happens to contain JSON is not parsed: "{}" is refused as a string, under
        // the record name from the row.
        wrong[a.key] = "{}";
        const ipc::Answer w = run(row.name, wrong);
        // The answer carries the refusal as a JSON string, so the expected text is dumped as well
        // to get the same quotes and escapes.
        EXPECT_EQ(w.json, json(refusal_prefix(row.name, a.key) + "invalid type: string \"{}\", expected struct " +
                               a.extra)
                              .dump());
      }
      // Stored last, after the probes that needed this key to be missing or wrong.
      body[a.key] = a.valid();
    }
  }
}

// Reading the arguments alone (as the fuzz targets do) refuses exactly as the call does, and
// an enumeration's spec lists the texts it accepts.
TEST_F(DispatchTest, ArgumentsReadAloneAreRefusedAsTheCallRefusesThem) {
  for (const auto& row : all_commands) {
    const lib::CommandEntry* e = lib::find_command(row.name);
    ASSERT_NE(e, nullptr);
    const auto args = parse_args(row.args);
    json body = json::object();
    for (std::size_t i = 0; i < args.size(); ++i) {
      const auto& a = args[i];
      SCOPED_TRACE(std::string(row.name) + " " + a.key);
      if (a.kind == "e" || a.kind == "oe") {
        // The same index is used for the row and the table entry, so both must list the arguments
        // in the same order.
        const auto& names = e->args[i].variants;
        EXPECT_NE(std::find(names.begin(), names.end(), a.extra), names.end());
      } else {
        EXPECT_TRUE(e->args[i].variants.empty());
      }
      // The key missing, or for an optional key present with a wrong type; and a raw body.
      json wrong = body;
      if (a.optional()) wrong[a.key] = a.kind == "oe" ? json(5) : json("bad");
      // The second probe is an empty optional, a raw byte body, which has to be refused the same
      // way however many keys were valid.
      for (const std::optional<json>& probe : {std::optional<json>{wrong}, std::optional<json>{}}) {
        const auto refusal = e->read_arguments(e->name, probe);
        ASSERT_TRUE(refusal.has_value());
        // read_arguments returns the bare text while the call answers with JSON, so the refusal is
        // encoded before the two are compared.
        EXPECT_EQ(json(*refusal).dump(), run(row.name, probe).json);
      }
      body[a.key] = a.valid();
    }
  }
  const lib::CommandEntry* open = lib::find_command("open_vault");
  // No refusal means that the argument could be read; it says nothing about a vault being at that
  // path.
  EXPECT_EQ(open->read_arguments(open->name, json{{"path", "/nowhere"}}), std::nullopt);
  const lib::CommandEntry* none = lib::find_command("get_last_vault_path");
  // With no arguments to read, even a raw byte body gives no refusal.
  EXPECT_EQ(none->read_arguments(none->name, std::nullopt), std::nullopt);
}

TEST_F(DispatchTest, RawByteBodyIsRefusedForTheFirstKey) {
  for (const auto& row : all_commands) {
    const auto args = parse_args(row.args);
    // Such a command has no key a refusal could name; the next test covers it.
    if (args.empty()) continue;
    const ipc::Answer a = run(row.name, std::nullopt);
    EXPECT_EQ(a.json, json(refusal_prefix(row.name, args[0].key) + "command " + row.name + " expected a value for key " +
                           args[0].key + " but the IPC call used a bytes payload")
                          .dump());
  }
}

TEST_F(DispatchTest, CommandsWithoutArgumentsIgnoreTheBody) {
  for (const auto& row : all_commands) {
    if (std::string(row.args).empty()) {
      for (const std::optional<json>& body : {std::optional<json>{}, std::optional<json>{json::object()},
                                              std::optional<json>{json::array()}}) {
        const ipc::Answer a = run(row.name, body);
        // Only an argument refusal is ruled out, since the command itself may succeed or fail. The
        // text starts with an escaped quote because a refusal is a JSON string.
        EXPECT_FALSE(a.json.starts_with("\"invalid args")) << row.name << " " << a.json;
      }
    }
  }
}

TEST_F(DispatchTest, RequestRecordsAreReadByTheirOwnReaders) {
  struct Case {
    const char* command;
    json request;
    std::string refusal;  // empty: the request is read (the answer is no argument refusal)
  };
  // The arrays are written with json::array because a braced list of pairs that start with a
  // string would become an object. That rule is used on purpose for authorshipState, which gives
  // the map form {"user_authored":null}. In the create_post row the null text does not stop the
  // read, so the refusal is about origin.
  const std::vector<Case> cases = {
      {"review_voice_evidence", json::array({"voice_evidence_1", "user_authored", "approve"}), ""},
      {"review_voice_evidence", json{{"voiceEvidenceId", "voice_evidence_1"}, {"authorshipState", {{"user_authored", nullptr}}},
                                     {"decision", "approve"}}, ""},
      {"review_voice_evidence", json::array({"voice_evidence_1", "user_authored"}),
       "invalid length 2, expected struct ReviewVoiceEvidenceRequest with 3 elements"},
      {"review_voice_evidence", json::array({"voice_evidence_1", "user_authored", "approve", "x"}),
       "invalid length 4, expected fewer elements in array"},
      {"create_post", json{{"text", nullptr}, {"origin", "bot"}}, "unknown variant `bot`, expected `user` or `model`"},
      {"approve_post_revision", json::array({"a"}), "invalid length 1, expected struct ApprovePostRevisionRequest with 2 elements"},
      {"approve_post_revision", json::array({"a", "b", "c"}), "invalid length 3, expected fewer elements in array"},
      {"approve_post_revision", nullptr, "invalid type: null, expected struct ApprovePostRevisionRequest"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.request.dump());
    const ipc::Answer a = run(c.command, json{{"vaultPath", "v"}, {"request", c.request}});
    // Rows with an empty refusal must fail too, but later than argument reading, so the text of
    // the answer tells the two apart.
    EXPECT_FALSE(a.ok);
    if (c.refusal.empty()) {
      EXPECT_FALSE(a.json.starts_with("\"invalid args")) << a.json;
    } else {
      EXPECT_EQ(a.json, json(refusal_prefix(c.command, "request") + c.refusal).dump());
    }
  }
}

// The array form holds one element per field; an empty array names the count.
TEST_F(DispatchTest, ArrayFormElementCounts) {
  // The numbers are the field counts of the request records, so adding or removing a field means
  // changing them here. For the first command the expected ending is "with 3 elements".
  const std::vector<std::pair<const char*, int>> counts = {
      {"review_voice_evidence", 3}, {"update_target_context", 14}, {"resolve_entity_review", 7},
      {"import_story_response", 2}, {"update_inspiration", 16},
  };
  for (const auto& [command, n] : counts) {
    const lib::CommandEntry* e = lib::find_command(command);
    ASSERT_NE(e, nullptr);
    // Relies on the request being the last argument of these commands.
    const lib::ArgSpec& request = e->args.back();
    if (!request.checked) continue;  // the record is not in this build yet
    const ipc::Answer a = run(command, json{{"vaultPath", "v"}, {"request", json::array()}});
    EXPECT_EQ(a.json, json(refusal_prefix(command, "request") + "invalid length 0, expected struct " +
                           std::string(request.record) + " with " + std::to_string(n) + " elements")
                          .dump());
  }
}

TEST_F(DispatchTest, SynchronousCommandsAnswerBeforeReturningOnTheCallingThread) {
  AnswerCapture capture;
  ASSERT_TRUE(ipc::invoke_handler(ipc::Request{"list_sources", json::object(), capture.responder()}, runtime));
  // Uses count() and not wait_for(), because the answer must already be there when invoke_handler
  // returns.
  ASSERT_EQ(capture.count(), 1u);
  EXPECT_EQ(capture.thread(), std::this_thread::get_id());
}

TEST_F(DispatchTest, AsynchronousCommandsAnswerFromAWorker) {
  for (const auto& row : all_commands) {
    if (std::string(row.route) != "task") continue;
    AnswerCapture capture;
    // The empty body makes the command stop at its first argument, so no real work starts. The
    // refusal itself must still come from another thread.
    ASSERT_TRUE(ipc::invoke_handler(ipc::Request{row.name, json::object(), capture.responder()}, runtime));
    ASSERT_EQ(capture.wait_for(1), 1u) << row.name;
    // The wait above has to come first, since thread() throws when no answer has been recorded.
    EXPECT_NE(capture.thread(), std::this_thread::get_id()) << row.name;
    EXPECT_TRUE(capture.answer().json.starts_with("\"invalid args `")) << capture.answer().json;
  }
}

TEST_F(DispatchTest, BlockingWorkThatFailsAnswersBackgroundTaskFailed) {
  struct Case {
    const char* what;
    std::function<ipc::Answer()> work;
    const char* detail_part;
  };
  // The text of a standard exception must reach the detail. A thrown int has no text, so the
  // detail is expected to contain "unknown".
  const std::vector<Case> cases = {
      {"throws", [] () -> ipc::Answer { throw std::runtime_error("disk on fire"); }, "disk on fire"},
      {"throws a non-exception", [] () -> ipc::Answer { throw 42; }, "unknown"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ipc::Answer a = lib::answer_blocking(runtime, c.work);
    EXPECT_FALSE(a.ok);
    // This failure is a structured error object, unlike the plain JSON string of an argument
    // refusal, so it is read back through parse_error_payload.
    const auto payload = parse_error_payload(json::parse(a.json));
    ASSERT_TRUE(payload.has_value()) << a.json;
    EXPECT_EQ(payload->code, "background_task_failed");
    EXPECT_EQ(payload->message, "A background Tellwick operation stopped unexpectedly.");
    ASSERT_TRUE(payload->detail.has_value());
    EXPECT_NE(payload->detail->find(c.detail_part), std::string::npos) << *payload->detail;
  }
  // Work that returns normally has its answer passed on unchanged.
  const ipc::Answer fine = lib::answer_blocking(runtime, [] { return ipc::Answer{true, "42"}; });
  EXPECT_TRUE(fine.ok);
  EXPECT_EQ(fine.json, "42");
}

TEST_F(DispatchTest, ImportSourceRunsItsWorkOnTheBlockingPool) {
  // sourceType is given in the map form {"resume":null}, which has to be accepted like the plain
  // string.
  const ipc::Answer a = run("import_source", json{{"vaultPath", "v"}, {"sourcePath", "p"}, {"sourceType", {{"resume", nullptr}}}});
  EXPECT_FALSE(a.json.starts_with("\"invalid args")) << a.json;
}

TEST_F(DispatchTest, OptionalArgumentsTakeTheirDefaults) {
  // get_performance_snapshot on an empty folder: without limit the wrapper uses 40; the
  // answer is the snapshot (or the snapshot's own failure), never a refusal.
  const std::string vault = (app_data.path() / "none").string();
  // null stands for leaving the key out. The other two are the ends of the unsigned 64-bit range,
  // 0 and 2^64 - 1, so a large limit must not be refused either.
  for (const json& limit : {json(nullptr), json(0), json(18446744073709551615ull)}) {
    json body{{"vaultPath", vault}};
    if (!limit.is_null()) body["limit"] = limit;
    const ipc::Answer a = run("get_performance_snapshot", body);
    EXPECT_FALSE(a.json.starts_with("\"invalid args")) << a.json;
  }
  // A negative number, a fraction, a numeric string and a boolean: none of them is converted to a
  // count.
  for (const json& limit : {json(-1), json(2.5), json("40"), json(true)}) {
    const ipc::Answer a = run("get_performance_snapshot", json{{"vaultPath", vault}, {"limit", limit}});
    EXPECT_TRUE(a.json.starts_with("\"invalid args `limit` for command `get_performance_snapshot`: ")) << a.json;
  }
}

TEST_F(DispatchTest, CreateVaultReadsPathNotVaultPath) {
  // A value under vaultPath does not stand in for path, and the refusal names the key that was
  // looked for.
  const ipc::Answer refused = run("create_vault", json{{"vaultPath", "/tmp/x"}, {"name", "N"}});
  EXPECT_EQ(refused.json,
            json("invalid args `path` for command `create_vault`: command create_vault missing required key path").dump());
  const std::string folder = (app_data.path() / "vault").string();
  const ipc::Answer made = run("create_vault", json{{"path", folder}, {"name", "Mine"}});
  ASSERT_TRUE(made.ok) << made.json;
  const json summary = json::parse(made.json);
  EXPECT_EQ(summary["name"], "Mine");
  const ipc::Answer opened = run("open_vault", json{{"path", folder}});
  ASSERT_TRUE(opened.ok) << opened.json;
  // The same id after reopening shows that it belongs to the vault and is not made anew on each
  // open.
  EXPECT_EQ(json::parse(opened.json)["vaultId"], summary["vaultId"]);
  // A second create on the same folder must fail with its own error code instead of replacing the
  // vault there.
  const ipc::Answer again = run("create_vault", json{{"path", folder}, {"name", "Mine"}});
  EXPECT_FALSE(again.ok);
  EXPECT_EQ(json::parse(again.json)["code"], "vault_already_exists") << again.json;
}

}  // namespace
}  // namespace tw
