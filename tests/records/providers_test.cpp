// Provider settings request, provider answers and the provider wire records.

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "json/record.hpp"
#include "records/providers/ollama_wire.hpp"
#include "records/providers/openai_wire.hpp"
#include "records/providers/provider_requests.hpp"
#include "records/providers/provider_views.hpp"

namespace tw::records {
namespace {

using nlohmann::json;

// Returns the reader's message, or "<read>" when the request was accepted, so a case that wrongly
// succeeds shows up as a plain string mismatch. The request must be well-formed JSON, since
// json::parse throws otherwise.
template <class T>
std::string value_error(std::string_view request) {
  auto r = tw::json::read_value<T>(json::parse(request));
  return r.has_value() ? std::string{"<read>"} : r.error();
}

// Takes the raw bytes without parsing them first, so malformed documents can be tested too and the
// messages end in a line and column.
template <class T>
std::string bytes_error(std::string_view body) {
  auto r = tw::json::read_bytes<T>(body);
  return r.has_value() ? std::string{"<read>"} : r.error();
}

TEST(Providers, SettingsRequestForms) {
  // The address is the one field a request has to name; the others stay empty or false.
  auto r = tw::json::read_value<UpdateProviderSettingsRequest>(json::parse(R"({"ollamaBaseUrl":"http://127.0.0.1:11434"})"));
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(*r, (UpdateProviderSettingsRequest{.ollama_base_url = "http://127.0.0.1:11434"}));

  // Eight values for nine fields: the last position, clearGeminiApiKey, may be left out and
  // becomes false. The leading null is an absent provider id, while the empty string in fifth
  // place stays a present, empty key.
  r = tw::json::read_value<UpdateProviderSettingsRequest>(
      json::parse(R"([null,"u","om","xm","",true,"gm","key"])"));
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(*r, (UpdateProviderSettingsRequest{std::nullopt, "u", "om", "xm", "", true, "gm", "key", false}));

  // A view sent back reads: its flags are undeclared keys.
  r = tw::json::read_value<UpdateProviderSettingsRequest>(
      json::parse(R"({"ollamaBaseUrl":"u","openaiApiKeyConfigured":true,"clearGeminiApiKey":true,"geminiApiKey":"g"})"));
  ASSERT_TRUE(r.has_value()) << r.error();
  // The two clear flags are independent: the request sets the Gemini one and leaves the OpenAI one
  // at its default. The openaiApiKeyConfigured key must not be mistaken for either.
  EXPECT_TRUE(r->clear_gemini_api_key);
  EXPECT_FALSE(r->clear_openai_api_key);

  // Holds a finished result, not a reader to call: got is computed while the table is being built,
  // before the first comparison.
  struct Case {
    std::string_view name;
    std::string got;
    std::string message;
  };
  // For arrays, the reported length is the first position that is absent and has no default. With
  // five values, position 5 (counting from 0) is clearOpenaiApiKey and defaults to false, so the
  // reading fails at position 6, geminiModelId, and says 6. Six values fail at the same place;
  // seven fail at position 7, geminiApiKey. A nullable field may be missing from an object but not
  // from an array, and a clear flag may be missing but not null.
  const std::vector<Case> cases = {
      {"empty", value_error<UpdateProviderSettingsRequest>("{}"), "missing field `ollamaBaseUrl`"},
      {"all but the url",
       value_error<UpdateProviderSettingsRequest>(
           R"({"selectedProviderId":"ollama","ollamaModelId":null,"openaiModelId":null,"openaiApiKey":null,"clearOpenaiApiKey":false,"geminiModelId":null,"geminiApiKey":null,"clearGeminiApiKey":false})"),
       "missing field `ollamaBaseUrl`"},
      {"clear flag null", value_error<UpdateProviderSettingsRequest>(R"({"ollamaBaseUrl":"u","clearOpenaiApiKey":null})"),
       "invalid type: null, expected a boolean"},
      {"clear flag as text", value_error<UpdateProviderSettingsRequest>(R"({"ollamaBaseUrl":"u","clearOpenaiApiKey":"true"})"),
       "invalid type: string \"true\", expected a boolean"},
      {"provider as number", value_error<UpdateProviderSettingsRequest>(R"({"ollamaBaseUrl":"u","selectedProviderId":1})"),
       "invalid type: integer `1`, expected a string"},
      {"url null", value_error<UpdateProviderSettingsRequest>(R"({"ollamaBaseUrl":null})"), "invalid type: null, expected a string"},
      {"array of 5", value_error<UpdateProviderSettingsRequest>(R"([null,"u",null,null,null])"),
       "invalid length 6, expected struct UpdateProviderSettingsRequest with 9 elements"},
      {"array of 6", value_error<UpdateProviderSettingsRequest>(R"([null,"u",null,null,null,false])"),
       "invalid length 6, expected struct UpdateProviderSettingsRequest with 9 elements"},
      {"array of 7", value_error<UpdateProviderSettingsRequest>(R"([null,"u",null,null,null,false,null])"),
       "invalid length 7, expected struct UpdateProviderSettingsRequest with 9 elements"},
      {"array of 10", value_error<UpdateProviderSettingsRequest>(R"([null,"u",null,null,null,false,null,null,false,1])"),
       "invalid length 10, expected fewer elements in array"},
      {"array clear flag as text", value_error<UpdateProviderSettingsRequest>(R"([null,"u",null,null,null,"true"])"),
       "invalid type: string \"true\", expected a boolean"},
      {"a string", value_error<UpdateProviderSettingsRequest>(R"("u")"),
       "invalid type: string \"u\", expected struct UpdateProviderSettingsRequest"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.message) << c.name;
}

TEST(Providers, AnswerViewsWrite) {
  // A model count of zero is written as a number, not dropped, and the keys come out in
  // declaration order.
  EXPECT_EQ(tw::json::write_compact(ProviderStatus{"ollama", true, 0, "Ollama is reachable."}),
            R"({"providerId":"ollama","available":true,"modelCount":0,"message":"Ollama is reachable."})");
  // Absent sizes are written as explicit nulls, so the keys are present for every model.
  EXPECT_EQ(tw::json::write_compact(ProviderModelView{"gpt-x", "gpt-x", std::nullopt, std::nullopt}),
            R"({"modelId":"gpt-x","displayName":"gpt-x","parameterSize":null,"quantizationLevel":null})");
  EXPECT_EQ(tw::json::write_compact(std::vector<ProviderModelView>{{"llama3:8b", "llama3:8b", "8.0B", "Q4_0"}}),
            R"([{"modelId":"llama3:8b","displayName":"llama3:8b","parameterSize":"8.0B","quantizationLevel":"Q4_0"}])");
}

TEST(Providers, WireRecordsRead) {
  // Four shapes of a model entry in one list: full details with a null level, no details, empty
  // details, and an array holding just the name. Undeclared keys such as size and format are
  // skipped, and the space after the closing brace is allowed.
  auto tags = tw::json::read_bytes<ollama::TagsResponse>(
      R"({"models":[{"name":"a","model":"a","size":1,"details":{"format":"gguf","parameter_size":"7B","quantization_level":null}},)"
      R"({"name":"b"},{"name":"c","details":{}},["d"]]} )");
  ASSERT_TRUE(tags.has_value()) << tags.error();
  // ASSERT, because the checks below index up to element 3 and would run past the end of a shorter
  // list.
  ASSERT_EQ(tags->models.size(), 4u);
  EXPECT_EQ(tags->models[0].details, (ollama::TagDetails{"7B", std::nullopt}));
  // Leaving details out gives an empty record, whereas an explicit null is refused in the table
  // below.
  EXPECT_EQ(tags->models[1].details, ollama::TagDetails{});
  EXPECT_EQ(tags->models[3].name, "d");
  // A missing list, an empty list and an empty array all mean no models, not an error.
  for (std::string_view empty : {"{}", R"({"models":[]})", "[]"}) {
    auto t = tw::json::read_bytes<ollama::TagsResponse>(empty);
    ASSERT_TRUE(t.has_value()) << empty << ": " << t.error();
    EXPECT_TRUE(t->models.empty());
  }

  // The first choice has null content, which must read as absent; the second has the text "{}",
  // which must stay a string and not be parsed as an object.
  auto chat = tw::json::read_bytes<openai::ChatResponse>(
      R"({"id":"x","choices":[{"index":0,"message":{"role":"assistant","content":null}},{"message":{"content":"{}"}}]})");
  ASSERT_TRUE(chat.has_value()) << chat.error();
  ASSERT_EQ(chat->choices.size(), 2u);
  EXPECT_FALSE(chat->choices[0].message.content.has_value());
  EXPECT_EQ(chat->choices[1].message.content, "{}");
  // Key names are case-sensitive: "Choices" is an undeclared key, so its content is not checked.
  // Under the real name, the element 1 would be refused, as the table below shows.
  auto none = tw::json::read_bytes<openai::ChatResponse>(R"({"Choices":[1]})");
  ASSERT_TRUE(none.has_value()) << none.error();
  EXPECT_TRUE(none->choices.empty());

  auto models = tw::json::read_bytes<openai::ModelsResponse>(R"({"object":"list","data":[{"id":"m1"},{"id":"m2","owned_by":"o"}]})");
  ASSERT_TRUE(models.has_value()) << models.error();
  EXPECT_EQ(models->data, (std::vector<openai::ApiModel>{{"m1"}, {"m2"}}));

  // The content is JSON inside a JSON string. Reading removes one level of escaping and leaves the
  // inner document as text.
  auto ochat = tw::json::read_bytes<ollama::ChatResponse>(R"({"message":{"role":"assistant","content":"{\"a\":1}"},"done":true})");
  ASSERT_TRUE(ochat.has_value()) << ochat.error();
  EXPECT_EQ(ochat->message.content, R"({"a":1})");

  struct Case {
    std::string_view name;
    std::string got;
    std::string message;
  };
  // The column is where the reader stood when it gave up. A wrong value is reported at its last
  // character: in {"models":null} the null ends at 14. A missing field is reported at the closing
  // brace of its object, because only there is it known to be absent: column 22 for the second
  // model. Bad UTF-8 is reported at the closing quote, column 18, one past the bad byte. A second
  // document is reported at its first character.
  const std::vector<Case> cases = {
      {"models null", bytes_error<ollama::TagsResponse>(R"({"models":null})"),
       "invalid type: null, expected a sequence at line 1 column 14"},
      {"details null", bytes_error<ollama::TagsResponse>(R"({"models":[{"name":"a","details":null}]})"),
       "invalid type: null, expected struct TagDetails at line 1 column 37"},
      {"details array of 1", bytes_error<ollama::TagDetails>(R"(["7B"])"),
       "invalid length 1, expected struct TagDetails with 2 elements at line 1 column 6"},
      {"ollama content null", bytes_error<ollama::ChatResponse>(R"({"message":{"content":null}})"),
       "invalid type: null, expected a string at line 1 column 26"},
      {"ollama chat not a record", bytes_error<ollama::ChatResponse>("true"),
       "invalid type: boolean `true`, expected struct ChatResponse at line 1 column 4"},
      {"model without id", bytes_error<openai::ModelsResponse>(R"({"data":[{"id":"a"},{}]})"),
       "missing field `id` at line 1 column 22"},
      {"model id number", bytes_error<openai::ModelsResponse>(R"({"data":[{"id":1}]})"),
       "invalid type: integer `1`, expected a string at line 1 column 16"},
      {"choice without message", bytes_error<openai::ChatResponse>(R"({"choices":[{}]})"),
       "missing field `message` at line 1 column 14"},
      {"choice not a record", bytes_error<openai::ChatResponse>(R"({"choices":[1]})"),
       "invalid type: integer `1`, expected struct ChatChoice at line 1 column 13"},
      {"second document", bytes_error<openai::ModelsResponse>(R"({"data":[]} {})"), "trailing characters at line 1 column 13"},
      {"bad utf-8", bytes_error<openai::ModelsResponse>("{\"data\":[{\"id\":\"\xff\"}]}"),
       "invalid unicode code point at line 1 column 18"},
  };
  // Non-fatal on purpose, so one run lists all the mismatching cases by name.
  for (const auto& c : cases) EXPECT_EQ(c.got, c.message) << c.name;
}

}  // namespace
}  // namespace tw::records
