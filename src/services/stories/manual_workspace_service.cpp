/*
 * Turns one interview that is ready for synthesis or completed into a private folder of files for
 * an outside AI tool. The public entry checks the vault and the destination, opens a journaled
 * operation, runs the export and closes the operation with whatever outcome came back. Inside the
 * export, records are loaded and checked first, then text is composed and redacted, and only then
 * is anything created under the destination. Later steps lean on that order: the files, the counts
 * and the closing message are built from the redacted results.
 */
#include "services/stories/manual_workspace_service.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <system_error>

#include "core/ids.hpp"
#include "core/outcome.hpp"
#include "io_utils/json_file.hpp"
#include "io_utils/vault_file.hpp"
#include "io_utils/vault_place.hpp"
#include "io_utils/path_text.hpp"
#include "records/candidate/story_candidate.hpp"
#include "records/interview/interview_session.hpp"
#include "records/story_requests/story_requests.hpp"
#include "services/vault/operation_journal.hpp"
#include "services/privacy/egress_gate.hpp"
#include "services/stories/candidate_service.hpp"
#include "services/stories/story_text.hpp"
#include "services/stories/workspace_documents.hpp"

namespace tw::services {
namespace {

namespace fs = std::filesystem;
namespace r = tw::records;

AppError errno_error(int err, const fs::path& path) {
  return AppError::io(std::error_code(err, std::system_category()), path.string());
}

// Each package file is new inside the new folder; nothing planted there is followed.
std::expected<void, AppError> create_new_file(const fs::path& path, std::string_view bytes) {
  // O_EXCL makes an existing file an error instead of overwriting it, and mode 0600 leaves the
  // file readable by its owner only.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(errno_error(errno, path));
  std::size_t done = 0;
  // A write may accept fewer bytes than it was given, so the loop resumes at `done`: if 4096 of
  // 10000 bytes go out first, the next call starts at offset 4096 with 5904 left. Empty input
  // skips the loop and leaves an empty file.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      // A signal arrived before any byte was written, so the same range is tried again.
      if (errno == EINTR) continue;
      // Saved before the close, which may set errno itself and hide the reason the write failed.
      const int err = errno;
      ::close(fd);
      return std::unexpected(errno_error(err, path));
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) return std::unexpected(errno_error(errno, path));
  return {};
}

// Free-form JSON: keys in byte order at every level, two-space indentation, no final line feed.
std::expected<void, AppError> write_workspace_json(const fs::path& path, const nlohmann::json& value) {
  return create_new_file(path, json::write_value_pretty(value));
}

// UTC keeps folder names independent of the machine's time zone. The text is eight digits, a
// hyphen and six digits, 15 characters, so the buffer of 32 holds it with its terminator.
std::string utc_folder_time() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::gmtime_r(&now, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &tm);
  return text;
}

// "Manual Claude workspace created with ..."; a label that is itself a workspace ("your
// preferred AI workspace") reads "Manual workspace for your preferred AI created with ...".
std::string replacement_message(std::string_view label, std::uint64_t count) {
  constexpr std::string_view kWorkspace = " workspace";
  const std::string named = label.ends_with(kWorkspace)
                                ? "workspace for " + std::string(label.substr(0, label.size() - kWorkspace.size()))
                                : std::string(label) + " workspace";
  // Only a count of exactly 1 takes the singular; 0 reads "0 private-name replacements."
  return "Manual " + named + " created with " + std::to_string(count) + " private-name replacement" +
         (count == 1 ? "" : "s") + ".";
}

// The package leaves the vault for an outside tool: it goes only to an absolute folder (never
// one taken against the process's working folder) outside every vault, so it neither lands
// among the vault's own files nor is read back by a sync.
std::expected<void, AppError> check_workspace_output(const std::string& folder) {
  const fs::path output(folder);
  // An empty folder text is not absolute either, so it is refused here too.
  if (!output.is_absolute())
    return std::unexpected(AppError(ErrorKind::ManualWorkspace,
                                    "Choose a whole folder path for the workspace (one that starts with /), not a "
                                    "relative one."));
  if (io::enclosing_vault(output))
    return std::unexpected(AppError(ErrorKind::ManualWorkspace,
                                    "The workspace folder lies inside a Tellwick vault. Choose a folder outside every "
                                    "vault, such as your Documents or Desktop folder."));
  return {};
}

// Runs the export stage by stage, naming each stage in the journal before its work starts. It
// returns early on failure without finishing `op`; the caller does that with the returned outcome.
std::expected<r::ManualWorkspaceResult, AppError> export_workspace(const fs::path& vault,
                                                                    const r::CreateManualWorkspaceRequest& request,
                                                                    OperationHandle& op) {
  if (auto p = update_operation_progress(op, "loading_interview"); !p) return std::unexpected(p.error());
  // The id becomes a file name on the next line, so it must pass as a plain record name before it
  // is joined to the folder.
  if (!is_plain_record_name(request.interview_id)) return std::unexpected(AppError(ErrorKind::InterviewNotFound));
  const fs::path interview_path = interviews_folder(vault) / (request.interview_id + ".json");
  std::error_code ec;
  // Looked up before the read so that an absent interview is reported as not found rather than as
  // a file error.
  if (io::vault_entry_kind(vault, interview_path) == io::EntryKind::missing)
    return std::unexpected(AppError(ErrorKind::InterviewNotFound));
  auto interview = TW_TRY(io::read_vault_json<r::InterviewSession>(vault, interview_path));
  if (interview.status != r::InterviewStatus::ready_for_synthesis &&
      interview.status != r::InterviewStatus::completed)
    return std::unexpected(AppError(ErrorKind::ManualWorkspace,
                                    "Complete the current interview pass before exporting a synthesis workspace."));
  // Guards the `front()` below, which is undefined on an empty list. Only the first candidate is
  // exported, even when the interview lists more.
  if (interview.candidate_ids.empty()) return std::unexpected(AppError(ErrorKind::CandidateNotFound));
  auto candidate = TW_TRY(read_candidate_file(vault, interview.candidate_ids.front()));

  if (auto p = update_operation_progress(op, "assembling_context"); !p) return std::unexpected(p.error());
  const privacy::OutboundText context = compose_candidate_markdown(candidate, interview.turns);

  if (auto p = update_operation_progress(op, "privacy_preflight"); !p) return std::unexpected(p.error());
  // The mode, replacement count and warning count reported later come from this result alone; the
  // claim's separate pass contributes only its text.
  auto redacted = TW_TRY(privacy::redact_outbound(vault, context));
  // The claim alone through the same gate, so it carries the context's tokens.
  auto claim = TW_TRY(privacy::redact_outbound_value(vault, candidate.claim));
  const std::string mode(json::enum_text(redacted.result.mode));

  if (auto p = update_operation_progress(op, "creating_workspace"); !p) return std::unexpected(p.error());
  const fs::path output(request.output_directory);
  // A folder that already exists is no error here, unlike the package folder below, which must be
  // new.
  fs::create_directories(output, ec);
  if (ec) return std::unexpected(AppError::io(ec, output.string()));
  const std::string workspace_id = new_id("workspace_");
  // Two exports for the same target within one second share everything in this name but the suffix
  // taken from the workspace id.
  const std::string name = "tellwick-" + std::string(json::enum_text(request.target)) + "-" + utc_folder_time() + "-" +
                           workspace_folder_suffix(workspace_id);
  const fs::path package = output / name;
  // One mkdir: anything already at the path, a planted link included, refuses the export.
  if (::mkdir(package.c_str(), 0700) != 0) {
    // Only this case gets its own message; other failures, such as a missing permission, keep the
    // system's error and the path.
    if (errno == EEXIST)
      return std::unexpected(AppError(ErrorKind::ManualWorkspace, "The generated workspace folder already exists."));
    return std::unexpected(errno_error(errno, package));
  }

  if (auto p = update_operation_progress(op, "writing_workspace"); !p) return std::unexpected(p.error());
  nlohmann::json input = nlohmann::json::object();
  // Must stay the redacted text: `candidate.claim` still holds the wording from before the privacy
  // gate.
  input["candidateClaim"] = claim.text;
  input["candidateId"] = candidate.candidate_id;
  // A brace list of plain strings becomes a JSON array; the library builds an object only when
  // every item is itself a pair that starts with a string.
  input["evidenceRules"] = {"Do not invent missing facts, metrics, tools, employers, or outcomes.",
                            "Preserve stable private tokens exactly.", "Label user estimates and uncertain memories.",
                            "Return JSON matching response-schema.json."};
  input["interviewId"] = interview.interview_id;
  input["privacyMode"] = mode;
  input["schemaVersion"] = 1;
  input["task"] = "synthesize_story";
  input["workspaceId"] = workspace_id;
  if (auto w = create_new_file(package / "README.md", render_workspace_readme(request.target)); !w)
    return std::unexpected(w.error());
  if (auto w = create_new_file(package / "task.md", render_workspace_task(request.target)); !w)
    return std::unexpected(w.error());
  // Writes the gate's output, never `context`, which is still unredacted.
  if (auto w = create_new_file(package / "selected-context.md", redacted.text); !w) return std::unexpected(w.error());
  if (auto w = write_workspace_json(package / "structured-input.json", input); !w) return std::unexpected(w.error());
  if (auto w = write_workspace_json(package / "response-schema.json", build_response_schema()); !w)
    return std::unexpected(w.error());
  if (auto w = create_new_file(package / "privacy-summary.json", json::write_pretty(redacted.result)); !w)
    return std::unexpected(w.error());

  r::ManualWorkspaceResult result;
  result.workspace_id = workspace_id;
  result.workspace_path = io::path_to_lossy_string(package);
  result.target = request.target;
  result.privacy_mode = mode;
  result.replacement_count = redacted.result.replacement_count;
  result.warning_count = redacted.result.warning_review_item_ids.size();
  result.message = replacement_message(workspace_target_label(request.target), result.replacement_count);
  return result;
}

}  // namespace

// "workspace_ab12cd34ef56" gives "ab12cd34". "workspace_ab12" has only four characters after the
// underscore, so the whole id comes back, as it does for an id that ends in an underscore. Without
// any underscore the id itself is the part that gets cut.
std::string workspace_folder_suffix(std::string_view workspace_id) {
  const std::size_t at = workspace_id.rfind('_');
  const std::string_view tail = at == std::string_view::npos ? workspace_id : workspace_id.substr(at + 1);
  if (tail.size() < 8) return std::string(workspace_id);
  return std::string(tail.substr(0, 8));
}

// Both checks come before the operation starts, so a folder that is no vault or a refused
// destination leaves no journal entry.
std::expected<r::ManualWorkspaceResult, AppError> create_manual_workspace(const fs::path& vault,
                                                                          const r::CreateManualWorkspaceRequest& request) {
  if (io::vault_entry_kind(vault, vault / "vault.json") != io::EntryKind::file)
    return std::unexpected(AppError(ErrorKind::NotAVault));
  TW_CHECK(check_workspace_output(request.output_directory));
  JournalMetadata metadata{{"interviewId", request.interview_id},
                           {"target", std::string(json::enum_text(request.target))}};
  auto op = TW_TRY(start_operation(vault, "create_manual_workspace", std::move(metadata)));
  // Kept as a value rather than unwrapped with TW_TRY: an early return here would skip
  // `finish_operation`, which has to receive failures as well as results.
  auto outcome = export_workspace(vault, request, op);
  return finish_operation(std::move(op), std::move(outcome));
}

}  // namespace tw::services
