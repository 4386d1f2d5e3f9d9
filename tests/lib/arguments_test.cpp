/*
 * Checks the readers that take one typed argument out of a request body, by the exact text of what
 * they return or refuse. read_as runs a reader chosen by name and turns its result into one
 * string, so text, counts, flags, enumerations and a request record can share the table in cases.
 * The probe record and its declarations come first because the record reader finds the fields and
 * enumeration texts through them. Further tests cover the request reader that checks only the
 * outer shape, and refusals that would otherwise quote a huge value.
 */
#include "lib/arguments.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "lib/argument_enums.hpp"
#include "records/inspiration/inspiration_enums.hpp"

namespace probe {
// A small request record read the way every request is.
enum class Decision { approve, reject, retire };
struct ProbeRequest {
  std::string item_id;
  Decision decision;
  std::optional<std::string> note;
};
}  // namespace probe

// The refusal expected for the decision "bot" lists these texts in this order, so moving a pair
// changes that message.
template <>
struct tw::json::EnumDecl<probe::Decision> {
  static constexpr std::array values{
      std::pair{probe::Decision::approve, std::string_view{"approve"}},
      std::pair{probe::Decision::reject, std::string_view{"reject"}},
      std::pair{probe::Decision::retire, std::string_view{"retire"}},
  };
};
template <>
struct tw::json::RecordDecl<probe::ProbeRequest> {
  // Refusals of a wrongly shaped request quote this name, as in "expected struct ProbeRequest".
  static constexpr std::string_view name = "ProbeRequest";
  // The field order is also the element order of the array form: ["a",{"reject":null},"n"] reads
  // as item_id "a", decision reject and note "n". The optional note still counts as an element
  // there, so the expected refusal of ["a"] asks for 3 elements.
  static constexpr auto fields =
      std::make_tuple(field("itemId", &probe::ProbeRequest::item_id), field("decision", &probe::ProbeRequest::decision),
                      optional("note", &probe::ProbeRequest::note));
};

namespace tw::lib {
namespace {

using nlohmann::json;

// Reads one argument with the named reader and renders the outcome as text: "= <value>" or
// the refusal.
std::string read_as(const std::string& reader, const std::optional<json>& body, const std::string& key) {
  // The context holds only the address of body, so body must outlive the read. For a raw byte body
  // the pointer is still set and the optional behind it is empty.
  const ArgContext ctx{"cmd", &body};
  // A refusal is returned as it stands, without "= ", so a case cannot mistake an accepted value
  // for an error text. show runs only when there is a value.
  auto render = [](const auto& r, auto show) -> std::string {
    if (!r) return r.error();
    return "= " + show(*r);
  };
  // Printing through JSON gives digits for counts and true or false for flags. A missing key and
  // an explicit null both end up as "none".
  auto opt = [](const auto& v) -> std::string { return v ? json(*v).dump() : "none"; };
  // The string is shown raw, without JSON quotes, so that an empty or padded value is seen to come
  // back untrimmed.
  if (reader == "text") return render(read_text_arg(ctx, key), [](const std::string& s) { return s; });
  if (reader == "u32") return render(read_optional_u32_arg(ctx, key), opt);
  if (reader == "u64") return render(read_optional_u64_arg(ctx, key), opt);
  if (reader == "flag") return render(read_optional_flag_arg(ctx, key), opt);
  // The value goes from text to enumerator and back to text, which checks both directions of the
  // declaration at once.
  if (reader == "role")
    return render(read_enum_arg<CaptureRole>(ctx, key), [](CaptureRole r) { return std::string(tw::json::enum_text(r)); });
  // This enumeration has just two texts, which brings out the other wording of the refusal:
  // "expected `topic` or `theme`" in place of "expected one of".
  if (reader == "mode")
    return render(read_enum_arg<records::InspirationRelationKind>(ctx, key),
                  [](records::InspirationRelationKind r) { return std::string(tw::json::enum_text(r)); });
  if (reader == "optrole")
    return render(read_optional_enum_arg<CaptureRole>(ctx, key),
                  [](const std::optional<CaptureRole>& r) { return r ? std::string(tw::json::enum_text(*r)) : "none"; });
  // The three fields are joined by slashes, with "-" for a note that is absent or null:
  // {"itemId":"a","decision":"approve"} gives "a/approve/-".
  if (reader == "request")
    return render(read_request_arg<probe::ProbeRequest>(ctx, key), [](const probe::ProbeRequest& r) {
      return r.item_id + "/" + std::string(tw::json::enum_text(r.decision)) + "/" + r.note.value_or("-");
    });
  // A misspelt reader name in the table ends here and fails its case, as no expected text reads
  // like this.
  return "unknown reader";
}

// expected is a std::string because refused() builds many of the texts at run time; the other
// members point at literals.
struct Case {
  const char* reader;
  const char* body;  // JSON text; "BYTES" for a raw byte body
  const char* key;
  std::string expected;
};

// The command is fixed as `cmd` and has to match the name read_as puts in its context. For
// example, refused("limit", "x") gives "invalid args `limit` for command `cmd`: x".
std::string refused(const std::string& key, const std::string& reason) {
  return "invalid args `" + key + "` for command `cmd`: " + reason;
}

// The count rows sit on the edges of their types: 4294967295 is 2^32 - 1 and passes as u32, one
// more is refused, and 18446744073709551615 is 2^64 - 1 for u64. A number written with a point or
// an exponent is refused even when it is whole, so 1e3 is reported as `1000.0`. The table is built
// before main runs and calls refused(), which needs no other global.
const std::vector<Case> cases = {
    // text
    {"text", R"({"vaultPath":"C:/v"})", "vaultPath", "= C:/v"},
    {"text", R"({"vaultPath":""})", "vaultPath", "= "},
    {"text", R"({"vaultPath":"  padded  "})", "vaultPath", "=   padded  "},
    {"text", R"({})", "vaultPath", refused("vaultPath", "command cmd missing required key vaultPath")},
    {"text", R"({"VaultPath":"x"})", "vaultPath", refused("vaultPath", "command cmd missing required key vaultPath")},
    {"text", R"(["x"])", "vaultPath", refused("vaultPath", "command cmd missing required key vaultPath")},
    {"text", R"({"vaultPath":null})", "vaultPath", refused("vaultPath", "invalid type: null, expected a string")},
    {"text", R"({"vaultPath":5})", "vaultPath", refused("vaultPath", "invalid type: integer `5`, expected a string")},
    {"text", R"({"vaultPath":["x"]})", "vaultPath", refused("vaultPath", "invalid type: sequence, expected a string")},
    {"text", "BYTES", "vaultPath",
     refused("vaultPath", "command cmd expected a value for key vaultPath but the IPC call used a bytes payload")},
    // optional 32-bit count
    {"u32", R"({})", "limit", "= none"},
    {"u32", R"({"limit":null})", "limit", "= none"},
    {"u32", R"({"limit":0})", "limit", "= 0"},
    {"u32", R"({"limit":4294967295})", "limit", "= 4294967295"},
    {"u32", R"({"limit":4294967296})", "limit", refused("limit", "invalid value: integer `4294967296`, expected u32")},
    {"u32", R"({"limit":-1})", "limit", refused("limit", "invalid value: integer `-1`, expected u32")},
    {"u32", R"({"limit":2.5})", "limit", refused("limit", "invalid type: floating point `2.5`, expected u32")},
    {"u32", R"({"limit":"5"})", "limit", refused("limit", "invalid type: string \"5\", expected u32")},
    {"u32", "BYTES", "limit",
     refused("limit", "command cmd expected a value for key limit but the IPC call used a bytes payload")},
    // optional 64-bit count
    {"u64", R"({"limit":18446744073709551615})", "limit", "= 18446744073709551615"},
    {"u64", R"({"limit":-1})", "limit", refused("limit", "invalid value: integer `-1`, expected u64")},
    {"u64", R"({"limit":1e3})", "limit", refused("limit", "invalid type: floating point `1000.0`, expected u64")},
    {"u64", R"({"limit":2.0})", "limit", refused("limit", "invalid type: floating point `2.0`, expected u64")},
    // optional flag
    {"flag", R"({})", "pendingOnly", "= none"},
    {"flag", R"({"pendingOnly":null})", "pendingOnly", "= none"},
    {"flag", R"({"pendingOnly":false})", "pendingOnly", "= false"},
    {"flag", R"({"pendingOnly":"false"})", "pendingOnly",
     refused("pendingOnly", "invalid type: string \"false\", expected a boolean")},
    {"flag", R"({"pendingOnly":1})", "pendingOnly", refused("pendingOnly", "invalid type: integer `1`, expected a boolean")},
    // enumeration
    {"role", R"({"role":"story_seed"})", "role", "= story_seed"},
    {"role", R"({"role":{"story_seed":null}})", "role", "= story_seed"},
    {"role", R"({"role":"Story_seed"})", "role",
     refused("role", "unknown variant `Story_seed`, expected one of `story_seed`, `proof_point`, `topic_candidate`, "
                     "`inspiration`, `target_context`")},
    {"role", R"({"role":" story_seed"})", "role",
     refused("role", "unknown variant ` story_seed`, expected one of `story_seed`, `proof_point`, `topic_candidate`, "
                     "`inspiration`, `target_context`")},
    {"role", R"({"role":{"story_seed":1}})", "role", refused("role", "invalid type: integer `1`, expected unit")},
    {"role", R"({"role":{}})", "role", refused("role", "invalid value: map, expected map with a single key")},
    {"role", R"({"role":{"story_seed":null,"inspiration":null}})", "role",
     refused("role", "invalid value: map, expected map with a single key")},
    {"role", R"({"role":null})", "role", refused("role", "invalid type: null, expected string or map")},
    {"role", R"({"role":3})", "role", refused("role", "invalid type: integer `3`, expected string or map")},
    {"role", R"({"role":true})", "role", refused("role", "invalid type: boolean `true`, expected string or map")},
    {"role", R"({"role":["story_seed"]})", "role", refused("role", "invalid type: sequence, expected string or map")},
    {"role", R"({})", "role", refused("role", "command cmd missing required key role")},
    {"mode", R"({"relationKind":"story"})", "relationKind",
     refused("relationKind", "unknown variant `story`, expected `topic` or `theme`")},
    // optional enumeration
    {"optrole", R"({})", "role", "= none"},
    {"optrole", R"({"role":null})", "role", "= none"},
    {"optrole", R"({"role":"inspiration"})", "role", "= inspiration"},
    {"optrole", R"({"role":7})", "role", refused("role", "invalid type: integer `7`, expected string or map")},
    // request record, object and array form
    {"request", R"({"request":{"itemId":"a","decision":"approve"}})", "request", "= a/approve/-"},
    {"request", R"({"request":["a","approve",null]})", "request", "= a/approve/-"},
    {"request", R"({"request":["a",{"reject":null},"n"]})", "request", "= a/reject/n"},
    {"request", R"({"request":{"itemId":"a","decision":"approve","extra":5}})", "request", "= a/approve/-"},
    {"request", R"({"request":{"ItemId":"a","decision":"approve"}})", "request",
     refused("request", "missing field `itemId`")},
    {"request", R"({"request":{"note":null,"decision":"bot"}})", "request",
     refused("request", "unknown variant `bot`, expected one of `approve`, `reject`, `retire`")},
    {"request", R"({"request":["a"]})", "request",
     refused("request", "invalid length 1, expected struct ProbeRequest with 3 elements")},
    {"request", R"({"request":["a","approve",null,4]})", "request",
     refused("request", "invalid length 4, expected fewer elements in array")},
    {"request", R"({"request":"{\"itemId\":\"a\"}"})", "request",
     refused("request", "invalid type: string \"{\\\"itemId\\\":\\\"a\\\"}\", expected struct ProbeRequest")},
    {"request", R"({"request":null})", "request", refused("request", "invalid type: null, expected struct ProbeRequest")},
    {"request", R"({})", "request", refused("request", "command cmd missing required key request")},
};

TEST(ArgumentsTest, ReadersAcceptAndRefuseWithExactTexts) {
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.reader) + " " + c.body);
    std::optional<json> body;
    // For "BYTES" the optional stays empty, which is how a raw byte body looks to the readers. It
    // must not be parsed, since it is not JSON and json::parse would throw.
    if (std::string(c.body) != "BYTES") body = json::parse(c.body);
    EXPECT_EQ(read_as(c.reader, body, c.key), c.expected);
  }
}

// An object with an undeclared key and an empty array both pass, since no fields are looked at. A
// string is refused under the record name given by the caller.
TEST(ArgumentsTest, UncheckedRequestChecksOnlyItsShape) {
  // The bodies are named variables because the context stores their addresses.
  const std::optional<json> object = json::parse(R"({"request":{"anything":1}})");
  const std::optional<json> array = json::parse(R"({"request":[]})");
  const std::optional<json> text = json::parse(R"({"request":"x"})");
  EXPECT_TRUE(read_unchecked_request_arg({"cmd", &object}, "FutureRequest").has_value());
  EXPECT_TRUE(read_unchecked_request_arg({"cmd", &array}, "FutureRequest").has_value());
  EXPECT_EQ(read_unchecked_request_arg({"cmd", &text}, "FutureRequest").error(),
            refused("request", "invalid type: string \"x\", expected struct FutureRequest"));
}

// A refusal quotes a value from outside by its first 200 bytes only, never cutting a character:
// a path of any size must not come back whole in the answer.
TEST(ArgumentReaders, ARefusalQuotesOnlyAShortPrefixOfAHugeValue) {
  // An é across the 200th byte, then 1 MiB more.
  const std::string huge = std::string(199, 'a') + "\xC3\xA9" + std::string(1 << 20, 'b');
  // Exactly 200 bytes is still within the limit, so this value is expected whole and without an
  // ellipsis.
  const std::string at_limit(200, 'z');
  struct Row {
    const char* reader;
    const char* key;
    json body;
    std::string expected;
  };
  // The é takes bytes 200 and 201, so a cut at 200 would split it and the excerpt stops at 199.
  // The three bytes at the end are the UTF-8 ellipsis, which follows the closing quote to show
  // that the string went on.
  const std::string cut = "\"" + std::string(199, 'a') + "\"\xE2\x80\xA6";  // the é is not cut in half
  const std::vector<Row> rows = {
      {"u32", "limit", json{{"limit", huge}}, refused("limit", "invalid type: string " + cut + ", expected u32")},
      {"flag", "pendingOnly", json{{"pendingOnly", huge}},
       refused("pendingOnly", "invalid type: string " + cut + ", expected a boolean")},
      {"u32", "limit", json{{"limit", at_limit}},
       refused("limit", "invalid type: string \"" + at_limit + "\", expected u32")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.reader);
    // row.body becomes a temporary optional that lives until the call is over. read_as returns its
    // own string, so nothing keeps the address afterwards.
    EXPECT_EQ(read_as(row.reader, row.body, row.key), row.expected);
  }
  const std::string variant = read_as("mode", json{{"relationKind", huge}}, "relationKind");
  // The 199 quoted bytes, the 3 of the ellipsis and the fixed wording come to about 300, while
  // quoting the value whole would take over a million.
  EXPECT_LT(variant.size(), 400u);
  // For an unknown variant the ellipsis stands inside the backticks, unlike the quoted strings
  // above.
  EXPECT_NE(variant.find("`" + std::string(199, 'a') + "\xE2\x80\xA6`"), std::string::npos) << variant;
  const std::string request = read_as("request", json{{"request", {{"itemId", "i"}, {"decision", huge}}}}, "request");
  // The same limit has to hold for a value nested inside a request record. A failure prints only
  // the first 600 bytes, so that it does not flood the log with the whole value.
  EXPECT_LT(request.size(), 500u) << request.substr(0, 600);
}

}  // namespace
}  // namespace tw::lib
