#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <thread>

#include "commands/import_commands.hpp"
#include "commands/vault_commands.hpp"
#include "import_test_support.hpp"
#include "io_utils/json_file.hpp"
#include "records/source/source_document.hpp"
#include "services/import/line_marks.hpp"
#include "services/import/source_metadata_index.hpp"
#include "services/import/stored_sources.hpp"
#include "support/document_fixtures.hpp"
#include "support/vault_builder.hpp"

namespace tw::services::import {
namespace {

namespace fs = std::filesystem;
using records::ExtractionStatus;
using records::PrivacyScanStatus;
using records::SourceDocument;
using records::SourceType;
using tw::testing::FakeScans;
using tw::testing::ImportVault;

SourceDocument stored_document(const ImportVault& v, const std::string& source_id) {
  auto doc = io::read_json<SourceDocument>(v.vault / "sources/metadata" / (source_id + ".json"));
  EXPECT_TRUE(doc) << (doc ? "" : doc.error().diagnostic());
  return doc ? *doc : SourceDocument{};
}

TEST(ImportPreflight, RefusalsComeInOrderAndStartNothing) {
  ImportVault v;
  const fs::path not_a_vault = v.dir / "plain-folder";
  fs::create_directories(not_a_vault);
  const auto text = v.file("notes.md", "hello");
  const auto fifo = v.outside / "pipe.md";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto socket_path = v.outside / "sock.md";
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  struct Case {
    fs::path source;
    fs::path vault;
    ErrorKind expected;
  };
  const std::vector<Case> cases = {
      {v.outside, not_a_vault, ErrorKind::InvalidSourceFile},               // a folder, before the vault test
      {v.outside / "absent.md", not_a_vault, ErrorKind::InvalidSourceFile},  // missing
      {fifo, v.vault, ErrorKind::InvalidSourceFile},                        // never opened: it would block
      {socket_path, v.vault, ErrorKind::InvalidSourceFile},
      {"/dev/null", v.vault, ErrorKind::InvalidSourceFile},
      {text, not_a_vault, ErrorKind::NotAVault},
      {v.file(".md", "x"), v.vault, ErrorKind::UnsupportedSourceType},
      {v.file("notes.", "x"), v.vault, ErrorKind::UnsupportedSourceType},
      {v.file("notes.markdown", "x"), v.vault, ErrorKind::UnsupportedSourceType},
      {v.file("README", "x"), v.vault, ErrorKind::UnsupportedSourceType},
  };
  FakeScans scans;
  for (const auto& c : cases) {
    auto result = run_source_import(c.vault, c.source, SourceType::other, scans.scanners());
    ASSERT_FALSE(result) << c.source;
    EXPECT_EQ(result.error().kind(), c.expected) << c.source;
  }
  ::close(sock);
  EXPECT_TRUE(v.import_runs().empty());
  EXPECT_TRUE(tw::testing::folder_names(v.vault / ".tellwick/operation-metrics/active").empty());
}

// Links followed, what the system shows as files and what a vault holds are never imported:
// the environment or a registry of private values would become a source. Each says why.
TEST(ImportPreflight, SystemFilesAndVaultFilesAreRefusedWithTheirReason) {
  ImportVault v;
  ImportVault other;
  if (!fs::exists(v.vault / "privacy" / "entity-registry.json"))
    tw::testing::write_file(v.vault / "privacy" / "entity-registry.json", "{}");
  tw::testing::write_file(other.vault / "stories" / "story.md", "# A story");
  tw::testing::write_file(v.vault / "notes.md", "inside");
  struct Case {
    const char* what;
    fs::path target;  // reached through a link named like a document
    std::string reason;
  };
  const Case cases[] = {
      {"the process's environment", "/proc/self/environ", "It lies on the proc file system"},
      {"the process's status", "/proc/self/status", "It lies on the proc file system"},
      {"a system setting", "/sys/devices/system/cpu/online", "It lies on the sysfs file system"},
      {"this vault's registry", v.vault / "privacy" / "entity-registry.json", "It is a file inside this vault"},
      {"a file at this vault's root", v.vault / "notes.md", "It is a file inside this vault"},
      {"another vault's story", other.vault / "stories" / "story.md", "It is a file inside another Tellwick vault"},
      {"a folder", v.outside, "It is a folder"},
      {"a device", "/dev/zero", "It is a device, not a regular file"},
  };
  FakeScans scans;
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (!fs::exists(c.target)) continue;  // a /sys without that entry
    const fs::path link = v.dir / ("link" + std::to_string(n++) + ".md");
    fs::create_symlink(c.target, link);
    for (const fs::path& source : {link, c.target}) {
      auto result = run_source_import(v.vault, source, SourceType::other, scans.scanners());
      ASSERT_FALSE(result) << source;
      EXPECT_EQ(result.error().kind(), ErrorKind::InvalidSourceFile);
      const std::string message = to_error_payload(result.error()).message;
      EXPECT_TRUE(message.starts_with("The selected source file does not exist or is not a file. " + c.reason)) << message;
    }
  }
  EXPECT_EQ(to_error_payload(AppError(ErrorKind::InvalidSourceFile)).message,
            "The selected source file does not exist or is not a file.");
  EXPECT_TRUE(v.import_runs().empty());
  // An ordinary file beside them still imports.
  EXPECT_TRUE(run_source_import(v.vault, v.file("plain.md", "plain words"), SourceType::other, scans.scanners()));
}

TEST(SourceImport, StoresTheCopyCacheAndDocumentAndJournalsEveryPhase) {
  ImportVault v;
  const std::string content = "\xEF\xBB\xBF\n\nAcme r\xC3\xA9sum\xC3\xA9\r\n\n";
  const auto source = v.file("My Notes.md", content);
  FakeScans scans;
  auto result = run_source_import(v.vault, source, SourceType::job_description, scans.scanners());
  ASSERT_TRUE(result) << result.error().diagnostic();
  EXPECT_TRUE(result->created);
  EXPECT_FALSE(result->duplicate_detected);
  EXPECT_EQ(result->message, "Source imported and scanned.");
  const auto& summary = result->source;
  EXPECT_TRUE(summary.source_id.starts_with("source_"));
  EXPECT_FALSE(summary.duplicate_of_source_id);

  const SourceDocument doc = stored_document(v, summary.source_id);
  EXPECT_EQ(doc.source_type, SourceType::job_description);
  EXPECT_EQ(doc.display_name, "My Notes");
  EXPECT_EQ(doc.stored_path, "sources/job-descriptions/My Notes.md");
  EXPECT_EQ(doc.original_file_name, "My Notes.md");
  EXPECT_EQ(doc.original_path_hint, source.string());
  EXPECT_EQ(doc.media_type, "text/markdown");
  EXPECT_EQ(doc.byte_size, content.size());
  EXPECT_EQ(doc.content_hash.algorithm, "sha256");
  EXPECT_EQ(doc.content_hash.value, *io::sha256_file_hex(source));
  EXPECT_EQ(doc.imported_at, doc.updated_at);
  EXPECT_EQ(doc.extraction.status, ExtractionStatus::complete);
  EXPECT_EQ(doc.extraction.extractor_version, "plain-text-v1");
  EXPECT_EQ(doc.extraction.text_path, ".tellwick/extraction-cache/" + summary.source_id + ".txt");
  // Scalars of the whole text as extracted: the mark, the accents and the blank lines count.
  EXPECT_EQ(doc.extraction.character_count, 17u);
  EXPECT_EQ(doc.privacy_scan.status, PrivacyScanStatus::complete);
  EXPECT_EQ(doc.privacy_scan.scan_version, "entity-v+context-v");
  EXPECT_EQ(doc.privacy_scan.scanned_at, "2026-01-01T00:00:01+00:00");
  EXPECT_EQ(doc.provenance.import_method, "file_copy");
  EXPECT_EQ(doc.provenance.notes, "");
  EXPECT_TRUE(doc.tags.empty());
  EXPECT_EQ(tw::testing::read_file(v.vault / doc.stored_path), content);
  EXPECT_EQ(tw::testing::read_file(v.vault / *doc.extraction.text_path), content);

  const auto runs = v.import_runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0]["phase"], "complete");
  EXPECT_EQ(runs[0]["outcome"], "succeeded");
  EXPECT_EQ(runs[0]["metadata"],
            (nlohmann::json{{"byteSize", content.size()}, {"extension", "md"}, {"sourceType", "jobdescription"}}));
  const std::string run_id = runs[0]["runId"];
  EXPECT_EQ(v.phases_of(run_id), (std::vector<std::string>{"hash_source", "check_duplicate", "copy_source", "extract_text",
                                                            "write_extraction_cache", "scan_private_entities",
                                                            "scan_named_projects", "write_source_metadata"}));
  for (const auto& line : v.journal()) {
    if (line["phase"] == "write_extraction_cache") EXPECT_EQ(line["metadata"], (nlohmann::json{{"characterCount", 17}}));
  }
  EXPECT_TRUE(tw::testing::folder_names(v.vault / ".tellwick/operation-metrics/active").empty());
}

// The form of the text's lines is kept beside the cached text where the document gives one, and
// read only for the text it was made for; the cached text itself is the same either way.
TEST(SourceImport, TheFormOfTheLinesIsKeptBesideTheCachedText) {
  ImportVault v;
  const std::string bold_docx = tw::testing::wordml_document(
      "<w:p><w:r><w:rPr><w:b/></w:rPr><w:t>Senior Engineer</w:t></w:r></w:p>"
      "<w:p><w:r><w:t>Led the migration of the billing platform.</w:t></w:r></w:p>");
  tw::testing::write_docx(v.outside / "Bold.docx", bold_docx);
  struct Case {
    fs::path file;
    std::vector<std::uint32_t> marked;  // lines from 1; none: no side file
  };
  const std::vector<Case> cases = {
      {v.file("Headed.md", "# Jane Roe\n\n## Experience\n**Acme**\n- Led a team\n"), {1, 3, 4}},
      {v.file("Plain.txt", "Jane Roe\nExperience\n"), {}},
      {v.file("Plain.md", "Jane Roe\n\nExperience\n"), {}},
      {v.outside / "Bold.docx", {1}},
  };
  FakeScans scans;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.filename().string());
    auto result = run_source_import(v.vault, c.file, SourceType::resume, scans.scanners());
    ASSERT_TRUE(result) << result.error().diagnostic();
    const std::string id = result->source.source_id;
    const fs::path marks = line_marks_path(v.vault, id);
    EXPECT_EQ(marks, v.vault / ".tellwick/extraction-cache" / (id + ".marks.json"));
    ASSERT_EQ(fs::exists(marks), !c.marked.empty());
    const std::string text = tw::testing::read_file(extraction_cache_path(v.vault, id));
    const LineMarks read = read_line_marks(v.vault, id, text);
    std::vector<std::uint32_t> marked;
    for (std::size_t i = 0; i < read.size(); ++i)
      if (!read[i].plain()) marked.push_back(static_cast<std::uint32_t>(i + 1));
    EXPECT_EQ(marked, c.marked);
    // A cached text changed since reads as plain lines.
    if (!c.marked.empty()) EXPECT_TRUE(read_line_marks(v.vault, id, text + "\nOne more line").empty());
  }
}

// A resume saved in UTF-16 without a byte-order mark, as some editors save text: before, every
// other byte was a NUL and the import called it complete.
TEST(SourceImport, AUtf16TextIsStoredAsItIsAndCachedAsUtf8) {
  ImportVault v;
  const std::string text = "Jane Roe\nWork Experience\nSenior Analyst | Globex | 2019 - 2022\n";
  std::string wide;
  for (const char c : text) wide += std::string{c, '\0'};
  const auto source = v.file("resume.txt", wide);
  FakeScans scans;
  auto result = run_source_import(v.vault, source, SourceType::resume, scans.scanners());
  ASSERT_TRUE(result) << result.error().diagnostic();
  const SourceDocument doc = stored_document(v, result->source.source_id);
  EXPECT_EQ(doc.extraction.status, ExtractionStatus::complete);
  EXPECT_EQ(doc.extraction.character_count, text.size());
  EXPECT_EQ(tw::testing::read_file(v.vault / doc.stored_path), wide);
  EXPECT_EQ(tw::testing::read_file(v.vault / *doc.extraction.text_path), text);
}

TEST(SourceImport, SameContentIsTheDuplicateWhateverItsNameOrType) {
  ImportVault v;
  FakeScans scans;
  auto first = run_source_import(v.vault, v.file("Resume 2024.txt", "Same words"), SourceType::resume, scans.scanners());
  ASSERT_TRUE(first) << first.error().diagnostic();
  auto again = run_source_import(v.vault, v.file("other/renamed.md", "Same words"), SourceType::writing_sample,
                                 scans.scanners());
  ASSERT_TRUE(again) << again.error().diagnostic();
  EXPECT_FALSE(again->created);
  EXPECT_TRUE(again->duplicate_detected);
  EXPECT_EQ(again->message, "This file is already stored as Resume 2024. Tellwick reused the existing source.");
  auto expected = first->source;
  expected.duplicate_of_source_id = expected.source_id;
  EXPECT_EQ(again->source, expected);
  EXPECT_EQ(v.metadata_files().size(), 1u);
  EXPECT_EQ(tw::testing::folder_names(v.vault / "sources/resumes"), std::vector<std::string>{"Resume 2024.txt"});
  EXPECT_TRUE(tw::testing::folder_names(v.vault / "sources/writing-samples").empty());
  const auto runs = v.import_runs();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[1]["outcome"], "succeeded");
  EXPECT_EQ(v.phases_of(runs[1]["runId"]), (std::vector<std::string>{"hash_source", "check_duplicate"}));
}

TEST(SourceImport, FilesNamedAlikeGetNumberedStoredNames) {
  ImportVault v;
  FakeScans scans;
  std::vector<std::string> stored;
  for (int i = 0; i < 3; ++i) {
    auto result = run_source_import(v.vault, v.file("d" + std::to_string(i) + "/Report.PDF.txt", "text " + std::to_string(i)),
                                    SourceType::other, scans.scanners());
    ASSERT_TRUE(result) << result.error().diagnostic();
    EXPECT_EQ(result->source.display_name, "Report.PDF");
    EXPECT_EQ(result->source.original_file_name, "Report.PDF.txt");
    stored.push_back(result->source.stored_path);
  }
  EXPECT_EQ(stored, (std::vector<std::string>{"sources/other/Report.PDF.txt", "sources/other/Report.PDF-2.txt",
                                              "sources/other/Report.PDF-3.txt"}));
}

TEST(SourceImport, ALongNameIsShortenedSoItsNumberFits) {
  ImportVault v;
  FakeScans scans;
  const std::string stem(251, 'r');  // "<stem>.txt" is 255 bytes, the longest name there is
  std::vector<std::string> stored;
  for (int i = 0; i < 3; ++i) {
    auto result = run_source_import(v.vault, v.file("d" + std::to_string(i) + "/" + stem + ".txt", "text " + std::to_string(i)),
                                    SourceType::other, scans.scanners());
    ASSERT_TRUE(result) << result.error().diagnostic();
    stored.push_back(result->source.stored_path);
    EXPECT_TRUE(fs::is_regular_file(v.vault / result->source.stored_path));
  }
  EXPECT_EQ(stored, (std::vector<std::string>{"sources/other/" + stem + ".txt", "sources/other/" + stem.substr(0, 249) + "-2.txt",
                                              "sources/other/" + stem.substr(0, 249) + "-3.txt"}));
}

TEST(StoredNames, NumberedNamesFitInOneDirectoryEntry) {
  const std::string e_acute = "\xc3\xa9";
  std::string accented;
  for (int i = 0; i < 125; ++i) accented += e_acute;  // 250 bytes
  std::string accented_cut;
  for (int i = 0; i < 124; ++i) accented_cut += e_acute;
  struct Case {
    std::string stored;
    std::string numbered;
  };
  const Case cases[] = {
      {"notes.txt", "notes-2.txt"},
      {std::string(251, 'r') + ".txt", std::string(249, 'r') + "-2.txt"},
      {std::string(255, 'n'), std::string(253, 'n') + "-2"},
      // never cut inside a character: 249 bytes would end in the middle of one
      {accented + ".txt", accented_cut + "-2.txt"},
      // an extension that leaves no room for the stem is shortened too
      {"a." + std::string(253, 'x'), "a-2." + std::string(251, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored.size());
    tw::testing::TempDir temp;
    const fs::path folder = temp.path() / "other";
    fs::create_directories(folder);
    tw::testing::write_file(folder / c.stored, "taken");
    const fs::path target = prepare_source_copy_target(folder, c.stored);
    EXPECT_EQ(target.filename().string(), c.numbered);
    EXPECT_LE(target.filename().string().size(), 255u);
    tw::testing::write_file(target, "second");  // the name can be made
    EXPECT_TRUE(fs::is_regular_file(target));
  }
}

TEST(SourceImport, ExtensionIsComparedInLowerCaseButNamesKeepTheirCase) {
  ImportVault v;
  FakeScans scans;
  const auto pdf = v.outside / "REPORT.PDF";
  tw::testing::write_pdf(pdf, {{"Quarterly numbers"}});
  auto result = run_source_import(v.vault, pdf, SourceType::other, scans.scanners());
  ASSERT_TRUE(result) << result.error().diagnostic();
  const auto doc = stored_document(v, result->source.source_id);
  EXPECT_EQ(doc.stored_path, "sources/other/REPORT.PDF");
  EXPECT_EQ(doc.media_type, "application/pdf");
  EXPECT_TRUE(doc.extraction.extractor_version->starts_with("poppler-"));
  EXPECT_EQ(v.import_runs().back()["metadata"]["extension"], "pdf");
}

TEST(SourceImport, NoTextAndFailedExtractionStoreTheCopyWithoutCacheOrScan) {
  ImportVault v;
  FakeScans scans;
  const auto locked = v.outside / "locked.pdf";
  tw::testing::write_locked_pdf(locked, "hidden", "pw");
  const auto truncated = v.outside / "truncated.pdf";
  tw::testing::write_pdf(truncated, {{"words"}});
  {
    const std::string whole = tw::testing::read_file(truncated);
    tw::testing::write_file(truncated, whole.substr(0, whole.size() / 2));
  }
  const auto pageless = v.outside / "pageless.pdf";
  tw::testing::write_pageless_pdf(pageless, "<< /Type /Pages /Kids [] /Count 0 >>");
  const auto scan = v.outside / "scan.pdf";
  tw::testing::write_pdf(scan, {{}});
  const auto empty_docx = v.outside / "empty.docx";
  tw::testing::write_docx(empty_docx, tw::testing::wordml_document("<w:p/><w:p><w:r><w:t> </w:t></w:r></w:p>"));
  struct Case {
    fs::path source;
    ExtractionStatus status;
    std::optional<std::string> version;
    std::vector<std::string> warnings;
    std::optional<std::string> error;
    std::string message;
  };
  const std::string prefix = "Tellwick could not extract text from this document: ";
  const std::string failed = "Source copied into the vault, but text extraction failed: ";
  const std::string pdf_version = pdf_extractor_version();
  const std::string latin1 = "Caf\xE9 r\xE9sum\xE9 of Jos\xE9 Mu\xF1oz, na\xEFve and s\xFBr of the fa\xE7\x61\x64\x65\n";
  const std::string latin1_detail =
      "The text file is not valid UTF-8. It seems to be in ISO-8859-1; save it as UTF-8 and import it again.";
  // Only a PDF without a text layer may be a scan; an empty text or Word file is just empty,
  // and a PDF whose page tree reaches no page is damaged.
  const std::vector<Case> cases = {
      {v.file("empty.txt", ""), ExtractionStatus::unsupported, "plain-text-v1", {"The file is empty."}, std::nullopt,
       "Source imported, but the file is empty."},
      {v.file("blank.md", " \r\n\t\n"), ExtractionStatus::unsupported, "plain-text-v1", {"The file is empty."},
       std::nullopt, "Source imported, but the file is empty."},
      {empty_docx, ExtractionStatus::unsupported, "docx-ooxml-v2", {std::string(docx_no_text_warning)}, std::nullopt,
       "Source imported, but the Word document has no text."},
      {scan, ExtractionStatus::unsupported, pdf_version, {std::string(pdf_no_text_warning)}, std::nullopt,
       "Source imported, but no extractable text was found. OCR is not enabled yet."},
      {v.file("latin1.txt", latin1), ExtractionStatus::failed, std::nullopt, {}, prefix + latin1_detail,
       failed + latin1_detail},
      {locked, ExtractionStatus::failed, std::nullopt, {}, prefix + "The PDF file is password-protected.",
       failed + "The PDF file is password-protected."},
      {truncated, ExtractionStatus::failed, std::nullopt, {}, prefix + "The PDF file could not be read.",
       failed + "The PDF file could not be read."},
      {pageless, ExtractionStatus::failed, std::nullopt, {}, prefix + "The PDF file could not be read.",
       failed + "The PDF file could not be read."},
  };
  for (const auto& c : cases) {
    auto result = run_source_import(v.vault, c.source, SourceType::other, scans.scanners());
    ASSERT_TRUE(result) << c.source << ": " << result.error().diagnostic();
    EXPECT_EQ(result->message, c.message) << c.source;
    // The answer carries the stored reason for the Sources view.
    EXPECT_EQ(result->source.extraction_error, c.error) << c.source;
    const auto doc = stored_document(v, result->source.source_id);
    EXPECT_EQ(doc.extraction.status, c.status) << c.source;
    EXPECT_EQ(doc.extraction.extractor_version, c.version) << c.source;
    EXPECT_EQ(doc.extraction.warnings, c.warnings) << c.source;
    EXPECT_EQ(doc.extraction.error, c.error) << c.source;
    EXPECT_EQ(doc.extraction.text_path, std::nullopt) << c.source;
    EXPECT_EQ(doc.extraction.character_count, 0u) << c.source;
    EXPECT_EQ(doc.privacy_scan.status, PrivacyScanStatus::unavailable) << c.source;
    EXPECT_EQ(doc.privacy_scan.scanned_at, doc.imported_at) << c.source;
    EXPECT_EQ(doc.privacy_scan.scan_version, std::nullopt) << c.source;
    EXPECT_TRUE(fs::exists(v.vault / doc.stored_path)) << c.source;
    EXPECT_EQ(v.phases_of(v.import_runs().back()["runId"]),
              (std::vector<std::string>{"hash_source", "check_duplicate", "copy_source", "extract_text",
                                        "write_source_metadata"}))
        << c.source;
  }
  EXPECT_EQ(scans.calls, 0);
  EXPECT_TRUE(tw::testing::folder_names(v.vault / ".tellwick/extraction-cache").empty());
  // The failed extract_text step is journalled as failed; the operation still succeeded.
  int failed_steps = 0;
  for (const auto& line : v.journal()) {
    if (line["phase"] == "extract_text" && line["outcome"] == "failed") {
      EXPECT_EQ(line["errorCode"], "tellwick_error");
      ++failed_steps;
    }
  }
  EXPECT_EQ(failed_steps, 4);
  for (const auto& run : v.import_runs()) EXPECT_EQ(run["outcome"], "succeeded");
  // Every listing shows each failure's reason beside its source, and nothing for the others.
  auto listed = commands::list_sources(v.vault.string());
  ASSERT_TRUE(listed) << listed.error().diagnostic();
  ASSERT_EQ(listed->size(), cases.size());
  std::map<std::string, std::optional<std::string>> reasons;
  for (const auto& item : *listed) reasons[item.original_file_name] = item.extraction_error;
  for (const auto& c : cases) EXPECT_EQ(reasons[c.source.filename().string()], c.error) << c.source;
}

// Text and Markdown are refused above 64 MiB, PDF and Word files above 1 GiB, by their apparent
// size and before the file is hashed or copied: a sparse 1.5 GiB file costs nothing.
TEST(SourceImport, AFileAboveItsSizeLimitIsRefusedBeforeAnythingIsCopied) {
  ImportVault v;
  FakeScans scans;
  struct Case {
    const char* name;
    std::uint64_t size;
    std::string message;
  };
  const std::string prefix = "Tellwick could not extract text from this document: ";
  const std::vector<Case> cases = {
      {"notes.txt", 3ull << 29, prefix + "This text file is larger than 64 MiB, the most Tellwick imports."},
      {"notes.md", (64ull << 20) + 1, prefix + "This Markdown file is larger than 64 MiB, the most Tellwick imports."},
      {"report.pdf", 3ull << 29, prefix + "This PDF file is larger than 1 GiB, the most Tellwick imports."},
      {"letter.docx", (1ull << 30) + 1, prefix + "This Word file is larger than 1 GiB, the most Tellwick imports."},
  };
  for (const auto& c : cases) {
    const fs::path source = v.file(c.name, "");
    ASSERT_EQ(::truncate(source.c_str(), static_cast<off_t>(c.size)), 0) << c.name;
    auto result = run_source_import(v.vault, source, SourceType::other, scans.scanners());
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().kind(), ErrorKind::DocumentExtraction) << c.name;
    EXPECT_EQ(app_error_message(result.error()), c.message) << c.name;
    EXPECT_TRUE(v.phases_of(v.import_runs().back()["runId"]).empty()) << c.name;
    EXPECT_EQ(v.import_runs().back()["outcome"], "failed") << c.name;
  }
  EXPECT_TRUE(tw::testing::folder_names(v.vault / "sources/other").empty());
  EXPECT_TRUE(v.metadata_files().empty());
  EXPECT_EQ(scans.calls, 0);
}

// The same file imported again after its extraction failed is read again: a still-failing read
// records its new reason, a success replaces the failure, and the source keeps its id. Once
// read, importing it again is the plain duplicate.
TEST(SourceImport, ImportingAFailedFileAgainRetriesItsExtraction) {
  ImportVault v;
  FakeScans scans;
  const fs::path source = v.outside / "report.pdf";
  tw::testing::write_pdf(source, {{"Quarterly report for the board"}});
  const std::string prefix = "Tellwick could not extract text from this document: ";

  ExtractionBudget no_reader;
  no_reader.helper = v.dir / "no-such-helper";
  auto first = run_source_import(v.vault, source, SourceType::other, scans.scanners(), no_reader);
  ASSERT_TRUE(first) << first.error().diagnostic();
  ASSERT_TRUE(first->created);
  const std::string id = first->source.source_id;
  EXPECT_EQ(first->message,
            "Source copied into the vault, but text extraction failed: The document reader could not be started.");
  EXPECT_EQ(first->source.extraction_error, prefix + "The document reader could not be started.");
  const std::string stored_path = stored_document(v, id).stored_path;

  // A reader that ends without an answer: still failed, with its own reason now.
  ExtractionBudget silent_reader;
  silent_reader.helper = "/bin/true";
  if (!fs::exists(silent_reader.helper)) GTEST_SKIP() << "no /bin/true";
  auto second = run_source_import(v.vault, source, SourceType::other, scans.scanners(), silent_reader);
  ASSERT_TRUE(second) << second.error().diagnostic();
  EXPECT_FALSE(second->created);
  EXPECT_EQ(second->source.source_id, id);
  EXPECT_EQ(second->source.extraction_status, ExtractionStatus::failed);
  EXPECT_EQ(second->source.extraction_error, prefix + "Reading the PDF file stopped unexpectedly.");
  EXPECT_EQ(second->message, "This file is already stored as report; Tellwick read its text again. "
                             "Source copied into the vault, but text extraction failed: Reading the PDF file stopped "
                             "unexpectedly.");
  EXPECT_EQ(stored_document(v, id).extraction.error, prefix + "Reading the PDF file stopped unexpectedly.");
  EXPECT_EQ(scans.calls, 0);

  auto third = run_source_import(v.vault, source, SourceType::other, scans.scanners());
  ASSERT_TRUE(third) << third.error().diagnostic();
  EXPECT_FALSE(third->created);
  EXPECT_EQ(third->source.source_id, id);
  EXPECT_EQ(third->source.extraction_status, ExtractionStatus::complete);
  EXPECT_EQ(third->source.extraction_error, std::nullopt);
  EXPECT_EQ(third->message, "This file is already stored as report; Tellwick read its text again. "
                            "Source imported and scanned.");
  const SourceDocument doc = stored_document(v, id);
  EXPECT_EQ(doc.extraction.status, ExtractionStatus::complete);
  EXPECT_EQ(doc.extraction.error, std::nullopt);
  EXPECT_EQ(doc.privacy_scan.status, PrivacyScanStatus::complete);
  EXPECT_EQ(doc.stored_path, stored_path);
  EXPECT_NE(tw::testing::read_file(v.vault / *doc.extraction.text_path).find("Quarterly report for the board"),
            std::string::npos);
  EXPECT_EQ(v.metadata_files().size(), 1u);
  EXPECT_EQ(tw::testing::folder_names(v.vault / "sources/other").size(), 1u);
  EXPECT_EQ(scans.calls, 2);

  auto fourth = run_source_import(v.vault, source, SourceType::other, scans.scanners());
  ASSERT_TRUE(fourth) << fourth.error().diagnostic();
  EXPECT_EQ(fourth->source.source_id, id);
  EXPECT_EQ(fourth->message, "This file is already stored as report. Tellwick reused the existing source.");
  EXPECT_EQ(scans.calls, 2);
  EXPECT_EQ(v.phases_of(v.import_runs().back()["runId"]),
            (std::vector<std::string>{"hash_source", "check_duplicate"}));
  const auto listed = commands::list_sources(v.vault.string());
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(listed->front().extraction_error, std::nullopt);
}

TEST(SourceImport, ScanStatesAreMergedIntoOneSortedList) {
  using S = PrivacyScanStatus;
  struct Case {
    S entity;
    std::vector<std::string> entity_ids;
    S contextual;
    std::vector<std::string> contextual_ids;
    S merged;
    std::vector<std::string> ids;
  };
  const std::vector<Case> cases = {
      {S::complete, {}, S::complete, {}, S::complete, {}},
      {S::complete, {"review_b", "review_a"}, S::complete, {"review_c", "review_a"}, S::needs_review,
       {"review_a", "review_b", "review_c"}},
      {S::needs_review, {}, S::complete, {}, S::needs_review, {}},
      {S::complete, {}, S::unavailable, {}, S::needs_review, {}},
  };
  for (const auto& c : cases) {
    const auto merged = merge_scan_states({c.entity, "deterministic-entity-scan-v2", "t1", c.entity_ids},
                                          {c.contextual, "contextual-project-scan-v2", "t2", c.contextual_ids});
    EXPECT_EQ(merged.status, c.merged);
    EXPECT_EQ(merged.review_item_ids, c.ids);
    EXPECT_EQ(merged.scan_version, "deterministic-entity-scan-v2+contextual-project-scan-v2");
    EXPECT_EQ(merged.scanned_at, "t2");
  }

  ImportVault v;
  FakeScans scans;
  scans.entity.review_item_ids = {"review_2"};
  auto result = run_source_import(v.vault, v.file("a.txt", "Project Falcon"), SourceType::other, scans.scanners());
  ASSERT_TRUE(result) << result.error().diagnostic();
  EXPECT_EQ(result->message, "Source imported. Tellwick found private entities that need review.");
  EXPECT_EQ(result->source.privacy_scan_status, PrivacyScanStatus::needs_review);
}

TEST(SourceImport, FailuresAfterTheCopyLeaveNothingOfTheImport) {
  {
    // A failing scan fails the import and takes its copy and its cache away again.
    ImportVault v;
    FakeScans scans;
    scans.entity_error = AppError::io("registry unreadable");
    auto result = run_source_import(v.vault, v.file("a.md", "text"), SourceType::other, scans.scanners());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), *scans.entity_error);
    EXPECT_TRUE(tw::testing::folder_names(v.vault / "sources/other").empty());
    EXPECT_TRUE(tw::testing::folder_names(v.vault / ".tellwick/extraction-cache").empty());
    EXPECT_TRUE(v.metadata_files().empty());
    const auto runs = v.import_runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0]["outcome"], "failed");
    EXPECT_EQ(runs[0]["phase"], "scan_private_entities");
    EXPECT_EQ(runs[0]["errorCode"], "tellwick_error");
    // A retry imports as if for the first time.
    scans.entity_error.reset();
    auto retry = run_source_import(v.vault, v.file("a.md", "text"), SourceType::other, scans.scanners());
    ASSERT_TRUE(retry) << retry.error().diagnostic();
    EXPECT_EQ(retry->source.stored_path, "sources/other/a.md");
  }
  {
    // Without the extraction-cache folder the cache step fails with io_error, after the copy.
    ImportVault v;
    FakeScans scans;
    fs::remove_all(v.vault / ".tellwick/extraction-cache");
    auto result = run_source_import(v.vault, v.file("a.md", "text"), SourceType::other, scans.scanners());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), ErrorKind::Io);
    EXPECT_FALSE(fs::exists(v.vault / "sources/other/a.md"));
    EXPECT_EQ(v.import_runs().at(0)["phase"], "write_extraction_cache");
    EXPECT_EQ(scans.calls, 0);
  }
}

// A damaged document is passed over by the duplicate check, left as it is and named in the
// journal; it does not stop other imports.
TEST(SourceImport, OneMalformedMetadataDocumentIsSkipped) {
  ImportVault v;
  FakeScans scans;
  tw::testing::write_file(v.vault / "sources/metadata/broken.json", "{\"schemaVersion\": 1,");
  // Other names are skipped: not exactly "json", folders, the writer's hidden files.
  tw::testing::write_file(v.vault / "sources/metadata/notes.JSON", "garbage");
  tw::testing::write_file(v.vault / "sources/metadata/.x.json.0189.tmp", "garbage");
  fs::create_directories(v.vault / "sources/metadata/folder.json");
  auto result = run_source_import(v.vault, v.file("a.md", "text"), SourceType::other, scans.scanners());
  ASSERT_TRUE(result) << app_error_message(result.error());
  EXPECT_TRUE(fs::exists(v.vault / "sources/other/a.md"));
  // The second import of the same bytes finds the first, not the damaged document.
  auto again = run_source_import(v.vault, v.file("a.md", "text"), SourceType::other, scans.scanners());
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->duplicate_detected);
  auto listed = load_source_metadata_summaries(v.vault);
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->size(), 1u);
  EXPECT_EQ(tw::testing::read_file(v.vault / "sources/metadata/broken.json"), "{\"schemaVersion\": 1,");
  EXPECT_TRUE(tw::testing::reported_skipped(v.vault, "sources/metadata/broken.json"));
}

TEST(SourceImport, ConcurrentImportsOfOneVaultNeverCollide) {
  ImportVault v;
  FakeScans scans;
  const std::vector<std::string> contents = {"alpha", "beta", "same", "same"};
  std::vector<fs::path> sources;
  for (std::size_t i = 0; i < contents.size(); ++i) {
    sources.push_back(v.file("from" + std::to_string(i) + "/notes.md", contents[i]));
  }
  const auto scanners = scans.scanners();
  std::vector<std::expected<records::ImportSourceResult, AppError>> results(contents.size(),
                                                                              std::unexpected(AppError::io("not run")));
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < contents.size(); ++i) {
    threads.emplace_back([&, i] { results[i] = run_source_import(v.vault, sources[i], SourceType::other, scanners); });
  }
  for (auto& t : threads) t.join();
  int created = 0;
  int duplicates = 0;
  for (const auto& r : results) {
    ASSERT_TRUE(r) << r.error().diagnostic();
    created += r->created;
    duplicates += r->duplicate_detected;
  }
  EXPECT_EQ(created, 3);
  EXPECT_EQ(duplicates, 1);
  EXPECT_EQ(results[2]->source.source_id, results[3]->source.source_id);
  EXPECT_EQ(v.metadata_files().size(), 3u);
  // Each stored copy holds the content its document names, and no other copy is left (a
  // duplicate found only after its copy was read removes that copy).
  const auto summaries = load_source_metadata_summaries(v.vault);
  ASSERT_TRUE(summaries);
  std::vector<std::string> stored_names;
  for (const auto& summary : *summaries) {
    EXPECT_EQ(*io::sha256_file_hex(v.vault / summary.view.stored_path), summary.content_hash);
    stored_names.push_back(fs::path(summary.view.stored_path).filename().string());
  }
  std::sort(stored_names.begin(), stored_names.end());
  EXPECT_EQ(tw::testing::folder_names(v.vault / "sources/other"), stored_names);
  // The duplicate never took a name: the three stored copies are numbered without a gap.
  EXPECT_EQ(stored_names, (std::vector<std::string>{"notes-2.md", "notes-3.md", "notes.md"}));
}

// A reader for the extraction helper's place that answers `text`, first waiting for the file
// `go` when one is named (and saying it started by making `started`).
fs::path fake_reader(const fs::path& dir, const std::string& name, const std::string& text, const fs::path& started = {},
                     const fs::path& go = {}) {
  const fs::path reader = dir / name;
  std::string script = "#!/bin/sh\n";
  if (!started.empty()) script += "touch '" + started.string() + "'\n";
  if (!go.empty()) script += "while [ ! -e '" + go.string() + "' ]; do sleep 0.01; done\n";
  script += "printf 'D" + std::to_string(text.size()) + ":" + text + "'\n";
  tw::testing::write_file(reader, script);
  ::chmod(reader.c_str(), 0755);
  return reader;
}

bool wait_for(const fs::path& file) {
  for (int i = 0; i < 3000 && !fs::exists(file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return fs::exists(file);
}

// Four imports of files all named c.pdf, the first of them slow to read and the third its
// duplicate: names go in order of arrival and the duplicate, waiting for the first, never takes
// one, in a vault whose folder (and its index) had long settled before.
TEST(SourceImport, ADuplicateIsKnownBeforeItsCopyTakesAName) {
  ImportVault v;
  FakeScans scans;
  ASSERT_TRUE(run_source_import(v.vault, v.file("old.md", "an older note"), SourceType::other, scans.scanners()));
  ASSERT_TRUE(load_source_metadata_summaries(v.vault));
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  ASSERT_TRUE(load_source_metadata_summaries(v.vault));

  const fs::path started = v.dir / "reader-started";
  const fs::path go = v.dir / "reader-go";
  ExtractionBudget slow_budget, quick_budget;
  slow_budget.helper = fake_reader(v.dir.path(), "slow-reader", "slow", started, go);
  quick_budget.helper = fake_reader(v.dir.path(), "quick-reader", "quick");
  const std::vector<std::string> contents = {"first content", "second content", "first content", "third content"};
  std::vector<fs::path> files;
  for (std::size_t i = 0; i < contents.size(); ++i) files.push_back(v.file("in" + std::to_string(i) + "/c.pdf", contents[i]));
  using Result = std::expected<records::ImportSourceResult, AppError>;
  std::vector<Result> results(contents.size(), std::unexpected(AppError::io("not run")));
  const auto import = [&](std::size_t i, const ExtractionBudget& budget) {
    return std::thread([&, i] { results[i] = run_source_import(v.vault, files[i], SourceType::resume, scans.scanners(), budget); });
  };

  std::thread first = import(0, slow_budget);
  ASSERT_TRUE(wait_for(started));
  import(1, quick_budget).join();
  std::thread duplicate = import(2, quick_budget);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  import(3, quick_budget).join();
  // While the first is still reading, its duplicate waits and has left nothing.
  EXPECT_EQ(tw::testing::folder_names(v.vault / "sources/resumes"),
            (std::vector<std::string>{"c-2.pdf", "c-3.pdf", "c.pdf"}));
  tw::testing::write_file(go, "");
  first.join();
  duplicate.join();

  for (const auto& r : results) ASSERT_TRUE(r) << r.error().diagnostic();
  const auto stored = [&](std::size_t i) { return fs::path(results[i]->source.stored_path).filename().string(); };
  EXPECT_TRUE(results[0]->created);
  EXPECT_EQ(stored(0), "c.pdf");
  EXPECT_EQ(stored(1), "c-2.pdf");
  EXPECT_EQ(stored(3), "c-3.pdf");
  EXPECT_FALSE(results[2]->created);
  EXPECT_TRUE(results[2]->duplicate_detected);
  EXPECT_EQ(results[2]->source.source_id, results[0]->source.source_id);
  EXPECT_EQ(results[2]->source.duplicate_of_source_id, results[0]->source.source_id);
  EXPECT_EQ(v.metadata_files().size(), 4u);
  EXPECT_EQ(tw::testing::folder_names(v.vault / "sources/resumes"),
            (std::vector<std::string>{"c-2.pdf", "c-3.pdf", "c.pdf"}));
  EXPECT_EQ(tw::testing::read_file(v.vault / "sources/resumes/c.pdf"), "first content");
}

TEST(SourceImport, AKilledImportLeavesParsableDocumentsAndIsClosedAsInterrupted) {
  ImportVault v;
  std::mt19937 random(42);
  for (int round = 0; round < 6; ++round) {
    const auto source = v.file("round" + std::to_string(round) + ".md", std::string(200000, 'a' + round));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      FakeScans scans;
      auto result = run_source_import(v.vault, source, SourceType::other, scans.scanners());
      ::_exit(result ? 0 : 1);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 40000));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
  }
  for (const auto& name : v.metadata_files()) {
    if (!name.ends_with(".json") || name.starts_with(".")) continue;
    EXPECT_TRUE(io::read_json<SourceDocument>(v.vault / "sources/metadata" / name)) << name;
  }
  // Active records, not the writer's temporary files a kill may leave beside them.
  auto active_records = [&] {
    std::size_t count = 0;
    for (const auto& name : tw::testing::folder_names(v.vault / ".tellwick/operation-metrics/active")) {
      count += name.ends_with(".json") && !name.starts_with(".");
    }
    return count;
  };
  const auto left_active = active_records();
  auto opened = tw::commands::open_vault(v.vault.string());
  ASSERT_TRUE(opened) << opened.error().diagnostic();
  EXPECT_EQ(active_records(), 0u);
  std::size_t interrupted = 0;
  for (const auto& run : v.import_runs()) interrupted += run["outcome"] == "interrupted";
  EXPECT_EQ(interrupted, left_active);
  FakeScans scans;
  auto again = run_source_import(v.vault, v.file("after.md", "after the kills"), SourceType::other, scans.scanners());
  ASSERT_TRUE(again) << again.error().diagnostic();
  EXPECT_TRUE(again->created);
}

}  // namespace
}  // namespace tw::services::import

namespace tw::services::import {
namespace {

// Through the real privacy scans: a project name given away by a cue waits for review.
TEST(SourceImportWithPrivacyScans, AProjectNameNeedsReviewAndIsRecordedAgainstTheSource) {
  tw::testing::ImportVault v;
  const auto source = v.file("story.md", "I led the development of Zephyr for two years.\nContact: someone@example.org\n");
  auto result = run_source_import(v.vault, source, records::SourceType::writing_sample);
  ASSERT_TRUE(result) << result.error().diagnostic();
  EXPECT_EQ(result->message, "Source imported. Tellwick found private entities that need review.");
  const auto doc = io::read_json<records::SourceDocument>(v.vault / "sources/metadata" /
                                                          (result->source.source_id + ".json"));
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->privacy_scan.status, records::PrivacyScanStatus::needs_review);
  EXPECT_EQ(doc->privacy_scan.scan_version, "deterministic-entity-scan-v2+contextual-project-scan-v2");
  ASSERT_FALSE(doc->privacy_scan.review_item_ids.empty());
  EXPECT_TRUE(std::is_sorted(doc->privacy_scan.review_item_ids.begin(), doc->privacy_scan.review_item_ids.end()));
  for (const auto& id : doc->privacy_scan.review_item_ids) {
    EXPECT_TRUE(fs::exists(v.vault / "privacy/review-items" / (id + ".json"))) << id;
  }
  const std::string registry = tw::testing::read_file(v.vault / "privacy/entity-registry.json");
  EXPECT_NE(registry.find(result->source.source_id), std::string::npos);
}

}  // namespace
}  // namespace tw::services::import
