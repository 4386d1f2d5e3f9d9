#include "services/stories/candidate_extraction.hpp"

#include <algorithm>
#include <array>
#include <system_error>
#include <unordered_set>

#include <openssl/sha.h>

#include "core/clock.hpp"
#include "core/hex.hpp"
#include "core/ids.hpp"
#include "core/outcome.hpp"
#include "core/text_lines.hpp"
#include "io_utils/json_file.hpp"
#include "io_utils/vault_file.hpp"
#include "records/candidate/story_candidate.hpp"
#include "records/source/source_document.hpp"
#include "services/vault/canonical_store.hpp"
#include "services/vault/operation_journal.hpp"
#include "services/stories/candidate_service.hpp"
#include "services/privacy/entity_registry.hpp"
#include "services/privacy/scan_session.hpp"
#include "services/stories/candidate_text.hpp"
#include "services/stories/employer_resolution.hpp"
#include "services/stories/role_block_text.hpp"
#include "services/stories/roles.hpp"
#include "services/stories/story_text.hpp"
#include "services/vault/vault_lock.hpp"

namespace tw::services {

namespace fs = std::filesystem;
namespace r = tw::records;

namespace {

constexpr std::string_view extraction_cache = ".tellwick/extraction-cache";

AppError not_ready(std::string_view text) {
  return AppError(ErrorKind::SourceNotReady, std::string{text});
}

// The cached text's path, only when `text_path` names a file inside the extraction cache;
// otherwise none. Links are refused when it is read.
std::optional<fs::path> cached_text_path(const fs::path& vault_path, std::string_view text_path) {
  if (!is_vault_relative_path(text_path)) return std::nullopt;
  const fs::path relative = fs::path(std::string{text_path}).lexically_normal();
  const fs::path cache = fs::path(std::string{extraction_cache});
  auto [cache_end, rel_it] = std::mismatch(cache.begin(), cache.end(), relative.begin(), relative.end());
  if (cache_end != cache.end() || rel_it == relative.end()) return std::nullopt;
  return vault_path / relative;
}

bool cites_source(const r::StoryCandidate& candidate, std::string_view source_id) {
  for (const auto& ref : candidate.source_refs) {
    if (ref.source_id == source_id) return true;
  }
  return false;
}

// Where `name` stands in `text` from line `line` (from 1) on, or else anywhere; the whole line
// where the block joined it from pieces the text spells apart.
std::pair<std::size_t, std::size_t> place_in_text(std::string_view text, std::uint64_t line, std::string_view name) {
  std::size_t from = 0;
  for (std::uint64_t n = 1; n < line && from < text.size(); ++n) from = line_at(text, from).next;
  for (const std::size_t at : {text.find(name, from), text.find(name)})
    if (at != std::string_view::npos && !name.empty()) return {at, at + name.size()};
  return {from, from + line_at(text, from).text.size()};
}

// The employer a new candidate's role heading names enters the registry now (provisional, with
// its review item; an organisation the import's scan recorded becomes an employer), so the
// first package or prompt made from the candidate already carries its token. A heading that
// names no organisation the reader can take is scanned as a text of its own by both scans, so
// whatever they find in it is registered as early. A role block with no statements names its
// employer as well (a person who lists a job expects it known as a job): registered the same
// way, seen in the source's text, with no candidate made for it.
std::expected<void, AppError> register_heading_employers(const VaultWriteLock& lock, const fs::path& vault_path,
                                                         const std::vector<std::pair<fs::path, r::StoryCandidate>>& made,
                                                         std::string_view source_id, std::string_view text,
                                                         const std::vector<UnstatedRole>& unstated) {
  std::optional<r::PrivateEntityRegistry> registry;
  // A name the user ignored stays ignored; a name already known keeps its entity, and an
  // organisation only the scan typed becomes the employer.
  const auto registers = [&](std::string_view organization) {
    if (ignored_by_user(*registry, organization)) return false;
    const auto* known = match_registry_entity(*registry, organization);
    return !known || takes_employer_kind(*registry, *known);
  };
  std::vector<const r::StoryCandidate*> unread;
  for (const auto& [target, candidate] : made) {
    if (!candidate.context.surrounding_heading) continue;
    if (!registry) registry = TW_TRY(privacy::load_entity_registry(vault_path));
    auto heading = read_role_heading(*registry, *candidate.context.surrounding_heading);
    if (!heading) {
      unread.push_back(&candidate);
      continue;
    }
    if (!registers(heading->organization)) continue;
    TW_CHECK(resolve_role_employer(lock, vault_path, *registry, heading->organization, candidate));
  }
  for (const UnstatedRole& role : unstated) {
    if (!registry) registry = TW_TRY(privacy::load_entity_registry(vault_path));
    auto heading = read_role_heading(*registry, role.heading);
    if (!heading || !registers(heading->organization)) continue;
    const auto [start, end] = place_in_text(text, role.line, heading->organization);
    TW_CHECK(resolve_block_employer(lock, vault_path, *registry, heading->organization, source_id, role.heading,
                                    start, end));
  }
  if (unread.empty()) return {};
  auto session = TW_TRY(privacy::ScanSession::open(lock, vault_path));
  for (const r::StoryCandidate* candidate : unread) {
    const std::string& heading = *candidate->context.surrounding_heading;
    TW_CHECK(session.scan_entities("candidate", candidate->candidate_id, heading));
    TW_CHECK(session.scan_projects("candidate", candidate->candidate_id, heading));
  }
  return session.save();
}

// The titles as the answer names them: quoted, the first eight, and how many more.
std::string quoted_titles(const std::vector<std::string>& titles) {
  std::string out;
  constexpr std::size_t shown = 8;
  for (std::size_t i = 0; i < titles.size() && i < shown; ++i) {
    if (i > 0) out += i + 1 == titles.size() ? " and " : ", ";
    out += "\"" + titles[i] + "\"";
  }
  if (titles.size() > shown) out += " and " + std::to_string(titles.size() - shown) + " more";
  return out;
}

// Letters of `text`, ASCII lower-cased, nothing else.
std::string folded_letters(std::string_view text) {
  std::string out;
  for (char c : text)
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) out += static_cast<char>(c | 0x20);
  return out;
}

// A resume that gave nothing: which lines were taken for section titles, and why nothing came
// of them. The titles it advises are never one the user already has.
std::string nothing_found_message(const WorkHistoryScan& scan) {
  const std::vector<std::string>& titles = scan.section_titles;
  std::string message = "No work-history candidates were found: ";
  if (scan.work_section_found) {
    message += "Tellwick took " + quoted_titles(titles) + (titles.size() == 1 ? " for a section title" : " for section titles") +
               ", but no line under the work-history title read as a statement of work (a line that begins with a "
               "bullet or with a verb such as \"Built\" or \"Led\"). Put each accomplishment on a line of its own "
               "under its role and extract again.";
    return message;
  }
  if (titles.empty()) {
    message += "Tellwick found no line it could take for a section title, so none is a work-history title";
  } else {
    message += "Tellwick took " + quoted_titles(titles);
    message += titles.size() == 1 ? " for a section title, and it is not a work-history title"
                                  : " for section titles, and none of them is a work-history title";
  }
  std::vector<std::string_view> advised;
  for (std::string_view suggestion : {std::string_view("Experience"), std::string_view("Work Experience"),
                                      std::string_view("Employment History")}) {
    const std::string key = folded_letters(suggestion);
    const bool had = std::any_of(titles.begin(), titles.end(),
                                 [&](const std::string& t) { return folded_letters(t) == key; });
    if (!had) advised.push_back(suggestion);
  }
  if (advised.empty()) return message + ". Give the work history a title of its own on a line by itself and extract again.";
  message += ". Title the work section ";
  for (std::size_t i = 0; i < advised.size(); ++i) {
    if (i > 0) message += i + 1 == advised.size() ? " or " : ", ";
    message += "\"" + std::string(advised[i]) + "\"";
  }
  message += " and extract again.";
  return message;
}

}  // namespace

std::string candidate_fragment_id(std::uint64_t line, std::string_view text) {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest.data());
  return "line:" + std::to_string(line) + ":" + lower_hex(std::span(digest).first(6));
}

std::expected<r::CandidateExtractionResult, AppError> extract_work_history_candidates(
    const fs::path& vault_path, std::string_view source_id) {
  if (io::vault_entry_kind(vault_path, vault_path / "vault.json") != io::EntryKind::file)
    return std::unexpected(AppError(ErrorKind::NotAVault));
  if (!is_plain_record_name(source_id)) return std::unexpected(AppError(ErrorKind::SourceNotFound));
  const fs::path metadata = vault_path / "sources" / "metadata" / (std::string{source_id} + ".json");
  if (io::vault_entry_kind(vault_path, metadata) == io::EntryKind::missing)
    return std::unexpected(AppError(ErrorKind::SourceNotFound));
  auto source = TW_TRY(io::read_vault_json<r::SourceDocument>(vault_path, metadata));
  if (source.source_type != r::SourceType::resume)
    return std::unexpected(not_ready("Only resume sources can use resume candidate extraction."));
  // A file that yielded no text (a page printed as an image, or nothing at all) will never be
  // ready: the user is told what the file holds, not an order of steps.
  if (source.extraction.status == r::ExtractionStatus::unsupported)
    return std::unexpected(not_ready("No extractable text was found in this source. OCR is not enabled yet."));
  if (source.extraction.status != r::ExtractionStatus::complete)
    return std::unexpected(not_ready("Text extraction must complete before candidate extraction."));
  if (!source.extraction.text_path) return std::unexpected(not_ready("Extracted text is missing."));
  const auto text_file = cached_text_path(vault_path, *source.extraction.text_path);
  if (!text_file) return std::unexpected(not_ready("Extracted text is missing."));
  auto text = TW_TRY(io::read_vault_utf8(vault_path, *text_file));

  // From the check of the fragments already stored to the last new candidate under the lock:
  // extractions racing on one source make each candidate once.
  auto lock = TW_TRY(VaultWriteLock::acquire(vault_path));
  auto stored = TW_TRY(load_story_candidates(vault_path));
  std::unordered_set<std::string> existing_fragment_ids;
  for (const auto& candidate : stored) {
    for (const auto& ref : candidate.source_refs) {
      if (ref.source_id == source_id) existing_fragment_ids.insert(ref.fragment_id);
    }
  }

  const std::string timestamp = now_rfc3339();
  std::uint64_t created = 0;
  std::vector<std::pair<fs::path, r::StoryCandidate>> made;
  // The document's form of its lines, where the import kept it.
  const import::LineMarks marks = import::read_line_marks(vault_path, source_id, text);
  const WorkHistoryScan scan = scan_work_history(text, marks);
  for (const WorkHistoryFragment& fragment : scan.fragments) {
    std::string fragment_id = candidate_fragment_id(fragment.line, fragment.text);
    if (existing_fragment_ids.contains(fragment_id)) continue;
    r::StoryCandidate candidate;
    candidate.schema_version = 1;
    candidate.candidate_id = new_id("candidate_");
    candidate.source_refs = {r::CandidateSourceRef{std::string{source_id}, std::move(fragment_id),
                                                   fragment.text}};
    candidate.candidate_type = r::CandidateType::resume_claim;
    candidate.status = r::CandidateStatus::new_;
    candidate.claim = fragment.text;
    candidate.context.skills = infer_candidate_skills(fragment.text);
    candidate.context.tools = detect_candidate_tools(fragment.text);
    candidate.context.metrics = detect_candidate_metrics(fragment.text);
    candidate.context.surrounding_heading = fragment.heading;
    candidate.missing_fields = candidate_missing_fields(
        fragment.text, !candidate.context.metrics.empty(), !candidate.context.tools.empty());
    candidate.created_at = timestamp;
    candidate.updated_at = timestamp;
    candidate.revision = 1;
    fs::path target = candidates_folder(vault_path) / (candidate.candidate_id + ".json");
    made.emplace_back(std::move(target), std::move(candidate));
    ++created;
  }
  std::vector<fs::path> targets;
  for (const auto& entry : made) targets.push_back(entry.first);
  TW_CHECK(lock.keep(targets));
  for (const auto& [target, candidate] : made) TW_CHECK(io::write_vault_json_atomic(vault_path, target, candidate));
  // The role blocks of a source extracted before were registered then, as its candidates' were.
  TW_CHECK(register_heading_employers(lock, vault_path, made, source_id, text,
                                      existing_fragment_ids.empty() ? scan.unstated_roles : std::vector<UnstatedRole>{}));
  // Whatever the reader made of the role blocks, what of them may name someone stays private.
  TW_CHECK(hold_role_block_text(lock, vault_path, source_id, text, held_role_block_spans(text, scan)));
  lock.commit();

  auto after = TW_TRY(load_story_candidates(vault_path));
  r::CandidateExtractionResult result;
  result.source_id = std::string{source_id};
  for (const auto& candidate : after) {
    if (cites_source(candidate, source_id)) result.candidates.push_back(summarize_story_candidate(candidate));
  }
  result.created_count = created;
  result.existing_count = result.candidates.size() > created ? result.candidates.size() - created : 0;
  if (created > 0) {
    result.message = "Created " + std::to_string(created) + " local story candidate" +
                     (created == 1 ? "" : "s") + " from work-history content.";
  } else if (result.candidates.empty()) {
    result.message = nothing_found_message(scan);
  } else {
    result.message =
        "No new local work-history candidates were found. Titles, summaries, skills, and other "
        "resume sections were ignored.";
  }
  return result;
}

std::expected<r::CandidateExtractionResult, AppError> extract_resume_candidates(
    const fs::path& vault_path, std::string_view source_id) {
  // Checked before the journal is started, so no journal folder appears in a folder that is
  // not a vault.
  if (io::vault_entry_kind(vault_path, vault_path / "vault.json") != io::EntryKind::file)
    return std::unexpected(AppError(ErrorKind::NotAVault));
  JournalMetadata details;
  details.emplace("sourceId", std::string{source_id});
  auto handle = TW_TRY(start_operation(vault_path, "extract_resume_candidates", std::move(details)));
  auto outcome = run_operation_step(handle, "parse_and_write_candidates", {}, [&] {
    return extract_work_history_candidates(vault_path, source_id);
  });
  auto finished = finish_operation(std::move(handle), std::move(outcome));
  if (!finished) return finished;
  TW_CHECK(sync_legacy_records(vault_path));
  return finished;
}

}  // namespace tw::services
