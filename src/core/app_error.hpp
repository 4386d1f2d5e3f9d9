#pragma once
// The application error: every service reports failure as one AppError value; the command
// boundary turns it once into the ErrorPayload the front end receives.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include <nlohmann/json_fwd.hpp>

namespace tw {

// Declared order matters: the payload codes and diagnostic names follow it.
enum class ErrorKind : std::uint8_t {
  NotAVault,
  VaultAlreadyExists,
  InvalidSourceFile,
  SourceNotFound,
  SourceNotReady,
  UnsupportedSourceType,
  InvalidPath,
  InvalidVault,
  DocumentExtraction,
  CandidateNotFound,
  InterviewNotFound,
  InvalidInterviewAction,
  RoleNotFound,
  RoleInferenceFailed,
  StoryNotFound,
  InvalidStoryResponse,
  ReviewItemNotFound,
  EntityNotFound,
  InvalidReviewResolution,
  ProviderPreflightBlocked,
  ManualWorkspace,
  ProviderOperation,
  Sqlite,
  Io,
  Json,
  // Another writer held the vault (its write lock or the database) past the wait limit;
  // retrying later succeeds.
  VaultBusy,
};

inline constexpr std::size_t error_kind_count = 26;

// The name of a kind exactly as declared (used as the diagnostic text of plain kinds).
std::string_view error_kind_name(ErrorKind kind);
// The snake_case payload code of a kind (ProviderOperation answers its own code instead).
std::string_view error_kind_code(ErrorKind kind);
// True for the kinds that carry one reason text.
bool error_kind_has_text(ErrorKind kind);

class AppError {
 public:
  // Plain kinds and kinds carrying a text. For ProviderOperation, Sqlite, Io and Json use the
  // named constructors below.
  explicit AppError(ErrorKind kind, std::string text = {});

  static AppError provider(std::string code, std::string message);
  // A SQLite failure: the library's description (sqlite3_errmsg / sqlite3_errstr) and result code.
  static AppError sqlite(int result_code, std::string description);
  // A file-system or process failure from an error code, optionally naming what was touched.
  static AppError io(std::error_code ec, std::string_view context = {});
  static AppError io(std::string description);
  // A failure of the JSON reader or writer, with the library's description.
  static AppError json(std::string description);

  ErrorKind kind() const { return kind_; }
  // The reason text of a text kind; the message of ProviderOperation; the lower description
  // of Sqlite, Io, Json.
  const std::string& text() const { return text_; }
  // ProviderOperation only: its fixed code text.
  const std::string& provider_code() const { return code_; }
  // Sqlite only: the library's result code.
  int sqlite_code() const { return sqlite_code_; }

  // The diagnostic text used as the payload detail.
  std::string diagnostic() const;

  bool operator==(const AppError&) const = default;

 private:
  AppError() = default;
  ErrorKind kind_ = ErrorKind::NotAVault;
  std::string text_;
  std::string code_;
  int sqlite_code_ = 0;
};

// The user-facing message of an error.
std::string app_error_message(const AppError& error);

// The failure answer of a command.
struct ErrorPayload {
  std::string code;
  std::string message;
  std::optional<std::string> detail;

  bool operator==(const ErrorPayload&) const = default;
};

ErrorPayload to_error_payload(AppError error);
// Payload for a background task that failed abnormally or was cancelled; `description` is the
// runtime's text for what went wrong.
ErrorPayload background_task_failure_payload(std::string description);
// The payload as a JSON object with exactly code, detail, message (members ordered by name).
nlohmann::json serialize_error_payload(const ErrorPayload& payload);
// Reads a payload back from its JSON form (used by tests and the driver); nullopt if malformed.
std::optional<ErrorPayload> parse_error_payload(const nlohmann::json& value);

// Text between double quotes with \\ \" \t \r \n \0 escaped and other non-printable
// characters as \u{hex}.
std::string quoted_debug_text(std::string_view text);

}  // namespace tw
