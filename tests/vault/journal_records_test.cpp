/*
 * Pins the JSON form of three records in both directions. Two golden tests fill a record, write it
 * out and compare the whole text, which fixes key order, layout and the form of unset fields. The
 * other tests hand tables of input to check_reads, which parses each text as the record type and
 * compares the outcome, or a part of the error message, with the row. For two of the records a
 * further parse of a sparse object shows which defaults stand in for absent keys. Everything works
 * on strings in memory.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json/record.hpp"
#include "records/vault/journal.hpp"
#include "records/vault/app_preferences.hpp"

namespace {

using tw::records::ActiveOperation;
using tw::records::AppPreferences;
using tw::records::OperationMetric;
using tw::records::OperationOutcome;

// The pretty form is what an active file holds. Fields left unset here still appear, elapsedMs as
// 0 and both progress values as null, so a new record field that is always written would break
// this text.
TEST(JournalRecords, GoldenTextOfAnActiveFile) {
  ActiveOperation a;
  a.run_id = "run_0190a0a0-0000-7000-8000-000000000001";
  a.operation = "import_source";
  a.phase = "starting";
  a.started_at = "2026-01-02T03:04:05.5+00:00";
  a.updated_at = a.started_at;
  a.process_id = 4242;
  // The keys are given out of order, and the expected text has them sorted: byteSize, extension,
  // sourceType.
  a.metadata = {{"sourceType", "jobdescription"}, {"byteSize", 1200}, {"extension", "md"}};
  EXPECT_EQ(tw::json::write_pretty(a),
            "{\n"
            "  \"schemaVersion\": 1,\n"
            "  \"runId\": \"run_0190a0a0-0000-7000-8000-000000000001\",\n"
            "  \"operation\": \"import_source\",\n"
            "  \"phase\": \"starting\",\n"
            "  \"startedAt\": \"2026-01-02T03:04:05.5+00:00\",\n"
            "  \"updatedAt\": \"2026-01-02T03:04:05.5+00:00\",\n"
            "  \"elapsedMs\": 0,\n"
            "  \"processId\": 4242,\n"
            "  \"progressCurrent\": null,\n"
            "  \"progressTotal\": null,\n"
            "  \"metadata\": {\n"
            "    \"byteSize\": 1200,\n"
            "    \"extension\": \"md\",\n"
            "    \"sourceType\": \"jobdescription\"\n"
            "  }\n"
            "}");
}

// The compact form must stay on one line because the log holds one record per line. The duration
// is set by hand to match the minute between the two times; the writer does not derive it.
TEST(JournalRecords, GoldenLineOfAnInterruptedRun) {
  OperationMetric m;
  m.run_id = "run_1";
  m.operation = "import_source";
  m.phase = "copy_source";
  m.started_at = "2026-01-02T03:04:05+00:00";
  m.completed_at = "2026-01-02T03:05:05+00:00";
  m.duration_ms = 60000;
  m.outcome = OperationOutcome::interrupted;
  m.error_code = "process_interrupted";
  EXPECT_EQ(tw::json::write_compact(m),
            R"({"schemaVersion":1,"runId":"run_1","parentRunId":null,"operation":"import_source","phase":"copy_source",)"
            R"("startedAt":"2026-01-02T03:04:05+00:00","completedAt":"2026-01-02T03:05:05+00:00","durationMs":60000,)"
            R"("outcome":"interrupted","errorCode":"process_interrupted","metadata":{}})");
}

struct ReadCase {
  const char* label;
  std::string text;
  std::optional<std::string> error_part;  // nullopt: reads
};

// T appears only in the body, so callers have to name the record type. A failed ASSERT leaves this
// helper but not the calling test, so the rows after it go unchecked while the test continues.
template <class T>
void check_reads(const std::vector<ReadCase>& cases) {
  for (const auto& c : cases) {
    auto r = tw::json::read_text<T>(c.text);
    if (!c.error_part) {
      EXPECT_TRUE(r) << c.label << ": " << r.error();
    } else {
      // Has to be an ASSERT: the next statement reads r.error(), which exists only when the read
      // failed.
      ASSERT_FALSE(r) << c.label;
      EXPECT_NE(r.error().find(*c.error_part), std::string::npos) << c.label << ": " << r.error();
    }
  }
}

// Absent and null are different things here: metadata or processId may be missing, but null is
// refused. 4294967296 is 2^32, one past the largest 32-bit value. In array form the length in the
// message is the zero-based position of the first element that has no default, so seven values
// give 8: position 7, processId, is filled in, and position 8 is not.
TEST(JournalRecords, ActiveOperationPresenceRules) {
  const std::string head = R"("schemaVersion":1,"runId":"r","operation":"o","phase":"p","startedAt":"s","updatedAt":"u")";
  check_reads<ActiveOperation>({
      {"no processId, progress or metadata", "{" + head + ",\"elapsedMs\":5}", std::nullopt},
      {"null metadata", "{" + head + ",\"elapsedMs\":5,\"metadata\":null}", "invalid type"},
      {"null processId", "{" + head + ",\"elapsedMs\":5,\"processId\":null}", "invalid type"},
      {"elapsedMs missing", "{" + head + "}", "missing field `elapsedMs`"},
      {"runId and operation missing", R"({"schemaVersion":1,"phase":"p","startedAt":"s","updatedAt":"u","elapsedMs":1})",
       "missing field `runId`"},
      {"processId beyond 32 bits", "{" + head + ",\"elapsedMs\":5,\"processId\":4294967296}", "invalid value"},
      {"array of ten", R"([1,"r","o","p","s","u",5,7,null,null])", std::nullopt},
      {"array of seven", R"([1,"r","o","p","s","u",5])", "invalid length 8, expected struct ActiveOperation with 11 elements"},
      {"array of nine", R"([1,"r","o","p","s","u",5,7,null])", "invalid length 9"},
  });
  // An absent processId has to read as 0, because the journal treats a run with that id as one
  // whose process is gone.
  auto sparse = tw::json::read_text<ActiveOperation>("{" + head + ",\"elapsedMs\":5}");
  ASSERT_TRUE(sparse);
  EXPECT_EQ(sparse->process_id, 0u);
  EXPECT_FALSE(sparse->progress_current);
  EXPECT_TRUE(sparse->metadata.empty());
}

// The duration in body is the largest 64-bit value and must read; one more is refused. A known key
// given twice is an error, while an unknown key may repeat. A schemaVersion of 2 still reads, so
// the reader leaves the version to its callers.
TEST(JournalRecords, OperationMetricPresenceRules) {
  const std::string body = R"("schemaVersion":1,"runId":"r","operation":"o","phase":"p","startedAt":"s","completedAt":"c","durationMs":18446744073709551615)";
  check_reads<OperationMetric>({
      {"sparse line", "{" + body + ",\"outcome\":\"failed\"}", std::nullopt},
      {"object form of outcome", "{" + body + ",\"outcome\":{\"failed\":null}}", std::nullopt},
      {"unknown outcome", "{" + body + ",\"outcome\":\"cancelled\"}",
       "unknown variant `cancelled`, expected one of `succeeded`, `failed`, `interrupted`"},
      {"outcome case", "{" + body + ",\"outcome\":\"Failed\"}", "unknown variant"},
      {"runId twice", "{" + body + ",\"runId\":\"again\",\"outcome\":\"failed\"}", "duplicate field `runId`"},
      {"unknown key twice", "{" + body + ",\"x\":1,\"x\":2,\"outcome\":\"failed\"}", std::nullopt},
      {"duration beyond 64 bits", R"({"schemaVersion":1,"runId":"r","operation":"o","phase":"p","startedAt":"s","completedAt":"c","durationMs":18446744073709551616,"outcome":"failed"})",
       "invalid type"},
      {"schemaVersion 2", R"({"schemaVersion":2,"runId":"r","operation":"o","phase":"p","startedAt":"s","completedAt":"c","durationMs":0,"outcome":"failed"})",
       std::nullopt},
      {"array of ten", R"([1,"r",null,"o","p","s","c",0,"succeeded",null])", std::nullopt},
      {"array of nine", R"([1,"r",null,"o","p","s","c",0,"succeeded"])", "invalid length 9"},
      {"not a record", "42", "expected struct OperationMetric"},
      {"empty line", "", ""},
  });
}

// Only updatedAt is required. It is also the last array position, index 10, which is why two
// values and ten values both report length 10.
TEST(PreferencesRecord, PresenceRules) {
  check_reads<AppPreferences>({
      {"only updatedAt", R"({"updatedAt":"t"})", std::nullopt},
      {"empty object", "{}", "missing field `updatedAt`"},
      {"null schemaVersion", R"({"schemaVersion":null,"updatedAt":"t"})", "invalid type"},
      {"eleven values", R"([3,null,null,null,"http://h",null,null,null,null,null,"t"])", std::nullopt},
      {"ten values", R"([3,null,null,null,"http://h",null,null,null,null,null])",
       "invalid length 10, expected struct AppPreferences with 11 elements"},
      {"two values", R"([3,null])", "invalid length 10"},
  });
  auto sparse = tw::json::read_text<AppPreferences>(R"({"updatedAt":"t"})");
  ASSERT_TRUE(sparse);
  EXPECT_EQ(sparse->schema_version, 5u);
  EXPECT_EQ(sparse->ollama_base_url, "http://127.0.0.1:11434");
}

}  // namespace
