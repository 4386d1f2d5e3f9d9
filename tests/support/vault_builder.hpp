#pragma once

// Writes a vault folder for tests and benchmarks: `vault.json`, side records and any other file,
// inside a fresh temporary folder that is removed with the builder.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "records/candidate/story_candidate.hpp"
#include "records/interview/interview_session.hpp"
#include "records/role/role_record.hpp"
#include "records/source/source_document.hpp"
#include "records/story/story_record.hpp"
#include "support/vault_fixture.hpp"

namespace tw::testing {

class VaultBuilder {
 public:
  // A new vault folder under the system's temporary folder, with a `vault.json`.
  VaultBuilder();
  VaultBuilder(const VaultBuilder&) = delete;
  VaultBuilder& operator=(const VaultBuilder&) = delete;

  const std::filesystem::path& path() const { return vault_; }
  // The temporary folder holding the vault (room for files outside it).
  const std::filesystem::path& scratch() const { return root_; }

  // A full source record numbered `index`: id `source_<uuid made from index>`, a resume stored
  // under sources/resumes, complete extraction, complete privacy scan, file-copy provenance.
  static records::SourceDocument sample_source(std::size_t index);
  static std::string sample_source_id(std::size_t index);

  // Writes `sources/metadata/<sourceId>.json` in its pretty form.
  VaultBuilder& add_source(const records::SourceDocument& source);
  // `count` sample sources numbered from `first`.
  VaultBuilder& add_sources(std::size_t count, std::size_t first = 0);

  // Story-development side records numbered `index`, with ids in the same form as the sources'.
  // A story holds `evidence_count` evidence items; an interview about `approximate_bytes` of
  // turns. Each refers to sample source `index`, candidate `index`, role `index % 20`.
  static records::RoleRecord sample_role(std::size_t index);
  static records::StoryCandidate sample_candidate(std::size_t index);
  static records::StoryRecord sample_story(std::size_t index, std::size_t evidence_count = 10);
  static records::InterviewSession sample_interview(std::size_t index,
                                                    std::size_t approximate_bytes = 4096);
  static std::string sample_id(std::string_view prefix, std::size_t index);

  // Each writes `<folder>/<id>.json` in its pretty form.
  VaultBuilder& add_role(const records::RoleRecord& role);
  VaultBuilder& add_candidate(const records::StoryCandidate& candidate);
  VaultBuilder& add_story(const records::StoryRecord& story);
  VaultBuilder& add_interview(const records::InterviewSession& session);

  // Writes any file below the vault (folders created).
  VaultBuilder& write_file(const std::filesystem::path& relative, std::string_view bytes);
  // Writes a file at any path (folders created).
  static void write_file_at(const std::filesystem::path& target, std::string_view bytes);

 private:
  TempDir dir_;
  std::filesystem::path root_;
  std::filesystem::path vault_;
};

// Every note of the journal's "skipped_unreadable_files" lines of the vault, oldest first, each
// "<vault-relative path>: <reason>".
std::vector<std::string> skipped_file_notes(const std::filesystem::path& vault);

// True when some skipped-file note begins with `relative` followed by ": ".
bool reported_skipped(const std::filesystem::path& vault, std::string_view relative);

}  // namespace tw::testing
