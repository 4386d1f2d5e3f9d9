// Writers (pretty and compact goldens, number text, escapes), free values,
// and deep or huge inputs that must neither crash nor grow the stack.

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json/engine_sample.hpp"
#include "json/record.hpp"

namespace {

using tw::json::sample::Mood;
using tw::json::sample::Sample;

// Both golden tests write this one record, so a change to a value here means changing the pretty
// and the compact text together.
Sample golden_sample() {
  Sample s;
  s.text = "line\nfeed\ttab \x01 \x1f \"q\" \\ / \xC3\xA9";
  s.note = std::nullopt;
  s.tags = {"a", "b"};
  s.inner = {"l", {}};
  s.mood = Mood::needs_review;
  // These are the largest values of 8, 32 and 64 unsigned bits, so a detour through a signed or
  // floating type would show up in the written digits.
  s.small = 255;
  s.count = 4294967295u;
  s.big = 18446744073709551615ull;
  // The smallest 64-bit value is built by subtraction because 9223372036854775808 does not fit a
  // long long, and the minus sign is not part of the literal.
  s.delta = -9223372036854775807ll - 1;
  s.score = 0.95f;
  s.flag = true;
  // The keys are given as z, a, m on purpose: nlohmann::json keeps object keys sorted, so the
  // goldens expect a, m, z.
  s.extra = nlohmann::json::parse(R"({"z":[1,2.5,{}],"a":[],"m":{"y":null,"b":"\u00e9"}})");
  s.locked = {"s", 7};
  s.weights = {{"b", 2}, {"a", 1}};
  return s;
}

TEST(RecordWriting, PrettyGolden) {
  const std::string expected = R"({
  "text": "line\nfeed\ttab \u0001 \u001f \"q\" \\ / )" "\xC3\xA9" R"(",
  "note": null,
  "tags": [
    "a",
    "b"
  ],
  "inner": {
    "label": "l",
    "tags": []
  },
  "mood": "needs_review",
  "small": 255,
  "count": 4294967295,
  "big": 18446744073709551615,
  "delta": -9223372036854775808,
  "score": 0.95,
  "flag": true,
  "extra": {
    "a": [],
    "m": {
      "b": ")" "\xC3\xA9" R"(",
      "y": null
    },
    "z": [
      1,
      2.5,
      {}
    ]
  },
  "locked": {
    "id": "s",
    "n": 7
  },
  "weights": {
    "a": 1,
    "b": 2
  }
})";
  EXPECT_EQ(tw::json::write_pretty(golden_sample()), expected);
}

TEST(RecordWriting, CompactGolden) {
  const std::string expected =
      R"({"text":"line\nfeed\ttab \u0001 \u001f \"q\" \\ / )" "\xC3\xA9" R"(","note":null,"tags":["a","b"],)"
      R"("inner":{"label":"l","tags":[]},"mood":"needs_review","small":255,"count":4294967295,)"
      R"("big":18446744073709551615,"delta":-9223372036854775808,"score":0.95,"flag":true,)"
      R"("extra":{"a":[],"m":{"b":")" "\xC3\xA9" R"(","y":null},"z":[1,2.5,{}]},"locked":{"id":"s","n":7},)"
      R"("weights":{"a":1,"b":2}})";
  const Sample s = golden_sample();
  EXPECT_EQ(tw::json::write_compact(s), expected);
  // The record writer keeps the order of the fields, while a free value sorts its keys, so
  // to_value cannot be compared with the golden text directly. Parsing the golden and writing both
  // sides through the same function removes the difference in order.
  EXPECT_EQ(tw::json::write_value_compact(tw::json::to_value(s)),
            tw::json::write_value_compact(nlohmann::json::parse(expected)));
  // Reading the written text gives the same record back.
  const auto back = tw::json::read_bytes<Sample>(expected);
  // The assertion ends the test before the next line dereferences a failed result.
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(tw::json::write_compact(*back), expected);
}

// Empty containers stay closed on one line in pretty text, at the top level as well as nested,
// while a container with members puts each member on its own line, two spaces deeper per level.
TEST(RecordWriting, EmptyContainersAndTopLevelValues) {
  EXPECT_EQ(tw::json::write_pretty(std::vector<std::string>{}), "[]");
  EXPECT_EQ(tw::json::write_pretty(std::vector<std::string>{"x", "y"}), "[\n  \"x\",\n  \"y\"\n]");
  EXPECT_EQ(tw::json::write_compact(std::vector<std::string>{"x", "y"}), R"(["x","y"])");
  EXPECT_EQ(tw::json::write_value_pretty(nlohmann::json::object()), "{}");
  EXPECT_EQ(tw::json::write_value_pretty(nlohmann::json::parse(R"([[],{},[{}]])")),
            "[\n  [],\n  {},\n  [\n    {}\n  ]\n]");
  EXPECT_EQ(tw::json::write_value_compact("a\u007f\x1b"), "\"a\u007f\\u001b\"");
}

TEST(RecordWriting, FloatText) {
  struct Row {
    double value;
    std::string f64;
  };
  // The rows sit on both sides of the switch between plain and exponent form: 1e15 is written out
  // in full and 1e16 is not, 0.00001 is plain and 0.000001 becomes 1e-6. Whole numbers in plain
  // form keep a trailing .0, and infinity and NaN, which JSON cannot express, become null.
  const std::vector<Row> f64_rows = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.0, "1.0"},
      {1.5, "1.5"},
      {-2.0, "-2.0"},
      {0.1, "0.1"},
      {100.0, "100.0"},
      {0.3333333333333333, "0.3333333333333333"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1.5e17, "1.5e17"},
      {1e20, "1e20"},
      {123456789012345680.0, "1.2345678901234568e17"},
      {0.0001, "0.0001"},
      {0.00001, "0.00001"},
      {0.000001, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {std::numeric_limits<double>::infinity(), "null"},
      {std::nan(""), "null"},
  };
  for (const auto& row : f64_rows) {
    SCOPED_TRACE(row.f64);
    EXPECT_EQ(tw::json::write_compact(row.value), row.f64);
    // Rows written as null have no number to read back, and NaN would not even compare equal to
    // itself.
    if (std::isfinite(row.value)) {
      const auto back = tw::json::read_text<double>(row.f64);
      ASSERT_TRUE(back) << back.error();
      EXPECT_EQ(*back, row.value);
    }
  }
  struct FRow {
    float value;
    std::string f32;
  };
  // For a float the text is the shortest one that names that float, and the switch to exponent
  // form comes earlier than for a double: 1e12f is still plain, 1e13f is not.
  const std::vector<FRow> f32_rows = {
      {0.95f, "0.95"}, {0.1f, "0.1"},   {1.0f, "1.0"},          {0.75f, "0.75"},
      {1e13f, "1e13"}, {1e12f, "1000000000000.0"}, {3.4028235e38f, "3.4028235e38"},
      {1e-7f, "1e-7"}, {std::numeric_limits<float>::infinity(), "null"},
  };
  for (const auto& row : f32_rows) {
    SCOPED_TRACE(row.f32);
    EXPECT_EQ(tw::json::write_compact(row.value), row.f32);
    if (std::isfinite(row.value)) {
      const auto back = tw::json::read_text<float>(row.f32);
      ASSERT_TRUE(back) << back.error();
      EXPECT_EQ(*back, row.value);
    }
  }
  // One writer, values repeated and alternating: each keeps its own text.
  std::vector<float> list;
  // This gathers the expected list next to the values. Each of the nine rows appears twice in a
  // row and the whole sequence runs twice, giving 36 entries, so both an immediate repeat and a
  // return to an earlier value are covered.
  std::string texts;
  for (int round = 0; round < 2; ++round) {
    for (const auto& row : f32_rows) {
      for (int k = 0; k < 2; ++k) {
        list.push_back(row.value);
        texts += (texts.empty() ? "" : ",") + row.f32;
      }
    }
  }
  EXPECT_EQ(tw::json::write_compact(list), "[" + texts + "]");
  // An f32 held in an in-memory value keeps its short text.
  EXPECT_EQ(tw::json::to_value(0.95f).dump(), "0.95");
}

// Texts of every length up to a few words, with a byte that needs an escape at each place:
// the writer's and the reader's fast scans of plain bytes must stop exactly there.
TEST(RecordWriting, EscapesAtEveryPlaceOfAText) {
  auto reference = [](const std::string& text) {
    std::string out = "\"";
    for (const char ch : text) {
      // Where char is signed, 0xC3 would be negative, pass the test for less than 0x20 and index
      // the hex table out of range.
      const auto c = static_cast<unsigned char>(ch);
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        default:
          if (c < 0x20) {
            static constexpr char hex[] = "0123456789abcdef";
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 0xF];
          } else {
            out += ch;
          }
      }
    }
    return out + "\"";
  };
  // Bytes that need an escape, and neighbours that do not (space, DEL, UTF-8 bytes, 0x5B, 0x21).
  const std::string specials[] = {"\"", "\\", "\n", "\t", std::string(1, '\0'), "\x01", "\x1f",
                                  " ", "\x7f", "\xC3\xA9", "[", "!", "]"};
  for (std::size_t length = 0; length <= 24; ++length) {
    for (std::size_t at = 0; at <= length; ++at) {
      for (const auto& special : specials) {
        std::string text(length, 'a');
        text.insert(at, special);
        // With length 4, a quote and at 2 the text becomes "aa"aa, so the scan must also resume
        // correctly after an escape instead of only finding the first one.
        if (length > 3) text.insert(0, special);  // one more before it
        SCOPED_TRACE(testing::PrintToString(text));
        const std::string written = tw::json::write_compact(text);
        EXPECT_EQ(written, reference(text));
        // The reader's scan of plain bytes stops at the same places.
        const auto back = tw::json::read_text<std::string>(written);
        ASSERT_TRUE(back) << back.error();
        EXPECT_EQ(*back, text);
        // JSON forbids raw control bytes inside a string, so the same text put between quotes
        // without escaping must be refused. A raw quote or backslash is left out because it would
        // change what the text means.
        if (special.size() == 1 && static_cast<unsigned char>(special[0]) < 0x20) {
          const std::string raw = "\"" + text + "\"";
          EXPECT_FALSE(tw::json::read_text<std::string>(raw));
        }
      }
    }
  }
}

TEST(FreeValues, ParseAndWrite) {
  struct Row {
    std::string text;
    std::string result;  // compact rewrite, or the message
  };
  // Several rows mark where a number stops being an integer: -0 becomes a float to keep its sign,
  // and 18446744073709551616 is one more than 64 unsigned bits hold. Too large an exponent is an
  // error, while too small a one gives zero. Columns count the bytes read so far, so empty input
  // reports column 0.
  const std::vector<Row> rows = {
      {R"( {"b":1,"a":[true,false,null],"b":2} )", R"({"a":[true,false,null],"b":2})"},
      {R"("\u00e9\ud83d\ude00")", "\"\xC3\xA9\xF0\x9F\x98\x80\""},
      {"-0", "-0.0"},
      {"-5", "-5"},
      {"1E2", "100.0"},
      {"18446744073709551616", "1.8446744073709552e19"},
      {"1e400", "number out of range at line 1 column 5"},
      {"1e-400", "0.0"},
      {"[1,2", "EOF while parsing a list at line 1 column 4"},
      {"[1,2,]", "trailing comma at line 1 column 6"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"[1] 2", "trailing characters at line 1 column 5"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulL", "expected ident at line 1 column 4"},
      {"\"\\u00\"", "EOF while parsing a string at line 1 column 6"},
      {"\"\\u00g0\"", "invalid escape at line 1 column 7"},
      {"", "EOF while parsing a value at line 1 column 0"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    const auto v = tw::json::parse_text(row.text);
    // A row's result is either the rewritten value or the error message, so an unexpected success
    // fails the comparison just as a wrong message does.
    EXPECT_EQ(v ? tw::json::write_value_compact(*v) : v.error(), row.result);
  }
}

TEST(FreeValues, RequestTextRefusesARepeatedKeyAtAnyDepth) {
  struct Row {
    std::string text;
    std::string result;  // compact rewrite, or the message
  };
  // The error points at the closing quote of the repeated key, before its value is read: in the
  // first row the second "title" covers columns 14 to 20. An equal value, as in the second row,
  // makes no difference. Columns restart on a new line, which gives 11 in the third row.
  const std::vector<Row> rows = {
      {R"({"title":"A","title":"B"})", "duplicate field `title` at line 1 column 20"},
      {R"({"request":{"title":"A","note":"","title":"A"}})", "duplicate field `title` at line 1 column 41"},
      {"{\"a\":[{\"k\":1},\n {\"k\":2,\"k\":3}]}", "duplicate field `k` at line 2 column 11"},
      {R"({"a":{"x":1},"a":{"y":2}})", "duplicate field `a` at line 1 column 16"},
      // the same key in sibling objects, or at two levels, is no repetition
      {R"({"a":{"a":1},"b":[{"a":2},{"a":3}]})", R"({"a":{"a":1},"b":[{"a":2},{"a":3}]})"},
      // keys are compared as decoded text: letter case counts, the escape used does not
      {R"({"k":1,"K":2})", R"({"K":2,"k":1})"},
      {R"({"k":1,"\u006b":2})", "duplicate field `k` at line 1 column 15"},
      {R"({"a":1,"b":2} )", R"({"a":1,"b":2})"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    // Both entry points must give the same value or the same message for a row.
    for (const bool bytes : {false, true}) {
      const auto v = bytes ? tw::json::parse_bytes_unique_keys(row.text) : tw::json::parse_text_unique_keys(row.text);
      EXPECT_EQ(v ? tw::json::write_value_compact(*v) : v.error(), row.result);
    }
  }
  // The free reader of stored values keeps the last of two values, as before.
  EXPECT_EQ(tw::json::write_value_compact(*tw::json::parse_text(R"({"k":1,"k":2})")), R"({"k":2})");
}

// --- Deep and huge inputs -------------------------------------------------------

std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// This builds a record with "extra" as its last field, from raw JSON text that is inserted
// unquoted. The fields left out (note, tags, weights) may be absent, and inner and locked are
// given as arrays, read by position. Callers rely on the layout: they cut the first brace or the
// last one to add further keys.
std::string minimal_with_extra(const std::string& extra) {
  return R"({"text":"t","inner":["l"],"mood":"calm","small":1,"count":2,"big":3,"delta":4,"score":0.5,)"
         R"("flag":true,"locked":["s",1],"extra":)" +
         extra + "}";
}

TEST(DeepInput, UnknownKeysAreSkippedAtAnyDepth) {
  const std::string deep = nested_arrays(100000);
  // Dropping the first brace of the minimal record lets the unknown key come first, so the known
  // fields are read only if the skip ends at exactly the right byte.
  const std::string doc = "{\"zz\":" + deep + "," + minimal_with_extra("null").substr(1);
  for (const bool bytes : {false, true}) {
    const auto r = bytes ? tw::json::read_bytes<Sample>(doc) : tw::json::read_text<Sample>(doc);
    ASSERT_TRUE(r) << r.error();
  }
  std::string deep_objects;
  // Objects are nested as deep as the arrays above, far past the 127 levels allowed for values
  // that are kept, so skipping must not spend that budget.
  for (int i = 0; i < 100000; ++i) deep_objects += "{\"k\":";
  deep_objects += "1";
  deep_objects.append(100000, '}');
  EXPECT_TRUE(tw::json::read_text<Sample>("{\"zz\":" + deep_objects + "," + minimal_with_extra("1").substr(1)));
  // Unclosed: an error, not a crash.
  EXPECT_EQ(tw::json::read_text<Sample>("{\"zz\":" + std::string(100000, '[')).error(),
            "EOF while parsing a list at line 1 column 100006");
}

TEST(DeepInput, DeclaredValuesSpendTheDepthBudget) {
  const std::string prefix = minimal_with_extra("");
  // With nothing inserted, the text ends in the colon and the closing brace, so its size less one
  // is the colon's column counted from 1. The nth opening bracket of an inserted value then stands
  // at extra_at + n.
  const std::size_t extra_at = prefix.size() - 1;  // column of the ':' before the value
  // The record's own object is one level: 126 more arrays read, 127 fail.
  EXPECT_TRUE(tw::json::read_text<Sample>(minimal_with_extra(nested_arrays(126))));
  // The record takes level 1 and the arrays the rest, so the 127th bracket would open level 128
  // and is reported at its own column. The depth of 100000 below gives the same column, because
  // reading stops there.
  EXPECT_EQ(tw::json::read_text<Sample>(minimal_with_extra(nested_arrays(127))).error(),
            "recursion limit exceeded at line 1 column " + std::to_string(extra_at + 127));
  EXPECT_EQ(tw::json::read_text<Sample>(minimal_with_extra(nested_arrays(100000))).error(),
            "recursion limit exceeded at line 1 column " + std::to_string(extra_at + 127));
  // A free value alone: 127 levels read, 128 fail.
  EXPECT_TRUE(tw::json::parse_text(nested_arrays(127)));
  EXPECT_EQ(tw::json::parse_text(nested_arrays(128)).error(), "recursion limit exceeded at line 1 column 128");
  EXPECT_EQ(tw::json::parse_text(nested_arrays(100000)).error(), "recursion limit exceeded at line 1 column 128");
  // Lists spend it as well.
  EXPECT_TRUE(tw::json::read_text<std::vector<nlohmann::json>>(nested_arrays(127)));
  // The outer list is read as a declared type and its elements as free values, yet both draw on
  // one budget, so the limit falls at the same bracket as for a free value alone.
  EXPECT_EQ(tw::json::read_text<std::vector<nlohmann::json>>(nested_arrays(128)).error(),
            "recursion limit exceeded at line 1 column 128");
  // A type mismatch is found before the bracket is consumed, so the third bracket is reported at
  // column 2, whereas the depth error counts the bracket itself.
  EXPECT_EQ(tw::json::read_text<std::vector<std::vector<std::string>>>("[[[\"a\"]]]").error(),
            "invalid type: sequence, expected a string at line 1 column 2");
}

TEST(DeepInput, LargeArrays) {
  std::string doc = minimal_with_extra("null");
  // The closing brace is removed so that more fields can be appended; the last append puts it
  // back.
  doc.pop_back();
  doc += ",\"tags\":[";
  for (int i = 0; i < 200000; ++i) doc += (i ? ",\"" : "\"") + std::to_string(i) + "\"";
  doc += "],\"zz\":[";
  // These 200000 small objects belong to an unknown key, so they test skipping many values side by
  // side, where the earlier tests skip deep ones.
  for (int i = 0; i < 200000; ++i) doc += (i ? ",{\"a\":[1,2]}" : "{\"a\":[1,2]}");
  doc += "]}";
  const auto r = tw::json::read_bytes<Sample>(doc);
  ASSERT_TRUE(r) << r.error();
  // A wrong size ends the test here, so back() is not called on an empty list.
  ASSERT_EQ(r->tags.size(), 200000u);
  EXPECT_EQ(r->tags.back(), "199999");
  const auto again = tw::json::read_text<Sample>(tw::json::write_pretty(*r));
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->tags.size(), 200000u);
}

}  // namespace
