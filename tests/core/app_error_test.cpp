/*
 * Pins down how an application error becomes what the page receives: a code, a message and an
 * optional detail. A table drives the kinds with fixed wording, and separate tests cover those
 * whose code or text comes from elsewhere. The rest check the escaping of quoted text, the JSON
 * form in both directions, and the limits on long outside values. Expected strings are written out
 * in full, so a change of wording or enum order shows up here.
 */
#include "core/app_error.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tw {
namespace {

// One row of expectations for a kind. The name serves twice, as the result of error_kind_name and
// as the start of the detail. When has_text is false, message is the complete sentence and the
// detail is the bare name.
struct KindCase {
  ErrorKind kind;
  const char* name;
  const char* code;
  const char* message;  // fixed message, or the prefix before the carried text
  bool has_text;
};

// Every kind in declared order with its code and message.
const std::vector<KindCase> kind_cases = {
    {ErrorKind::NotAVault, "NotAVault", "not_a_vault", "The selected folder is not a Tellwick vault.", false},
    {ErrorKind::VaultAlreadyExists, "VaultAlreadyExists", "vault_already_exists",
     "A Tellwick vault already exists in the selected folder.", false},
    {ErrorKind::InvalidSourceFile, "InvalidSourceFile", "invalid_source_file",
     "The selected source file does not exist or is not a file.", false},
    {ErrorKind::SourceNotFound, "SourceNotFound", "source_not_found", "The requested source record was not found.", false},
    {ErrorKind::SourceNotReady, "SourceNotReady", "source_not_ready", "This source is not ready for that operation: ", true},
    {ErrorKind::UnsupportedSourceType, "UnsupportedSourceType", "unsupported_source_type",
     "Tellwick does not support this source file type yet.", false},
    {ErrorKind::InvalidPath, "InvalidPath", "invalid_path",
     "The selected path cannot be represented safely inside the vault.", false},
    {ErrorKind::InvalidVault, "InvalidVault", "invalid_vault", "The vault record is invalid: ", true},
    {ErrorKind::DocumentExtraction, "DocumentExtraction", "document_extraction_failed",
     "Tellwick could not extract text from this document: ", true},
    {ErrorKind::CandidateNotFound, "CandidateNotFound", "candidate_not_found",
     "The requested story candidate was not found.", false},
    {ErrorKind::InterviewNotFound, "InterviewNotFound", "interview_not_found",
     "The requested interview session was not found.", false},
    {ErrorKind::InvalidInterviewAction, "InvalidInterviewAction", "invalid_interview_action",
     "This interview action is not valid: ", true},
    {ErrorKind::RoleNotFound, "RoleNotFound", "role_not_found", "The requested role record was not found.", false},
    {ErrorKind::RoleInferenceFailed, "RoleInferenceFailed", "role_inference_failed",
     "Tellwick could not infer a role from this employment-history heading: ", true},
    {ErrorKind::StoryNotFound, "StoryNotFound", "story_not_found", "The requested story record was not found.", false},
    {ErrorKind::InvalidStoryResponse, "InvalidStoryResponse", "invalid_story_response",
     "The story synthesis response is invalid: ", true},
    {ErrorKind::ReviewItemNotFound, "ReviewItemNotFound", "review_item_not_found",
     "The requested privacy review item was not found.", false},
    {ErrorKind::EntityNotFound, "EntityNotFound", "entity_not_found", "The selected private entity was not found.", false},
    {ErrorKind::InvalidReviewResolution, "InvalidReviewResolution", "invalid_review_resolution",
     "This privacy review resolution is not valid: ", true},
    {ErrorKind::ProviderPreflightBlocked, "ProviderPreflightBlocked", "provider_preflight_blocked",
     "This provider request is blocked by privacy preflight: ", true},
    {ErrorKind::ManualWorkspace, "ManualWorkspace", "manual_workspace_failed",
     "The manual workspace could not be created: ", true},
};

// Checks each table row through both routes to a message, the payload and app_error_message, which
// must agree for these kinds. That agreement does not hold for provider errors, which have their
// own test.
TEST(AppErrorTest, EveryFixedKindHasItsCodeMessageAndDetail) {
  for (const auto& c : kind_cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error_kind_name(c.kind), c.name);
    EXPECT_EQ(error_kind_code(c.kind), c.code);
    EXPECT_EQ(error_kind_has_text(c.kind), c.has_text);
    // Kinds that carry text get "x": InvalidVault then gives the message "The vault record is
    // invalid: x" and the detail InvalidVault("x"). The others get an empty string, so the same
    // concatenation below works for both.
    const std::string text = c.has_text ? "x" : "";
    const ErrorPayload p = to_error_payload(AppError(c.kind, text));
    EXPECT_EQ(p.code, c.code);
    EXPECT_EQ(p.message, std::string(c.message) + text);
    ASSERT_TRUE(p.detail.has_value());
    EXPECT_EQ(*p.detail, c.has_text ? std::string(c.name) + "(\"x\")" : std::string(c.name));
    EXPECT_EQ(app_error_message(AppError(c.kind, text)), p.message);
  }
}

// Ties the numeric value of each kind to its place in the table, whose 21 rows cover 0 to 20. The
// five kinds outside the table follow as 21 to 25, which makes the count 26. A new kind therefore
// needs changes here, and one placed in the middle shifts the numbers after it.
TEST(AppErrorTest, KindsAreDeclaredInOrder) {
  for (std::size_t i = 0; i < kind_cases.size(); ++i) {
    EXPECT_EQ(static_cast<std::size_t>(kind_cases[i].kind), i) << kind_cases[i].name;
  }
  EXPECT_EQ(static_cast<std::size_t>(ErrorKind::ProviderOperation), 21u);
  EXPECT_EQ(static_cast<std::size_t>(ErrorKind::Sqlite), 22u);
  EXPECT_EQ(static_cast<std::size_t>(ErrorKind::Io), 23u);
  EXPECT_EQ(static_cast<std::size_t>(ErrorKind::Json), 24u);
  EXPECT_EQ(static_cast<std::size_t>(ErrorKind::VaultBusy), 25u);
  EXPECT_EQ(error_kind_count, 26u);
}

TEST(AppErrorTest, VaultBusyIsAPlainRetryableMessage) {
  const ErrorPayload p = to_error_payload(AppError(ErrorKind::VaultBusy));
  EXPECT_EQ(p.code, "vault_busy");
  EXPECT_EQ(p.message, "Another Tellwick operation is still writing to this vault. Try again.");
  EXPECT_EQ(p.detail, std::optional<std::string>("VaultBusy"));
}

// The code and message are the caller's own and pass through unchanged, and the detail stays
// empty, unlike the table's kinds, which put at least their name there.
TEST(AppErrorTest, ProviderOperationKeepsItsOwnCodeAndMessage) {
  const AppError e = AppError::provider("secret_storage_failed", "The key could not be stored.");
  const ErrorPayload p = to_error_payload(e);
  EXPECT_EQ(p.code, "secret_storage_failed");
  EXPECT_EQ(p.message, "The key could not be stored.");
  EXPECT_FALSE(p.detail.has_value());
  // Only the message form used by services carries the prefix.
  EXPECT_EQ(app_error_message(e), "Provider operation failed: The key could not be stored.");
}

// For errors from SQLite, files and JSON, the message is a fixed prefix plus the lower layer's
// description. The number 5 given to the SQLite error does not appear in its message. The file
// error built from an error code appends the path after the system's text, while the one built
// from a string uses it as it is.
TEST(AppErrorTest, LowerLayerKindsCarryTheLowerDescription) {
  struct Case {
    AppError error;
    const char* code;
    const char* message;
    const char* detail_prefix;
  };
  const std::vector<Case> cases = {
      {AppError::sqlite(5, "database is locked"), "sqlite_error", "SQLite operation failed: database is locked", "Sqlite("},
      {AppError::io(std::make_error_code(std::errc::no_such_file_or_directory), "/v/x"), "io_error",
       "File operation failed: No such file or directory: /v/x", "Io("},
      {AppError::io("Permission denied"), "io_error", "File operation failed: Permission denied", "Io("},
      {AppError::json("expected value at line 1 column 1"), "json_error",
       "JSON operation failed: expected value at line 1 column 1", "Json("},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    const ErrorPayload p = to_error_payload(c.error);
    EXPECT_EQ(p.code, c.code);
    EXPECT_EQ(p.message, c.message);
    ASSERT_TRUE(p.detail.has_value());
    // Only the two ends of the detail are checked, so what stands between the brackets may change
    // without failing this test.
    EXPECT_TRUE(p.detail->starts_with(c.detail_prefix)) << *p.detail;
    EXPECT_TRUE(p.detail->ends_with(")")) << *p.detail;
  }
}

TEST(AppErrorTest, TextKeepsRawInMessageAndEscapedInDetail) {
  const ErrorPayload p = to_error_payload(AppError(ErrorKind::InvalidVault, "say \"hi\"\nnow"));
  EXPECT_EQ(p.message, "The vault record is invalid: say \"hi\"\nnow");
  // In the detail the text is quoted and escaped, so a quote becomes \" and the line break becomes
  // the two characters \n. The message above keeps the real line break.
  EXPECT_EQ(*p.detail, "InvalidVault(\"say \\\"hi\\\"\\nnow\")");
}

TEST(AppErrorTest, QuotedTextEscapes) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"", "\"\""},
      {"plain text", "\"plain text\""},
      {"back\\slash", "\"back\\\\slash\""},
      {"tab\there", "\"tab\\there\""},
      {"cr\rlf\n", "\"cr\\rlf\\n\""},
      {std::string("nul\0end", 7), "\"nul\\0end\""},
      {"bell\x07", "\"bell\\u{7}\""},
      {"del\x7f", "\"del\\u{7f}\""},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},           // printable non-ASCII stays
      {"\xc2\x85", "\"\\u{85}\""},                   // C1 control
      {"zw\xe2\x80\x8bsp", "\"zw\\u{200b}sp\""},     // zero-width space
      {"bad\xff", "\"bad\\u{ff}\""},                 // malformed byte on its own
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quoted_debug_text(c.in), c.out) << c.in;
  }
}

// The exact dumps fix the key order and show that a missing detail is written as null instead of
// being left out.
TEST(AppErrorTest, PayloadSerialisesWithAllThreeKeysInNameOrder) {
  const ErrorPayload with_detail = to_error_payload(AppError(ErrorKind::NotAVault));
  EXPECT_EQ(serialize_error_payload(with_detail).dump(),
            R"({"code":"not_a_vault","detail":"NotAVault","message":"The selected folder is not a Tellwick vault."})");
  const ErrorPayload none = to_error_payload(AppError::provider("timeout", "Too slow."));
  EXPECT_EQ(serialize_error_payload(none).dump(), R"({"code":"timeout","detail":null,"message":"Too slow."})");
  EXPECT_EQ(parse_error_payload(serialize_error_payload(with_detail)), with_detail);
  EXPECT_EQ(parse_error_payload(serialize_error_payload(none)), none);
  // Reading back is as strict: an object without the detail key is no payload, though one with a
  // null detail is.
  EXPECT_FALSE(parse_error_payload(nlohmann::json{{"code", "x"}, {"message", "y"}}).has_value());
}

// Outside values quoted in an error (ids, paths, URLs, names) come back by their first 200 bytes,
// cut between characters and marked with an ellipsis, in the message and the detail alike; the
// sentence around them stays whole.
TEST(AppErrorTest, OutsideValuesAreCutWhereverTheErrorIsBuilt) {
  const std::string ellipsis = "\xE2\x80\xA6";
  // One MiB without a space, so it counts as a single value and is far over the limit.
  const std::string id(1 << 20, 'x');
  // One ASCII byte, then two-byte letters: byte 200 falls inside a letter.
  std::string letters = "t";
  while (letters.size() < 4096) letters += "\xC3\xA9";
  // Four-byte characters: 200 bytes is a boundary.
  std::string emoji;
  while (emoji.size() < 4096) emoji += "\xF0\x9F\x99\x82";
  struct Case {
    const char* what;
    AppError error;
    std::string message;
  };
  // A value here is a run of text between spaces, which is why the full stop after the provider's
  // id and the colon after the file's id vanish with the cut. In letters, two-byte characters
  // start at odd offsets, so one covers bytes 199 and 200 and the cut falls back to 199. In emoji,
  // 50 characters of four bytes end exactly at 200. The excerpt already made is longer than 200
  // bytes with its ellipsis and colon, yet must not be cut again.
  const Case cases[] = {
      {"an id in a sentence", AppError(ErrorKind::InvalidVault, "Topic " + id + " was not found."),
       "The vault record is invalid: Topic " + std::string(200, 'x') + ellipsis + " was not found."},
      {"cut before a letter it would split", AppError(ErrorKind::InvalidVault, letters),
       "The vault record is invalid: " + letters.substr(0, 199) + ellipsis},
      {"cut on a boundary", AppError(ErrorKind::InvalidVault, emoji),
       "The vault record is invalid: " + emoji.substr(0, 200) + ellipsis},
      {"each value on its own", AppError(ErrorKind::InvalidVault, "from " + id + " to " + id),
       "The vault record is invalid: from " + std::string(200, 'x') + ellipsis + " to " + std::string(200, 'x') + ellipsis},
      {"a provider message", AppError::provider("invalid_structured_output", "Tried: " + id + "."),
       "Tried: " + std::string(200, 'x') + ellipsis},
      {"a file error", AppError::io("cannot read " + id + ": No such file or directory"),
       "File operation failed: cannot read " + std::string(200, 'x') + ellipsis + " No such file or directory"},
      // A value cut before it got here is left as it was.
      {"an excerpt already made", AppError::io("cannot read " + std::string(200, 'p') + ellipsis + ": denied"),
       "File operation failed: cannot read " + std::string(200, 'p') + ellipsis + ": denied"},
      {"a value of exactly 200 bytes", AppError(ErrorKind::InvalidVault, std::string(200, 'v')),
       "The vault record is invalid: " + std::string(200, 'v')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ErrorPayload p = to_error_payload(c.error);
    EXPECT_EQ(p.message, c.message);
    // The provider case has no detail, so it is checked by its message alone.
    if (p.detail) {
      EXPECT_LT(p.detail->size(), 1000u);
      // A run of 201 would mean the detail was built from the uncut text, even if the message was
      // cut properly.
      EXPECT_EQ(p.detail->find(std::string(201, 'x')), std::string::npos);
    }
  }
  // Words between spaces are short, so the whole text has a ceiling of its own.
  std::string words;
  while (words.size() < (1 << 20)) words += "word ";
  // Each word is 4 bytes, so the limit per value never applies and only the limit on the whole
  // text can shorten this. The bound of 1600 covers the finished message, with its fixed prefix
  // and the ellipsis.
  const ErrorPayload p = to_error_payload(AppError(ErrorKind::InvalidVault, words));
  EXPECT_LE(p.message.size(), 1600u);
  EXPECT_TRUE(p.message.ends_with(ellipsis));
  EXPECT_LE(p.detail->size(), 1600u);
  // So has the runtime's own text.
  EXPECT_LE(background_task_failure_payload(words).detail->size(), 1600u);
}

// The runtime's text goes into the detail as it is, without a kind name, brackets or quotes, while
// the code and message are fixed.
TEST(AppErrorTest, BackgroundTaskFailurePayload) {
  const ErrorPayload p = background_task_failure_payload("the task panicked: boom");
  EXPECT_EQ(p.code, "background_task_failed");
  EXPECT_EQ(p.message, "A background Tellwick operation stopped unexpectedly.");
  EXPECT_EQ(p.detail, "the task panicked: boom");
}

}  // namespace
}  // namespace tw
