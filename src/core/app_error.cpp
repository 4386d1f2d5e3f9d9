/*
 * Builds application errors and renders them in two forms: a sentence for the user and a
 * diagnostic for the payload detail. A table indexed by ErrorKind supplies the name, code and
 * sentence, and both renderers start from it. Reason texts are shortened when the error is built,
 * so later steps can join them without another bound. At the command boundary to_error_payload
 * combines code, message and diagnostic, and the JSON functions write that payload and read it
 * back.
 */
#include "core/app_error.hpp"
#include "core/error_text.hpp"
#include "json/utf8.hpp"

#include <array>
#include <cstdio>
#include <utility>

#include <nlohmann/json.hpp>

namespace tw {
namespace {

struct KindInfo {
  std::string_view name;
  std::string_view code;
  std::string_view message;  // fixed message, or the prefix before the carried text
  // Covers only the kinds whose text is a quoted reason. ProviderOperation, Sqlite, Io and Json
  // also carry text but are false here, because the renderers handle them by name.
  bool has_text;
};

// Row order must equal the enumerator order, since the kind's number is the index. A new kind
// needs an enumerator, a raised error_kind_count and a row at the same position. With a row
// missing, the array still compiles and its last entry has empty texts; with rows swapped, errors
// take each other's code and sentence.
constexpr std::array<KindInfo, error_kind_count> kinds{{
    {"NotAVault", "not_a_vault", "The selected folder is not a Tellwick vault.", false},
    {"VaultAlreadyExists", "vault_already_exists",
     "A Tellwick vault already exists in the selected folder.", false},
    {"InvalidSourceFile", "invalid_source_file",
     "The selected source file does not exist or is not a file.", false},
    {"SourceNotFound", "source_not_found", "The requested source record was not found.", false},
    {"SourceNotReady", "source_not_ready", "This source is not ready for that operation: ", true},
    {"UnsupportedSourceType", "unsupported_source_type",
     "Tellwick does not support this source file type yet.", false},
    {"InvalidPath", "invalid_path",
     "The selected path cannot be represented safely inside the vault.", false},
    {"InvalidVault", "invalid_vault", "The vault record is invalid: ", true},
    {"DocumentExtraction", "document_extraction_failed",
     "Tellwick could not extract text from this document: ", true},
    {"CandidateNotFound", "candidate_not_found", "The requested story candidate was not found.",
     false},
    {"InterviewNotFound", "interview_not_found",
     "The requested interview session was not found.", false},
    {"InvalidInterviewAction", "invalid_interview_action",
     "This interview action is not valid: ", true},
    {"RoleNotFound", "role_not_found", "The requested role record was not found.", false},
    {"RoleInferenceFailed", "role_inference_failed",
     "Tellwick could not infer a role from this employment-history heading: ", true},
    {"StoryNotFound", "story_not_found", "The requested story record was not found.", false},
    {"InvalidStoryResponse", "invalid_story_response",
     "The story synthesis response is invalid: ", true},
    {"ReviewItemNotFound", "review_item_not_found",
     "The requested privacy review item was not found.", false},
    {"EntityNotFound", "entity_not_found", "The selected private entity was not found.", false},
    {"InvalidReviewResolution", "invalid_review_resolution",
     "This privacy review resolution is not valid: ", true},
    {"ProviderPreflightBlocked", "provider_preflight_blocked",
     "This provider request is blocked by privacy preflight: ", true},
    {"ManualWorkspace", "manual_workspace_failed",
     "The manual workspace could not be created: ", true},
    {"ProviderOperation", "", "Provider operation failed: ", false},
    {"Sqlite", "sqlite_error", "SQLite operation failed: ", false},
    {"Io", "io_error", "File operation failed: ", false},
    {"Json", "json_error", "JSON operation failed: ", false},
    {"VaultBusy", "vault_busy", "Another Tellwick operation is still writing to this vault. Try again.", false},
}};

// No range check: the kind must be a declared enumerator.
const KindInfo& info(ErrorKind kind) { return kinds[static_cast<std::size_t>(kind)]; }

void append_hex_escape(std::string& out, std::uint32_t cp) {
  // Large enough for any 32-bit value: three characters of prefix, at most eight hex digits, the
  // closing brace and the terminator make 13.
  char buf[16];
  std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(cp));
  out += buf;
}

}  // namespace

std::string_view error_kind_name(ErrorKind kind) { return info(kind).name; }
// Empty for ProviderOperation, whose code lives in the error itself.
std::string_view error_kind_code(ErrorKind kind) { return info(kind).code; }
bool error_kind_has_text(ErrorKind kind) { return info(kind).has_text; }

// Every text is bounded here, once, so no value of a request reaches an answer whole.
AppError::AppError(ErrorKind kind, std::string text) : kind_(kind), text_(bound_error_text(std::move(text))) {}

AppError AppError::provider(std::string code, std::string message) {
  AppError e;
  e.kind_ = ErrorKind::ProviderOperation;
  // Stored as given; only the message is bounded.
  e.code_ = std::move(code);
  e.text_ = bound_error_text(std::move(message));
  return e;
}

AppError AppError::sqlite(int result_code, std::string description) {
  AppError e;
  e.kind_ = ErrorKind::Sqlite;
  e.sqlite_code_ = result_code;
  e.text_ = bound_error_text(std::move(description));
  return e;
}

AppError AppError::io(std::error_code ec, std::string_view context) {
  std::string description = ec.message();
  if (!context.empty()) {
    // The context is often a path from a request: named by its first bytes only.
    description += ": ";
    // With a context the text reads "description: context"; without one it is the system's message
    // alone.
    description += json::message_excerpt(context);
  }
  // Picks the string overload below, which sets the kind and bounds the joined text.
  return io(std::move(description));
}

AppError AppError::io(std::string description) {
  AppError e;
  e.kind_ = ErrorKind::Io;
  e.text_ = bound_error_text(std::move(description));
  return e;
}

AppError AppError::json(std::string description) {
  AppError e;
  e.kind_ = ErrorKind::Json;
  e.text_ = bound_error_text(std::move(description));
  return e;
}

// Always starts with the kind's name. A plain kind ends there, even if it was built with a text;
// InvalidVault with the text bad id gives InvalidVault("bad id").
std::string AppError::diagnostic() const {
  const auto& i = info(kind_);
  std::string out{i.name};
  switch (kind_) {
    case ErrorKind::ProviderOperation:
      out += " { code: ";
      out += quoted_debug_text(code_);
      out += ", message: ";
      out += quoted_debug_text(text_);
      out += " }";
      return out;
    case ErrorKind::Sqlite:
      out += "(";
      out += text_;
      // Code 5 with the text "database is locked" gives Sqlite(database is locked (code 5)). The
      // text is neither quoted nor escaped, and the same holds for Io and Json.
      out += " (code ";
      out += std::to_string(sqlite_code_);
      out += "))";
      return out;
    case ErrorKind::Io:
    case ErrorKind::Json:
      out += "(";
      out += text_;
      out += ")";
      return out;
    default:
      break;
  }
  if (i.has_text) {
    out += "(";
    out += quoted_debug_text(text_);
    out += ")";
  }
  return out;
}

std::string app_error_message(const AppError& error) {
  const auto& i = info(error.kind());
  // The four kinds are named because has_text is false for them, yet their table sentence is a
  // prefix that needs the text. InvalidVault with the text bad id gives "The vault record is
  // invalid: bad id".
  if (error.kind() == ErrorKind::ProviderOperation || error.kind() == ErrorKind::Sqlite ||
      error.kind() == ErrorKind::Io || error.kind() == ErrorKind::Json || i.has_text) {
    std::string out{i.message};
    out += error.text();
    return out;
  }
  // The one plain kind that may say why, after its fixed sentence.
  if (error.kind() == ErrorKind::InvalidSourceFile && !error.text().empty())
    return std::string{i.message} + " " + error.text();
  // Any other plain kind ignores a text it was given.
  return std::string{i.message};
}

ErrorPayload to_error_payload(AppError error) {
  if (error.kind() == ErrorKind::ProviderOperation) {
    // The provider's message is shown without the "Provider operation failed: " prefix, and there
    // is no detail. Going through the table instead would yield an empty code.
    return ErrorPayload{error.provider_code(), error.text(), std::nullopt};
  }
  return ErrorPayload{std::string{info(error.kind()).code}, app_error_message(error),
                      error.diagnostic()};
}

ErrorPayload background_task_failure_payload(std::string description) {
  // This code belongs to no ErrorKind, so the payload is built directly. The description never
  // passes through an AppError and is therefore bounded here.
  return ErrorPayload{"background_task_failed",
                      "A background Tellwick operation stopped unexpectedly.",
                      bound_error_text(std::move(description))};
}

nlohmann::json serialize_error_payload(const ErrorPayload& payload) {
  nlohmann::json out = nlohmann::json::object();
  out["code"] = payload.code;
  out["message"] = payload.message;
  // A missing detail is written as null, not left out, because parse_error_payload insists on all
  // three members.
  out["detail"] = payload.detail ? nlohmann::json(*payload.detail) : nlohmann::json(nullptr);
  return out;
}

std::optional<ErrorPayload> parse_error_payload(const nlohmann::json& value) {
  // Exactly three members, together with the three lookups below, rules out unknown extra ones.
  if (!value.is_object() || value.size() != 3) return std::nullopt;
  auto code = value.find("code");
  auto message = value.find("message");
  auto detail = value.find("detail");
  if (code == value.end() || message == value.end() || detail == value.end()) return std::nullopt;
  if (!code->is_string() || !message->is_string()) return std::nullopt;
  if (!detail->is_null() && !detail->is_string()) return std::nullopt;
  // A null detail stays nullopt, while an empty string stays an empty string, so both survive a
  // round trip through JSON.
  ErrorPayload p{code->get<std::string>(), message->get<std::string>(), std::nullopt};
  if (detail->is_string()) p.detail = detail->get<std::string>();
  return p;
}

std::string quoted_debug_text(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    // Decode one UTF-8 sequence; a malformed byte is escaped on its own.
    std::uint32_t cp = b;
    std::size_t len = 1;
    if (b >= 0x80) {
      // The lead byte's high bits give the sequence length. Zero marks a byte that cannot start
      // one, such as a stray continuation byte. The length test next keeps the loop from reading
      // past the end of a cut-off sequence.
      std::size_t need = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
      bool good = need != 0 && i + need <= text.size();
      if (good) {
        cp = need == 2 ? (b & 0x1F) : need == 3 ? (b & 0x0F) : (b & 0x07);
        for (std::size_t k = 1; k < need; ++k) {
          const auto c = static_cast<unsigned char>(text[i + k]);
          if ((c & 0xC0) != 0x80) {
            good = false;
            break;
          }
          // Each continuation byte adds six bits. For C3 A9 the lead leaves 3, and (3 << 6) | 0x29
          // is E9, which is printable and copied as its two original bytes.
          cp = (cp << 6) | (c & 0x3F);
        }
      }
      if (!good) {
        append_hex_escape(out, b);
        ++i;
        continue;
      }
      len = need;
    }
    switch (cp) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case 0: out += "\\0"; break;
      default:
        // Besides control characters, this escapes ones that would be invisible or reorder the
        // text around them: the soft hyphen, zero-width characters, line and paragraph separators,
        // direction controls and the byte order mark.
        if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0) || cp == 0xAD ||
            (cp >= 0x200B && cp <= 0x200F) || (cp >= 0x2028 && cp <= 0x202E) ||
            (cp >= 0x2060 && cp <= 0x2064) || cp == 0xFEFF) {
          append_hex_escape(out, cp);
        } else {
          out.append(text.substr(i, len));
        }
    }
    i += len;
  }
  out += '"';
  return out;
}

}  // namespace tw
