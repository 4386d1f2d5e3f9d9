// The source metadata record family: exact written texts, reading back, and the refusals.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "json/record.hpp"
#include "records/source/source_document.hpp"

namespace tw::records {
namespace {

// Builds the record that the two `full_*` texts spell out, so a change to a value here has to be
// made in both of them. The values sit at the edges of what the form must carry: the largest
// 32-bit and 64-bit unsigned numbers, characters that JSON must escape, non-ASCII text, a repeated
// list entry, and optional fields both set and unset.
SourceDocument full_source() {
  SourceDocument s;
  s.schema_version = 4294967295u;
  s.source_id = "source_0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";
  s.source_type = SourceType::job_description;
  // The escapes are the UTF-8 bytes of the dash and of the first letter of the place name. A hex
  // escape swallows every hex digit after it, which is harmless here because a space and an `l`
  // follow; a letter from a to f in that spot would need the literal to be split.
  s.display_name = "Staff engineer \xE2\x80\x94 \xC3\x85lborg";
  s.stored_path = "sources/job-descriptions/staff.pdf";
  // The quote and the tab have to come out as the two-character escapes `\"` and `\t`, and each
  // backslash of the path below has to be doubled.
  s.original_file_name = "staff \"eng\"\t.pdf";
  s.original_path_hint = "C:\\Users\\me\\staff.pdf";
  s.media_type = "application/pdf";
  // 2^64 - 1 does not fit a signed 64-bit integer or, exactly, a double, so a detour through
  // either type would change the digits in the expected texts.
  s.byte_size = 18446744073709551615ull;
  s.content_hash = {"sha256", "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"};
  s.imported_at = "2026-03-01T09:00:00+00:00";
  // Timestamps are plain strings for this record. The fraction `.250` must keep its last zero,
  // which parsing and formatting the time again could drop.
  s.updated_at = "2026-03-02T10:30:00.250+00:00";
  // Positional initialisation in the order status, extractor version, text path, character count,
  // warnings, error. The two unset optionals must be written as null.
  s.extraction = {ExtractionStatus::unsupported,
                  "pdf-text-v1",
                  std::nullopt,
                  0,
                  {"No extractable text was found. This may be a scanned PDF that requires OCR."},
                  std::nullopt};
  // `review_1` stands in the list twice on purpose of the check: the entries must come back in the
  // same order and with the duplicate, so the list cannot be handled as a set.
  s.privacy_scan = {PrivacyScanStatus::needs_review,
                    "deterministic-entity-scan-v2+contextual-project-scan-v2",
                    "2026-03-01T09:00:01+00:00",
                    {"review_1", "review_2", "review_1"}};
  s.provenance = {"file_copy", "source_parent", "first import"};
  s.tags = {"jobs", "2026"};
  return s;
}

const char* const full_pretty = R"({
  "schemaVersion": 4294967295,
  "sourceId": "source_0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b",
  "sourceType": "job_description",
  "displayName": "Staff engineer — Ålborg",
  "storedPath": "sources/job-descriptions/staff.pdf",
  "originalFileName": "staff \"eng\"\t.pdf",
  "originalPathHint": "C:\\Users\\me\\staff.pdf",
  "mediaType": "application/pdf",
  "byteSize": 18446744073709551615,
  "contentHash": {
    "algorithm": "sha256",
    "value": "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"
  },
  "importedAt": "2026-03-01T09:00:00+00:00",
  "updatedAt": "2026-03-02T10:30:00.250+00:00",
  "extraction": {
    "status": "unsupported",
    "extractorVersion": "pdf-text-v1",
    "textPath": null,
    "characterCount": 0,
    "warnings": [
      "No extractable text was found. This may be a scanned PDF that requires OCR."
    ],
    "error": null
  },
  "privacyScan": {
    "status": "needs_review",
    "scanVersion": "deterministic-entity-scan-v2+contextual-project-scan-v2",
    "scannedAt": "2026-03-01T09:00:01+00:00",
    "reviewItemIds": [
      "review_1",
      "review_2",
      "review_1"
    ]
  },
  "provenance": {
    "importMethod": "file_copy",
    "parentSourceId": "source_parent",
    "notes": "first import"
  },
  "tags": [
    "jobs",
    "2026"
  ]
})";

// The same record without any whitespace between tokens. Spaces inside strings remain, which is
// why the warning sentence can be broken across two literals only with its space kept at the end
// of the first.
const char* const full_compact =
    R"({"schemaVersion":4294967295,"sourceId":"source_0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b",)"
    R"("sourceType":"job_description","displayName":"Staff engineer — Ålborg",)"
    R"("storedPath":"sources/job-descriptions/staff.pdf","originalFileName":"staff \"eng\"\t.pdf",)"
    R"("originalPathHint":"C:\\Users\\me\\staff.pdf","mediaType":"application/pdf",)"
    R"("byteSize":18446744073709551615,"contentHash":{"algorithm":"sha256",)"
    R"("value":"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"},)"
    R"("importedAt":"2026-03-01T09:00:00+00:00","updatedAt":"2026-03-02T10:30:00.250+00:00",)"
    R"("extraction":{"status":"unsupported","extractorVersion":"pdf-text-v1","textPath":null,)"
    R"("characterCount":0,"warnings":["No extractable text was found. This may be a scanned PDF )"
    R"(that requires OCR."],"error":null},"privacyScan":{"status":"needs_review",)"
    R"("scanVersion":"deterministic-entity-scan-v2+contextual-project-scan-v2",)"
    R"("scannedAt":"2026-03-01T09:00:01+00:00","reviewItemIds":["review_1","review_2","review_1"]},)"
    R"("provenance":{"importMethod":"file_copy","parentSourceId":"source_parent",)"
    R"("notes":"first import"},"tags":["jobs","2026"]})";

// Only the required keys, in reverse order, nested records sparse too, plus undeclared keys (kept,
// after the declared ones).
const char* const sparse_input = R"({
  "provenance": {"notes": "", "importMethod": "file_copy"},
  "privacyScan": {"status": {"unavailable": null}},
  "extraction": {"characterCount": 0, "status": "complete", "extra": [[{"deep": [1, 2]}]]},
  "updatedAt": "u",
  "importedAt": "i",
  "contentHash": ["sha256", ""],
  "byteSize": 0,
  "originalFileName": "",
  "storedPath": "sources/other/x.txt",
  "displayName": "x",
  "sourceType": {"other": null},
  "sourceId": "source_x",
  "schemaVersion": 0,
  "notMine": {"a": [true, null]}
})";

// What `sparse_input` becomes when written in pretty form. The reversed keys return to declared
// order, `{"other": null}` turns into the plain name, and the positional content hash turns into
// an object. Absent optionals are null and absent lists are `[]` on a single line. Undeclared keys
// stay in the object they came from: `extra` closes `extraction`, while `notMine` closes the
// record.
const char* const sparse_pretty = R"({
  "schemaVersion": 0,
  "sourceId": "source_x",
  "sourceType": "other",
  "displayName": "x",
  "storedPath": "sources/other/x.txt",
  "originalFileName": "",
  "originalPathHint": null,
  "mediaType": null,
  "byteSize": 0,
  "contentHash": {
    "algorithm": "sha256",
    "value": ""
  },
  "importedAt": "i",
  "updatedAt": "u",
  "extraction": {
    "status": "complete",
    "extractorVersion": null,
    "textPath": null,
    "characterCount": 0,
    "warnings": [],
    "error": null,
    "extra": [
      [
        {
          "deep": [
            1,
            2
          ]
        }
      ]
    ]
  },
  "privacyScan": {
    "status": "unavailable",
    "scanVersion": null,
    "scannedAt": null,
    "reviewItemIds": []
  },
  "provenance": {
    "importMethod": "file_copy",
    "parentSourceId": null,
    "notes": ""
  },
  "tags": [],
  "notMine": {
    "a": [
      true,
      null
    ]
  }
})";

// Besides being the expected compact text, this is the valid base from which some refusal cases
// are built. It is 627 characters long, and the columns 600 and 629 in those cases count on that,
// so an edit here moves them too.
const char* const sparse_compact =
    R"({"schemaVersion":0,"sourceId":"source_x","sourceType":"other","displayName":"x",)"
    R"("storedPath":"sources/other/x.txt","originalFileName":"","originalPathHint":null,)"
    R"("mediaType":null,"byteSize":0,"contentHash":{"algorithm":"sha256","value":""},)"
    R"("importedAt":"i","updatedAt":"u","extraction":{"status":"complete",)"
    R"("extractorVersion":null,"textPath":null,"characterCount":0,"warnings":[],"error":null,)"
    R"("extra":[[{"deep":[1,2]}]]},)"
    R"("privacyScan":{"status":"unavailable","scanVersion":null,"scannedAt":null,)"
    R"("reviewItemIds":[]},"provenance":{"importMethod":"file_copy","parentSourceId":null,)"
    R"("notes":""},"tags":[],"notMine":{"a":[true,null]}})";

// One record is checked against both written forms, then each form is read through the text reader
// and the byte reader, and finally through an already parsed value. All of these routes must give
// a record equal to the one that was written.
TEST(SourceDocumentForm, FullRecordWritesExactTextsAndReadsBack) {
  const SourceDocument source = full_source();
  EXPECT_EQ(json::write_pretty(source), full_pretty);
  EXPECT_EQ(json::write_compact(source), full_compact);
  for (const char* text : {full_pretty, full_compact}) {
    auto from_text = json::read_text<SourceDocument>(text);
    ASSERT_TRUE(from_text.has_value()) << from_text.error();
    EXPECT_EQ(*from_text, source);
    auto from_bytes = json::read_bytes<SourceDocument>(text);
    ASSERT_TRUE(from_bytes.has_value()) << from_bytes.error();
    EXPECT_EQ(*from_bytes, source);
  }
  // By default nlohmann keeps object members sorted by key, so this reader meets them
  // alphabetically, with `byteSize` first, and not in declared order. Reading must not depend on
  // the order of the keys.
  auto from_value = json::read_value<SourceDocument>(nlohmann::json::parse(full_compact));
  ASSERT_TRUE(from_value.has_value()) << from_value.error();
  EXPECT_EQ(*from_value, source);
}

// The input goes through the byte reader once and the result is written in both forms, so the two
// sparse texts describe a single record and must be changed together.
TEST(SourceDocumentForm, SparseRecordGetsEveryKeyOnWrite) {
  auto sparse = json::read_bytes<SourceDocument>(sparse_input);
  ASSERT_TRUE(sparse.has_value()) << sparse.error();
  EXPECT_EQ(json::write_pretty(*sparse), sparse_pretty);
  EXPECT_EQ(json::write_compact(*sparse), sparse_compact);
  // Reading the completed text must give the same record as the sparse input did. That holds only
  // if an explicit null equals an absent optional key and an explicit `[]` equals an absent list.
  auto again = json::read_text<SourceDocument>(sparse_pretty);
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_EQ(*again, *sparse);
}

// The array forms: defaulted trailing elements may be left off, optional ones may not.
TEST(SourceDocumentForm, ArrayFormsRead) {
  // The first twelve values, from `schemaVersion` to `updatedAt`. The two nulls are the path hint
  // and the media type: they cannot be dropped, because every later value would move into the
  // wrong place.
  const std::string head =
      R"([1,"source_a","resume","A","sources/resumes/a.md","a.md",null,null,7,["sha256","h"],"i","u",)";
  // Extraction, privacy scan and provenance bring the count to 12 + 3 = 15, leaving off only the
  // sixteenth value, `tags`. The privacy scan uses the same allowance one level down: three values
  // are given and its list of review items is left to its default.
  auto fifteen = json::read_text<SourceDocument>(
      head + R"(["partial",null,"",3,[],null],["complete",null,null],["file_copy",null,""]])");
  ASSERT_TRUE(fifteen.has_value()) << fifteen.error();
  EXPECT_TRUE(fifteen->tags.empty());
  EXPECT_EQ(fifteen->extraction.status, ExtractionStatus::partial);
  // An empty string is a present value and must not be folded into the unset state that null
  // gives.
  EXPECT_EQ(fifteen->extraction.text_path, std::optional<std::string>{""});
  EXPECT_TRUE(fifteen->privacy_scan.review_item_ids.empty());
  EXPECT_FALSE(fifteen->media_type.has_value());
}

// One refused input: a label printed when the check fails, the text to read and the whole message
// expected. The last two are owning strings because some rows put them together at run time.
struct Refusal {
  const char* what;
  std::string text;
  std::string message;
};

// Inserts a comma and `member` just before the last character, the closing brace of the compact
// record. Every column up to that brace stays as it was. The argument has to be a complete
// `"key":value` pair.
std::string with_member(const std::string& member) {
  // A valid one-line record followed by one more member (later duplicates are refused).
  return std::string{sparse_compact}.insert(std::string{sparse_compact}.size() - 1, "," + member);
}

// The rows pin the wording and the position together. Many inputs hold a single key: a bad value
// is refused where it is read, before the check for missing keys, which comes at the closing
// brace. That is why `{"schemaVersion":4294967296}` reports the number and not the absent
// `sourceId`.
TEST(SourceDocumentForm, RefusalsCarryTheExactMessage) {
  // Twelve positional values in 66 characters, ending in a comma so that the rest can be appended.
  // The columns of the cases with fourteen and seventeen elements include this length: in the
  // first, 66 + 59 puts the closing bracket at 125.
  const std::string head =
      R"([1,"s","resume","A","p","a.md",null,null,7,["sha256","h"],"i","u",)";
  // The last three required values, 80 characters long. After `head` they end at 146, then `,[],1`
  // follows, so the unwanted seventeenth value stands at column 151, where the message points.
  const std::string tail = R"(["complete",null,null,0,[],null],["complete",null,null,[]],["file_copy",null,""])";
  // The length in an array message counts defaulted places too. An extraction of
  // `["failed",null,null,0]` gets its warnings by default and then lacks the error, hence 5; with
  // three values the required character count is the first gap, hence 3. In the `tags` row, nine
  // characters of `"tags":[]` are replaced by `"tags":null`, and the null ends at column 600, well
  // before the added member.
  const Refusal cases[] = {
      {"a string", R"("x")", R"(invalid type: string "x", expected struct SourceDocument at line 1 column 3)"},
      {"a number", "42", "invalid type: integer `42`, expected struct SourceDocument at line 1 column 2"},
      {"two required keys missing", R"({"schemaVersion":1})", "missing field `sourceId` at line 1 column 19"},
      {"repeated sourceId", R"({"sourceId":"a","sourceId":"a"})", "duplicate field `sourceId` at line 1 column 26"},
      {"tags null", with_member(R"("x":1)").replace(with_member(R"("x":1)").find(R"("tags":[])"), 9, R"("tags":null)"),
       "invalid type: null, expected a sequence at line 1 column 600"},
      {"schemaVersion too large", R"({"schemaVersion":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 27"},
      {"schemaVersion negative", R"({"schemaVersion":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 19"},
      {"schemaVersion with fraction", R"({"schemaVersion":1.0})", "invalid type: floating point `1.0`, expected u32 at line 1 column 20"},
      {"sourceType case", R"({"sourceType":"Resume"})",
       "unknown variant `Resume`, expected one of `resume`, `job_description`, `writing_sample`, "
       "`interview_transcript`, `git_snapshot`, `other` at line 1 column 22"},
      {"fourteen elements", head + R"(["complete",null,null,0,[],null],["complete",null,null,[]]])",
       "invalid length 14, expected struct SourceDocument with 16 elements at line 1 column 125"},
      {"seventeen elements", head + tail + R"(,[],1])", "trailing characters at line 1 column 151"},
      {"text after the record", std::string{sparse_compact} + " {}", "trailing characters at line 1 column 629"},
      {"contentHash null", R"({"contentHash":null})", "invalid type: null, expected struct ContentHash at line 1 column 19"},
      {"contentHash short", R"({"contentHash":["sha256"]})", "invalid length 1, expected struct ContentHash with 2 elements at line 1 column 25"},
      {"extraction without characterCount", R"({"extraction":{"status":"failed"}})", "missing field `characterCount` at line 1 column 33"},
      {"extraction without both", R"({"extraction":{}})", "missing field `status` at line 1 column 16"},
      {"extraction status case", R"({"extraction":{"status":"Complete"}})",
       "unknown variant `Complete`, expected one of `pending`, `complete`, `partial`, `unsupported`, "
       "`failed` at line 1 column 34"},
      {"extraction status map value", R"({"extraction":{"status":{"complete":1}}})", "invalid type: integer `1`, expected unit at line 1 column 37"},
      {"extraction status number", R"({"extraction":{"status":1}})", "expected value at line 1 column 25"},
      {"characterCount negative", R"({"extraction":{"characterCount":-1}})", "invalid value: integer `-1`, expected u64 at line 1 column 34"},
      {"characterCount fraction", R"({"extraction":{"characterCount":12.5}})", "invalid type: floating point `12.5`, expected u64 at line 1 column 36"},
      {"warnings null", R"({"extraction":{"warnings":null}})", "invalid type: null, expected a sequence at line 1 column 30"},
      {"extraction of four elements", R"({"extraction":["failed",null,null,0]})", "invalid length 5, expected struct ExtractionState with 6 elements at line 1 column 36"},
      {"extraction of three elements", R"({"extraction":["failed",null,null]})", "invalid length 3, expected struct ExtractionState with 6 elements at line 1 column 34"},
      {"privacy status hyphen", R"({"privacyScan":{"status":"needs-review"}})",
       "unknown variant `needs-review`, expected one of `pending`, `complete`, `needs_review`, "
       "`failed`, `unavailable` at line 1 column 39"},
      {"privacy of two elements", R"({"privacyScan":["complete",null]})", "invalid length 2, expected struct PrivacyScanState with 4 elements at line 1 column 32"},
      {"reviewItemIds null", R"({"privacyScan":{"reviewItemIds":null}})", "invalid type: null, expected a sequence at line 1 column 36"},
      {"provenance without notes", R"({"provenance":{"importMethod":"file_copy","parentSourceId":null}})", "missing field `notes` at line 1 column 64"},
      {"provenance without importMethod", R"({"provenance":{"notes":""}})", "missing field `importMethod` at line 1 column 26"},
      {"notes null", R"({"provenance":{"notes":null}})", "invalid type: null, expected a string at line 1 column 27"},
      {"provenance of two elements", R"({"provenance":["file_copy",""]})", "invalid length 2, expected struct SourceProvenance with 3 elements at line 1 column 30"},
  };
  for (const Refusal& c : cases) {
    auto read = json::read_text<SourceDocument>(c.text);
    // An accepted input ends the whole test here, because there would be no error to read on the
    // next line. A message that merely differs is recorded and the loop goes on with the remaining
    // rows.
    ASSERT_FALSE(read.has_value()) << c.what;
    EXPECT_EQ(read.error(), c.message) << c.what;
  }
  EXPECT_FALSE(json::read_text<SourceDocument>(R"({"byteSize":18446744073709551616})").has_value());
  // Bytes that are not UTF-8 inside a declared string are refused by the byte reader.
  const std::string bad = R"({"displayName":"caf)" + std::string{"\xC3\x28"} + R"("})";
  EXPECT_FALSE(json::read_bytes<SourceDocument>(bad).has_value());
}

// The optional `sourceType` argument read from an in-memory value.
TEST(SourceTypeArgument, ReadsNameOrOneKeyMap) {
  // `error` decides what a row checks: a null pointer means the value must be read and give
  // `type`; otherwise the message is compared and `type` plays no part.
  struct Case {
    const char* json;
    std::optional<SourceType> type;
    const char* error;
  };
  // JSON null is a successful read that gives no type, which is different from a failure. A map
  // must hold exactly one key, so both the empty map and the one with two names are refused, and
  // the value under that key must be null. The messages carry no line or column, since a parsed
  // value no longer has any.
  const Case cases[] = {
      {"null", std::nullopt, nullptr},
      {R"("other")", SourceType::other, nullptr},
      {R"({"interview_transcript":null})", SourceType::interview_transcript, nullptr},
      {R"("Other")", std::nullopt,
       "unknown variant `Other`, expected one of `resume`, `job_description`, `writing_sample`, "
       "`interview_transcript`, `git_snapshot`, `other`"},
      {"{}", std::nullopt, "invalid value: map, expected map with a single key"},
      {R"({"other":null,"resume":null})", std::nullopt, "invalid value: map, expected map with a single key"},
      {R"({"other":1})", std::nullopt, "invalid type: integer `1`, expected unit"},
      {"42", std::nullopt, "invalid type: integer `42`, expected string or map"},
  };
  for (const Case& c : cases) {
    auto read = read_optional_source_type(nlohmann::json::parse(c.json));
    if (c.error != nullptr) {
      ASSERT_FALSE(read.has_value()) << c.json;
      EXPECT_EQ(read.error(), c.error) << c.json;
    } else {
      // GoogleTest evaluates the streamed part only when the check fails, so `error()` is not
      // called on a successful read.
      ASSERT_TRUE(read.has_value()) << c.json << ": " << read.error();
      // `*read` is itself an optional, so the row with null compares two empty optionals here.
      EXPECT_EQ(*read, c.type) << c.json;
    }
  }
}

}  // namespace
}  // namespace tw::records
