/*
 * Tests the life of a journaled operation on real files. start_operation writes an active file,
 * each run_operation_step records its phase there and appends a line to the log, and
 * finish_operation uses up the handle, appends the run's own line and removes the active file.
 * mark_interrupted_operations does that closing for runs whose process has gone. The tests read
 * the files back from disk, and some fork real child processes to get dead process ids or
 * competing writers.
 */
#include "services/vault/operation_journal.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "io_utils/json_file.hpp"
#include "json/record.hpp"
#include "support/vault_fixture.hpp"

namespace {

using tw::records::ActiveOperation;
using tw::records::OperationMetric;
using tw::records::OperationOutcome;
using tw::testing::read_file;
using tw::testing::TempDir;
using tw::testing::write_file;
namespace fs = std::filesystem;
namespace svc = tw::services;

// Stricter than the snapshot's reader, which skips bad lines: here a line that does not parse
// fails the test, though the reading goes on. At the end start must equal the text size; for
// "a\nb" it would stop at 2 of 3, which shows that the last line was cut off.
std::vector<OperationMetric> log_lines(const fs::path& vault) {
  std::vector<OperationMetric> out;
  std::string text = read_file(svc::operations_log_path(vault));
  std::size_t start = 0;
  for (auto pos = text.find('\n'); pos != std::string::npos; pos = text.find('\n', start)) {
    auto m = tw::json::read_text<OperationMetric>(std::string_view(text).substr(start, pos - start));
    EXPECT_TRUE(m) << text.substr(start, pos - start);
    if (m) out.push_back(*m);
    start = pos + 1;
  }
  EXPECT_EQ(start, text.size()) << "every line ends with a line feed";
  return out;
}

TEST(OperationJournal, ANewRunShowsItsStartingState) {
  TempDir vault;
  auto handle = svc::start_operation(vault.path(), "import_source", {{"extension", "md"}, {"byteSize", 12}});
  ASSERT_TRUE(handle);
  EXPECT_TRUE(handle->record.run_id.starts_with("run_"));
  // Four characters of prefix and a 36 character id.
  EXPECT_EQ(handle->record.run_id.size(), 40u);
  // Read back from disk and not taken from the handle, since other processes see only the file.
  auto file = tw::io::read_json<ActiveOperation>(svc::active_operation_path(vault.path(), handle->record.run_id));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->phase, "starting");
  EXPECT_EQ(file->elapsed_ms, 0u);
  EXPECT_EQ(file->updated_at, file->started_at);
  EXPECT_EQ(file->process_id, static_cast<std::uint32_t>(::getpid()));
  EXPECT_FALSE(file->progress_current);
  EXPECT_FALSE(file->progress_total);
  // Metadata keys come out sorted in the file.
  const auto text = read_file(svc::active_operation_path(vault.path(), handle->record.run_id));
  EXPECT_LT(text.find("\"byteSize\""), text.find("\"extension\""));
}

// Each step leaves one line as it ends, and the run's line comes last, so a reader going through
// the log meets the steps before the run they belong to.
TEST(OperationJournal, StepsThenRunLineAndTheActiveFileIsGone) {
  TempDir vault;
  auto handle = svc::start_operation(vault.path(), "import_source", {{"sourceType", "resume"}});
  ASSERT_TRUE(handle);
  // Copied now because finish_operation takes the handle by move, and the id is still needed
  // afterwards.
  const auto run_id = handle->record.run_id;
  auto first = svc::run_operation_step(*handle, "hash_source", {},
                                       []() -> std::expected<int, tw::AppError> { return 1; });
  ASSERT_TRUE(first);
  auto second = svc::run_operation_step(*handle, "write_extraction_cache", {{"characterCount", 42}},
                                        []() -> std::expected<int, tw::AppError> { return 2; });
  ASSERT_TRUE(second);
  auto active = tw::io::read_json<ActiveOperation>(svc::active_operation_path(vault.path(), run_id));
  ASSERT_TRUE(active);
  // A finished step does not reset the phase; it stays until another step begins or the run ends.
  EXPECT_EQ(active->phase, "write_extraction_cache");
  auto done = svc::finish_operation(std::move(*handle), std::expected<std::string, tw::AppError>("ok"));
  ASSERT_TRUE(done);
  EXPECT_EQ(*done, "ok");
  EXPECT_FALSE(fs::exists(svc::active_operation_path(vault.path(), run_id)));

  const auto lines = log_lines(vault.path());
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].phase, "hash_source");
  // Steps point to their run through parent_run_id, while the run's own line has none. That is how
  // the two kinds are told apart and joined.
  EXPECT_EQ(lines[0].parent_run_id, run_id);
  EXPECT_TRUE(lines[0].run_id.starts_with("step_"));
  EXPECT_EQ(lines[0].run_id.size(), 41u);
  EXPECT_TRUE(lines[0].metadata.empty());
  // Metadata given to a step goes to that step's line only; what was given at the start appears on
  // the run's line, checked last.
  EXPECT_EQ(lines[1].metadata.at("characterCount"), 42);
  EXPECT_EQ(lines[2].run_id, run_id);
  EXPECT_FALSE(lines[2].parent_run_id);
  EXPECT_EQ(lines[2].phase, "complete");
  EXPECT_EQ(lines[2].outcome, OperationOutcome::succeeded);
  EXPECT_FALSE(lines[2].error_code);
  EXPECT_EQ(lines[2].metadata.at("sourceType"), "resume");
}

// The caller gets the precise error back, candidate_not_found, but both log lines carry only the
// general code. The run's line also keeps the phase of the step that failed instead of "complete",
// so the log shows where the run stopped.
TEST(OperationJournal, AFailedStepAndRunRecordTheirPhaseAndGenericCode) {
  TempDir vault;
  auto handle = svc::start_operation(vault.path(), "extract_resume_candidates", {});
  ASSERT_TRUE(handle);
  auto step = svc::run_operation_step(*handle, "parse_and_write_candidates", {},
                                      []() -> std::expected<int, tw::AppError> {
                                        return std::unexpected(tw::AppError(tw::ErrorKind::CandidateNotFound));
                                      });
  ASSERT_FALSE(step);
  // A step's error does not end the run by itself; the caller has to pass the result on to
  // finish_operation, which then closes the run as failed.
  auto done = svc::finish_operation(std::move(*handle), std::expected<int, tw::AppError>(std::move(step)));
  ASSERT_FALSE(done);
  EXPECT_EQ(tw::to_error_payload(done.error()).code, "candidate_not_found");
  const auto lines = log_lines(vault.path());
  ASSERT_EQ(lines.size(), 2u);
  for (const auto& line : lines) {
    EXPECT_EQ(line.outcome, OperationOutcome::failed);
    EXPECT_EQ(line.error_code, "tellwick_error");
    EXPECT_EQ(line.phase, "parse_and_write_candidates");
  }
}

// A result that cannot be logged is not reported as a success: the value 5 is replaced by an
// io_error. The active file is removed all the same, so the run does not stay listed as running.
TEST(OperationJournal, AJournalThatCannotBeAppendedFailsASuccessfulOperation) {
  TempDir vault;
  auto handle = svc::start_operation(vault.path(), "create_manual_workspace", {});
  ASSERT_TRUE(handle);
  const auto run_id = handle->record.run_id;
  fs::create_directories(svc::operations_log_path(vault.path()));  // a folder where the log should be
  auto done = svc::finish_operation(std::move(*handle), std::expected<int, tw::AppError>(5));
  ASSERT_FALSE(done);
  EXPECT_EQ(tw::to_error_payload(done.error()).code, "io_error");
  EXPECT_FALSE(fs::exists(svc::active_operation_path(vault.path(), run_id)));
}

// The phase is written before the step's work begins. If that write fails, the work is not started
// and no line is logged, so the active file never lags behind work that is already being done.
TEST(OperationJournal, AStepWhosePhaseCannotBeRecordedDoesNotRun) {
  TempDir vault;
  auto handle = svc::start_operation(vault.path(), "import_story_response", {});
  ASSERT_TRUE(handle);
  const auto active_file = svc::active_operation_path(vault.path(), handle->record.run_id);
  fs::remove(active_file);
  fs::create_directories(active_file / "blocker");  // the phase write cannot replace a folder
  bool ran = false;
  auto step = svc::run_operation_step(*handle, "reading_response", {}, [&]() -> std::expected<int, tw::AppError> {
    ran = true;
    return 1;
  });
  ASSERT_FALSE(step);
  EXPECT_EQ(tw::to_error_payload(step.error()).code, "io_error");
  EXPECT_FALSE(ran);
  // The phase in memory changes before the file is written, so after this failure the handle is
  // ahead of the disk.
  EXPECT_EQ(handle->record.phase, "reading_response");
  EXPECT_FALSE(fs::exists(svc::operations_log_path(vault.path())));
}

// One unreadable entry must not hide the others: a cut-off record, a temporary file, a name with
// another extension and a folder named like a record are all passed over. The older run is written
// first, so the expected order cannot come from the order of writing.
TEST(OperationJournal, ListingSkipsWhatIsNotAnActiveRecordAndSortsNewestFirst) {
  TempDir vault;
  const auto active = svc::active_operations_dir(vault.path());
  auto record = [](std::string id, std::string started) {
    ActiveOperation a;
    a.run_id = std::move(id);
    a.operation = "import_source";
    a.phase = "starting";
    a.started_at = std::move(started);
    a.updated_at = a.started_at;
    return a;
  };
  ASSERT_TRUE(tw::io::write_json_atomic(active / "run_a.json", record("run_a", "2026-01-01T00:00:00+00:00")));
  ASSERT_TRUE(tw::io::write_json_atomic(active / "run_b.json", record("run_b", "2026-03-01T00:00:00+00:00")));
  write_file(active / "broken.json", "{\"schemaVersion\":1");
  write_file(active / "upper.JSON", "garbage");
  write_file(active / ".run_c.json.0192-tmp.tmp", "garbage");
  fs::create_directories(active / "folder.json");
  auto listed = svc::list_active_operations(vault.path());
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0].run_id, "run_b");
  EXPECT_EQ((*listed)[1].run_id, "run_a");
}

// A process id that no process holds any more: a child that has exited and been reaped.
std::uint32_t gone_process_id() {
  const pid_t pid = ::fork();
  // _exit ends the child at once, without running the exit handlers and buffer flushes it
  // inherited from the test process.
  if (pid == 0) ::_exit(0);
  // Without the wait below, the ended child would remain as a zombie and its id would still be in
  // use.
  int status = 0;
  ::waitpid(pid, &status, 0);
  return static_cast<std::uint32_t>(pid);
}

// A process id alone does not identify a run's process, since ids are used again, so the recorded
// start time is compared as well. Without one, the run's started_at is weighed against the start
// of the process that now holds the id.
TEST(OperationJournal, OpeningClosesOnlyRunsWhoseProcessIsGone) {
  TempDir vault;
  const auto active = svc::active_operations_dir(vault.path());
  const auto self = static_cast<std::uint32_t>(::getpid());
  const auto self_start = svc::process_start_time(self);
  ASSERT_TRUE(self_start);
  EXPECT_EQ(svc::process_start_time(gone_process_id()), std::nullopt);

  struct Row {
    const char* run_id;
    std::uint32_t pid;
    std::optional<std::uint64_t> start;
    bool closed;
    // Long before this test process began, so a row without a start time counts as left by an
    // earlier holder of the id unless it sets a time of its own.
    std::string started_at = "2020-01-01T00:00:00+00:00";
  };
  const std::vector<Row> rows = {
      {"run_gone", gone_process_id(), 12345, true},
      {"run_reused", self, *self_start + 1, true},  // this process's id, but another process's start
      {"run_live", self, *self_start, false},
      // No start time recorded: the id's holder is the run's process only when it was already
      // running when the record was made.
      {"run_older_build", self, std::nullopt, false, svc::journal_now()},
      {"run_older_reused", self, std::nullopt, true},
      {"run_older_gone", gone_process_id(), std::nullopt, true},
  };
  for (const Row& row : rows) {
    ActiveOperation op;
    op.run_id = row.run_id;
    op.operation = "import_source";
    op.phase = "extract_text";
    op.started_at = row.started_at;
    op.updated_at = op.started_at;
    op.process_id = row.pid;
    op.process_start_time = row.start;
    op.metadata = {{"extension", "pdf"}};
    ASSERT_TRUE(tw::io::write_json_atomic(active / (std::string(row.run_id) + ".json"), op));
  }
  // No processId: read as 0, a process that is never running.
  write_file(active / "run_nopid.json",
             R"({"schemaVersion":1,"runId":"run_nopid","operation":"x","phase":"p","startedAt":"not a time",)"
             R"("updatedAt":"u","elapsedMs":5})");
  // A real run of this process is open during the closing and must survive it.
  auto mine = svc::start_operation(vault.path(), "import_source", {});
  ASSERT_TRUE(mine);
  EXPECT_EQ(mine->record.process_start_time, self_start);

  auto closed = svc::mark_interrupted_operations(vault.path());
  ASSERT_TRUE(closed);
  // Closed are run_gone, run_reused, run_older_reused, run_older_gone and run_nopid. The two other
  // rows and the run started above remain.
  EXPECT_EQ(*closed, 5u);
  EXPECT_EQ(tw::testing::folder_names(active),
            (std::vector<std::string>{mine->record.run_id + ".json", "run_live.json", "run_older_build.json"}));

  auto lines = log_lines(vault.path());
  ASSERT_EQ(lines.size(), 5u);
  // Sorted by id so that the checks below do not depend on the order in which the active files
  // were visited.
  std::sort(lines.begin(), lines.end(), [](auto& a, auto& b) { return a.run_id < b.run_id; });
  EXPECT_EQ(lines[0].run_id, "run_gone");
  EXPECT_EQ(lines[0].outcome, OperationOutcome::interrupted);
  EXPECT_EQ(lines[0].error_code, "process_interrupted");
  EXPECT_EQ(lines[0].phase, "extract_text");
  EXPECT_EQ(lines[0].started_at, "2020-01-01T00:00:00+00:00");
  EXPECT_GT(lines[0].duration_ms, 1000u * 3600 * 24 * 365);
  EXPECT_EQ(lines[0].metadata, (std::map<std::string, nlohmann::json>{{"extension", "pdf"}}));
  EXPECT_EQ(lines[1].run_id, "run_nopid");
  // Its start is not a time, so no duration can be worked out; the line gets 0 and not the stored
  // elapsedMs of 5.
  EXPECT_EQ(lines[1].duration_ms, 0u);
  EXPECT_EQ(lines[2].run_id, "run_older_gone");
  EXPECT_EQ(lines[3].run_id, "run_older_reused");
  EXPECT_EQ(lines[4].run_id, "run_reused");

  // A second pass finds nothing, because closing a run also removes its active file. Otherwise
  // each opening would log the same runs again.
  EXPECT_EQ(*svc::mark_interrupted_operations(vault.path()), 0u);
}

// Four processes append 200 lines each at the same time, 800 in all. The count alone would miss
// damage within a line, but log_lines also parses every one.
TEST(OperationJournal, AppendsFromManyProcessesStayWholeLines) {
  TempDir vault;
  std::vector<pid_t> children;
  for (int c = 0; c < 4; ++c) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int i = 0; i < 200; ++i) {
        OperationMetric m;
        m.run_id = "run_" + std::to_string(c) + "_" + std::to_string(i);
        m.operation = "import_source";
        m.phase = "complete";
        m.started_at = "2026-01-01T00:00:00+00:00";
        m.completed_at = m.started_at;
        // The padding makes each line more than 300 bytes long, so mixed writes would have more
        // room to show.
        m.metadata = {{"pad", std::string(300, 'x')}};
        // A child cannot report through the parent's test state, so a failed append travels back
        // as exit status 1.
        if (!svc::append_operation_metric(vault.path(), m)) ::_exit(1);
      }
      ::_exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(log_lines(vault.path()).size(), 800u);
}

// Part milliseconds are dropped, not rounded: 999,999 ns is still 0. The largest duration must
// come back as its exact count of milliseconds, with no overflow on the way to the unsigned
// result.
TEST(MonotonicMs, CountsWholeMillisecondsAndSaturates) {
  using namespace std::chrono;
  EXPECT_EQ(svc::monotonic_ms(nanoseconds(0)), 0u);
  EXPECT_EQ(svc::monotonic_ms(nanoseconds(999'999)), 0u);
  EXPECT_EQ(svc::monotonic_ms(nanoseconds(2'500'000'000)), 2500u);
  EXPECT_EQ(svc::monotonic_ms(steady_clock::duration::max()),
            static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::duration::max()).count()));
}

}  // namespace
