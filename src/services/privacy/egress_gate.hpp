#pragma once
// The egress gate: every text that leaves the machine (a cloud prompt, a manual workspace
// package, a discovery query) passes here, as the values the user wrote, before anything is
// serialised. The program's own words (instructions, headings, JSON keys) are never touched;
// each value is redacted as one text, so a name at a line start, after a tab or broken over a
// line is found as the reader sees it. An e-mail address or a phone number the registry does
// not know yet is registered as the entity scan registers it and leaves as its token.
//
//   privacy::OutboundText prompt;
//   prompt.fixed("Write about this:\n").value(topic.summary).fixed("\n\nInput JSON:\n").json(input);
//   auto sent = TW_TRY(privacy::redact_outbound(vault, prompt));   // sent.text, sent.result

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/app_error.hpp"
#include "services/privacy/redaction_service.hpp"

namespace tw::services::privacy {

// One outbound text as its pieces: the program's fixed words, the user's values, and JSON
// documents whose string values are the user's (keys and structure are the program's).
class OutboundText {
 public:
  enum class Kind { fixed, value, json };
  struct Piece {
    Kind kind;
    std::string text;      // fixed and value pieces
    nlohmann::json value;  // json pieces, written pretty (two-space indent)
  };

  OutboundText& fixed(std::string_view program_text);
  OutboundText& value(std::string_view user_text);
  OutboundText& json(nlohmann::json document);

  const std::vector<Piece>& pieces() const { return pieces_; }
  // The text as written, nothing redacted (a local provider, size limits). Fails only when a
  // JSON piece holds text that is not UTF-8.
  std::expected<std::string, AppError> plain() const;

 private:
  std::vector<Piece> pieces_;
};

// Reads vault.json, the registry and the review items afresh; refuses with
// provider_preflight_blocked while high-risk items are pending and the vault blocks on them.
// Registers unknown e-mail addresses and phone numbers of the values first (under the vault
// write lock), then replaces names and those forms by their tokens in every value. The result
// counts the replacements of all values together.
std::expected<RedactedExport, AppError> redact_outbound(const std::filesystem::path& vault_folder,
                                                        const OutboundText& text);

// One value alone through the gate (a discovery query, a claim).
std::expected<RedactedExport, AppError> redact_outbound_value(const std::filesystem::path& vault_folder,
                                                              std::string_view value);

}  // namespace tw::services::privacy
