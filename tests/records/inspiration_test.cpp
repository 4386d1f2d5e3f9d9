/*
 * Checks how inspiration records travel as JSON: update requests coming in, stored excerpt lists
 * kept as column text, and views and link answers going out. A shared string of required keys and
 * the record it should produce form the base; tests add keys to the string and change the matching
 * members of the record. Expected texts are spelled out in compact and indented form, and round
 * trips cover the way back. A table of bad inputs then fixes the wording of refusals and which
 * fault is reported first.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/record.hpp"
#include "records/inspiration/inspiration_enums.hpp"
#include "records/inspiration/inspiration_excerpt_view.hpp"
#include "records/inspiration/inspiration_requests.hpp"
#include "records/inspiration/inspiration_views.hpp"
#include "record_test_support.hpp"

namespace tw::records {
namespace {

using testing::expect_refusals;
using testing::expect_round_trip;
using testing::read_ok;
using testing::Refusal;
using testing::text_refusal;
using testing::value_refusal;

using Excerpts = std::vector<InspirationExcerptView>;

// The twelve required keys of an update, in an order other than the declared one.
constexpr const char* kRequiredKeys =
    R"("notes":"n","counterpoints":[],"questions":["q?"],"concepts":["a","","a"],"userReaction":"r",)"
    R"("whyInteresting":"w","excerpts":[],"takeaways":[],"summary":"s","lifecycle":"saved","title":"T",)"
    R"("inspirationId":"inspiration_1")";

// This is the record that kRequiredKeys must produce, so the two have to change together. Values
// are positional: the four nullopt entries are source URL, title, author and publication date, and
// the other twelve members match the twelve keys. The concepts hold an empty string and a repeated
// "a", which shows that reading neither drops blanks nor removes duplicates.
UpdateInspirationRequest required_only() {
  return {"inspiration_1", "T", InspirationLifecycle::saved, std::nullopt, std::nullopt, std::nullopt,
          std::nullopt, "s", {}, {}, "w", "r", {"a", "", "a"}, {"q?"}, {}, "n"};
}

TEST(InspirationRecords, UpdateRequestReadsBothForms) {
  // Four spellings of one record. Optional keys may be absent or null with the same result, and
  // the second input mixes both, since it leaves out sourcePublishedAt. In the third, "Title"
  // differs from the declared key in case, so it is skipped and its number causes no type fault.
  // The array form has sixteen elements in member order, with null holding the place of each unset
  // optional.
  for (const std::string& input : {
           std::string{"{"} + kRequiredKeys + "}",
           std::string{"{"} + kRequiredKeys + R"(,"sourceUrl":null,"sourceTitle":null,"sourceAuthor":null})",
           std::string{"{"} + kRequiredKeys + R"(,"Title":5,"sourceId":{"deep":[[[]]]}})",
           std::string{R"(["inspiration_1","T","saved",null,null,null,null,"s",[],[],"w","r",["a","","a"],["q?"],[],"n"])"},
       }) {
    EXPECT_EQ(read_ok<UpdateInspirationRequest>(input), required_only()) << input;
  }

  // Excerpts may mix both forms; a view's `sourceId` sent back is ignored.
  UpdateInspirationRequest full = required_only();
  full.lifecycle = InspirationLifecycle::processed;
  full.source_url = "https://example.com/a";
  // Surrounding spaces are kept as sent; the reader does not trim.
  full.source_title = " A talk ";
  // An empty string is a set value and must stay distinct from null, which would leave the
  // optional unset.
  full.source_author = "";
  // The publication date is free text here, so a phrase that is no calendar date is accepted
  // unchanged.
  full.source_published_at = "last spring";
  full.excerpts = {{"first", "p. 1"}, {"second", ""}, {"third", "p. 3"}};
  // kRequiredKeys already holds lifecycle "saved" and an empty excerpts list, so this input
  // repeats both keys. The later occurrence has to win, giving processed and three excerpts. The
  // stored-text reader behaves differently: it refuses a repeated key, as the refusal table shows.
  EXPECT_EQ(read_ok<UpdateInspirationRequest>(
                std::string{"{"} + kRequiredKeys +
                R"(,"lifecycle":{"processed":null},"sourceUrl":"https://example.com/a","sourceTitle":" A talk ",)"
                R"("sourceAuthor":"","sourcePublishedAt":"last spring",)"
                R"("excerpts":[["first","p. 1"],{"locator":"","text":"second"},)"
                R"({"text":"third","locator":"p. 3","sourceId":"source_1"}]})"),
            full);
  // The two round trips cover the optional members both set and unset.
  expect_round_trip(full);
  expect_round_trip(required_only());
}

TEST(InspirationRecords, UpdateRequestGoldenTexts) {
  UpdateInspirationRequest full = required_only();
  full.source_url = "u";
  full.excerpts = {{"x", "y"}};
  // Keys must follow the declared order, not the shuffled order of kRequiredKeys. The three unset
  // optionals are written as null around the one that is set, so a written request has all sixteen
  // keys.
  EXPECT_EQ(tw::json::write_compact(full),
            R"({"inspirationId":"inspiration_1","title":"T","lifecycle":"saved","sourceUrl":"u","sourceTitle":null,)"
            R"("sourceAuthor":null,"sourcePublishedAt":null,"summary":"s","takeaways":[],)"
            R"("excerpts":[{"text":"x","locator":"y"}],"whyInteresting":"w","userReaction":"r",)"
            R"("concepts":["a","","a"],"questions":["q?"],"counterpoints":[],"notes":"n"})");
  // An excerpt sent in has just these two keys. The stored and displayed excerpt adds sourceId as
  // a third, which is why the request and view types differ.
  EXPECT_EQ(tw::json::write_pretty(InspirationExcerptInput{"x", "y"}),
            "{\n"
            "  \"text\": \"x\",\n"
            "  \"locator\": \"y\"\n"
            "}");
}

TEST(InspirationRecords, StoredExcerptListReadsAndWritesItsColumnText) {
  const Excerpts excerpts{{"Quote \"one\"", "00:12", "source_1"}, {"\u00e9l\u00e8ve", "", "source_1"}};
  const std::string column =
      "[{\"text\":\"Quote \\\"one\\\"\",\"locator\":\"00:12\",\"sourceId\":\"source_1\"},"
      "{\"text\":\"\u00e9l\u00e8ve\",\"locator\":\"\",\"sourceId\":\"source_1\"}]";
  EXPECT_EQ(tw::json::write_compact(excerpts), column);
  // A single element is written with the same keys as inside the list, here indented.
  EXPECT_EQ(tw::json::write_pretty(excerpts[1]),
            "{\n"
            "  \"text\": \"\u00e9l\u00e8ve\",\n"
            "  \"locator\": \"\",\n"
            "  \"sourceId\": \"source_1\"\n"
            "}");
  // The read result is compared as a whole and not dereferenced, so a failed read shows as a
  // mismatch without an ASSERT before it.
  EXPECT_EQ(tw::json::read_text<Excerpts>(column), excerpts);
  // Whitespace before and after the value is allowed, including a final newline. Anything else
  // after it is refused, as with "[] []" in the table below.
  EXPECT_EQ(tw::json::read_text<Excerpts>(" [] \n"), Excerpts{});
  // Undeclared keys inside a stored element are skipped; keys may come in any order.
  EXPECT_EQ(tw::json::read_text<Excerpts>(R"([{"sourceId":"s","extra":[1,{"a":null}],"locator":"l","text":"t"}])"),
            (Excerpts{{"t", "l", "s"}}));
  // Stored elements may be arrays too, read by position as text, locator and source id.
  EXPECT_EQ(tw::json::read_text<Excerpts>(R"([["t","l","s"]])"), (Excerpts{{"t", "l", "s"}}));
}

TEST(InspirationRecords, InspirationViewGoldenTexts) {
  // Twenty-one members set by position: the sixteen of an update request plus the source after the
  // id, and both timestamps, the revision and the relationships at the end. Whatever may be empty
  // is empty here.
  const InspirationView sparse{
      "inspiration_2", std::nullopt, "By hand", InspirationLifecycle::saved, std::nullopt, std::nullopt,
      std::nullopt, std::nullopt, "", {}, {}, "", "", {}, {}, {}, "", "c", "u", 1, {}};
  // Three kinds of nothing stay apart in the text: an unset optional is null, an empty string is
  // "", and an empty list is [].
  EXPECT_EQ(tw::json::write_compact(sparse),
            R"({"inspirationId":"inspiration_2","source":null,"title":"By hand","lifecycle":"saved",)"
            R"("sourceUrl":null,"sourceTitle":null,"sourceAuthor":null,"sourcePublishedAt":null,"summary":"",)"
            R"("takeaways":[],"excerpts":[],"whyInteresting":"","userReaction":"","concepts":[],"questions":[],)"
            R"("counterpoints":[],"notes":"","createdAt":"c","updatedAt":"u","revision":1,"relationships":[]})");
  // In the indented form an empty list stays on its own key's line as [], with no break between
  // the brackets.
  EXPECT_EQ(tw::json::write_pretty(sparse),
            "{\n"
            "  \"inspirationId\": \"inspiration_2\",\n"
            "  \"source\": null,\n"
            "  \"title\": \"By hand\",\n"
            "  \"lifecycle\": \"saved\",\n"
            "  \"sourceUrl\": null,\n"
            "  \"sourceTitle\": null,\n"
            "  \"sourceAuthor\": null,\n"
            "  \"sourcePublishedAt\": null,\n"
            "  \"summary\": \"\",\n"
            "  \"takeaways\": [],\n"
            "  \"excerpts\": [],\n"
            "  \"whyInteresting\": \"\",\n"
            "  \"userReaction\": \"\",\n"
            "  \"concepts\": [],\n"
            "  \"questions\": [],\n"
            "  \"counterpoints\": [],\n"
            "  \"notes\": \"\",\n"
            "  \"createdAt\": \"c\",\n"
            "  \"updatedAt\": \"u\",\n"
            "  \"revision\": 1,\n"
            "  \"relationships\": []\n"
            "}");

  // Here the nested source is present, but its own URL is unset while the inspiration's URL is
  // set, so the two sourceUrl keys must be written independently. The captured text contains a
  // real line break, and the two relationships use different kinds and differ in having a detail
  // or an empty one.
  const InspirationView full{
      "inspiration_1",
      InspirationSourceView{"source_1", "article", "Talk notes", "captured_text", "", "sources/captures/a.txt",
                            std::nullopt, "Line\none"},
      "Talk",
      InspirationLifecycle::archived,
      "https://example.com/t",
      "The talk",
      "A. Speaker",
      "2026-05-01",
      "Sum",
      {"t1"},
      {{"x", "00:01", "source_1"}},
      "why",
      "reaction",
      {"c1"},
      {"q1"},
      {"k1"},
      "notes",
      "c",
      "u",
      7,
      {{"rel_1", InspirationRelationKind::topic, "topic_1", "Topic", "Detail", "ready"},
       {"rel_2", InspirationRelationKind::theme, "theme_1", "Theme", "", "active"}},
  };
  // The \n in the captured text is backslash and n inside a raw literal, that is, the JSON escape
  // for the line break in the record. The indented text below needs \\n for the same two
  // characters, because its literals are ordinary ones.
  EXPECT_EQ(tw::json::write_compact(full),
            R"({"inspirationId":"inspiration_1","source":{"sourceId":"source_1","sourceType":"article",)"
            R"("displayName":"Talk notes","sourceOrigin":"captured_text","originalFileName":"",)"
            R"("storedPath":"sources/captures/a.txt","sourceUrl":null,"capturedText":"Line\none"},)"
            R"("title":"Talk","lifecycle":"archived","sourceUrl":"https://example.com/t","sourceTitle":"The talk",)"
            R"("sourceAuthor":"A. Speaker","sourcePublishedAt":"2026-05-01","summary":"Sum","takeaways":["t1"],)"
            R"("excerpts":[{"text":"x","locator":"00:01","sourceId":"source_1"}],"whyInteresting":"why",)"
            R"("userReaction":"reaction","concepts":["c1"],"questions":["q1"],"counterpoints":["k1"],)"
            R"("notes":"notes","createdAt":"c","updatedAt":"u","revision":7,"relationships":[)"
            R"({"relationshipId":"rel_1","relationKind":"topic","targetId":"topic_1","targetLabel":"Topic",)"
            R"("targetDetail":"Detail","targetStatus":"ready"},)"
            R"({"relationshipId":"rel_2","relationKind":"theme","targetId":"theme_1","targetLabel":"Theme",)"
            R"("targetDetail":"","targetStatus":"active"}]})");
  // Filled lists put each element on its own line, one level deeper than their key. A
  // relationship's fields therefore sit at six spaces: two for the view, two for the list and two
  // for the object.
  EXPECT_EQ(tw::json::write_pretty(full),
            "{\n"
            "  \"inspirationId\": \"inspiration_1\",\n"
            "  \"source\": {\n"
            "    \"sourceId\": \"source_1\",\n"
            "    \"sourceType\": \"article\",\n"
            "    \"displayName\": \"Talk notes\",\n"
            "    \"sourceOrigin\": \"captured_text\",\n"
            "    \"originalFileName\": \"\",\n"
            "    \"storedPath\": \"sources/captures/a.txt\",\n"
            "    \"sourceUrl\": null,\n"
            "    \"capturedText\": \"Line\\none\"\n"
            "  },\n"
            "  \"title\": \"Talk\",\n"
            "  \"lifecycle\": \"archived\",\n"
            "  \"sourceUrl\": \"https://example.com/t\",\n"
            "  \"sourceTitle\": \"The talk\",\n"
            "  \"sourceAuthor\": \"A. Speaker\",\n"
            "  \"sourcePublishedAt\": \"2026-05-01\",\n"
            "  \"summary\": \"Sum\",\n"
            "  \"takeaways\": [\n"
            "    \"t1\"\n"
            "  ],\n"
            "  \"excerpts\": [\n"
            "    {\n"
            "      \"text\": \"x\",\n"
            "      \"locator\": \"00:01\",\n"
            "      \"sourceId\": \"source_1\"\n"
            "    }\n"
            "  ],\n"
            "  \"whyInteresting\": \"why\",\n"
            "  \"userReaction\": \"reaction\",\n"
            "  \"concepts\": [\n"
            "    \"c1\"\n"
            "  ],\n"
            "  \"questions\": [\n"
            "    \"q1\"\n"
            "  ],\n"
            "  \"counterpoints\": [\n"
            "    \"k1\"\n"
            "  ],\n"
            "  \"notes\": \"notes\",\n"
            "  \"createdAt\": \"c\",\n"
            "  \"updatedAt\": \"u\",\n"
            "  \"revision\": 7,\n"
            "  \"relationships\": [\n"
            "    {\n"
            "      \"relationshipId\": \"rel_1\",\n"
            "      \"relationKind\": \"topic\",\n"
            "      \"targetId\": \"topic_1\",\n"
            "      \"targetLabel\": \"Topic\",\n"
            "      \"targetDetail\": \"Detail\",\n"
            "      \"targetStatus\": \"ready\"\n"
            "    },\n"
            "    {\n"
            "      \"relationshipId\": \"rel_2\",\n"
            "      \"relationKind\": \"theme\",\n"
            "      \"targetId\": \"theme_1\",\n"
            "      \"targetLabel\": \"Theme\",\n"
            "      \"targetDetail\": \"\",\n"
            "      \"targetStatus\": \"active\"\n"
            "    }\n"
            "  ]\n"
            "}");
  // The full view exercises the nested source, excerpts and relationships on the way back, the
  // sparse one the null source and the empty lists.
  expect_round_trip(full);
  expect_round_trip(sparse);

  // The expected text reuses the output for sparse, which is already pinned above, so this checks
  // just the wrapper: its two keys, their order, and that the nested view is written as it is on
  // its own.
  EXPECT_EQ(tw::json::write_compact(InspirationCreatedResult{sparse, false}),
            "{\"inspiration\":" + tw::json::write_compact(sparse) + ",\"created\":false}");
  expect_round_trip(InspirationCreatedResult{full, true});
}

TEST(InspirationRecords, LinkAnswersWriteTheRelationKindText) {
  // The kind is written as lower-case text and the flag as a JSON boolean. Both kinds and both
  // flag values occur across this check and the next.
  EXPECT_EQ(tw::json::write_compact(InspirationRelationshipChange{"inspiration_1", InspirationRelationKind::theme,
                                                                  "theme_1", true}),
            R"({"inspirationId":"inspiration_1","relationKind":"theme","targetId":"theme_1","changed":true})");
  EXPECT_EQ(tw::json::write_compact(InspirationRelationshipChange{"inspiration_1", InspirationRelationKind::topic,
                                                                  "topic_1", false}),
            R"({"inspirationId":"inspiration_1","relationKind":"topic","targetId":"topic_1","changed":false})");
  // A link target uses the short keys label, detail and status, while a relationship inside a view
  // writes targetLabel, targetDetail and targetStatus. Merging the two types would change one of
  // the texts.
  EXPECT_EQ(tw::json::write_compact(std::vector<InspirationLinkTargetView>{
                {InspirationRelationKind::topic, "topic_1", "T", "S", "captured"}}),
            R"([{"relationKind":"topic","targetId":"topic_1","label":"T","detail":"S","status":"captured"}])");
  EXPECT_EQ(tw::json::write_compact(std::vector<InspirationLinkTargetView>{}), "[]");
  // The vector's element type is deduced from the three values. Their spellings are the same ones
  // that the unknown-variant message lists in the table below.
  EXPECT_EQ(tw::json::write_compact(std::vector{InspirationLifecycle::saved, InspirationLifecycle::processed,
                                                InspirationLifecycle::archived}),
            R"(["saved","processed","archived"])");
}

// The extra members go after the required ones, so a key that occurs in both takes its later
// value. Adding "title":null thus replaces the valid "T", and the rest of the request stays
// complete, which leaves the added member as the one fault.
std::string update_with(const char* extra) { return std::string{"{"} + kRequiredKeys + "," + extra + "}"; }

// Has the shape a table row needs for its reader, so a row can give just the faulty member. The
// view is copied into a string first because update_with expects a terminated C string and a
// string_view need not be one. The copy lives until the full expression ends, long enough for the
// call.
std::string update_refusal(std::string_view extra) {
  return value_refusal<UpdateInspirationRequest>(update_with(std::string{extra}.c_str()));
}

TEST(InspirationRecords, RefusalsCarryTheExactMessage) {
  // Order decides which fault is reported. With "summary":1 and "notes":2 the message names 2,
  // since notes sorts before summary. A wrong type is met while members are read, so it comes
  // ahead of a missing key; among missing keys the first declared one is named. Stored-text rows
  // end in a position: a missing sourceId is noticed at the element's closing brace, column 27, a
  // repeated text key at its closing quote, column 19, and empty input at column 0.
  const Refusal rows[] = {
      {"empty object", value_refusal<UpdateInspirationRequest>, "{}", "missing field `inspirationId`"},
      {"key differing in case is skipped", value_refusal<UpdateInspirationRequest>,
       R"({"inspirationId":"i","Title":"T"})", "missing field `title`"},
      {"type fault wins over a missing key", value_refusal<UpdateInspirationRequest>, R"({"title":1})",
       "invalid type: integer `1`, expected a string"},
      {"of two faults the first key in byte order", value_refusal<UpdateInspirationRequest>,
       R"({"summary":1,"notes":2})", "invalid type: integer `2`, expected a string"},
      {"source url as a number", update_refusal, R"("sourceUrl":5)", "invalid type: integer `5`, expected a string"},
      {"title null", update_refusal, R"("title":null)", "invalid type: null, expected a string"},
      {"takeaways as a string", update_refusal, R"("takeaways":"t")",
       "invalid type: string \"t\", expected a sequence"},
      {"takeaway that is a number", update_refusal, R"("takeaways":["a",1])",
       "invalid type: integer `1`, expected a string"},
      {"list null", update_refusal, R"("counterpoints":null)", "invalid type: null, expected a sequence"},
      {"excerpt as a number", update_refusal, R"("excerpts":[3])",
       "invalid type: integer `3`, expected struct InspirationExcerptInput"},
      {"excerpt without locator", update_refusal, R"("excerpts":[{"text":"x"}])", "missing field `locator`"},
      {"empty excerpt object", update_refusal, R"("excerpts":[{}])", "missing field `text`"},
      {"excerpt array of one", update_refusal, R"("excerpts":[["x"]])",
       "invalid length 1, expected struct InspirationExcerptInput with 2 elements"},
      {"excerpt array of three", update_refusal, R"("excerpts":[["x","y","source_1"]])",
       "invalid length 3, expected fewer elements in array"},
      {"excerpt element not a string", update_refusal, R"("excerpts":[["x",null]])",
       "invalid type: null, expected a string"},
      {"first failing excerpt ends the reading", update_refusal, R"("excerpts":[["a","b"],{"text":1},5])",
       "invalid type: integer `1`, expected a string"},
      {"lifecycle in the wrong case", update_refusal, R"("lifecycle":"Saved")",
       "unknown variant `Saved`, expected one of `saved`, `processed`, `archived`"},
      {"lifecycle empty map", update_refusal, R"("lifecycle":{})", "invalid value: map, expected map with a single key"},
      {"lifecycle as a number", update_refusal, R"("lifecycle":1)", "invalid type: integer `1`, expected string or map"},
      {"lifecycle map with content", update_refusal, R"("lifecycle":{"archived":"yes"})",
       "invalid type: string \"yes\", expected unit"},
      {"request as a string", value_refusal<UpdateInspirationRequest>, R"("x")",
       "invalid type: string \"x\", expected struct UpdateInspirationRequest"},
      {"array of fifteen", value_refusal<UpdateInspirationRequest>,
       R"(["i","T","saved",null,null,null,null,"s",[],[],"w","r",[],[],[]])",
       "invalid length 15, expected struct UpdateInspirationRequest with 16 elements"},
      {"array of seventeen", value_refusal<UpdateInspirationRequest>,
       R"(["i","T","saved",null,null,null,null,"s",[],[],"w","r",[],[],[],"n",null])",
       "invalid length 17, expected fewer elements in array"},

      // The stored excerpt list fails as a whole.
      {"stored excerpt without source id", text_refusal<Excerpts>, R"([{"text":"t","locator":"l"}])",
       "missing field `sourceId` at line 1 column 27"},
      {"stored excerpt with a null locator", text_refusal<Excerpts>,
       R"([{"text":"t","locator":null,"sourceId":"s"}])", "invalid type: null, expected a string at line 1 column 27"},
      {"stored excerpt key repeated", text_refusal<Excerpts>, R"([{"text":"t","text":"u","locator":"l","sourceId":"s"}])",
       "duplicate field `text` at line 1 column 19"},
      {"stored list null", text_refusal<Excerpts>, "null", "invalid type: null, expected a sequence at line 1 column 4"},
      {"stored list empty text", text_refusal<Excerpts>, "", "EOF while parsing a value at line 1 column 0"},
      {"stored list followed by text", text_refusal<Excerpts>, "[] []", "trailing characters at line 1 column 4"},
      {"stored excerpt array of two", text_refusal<Excerpts>, R"([["t","l"]])",
       "invalid length 2, expected struct InspirationExcerptView with 3 elements at line 1 column 10"},
  };
  // The array is passed whole to the shared helper, so a new refusal case needs just another row
  // above with a label that identifies it.
  expect_refusals(rows);
}

}  // namespace
}  // namespace tw::records
