// The four provider commands through the dispatcher and through the tellwick-ipc driver.
#include <thread>

#include "lib/ipc.hpp"
#include "platform/task_runtime.hpp"
#include "provider_test_support.hpp"
#include "support/ipc_driver.hpp"

namespace tw::testing {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

// The tests send JSON requests through ipc::dispatch and compare the JSON text that comes back,
// then look at the preferences file, the stored key or the requests seen by the fake server for
// side effects. The fixture's run() turns the callback into a blocking call and notes which thread
// answered. Its runtime is handed the fake server's cloud roots, so no cloud command leaves the
// machine. The last two tests differ: one shuts down a runtime of its own in mid-request, the
// other goes through the driver and checks its exit code and output.
struct Answered {
  // Starts as a failure, so a value that was never filled in cannot pass for a successful answer.
  ipc::Answer answer{false, "<no answer>"};
  std::thread::id thread;
};

class ProviderCommandsTest : public ProviderTest {
 protected:
  // Blocks until the command has answered. The callback holds the local promise by reference,
  // which works because run() does not return before the promise is set. The thread id is taken
  // inside the callback, so it names the thread that delivered the answer, not the one that asked.
  Answered run(const std::string& command, Json args) {
    std::promise<Answered> done;
    auto future = done.get_future();
    ipc::dispatch(ipc::Request{command, std::move(args),
                               [&done](ipc::Answer a) { done.set_value({std::move(a), std::this_thread::get_id()}); }},
                  runtime);
    EXPECT_EQ(future.wait_for(20s), std::future_status::ready) << command;
    return future.get();
  }
  // Base classes are built before members and destroyed after them, so the fake server exists when
  // its roots are read here and outlives the runtime that calls it.
  ipc::Runtime runtime{2, 1, ipc::ServiceRoots{fake.openai_root(), fake.gemini_root()}};
};

TEST_F(ProviderCommandsTest, SettingsCommandsAnswerTheViewAndNeverAKey) {
  // The address has blanks and a final slash and the model id has blanks; the answer must show all
  // of them removed. The key may appear only as openaiApiKeyConfigured being true.
  auto a = run("update_provider_settings",
               {{"request", {{"selectedProviderId", "openai"}, {"ollamaBaseUrl", " http://[::1]:11434/ "},
                             {"openaiModelId", " gpt-4o "}, {"openaiApiKey", "sk-command-key"}}}});
  EXPECT_TRUE(a.answer.ok);
  EXPECT_EQ(a.answer.json,
            R"({"selectedProviderId":"openai","ollamaBaseUrl":"http://[::1]:11434","ollamaModelId":null,"openaiModelId":"gpt-4o",)"
            R"("openaiApiKeyConfigured":true,"geminiModelId":null,"geminiApiKeyConfigured":false,"apiKeysFileProtectedOnly":true})");
  a = run("get_provider_settings", Json::object());
  EXPECT_TRUE(a.answer.ok);
  // Searches the whole answer for the key text, so a key leaking through any member would be
  // caught, not just through a known one.
  EXPECT_EQ(a.answer.json.find("sk-command-key"), std::string::npos);
  // An address with a path is refused on saving, and the error arrives as a JSON object with code,
  // detail and message.
  a = run("update_provider_settings", {{"request", {{"selectedProviderId", "ollama"}, {"ollamaBaseUrl", "http://[::1]/api"}}}});
  EXPECT_FALSE(a.answer.ok);
  EXPECT_EQ(a.answer.json,
            R"({"code":"not_configured","detail":null,"message":"The Ollama base URL must point to the server root, not an API subpath."})");
}

TEST_F(ProviderCommandsTest, KeysAndAddressesThatCanNeverWorkAreRefusedAndNothingIsStored) {
  // Saves a valid state first, with a good Gemini key in it, so that the refusals below have
  // something to damage. The bytes read into "before" are the yardstick for every case.
  ASSERT_TRUE(run("update_provider_settings",
                  {{"request", {{"selectedProviderId", "ollama"}, {"ollamaBaseUrl", "http://127.0.0.1:1878"},
                                {"ollamaModelId", "m"}, {"geminiApiKey", "g-good"}}}})
                  .answer.ok);
  const auto preferences = preferences_folder() / "preferences.json";
  const std::string before = read_file(preferences);
  // The text begins with a blank because the provider's name is put in front of it in each row.
  constexpr const char* kControlKey =
      " API key contains a line break or another control character. Paste the key again as one line, without "
      "anything around it.";
  constexpr const char* kSpaceKey = " API key contains a space inside it. Paste the key again without spaces.";
  const auto not_ascii_key = [](const std::string& label) {
    return "The " + label +
           " API key contains a character that provider keys never hold (an accented or non-Latin letter, or a sign "
           "outside plain ASCII). Paste the key again exactly as " + label + " shows it.";
  };
  constexpr const char* kInvisibleUrl =
      "The Ollama base URL contains an invisible character (a zero-width space, a direction mark, a soft hyphen or the "
      "like). Type the address again without it.";
  constexpr const char* kControlUrl =
      "The Ollama base URL contains a tab, a line break or another control character. Enter the address on one line "
      "without them.";
  // Holds only the fields that differ from a valid request, together with the message they must
  // produce.
  struct Case {
    Json request;
    std::string message;
  };
  // The rows fix which message wins. Zero-width and direction marks in a key get the
  // control-character wording, while in an address the zero-width space has a wording of its own.
  // A no-break space counts as a space. The NUL row passes the length 8 (4 + 1 + 3), since
  // otherwise the string would end at the NUL. The quoted row with a name shows that name and
  // quotes are taken off before the inner space is judged.
  const Case cases[] = {
      {{{"openaiApiKey", "sk-abc\r\nX-Evil: 1"}}, std::string("The OpenAI") + kControlKey},
      {{{"openaiApiKey", "sk-abc\ndef"}}, std::string("The OpenAI") + kControlKey},
      {{{"geminiApiKey", "AIza\tkey"}}, std::string("The Gemini") + kControlKey},
      {{{"geminiApiKey", std::string("AIza\0key", 8)}}, std::string("The Gemini") + kControlKey},
      {{{"openaiApiKey", "sk-\u200bhidden"}}, std::string("The OpenAI") + kControlKey},
      {{{"openaiApiKey", "sk-abc\u0085def"}}, std::string("The OpenAI") + kControlKey},
      // Invisible format characters a paste carries along.
      {{{"openaiApiKey", "sk-abc\u00addef"}}, std::string("The OpenAI") + kControlKey},
      {{{"geminiApiKey", "AIza\u202ekey"}}, std::string("The Gemini") + kControlKey},
      {{{"openaiApiKey", "\ufeffsk-abc"}}, std::string("The OpenAI") + kControlKey},
      // Anything else outside printable ASCII.
      {{{"openaiApiKey", "sk-\u043a\u043b\u044e\u0447"}}, not_ascii_key("OpenAI")},
      {{{"geminiApiKey", "AIza-caf\u00e9"}}, not_ascii_key("Gemini")},
      {{{"openaiApiKey", "sk-\uff41bc"}}, not_ascii_key("OpenAI")},
      {{{"openaiApiKey", "sk-abc def"}}, std::string("The OpenAI") + kSpaceKey},
      {{{"geminiApiKey", "AIza\u00a0key"}}, std::string("The Gemini") + kSpaceKey},
      // A good key beside a bad one stores neither.
      {{{"openaiApiKey", "sk-fine"}, {"geminiApiKey", "two words"}}, std::string("The Gemini") + kSpaceKey},
      {{{"ollamaBaseUrl", "http://127.0.0.1:1878\r\n1"}}, kControlUrl},
      {{{"ollamaBaseUrl", "http://127.0.0.1:18\t78"}}, kControlUrl},
      {{{"ollamaBaseUrl", "http://local\nhost:1878"}}, kControlUrl},
      {{{"ollamaBaseUrl", "http://127.0.0.1:1878/\x7f"}}, kControlUrl},
      // C1 controls as C0 ones: a next-line mark and the last C1 code in the host.
      {{{"ollamaBaseUrl", "http://127.0.0.1\u0085:1878"}}, kControlUrl},
      {{{"ollamaBaseUrl", "http://local\u009fhost:1878"}}, kControlUrl},
      {{{"ollamaBaseUrl", "http://localhost:1878/\u0080"}}, kControlUrl},
      // A quote at one end only, or a name with no key after it.
      {{{"openaiApiKey", "\"sk-abc"}}, "The OpenAI API key has a quotation mark at one end only. Paste the key again without quotation marks."},
      {{{"geminiApiKey", "AIza-key\u201D"}}, "The Gemini API key has a quotation mark at one end only. Paste the key again without quotation marks."},
      {{{"openaiApiKey", "OPENAI_API_KEY="}}, "The OpenAI API key holds a name but no key. Paste the key itself."},
      {{{"openaiApiKey", "OPENAI_API_KEY=\"sk-abc def\""}}, std::string("The OpenAI") + kSpaceKey},
      {{{"ollamaBaseUrl", "http://127.0.0.\u200b1:1878"}}, kInvisibleUrl},
      {{{"ollamaBaseUrl", "http://local\u200bhost:1878"}}, kInvisibleUrl},
  };
  for (const auto& c : cases) {
    // Begins with a request that would be accepted, then lays the case's fields over it, so the
    // refusal can only come from those fields.
    Json request = {{"selectedProviderId", "ollama"}, {"ollamaBaseUrl", "http://127.0.0.1:1878"}, {"ollamaModelId", "m"}};
    for (const auto& [k, v] : c.request.items()) request[k] = v;
    SCOPED_TRACE(request.dump());
    const auto a = run("update_provider_settings", {{"request", request}});
    EXPECT_FALSE(a.answer.ok);
    // This JSON type keeps its members sorted by name, so the dump comes out as code, detail,
    // message, the same order as the answer.
    EXPECT_EQ(a.answer.json, Json({{"code", "not_configured"}, {"detail", nullptr}, {"message", c.message}}).dump());
    // Compares the whole file, so a partial save shows up too, such as the good OpenAI key being
    // kept when the Gemini key beside it is refused.
    EXPECT_EQ(read_file(preferences), before);
  }
  // Trimmed ends are not "inside"; the stored and answered address is the checked one.
  const auto a = run("update_provider_settings",
                     {{"request", {{"selectedProviderId", "ollama"}, {"ollamaBaseUrl", "\t HTTP://0x7f.1:1878/ \r\n"},
                                   {"ollamaModelId", "m"}, {"openaiApiKey", "\r\n sk-trimmed \t"}}}});
  ASSERT_TRUE(a.answer.ok) << a.answer.json;
  EXPECT_EQ(Json::parse(a.answer.json)["ollamaBaseUrl"], "http://127.0.0.1:1878");
  EXPECT_EQ(*services::providers::load_byok_api_key("openai"), "sk-trimmed");
  // Looks into the file itself, because an answer could show the normalised address while the raw
  // one had been stored.
  EXPECT_NE(read_file(preferences).find("\"ollamaBaseUrl\": \"http://127.0.0.1:1878\""), std::string::npos)
      << read_file(preferences);
}

// A key as people paste it from where they keep it: an environment line or a shell export, in
// quotes of any kind, is stored and sent as the key alone.
TEST_F(ProviderCommandsTest, AKeyPastedWithQuotesOrItsNameIsStoredAsTheKeyAlone) {
  // Each row pairs pasted text with the key expected in storage. The padded row needs trimming
  // twice, outside the quotes and again inside them; the last row must pass through unchanged.
  const std::pair<const char*, const char*> cases[] = {
      {"\"sk-proj-Ab3_x\"", "sk-proj-Ab3_x"},
      {"'sk-proj-Ab3_x'", "sk-proj-Ab3_x"},
      {"`sk-proj-Ab3_x`", "sk-proj-Ab3_x"},
      {"\u201Csk-proj-Ab3_x\u201D", "sk-proj-Ab3_x"},
      {"\u2018sk-proj-Ab3_x\u2019", "sk-proj-Ab3_x"},
      {"OPENAI_API_KEY=sk-proj-Ab3_x", "sk-proj-Ab3_x"},
      {"OPENAI_API_KEY = \"sk-proj-Ab3_x\"\n", "sk-proj-Ab3_x"},
      {"export OPENAI_API_KEY='sk-proj-Ab3_x'", "sk-proj-Ab3_x"},
      {"  \"  sk-proj-Ab3_x  \"  ", "sk-proj-Ab3_x"},
      // One pair only: a key is never cut inside.
      {"sk-proj-Ab3_x", "sk-proj-Ab3_x"},
  };
  for (const auto& [pasted, stored] : cases) {
    SCOPED_TRACE(pasted);
    // The Ollama address is left empty, which is accepted here while OpenAI is the selected
    // provider.
    const auto a = run("update_provider_settings",
                       {{"request", {{"selectedProviderId", "openai"}, {"ollamaBaseUrl", ""}, {"openaiModelId", "gpt"},
                                     {"openaiApiKey", pasted}}}});
    ASSERT_TRUE(a.answer.ok) << a.answer.json;
    // Reads the key back through the loader that provider calls rely on, since the command's
    // answer never contains it. Each round overwrites the key of the round before.
    EXPECT_EQ(*services::providers::load_byok_api_key("openai"), stored);
  }
  // And what is sent is the key alone.
  select_cloud("openai", "gpt", "GEMINI_API_KEY=\"sk-sent\"");
  fake.script("GET", "/v1/models", FakeReply::json(openai_models_body({"gpt"})));
  ASSERT_TRUE(run("list_provider_models", {{"providerId", "openai"}}).answer.ok);
  EXPECT_EQ(fake.requests_to("GET", "/v1/models").at(0).header("authorization"), "Bearer sk-sent");
}

TEST_F(ProviderCommandsTest, ListingAndTestRunOnAWorkerAgainstTheHandedInRoots) {
  select_cloud("openai", "gpt", "k");
  // Queued twice because the listing and the connection test each fetch the list anew. The ids
  // arrive as b, a and must be answered as a, b.
  fake.script("GET", "/v1/models", FakeReply::json(openai_models_body({"b", "a"})));
  fake.script("GET", "/v1/models", FakeReply::json(openai_models_body({"b", "a"})));
  auto a = run("list_provider_models", {{"providerId", "openai"}});
  EXPECT_TRUE(a.answer.ok) << a.answer.json;
  EXPECT_EQ(a.answer.json,
            R"([{"modelId":"a","displayName":"a","parameterSize":null,"quantizationLevel":null},)"
            R"({"modelId":"b","displayName":"b","parameterSize":null,"quantizationLevel":null}])");
  // The answer must come from another thread than the caller's, so the network wait does not hold
  // up whoever dispatched the command.
  EXPECT_NE(a.thread, std::this_thread::get_id());
  a = run("test_provider_connection", {{"providerId", "openai"}});
  EXPECT_EQ(a.answer.json,
            R"({"providerId":"openai","available":true,"modelCount":2,"message":"OpenAI accepted the saved API key and listed 2 model(s)."})");
  a = run("test_provider_connection", {{"providerId", "gemini"}});
  EXPECT_FALSE(a.answer.ok);
  EXPECT_EQ(a.answer.json,
            R"({"code":"not_configured","detail":null,"message":"The requested provider is not the explicitly selected Tellwick provider."})");
  // A number where a string belongs fails while the arguments are read, before any provider code
  // runs. That error is a plain JSON string, hence the leading quotation mark, and not an object
  // with a code.
  a = run("list_provider_models", {{"providerId", 5}});
  EXPECT_FALSE(a.answer.ok);
  EXPECT_TRUE(a.answer.json.starts_with("\"invalid args `providerId` for command `list_provider_models`")) << a.answer.json;
}

TEST_F(ProviderCommandsTest, StoppingTheRuntimeEndsAPendingListing) {
  select_ollama("m");
  // This reply never comes, so the listing stays pending until the runtime is stopped.
  fake.script("GET", "/api/tags", FakeReply::silent());
  // Declared outside the block so that the promise outlives the runtime whose callback sets it.
  std::promise<ipc::Answer> done;
  auto future = done.get_future();
  {
    ipc::Runtime rt{1, 1};
    ipc::dispatch(ipc::Request{"list_provider_models", Json{{"providerId", "ollama"}},
                               [&done](ipc::Answer a) { done.set_value(std::move(a)); }},
                  rt);
    while (fake.requests().empty()) std::this_thread::sleep_for(10ms);
    // The clock starts only once the server has seen the request, so the time measured is that of
    // breaking off a running exchange, not of dropping a queued task.
    const auto start = std::chrono::steady_clock::now();
    rt.shutdown();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << "not after the 120 s limit";
  }
  // Shutdown must still deliver an answer: a caller whose request was broken off gets an error
  // instead of waiting for ever. One second is enough because the runtime is already gone.
  ASSERT_EQ(future.wait_for(1s), std::future_status::ready);
  EXPECT_EQ(future.get().json,
            R"({"code":"unknown","detail":null,"message":"The Ollama request failed before completion."})");
}

TEST_F(ProviderCommandsTest, DriverTakesLoopbackCloudRootsOnly) {
  select_cloud("gemini", "g", "k");
  fake.script("GET", "/v1beta/openai/models", FakeReply::json(openai_models_body({"gemini-x"})));
  {
    // The root is given with an extra final slash, and the request must still reach the queued
    // path without a doubled slash.
    ScopedEnv root("TELLWICK_IPC_GEMINI_API_ROOT", fake.gemini_root() + "/");
    auto [code, out] = run_driver({"test_provider_connection", R"({"providerId":"gemini"})"});
    EXPECT_EQ(code, 0);
    EXPECT_EQ(out,
              "ok {\"providerId\":\"gemini\",\"available\":true,\"modelCount\":1,\"message\":\"Gemini accepted the saved API key "
              "and listed 1 model(s).\"}\n");
  }
  {
    // A root outside the local machine makes the driver stop with exit code 2 and no output, even
    // for a command that would not contact a cloud service.
    ScopedEnv root("TELLWICK_IPC_OPENAI_API_ROOT", "https://api.example.com/v1");
    auto [code, out] = run_driver({"get_provider_settings"});
    EXPECT_EQ(code, 2);
    EXPECT_TRUE(out.empty());
  }
  // The single request is the one from the first block, so the refused run sent nothing to the
  // fake server.
  EXPECT_EQ(fake.requests().size(), 1u);
}

}  // namespace
}  // namespace tw::testing
