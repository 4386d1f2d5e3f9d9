// Reading the sample record through every input form: in-memory value, text,
// bytes; object and array form. Messages are compared whole, with positions
// for text.

#include <algorithm>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "json/engine_sample.hpp"
#include "json/record.hpp"

namespace small {
// Strict and with a single required member, which brings out the singular wordings: 1 element, and
// one expected name instead of a list.
struct One {
  std::string id;
};
// Its one member is defaulted, so both {} and [] are complete documents for it.
struct ListOnly {
  std::vector<std::string> items;
};
}  // namespace small

template <>
struct tw::json::RecordDecl<small::One> {
  static constexpr std::string_view name = "One";
  static constexpr bool strict = true;
  static constexpr auto fields = std::make_tuple(field("id", &small::One::id));
};
template <>
struct tw::json::RecordDecl<small::ListOnly> {
  static constexpr std::string_view name = "ListOnly";
  static constexpr auto fields = std::make_tuple(defaulted("items", &small::ListOnly::items));
};

namespace {

using tw::json::sample::Mood;
using tw::json::sample::Sample;

// Members that make a complete object, in declared order, with the compact
// text that the writer gives each of them back.
struct Member {
  std::string key;
  std::string input;    // empty: not given
  std::string written;  // compact text after a read
};

// The helpers below build their documents from this table. Its order must be that of the fields in
// RecordDecl<Sample>, because written_with joins the members in this order for comparison with the
// writer's text. The members without input are those a document may leave out: note, tags and
// weights. For inner, the written text shows a default filled in, as the input has no tags.
const std::vector<Member>& base_members() {
  static const std::vector<Member> m = {
      {"text", R"("t")", R"("t")"},
      {"note", "", "null"},
      {"tags", "", "[]"},
      {"inner", R"({"label":"l"})", R"({"label":"l","tags":[]})"},
      {"mood", R"("calm")", R"("calm")"},
      {"small", "1", "1"},
      {"count", "2", "2"},
      {"big", "3", "3"},
      {"delta", "-4", "-4"},
      {"score", "0.5", "0.5"},
      {"flag", "false", "false"},
      {"extra", "null", "null"},
      {"locked", R"({"id":"s","n":1})", R"({"id":"s","n":1})"},
      {"weights", "", "{}"},
  };
  return m;
}

// The given member first, then every other required member.
std::string doc_with(const std::string& key, const std::string& value) {
  // The tested member goes first, so its columns depend on the length of its key and not on other
  // members. The value is pasted in as it is, which lets a row pass broken JSON. For count and -1
  // the document begins {"count":-1,"text":"t".
  std::string s = "{\"" + key + "\":" + value;
  for (const auto& m : base_members())
    if (m.key != key && !m.input.empty()) s += ",\"" + m.key + "\":" + m.input;
  return s + "}";
}

// An empty list gives the complete document. Some callers cut off the opening brace with substr(1)
// and put a member of their own in front; this works as long as at least one member is left and no
// comma leads.
std::string doc_without(std::initializer_list<std::string_view> keys) {
  std::string s = "{";
  for (const auto& m : base_members()) {
    if (std::find(keys.begin(), keys.end(), m.key) != keys.end() || m.input.empty()) continue;
    if (s.size() > 1) s += ',';
    s += "\"" + m.key + "\":" + m.input;
  }
  return s + "}";
}

// The compact text of the record read from doc_with(key, ...).
std::string written_with(const std::string& key, const std::string& written) {
  // Members that the document left out appear here too, with their defaults, because the writer
  // puts out the whole record. A key that matches no member, such as the empty string, gives the
  // plain base record.
  std::string s = "{";
  for (const auto& m : base_members()) {
    if (s.size() > 1) s += ',';
    s += "\"" + m.key + "\":" + (m.key == key ? written : m.written);
  }
  return s + "}";
}

// Builds the ending that the text and byte readers put on their messages. Lines count from 1;
// column 0 means that no character of the line has been read yet.
std::string at(std::size_t line, std::size_t column) {
  return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// The markers begin with a control byte so that they cannot be taken for one of the messages in
// the tables. expect_failures replaces kSame by the text message.
const std::string kSame = "\x01same";
const std::string kNoValue = "\x01none";  // the text is not JSON for an in-memory value

// Turns a successful read into <read>, so that success and failure go through the same string
// comparison and an unexpected success is visible in the output.
template <class T>
std::string error_of(const std::expected<T, std::string>& r) {
  return r ? std::string("<read>") : r.error();
}

// Runs one document through value, text and bytes, comparing whole messages.
void expect_failures(const std::string& doc, const std::string& text_msg, const std::string& value_msg,
                     const std::string& bytes_msg) {
  SCOPED_TRACE(doc);
  EXPECT_EQ(error_of(tw::json::read_text<Sample>(doc)), text_msg);
  EXPECT_EQ(error_of(tw::json::read_bytes<Sample>(doc)), bytes_msg == kSame ? text_msg : bytes_msg);
  if (value_msg == kNoValue) return;
  // The third argument turns exceptions off, so text that nlohmann cannot parse comes back as
  // discarded. The ASSERT then points at a row that needs kNoValue.
  const auto value = nlohmann::json::parse(doc, nullptr, false);
  ASSERT_FALSE(value.is_discarded()) << "not JSON for the value form";
  std::string expected = value_msg;
  if (value_msg == kSame) expected = text_msg.substr(0, text_msg.rfind(" at line "));
  EXPECT_EQ(error_of(tw::json::read_value<Sample>(value)), expected);
}

// --- A member's value refused ------------------------------------------------

struct FieldRow {
  std::string key;
  std::string value;
  std::string message;
  std::size_t column;  // 1-based within the value text; 0 = the character before it
  // A row sets this where the value form words the fault differently, or to kNoValue where the
  // value form is not to be tried.
  std::string value_message = kSame;
};

TEST(RecordReading, RefusedMemberValues) {
  // The column shows how far the reader had gone. Outside the mood rows, a well-formed number,
  // string or literal of the wrong kind is read to its end first, so 256 for a u8 fails at column
  // 3; a map or list is refused before its bracket is taken, at column 0. The literal tru fails at
  // column 4, on the comma that follows it in the document. An integer that fits 64 bits but not
  // the member is an invalid value, while 18446744073709551616, which is 2^64, becomes floating
  // point and so an invalid type.
  const std::vector<FieldRow> rows = {
      // text
      {"text", "5", "invalid type: integer `5`, expected a string", 1},
      {"text", "null", "invalid type: null, expected a string", 4},
      {"text", "true", "invalid type: boolean `true`, expected a string", 4},
      {"text", "-1.5", "invalid type: floating point `-1.5`, expected a string", 4},
      {"text", R"({"a":1})", "invalid type: map, expected a string", 0},
      {"text", "[1]", "invalid type: sequence, expected a string", 0},
      {"count", R"("a\"b\\\u0001")", R"(invalid type: string "a\"b\\\u0001", expected u32)", 14},
      {"text", "tru", "expected ident", 4, kNoValue},
      {"text", "nulx", "expected ident", 4, kNoValue},
      {"text", "]", "expected value", 1, kNoValue},
      // optional text: null is none, other types refused
      {"note", "5", "invalid type: integer `5`, expected a string", 1},
      {"note", "nul", "expected ident", 4, kNoValue},
      // defaulted list
      {"tags", "null", "invalid type: null, expected a sequence", 4},
      {"tags", R"("a")", R"(invalid type: string "a", expected a sequence)", 3},
      {"tags", "{}", "invalid type: map, expected a sequence", 0},
      {"tags", "[1]", "invalid type: integer `1`, expected a string", 2},
      {"tags", R"(["a",])", "trailing comma", 6, kNoValue},
      {"tags", R"(["a" "b"])", "expected `,` or `]`", 6, kNoValue},
      {"tags", "[,]", "expected value", 2, kNoValue},
      // nested record
      {"inner", R"("x")", R"(invalid type: string "x", expected struct Inner)", 3},
      {"inner", "null", "invalid type: null, expected struct Inner", 4},
      {"inner", "{}", "missing field `label`", 2},
      {"inner", "[]", "invalid length 0, expected struct Inner with 2 elements", 2},
      {"inner", R"(["l",[],1])", "trailing characters", 9, "invalid length 3, expected fewer elements in array"},
      {"inner", R"(["l",[],])", "trailing comma", 9, kNoValue},
      {"inner", R"({"label":1})", "invalid type: integer `1`, expected a string", 10},
      // enumeration
      {"mood", R"("Calm")", "unknown variant `Calm`, expected one of `calm`, `busy`, `needs_review`", 6},
      {"mood", R"({"busy":1})", "invalid type: integer `1`, expected unit", 9},
      {"mood", R"({"busy":{}})", "invalid type: map, expected unit", 8},
      {"mood", R"({"Busy":null})", "unknown variant `Busy`, expected one of `calm`, `busy`, `needs_review`", 7},
      {"mood", "{}", "expected value", 2, "invalid value: map, expected map with a single key"},
      {"mood", R"({"busy":null,"calm":null})", "expected value", 12,
       "invalid value: map, expected map with a single key"},
      {"mood", "null", "expected value", 1, "invalid type: null, expected string or map"},
      {"mood", "1", "expected value", 1, "invalid type: integer `1`, expected string or map"},
      {"mood", R"(["busy"])", "expected value", 1, "invalid type: sequence, expected string or map"},
      {"mood", "{1:null}", "key must be a string", 2, kNoValue},
      // integers
      {"small", "256", "invalid value: integer `256`, expected u8", 3},
      {"count", "4294967296", "invalid value: integer `4294967296`, expected u32", 10},
      {"count", "-1", "invalid value: integer `-1`, expected u32", 2},
      {"count", "3.0", "invalid type: floating point `3.0`, expected u32", 3},
      {"count", "1e2", "invalid type: floating point `100.0`, expected u32", 3},
      {"count", "1E+2", "invalid type: floating point `100.0`, expected u32", 4},
      {"count", R"("3")", R"(invalid type: string "3", expected u32)", 3},
      {"count", "18446744073709551616", "invalid type: floating point `1.8446744073709552e19`, expected u32", 20},
      {"count", "1e400", "number out of range", 5, kNoValue},
      {"count", "-0", "invalid type: floating point `-0.0`, expected u32", 2, kNoValue},
      {"count", "01", "invalid number", 2, kNoValue},
      {"count", "-x", "invalid number", 2, kNoValue},
      {"count", "1.", "invalid number", 3, kNoValue},
      {"count", "1.e3", "invalid number", 3, kNoValue},
      {"count", "1e", "invalid number", 3, kNoValue},
      {"count", "+1", "expected value", 1, kNoValue},
      {"big", "-1", "invalid value: integer `-1`, expected u64", 2},
      {"big", "18446744073709551616", "invalid type: floating point `1.8446744073709552e19`, expected u64", 20},
      {"delta", "9223372036854775808", "invalid value: integer `9223372036854775808`, expected i64", 19},
      {"delta", "-9223372036854775809", "invalid type: floating point `-9.223372036854776e18`, expected i64", 20},
      {"delta", "1e20", "invalid type: floating point `1e20`, expected i64", 4},
      {"delta", "0.25", "invalid type: floating point `0.25`, expected i64", 4},
      // floats
      {"score", R"("x")", R"(invalid type: string "x", expected f32)", 3},
      {"score", "null", "invalid type: null, expected f32", 4},
      {"score", "1e39", "invalid value: floating point `1e39`, expected f32", 4},
      // boolean
      {"flag", "1", "invalid type: integer `1`, expected a boolean", 1},
      {"flag", R"("true")", R"(invalid type: string "true", expected a boolean)", 6},
      {"flag", "fals", "expected ident", 5, kNoValue},
      // free value: any JSON, but well-formed
      {"extra", "[1,]", "trailing comma", 4, kNoValue},
      {"extra", R"({"a" 1})", "expected `:`", 6, kNoValue},
      {"extra", R"({"a":1,})", "trailing comma", 8, kNoValue},
      // strict nested record
      {"locked", R"({"id":"s","n":1,"x":1})", "unknown field `x`, expected `id` or `n`", 19},
      {"locked", R"({"id":"s","id":"t","n":1})", "duplicate field `id`", 14, kNoValue},
      {"locked", R"({"X":1})", "unknown field `X`, expected `id` or `n`", 4},
      // free map
      {"weights", R"({"a":"x"})", R"(invalid type: string "x", expected u32)", 8},
      {"weights", "[]", "invalid type: sequence, expected a map", 0},
      {"weights", "null", "invalid type: null, expected a map", 4},
      {"weights", R"({"a":1,})", "trailing comma", 8, kNoValue},
  };
  for (const auto& row : rows) {
    const std::string doc = doc_with(row.key, row.value);
    // The 4 counts the brace, the two quotes and the colon. For text the value begins after 8
    // characters, so a refused null, with column 4 in its row, is expected at column 12; column 0
    // is the colon.
    const std::size_t prefix = row.key.size() + 4;  // {"key":
    expect_failures(doc, row.message + at(1, prefix + row.column), row.value_message, kSame);
  }
}

// --- Whole documents refused ---------------------------------------------------

struct DocRow {
  std::string doc;
  std::string message;  // with position
  // An object in memory holds a key once, so the duplicate rows expect something else from the
  // value form: the repetition is gone, and the first missing member is named instead.
  std::string value_message = kSame;
  std::string bytes_message = kSame;
};

std::string full_array(std::size_t count) {
  // One value for each field of Sample in declared order, then a surplus one as the fifteenth. The
  // array form has no keys, so this order must follow RecordDecl<Sample>. count may be at most 15,
  // or the loop reads past the vector. A count of 13 leaves out just the map for weights.
  const std::vector<std::string> elements = {R"("t")", "null", "[]",    R"(["l"])", R"("busy")", "1", "2",
                                             "3",      "-4",   "0.5",   "true",     "{}",        R"(["s",1])",
                                             R"({"a":1})", R"("surplus")"};
  std::string s = "[";
  for (std::size_t i = 0; i < count; ++i) s += (i ? "," : "") + elements[i];
  return s + "]";
}

TEST(RecordReading, RefusedDocuments) {
  const std::string full = doc_without({});
  // Cuts the brace off the document without text and puts the member Text in front. Keys are
  // compared exactly, so text then counts as missing.
  const std::string case_doc = "{\"Text\":\"t\"," + doc_without({"text"}).substr(1);
  // "inner" and "mood" both absent: only the one declared first is named.
  const std::string two_missing = doc_without({"mood", "inner"});
  const std::vector<DocRow> rows = {
      {"", "EOF while parsing a value" + at(1, 0), kNoValue},
      {"  \n ", "EOF while parsing a value" + at(2, 1), kNoValue},
      {"5", "invalid type: integer `5`, expected struct Sample" + at(1, 1)},
      {R"("x")", R"(invalid type: string "x", expected struct Sample)" + at(1, 3)},
      {"null", "invalid type: null, expected struct Sample" + at(1, 4)},
      {"x", "expected value" + at(1, 1), kNoValue},
      {"{", "EOF while parsing an object" + at(1, 1), kNoValue},
      {R"({"text")", "EOF while parsing an object" + at(1, 7), kNoValue},
      {R"({"text":)", "EOF while parsing a value" + at(1, 8), kNoValue},
      {R"({"text":"t")", "EOF while parsing an object" + at(1, 11), kNoValue},
      {R"({"text":"t",)", "EOF while parsing a value" + at(1, 12), kNoValue},
      {R"({"text":"t)", "EOF while parsing a string" + at(1, 10), kNoValue},
      {R"({"text" "t"})", "expected `:`" + at(1, 9), kNoValue},
      {R"({"text":"t" "x"})", "expected `,` or `}`" + at(1, 13), kNoValue},
      {R"({"text":"t",})", "trailing comma" + at(1, 13), kNoValue},
      {"{text:1}", "key must be a string" + at(1, 2), kNoValue},
      {"{,}", "key must be a string" + at(1, 2), kNoValue},
      // record rules are reported at the last character read
      {"{}", "missing field `text`" + at(1, 2)},
      {"{\n}", "missing field `text`" + at(2, 1)},
      {"{\n\n  }", "missing field `text`" + at(3, 3)},
      {R"({"text":"t"})", "missing field `inner`" + at(1, 12)},
      // a key that differs in case is unknown
      {case_doc, "missing field `text`" + at(1, case_doc.size())},
      // the first missing key in declared order, never a later one
      {two_missing, "missing field `inner`" + at(1, two_missing.size())},
      // duplicates fail before the value is read, even with equal values
      {R"({"text":"t","text":"t"})", "duplicate field `text`" + at(1, 18), "missing field `inner`"},
      {R"({"note":null,"note":null})", "duplicate field `note`" + at(1, 19), "missing field `text`"},
      // an unknown key's value must still be well-formed
      {R"({"zz":[1,}})", "expected value" + at(1, 10), kNoValue},
      {R"({"zz":{"a":1,}})", "key must be a string" + at(1, 14), kNoValue},
      {R"({"zz":[1,])", "expected value" + at(1, 10), kNoValue},
      {R"({"zz":{"a":1,)", "EOF while parsing an object" + at(1, 13), kNoValue},
      {R"({"zz":{"a")", "EOF while parsing an object" + at(1, 10), kNoValue},
      {R"({"zz":{"a":)", "EOF while parsing a value" + at(1, 11), kNoValue},
      {R"({"zz":[1,)", "EOF while parsing a value" + at(1, 9), kNoValue},
      {R"({"zz":01})", "invalid number" + at(1, 8), kNoValue},
      {R"({"zz":"\q"})", "invalid escape" + at(1, 9), kNoValue},
      {R"({"zz":[1 2]})", "expected `,` or `]`" + at(1, 10), kNoValue},
      {"{\"zz\":[[[[", "EOF while parsing a list" + at(1, 10), kNoValue},
      {"{\"zz\":\"a\x01\"}", "control character (\\u0000-\\u001F) found while parsing a string" + at(1, 9), kNoValue},
      // strings
      {"{\"text\":\"a\x01b\"}", "control character (\\u0000-\\u001F) found while parsing a string" + at(1, 11),
       kNoValue},
      {"{\"text\":\"a\nb\"}", "control character (\\u0000-\\u001F) found while parsing a string" + at(2, 0),
       kNoValue},
      {R"({"text":"\x"})", "invalid escape" + at(1, 11), kNoValue},
      {R"({"text":"\u12"})", "invalid escape" + at(1, 15), kNoValue},
      {R"({"text":"\u12)", "EOF while parsing a string" + at(1, 13), kNoValue},
      {R"({"text":"\)", "EOF while parsing a string" + at(1, 10), kNoValue},
      {R"({"text":"\uDC00"})", "lone leading surrogate in hex escape" + at(1, 15), kNoValue},
      {R"({"text":"\uD800x"})", "unexpected end of hex escape" + at(1, 16), kNoValue},
      {R"({"text":"\uD800\x"})", "unexpected end of hex escape" + at(1, 17), kNoValue},
      {R"({"text":"\uD800\u0041"})", "lone leading surrogate in hex escape" + at(1, 21), kNoValue},
      // after the document only white space
      {full + " x", "trailing characters" + at(1, full.size() + 2), kNoValue},
      {full + "\n{}", "trailing characters" + at(2, 1), kNoValue},
      // array form
      {"[]", "invalid length 0, expected struct Sample with 14 elements" + at(1, 2)},
      {R"(["t"])", "invalid length 1, expected struct Sample with 14 elements" + at(1, 5)},
      // the defaulted list before it still counts
      {R"(["t",null])", "invalid length 3, expected struct Sample with 14 elements" + at(1, 10)},
      {full_array(4), "invalid length 4, expected struct Sample with 14 elements" + at(1, full_array(4).size())},
      {full_array(15), "trailing characters" + at(1, full_array(14).size() + 1),
       "invalid length 15, expected fewer elements in array"},
      {full_array(14).insert(full_array(14).size() - 1, ","), "trailing comma" + at(1, full_array(14).size() + 1),
       kNoValue},
      {"[\"t\"", "EOF while parsing a list" + at(1, 4), kNoValue},
      {"[\"t\",", "EOF while parsing a value" + at(1, 5), kNoValue},
      {"[\"t\" 5]", "expected `,` or `]`" + at(1, 6), kNoValue},
      {"[5]", "invalid type: integer `5`, expected a string" + at(1, 2)},
      // invalid UTF-8: only the bytes reader looks, and only at keys and declared strings
      {"{\"text\":\"\xff\"}", "missing field `inner`" + at(1, 12), kNoValue, "invalid unicode code point" + at(1, 11)},
      {"{\"\xc3(\":1}", "missing field `text`" + at(1, 8), kNoValue, "invalid unicode code point" + at(1, 5)},
      {"{\"text\":\"\xc0\x80\"}", "missing field `inner`" + at(1, 13), kNoValue,
       "invalid unicode code point" + at(1, 12)},
      {"{\"text\":\"\xed\xa0\x80\"}", "missing field `inner`" + at(1, 14), kNoValue,
       "invalid unicode code point" + at(1, 13)},
      {"{\"text\":\"\xf4\x90\x80\x80\"}", "missing field `inner`" + at(1, 15), kNoValue,
       "invalid unicode code point" + at(1, 14)},
      {"{\"zz\":[\"\xff\"]}", "missing field `text`" + at(1, 12), kNoValue},
  };
  for (const auto& row : rows) expect_failures(row.doc, row.message, row.value_message, row.bytes_message);
}

// --- Documents that read -------------------------------------------------------

struct ReadRow {
  std::string key;
  std::string value;    // member text given first
  std::string written;  // that member in the compact rewrite
  // Members are initialised in the order of their declaration, so key already has its value when
  // it is copied here and must stay above this line. Rows with three strings stand for their own
  // key; the escaped key and the unknown one give a fourth.
  std::string declared = key;  // the declared key it stands for ("" for an unknown key)
};

TEST(RecordReading, AcceptedMemberValues) {
  // written differs from value where reading normalises. The array form of a record comes back as
  // an object, an f32 given as -0.1e1 is written as -1.0, 1e-50 is too small for an f32 and
  // becomes 0.0, and the keys of a free value come out sorted. The integer rows take limits that
  // still fit, such as 255 for a u8.
  const std::vector<ReadRow> rows = {
      {"text", R"("")", R"("")"},
      {"text", R"("\u0041\n\/\"\\\t é")", R"("A\n/\"\\\t é")"},
      {"text", R"("\uD83D\uDE00")", "\"\xF0\x9F\x98\x80\""},
      {"text", "\"\xC3\xA9\"", "\"\xC3\xA9\""},
      {"note", "null", "null"},
      {"note", R"("n")", R"("n")"},
      {"tags", "[]", "[]"},
      {"tags", R"([ "a" , "b" ])", R"(["a","b"])"},
      {"inner", R"(["l"])", R"({"label":"l","tags":[]})"},
      {"inner", R"(["l",["x"]])", R"({"label":"l","tags":["x"]})"},
      {"inner", R"({"tags":["x"],"label":"l","deep":{"x":[1,2,{"y":null}]}})", R"({"label":"l","tags":["x"]})"},
      {"mood", R"("needs_review")", R"("needs_review")"},
      {"mood", R"({"busy":null})", R"("busy")"},
      {"mood", R"({ "busy" : null })", R"("busy")"},
      {"small", "255", "255"},
      {"small", "0", "0"},
      {"count", "4294967295", "4294967295"},
      {"big", "18446744073709551615", "18446744073709551615"},
      {"delta", "-9223372036854775808", "-9223372036854775808"},
      {"delta", "9223372036854775807", "9223372036854775807"},
      {"score", "0.95", "0.95"},
      {"score", "1", "1.0"},
      {"score", "-0.1e1", "-1.0"},
      {"score", "1e-50", "0.0"},
      {"flag", "true", "true"},
      {"extra", R"({"b":[1,-2,2.5,"x",true,null],"a":{}})", R"({"a":{},"b":[1,-2,2.5,"x",true,null]})"},
      {"extra", "18446744073709551615", "18446744073709551615"},
      {"extra", "1.0", "1.0"},
      {"locked", R"(["s",7])", R"({"id":"s","n":7})"},
      {"weights", R"({"b":2,"a":1,"\u00e9":3})", "{\"a\":1,\"b\":2,\"\xC3\xA9\":3}"},
      // a key written with escapes matches its declared key
      {"\\u0074ext", R"("esc")", R"("esc")", "text"},
      // unknown keys, repeated and of any shape, are skipped
      {"zz", R"({"deep":[1,2,{"x":null}],"s":"\ud800"})", "", ""},
  };
  for (const auto& row : rows) {
    // The base member with the declared key is left out, as a second one would be refused as a
    // duplicate. The escaped key has to name text here, because that is what it decodes to. For zz
    // the declared key is empty, so nothing is left out and the complete record follows.
    std::string doc = "{\"" + row.key + "\":" + row.value + "," + doc_without({row.declared}).substr(1);
    SCOPED_TRACE(doc);
    const std::string expected = written_with(row.declared, row.written);
    for (const bool bytes : {false, true}) {
      const auto r = bytes ? tw::json::read_bytes<Sample>(doc) : tw::json::read_text<Sample>(doc);
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(tw::json::write_compact(*r), expected);
    }
    // The zz row also holds a lone surrogate escape, on which nlohmann's parser would throw.
    if (row.key == "zz" || row.value == "1e-50") continue;  // not the same value through another parser
    const auto v = tw::json::read_value<Sample>(nlohmann::json::parse(doc));
    ASSERT_TRUE(v) << v.error();
    EXPECT_EQ(tw::json::write_compact(*v), expected);
  }
}

TEST(RecordReading, KeyOrderAndFormsGiveTheSameRecord) {
  // The members are joined from last to first, with blanks and newlines between them and a mix of
  // white space at the end. Neither the order nor the spacing may show in the result.
  std::string reversed = "{";
  const auto& members = base_members();
  for (auto it = members.rbegin(); it != members.rend(); ++it) {
    if (it->input.empty()) continue;
    if (reversed.size() > 1) reversed += ",\n  ";
    reversed += "\"" + it->key + "\" : " + it->input;
  }
  reversed += "\n}\n\t \r\n";
  const std::string expected = written_with("", "");
  const auto r = tw::json::read_text<Sample>(reversed);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(tw::json::write_compact(*r), expected);

  // Array form with every element, and with the defaulted last one left off.
  for (std::size_t n : {13u, 14u}) {
    // full_array(13) ends with locked and leaves weights to its default; full_array(14) adds a map
    // with one entry. The text and the value reader must build the same record from either.
    const std::string doc = full_array(n);
    const auto a = tw::json::read_text<Sample>(doc);
    ASSERT_TRUE(a) << a.error();
    const auto v = tw::json::read_value<Sample>(nlohmann::json::parse(doc));
    ASSERT_TRUE(v) << v.error();
    // Sample has no equality operator, so whole records are compared through their compact text.
    // The checks that follow make sure that the elements reached the right members.
    EXPECT_EQ(tw::json::write_compact(*a), tw::json::write_compact(*v));
    EXPECT_EQ(a->weights.size(), n == 14 ? 1u : 0u);
    EXPECT_FALSE(a->note.has_value());
    EXPECT_EQ(a->mood, Mood::busy);
    EXPECT_EQ(a->locked.n, 1u);
  }

  // Read, write, read again: the same record.
  const auto again = tw::json::read_text<Sample>(tw::json::write_pretty(*r));
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(tw::json::write_compact(*again), expected);
  // Compared as JSON values, so key order does not matter here. The score is 0.5, which float and
  // double both hold exactly, so widening it cannot upset the comparison.
  EXPECT_EQ(tw::json::to_value(*r), nlohmann::json::parse(expected));
}

TEST(RecordReading, ValueFormVisitsKeysInByteOrder) {
  // "count" sorts before "text": its refusal wins, and missing keys come last.
  const auto v = nlohmann::json::parse(R"({"text":5,"count":-1})");
  // The value reader meets the keys as the JSON object stores them, sorted; the text reader below
  // meets them as written and stops at text. Neither message names inner, which is missing too,
  // because a refused value ends the read before that check.
  EXPECT_EQ(error_of(tw::json::read_value<Sample>(v)), "invalid value: integer `-1`, expected u32");
  EXPECT_EQ(error_of(tw::json::read_text<Sample>(R"({"text":5,"count":-1})")),
            "invalid type: integer `5`, expected a string" + at(1, 9));
  EXPECT_EQ(error_of(tw::json::read_value<Sample>(nlohmann::json::parse(R"({"zz":1})"))), "missing field `text`");
}

// --- Records of one field, and integer kinds on their own ------------------------

template <class T>
void expect_both(const std::string& doc, const std::string& text_msg, const std::string& value_msg) {
  // The document must be well-formed JSON, because nlohmann::json::parse throws here on anything
  // else. <read> as a message stands for a document that is accepted.
  SCOPED_TRACE(doc);
  EXPECT_EQ(error_of(tw::json::read_text<T>(doc)), text_msg);
  EXPECT_EQ(error_of(tw::json::read_value<T>(nlohmann::json::parse(doc))), value_msg);
}

TEST(RecordReading, SmallRecordsAndIntegerKinds) {
  expect_both<small::One>("[]", "invalid length 0, expected struct One with 1 element" + at(1, 2),
                          "invalid length 0, expected struct One with 1 element");
  expect_both<small::One>(R"({"id":"a","x":1})", "unknown field `x`, expected `id`" + at(1, 13),
                          "unknown field `x`, expected `id`");
  // The text reader reports the place where the surplus element begins, character 6, whereas the
  // value reader reports the whole length, 2.
  expect_both<small::One>(R"(["a","b"])", "trailing characters" + at(1, 6),
                          "invalid length 2, expected fewer elements in array");
  expect_both<small::One>(R"(["a"])", "<read>", "<read>");
  expect_both<small::ListOnly>("[]", "<read>", "<read>");
  expect_both<small::ListOnly>("{}", "<read>", "<read>");
  expect_both<small::ListOnly>(R"([["a"],1])", "trailing characters" + at(1, 8),
                               "invalid length 2, expected fewer elements in array");

  // 2147483648 is 2^31, one above the largest i32, and -2147483649 is one below the smallest. Both
  // fit in 64 bits, so they are read as integers and refused as an invalid value, not as an
  // invalid type.
  expect_both<std::int32_t>("2147483648", "invalid value: integer `2147483648`, expected i32" + at(1, 10),
                            "invalid value: integer `2147483648`, expected i32");
  expect_both<std::int32_t>("-2147483649", "invalid value: integer `-2147483649`, expected i32" + at(1, 11),
                            "invalid value: integer `-2147483649`, expected i32");
  expect_both<std::uint16_t>("-1", "invalid value: integer `-1`, expected u16" + at(1, 2),
                             "invalid value: integer `-1`, expected u16");
  // Where std::uint64_t is unsigned long, as on 64-bit Linux, unsigned long long is a type of its
  // own; it must still be accepted and be named u64.
  expect_both<unsigned long long>("-1", "invalid value: integer `-1`, expected u64" + at(1, 2),
                                  "invalid value: integer `-1`, expected u64");
  expect_both<double>("true", "invalid type: boolean `true`, expected f64" + at(1, 4),
                      "invalid type: boolean `true`, expected f64");
  // Blanks around the number are accepted. The smallest i32 is written as a difference because
  // 2147483648, taken without its sign, does not fit an int.
  EXPECT_EQ(*tw::json::read_text<std::int32_t>(" -2147483648 "), -2147483647 - 1);
}

// --- Enumerations from an in-memory value ----------------------------------------

TEST(RecordReading, EnumerationFromValue) {
  // The first string is the input, the second its message; an empty message means that the input
  // must read as busy. The variant name is checked before what it holds: {"x":1} is refused for
  // the unknown variant x, while {"busy":1} is refused for the integer.
  const std::vector<std::pair<std::string, std::string>> rows = {
      {R"("busy")", ""},
      {R"({"busy":null})", ""},
      {R"({"busy":{}})", "invalid type: map, expected unit"},
      {R"({"busy":1})", "invalid type: integer `1`, expected unit"},
      {"{}", "invalid value: map, expected map with a single key"},
      {R"({"busy":null,"calm":null})", "invalid value: map, expected map with a single key"},
      {R"("Busy")", "unknown variant `Busy`, expected one of `calm`, `busy`, `needs_review`"},
      {R"({"x":1})", "unknown variant `x`, expected one of `calm`, `busy`, `needs_review`"},
      {"null", "invalid type: null, expected string or map"},
      {"true", "invalid type: boolean `true`, expected string or map"},
      {"2.5", "invalid type: floating point `2.5`, expected string or map"},
      {"[]", "invalid type: sequence, expected string or map"},
  };
  for (const auto& [input, message] : rows) {
    SCOPED_TRACE(input);
    const auto r = tw::json::read_enum_value<Mood>(nlohmann::json::parse(input));
    if (message.empty()) {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(*r, Mood::busy);
    } else {
      EXPECT_EQ(error_of(r), message);
    }
  }
  // The cast selects the pointer form, since a bare nullptr could also turn into a JSON null. A
  // null pointer means that there is no value at all and has its own message, unlike the JSON null
  // in the rows above.
  EXPECT_EQ(error_of(tw::json::read_enum_value<Mood>(static_cast<const nlohmann::json*>(nullptr))),
            "value is missing");
  EXPECT_EQ(tw::json::enum_text(Mood::needs_review), "needs_review");
  EXPECT_EQ(*tw::json::enum_from_text<Mood>("calm"), Mood::calm);
  // Empty text gets no special treatment: it is an unknown variant, shown as an empty pair of
  // backticks.
  EXPECT_EQ(error_of(tw::json::enum_from_text<Mood>("")),
            "unknown variant ``, expected one of `calm`, `busy`, `needs_review`");
}

}  // namespace
