// PDF and Word extraction in its helper process: hostile documents end as extraction failures
// with their reason, a helper that dies is reported by how it ended, and the import holds the
// vault lock neither while the helper runs nor in the helper.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "import_test_support.hpp"
#include "io_utils/json_file.hpp"
#include "records/source/source_document.hpp"
#include "services/import/extraction_child.hpp"
#include "services/import/source_import.hpp"
#include "services/import/text_extraction.hpp"
#include "support/document_fixtures.hpp"
#include "support/ipc_driver.hpp"

namespace tw::services::import {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using records::ExtractionStatus;
using records::PrivacyScanStatus;
using records::SourceDocument;
using records::SourceType;
using tw::testing::FakeScans;
using tw::testing::ImportVault;
using tw::testing::TempDir;

// A PDF refused for its size or its time says what to do instead.
const std::string pdf_too_slow = "The PDF file took too long to read." + std::string(pdf_too_large_advice);
// Both texts take their advice from the same constant, so the tests pin only the first sentence of
// each and follow the advice when it changes.
const std::string pdf_too_much_memory = "The PDF file needed too much memory to read." + std::string(pdf_too_large_advice);

// Stands before the detail in the stored record's extraction error. The message the import returns
// puts other words before that same detail, so a test must compare the two separately.
const std::string failure_prefix = "Tellwick could not extract text from this document: ";

// Reads the record back from disk, so a test sees what was saved and not what the import returned.
// A failed read marks the test as failed but hands back a default document, so the caller keeps
// running.
SourceDocument stored_document(const ImportVault& v, const std::string& source_id) {
  auto doc = io::read_json<SourceDocument>(v.vault / "sources/metadata" / (source_id + ".json"));
  EXPECT_TRUE(doc) << (doc ? "" : doc.error().diagnostic());
  return doc ? *doc : SourceDocument{};
}

// A shell script standing in for the helper.
fs::path fake_helper(const fs::path& dir, const std::string& name, const std::string& body) {
  const fs::path path = dir / name;
  // The kernel needs the #! line to run a text file, and the execute bit set next. The loop over
  // endings reuses one name, so each write must replace the script before it whole.
  tw::testing::write_file(path, "#!/bin/sh\n" + body + "\n");
  ::chmod(path.c_str(), 0755);
  return path;
}

// A script body that writes the framed refusal.
std::string answering(const AppError& error) {
  // The answer is passed as an argument to '%s', so a percent sign in it stays literal. It sits in
  // single quotes, so an error text given here must hold no single quote.
  return "printf '%s' '" + encode_extraction_answer(std::unexpected(error)) + "'";
}

// Polls up to 3000 times, 10 ms apart, so it gives up after roughly 30 seconds. The condition is
// tested before the first sleep, so one that already holds costs no wait.
bool wait_for(const std::function<bool()>& condition) {
  for (int i = 0; i < 3000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

TEST(ExtractionBudget, HostilePdfsEndTheImportAsExtractionFailedWithTheReason) {
  ImportVault v;
  FakeScans scans;
  ExtractionBudget short_wait;
  short_wait.wall_time = 3s;
  // Wall and CPU time are raised to two minutes here so that the 384 MiB memory limit is what
  // stops the reading. With a short time limit the case could end as too slow instead.
  ExtractionBudget small_memory;
  small_memory.wall_time = 120s;
  small_memory.cpu_time = 120s;
  small_memory.memory_bytes = 384ull << 20;
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> write;
    ExtractionBudget budget;
    std::string detail;
  };
  const std::vector<Case> cases = {
      {"endless-token.pdf", tw::testing::write_endless_token_pdf, short_wait, pdf_too_slow},
      {"many-pages.pdf", [](const fs::path& p) { tw::testing::write_huge_page_count_pdf(p, 22); }, short_wait,
       pdf_too_slow},
      {"deep-nesting.pdf", tw::testing::write_deeply_nested_pdf, small_memory,
       pdf_too_much_memory},
  };
  for (const auto& c : cases) {
    const fs::path source = v.outside / c.name;
    c.write(source);
    // 2u << 20 is 2,097,152 bytes. Each file stays below that, so what exhausts the budget is the
    // work it asks for and not its length.
    EXPECT_LT(fs::file_size(source), 2u << 20) << c.name;
    auto result = run_source_import(v.vault, source, SourceType::other, scans.scanners(), c.budget);
    // A failed extraction is no failed import: the call still returns a value, the source is
    // copied and its record written. Only the message and the record tell of the failure.
    ASSERT_TRUE(result) << c.name << ": " << result.error().diagnostic();
    EXPECT_TRUE(result->created) << c.name;
    EXPECT_EQ(result->message, "Source copied into the vault, but text extraction failed: " + c.detail) << c.name;
    const SourceDocument doc = stored_document(v, result->source.source_id);
    EXPECT_EQ(doc.extraction.status, ExtractionStatus::failed) << c.name;
    EXPECT_EQ(doc.extraction.error, failure_prefix + c.detail) << c.name;
    EXPECT_EQ(doc.privacy_scan.status, PrivacyScanStatus::unavailable) << c.name;
    // The cases share one vault and its journal grows with each import, so the last run is this
    // case's own. The phases pass from extraction straight to the metadata, with no scan between
    // them.
    EXPECT_EQ(v.phases_of(v.import_runs().back()["runId"]),
              (std::vector<std::string>{"hash_source", "check_duplicate", "copy_source", "extract_text",
                                        "write_source_metadata"}))
        << c.name;
  }
  // Checked once after the loop, so it covers every case: without extracted text neither scanner
  // may be called.
  EXPECT_EQ(scans.calls, 0);
}

TEST(ExtractionBudget, AFiveHundredPageReportReadsWithinTheDefaultBudget) {
  ImportVault v;
  FakeScans scans;
  std::vector<std::vector<std::string>> pages;
  for (int i = 1; i <= 500; ++i) {
    pages.push_back({"Page " + std::to_string(i) + " of the annual report",
                     "Revenue grew in the quarter and the team shipped the second release."});
  }
  const fs::path source = v.outside / "report.pdf";
  tw::testing::write_pdf(source, pages);
  // No budget is passed, so the default applies. Lowering that default too far shows up here as a
  // failed extraction.
  auto result = run_source_import(v.vault, source, SourceType::other, scans.scanners());
  ASSERT_TRUE(result) << result.error().diagnostic();
  const SourceDocument doc = stored_document(v, result->source.source_id);
  // Must stop the test when extraction failed, since the next line dereferences the optional text
  // path.
  ASSERT_EQ(doc.extraction.status, ExtractionStatus::complete) << doc.extraction.error.value_or("");
  const std::string text = tw::testing::read_file(v.vault / *doc.extraction.text_path);
  // The words after the number matter: "Page 1" alone would also be found in "Page 10" or "Page
  // 100". This and the search for page 500 show that both ends of the document were read.
  EXPECT_NE(text.find("Page 1 of the annual report"), std::string::npos);
  EXPECT_NE(text.find("Page 500 of the annual report"), std::string::npos);
}

// The PDF library's complaints about a damaged file reach the caller capped, and not its own
// error output.
TEST(ExtractionChild, TheLibrarysErrorOutputIsCapturedAndCapped) {
  TempDir dir;
  const fs::path pdf = dir / "endless.pdf";
  tw::testing::write_endless_token_pdf(pdf);
  ExtractionBudget budget;
  // Long enough for a helper started on a busy machine to reach the damaged part and complain.
  budget.wall_time = 4s;
  ::testing::internal::CaptureStderr();
  const ChildExtraction real = run_extraction_child(pdf, "pdf", budget);
  // Writes five million bytes of 'e' to the error output before the answer, which is the letter D,
  // the length 2, a colon and the text "no". The caller has to go on draining that pipe past its
  // limit, or the script would block on a full pipe and never answer.
  const fs::path noisy = fake_helper(dir.path(), "noisy", "head -c 5000000 /dev/zero | tr '\\0' e >&2; printf 'D2:no'");
  budget.helper = noisy;
  budget.wall_time = 60s;
  const ChildExtraction fake = run_extraction_child(pdf, "pdf", budget);
  // The capture works on the descriptor itself, so output from a child that inherited it would be
  // seen too. It is ended before the first ASSERT, whose early return would leave it running.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  ASSERT_FALSE(real.result);
  EXPECT_EQ(real.result.error().text(), pdf_too_slow);
  // Shows that the complaint was kept for the caller although the helper was stopped for time. The
  // failure message prints only the first 200 bytes of what may be a long text.
  EXPECT_NE(real.diagnostics.find("PDF error at "), std::string::npos) << real.diagnostics.substr(0, 200);
  EXPECT_LE(real.diagnostics.size(), extraction_diagnostics_limit);

  ASSERT_FALSE(fake.result);
  EXPECT_EQ(fake.result.error().text(), "no");
  // Equality pins both sides of the cap: exactly the limit is kept, with no marker added and
  // nothing dropped before it.
  EXPECT_EQ(fake.diagnostics, std::string(extraction_diagnostics_limit, 'e'));
}

TEST(ExtractionChild, AHelperThatDoesNotAnswerIsReportedByHowItEnded) {
  TempDir dir;
  const fs::path pdf = dir / "doc.pdf";
  tw::testing::write_file(pdf, "%PDF-1.4\n");
  const std::string slow = pdf_too_slow;
  const std::string memory = pdf_too_much_memory;
  const std::string crash = "Reading the PDF file stopped unexpectedly.";
  struct Case {
    const char* what;
    std::string script;
    ErrorKind kind;
    std::string detail;
  };
  // "T16:poppler-" announces sixteen bytes and brings eight, and "D2:noX" leaves one byte over;
  // both count as a crash and not as a partial answer. Exit status 3 is the one that means memory.
  // A helper that closes its output but lives on shows that the end of output is not the end of
  // waiting. The exec before sleep replaces the shell, so killing the helper leaves no sleeping
  // child.
  const std::vector<Case> cases = {
      {"a crash", "kill -SEGV $$", ErrorKind::DocumentExtraction, crash},
      {"an abort", "kill -ABRT $$", ErrorKind::DocumentExtraction, crash},
      {"an error exit", "exit 1", ErrorKind::DocumentExtraction, crash},
      {"an answer cut short", "printf 'T16:poppler-'", ErrorKind::DocumentExtraction, crash},
      {"bytes after the answer", "printf 'D2:noX'", ErrorKind::DocumentExtraction, crash},
      {"a failed allocation", "exit 3", ErrorKind::DocumentExtraction, memory},
      {"the CPU limit", "kill -XCPU $$", ErrorKind::DocumentExtraction, slow},
      {"no answer in time", "exec sleep 30", ErrorKind::DocumentExtraction, slow},
      {"output closed, still running", "exec >&- 2>&-; exec sleep 30", ErrorKind::DocumentExtraction, slow},
      {"its own refusal", answering(AppError(ErrorKind::DocumentExtraction, "The PDF file could not be read.")),
       ErrorKind::DocumentExtraction, "The PDF file could not be read."},
      {"a file error", answering(AppError::io("Permission denied")), ErrorKind::Io, "Permission denied"},
  };
  for (const auto& c : cases) {
    ExtractionBudget budget;
    // The two scripts that sleep for 30 seconds are cut off at this limit. The others must finish
    // within it, or they would be reported as too slow.
    budget.wall_time = 500ms;
    budget.helper = fake_helper(dir.path(), "helper", c.script);
    const ChildExtraction child = run_extraction_child(pdf, "pdf", budget);
    ASSERT_FALSE(child.result) << c.what;
    EXPECT_EQ(child.result.error().kind(), c.kind) << c.what;
    EXPECT_EQ(child.result.error().text(), c.detail) << c.what;
  }
  // A helper that cannot be started has its own detail, so a broken installation is not mistaken
  // for a document that crashes the reader.
  ExtractionBudget missing;
  missing.helper = dir / "no-such-helper";
  const ChildExtraction absent = run_extraction_child(pdf, "docx", missing);
  ASSERT_FALSE(absent.result);
  EXPECT_EQ(absent.result.error().text(), extraction_start_failed_detail);

  // A Word document names its own kind.
  ExtractionBudget budget;
  // The file is still doc.pdf with PDF bytes, so the kind named in the message comes from the
  // argument and neither from the extension nor from the content.
  budget.helper = fake_helper(dir.path(), "crashing", "kill -SEGV $$");
  EXPECT_EQ(run_extraction_child(pdf, "docx", budget).result.error().text(),
            "Reading the DOCX file stopped unexpectedly.");
}

TEST(ExtractionChild, TheHelperInheritsNoDescriptorOfTheCaller) {
  TempDir dir;
  const fs::path pdf = dir / "doc.pdf";
  tw::testing::write_file(pdf, "%PDF-1.4\n");
  // Without close-on-exec, and above the document's own descriptor 3.
  const int opened = ::open(pdf.c_str(), O_RDONLY);
  ASSERT_GE(opened, 0);
  // F_DUPFD takes the lowest free descriptor from 20 up and leaves close-on-exec off on the copy.
  // An exec alone would therefore pass it on, which is what the helper's start has to prevent.
  const int leaky = ::fcntl(opened, F_DUPFD, 20);
  ::close(opened);
  ASSERT_GE(leaky, 20);
  ExtractionBudget budget;
  // The script looks for the number among its own descriptors and sends its finding as a refusal,
  // so it arrives as the error text. "leaked" and "closed" are both six bytes long, hence D6 for
  // either.
  budget.helper = fake_helper(dir.path(), "helper", "if [ -e /proc/$$/fd/" + std::to_string(leaky) +
                                                 " ]; then printf 'D6:leaked'; else printf 'D6:closed'; fi");
  const ChildExtraction child = run_extraction_child(pdf, "pdf", budget);
  ::close(leaky);
  ASSERT_FALSE(child.result);
  EXPECT_EQ(child.result.error().text(), "closed");
}

// Every account may read a process's command line: the helper's names no file, and the
// document reaches it as its descriptor 3, opened without following a link.
TEST(ExtractionChild, TheHelperIsToldNoPathAndReadsTheDocumentFromItsDescriptor) {
  TempDir dir;
  const fs::path pdf = dir / "resignation-letter.pdf";
  tw::testing::write_file(pdf, "%PDF-1.4\n");
  // The helper lives in a folder of its own because a script's path is part of its command line.
  // In the document's folder, the check for that folder's name would fail because of the helper
  // itself.
  TempDir tools;
  ExtractionBudget budget;
  // Sends three fields joined by bars: the command line with its NUL separators turned into
  // spaces, the target of descriptor 3, and the first eight bytes read from it. The length in
  // front of the answer is taken from the finished string, since the paths differ from run to run.
  budget.helper = fake_helper(tools.path(), "helper",
                              "line=$(tr '\\0' ' ' < /proc/$$/cmdline); doc=$(readlink /proc/$$/fd/3); "
                              "said=\"$line|$doc|$(head -c 8 <&3)\"; printf 'D%d:%s' ${#said} \"$said\"");
  const ChildExtraction child = run_extraction_child(pdf, "pdf", budget);
  ASSERT_FALSE(child.result);
  const std::string said = child.result.error().text();
  const std::size_t bar = said.find('|');
  ASSERT_NE(bar, std::string::npos) << said;
  const std::string command_line = said.substr(0, bar);
  EXPECT_EQ(command_line.find("resignation"), std::string::npos) << command_line;
  EXPECT_EQ(command_line.find(dir.path().filename().string()), std::string::npos) << command_line;
  // The link under /proc names the resolved path, so the expected one is made canonical as well; a
  // temporary folder reached through a link would differ otherwise.
  EXPECT_EQ(said.substr(bar + 1), fs::canonical(pdf).string() + "|%PDF-1.4") << said;

  // A link in the document's place is not followed.
  const fs::path link = dir / "link.pdf";
  fs::create_symlink(pdf, link);
  // Had this helper run, its answer would have been the three joined fields. The plain refusal
  // shows that the document was turned away before the helper could report on it.
  const ChildExtraction refused = run_extraction_child(link, "pdf", budget);
  ASSERT_FALSE(refused.result);
  EXPECT_EQ(refused.result.error().text(), "The PDF file could not be read.");
}

// The state letter and parent of a process, from /proc; nothing when it is gone.
struct ProcessState {
  char state = '?';
  pid_t parent = -1;
};
// The program name in the stat line stands in parentheses and may itself hold spaces or
// parentheses, so the fields are read after the last ')'. From "42 (a) b) S 7" this gives state S
// and parent 7.
std::optional<ProcessState> process_state(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  ProcessState out;
  std::istringstream rest(line.substr(close + 1));
  rest >> out.state >> out.parent;
  return out;
}

// Returns the first child of the parent whose program name ends in the helper's name, or -1 when
// there is none yet. Callers poll it, because the helper appears some time after the driver
// starts.
pid_t helper_of(pid_t parent) {
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    const auto state = process_state(pid);
    // A process may end between the listing and this read; it then has no state and is passed
    // over.
    if (!state || state->parent != parent) continue;
    std::ifstream cmdline(entry.path() / "cmdline");
    std::string program;
    std::getline(cmdline, program, '\0');
    // A child that has been forked but has not yet called exec still shows its parent's command
    // line. Matching on the program name skips it until the helper itself is running.
    if (program.ends_with(extraction_helper_name)) return pid;
  }
  return -1;
}

// A caller that dies while a document is read (the window closed mid-import) takes the helper
// with it, so a hostile file never keeps a process busy after the program has gone.
TEST(ExtractionChild, TheHelperEndsWithItsCaller) {
  ImportVault v;
  // A document the library reads without complaint, so no write to a closed pipe ends the
  // helper instead.
  const fs::path source = v.outside / "many-pages.pdf";
  tw::testing::write_huge_page_count_pdf(source, 22);
  const nlohmann::json args{
      {"vaultPath", v.vault.string()}, {"sourcePath", source.string()}, {"sourceType", {{"resume", nullptr}}}};
  tw::testing::DriverChild driver = tw::testing::start_driver({"import_source", args.dump()});
  ASSERT_GT(driver.pid, 0);
  pid_t helper = -1;
  // An EXPECT and not an ASSERT, so that the driver is still killed and finished when no helper
  // shows up. The ASSERT on the pid comes only after that.
  EXPECT_TRUE(wait_for([&] { return (helper = helper_of(driver.pid)) > 0; }));
  ::kill(driver.pid, SIGKILL);
  tw::testing::finish_driver(driver);
  ASSERT_GT(helper, 0);
  // Gone, or at most a zombie waiting for whoever adopted it.
  EXPECT_TRUE(wait_for([&] {
    const auto state = process_state(helper);
    return !state || state->state == 'Z';
  }));
}

TEST(ExtractionChild, AnswersCrossThePipeUnchanged) {
  // The texts hold colons, digits, line breaks and a control byte, which a decoder that searched
  // for separators would misread. Empty text and several warnings are covered as well.
  const std::vector<std::expected<ExtractedText, AppError>> answers = {
      ExtractedText{"line one\nline: 2\n\x01 12:34", "poppler-22.12-v1", {}},
      ExtractedText{"", "docx-ooxml-v2", {std::string(docx_no_text_warning)}},
      ExtractedText{"a", "v", {"first: warning", "second"}},
      std::unexpected(AppError(ErrorKind::DocumentExtraction, "invalid digit found in string")),
      std::unexpected(AppError::io("No such file or directory: /vault/x.docx")),
  };
  for (const auto& answer : answers) {
    const std::string bytes = encode_extraction_answer(answer);
    auto decoded = decode_extraction_answer(bytes);
    ASSERT_TRUE(decoded) << bytes;
    EXPECT_EQ(*decoded, answer) << bytes;
    // Cuts the answer at each length from zero to one byte short. No prefix may decode, so a
    // helper that dies while writing cannot pass off part of a text as the whole.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
      EXPECT_FALSE(decode_extraction_answer(std::string_view(bytes).substr(0, cut))) << bytes << " cut at " << cut;
    }
  }
  // The length does not fit in 64 bits and must be refused, not wrapped round to a small number.
  EXPECT_FALSE(decode_extraction_answer("T1:v99999999999999999999999:"));
  // "D2:no" is a good answer, but the same length written with a leading zero is refused.
  EXPECT_FALSE(decode_extraction_answer("D02:no"));
  EXPECT_FALSE(decode_extraction_answer("T1:v2:011:a"));
  EXPECT_FALSE(decode_extraction_answer("X2:no"));
}

// The helper waits until the test lets it go; meanwhile the vault's lock is free and another
// import of the same vault runs to its end.
TEST(ExtractionLock, TheVaultLockIsFreeWhileADocumentIsRead) {
  ImportVault v;
  FakeScans scans;
  const fs::path gate = v.dir / "gate";
  fs::create_directories(gate);
  // The answer is encoded here and the script merely copies it out, so its counted lengths stay
  // exact and need no shell quoting.
  tw::testing::write_file(gate / "answer",
                          encode_extraction_answer(ExtractedText{"Read behind the gate", pdf_extractor_version(), {}}));
  ExtractionBudget budget;
  budget.wall_time = 60s;
  // The script creates "started", looks for "release" every 20 ms and then prints the answer. The
  // test thus decides how long the reading lasts, with the 60 second budget as its upper bound.
  budget.helper = fake_helper(gate, "helper",
                              "touch '" + (gate / "started").string() + "'\nwhile [ ! -e '" +
                                  (gate / "release").string() + "' ]; do sleep 0.02; done\ncat '" +
                                  (gate / "answer").string() + "'");
  const fs::path slow = v.outside / "slow.pdf";
  tw::testing::write_file(slow, "%PDF-1.4\nslow\n");
  const auto scanners = scans.scanners();
  // Written by the reader thread and read only after the join, so it needs no lock of its own.
  std::expected<records::ImportSourceResult, AppError> first = std::unexpected(AppError::io("not run"));
  std::thread reader([&] { first = run_source_import(v.vault, slow, SourceType::other, scanners, budget); });

  const bool started = wait_for([&] { return fs::exists(gate / "started"); });
  EXPECT_TRUE(started);
  if (started) {
    const int fd = ::open((v.vault / ".tellwick/vault.lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // A flock belongs to the open file description, so this fresh open conflicts with a lock held
    // elsewhere even in the same process. LOCK_NB makes a held lock an error at once instead of a
    // wait.
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0) << "the lock is held during extraction";
    ::close(fd);
    // Closing the probe's descriptor has released its lock, which this import would otherwise have
    // to wait for.
    auto second = run_source_import(v.vault, v.file("notes.md", "written meanwhile"), SourceType::other, scanners);
    ASSERT_TRUE(second) << second.error().diagnostic();
    EXPECT_TRUE(second->created);
  }
  tw::testing::write_file(gate / "release", "");
  reader.join();
  ASSERT_TRUE(first) << first.error().diagnostic();
  EXPECT_TRUE(first->created);
  const SourceDocument doc = stored_document(v, first->source.source_id);
  ASSERT_EQ(doc.extraction.status, ExtractionStatus::complete);
  EXPECT_EQ(tw::testing::read_file(v.vault / *doc.extraction.text_path), "Read behind the gate");
  EXPECT_EQ(v.metadata_files().size(), 2u);
}

// Two imports of one content at once: the later one waits for the first one's reading instead
// of copying and reading the file again, then answers the first one's source, leaving nothing.
TEST(ExtractionLock, ASecondImportOfOneContentWaitsForTheFirstOnesReading) {
  ImportVault v;
  FakeScans scans;
  const fs::path gate = v.dir / "gate";
  fs::create_directories(gate);
  tw::testing::write_file(gate / "answer",
                          encode_extraction_answer(ExtractedText{"Same content", pdf_extractor_version(), {}}));
  ExtractionBudget budget;
  budget.wall_time = 60s;
  // The $$ outside the quotes is the script's process id, so each helper leaves a file of its own
  // and counting those files counts the helpers started.
  budget.helper = fake_helper(gate, "helper",
                              "touch '" + (gate / "started-").string() + "'$$\nwhile [ ! -e '" +
                                  (gate / "release").string() + "' ]; do sleep 0.02; done\ncat '" +
                                  (gate / "answer").string() + "'");
  const fs::path a = v.file("a/offer.pdf", "%PDF-1.4\nsame bytes\n");
  const fs::path b = v.file("b/offer-copy.pdf", "%PDF-1.4\nsame bytes\n");
  const auto scanners = scans.scanners();
  std::vector<std::expected<records::ImportSourceResult, AppError>> results(2, std::unexpected(AppError::io("not run")));
  std::thread first([&] { results[0] = run_source_import(v.vault, a, SourceType::other, scanners, budget); });
  std::thread second([&] { results[1] = run_source_import(v.vault, b, SourceType::other, scanners, budget); });
  const auto readers_started = [&] {
    std::size_t n = 0;
    for (const auto& entry : fs::directory_iterator(gate)) n += entry.path().filename().string().starts_with("started-");
    return n;
  };
  EXPECT_TRUE(wait_for([&] { return readers_started() == 1; }));
  // That no second helper starts can be shown only by waiting: the other import gets 300 ms in
  // which it could have started one.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(readers_started(), 1u);
  EXPECT_EQ(tw::testing::folder_names(v.vault / "sources/other").size(), 1u);
  tw::testing::write_file(gate / "release", "");
  first.join();
  second.join();
  ASSERT_TRUE(results[0]) << results[0].error().diagnostic();
  ASSERT_TRUE(results[1]) << results[1].error().diagnostic();
  // Either thread may come first, so the test asks that exactly one import created the source and
  // then sorts the results by that flag.
  EXPECT_NE(results[0]->created, results[1]->created);
  const auto& created = results[0]->created ? *results[0] : *results[1];
  const auto& duplicate = results[0]->created ? *results[1] : *results[0];
  EXPECT_TRUE(duplicate.duplicate_detected);
  EXPECT_EQ(duplicate.source.source_id, created.source.source_id);
  EXPECT_EQ(duplicate.source.duplicate_of_source_id, created.source.source_id);
  // The one stored file must be the creator's; a second copy, even under another name, would
  // lengthen the list.
  EXPECT_EQ(tw::testing::folder_names(v.vault / "sources/other"),
            std::vector<std::string>{fs::path(created.source.stored_path).filename().string()});
  EXPECT_EQ(v.metadata_files(), std::vector<std::string>{created.source.source_id + ".json"});
}

}  // namespace
}  // namespace tw::services::import
