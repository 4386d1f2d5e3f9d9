// Voice evidence: candidates and their blocked reasons, idempotent creation with its snapshot,
// hash, link and audit row, previews, and the review's decision table.
#include <gtest/gtest.h>

#include <fstream>

#include "json/record.hpp"
#include "services/voice/voice_evidence.hpp"
#include "services/voice/voice_evidence_review.hpp"
#include "support/vault_builder.hpp"
#include "voice/voice_rows.hpp"

namespace tw::services::voice {
namespace {

using records::VoiceAuthorshipState;
using records::VoiceEvidenceDecision;
using records::VoiceEvidenceStatus;

// GoogleTest builds this fixture anew for each test, so no rows carry over between them. The vault
// is declared before rows because rows is opened on its path. Tests shape the database through
// rows and then call the services with only the vault path, so the two sides meet solely in what
// is stored on disk.
class VoiceEvidenceTest : public ::testing::Test {
 protected:
  testing::VaultBuilder vault;
  testing::TopicRows rows{vault.path()};

  // An active writing sample: captured text, or an extraction cache file when `cached` is given.
  void sample(const std::string& id, std::optional<std::string> captured, std::optional<std::string> cached = {},
              std::string imported_at = "2026-01-01T00:00:00+00:00") {
    // With an empty object here and no captured text, a sample has no text from either place.
    // Several tests build that and then overwrite extraction_json with a path of their own.
    std::string extraction = "{}";
    if (cached) {
      const auto folder = vault.path() / ".tellwick" / "extraction-cache";
      std::filesystem::create_directories(folder);
      // The stream is a temporary that closes at the end of this statement, so the file is
      // complete before any service reads it. Binary mode keeps the bytes as given, including the
      // invalid UTF-8 some tests pass.
      std::ofstream(folder / (id + ".txt"), std::ios::binary) << *cached;
      extraction = R"({"textPath":".tellwick/extraction-cache/)" + id + R"(.txt"})";
    }
    rows.source({.id = id, .source_type = "writing_sample", .display_name = "Sample " + id,
                 .source_origin = cached ? "imported_file" : "captured_text", .captured_text = captured,
                 .extraction_json = extraction});
    // The import time decides the place in the candidate list, which tests read by index. A test
    // that wants another lifecycle status has to set it after this call.
    rows.run("UPDATE sources SET lifecycle_status='active',imported_at=?2 WHERE source_id=?1", {id, imported_at});
  }
  // Taken before and after a call, this count shows that a refusal or a repeat left no audit row.
  std::int64_t audit_count() { return rows.number("SELECT COUNT(*) FROM audit_events"); }
  // Uses EXPECT because the ASSERT macros only work in functions returning void. On failure the
  // test is marked failed and goes on with a default view.
  records::VoiceEvidenceView created(const std::string& source_id) {
    auto made = create_voice_evidence_from_source(vault.path(), source_id);
    EXPECT_TRUE(made.has_value()) << (made ? "" : app_error_message(made.error()));
    return made ? made->voice_evidence : records::VoiceEvidenceView{};
  }
};

TEST(VoicePreview, CollapsesWhiteSpaceAndCutsByCharacters) {
  // White space at both ends is dropped and the inner run of space, tab and newline becomes one
  // space.
  EXPECT_EQ(preview_text("  a \t\n b  ", 360), "a b");
  // The limit is inclusive: 360 characters pass unchanged, while 361 are cut to 357 so that the
  // three dots bring the result back to exactly 360.
  EXPECT_EQ(preview_text(std::string(360, 'x'), 360), std::string(360, 'x'));
  EXPECT_EQ(preview_text(std::string(361, 'x'), 360), std::string(357, 'x') + "...");
  std::string accented;
  // Each of these characters takes two bytes in UTF-8, so 400 of them are 800 bytes. The expected
  // cut keeps 357 whole characters, or 714 bytes, which a limit counted in bytes would not.
  for (int i = 0; i < 400; ++i) accented += "\xc3\xa9";
  std::string expected;
  for (int i = 0; i < 357; ++i) expected += "\xc3\xa9";
  EXPECT_EQ(preview_text(accented, 360), expected + "...");
  // Five characters against a limit of four: 4 - 3 leaves room for one character before the dots.
  EXPECT_EQ(preview_text("ab cd", 4), "a...");
  EXPECT_EQ(text_content_hash(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST_F(VoiceEvidenceTest, CandidatesShowTheirBlockedReasons) {
  // The import times fall from source_a to source_e, so the newest-first list puts them at indexes
  // 0 to 4 in that order.
  sample("source_a", "My own words.", {}, "2026-01-03T00:00:00+00:00");
  // Text of nothing but white space counts as no text.
  sample("source_b", std::string{"  \n"}, {}, "2026-01-02T00:00:00+00:00");
  sample("source_c", std::nullopt, {}, "2026-01-01T00:00:00+00:00");
  // The cache path leads to a file that does not exist. Listing turns that into a blocked reason
  // for this one row, whereas creating from such a source returns an Io error.
  rows.run("UPDATE sources SET extraction_json='{\"textPath\":\".tellwick/extraction-cache/missing.txt\"}' "
           "WHERE source_id=?1",
           {"source_c"});
  sample("source_d", "external", {}, "2025-01-01T00:00:00+00:00");
  // source_d has usable text, so its blocked reason can only come from the target context captured
  // here.
  rows.capture_target_context("target_1", "source_d", "Job", "2026-01-01T00:00:00+00:00");
  // These bytes are not valid UTF-8. The listing reports the text as unavailable instead of
  // failing as a whole.
  sample("source_e", std::nullopt, std::string{"\xff\xfe bad"}, "2024-01-01T00:00:00+00:00");
  sample("source_archived", "hidden");
  rows.exec("UPDATE sources SET lifecycle_status='archived' WHERE source_id='source_archived'");
  auto listed = list_voice_source_candidates(vault.path());
  ASSERT_TRUE(listed.has_value());
  // Five rows are source_a to source_e without the archived one. The check is fatal because the
  // lines below index into the list.
  ASSERT_EQ(listed->size(), 5u);
  EXPECT_EQ((*listed)[0].source_id, "source_a");
  EXPECT_EQ((*listed)[0].blocked_reason, std::nullopt);
  EXPECT_EQ((*listed)[0].text_preview, "My own words.");
  EXPECT_EQ((*listed)[1].blocked_reason, std::optional<std::string>{"source_text_unavailable"});
  EXPECT_EQ((*listed)[2].blocked_reason, std::optional<std::string>{"source_text_unavailable"});
  EXPECT_EQ((*listed)[3].blocked_reason, std::optional<std::string>{"target_context_source_prohibited"});
  EXPECT_EQ((*listed)[4].blocked_reason, std::optional<std::string>{"source_text_unavailable"});
  // Both keys must be present with the value null, in this order, and not be left out of the JSON.
  EXPECT_EQ(json::write_compact((*listed)[0]).find(R"("voiceEvidenceId":null,"blockedReason":null)") !=
                std::string::npos,
            true);
  // The archived sample is not listed but can still be taken.
  EXPECT_TRUE(create_voice_evidence_from_source(vault.path(), "source_archived").has_value());
}

TEST_F(VoiceEvidenceTest, CreationSnapshotsTheWholeTextOnce) {
  // The outer spaces and the newline tell the two uses of the text apart: the preview trims them,
  // while the snapshot and its hash keep them.
  sample("source_a", std::string{"  Keep my spacing.\n"});
  auto made = create_voice_evidence_from_source(vault.path(), "source_a");
  ASSERT_TRUE(made.has_value());
  EXPECT_TRUE(made->created);
  const auto& view = made->voice_evidence;
  EXPECT_TRUE(view.voice_evidence_id.starts_with("voice_evidence_"));
  EXPECT_EQ(view.status, VoiceEvidenceStatus::pending);
  EXPECT_EQ(view.authorship_state, VoiceAuthorshipState::unknown);
  EXPECT_EQ(view.eligibility_reason, "authorship_and_approval_required");
  EXPECT_EQ(view.text_preview, "Keep my spacing.");
  EXPECT_EQ(view.source_display_name, "Sample source_a");
  // No WHERE clause is needed in these queries because the vault holds a single evidence record.
  EXPECT_EQ(rows.text("SELECT text_snapshot FROM voice_evidence"), "  Keep my spacing.\n");
  EXPECT_EQ(rows.text("SELECT content_hash FROM voice_evidence"), text_content_hash("  Keep my spacing.\n"));
  // The JSON is compared as text, so the key order is part of what is checked, here and for the
  // audit details below.
  EXPECT_EQ(rows.text("SELECT provenance_json FROM voice_evidence"),
            R"({"creationActor":"user","sourceId":"source_a","sourceRole":"writing_sample","voiceTraining":"pending"})");
  EXPECT_EQ(rows.text("SELECT from_id||' '||relationship_type||' '||to_type||' '||to_id FROM record_relationships"),
            view.voice_evidence_id + " voice_evidence_source source source_a");
  EXPECT_EQ(rows.text("SELECT details_json FROM audit_events WHERE event_type='voice_evidence_candidate_created'"),
            R"({"sourceId":"source_a","status":"pending"})");
  const auto events = audit_count();
  // The source's text changes after creation, yet the second call must return the same view with
  // created false. The existing record is therefore found before the source text is needed, and
  // the snapshot does not follow later edits.
  rows.exec("UPDATE sources SET captured_text='' WHERE source_id='source_a'");
  auto again = create_voice_evidence_from_source(vault.path(), "source_a");
  ASSERT_TRUE(again.has_value());
  EXPECT_FALSE(again->created);
  EXPECT_EQ(again->voice_evidence, view);
  EXPECT_EQ(audit_count(), events);
  // A target context made since then wins over the existing record.
  rows.capture_target_context("target_1", "source_a", "Job", "2026-01-01T00:00:00+00:00");
  // The same call succeeded a moment ago, so the target context check has to run before the lookup
  // of an existing record.
  auto refused = create_voice_evidence_from_source(vault.path(), "source_a");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text(), "Target Context is external opportunity/audience context and cannot become Voice Evidence.");
  auto listed = list_voice_source_candidates(vault.path());
  ASSERT_TRUE(listed.has_value());
  // A source can carry both an evidence id and a blocked reason; the block does not hide the
  // record made earlier.
  EXPECT_EQ((*listed)[0].voice_evidence_id, std::optional{view.voice_evidence_id});
  EXPECT_EQ((*listed)[0].blocked_reason, std::optional<std::string>{"target_context_source_prohibited"});
}

TEST_F(VoiceEvidenceTest, CreationRefusalsWriteNothing) {
  // Inserted directly and not through sample(), so it lacks the writing sample type. It does have
  // text, which leaves the type as the cause of the refusal.
  rows.source({.id = "source_plain", .captured_text = std::string{"text"}});
  sample("source_blank", std::string{" \t"});
  sample("source_missing", std::nullopt);
  // This path stays inside the vault and merely has no file behind it, so it gives Io. The paths
  // that leave the vault give InvalidPath.
  rows.exec("UPDATE sources SET extraction_json='{\"textPath\":\"nowhere.txt\"}' WHERE source_id='source_missing'");
  sample("source_parent", std::nullopt);
  // The first \"..\" only undoes \"a\"; the second one climbs above the vault.
  rows.exec("UPDATE sources SET extraction_json='{\"textPath\":\"a/../../x.txt\"}' WHERE source_id='source_parent'");
  sample("source_absolute", std::nullopt);
  rows.exec("UPDATE sources SET extraction_json='{\"textPath\":\"/etc/hostname\"}' WHERE source_id='source_absolute'");
  sample("source_drive", std::nullopt);
  // The four backslashes become two in the SQL text and one after JSON decoding, so the path under
  // test is C:\x.txt. It must be refused on every platform, including those where a drive letter
  // has no meaning.
  rows.exec("UPDATE sources SET extraction_json='{\"textPath\":\"C:\\\\x.txt\"}' WHERE source_id='source_drive'");
  sample("source_link", std::nullopt);
  // The link leads to a real folder with a readable file in it, so following it would succeed. The
  // refusal can then only come from the check for links.
  std::filesystem::create_directory_symlink(vault.scratch(), vault.path() / "outside");
  { std::ofstream(vault.scratch() / "secret.txt") << "outside text"; }
  rows.exec("UPDATE sources SET extraction_json='{\"textPath\":\"outside/secret.txt\"}' WHERE source_id='source_link'");
  sample("source_badjson", std::nullopt);
  rows.exec("UPDATE sources SET extraction_json='not json' WHERE source_id='source_badjson'");
  // The byte c3 opens a two-byte sequence and \"(\" cannot continue it, so the file exists but
  // does not decode. Creation reports Io where the listing would only block the row.
  sample("source_utf8", std::nullopt, std::string{"\xc3("});
  // An empty text means that only the error kind is compared for that case.
  struct Case {
    std::string source;
    ErrorKind kind;
    std::string text;
  };
  // The id with a leading space shows that ids are matched exactly: if it were trimmed, it would
  // find source_blank and give SourceNotReady instead of SourceNotFound.
  const std::vector<Case> cases = {
      {"source_none", ErrorKind::SourceNotFound, ""},
      {" source_blank", ErrorKind::SourceNotFound, ""},
      {"source_plain", ErrorKind::SourceNotReady,
       "Only a Source explicitly typed as a writing sample can enter Voice Evidence review."},
      {"source_blank", ErrorKind::SourceNotReady,
       "This writing sample has no attributable text available for Voice Evidence review."},
      {"source_badjson", ErrorKind::SourceNotReady,
       "This writing sample has no attributable text available for Voice Evidence review."},
      {"source_missing", ErrorKind::Io, ""},
      {"source_utf8", ErrorKind::Io, ""},
      {"source_parent", ErrorKind::InvalidPath, ""},
      {"source_absolute", ErrorKind::InvalidPath, ""},
      {"source_drive", ErrorKind::InvalidPath, ""},
      // A link below the vault is refused by name, never followed.
      {"source_link", ErrorKind::Io, "outside: is a symbolic link; links inside a vault are not followed"},
  };
  for (const auto& c : cases) {
    auto made = create_voice_evidence_from_source(vault.path(), c.source);
    ASSERT_FALSE(made.has_value()) << c.source;
    EXPECT_EQ(made.error().kind(), c.kind) << c.source;
    if (!c.text.empty()) {
      EXPECT_EQ(made.error().text(), c.text) << c.source;
    }
  }
  // Checked once after all cases, so a partial write by any of them would show. The audit count of
  // zero also relies on the setup helpers writing no audit rows.
  EXPECT_EQ(rows.number("SELECT COUNT(*) FROM voice_evidence"), 0);
  EXPECT_EQ(rows.number("SELECT COUNT(*) FROM record_relationships"), 0);
  EXPECT_EQ(audit_count(), 0);
}

TEST_F(VoiceEvidenceTest, ACurrentDirectoryPrefixAndALongCacheFileWork) {
  std::string long_text(20000, 'w');
  sample("source_a", std::nullopt, long_text);
  // The leading \"./\" must resolve to the same cache file. The update needs no WHERE clause
  // because this vault has one source.
  rows.exec("UPDATE sources SET extraction_json='{\"textPath\":\"./.tellwick/extraction-cache/source_a.txt\"}'");
  const auto view = created("source_a");
  // The text is plain ASCII, so bytes equal characters: 697 letters and three dots make 700. The
  // snapshot below still holds all 20000.
  EXPECT_EQ(view.text_preview.size(), 700u);
  EXPECT_TRUE(view.text_preview.ends_with("..."));
  EXPECT_EQ(rows.number("SELECT length(text_snapshot) FROM voice_evidence"), 20000);
}

TEST_F(VoiceEvidenceTest, ReviewFollowsTheDecisionTable) {
  using A = VoiceAuthorshipState;
  using D = VoiceEvidenceDecision;
  using S = VoiceEvidenceStatus;
  struct Case {
    D decision;
    A authorship;
    std::optional<S> status;  // none: refused
    std::string reason;
  };
  // Approving model or external text is not an error: the review is stored with the status
  // rejected. Rejecting such text keeps the reason tied to its origin, while retiring gives the
  // same reason whatever the authorship.
  const std::vector<Case> cases = {
      {D::approve, A::unknown, std::nullopt, ""},
      {D::approve, A::user_authored, S::eligible, "user_authored_and_approved"},
      {D::approve, A::user_edited_model, S::eligible, "user_edited_model_and_approved"},
      {D::approve, A::model_generated, S::rejected, "raw_model_output_prohibited"},
      {D::approve, A::external_author, S::rejected, "external_author_prohibited"},
      {D::reject, A::model_generated, S::rejected, "raw_model_output_prohibited"},
      {D::reject, A::external_author, S::rejected, "external_author_prohibited"},
      {D::reject, A::unknown, S::rejected, "user_rejected"},
      {D::reject, A::user_authored, S::rejected, "user_rejected"},
      {D::retire, A::unknown, S::retired, "user_retired"},
      {D::retire, A::model_generated, S::retired, "user_retired"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each case needs its own source, because creating again from the same one would return the
    // record already reviewed by an earlier case.
    const std::string id = "source_" + std::to_string(n++);
    sample(id, "text " + id);
    const auto view = created(id);
    // Counted after creation, so that the audit row of the creation itself is not mistaken for one
    // written by the review.
    const auto events = audit_count();
    auto reviewed = review_voice_evidence(vault.path(), {view.voice_evidence_id, c.authorship, c.decision});
    const std::string label = std::string{json::enum_text(c.decision)} + "/" + std::string{json::enum_text(c.authorship)};
    if (!c.status) {
      ASSERT_FALSE(reviewed.has_value()) << label;
      EXPECT_EQ(reviewed.error().text(),
                "Authorship must be explicitly established before Voice Evidence can become eligible.");
      EXPECT_EQ(audit_count(), events);
      continue;
    }
    ASSERT_TRUE(reviewed.has_value()) << label;
    EXPECT_EQ(reviewed->status, *c.status) << label;
    EXPECT_EQ(reviewed->eligibility_reason, c.reason) << label;
    EXPECT_EQ(reviewed->authorship_state, c.authorship) << label;
    // One review takes a new record to revision 2, and the audit details below carry the same
    // number.
    EXPECT_EQ(reviewed->revision, 2u);
    // The approval time follows the resulting status and not the decision: approving model text
    // ends as rejected and leaves it unset.
    EXPECT_EQ(reviewed->approved_at.has_value(), *c.status == S::eligible) << label;
    // The highest rowid is the audit row just written. For an approved user_authored record it
    // goes from beforeStatus pending to afterStatus eligible.
    EXPECT_EQ(rows.text("SELECT details_json FROM audit_events ORDER BY rowid DESC LIMIT 1"),
              R"({"afterStatus":")" + std::string{json::enum_text(*c.status)} + R"(","authorshipState":")" +
                  std::string{json::enum_text(c.authorship)} + R"(","beforeStatus":"pending","decision":")" +
                  std::string{json::enum_text(c.decision)} + R"(","eligibilityReason":")" + c.reason +
                  R"(","revision":2})");
  }
}

TEST_F(VoiceEvidenceTest, AuthorshipIsAssertedOnceAndRetiredIsFinal) {
  sample("source_a", "text");
  const auto view = created("source_a");
  const std::string& id = view.voice_evidence_id;
  // Rejecting with unknown authorship asserts nothing about the origin, and rejected is not final.
  // Both have to hold for the approval that follows to succeed.
  auto rejected = review_voice_evidence(vault.path(), {id, VoiceAuthorshipState::unknown, VoiceEvidenceDecision::reject});
  ASSERT_TRUE(rejected.has_value());
  auto approved =
      review_voice_evidence(vault.path(), {id, VoiceAuthorshipState::user_authored, VoiceEvidenceDecision::approve});
  ASSERT_TRUE(approved.has_value());
  EXPECT_EQ(approved->status, VoiceEvidenceStatus::eligible);
  // Once user_authored is stored, a different authorship is refused even along with a retirement.
  // The next call succeeds because it repeats the stored value.
  auto rewrite =
      review_voice_evidence(vault.path(), {id, VoiceAuthorshipState::external_author, VoiceEvidenceDecision::retire});
  ASSERT_FALSE(rewrite.has_value());
  EXPECT_EQ(rewrite.error().text(),
            "Voice Evidence authorship provenance is immutable once explicitly asserted. Retire the record rather than "
            "rewriting its origin.");
  auto retired =
      review_voice_evidence(vault.path(), {id, VoiceAuthorshipState::user_authored, VoiceEvidenceDecision::retire});
  ASSERT_TRUE(retired.has_value());
  // Retiring clears the approval time that the earlier approval had set.
  EXPECT_EQ(retired->approved_at, std::nullopt);
  const auto events = audit_count();
  // A second retirement is refused like the other decisions, so it is not treated as a harmless
  // repeat, and none of the three adds an audit row.
  for (auto decision : {VoiceEvidenceDecision::approve, VoiceEvidenceDecision::reject, VoiceEvidenceDecision::retire}) {
    auto refused = review_voice_evidence(vault.path(), {id, VoiceAuthorshipState::user_authored, decision});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().text(), "Retired Voice Evidence cannot be reactivated through the normal review path.");
  }
  EXPECT_EQ(audit_count(), events);
  // Lookup does not trim the id. The message repeats it as given, hence the two spaces in the
  // expected text.
  auto missing = get_voice_evidence(vault.path(), " " + id);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().text(), "Voice Evidence  " + id + " was not found.");
}

TEST_F(VoiceEvidenceTest, RevisionIsHeldAtItsCeilingAndHostileRowsFailCleanly) {
  sample("source_a", "text");
  const auto view = created("source_a");
  // This is 2^32 - 1, the largest value of the 32-bit revision. The review must still go through
  // and leave it there; a plain increment would wrap to 0.
  rows.exec("UPDATE voice_evidence SET revision=4294967295");
  auto reviewed =
      review_voice_evidence(vault.path(), {view.voice_evidence_id, VoiceAuthorshipState::user_authored,
                                           VoiceEvidenceDecision::approve});
  ASSERT_TRUE(reviewed.has_value());
  EXPECT_EQ(reviewed->revision, 4294967295u);
  // An unknown status in one row fails the whole list. The review gives the same message, so it
  // reads the stored status before it applies a decision.
  rows.exec("UPDATE voice_evidence SET status='glowing'");
  auto listed = list_voice_evidence(vault.path());
  ASSERT_FALSE(listed.has_value());
  EXPECT_EQ(listed.error().text(), "Unknown Voice Evidence status glowing.");
  auto review = review_voice_evidence(vault.path(), {view.voice_evidence_id, VoiceAuthorshipState::user_authored,
                                                     VoiceEvidenceDecision::approve});
  EXPECT_EQ(review.error().text(), "Unknown Voice Evidence status glowing.");
  // One more than a 32-bit value can hold. The status is valid again, so the failure comes from
  // the revision, which must be refused and not cut down to 0.
  rows.exec("UPDATE voice_evidence SET status='pending', revision=4294967296");
  EXPECT_EQ(list_voice_evidence(vault.path()).error().kind(), ErrorKind::Sqlite);
}

TEST_F(VoiceEvidenceTest, ListNewestChangeFirstAndSourceGoneIsNotFound) {
  sample("source_a", "a");
  sample("source_b", "b");
  const auto a = created("source_a");
  const auto b = created("source_b");
  // b was created last, so sorting by newest creation would put it first. Moving only a's
  // updated_at ahead shows which column decides.
  rows.run("UPDATE voice_evidence SET updated_at='2030-01-01' WHERE voice_evidence_id=?1", {a.voice_evidence_id});
  auto listed = list_voice_evidence(vault.path());
  ASSERT_TRUE(listed.has_value());
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0].voice_evidence_id, a.voice_evidence_id);
  // The evidence still refers to source_b, so the delete needs enforcement switched off. In SQLite
  // this setting applies to this connection only.
  rows.exec("PRAGMA foreign_keys=OFF");
  rows.exec("DELETE FROM sources WHERE source_id='source_b'");
  // The evidence row is still stored, but without its source the lookup answers as if the record
  // did not exist.
  auto gone = get_voice_evidence(vault.path(), b.voice_evidence_id);
  ASSERT_FALSE(gone.has_value());
  EXPECT_EQ(gone.error().text(), "Voice Evidence " + b.voice_evidence_id + " was not found.");
}

}  // namespace
}  // namespace tw::services::voice
