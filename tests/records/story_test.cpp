// Story records: the story file with its content, claims, evidence, disclosure and privacy scan,
// and the strict structured story answer.

#include <string>

#include <gtest/gtest.h>

#include "json/record.hpp"
#include "records/story/story_record.hpp"
#include "records/story/story_synthesis_response.hpp"
#include "record_test_support.hpp"

namespace tw::records {
namespace {

using testing::expect_refusals;
using testing::expect_round_trip;
using testing::refusal;

// Builds the story that `kFullStoryPretty` spells out and that the array tests take apart. Nearly
// every field is filled, so a key that is lost or moved shows up in the comparison. The objects
// made from brace lists depend on the member order of their types: inserting a member in the
// middle would shift the values after it.
StoryRecord full_story() {
  StoryRecord s;
  s.schema_version = 1;
  s.story_id = "story_1";
  s.title = "Cut \"month-end\" close";
  s.status = StoryStatus::ready_for_review;
  s.story_type = StoryType::process_change;
  s.role_ids = {"role_1"};
  s.entity_ids = {"entity_1", "entity_2"};
  s.related_story_ids = {"story_0"};
  s.job_requirement_ids = {"req_1"};
  s.content.summary = "Shortened the close.";
  s.content.situation = "Close took 9 days.";
  s.content.problem_or_opportunity = "Late numbers.";
  s.content.responsibilities = {"Owned close"};
  s.content.constraints = {"No new hires"};
  s.content.actions_and_decisions = {"Automated checks"};
  // Left empty on purpose of the written form: an empty list still has to produce its key, with
  // `[]` on the same line.
  s.content.alternatives_considered = {};
  s.content.tools_and_systems = {"SQL"};
  s.content.stakeholders = {"Finance"};
  s.content.outcomes = {"5-day close"};
  s.content.metrics = {"44%"};
  s.content.lessons_learned = {"Automate early"};
  s.content.operating_philosophy = {"Be direct."};
  s.content.reusable_themes = {"automation"};
  s.content.skills_demonstrated = {"automation"};
  // The confidence 0.75 is exact in binary, so comparing the claim after reading it back does not
  // hinge on rounding. The evidence ids match the two entries below.
  s.claims = {{"claim_1", "Cut close by 4 days", ClaimClassification::user_estimate, 0.75f,
               {"evidence_1", "evidence_2"}, true,
               "The user identified this as a reasonable estimate."}};
  // The two entries complement each other: the first has a source and no capture time, the second
  // a capture time and no source. Between them, each optional field is seen once with a value and
  // once as null.
  s.evidence = {{"evidence_1", EvidenceType::source_fragment, "source_1", "line:3:00ff00ff00ff",
                 "Led close", std::nullopt},
                {"evidence_2", EvidenceType::user_confirmation, std::nullopt,
                 "interview:interview_1/turn:turn_2", "Yes, 4 days", "2026-03-01T10:00:00Z"}};
  s.disclosure = {"stable_tokens", true, ""};
  // The scan's content revision, 1, and the story's own revision, 2, are separate numbers; being
  // different, they would expose a mix-up of the two keys.
  s.privacy_scan = {PrivacyScanStatus::needs_review, 1, "2026-03-01T10:05:00Z", {"review_1"}};
  s.tags = {"finance"};
  s.created_at = "2026-03-01T10:05:00Z";
  s.updated_at = "2026-03-02T08:00:00Z";
  s.revision = 2;
  return s;
}

// Expected pretty text of `full_story`, with two spaces of indent per level and keys in declared
// order, not sorted. The development keys of the content are unset in that story and therefore
// missing here altogether, while unset optionals such as `capturedAt` appear as null.
constexpr const char* kFullStoryPretty = R"({
  "schemaVersion": 1,
  "storyId": "story_1",
  "title": "Cut \"month-end\" close",
  "status": "ready_for_review",
  "storyType": "process_change",
  "roleIds": [
    "role_1"
  ],
  "entityIds": [
    "entity_1",
    "entity_2"
  ],
  "relatedStoryIds": [
    "story_0"
  ],
  "jobRequirementIds": [
    "req_1"
  ],
  "content": {
    "summary": "Shortened the close.",
    "situation": "Close took 9 days.",
    "problemOrOpportunity": "Late numbers.",
    "responsibilities": [
      "Owned close"
    ],
    "constraints": [
      "No new hires"
    ],
    "actionsAndDecisions": [
      "Automated checks"
    ],
    "alternativesConsidered": [],
    "toolsAndSystems": [
      "SQL"
    ],
    "stakeholders": [
      "Finance"
    ],
    "outcomes": [
      "5-day close"
    ],
    "metrics": [
      "44%"
    ],
    "lessonsLearned": [
      "Automate early"
    ],
    "operatingPhilosophy": [
      "Be direct."
    ],
    "reusableThemes": [
      "automation"
    ],
    "skillsDemonstrated": [
      "automation"
    ]
  },
  "claims": [
    {
      "claimId": "claim_1",
      "text": "Cut close by 4 days",
      "classification": "user_estimate",
      "confidence": 0.75,
      "evidenceIds": [
        "evidence_1",
        "evidence_2"
      ],
      "includedByDefault": true,
      "notes": "The user identified this as a reasonable estimate."
    }
  ],
  "evidence": [
    {
      "evidenceId": "evidence_1",
      "evidenceType": "source_fragment",
      "sourceId": "source_1",
      "locator": "line:3:00ff00ff00ff",
      "capturedText": "Led close",
      "capturedAt": null
    },
    {
      "evidenceId": "evidence_2",
      "evidenceType": "user_confirmation",
      "sourceId": null,
      "locator": "interview:interview_1/turn:turn_2",
      "capturedText": "Yes, 4 days",
      "capturedAt": "2026-03-01T10:00:00Z"
    }
  ],
  "disclosure": {
    "defaultPublicMode": "stable_tokens",
    "reviewRequired": true,
    "notes": ""
  },
  "privacyScan": {
    "status": "needs_review",
    "contentRevision": 1,
    "scannedAt": "2026-03-01T10:05:00Z",
    "reviewItemIds": [
      "review_1"
    ]
  },
  "tags": [
    "finance"
  ],
  "createdAt": "2026-03-01T10:05:00Z",
  "updatedAt": "2026-03-02T08:00:00Z",
  "revision": 2
})";

// Only the required keys; the nested records at their smallest.
constexpr const char* kSparseStoryInput =
    R"({"schemaVersion":1,"storyId":"story_2","title":"T","status":"draft","storyType":"lesson",)"
    R"("content":{"summary":"","situation":"","problemOrOpportunity":""},)"
    R"("disclosure":{"defaultPublicMode":"public","reviewRequired":false,"notes":"x"},)"
    R"("privacyScan":{"status":"complete","contentRevision":0},)"
    R"("createdAt":"c","updatedAt":"u","revision":1,"maturity":"developing"})";

// The sparse input after one read and one write. The four id lists, the twelve lists of the
// content, claims, evidence, review items and tags are filled in as `[]`, and the scan time as
// null. `maturity` is not a declared key; it is kept and comes after `revision`.
constexpr const char* kSparseStoryCompact =
    R"({"schemaVersion":1,"storyId":"story_2","title":"T","status":"draft","storyType":"lesson",)"
    R"("roleIds":[],"entityIds":[],"relatedStoryIds":[],"jobRequirementIds":[],)"
    R"("content":{"summary":"","situation":"","problemOrOpportunity":"","responsibilities":[],)"
    R"("constraints":[],"actionsAndDecisions":[],"alternativesConsidered":[],)"
    R"("toolsAndSystems":[],"stakeholders":[],"outcomes":[],"metrics":[],"lessonsLearned":[],)"
    R"("operatingPhilosophy":[],"reusableThemes":[],"skillsDemonstrated":[]},)"
    R"("claims":[],"evidence":[],)"
    R"("disclosure":{"defaultPublicMode":"public","reviewRequired":false,"notes":"x"},)"
    R"("privacyScan":{"status":"complete","contentRevision":0,"scannedAt":null,"reviewItemIds":[]},)"
    R"("tags":[],"createdAt":"c","updatedAt":"u","revision":1,"maturity":"developing"})";

TEST(StoryRecordForm, FullStoryIsWrittenInDeclaredOrderAndReadsBack) {
  const StoryRecord story = full_story();
  EXPECT_EQ(json::write_pretty(story), kFullStoryPretty);
  expect_round_trip(story);
}

// Completing a story must be stable: what was filled in on the first write must not change when
// the text is read and written again. The second pass goes through the pretty form and the text
// reader, so the other layout and the other reader are covered as well.
TEST(StoryRecordForm, SparseStoryTakesItsDefaultsAndIsWrittenWithEveryKey) {
  auto sparse = json::read_bytes<StoryRecord>(kSparseStoryInput);
  ASSERT_TRUE(sparse.has_value()) << sparse.error();
  EXPECT_TRUE(sparse->claims.empty());
  EXPECT_FALSE(sparse->privacy_scan.scanned_at.has_value());
  EXPECT_EQ(json::write_compact(*sparse), kSparseStoryCompact);
  expect_round_trip(*sparse);

  auto again = json::read_text<StoryRecord>(json::write_pretty(*sparse));
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(json::write_compact(*again), kSparseStoryCompact);
}

TEST(StoryRecordForm, ArrayFormsReadLikeTheObjectForms) {
  const StoryRecord story = full_story();
  // Every record in its array form, nested ones included.
  const std::string claim =
      R"(["claim_1","Cut close by 4 days",{"user_estimate":null},0.75,["evidence_1","evidence_2"],)"
      R"(true,"The user identified this as a reasonable estimate."])";
  // The classification comes as a one-key map inside an array, so two alternative spellings are
  // combined. The result must equal the claim built in memory.
  auto read_claim = json::read_text<StoryClaim>(claim);
  ASSERT_TRUE(read_claim.has_value()) << read_claim.error();
  EXPECT_EQ(*read_claim, story.claims[0]);

  auto evidence = json::read_bytes<StoryEvidence>(
      R"(["evidence_2","user_confirmation",null,"interview:interview_1/turn:turn_2",)"
      R"("Yes, 4 days","2026-03-01T10:00:00Z"])");
  ASSERT_TRUE(evidence.has_value()) << evidence.error();
  EXPECT_EQ(*evidence, story.evidence[1]);

  // Three of the four values: the list of review items may be left off, but the null for the scan
  // time may not, as the refusal of `["complete",3]` further down shows.
  auto scan = json::read_text<StoryPrivacyScan>(R"(["complete",3,null])");
  ASSERT_TRUE(scan.has_value()) << scan.error();
  EXPECT_EQ(*scan, (StoryPrivacyScan{PrivacyScanStatus::complete, 3, std::nullopt, {}}));

  // The three strings are required; the twelve lists after them take their defaults.
  auto content = json::read_text<StoryContent>(R"(["s","t","p"])");
  ASSERT_TRUE(content.has_value()) << content.error();
  EXPECT_EQ(*content, (StoryContent{"s", "t", "p"}));

  auto disclosure = json::read_text<StoryDisclosure>(R"(["stable_tokens",true,""])");
  ASSERT_TRUE(disclosure.has_value());
  EXPECT_EQ(*disclosure, (StoryDisclosure{"stable_tokens", true, ""}));

  // The whole story as 18 positional values equals the object form.
  nlohmann::json object = json::to_value(story);
  // The keys have to be listed by hand in declared order. A default nlohmann object is sorted by
  // key, so walking over `object` would start with `claims` and put the values in the wrong
  // places.
  nlohmann::json positional = nlohmann::json::array();
  for (const char* key :
       {"schemaVersion", "storyId", "title", "status", "storyType", "roleIds", "entityIds",
        "relatedStoryIds", "jobRequirementIds", "content", "claims", "evidence", "disclosure",
        "privacyScan", "tags", "createdAt", "updatedAt", "revision"}) {
    // Only the outer record becomes positional; the content, claims and other nested records are
    // still objects, so this also covers a mixture of the two forms. `at` throws when a key is
    // missing, which guards against a misspelled name in the list.
    positional.push_back(object.at(key));
  }
  auto from_array = json::read_bytes<StoryRecord>(json::write_value_compact(positional));
  ASSERT_TRUE(from_array.has_value()) << from_array.error();
  EXPECT_EQ(*from_array, story);
  // A nineteenth value is one more than the record has. `trailing characters` is 19 letters long,
  // so the `substr` below keeps the message and drops the position.
  positional.push_back(1);
  EXPECT_EQ(refusal<StoryRecord>(json::write_value_compact(positional)).substr(0, 19),
            "trailing characters");
}

// The replies of a seed development ride in the content's object form only: written after
// every other key when there are some, left out otherwise, and never part of the array form.
TEST(StoryRecordForm, DevelopmentRepliesAreObjectOnlyKeysOfTheContent) {
  // The three development fields are unset at this point. They are the exception to the rule that
  // an unset optional is written as null: their keys must be missing completely, so a search for
  // either name finds nothing.
  StoryContent content{"s", "t", "p"};
  const std::string plain = json::write_compact(content);
  EXPECT_EQ(plain.find("development"), std::string::npos) << plain;
  EXPECT_EQ(plain.find("seedId"), std::string::npos) << plain;

  // The member order of this type is the alphabetical order of its keys, from
  // `answerClassification` to `turnType`, and the brace list has to follow it. Several neighbours
  // are plain strings, so a wrong order would compile.
  content.development_answers = std::vector<DevelopmentAnswer>{
      {std::nullopt, "2026-03-01T10:00:00Z", "interview_1", "seed_1", {"constraints"}, "Skipped for now.", "turn_2",
       TurnType::skip}};
  content.development_interview_id = "interview_1";
  content.seed_id = "seed_1";
  const std::string written = json::write_compact(content);
  // Comparing the end of the text, brace included, proves both the order of the three keys and
  // that nothing follows them. Within an answer the unset classification is written as null again;
  // only the keys of the content itself are left out.
  EXPECT_TRUE(written.ends_with(
      R"("skillsDemonstrated":[],"developmentAnswers":[{"answerClassification":null,"createdAt":"2026-03-01T10:00:00Z",)"
      R"("interviewId":"interview_1","seedId":"seed_1","targetFields":["constraints"],"text":"Skipped for now.",)"
      R"("turnId":"turn_2","turnType":"skip"}],"developmentInterviewId":"interview_1","seedId":"seed_1"})"))
      << written;
  // Equality with `content` covers the three extra fields too, so they must be read into the
  // record and not merely copied through as undeclared keys.
  const auto back = json::read_text<StoryContent>(written);
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(*back, content);

  // Fifteen positional values, as before; a sixteenth is one too many.
  const std::string fifteen = R"(["s","t","p",[],[],[],[],[],[],[],[],[],[],[],[]])";
  const auto positional = json::read_text<StoryContent>(fifteen);
  ASSERT_TRUE(positional.has_value()) << positional.error();
  // The array form has no place for the replies, so they stay unset even when all fifteen
  // positions are filled.
  EXPECT_FALSE(positional->development_answers.has_value());
  // Both readers have to refuse the surplus value: the text reader here and the reader of parsed
  // values below. Only the refusal is checked, because the two word it differently.
  EXPECT_FALSE(json::read_text<StoryContent>(R"(["s","t","p",[],[],[],[],[],[],[],[],[],[],[],[],[]])").has_value());
  EXPECT_FALSE(json::read_value<StoryContent>(nlohmann::json::parse(
                   R"(["s","t","p",[],[],[],[],[],[],[],[],[],[],[],[],[]])"))
                   .has_value());
}

// A float widened to double would show its rounding error: 0.35f is about 0.349999994 and would be
// written with all those digits. The writer has to use the shortest text that identifies the
// float, and it keeps `.0` on whole values.
TEST(StoryRecordForm, ConfidenceIsWrittenAtItsOwnPrecision) {
  for (const auto& [value, text] : {std::pair{1.0f, "1.0"}, std::pair{0.75f, "0.75"},
                                    std::pair{0.35f, "0.35"}, std::pair{0.0f, "0.0"}}) {
    StoryClaim claim{"c", "t", ClaimClassification::confirmed_fact, value, {}, true, ""};
    EXPECT_EQ(json::write_compact(claim),
              std::string{R"({"claimId":"c","text":"t","classification":"confirmed_fact",)"
                          R"("confidence":)"} +
                  text + R"(,"evidenceIds":[],"includedByDefault":true,"notes":""})");
  }
  // An integer is accepted for the confidence, although the writer would give `1.0`. The list of
  // evidence ids is also left out here and takes its default.
  auto whole = json::read_text<StoryClaim>(
      R"({"claimId":"c","text":"t","classification":"model_inference","confidence":1,)"
      R"("includedByDefault":false,"notes":""})");
  ASSERT_TRUE(whole.has_value()) << whole.error();
  EXPECT_EQ(whole->confidence, 1.0f);
  EXPECT_EQ(whole->classification, ClaimClassification::model_inference);
}

// These wrappers fix the record type, so that one table can mix rows for nine different types and
// each row only names the function to call.
std::string story(std::string_view t) { return refusal<StoryRecord>(t); }
std::string content(std::string_view t) { return refusal<StoryContent>(t); }
std::string claim(std::string_view t) { return refusal<StoryClaim>(t); }
std::string evidence(std::string_view t) { return refusal<StoryEvidence>(t); }
std::string disclosure(std::string_view t) { return refusal<StoryDisclosure>(t); }
std::string scan(std::string_view t) { return refusal<StoryPrivacyScan>(t); }
std::string answer(std::string_view t) { return refusal<StorySynthesisResponse>(t); }
std::string synthesis_claim(std::string_view t) { return refusal<SynthesisClaim>(t); }
std::string metric(std::string_view t) { return refusal<SynthesisMetric>(t); }

// Shows which parts of a story may be missing and which may not. The stored records are tolerant,
// with defaulted lists and undeclared keys let through, whereas the synthesis answer, its claims
// and its metrics refuse an unknown key by name. A list absent from them is an error as well:
// fourteen values are refused, though only `claims` is lacking.
TEST(StoryRecordForm, RefusalsGiveTheirExactMessages) {
  // `[1,"s","t","draft","lesson"]` reports length 9: five given values plus four id lists filled
  // by default, before the required `content` is missed. A claim of four reports 5 in the same
  // way. For null, an enum fails at the first letter (`{"status":null}`, column 11), but a list
  // fails after the last (`{"claims":null}`, column 14). `model_inference` is a valid story
  // classification yet no evidence level, and a metric has just two keys, which changes the
  // wording to `a` or `b`.
  expect_refusals({
      {"story without privacyScan", story,
       R"({"schemaVersion":1,"storyId":"s","title":"t","status":"draft","storyType":"lesson",)"
       R"("content":{"summary":"","situation":"","problemOrOpportunity":""},)"
       R"("disclosure":["m",true,""],"createdAt":"c","updatedAt":"u","revision":1})",
       "missing field `privacyScan` at line 1 column 221"},
      {"first missing key wins", story, R"({"schemaVersion":1,"storyId":"s"})",
       "missing field `title` at line 1 column 33"},
      {"claims null", story, R"({"claims":null})",
       "invalid type: null, expected a sequence at line 1 column 14"},
      {"status null", story, R"({"status":null})", "expected value at line 1 column 11"},
      {"status case", story, R"({"status":"Draft"})",
       "unknown variant `Draft`, expected one of `draft`, `interviewing`, `ready_for_review`, "
       "`validated`, `finalized`, `archived` at line 1 column 17"},
      {"story type", story, R"({"storyType":"story"})",
       "unknown variant `story`, expected one of `accomplishment`, `decision`, `failure`, "
       "`lesson`, `conflict`, `leadership`, `technical_delivery`, `process_change`, `other` at "
       "line 1 column 20"},
      {"revision beyond u32", story, R"({"revision":4294967296})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 22"},
      {"schema version float", story, R"({"schemaVersion":1.0})",
       "invalid type: floating point `1.0`, expected u32 at line 1 column 20"},
      {"five values", story, R"([1,"s","t","draft","lesson"])",
       "invalid length 9, expected struct StoryRecord with 18 elements at line 1 column 28"},
      {"not a record", story, "42", "invalid type: integer `42`, expected struct StoryRecord at line 1 column 2"},
      {"content of two", content, R"(["s","t"])",
       "invalid length 2, expected struct StoryContent with 15 elements at line 1 column 9"},
      {"content summary null", content, R"({"summary":null})",
       "invalid type: null, expected a string at line 1 column 15"},
      {"content metric number", content, R"({"metrics":["a",3]})",
       "invalid type: integer `3`, expected a string at line 1 column 17"},
      {"content summary twice", content, R"({"summary":"a","summary":"a"})",
       "duplicate field `summary` at line 1 column 24"},
      {"claim without notes", claim,
       R"({"claimId":"c","text":"t","classification":"unsupported","confidence":0,"includedByDefault":false})",
       "missing field `notes` at line 1 column 98"},
      {"claim evidence null", claim, R"({"evidenceIds":null})",
       "invalid type: null, expected a sequence at line 1 column 19"},
      {"claim confidence string", claim, R"({"confidence":"0.75"})",
       "invalid type: string \"0.75\", expected f32 at line 1 column 20"},
      {"claim classification", claim, R"({"classification":"Confirmed_fact"})",
       "unknown variant `Confirmed_fact`, expected one of `confirmed_fact`, `user_estimate`, "
       "`model_inference`, `unsupported` at line 1 column 34"},
      {"claim of four", claim, R"(["c","t","unsupported",0])",
       "invalid length 5, expected struct StoryClaim with 7 elements at line 1 column 25"},
      {"claim of six", claim, R"(["c","t","unsupported",0,[],true])",
       "invalid length 6, expected struct StoryClaim with 7 elements at line 1 column 33"},
      {"evidence without type", evidence, R"({"evidenceId":"e","locator":"l","capturedText":""})",
       "missing field `evidenceType` at line 1 column 50"},
      {"evidence type null", evidence, R"({"evidenceType":null})",
       "expected value at line 1 column 17"},
      {"evidence type", evidence, R"({"evidenceType":"commit"})",
       "unknown variant `commit`, expected one of `source_fragment`, `interview_answer`, "
       "`git_commit`, `git_diff_summary`, `user_confirmation`, `other` at line 1 column 24"},
      {"evidence locator null", evidence, R"({"locator":null})",
       "invalid type: null, expected a string at line 1 column 15"},
      {"evidence of five", evidence, R"(["e","other",null,"l","t"])",
       "invalid length 5, expected struct StoryEvidence with 6 elements at line 1 column 26"},
      {"evidence source twice", evidence, R"({"sourceId":null,"sourceId":"s"})",
       "duplicate field `sourceId` at line 1 column 27"},
      {"disclosure without notes", disclosure, R"({"defaultPublicMode":"m","reviewRequired":true})",
       "missing field `notes` at line 1 column 47"},
      {"disclosure review string", disclosure, R"({"reviewRequired":"true"})",
       "invalid type: string \"true\", expected a boolean at line 1 column 24"},
      {"disclosure of two", disclosure, R"(["stable_tokens",true])",
       "invalid length 2, expected struct StoryDisclosure with 3 elements at line 1 column 22"},
      {"scan without status", scan, R"({})", "missing field `status` at line 1 column 2"},
      {"scan status case", scan, R"({"status":"Needs_review"})",
       "unknown variant `Needs_review`, expected one of `pending`, `complete`, `needs_review`, "
       "`failed`, `unavailable` at line 1 column 24"},
      {"scan revision negative", scan, R"({"contentRevision":-1})",
       "invalid value: integer `-1`, expected u32 at line 1 column 21"},
      {"scan items null", scan, R"({"reviewItemIds":null})",
       "invalid type: null, expected a sequence at line 1 column 21"},
      {"scan of two", scan, R"(["complete",3])",
       "invalid length 2, expected struct StoryPrivacyScan with 4 elements at line 1 column 14"},
      {"answer unknown key", answer, R"({"confidence":0.9})",
       "unknown field `confidence`, expected one of `title`, `summary`, `situation`, `problem`, "
       "`constraints`, `responsibilities`, `actions`, `decisions`, `toolsAndSystems`, "
       "`stakeholders`, `outcomes`, `metrics`, `lessonsLearned`, `operatingPhilosophy`, "
       "`claims` at line 1 column 13"},
      {"answer philosophy text", answer, R"({"operatingPhilosophy":"Be direct."})",
       "invalid type: string \"Be direct.\", expected a sequence at line 1 column 35"},
      {"answer first missing", answer, R"({"title":"t"})",
       "missing field `summary` at line 1 column 13"},
      {"answer of fourteen", answer, R"(["t","s","s","p",[],[],[],[],[],[],[],[],[],[]])",
       "invalid length 14, expected struct StorySynthesisResponse with 15 elements at line 1 "
       "column 47"},
      {"synthesis claim without fields", synthesis_claim,
       R"({"statement":"s","evidenceLevel":"uncertain"})",
       "missing field `supportingFields` at line 1 column 45"},
      {"synthesis claim level", synthesis_claim, R"({"evidenceLevel":"model_inference"})",
       "unknown variant `model_inference`, expected one of `confirmed_fact`, `user_estimate`, "
       "`uncertain`, `unsupported` at line 1 column 34"},
      {"metric with fields", metric, R"({"statement":"s","supportingFields":[]})",
       "unknown field `supportingFields`, expected `statement` or `evidenceLevel` at line 1 "
       "column 35"},
  });
}

// First a complete answer in which arrays, objects and both enum spellings are mixed, then one
// with a single fault two levels down. The second part shows that the strictness about keys also
// holds for the records inside the lists.
TEST(StorySynthesisResponseForm, ReadsBothFormsAndRefusesAnUnknownKeyInsideAClaim) {
  // This local string and `answer` below hide the wrapper functions of the same names, so the test
  // calls `refusal` directly.
  const std::string claim = R"(["Led the migration","confirmed_fact",["actions_and_decisions"]])";
  // Fifteen positional values. Their order is not that of the story content: constraints come
  // before responsibilities, and actions and decisions are two separate lists. Since all of these
  // are lists of strings, a swapped pair would still be read without complaint. The only metric is
  // written as an object, with its level as a one-key map.
  const std::string body =
      R"(["T","S","Sit","P",[],["R"],["A"],["D"],["SQL"],[],["O"],)"
      R"([{"statement":"20%","evidenceLevel":{"uncertain":null}}],[],["Be direct."],[)" +
      claim + "]]";
  auto answer = json::read_text<StorySynthesisResponse>(body);
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(answer->claims,
            (std::vector<SynthesisClaim>{
                {"Led the migration", EvidenceLevel::confirmed_fact, {"actions_and_decisions"}}}));
  EXPECT_EQ(answer->metrics[0].evidence_level, EvidenceLevel::uncertain);
  EXPECT_EQ(answer->operating_philosophy, std::vector<std::string>{"Be direct."});

  // All fifteen top-level keys are present, so the refusal can come only from inside the claim.
  // There `why` is reported although `evidenceLevel` and `supportingFields` are missing too,
  // because an unknown key is refused on sight and missing ones are looked for at the end of the
  // object.
  const std::string bad_claim =
      R"({"title":"T","summary":"S","situation":"","problem":"","constraints":[],)"
      R"("responsibilities":[],"actions":[],"decisions":[],"toolsAndSystems":[],)"
      R"("stakeholders":[],"outcomes":[],"metrics":[],"lessonsLearned":[],)"
      R"("operatingPhilosophy":[],"claims":[{"statement":"s","why":1}]})";
  const std::string message = refusal<StorySynthesisResponse>(bad_claim);
  // The position is cut off, so only the wording is pinned and the layout of the input may change.
  // The names listed must be those of the claim, not those of the answer around it.
  EXPECT_EQ(message.substr(0, message.find(" at line")),
            "unknown field `why`, expected one of `statement`, `evidenceLevel`, "
            "`supportingFields`");
}

}  // namespace
}  // namespace tw::records
