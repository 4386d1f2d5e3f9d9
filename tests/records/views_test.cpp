// Command answer views: exact compact texts, with every key present and nulls for empty values.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "json/record.hpp"
#include "records/providers/provider_views.hpp"
#include "records/views/capture_views.hpp"
#include "records/views/source_views.hpp"
#include "records/views/story_views.hpp"

namespace tw::records {
namespace {

// Baseline source for the cases below. The list stops after the ninth member, so extraction_error
// takes its default, and the expected text shows that default as null next to the explicit nullopt
// for the duplicate.
SourceListItemView source_item() {
  return {"source_1", SourceType::writing_sample, "Essay", "sources/writing-samples/essay.md", "essay.md",
          "2026-03-01T09:00:00Z", ExtractionStatus::complete, PrivacyScanStatus::needs_review, std::nullopt};
}

// Baseline story without a role. Members are set by name, and the role id, role title,
// organization name, metrics and outcomes are left alone, so the expected null and [] values also
// check the defaults of the type.
StorySummaryView story_view() {
  StorySummaryView s;
  s.story_id = "story_1";
  s.title = "Cut build time";
  s.status = StoryStatus::ready_for_review;
  s.story_type = StoryType::technical_delivery;
  s.summary = "s";
  s.privacy_scan_status = PrivacyScanStatus::complete;
  s.updated_at = "u";
  // The largest unsigned 32-bit value, which must appear as 4294967295 and not wrap to a negative
  // number.
  s.revision = 4294967295u;
  return s;
}

// One table covers the answer types of several headers. The helper functions return a new value on
// each call, so the changed copies made here do not leak into the cases that use the plain
// baseline.
TEST(Views, CompactTexts) {
  struct Case {
    std::string name;
    // Filled while the table is being built, so the values are all written before the first
    // comparison. Keeping the result as text lets one table hold answers of unrelated types.
    std::string got;
    std::string text;
  };
  // A copy with both optional texts filled in. It is used nested inside the import result, so the
  // same member list is seen once with nulls at the top level and once with texts one level down.
  auto dup = source_item();
  dup.duplicate_of_source_id = "source_0";
  dup.extraction_error = "Could not read.";
  // Fills exactly the members that the baseline leaves at their defaults, to show the same keys in
  // the same places with real values.
  auto full_story = story_view();
  full_story.role_id = "role_1";
  full_story.role_title = "Engineer";
  // The square brackets are ordinary characters inside a text and must come out without escaping.
  full_story.organization_name = "[EMPLOYER_1]";
  full_story.metrics = {"40%", "2x"};
  full_story.outcomes = {"faster"};
  // The enumerator ends in an underscore because "new" is a C++ keyword, yet the text written is
  // "new". The two neighbouring lists differ on purpose: missingFields holds "result" and metrics
  // is empty, so a swap of the two would show.
  CandidateListItem cand{"candidate_1", "source_1", CandidateStatus::new_, "Led \"X\"", std::nullopt, {"result"}, {}, "c"};
  // Unset optionals are mostly written as null, but roleWarning behaves differently: the first
  // story import has no such key, and it appears only in the case that passes "No role.". The
  // existing count 18446744073709551615 is the largest unsigned 64-bit value and would change if
  // it went through a signed or floating type. Slashes in paths are not escaped. The two templated
  // results are filled with provider views as payload, which shows that the outer keys,
  // development and voiceEvidence, do not depend on the payload type.
  const std::vector<Case> cases = {
      {"source item without duplicate", json::write_compact(source_item()),
       R"({"sourceId":"source_1","sourceType":"writing_sample","displayName":"Essay","storedPath":"sources/writing-samples/essay.md",)"
       R"("originalFileName":"essay.md","importedAt":"2026-03-01T09:00:00Z","extractionStatus":"complete",)"
       R"("privacyScanStatus":"needs_review","duplicateOfSourceId":null,"extractionError":null})"},
      {"import result", json::write_compact(ImportSourceResult{dup, false, true, "Already imported."}),
       R"({"source":{"sourceId":"source_1","sourceType":"writing_sample","displayName":"Essay","storedPath":"sources/writing-samples/essay.md",)"
       R"("originalFileName":"essay.md","importedAt":"2026-03-01T09:00:00Z","extractionStatus":"complete",)"
       R"("privacyScanStatus":"needs_review","duplicateOfSourceId":"source_0","extractionError":"Could not read."},"created":false,"duplicateDetected":true,"message":"Already imported."})"},
      {"story without role", json::write_compact(story_view()),
       R"({"storyId":"story_1","title":"Cut build time","status":"ready_for_review","storyType":"technical_delivery","summary":"s",)"
       R"("roleId":null,"roleTitle":null,"organizationName":null,"metrics":[],"outcomes":[],"privacyScanStatus":"complete",)"
       R"("updatedAt":"u","revision":4294967295})"},
      {"story import", json::write_compact(StoryImportResult{full_story, true, "Imported."}),
       R"({"story":{"storyId":"story_1","title":"Cut build time","status":"ready_for_review","storyType":"technical_delivery","summary":"s",)"
       R"("roleId":"role_1","roleTitle":"Engineer","organizationName":"[EMPLOYER_1]","metrics":["40%","2x"],"outcomes":["faster"],)"
       R"("privacyScanStatus":"complete","updatedAt":"u","revision":4294967295},"created":true,"message":"Imported."})"},
      {"story import without a role", json::write_compact(StoryImportResult{story_view(), true, "Imported.", "No role."}),
       R"({"story":{"storyId":"story_1","title":"Cut build time","status":"ready_for_review","storyType":"technical_delivery","summary":"s",)"
       R"("roleId":null,"roleTitle":null,"organizationName":null,"metrics":[],"outcomes":[],"privacyScanStatus":"complete",)"
       R"("updatedAt":"u","revision":4294967295},"created":true,"message":"Imported.","roleWarning":"No role."})"},
      {"story list empty", json::write_compact(std::vector<StorySummaryView>{}), "[]"},
      {"candidate extraction", json::write_compact(CandidateExtractionResult{"source_1", 1, 18446744073709551615ull, {cand}, "m"}),
       R"({"sourceId":"source_1","createdCount":1,"existingCount":18446744073709551615,"candidates":[{"candidateId":"candidate_1",)"
       R"("sourceId":"source_1","status":"new","claim":"Led \"X\"","surroundingHeading":null,"missingFields":["result"],"metrics":[],)"
       R"("createdAt":"c"}],"message":"m"})"},
      {"interview without question", json::write_compact(GuidedInterviewSummary{"interview_1", "candidate_1", "claim", InterviewStatus::ready_for_synthesis,
                                                                                std::nullopt, std::nullopt, 2, 7, "t"}),
       R"({"interviewId":"interview_1","candidateId":"candidate_1","candidateClaim":"claim","status":"ready_for_synthesis","currentQuestion":null,)"
       R"("currentTargetField":null,"completedFieldCount":2,"totalFieldCount":7,"lastUpdatedAt":"t"})"},
      {"role without dates", json::write_compact(RoleListItem{"role_1", "Engineer", "entity_1", "Acme", std::nullopt, std::nullopt, true, 3}),
       R"({"roleId":"role_1","title":"Engineer","organizationEntityId":"entity_1","organizationName":"Acme","startDate":null,)"
       R"("endDate":null,"isCurrent":true,"storyCount":3})"},
      {"manual workspace", json::write_compact(ManualWorkspaceResult{"workspace_1", "/tmp/w", ManualWorkspaceTarget::gemini, "redact", 4, 0, "m"}),
       R"({"workspaceId":"workspace_1","workspacePath":"/tmp/w","target":"gemini","privacyMode":"redact","replacementCount":4,)"
       R"("warningCount":0,"message":"m"})"},
      {"seed story", json::write_compact(SeedStoryResult<ProviderStatus>{{"p", true, 1, "x"}, "story_1", false}),
       R"({"development":{"providerId":"p","available":true,"modelCount":1,"message":"x"},"storyId":"story_1","created":false})"},
      {"capture classification", json::write_compact(CaptureClassificationResult{"source_1", "proof_point", "proof_1", true}),
       R"({"sourceId":"source_1","role":"proof_point","targetId":"proof_1","created":true})"},
      {"voice evidence created", json::write_compact(VoiceEvidenceCreatedResult<ProviderModelView>{{"a", "b", std::nullopt, "q"}, false}),
       R"({"voiceEvidence":{"modelId":"a","displayName":"b","parameterSize":null,"quantizationLevel":"q"},"created":false})"},
  };
  // EXPECT_EQ records a failure and carries on, so one run reports all the cases that differ, each
  // labelled with its name.
  for (const auto& c : cases) EXPECT_EQ(c.got, c.text) << c.name;
}

}  // namespace
}  // namespace tw::records
