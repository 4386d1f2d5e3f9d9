/*
 * Checks how the voice, tone, rule and evidence records are read from and written to JSON.
 * Requests are read from object and array texts and compared with values built by hand, while
 * analysis results and source candidates are written and compared with complete texts. The
 * enumerations are checked in both directions, through the requests that carry them and through
 * lists that are written out. Some values also pass through the shared round-trip helper. The last
 * test is a table of inputs that must be refused, each with its exact message, and it marks the
 * limits of what the reading tests accept.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/record.hpp"
#include "records/voice/voice_enums.hpp"
#include "records/voice/voice_requests.hpp"
#include "records/voice/voice_views.hpp"
#include "record_test_support.hpp"

namespace tw::records {
namespace {

using testing::expect_refusals;
using testing::expect_round_trip;
using testing::read_ok;
using testing::Refusal;
using testing::value_refusal;

// Unlike the other requests here, this one has its written texts pinned in full, in both the
// pretty and the compact form.
TEST(VoiceRecords, TraitRequestWritesEveryKeyInDeclaredOrder) {
  // The value carries a blank at each end so that trimming on the way out would be noticed. The
  // two evidence ids fix the order within the list.
  const SaveCoreVoiceTraitRequest full{"voice_1", "voice_trait_1", "Cadence", " Short sentences ",
                                       "Keep it plain", {"ve_1", "ve_2"}};
  // Elements of a list get a line of their own, one level deeper than the key. The keys stand at
  // two spaces, the ids at four, and the closing bracket returns to two.
  EXPECT_EQ(tw::json::write_pretty(full),
            "{\n"
            "  \"voiceId\": \"voice_1\",\n"
            "  \"traitId\": \"voice_trait_1\",\n"
            "  \"name\": \"Cadence\",\n"
            "  \"value\": \" Short sentences \",\n"
            "  \"userGuidance\": \"Keep it plain\",\n"
            "  \"voiceEvidenceIds\": [\n"
            "    \"ve_1\",\n"
            "    \"ve_2\"\n"
            "  ]\n"
            "}");
  // The same value without layout. The blanks around "Short sentences" belong to the text and
  // stay, although no blanks are written between tokens.
  EXPECT_EQ(tw::json::write_compact(full),
            R"({"voiceId":"voice_1","traitId":"voice_trait_1","name":"Cadence","value":" Short sentences ",)"
            R"("userGuidance":"Keep it plain","voiceEvidenceIds":["ve_1","ve_2"]})");

  // Separates the three kinds of emptiness: unset optional texts, texts that are set but empty,
  // and a list without elements.
  const SaveCoreVoiceTraitRequest sparse{"voice_1", std::nullopt, "", "", std::nullopt, {}};
  // Each kind of emptiness has its own output: null for traitId and userGuidance, "" for name and
  // value, and [] for the ids. Merging any two of them would lose the difference between "not
  // given" and "given as empty".
  EXPECT_EQ(tw::json::write_pretty(sparse),
            "{\n"
            "  \"voiceId\": \"voice_1\",\n"
            "  \"traitId\": null,\n"
            "  \"name\": \"\",\n"
            "  \"value\": \"\",\n"
            "  \"userGuidance\": null,\n"
            "  \"voiceEvidenceIds\": []\n"
            "}");
  EXPECT_EQ(tw::json::write_compact(sparse),
            R"({"voiceId":"voice_1","traitId":null,"name":"","value":"","userGuidance":null,"voiceEvidenceIds":[]})");
  expect_round_trip(full);
  expect_round_trip(sparse);
}

// traitId and userGuidance may be null or absent, while the evidence list has a default and may be
// absent but not null. The refusal table below holds the null case.
TEST(VoiceRecords, TraitRequestTakesItsDefaultAndNullsInBothForms) {
  const SaveCoreVoiceTraitRequest expected{"voice_1", std::nullopt, "Cadence", "Short", std::nullopt, {}};
  // "VoiceId":7 differs from the real key only in case, so it is an unknown key and its wrong
  // value type is not even looked at. In the arrays, the five-element form stops before the
  // evidence list, which then takes its empty default. The nullable texts have no such freedom:
  // their places must be filled with null, and an array of four is refused further down.
  for (const char* input : {
           R"({"voiceId":"voice_1","name":"Cadence","value":"Short"})",
           R"({"voiceId":"voice_1","traitId":null,"name":"Cadence","value":"Short","userGuidance":null})",
           R"({"value":"Short","voiceEvidenceIds":[],"name":"Cadence","voiceId":"voice_1"})",
           R"({"voiceId":"voice_1","name":"Cadence","value":"Short","VoiceId":7,"extra":{"a":[1]}})",
           R"(["voice_1",null,"Cadence","Short",null])",
           R"(["voice_1",null,"Cadence","Short",null,[]])",
       }) {
    // Six inputs share one expected value, so the failing text is added to the message.
    EXPECT_EQ(read_ok<SaveCoreVoiceTraitRequest>(input), expected) << input;
  }
  // Lists keep order, blanks and repeats; texts are not trimmed.
  EXPECT_EQ(read_ok<SaveCoreVoiceTraitRequest>(R"(["v","t"," n ",""," g",["b","","b"]])"),
            (SaveCoreVoiceTraitRequest{"v", "t", " n ", "", " g", {"b", "", "b"}}));
}

// The array form depends on the declared order of the members, so reordering a struct changes
// which arrays it accepts even though object inputs would still read the same.
TEST(VoiceRecords, EveryRequestReadsItsObjectAndArrayFormsAlike) {
  // The unknown key "notes" holds an object, which shows that skipping covers nested values too. A
  // single initialiser has no comma, so this expected value needs no parentheses inside the macro.
  EXPECT_EQ(read_ok<CreateCoreVoiceRequest>(R"({"label":"v2","notes":{"x":1}})"), CreateCoreVoiceRequest{"v2"});
  EXPECT_EQ(read_ok<CreateCoreVoiceRequest>(R"(["v2"])"), CreateCoreVoiceRequest{"v2"});

  // Empty texts count as present. Reading checks that the three keys exist and hold texts, and
  // leaves a rule such as "a name must not be blank" to its callers.
  const CreateToneModeRequest empty_tone{"", "", ""};
  EXPECT_EQ(read_ok<CreateToneModeRequest>(R"({"name":"","description":"","instructions":""})"), empty_tone);
  EXPECT_EQ(read_ok<CreateToneModeRequest>(R"(["","",""])"), empty_tone);

  // The status is read below in both of its spellings, as a map with one key and as a plain text,
  // and both must give this value.
  const UpdateToneModeRequest tone{"tone_1", "Warm", "d", "i", ToneModeStatus::disabled};
  EXPECT_EQ(read_ok<UpdateToneModeRequest>(
                R"({"toneId":"tone_1","name":"Warm","description":"d","instructions":"i","status":{"disabled":null}})"),
            tone);
  EXPECT_EQ(read_ok<UpdateToneModeRequest>(R"(["tone_1","Warm","d","i","disabled"])"), tone);

  // Only the array form is tried for this record. The parentheses keep the comma between the
  // braces from splitting the macro arguments.
  EXPECT_EQ(read_ok<CreateWritingRuleRequest>(R"(["n","i"])"), (CreateWritingRuleRequest{"n", "i"}));
  // The status is a different enumerator from the one in the array case that follows, so a reader
  // that always gave the same status could not pass both.
  EXPECT_EQ(read_ok<UpdateWritingRuleRequest>(R"({"ruleId":"rule_1","name":"n","instruction":"i","status":"retired"})"),
            (UpdateWritingRuleRequest{"rule_1", "n", "i", WritingRuleStatus::retired}));
  EXPECT_EQ(read_ok<UpdateWritingRuleRequest>(R"(["rule_1","n","i","proposed"])"),
            (UpdateWritingRuleRequest{"rule_1", "n", "i", WritingRuleStatus::proposed}));
  // The input names rationale before statement, yet the expected value lists the statement first.
  // Object members are matched by key, and the order of the input plays no part.
  EXPECT_EQ(read_ok<CreateVoiceDirectionRequest>(R"({"rationale":"r","statement":"s"})"),
            (CreateVoiceDirectionRequest{"s", "r"}));
  // "proposed" is also a text of the writing rule status. Here it must become the enumerator of
  // the direction status, since the target type decides which list applies.
  EXPECT_EQ(read_ok<SetVoiceDirectionStatusRequest>(R"(["voice_direction_1","proposed"])"),
            (SetVoiceDirectionStatusRequest{"voice_direction_1", VoiceDirectionStatus::proposed}));

  // Holds two different enumerations side by side. Their lists share no text, so a swapped array
  // is refused instead of being read with the wrong meaning.
  const ReviewVoiceEvidenceRequest review{"ve_1", VoiceAuthorshipState::user_authored, VoiceEvidenceDecision::approve};
  EXPECT_EQ(read_ok<ReviewVoiceEvidenceRequest>(
                R"({"voiceEvidenceId":"ve_1","authorshipState":{"user_authored":null},"decision":"approve"})"),
            review);
  EXPECT_EQ(read_ok<ReviewVoiceEvidenceRequest>(R"(["ve_1","user_authored","approve"])"), review);

  // An empty evidence list is a valid value, but the key itself is required here. This differs
  // from the trait request, where leaving the list out gives the same empty list.
  const AnalyzeVoiceEvidenceRequest analyze{"ollama", "llama3", {}, std::nullopt};
  // userGuidance is left out here and written as null in the next check; both must read as
  // nullopt.
  EXPECT_EQ(read_ok<AnalyzeVoiceEvidenceRequest>(R"({"providerId":"ollama","modelId":"llama3","voiceEvidenceIds":[]})"),
            analyze);
  EXPECT_EQ(read_ok<AnalyzeVoiceEvidenceRequest>(
                R"({"providerId":"ollama","modelId":"llama3","voiceEvidenceIds":[],"userGuidance":null})"),
            analyze);
  // The guidance keeps its outer blanks. This is also the case that puts an id in the list, so the
  // list is seen both filled and empty.
  EXPECT_EQ(read_ok<AnalyzeVoiceEvidenceRequest>(R"(["ollama","llama3",["ve_1"]," plain "])"),
            (AnalyzeVoiceEvidenceRequest{"ollama", "llama3", {"ve_1"}, " plain "}));
  // With the array form the last place must be written as null; stopping after the list is refused
  // as length 3.
  EXPECT_EQ(read_ok<AnalyzeVoiceEvidenceRequest>(R"(["ollama","llama3",[],null])"), analyze);

  expect_round_trip(tone);
  expect_round_trip(review);
  // Adds a request with its guidance set, since the value used above leaves it unset.
  expect_round_trip(AnalyzeVoiceEvidenceRequest{"p", "m", {"ve_1"}, "g"});
}

// Writing a list of enumerators checks each text and its match with the enumerator in one
// comparison. The vector takes its element type from the initialisers, so mixing two enumerations
// in one list would not compile.
TEST(VoiceRecords, EnumerationsWriteTheirTextsInDeclaredOrder) {
  EXPECT_EQ(tw::json::write_compact(std::vector{ToneModeStatus::active, ToneModeStatus::disabled,
                                                ToneModeStatus::retired}),
            R"(["active","disabled","retired"])");
  // This list has "proposed" in front of the three texts that the tone status also uses. The two
  // enumerations remain separate types in spite of the shared texts.
  EXPECT_EQ(tw::json::write_compact(std::vector{WritingRuleStatus::proposed, WritingRuleStatus::active,
                                                WritingRuleStatus::disabled, WritingRuleStatus::retired}),
            R"(["proposed","active","disabled","retired"])");
  EXPECT_EQ(tw::json::write_compact(std::vector{VoiceDirectionStatus::proposed, VoiceDirectionStatus::accepted,
                                                VoiceDirectionStatus::completed, VoiceDirectionStatus::retired}),
            R"(["proposed","accepted","completed","retired"])");
  // Enumerators of two or more words are written with underscores, unlike the keys of the records,
  // which use camel case.
  EXPECT_EQ(tw::json::write_compact(std::vector{
                VoiceAuthorshipState::unknown, VoiceAuthorshipState::user_authored,
                VoiceAuthorshipState::user_edited_model, VoiceAuthorshipState::model_generated,
                VoiceAuthorshipState::external_author}),
            R"(["unknown","user_authored","user_edited_model","model_generated","external_author"])");
  // These are the bare verbs "approve", "reject" and "retire", not the states that the status
  // lists use. The refusal table relies on the difference: "approved" is turned down.
  EXPECT_EQ(tw::json::write_compact(std::vector{VoiceEvidenceDecision::approve, VoiceEvidenceDecision::reject,
                                                VoiceEvidenceDecision::retire}),
            R"(["approve","reject","retire"])");
}

// Pins the nested answer in both layouts, first with one entry in each proposal list and then with
// neither list filled.
TEST(VoiceRecords, AnalysisResultGoldenTexts) {
  // The two lists hold similar entries that differ in one key: a trait proposal has "value" where
  // a rule proposal has "instruction". The id lists have different lengths, one and two, so
  // exchanging them would show in the text.
  const VoiceAnalysisResult full{
      "provider_run_1",
      "analyze_voice_evidence",
      4,
      "ollama",
      "llama3",
      {{"voice_proposal_1", "Cadence", "Short \"clipped\" lines", {"ve_1"}, "Seen twice"}},
      {{"writing_rule_proposal_1", "No hype", "Avoid superlatives", {"ve_1", "ve_2"}, "Restraint"}},
  };
  // Proposals write their ids under "evidenceIds", while the requests use "voiceEvidenceIds". In
  // these raw literals the backslash before each quote is part of the JSON text itself.
  EXPECT_EQ(tw::json::write_compact(full),
            R"({"runId":"provider_run_1","operationId":"analyze_voice_evidence","operationVersion":4,)"
            R"("providerId":"ollama","modelId":"llama3",)"
            R"("proposals":[{"proposalId":"voice_proposal_1","name":"Cadence","value":"Short \"clipped\" lines",)"
            R"("evidenceIds":["ve_1"],"rationale":"Seen twice"}],)"
            R"("ruleProposals":[{"proposalId":"writing_rule_proposal_1","name":"No hype",)"
            R"("instruction":"Avoid superlatives","evidenceIds":["ve_1","ve_2"],"rationale":"Restraint"}]})");
  // Reaches the deepest nesting in this test: entries open at four spaces, their keys stand at six
  // and the evidence ids at eight. As these are ordinary literals, the escaped quote takes three
  // backslashes and a quote in the source to stand for one backslash and a quote in the output.
  EXPECT_EQ(tw::json::write_pretty(full),
            "{\n"
            "  \"runId\": \"provider_run_1\",\n"
            "  \"operationId\": \"analyze_voice_evidence\",\n"
            "  \"operationVersion\": 4,\n"
            "  \"providerId\": \"ollama\",\n"
            "  \"modelId\": \"llama3\",\n"
            "  \"proposals\": [\n"
            "    {\n"
            "      \"proposalId\": \"voice_proposal_1\",\n"
            "      \"name\": \"Cadence\",\n"
            "      \"value\": \"Short \\\"clipped\\\" lines\",\n"
            "      \"evidenceIds\": [\n"
            "        \"ve_1\"\n"
            "      ],\n"
            "      \"rationale\": \"Seen twice\"\n"
            "    }\n"
            "  ],\n"
            "  \"ruleProposals\": [\n"
            "    {\n"
            "      \"proposalId\": \"writing_rule_proposal_1\",\n"
            "      \"name\": \"No hype\",\n"
            "      \"instruction\": \"Avoid superlatives\",\n"
            "      \"evidenceIds\": [\n"
            "        \"ve_1\",\n"
            "        \"ve_2\"\n"
            "      ],\n"
            "      \"rationale\": \"Restraint\"\n"
            "    }\n"
            "  ]\n"
            "}");

  // The two empty braces at the end are the proposal lists. An analysis that proposes nothing
  // still carries its run, operation and model data.
  const VoiceAnalysisResult none{"provider_run_2", "analyze_voice_evidence", 4, "gemini", "g", {}, {}};
  // Both list keys are present with [], so a reader need not treat a run without proposals as a
  // special shape.
  EXPECT_EQ(tw::json::write_compact(none),
            R"({"runId":"provider_run_2","operationId":"analyze_voice_evidence","operationVersion":4,)"
            R"("providerId":"gemini","modelId":"g","proposals":[],"ruleProposals":[]})");
  EXPECT_EQ(tw::json::write_pretty(none),
            "{\n"
            "  \"runId\": \"provider_run_2\",\n"
            "  \"operationId\": \"analyze_voice_evidence\",\n"
            "  \"operationVersion\": 4,\n"
            "  \"providerId\": \"gemini\",\n"
            "  \"modelId\": \"g\",\n"
            "  \"proposals\": [],\n"
            "  \"ruleProposals\": []\n"
            "}");
  expect_round_trip(full);
  expect_round_trip(none);
}

// Concentrates on characters that need care in writing: letters outside ASCII, a tab, a line break
// and a slash.
TEST(VoiceRecords, SourceCandidateListGoldenTexts) {
  // The rows mirror each other: the first has an evidence id and no blocked reason, the second a
  // reason and no id. The second also has an empty preview, which is a text and not null.
  const std::vector<VoiceSourceCandidateView> candidates{
      {"source_1", "Essay \u00e9t\u00e9.md", "imported_file", "Line one\tand\ntwo / three", "ve_1", std::nullopt},
      {"source_2", "Capture", "captured_text", "", std::nullopt, "source_text_unavailable"},
  };
  EXPECT_EQ(tw::json::write_compact(candidates),
            "[{\"sourceId\":\"source_1\",\"displayName\":\"Essay \u00e9t\u00e9.md\",\"sourceOrigin\":\"imported_file\","
            "\"textPreview\":\"Line one\\tand\\ntwo / three\",\"voiceEvidenceId\":\"ve_1\",\"blockedReason\":null},"
            "{\"sourceId\":\"source_2\",\"displayName\":\"Capture\",\"sourceOrigin\":\"captured_text\","
            "\"textPreview\":\"\",\"voiceEvidenceId\":null,\"blockedReason\":\"source_text_unavailable\"}]");
  // Writes one element by itself, so the object starts at the left margin instead of being
  // indented inside an array.
  EXPECT_EQ(tw::json::write_pretty(candidates[1]),
            "{\n"
            "  \"sourceId\": \"source_2\",\n"
            "  \"displayName\": \"Capture\",\n"
            "  \"sourceOrigin\": \"captured_text\",\n"
            "  \"textPreview\": \"\",\n"
            "  \"voiceEvidenceId\": null,\n"
            "  \"blockedReason\": \"source_text_unavailable\"\n"
            "}");
  // A list with no candidates is an empty array, not null.
  EXPECT_EQ(tw::json::write_compact(std::vector<VoiceSourceCandidateView>{}), "[]");
  // Passes the candidates on one by one, so the check concerns the record and not the list around
  // it.
  for (const auto& c : candidates) expect_round_trip(c);
}

// Exact wording matters because the message names the offending value, key or length and what was
// expected instead. A change of wording or of the order of checks shows up as a failed row.
TEST(VoiceRecords, RefusalsCarryTheExactMessage) {
  // Among two type faults the smaller key wins: "instruction" sorts before "name", so integer 2 is
  // reported although name comes first in the text. An enumeration given as a map needs exactly
  // one key, with null as its content. For arrays, a shortfall names the record and its full
  // length, with "1 element" in the singular, while a surplus says only "expected fewer elements
  // in array". The trait request asks for 6 elements when given 4, although 5 are enough, because
  // only the defaulted last place may be left off.
  const Refusal rows[] = {
      // An empty object names the first required key of each record.
      {"core voice empty", value_refusal<CreateCoreVoiceRequest>, "{}", "missing field `label`"},
      {"trait empty", value_refusal<SaveCoreVoiceTraitRequest>, "{}", "missing field `voiceId`"},
      {"tone create empty", value_refusal<CreateToneModeRequest>, "{}", "missing field `name`"},
      {"tone update empty", value_refusal<UpdateToneModeRequest>, "{}", "missing field `toneId`"},
      {"rule create empty", value_refusal<CreateWritingRuleRequest>, "{}", "missing field `name`"},
      {"rule update empty", value_refusal<UpdateWritingRuleRequest>, "{}", "missing field `ruleId`"},
      {"direction create empty", value_refusal<CreateVoiceDirectionRequest>, "{}", "missing field `statement`"},
      {"direction status empty", value_refusal<SetVoiceDirectionStatusRequest>, "{}",
       "missing field `voiceDirectionId`"},
      {"review empty", value_refusal<ReviewVoiceEvidenceRequest>, "{}", "missing field `voiceEvidenceId`"},
      {"analyze empty", value_refusal<AnalyzeVoiceEvidenceRequest>, "{}", "missing field `providerId`"},

      // Missing keys are looked for in declared order, after every present value was read.
      {"tone without description", value_refusal<CreateToneModeRequest>, R"({"name":"n","instructions":"i"})",
       "missing field `description`"},
      {"review without authorship", value_refusal<ReviewVoiceEvidenceRequest>,
       R"({"voiceEvidenceId":"ve_1","decision":"approve"})", "missing field `authorshipState`"},
      {"review with the id alone", value_refusal<ReviewVoiceEvidenceRequest>, R"({"voiceEvidenceId":"ve_1"})",
       "missing field `authorshipState`"},
      {"analyze without the evidence list", value_refusal<AnalyzeVoiceEvidenceRequest>,
       R"({"providerId":"p","modelId":"m"})", "missing field `voiceEvidenceIds`"},
      {"key differing in case is skipped", value_refusal<SaveCoreVoiceTraitRequest>,
       R"({"VoiceId":"voice_1","name":"n","value":"v"})", "missing field `voiceId`"},
      {"type fault wins over a missing key", value_refusal<CreateVoiceDirectionRequest>, R"({"rationale":1})",
       "invalid type: integer `1`, expected a string"},
      {"of two faults the first key in byte order", value_refusal<UpdateWritingRuleRequest>,
       R"({"ruleId":"r","name":1,"instruction":2,"status":"active"})", "invalid type: integer `2`, expected a string"},

      // Value kinds.
      {"trait id as a number", value_refusal<SaveCoreVoiceTraitRequest>,
       R"({"voiceId":"v","traitId":3,"name":"n","value":"x"})", "invalid type: integer `3`, expected a string"},
      {"defaulted list refuses null", value_refusal<SaveCoreVoiceTraitRequest>,
       R"({"voiceId":"v","name":"n","value":"x","voiceEvidenceIds":null})", "invalid type: null, expected a sequence"},
      {"evidence id that is a number", value_refusal<SaveCoreVoiceTraitRequest>,
       R"({"voiceId":"v","name":"n","value":"x","voiceEvidenceIds":["ve_1",7]})",
       "invalid type: integer `7`, expected a string"},
      {"required list given as a string", value_refusal<AnalyzeVoiceEvidenceRequest>,
       R"({"providerId":"p","modelId":"m","voiceEvidenceIds":"ve_1"})",
       "invalid type: string \"ve_1\", expected a sequence"},
      {"required text given null", value_refusal<CreateCoreVoiceRequest>, R"({"label":null})",
       "invalid type: null, expected a string"},
      {"guidance as a boolean", value_refusal<AnalyzeVoiceEvidenceRequest>,
       R"({"providerId":"p","modelId":"m","voiceEvidenceIds":[],"userGuidance":true})",
       "invalid type: boolean `true`, expected a string"},

      // Enumerations.
      {"tone status in the wrong case", value_refusal<UpdateToneModeRequest>,
       R"({"toneId":"t","name":"n","description":"d","instructions":"i","status":"Active"})",
       "unknown variant `Active`, expected one of `active`, `disabled`, `retired`"},
      {"tone status empty map", value_refusal<UpdateToneModeRequest>,
       R"({"toneId":"t","name":"n","description":"d","instructions":"i","status":{}})",
       "invalid value: map, expected map with a single key"},
      {"tone status null", value_refusal<UpdateToneModeRequest>,
       R"({"toneId":"t","name":"n","description":"d","instructions":"i","status":null})",
       "invalid type: null, expected string or map"},
      {"tone status map with content", value_refusal<UpdateToneModeRequest>,
       R"({"toneId":"t","name":"n","description":"d","instructions":"i","status":{"disabled":{}}})",
       "invalid type: map, expected unit"},
      {"tone status map with two keys", value_refusal<UpdateToneModeRequest>,
       R"({"toneId":"t","name":"n","description":"d","instructions":"i","status":{"active":null,"retired":null}})",
       "invalid value: map, expected map with a single key"},
      {"rule status outside the list", value_refusal<UpdateWritingRuleRequest>,
       R"({"ruleId":"r","name":"n","instruction":"i","status":"superseded"})",
       "unknown variant `superseded`, expected one of `proposed`, `active`, `disabled`, `retired`"},
      {"direction status as a number", value_refusal<SetVoiceDirectionStatusRequest>,
       R"({"voiceDirectionId":"d","status":1})", "invalid type: integer `1`, expected string or map"},
      {"direction status outside the list", value_refusal<SetVoiceDirectionStatusRequest>,
       R"(["d","done"])", "unknown variant `done`, expected one of `proposed`, `accepted`, `completed`, `retired`"},
      {"decision outside the list", value_refusal<ReviewVoiceEvidenceRequest>,
       R"({"voiceEvidenceId":"ve_1","authorshipState":"unknown","decision":"approved"})",
       "unknown variant `approved`, expected one of `approve`, `reject`, `retire`"},
      {"authorship and decision swapped", value_refusal<ReviewVoiceEvidenceRequest>,
       R"(["ve_1","approve","user_authored"])",
       "unknown variant `approve`, expected one of `unknown`, `user_authored`, `user_edited_model`, "
       "`model_generated`, `external_author`"},

      // Whole-record shapes and array lengths.
      {"request as a string", value_refusal<CreateCoreVoiceRequest>, R"("abc")",
       "invalid type: string \"abc\", expected struct CreateCoreVoiceRequest"},
      {"request as null", value_refusal<ReviewVoiceEvidenceRequest>, "null",
       "invalid type: null, expected struct ReviewVoiceEvidenceRequest"},
      {"request as a number", value_refusal<AnalyzeVoiceEvidenceRequest>, "5",
       "invalid type: integer `5`, expected struct AnalyzeVoiceEvidenceRequest"},
      {"core voice empty array", value_refusal<CreateCoreVoiceRequest>, "[]",
       "invalid length 0, expected struct CreateCoreVoiceRequest with 1 element"},
      {"core voice array too long", value_refusal<CreateCoreVoiceRequest>, R"(["a","b"])",
       "invalid length 2, expected fewer elements in array"},
      {"core voice element not a string", value_refusal<CreateCoreVoiceRequest>, "[1]",
       "invalid type: integer `1`, expected a string"},
      {"trait array of four", value_refusal<SaveCoreVoiceTraitRequest>, R"(["v",null,"n","x"])",
       "invalid length 4, expected struct SaveCoreVoiceTraitRequest with 6 elements"},
      {"trait array sixth null", value_refusal<SaveCoreVoiceTraitRequest>, R"(["v",null,"n","x",null,null])",
       "invalid type: null, expected a sequence"},
      {"trait array of seven", value_refusal<SaveCoreVoiceTraitRequest>, R"(["v",null,"n","x",null,[],1])",
       "invalid length 7, expected fewer elements in array"},
      {"tone create array of two", value_refusal<CreateToneModeRequest>, R"(["n","d"])",
       "invalid length 2, expected struct CreateToneModeRequest with 3 elements"},
      {"tone update array of six", value_refusal<UpdateToneModeRequest>, R"(["t","n","d","i","active","x"])",
       "invalid length 6, expected fewer elements in array"},
      {"tone update array of four", value_refusal<UpdateToneModeRequest>, R"(["t","n","d","i"])",
       "invalid length 4, expected struct UpdateToneModeRequest with 5 elements"},
      {"rule create array of one", value_refusal<CreateWritingRuleRequest>, R"(["n"])",
       "invalid length 1, expected struct CreateWritingRuleRequest with 2 elements"},
      {"rule update array of three", value_refusal<UpdateWritingRuleRequest>, R"(["r","n","i"])",
       "invalid length 3, expected struct UpdateWritingRuleRequest with 4 elements"},
      {"direction create array of three", value_refusal<CreateVoiceDirectionRequest>, R"(["s","r","x"])",
       "invalid length 3, expected fewer elements in array"},
      {"direction status array of one", value_refusal<SetVoiceDirectionStatusRequest>, R"(["d"])",
       "invalid length 1, expected struct SetVoiceDirectionStatusRequest with 2 elements"},
      {"review array of two", value_refusal<ReviewVoiceEvidenceRequest>, R"(["ve_1","unknown"])",
       "invalid length 2, expected struct ReviewVoiceEvidenceRequest with 3 elements"},
      {"analyze array without guidance", value_refusal<AnalyzeVoiceEvidenceRequest>, R"(["p","m",[]])",
       "invalid length 3, expected struct AnalyzeVoiceEvidenceRequest with 4 elements"},
      {"analyze array of five", value_refusal<AnalyzeVoiceEvidenceRequest>, R"(["p","m",[],null,1])",
       "invalid length 5, expected fewer elements in array"},
  };
  // The whole table goes to the shared helper in one call. A new row needs a label of its own, the
  // reader for the record, the input and the full message.
  expect_refusals(rows);
}

}  // namespace
}  // namespace tw::records
