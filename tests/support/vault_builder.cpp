#include "support/vault_builder.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

#include "json/record.hpp"

namespace tw::testing {

namespace fs = std::filesystem;

VaultBuilder::VaultBuilder() {
  std::string pattern = (fs::temp_directory_path() / "tw-vault-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  vault_ = root_ / "vault";
  fs::create_directories(vault_);
  write_file("vault.json", "{}");
}

VaultBuilder::~VaultBuilder() {
  std::error_code ec;
  fs::remove_all(root_, ec);
}

std::string VaultBuilder::sample_source_id(std::size_t index) {
  char text[64];
  std::snprintf(text, sizeof text, "source_01890000-0000-7000-8000-%012zu", index);
  return text;
}

records::SourceDocument VaultBuilder::sample_source(std::size_t index) {
  records::SourceDocument source;
  source.schema_version = 1;
  source.source_id = sample_source_id(index);
  source.source_type = records::SourceType::resume;
  source.display_name = "Resume " + std::to_string(index);
  source.stored_path = "sources/resumes/" + source.source_id + ".md";
  source.original_file_name = "resume-" + std::to_string(index) + ".md";
  source.original_path_hint = "/home/user/Documents/resume-" + std::to_string(index) + ".md";
  source.media_type = "text/markdown";
  source.byte_size = 4096 + index;
  source.content_hash = {"sha256", std::string(64, "0123456789abcdef"[index % 16])};
  source.imported_at = "2026-03-01T09:00:00Z";
  source.updated_at = "2026-03-01T09:00:00Z";
  source.extraction.status = records::ExtractionStatus::complete;
  source.extraction.extractor_version = "plain-text-v1";
  source.extraction.text_path = ".tellwick/extraction-cache/" + source.source_id + ".txt";
  source.extraction.character_count = 3900 + index;
  source.privacy_scan.status = records::PrivacyScanStatus::complete;
  source.privacy_scan.scan_version = "deterministic-entity-scan-v2+contextual-project-scan-v2";
  source.privacy_scan.scanned_at = "2026-03-01T09:00:01Z";
  source.provenance.import_method = "file_copy";
  return source;
}

VaultBuilder& VaultBuilder::add_source(const records::SourceDocument& source) {
  return write_file(fs::path{"sources/metadata"} / (source.source_id + ".json"),
                    json::write_pretty(source));
}

VaultBuilder& VaultBuilder::add_sources(std::size_t count, std::size_t first) {
  for (std::size_t i = first; i < first + count; ++i) add_source(sample_source(i));
  return *this;
}

VaultBuilder& VaultBuilder::write_file(const fs::path& relative, std::string_view bytes) {
  write_file_at(vault_ / relative, bytes);
  return *this;
}

void VaultBuilder::write_file_at(const fs::path& target, std::string_view bytes) {
  fs::create_directories(target.parent_path());
  std::ofstream out{target, std::ios::binary | std::ios::trunc};
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + target.string());
}

}  // namespace tw::testing
