/*
 * Decides where a source's copy and its metadata document go in a vault, and reads the metadata
 * documents back. The target search only probes names and reserves none, so the path it returns
 * stays free only until something else takes it. Writing and loading get their folder from the
 * same helper, which keeps them on the same documents. Loading carries on past a document it
 * cannot read; a failed listing ends the call.
 */
#include "services/import/stored_sources.hpp"
#include "services/vault/record_copies.hpp"

#include <sys/stat.h>

#include <system_error>

#include "core/ids.hpp"
#include "core/outcome.hpp"
#include "io_utils/json_file.hpp"
#include "io_utils/vault_file.hpp"

namespace tw::services::import {
namespace fs = std::filesystem;

namespace {

// lstat looks at a link itself, so one whose target is gone still takes its name.
bool name_taken(const fs::path& candidate) {
  struct stat st {};
  return ::lstat(candidate.c_str(), &st) == 0;
}

// The longest file name the file systems we store on take, in bytes.
constexpr std::size_t kMaxNameBytes = 255;

// At most `budget` bytes of `text`, never ending inside a UTF-8 sequence.
std::string_view utf8_prefix(std::string_view text, std::size_t budget) {
  if (text.size() <= budget) return text;
  // text[end] is the first byte cut off; while it is a continuation byte, the cut lies inside a
  // character and moves back. A two-byte first character with a budget of 1 leaves nothing.
  std::size_t end = budget;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// stem + "-" + tag (+ "." + extension), the stem shortened so the whole name fits; an extension
// too long to leave room for any stem is shortened as well.
std::string numbered_name(std::string_view stem, std::string_view tag, bool has_extension, std::string_view extension) {
  const std::size_t fixed = 1 + tag.size() + (has_extension ? 1 : 0);
  // The extra 1 keeps a byte for the stem. With tag "2", fixed is 3, so an extension above 251
  // bytes is cut; with "pdf" the stem may take 249.
  if (has_extension && fixed + 1 + extension.size() > kMaxNameBytes)
    extension = utf8_prefix(extension, kMaxNameBytes - fixed - 1);
  const std::size_t room = kMaxNameBytes - fixed - (has_extension ? extension.size() : 0);
  std::string name(utf8_prefix(stem, room));
  // The prefix is empty when the room is smaller than the stem's first character, such as one byte
  // for a two-byte letter.
  if (name.empty()) name = "s";
  name += '-';
  name += tag;
  if (has_extension) {
    name += '.';
    name += extension;
  }
  return name;
}

}  // namespace

std::string_view source_type_folder(records::SourceType type) noexcept {
  switch (type) {
    case records::SourceType::resume: return "resumes";
    case records::SourceType::job_description: return "job-descriptions";
    case records::SourceType::writing_sample: return "writing-samples";
    case records::SourceType::interview_transcript: return "interview-transcripts";
    case records::SourceType::git_snapshot: return "git-snapshots";
    case records::SourceType::other: break;
  }
  return "other";
}

fs::path prepare_source_copy_target(const fs::path& type_folder, std::string_view stored_name) {
  fs::path candidate = type_folder / std::string(stored_name);
  if (!name_taken(candidate)) return candidate;
  // The last dot splits stem and extension, unless it is the name's first character.
  const std::size_t dot = stored_name.rfind('.');
  // "report.pdf" goes on to "report-2.pdf", while ".notes" is all stem and goes on to ".notes-2".
  const bool has_extension = dot != std::string_view::npos && dot != 0;
  std::string stem(has_extension ? stored_name.substr(0, dot) : stored_name);
  // Only an empty stored_name gets here: joined to the folder it names the folder itself, which is
  // taken once it exists.
  if (stem.empty()) stem = "source";
  const std::string extension = has_extension ? std::string(stored_name.substr(dot + 1)) : std::string();
  for (int n = 2; n <= 9999; ++n) {
    candidate = type_folder / numbered_name(stem, std::to_string(n), has_extension, extension);
    if (!name_taken(candidate)) return candidate;
  }
  return type_folder / numbered_name(stem, new_uuid_v7(), false, {});
}

std::string_view media_type_for_extension(std::string_view extension) noexcept {
  if (extension == "txt") return "text/plain";
  if (extension == "md") return "text/markdown";
  if (extension == "pdf") return "application/pdf";
  if (extension == "docx") return "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
  return "application/octet-stream";
}

fs::path source_metadata_dir(const fs::path& vault_path) { return vault_path / "sources" / "metadata"; }

std::expected<void, AppError> write_source_metadata_file(OperationHandle& operation, JournalMetadata step_metadata,
                                                         const fs::path& vault_path, std::string_view source_id,
                                                         const records::SourceDocument& document) {
  // The name comes from source_id alone, so the caller keeps it in step with the document.
  const fs::path target = source_metadata_dir(vault_path) / (std::string(source_id) + ".json");
  return run_operation_step(operation, "write_source_metadata", std::move(step_metadata), [&] {
    return io::write_vault_json_atomic(vault_path, target, document);
  });
}

std::expected<std::vector<records::SourceDocument>, AppError> load_source_metadata_records(const fs::path& vault_path) {
  const fs::path folder = source_metadata_dir(vault_path);
  std::vector<records::SourceDocument> documents;
  auto entries = TW_TRY(io::list_vault_folder(vault_path, folder));
  SkippedFiles skipped;
  for (const io::VaultEntry& entry : entries) {
    if (entry.kind == io::EntryKind::folder) continue;
    const fs::path path = folder / entry.name;
    // Files passed over here are not reported as skipped. The match is case-sensitive, and a file
    // named just ".json" has no extension to std::filesystem, so it is passed over too.
    if (path.extension() != ".json") continue;
    // A document that does not read (a link or special file included) is left out and reported.
    auto document = read_listed_record(vault_path, path, &records::SourceDocument::source_id);
    if (!document) {
      skipped.add(document.error());
      continue;
    }
    documents.push_back(std::move(*document));
  }
  report_skipped_files(vault_path, "load_sources", skipped);
  return documents;
}

}  // namespace tw::services::import
