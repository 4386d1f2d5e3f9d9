// The private-entity registry family: exact written texts, reading back, and the refusals.

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "json/record.hpp"
#include "records/privacy/entity_registry.hpp"

namespace tw::records {
namespace {

// Pins the JSON form of the private-entity registry and its nested records, in both directions. A
// hand-built registry holding one fully filled entity is compared with a literal text, and that
// text is then read back and compared with the registry. Sparse objects, array forms and unusual
// numbers follow, to fix the defaults and conversions on reading. Tokens are issued from the
// registry's own counters, which grow with each issue. The closing table compares refusal messages
// word for word with their line and column, so renaming or reordering a field of these records
// breaks tests here.
PrivateEntity full_entity() {
  PrivateEntity e;
  e.schema_version = 1;
  e.entity_id = "entity_0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";
  e.entity_type = EntityType::user_defined;
  // The inner quotes force escaping: the written text must hold a backslash before each of them,
  // and reading must take it off again.
  e.canonical_name = "Acme \"Rockets\"";
  e.public_token = "[ENTITY_3]";
  e.public_description = "a rocket maker";
  e.sensitivity = EntitySensitivity::never_send_to_cloud;
  e.status = EntityStatus::merged;
  // The capital letter in the alias status comes through unchanged, because this status is held as
  // free text, unlike the entity's own type, sensitivity and status, which are enums.
  e.aliases = {{"ACME", "acme", "Rejected", "user"}};
  e.relationships = {{"relationship_1", "related_to", "entity_2", "confirmed", ""}};
  // The confidences are floats and must be written with the shortest digits that give the same
  // float, so 0.95f becomes 0.95. Widening it to double first would bring out extra digits and
  // break the text comparison.
  e.occurrences = {{"occurrence_1", "source", "source_1", "chars:120-131", "Acme Rockets", 0.95f, 0.9f, 1.0f,
                    "2026-03-01T09:00:00Z", "2026-03-02T09:00:00Z"}};
  e.redirect_to_entity_id = "entity_2";
  e.retired_tokens = {"[PROJECT_1]", "[PROJECT_2]"};
  e.notes = "line\nbreak\x01";
  e.created_at = "2026-03-01T09:00:00Z";
  e.updated_at = "2026-03-02T09:00:00Z";
  // The largest 32-bit unsigned value, so the writer must not pass it through a signed 32-bit
  // type. One more is refused on reading, as the refusal table shows.
  e.revision = 4294967295u;
  return e;
}

// Wraps the entity in a registry whose parts agree with each other: the ENTITY counter stands at 3
// and the entity carries [ENTITY_3], while PROJECT stands at 2 and both project tokens are
// retired.
PrivateEntityRegistry full_registry() {
  PrivateEntityRegistry r;
  r.schema_version = 1;
  r.registry_id = "registry_1";
  r.vault_id = "vault_1";
  // Given out of order on purpose for the comparison: the expected text lists CLIENT, ENTITY,
  // PROJECT, so counters are written sorted by key and not in order of insertion.
  r.token_counters = {{"PROJECT", 2}, {"CLIENT", 1}, {"ENTITY", 3}};
  r.entities = {full_entity()};
  // The redirect names the entity built above as the survivor and one of that entity's retired
  // tokens, so the id here has to stay equal to the one in full_entity.
  r.token_redirects = {{"[PROJECT_1]", "entity_0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b", "2026-03-02T09:00:00Z", "merge"}};
  // The empty record id must appear in the text as an explicit null; the key is not left out.
  r.ignored_terms = {{"widget", "vault", std::nullopt, "2026-03-02T09:00:00Z"}};
  r.created_at = "2026-03-01T09:00:00Z";
  r.updated_at = "2026-03-02T09:00:00Z";
  r.revision = 7;
  return r;
}

constexpr std::string_view full_pretty = R"({
  "schemaVersion": 1,
  "registryId": "registry_1",
  "vaultId": "vault_1",
  "tokenCounters": {
    "CLIENT": 1,
    "ENTITY": 3,
    "PROJECT": 2
  },
  "entities": [
    {
      "schemaVersion": 1,
      "entityId": "entity_0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b",
      "entityType": "user_defined",
      "canonicalName": "Acme \"Rockets\"",
      "publicToken": "[ENTITY_3]",
      "publicDescription": "a rocket maker",
      "sensitivity": "never_send_to_cloud",
      "status": "merged",
      "aliases": [
        {
          "value": "ACME",
          "normalizedValue": "acme",
          "status": "Rejected",
          "source": "user"
        }
      ],
      "relationships": [
        {
          "relationshipId": "relationship_1",
          "relationshipType": "related_to",
          "targetEntityId": "entity_2",
          "status": "confirmed",
          "label": ""
        }
      ],
      "occurrences": [
        {
          "occurrenceId": "occurrence_1",
          "recordType": "source",
          "recordId": "source_1",
          "locator": "chars:120-131",
          "matchedText": "Acme Rockets",
          "extractionConfidence": 0.95,
          "typeConfidence": 0.9,
          "identityMatchConfidence": 1.0,
          "firstSeenAt": "2026-03-01T09:00:00Z",
          "lastSeenAt": "2026-03-02T09:00:00Z"
        }
      ],
      "redirectToEntityId": "entity_2",
      "retiredTokens": [
        "[PROJECT_1]",
        "[PROJECT_2]"
      ],
      "notes": "line\nbreak\u0001",
      "createdAt": "2026-03-01T09:00:00Z",
      "updatedAt": "2026-03-02T09:00:00Z",
      "revision": 4294967295
    }
  ],
  "tokenRedirects": [
    {
      "retiredToken": "[PROJECT_1]",
      "survivingEntityId": "entity_0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b",
      "createdAt": "2026-03-02T09:00:00Z",
      "reason": "merge"
    }
  ],
  "ignoredTerms": [
    {
      "normalizedValue": "widget",
      "scope": "vault",
      "recordId": null,
      "createdAt": "2026-03-02T09:00:00Z"
    }
  ],
  "createdAt": "2026-03-01T09:00:00Z",
  "updatedAt": "2026-03-02T09:00:00Z",
  "revision": 7
})";

// Checks writing and reading separately against the same literal. A plain round trip would not
// notice a key misspelled the same way in both directions.
TEST(PrivacyRegistry, FullRegistryWritesExactPrettyTextAndReadsBack) {
  const auto reg = full_registry();
  EXPECT_EQ(json::write_pretty(reg), full_pretty);
  // Equality after reading also covers the floats: the short decimal text has to parse to exactly
  // the float that was written.
  auto back = json::read_text<PrivateEntityRegistry>(full_pretty);
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(*back, reg);
  // The byte reader is a separate entry point and must accept the same input with the same result
  // as the text reader.
  auto bytes = json::read_bytes<PrivateEntityRegistry>(full_pretty);
  ASSERT_TRUE(bytes.has_value()) << bytes.error();
  EXPECT_EQ(*bytes, reg);
}

// Absent collections read as empty, yet they are written out again, so a sparse file grows to the
// full set of keys on its first save.
TEST(PrivacyRegistry, SparseRegistryTakesDefaultsAndWritesEveryKey) {
  // The keys stand in reverse order and an unknown one, with nested content, comes last. Neither
  // is an error for the reader.
  constexpr std::string_view sparse =
      R"({"revision":1,"updatedAt":"u","createdAt":"c","vaultId":"v","registryId":"r","schemaVersion":1,"extra":{"deep":[[[{}]]]}})";
  auto reg = json::read_text<PrivateEntityRegistry>(sparse);
  ASSERT_TRUE(reg.has_value()) << reg.error();
  EXPECT_TRUE(reg->token_counters.empty());
  EXPECT_TRUE(reg->entities.empty());
  // The keys are back in declared order and the unknown key is gone, so the registry does not
  // carry unknown data through a read and a write.
  EXPECT_EQ(json::write_compact(*reg),
            R"({"schemaVersion":1,"registryId":"r","vaultId":"v","tokenCounters":{},"entities":[],)"
            R"("tokenRedirects":[],"ignoredTerms":[],"createdAt":"c","updatedAt":"u","revision":1})");
  EXPECT_EQ(json::write_pretty(*reg), R"({
  "schemaVersion": 1,
  "registryId": "r",
  "vaultId": "v",
  "tokenCounters": {},
  "entities": [],
  "tokenRedirects": [],
  "ignoredTerms": [],
  "createdAt": "c",
  "updatedAt": "u",
  "revision": 1
})");
}

// The same rule one level down: an absent optional text comes back as null, an absent list as an
// empty list. The required notes field is present but empty, which is accepted; leaving it out is
// refused further below.
TEST(PrivacyRegistry, SparseEntityGetsNullsAndEmptyListsOnWrite) {
  constexpr std::string_view sparse =
      R"({"schemaVersion":1,"entityId":"e","entityType":{"employer":null},"canonicalName":"n","publicToken":"[EMPLOYER_1]",)"
      R"("sensitivity":"private","status":"provisional","notes":"","createdAt":"c","updatedAt":"u","revision":1})";
  auto e = json::read_text<PrivateEntity>(sparse);
  ASSERT_TRUE(e.has_value()) << e.error();
  // An enum may arrive as a map with the variant as its single key and null as content. That form
  // is not kept: the write below gives the plain string.
  EXPECT_EQ(e->entity_type, EntityType::employer);
  EXPECT_EQ(json::write_compact(*e),
            R"({"schemaVersion":1,"entityId":"e","entityType":"employer","canonicalName":"n","publicToken":"[EMPLOYER_1]",)"
            R"("publicDescription":null,"sensitivity":"private","status":"provisional","aliases":[],"relationships":[],)"
            R"("occurrences":[],"redirectToEntityId":null,"retiredTokens":[],"notes":"","createdAt":"c","updatedAt":"u","revision":1})");
}

// Records can also be read from arrays, by position. The order of the fields in a record is
// therefore part of the format, and moving one changes what an existing array means.
TEST(PrivacyRegistry, ArrayFormsAndNumberForms) {
  // Nulls at the two optional positions read as none; the list elements may be left off only before a required one.
  auto e = json::read_text<PrivateEntity>(
      R"(["1","e","url","n","t",null,"public","split",[],[],[],null,[],"","c","u",3])");
  EXPECT_FALSE(e.has_value());  // schemaVersion given as a string
  // All 17 positions are filled here. The sixth, publicDescription, and the twelfth,
  // redirectToEntityId, are null and read as none, while the list positions hold real empty lists
  // because null is refused there.
  e = json::read_text<PrivateEntity>(R"([1,"e","url","n","t",null,"public","split",[],[],[],null,[],"","c","u",3])");
  ASSERT_TRUE(e.has_value()) << e.error();
  EXPECT_FALSE(e->public_description.has_value());
  // The enumerator ends in an underscore because public is a C++ keyword; its JSON spelling is
  // plain public.
  EXPECT_EQ(e->sensitivity, EntitySensitivity::public_);

  // Confidences are not limited to the range 0 to 1 on reading, and whole numbers and exponents
  // are taken as floats: -3 is kept as it is and 1e3 becomes 1000.
  auto occ = json::read_text<EntityOccurrence>(
      R"({"occurrenceId":"o","recordType":"story","recordId":"s","locator":"l","matchedText":"m",)"
      R"("extractionConfidence":-3,"typeConfidence":1e3,"identityMatchConfidence":1,"firstSeenAt":"f","lastSeenAt":"g"})");
  ASSERT_TRUE(occ.has_value()) << occ.error();
  EXPECT_EQ(occ->extraction_confidence, -3.0f);
  EXPECT_EQ(occ->type_confidence, 1000.0f);
  // Whole floats are written with a decimal part, so 1 comes back as 1.0. The number's spelling in
  // the input is not preserved, only its value.
  EXPECT_EQ(json::write_compact(*occ),
            R"({"occurrenceId":"o","recordType":"story","recordId":"s","locator":"l","matchedText":"m",)"
            R"("extractionConfidence":-3.0,"typeConfidence":1000.0,"identityMatchConfidence":1.0,"firstSeenAt":"f","lastSeenAt":"g"})");

  // The null has to be present in the array form, since it holds the place before createdAt.
  auto term = json::read_text<IgnoredTerm>(R"(["w","record",null,"c"])");
  ASSERT_TRUE(term.has_value()) << term.error();
  EXPECT_EQ(*term, (IgnoredTerm{"w", "record", std::nullopt, "c"}));

  // A counter name given twice is not an error, because counters are map entries and not record
  // fields. The later value replaces the earlier one, so 2 gives way to 5. A schemaVersion of 0 is
  // accepted as well.
  auto counters = json::read_text<PrivateEntityRegistry>(
      R"({"schemaVersion":0,"registryId":"r","vaultId":"v","tokenCounters":{"EMPLOYER":2,"EMPLOYER":5},"createdAt":"c","updatedAt":"u","revision":1})");
  ASSERT_TRUE(counters.has_value()) << counters.error();
  EXPECT_EQ(counters->token_counters.at("EMPLOYER"), 5u);
}

// Issuing a token raises the counter kept in the registry and puts the new number in the token.
// Each prefix counts by itself, and one that has no counter yet starts at 1, so the order of the
// calls below decides the expected numbers.
TEST(PrivacyRegistry, TokensComeFromGrowingCounters) {
  PrivateEntityRegistry reg;
  EXPECT_EQ(issue_public_token(reg, EntityType::employer), "[EMPLOYER_1]");
  EXPECT_EQ(issue_public_token(reg, EntityType::person), "[PERSON_1]");
  EXPECT_EQ(issue_public_token(reg, EntityType::employer), "[EMPLOYER_2]");
  // The prefix is not simply the type name in capitals: user_defined uses ENTITY.
  EXPECT_EQ(issue_public_token(reg, EntityType::user_defined), "[ENTITY_1]");
  // The next number comes from the stored counter alone. Moving it from 2 to 7 makes the next
  // token 8, although no token from 3 to 7 was issued here.
  reg.token_counters["EMPLOYER"] = 7;
  EXPECT_EQ(issue_public_token(reg, EntityType::employer), "[EMPLOYER_8]");
  // The employer tokens issued since then have left the person counter at its own last number.
  EXPECT_EQ(reg.token_counters.at("PERSON"), 1u);
  EXPECT_EQ(entity_sensitivity_display_name(EntitySensitivity::ask_before_cloud), "AskBeforeCloud");
}

// Checks the reader for an entity type held in an already parsed value. It has three outcomes: a
// type, no type for null, or an error whose message has no line and column because there is no
// text to point into.
TEST(PrivacyRegistry, EntityTypeFromValue) {
  using nlohmann::json;
  // An empty error marks a row that must be read; then type is the expected result, and an empty
  // type there means that null was accepted as none.
  struct Case {
    json value;
    std::optional<EntityType> type;
    std::string error;
  };
  // The map form needs exactly one key with null as its content. No key and two keys give the same
  // message, while a single key holding 1 is refused for its content.
  const std::vector<Case> cases = {
      {nullptr, std::nullopt, ""},
      {"url", EntityType::url, ""},
      {json{{"url", nullptr}}, EntityType::url, ""},
      {json::object(), std::nullopt, "invalid value: map, expected map with a single key"},
      {json{{"url", nullptr}, {"email", nullptr}}, std::nullopt, "invalid value: map, expected map with a single key"},
      {json{{"url", 1}}, std::nullopt, "invalid type: integer `1`, expected unit"},
      {7, std::nullopt, "invalid type: integer `7`, expected string or map"},
  };
  for (const auto& c : cases) {
    auto got = read_entity_type_value(c.value);
    if (c.error.empty()) {
      // The error is only asked for when the assertion fails, since the streamed part is not
      // evaluated on success.
      ASSERT_TRUE(got.has_value()) << c.value.dump() << ": " << got.error();
      // The result is itself an optional inside the success case, so this compares two optionals,
      // and the null row matches as empty against empty.
      EXPECT_EQ(*got, c.type) << c.value.dump();
    } else {
      ASSERT_FALSE(got.has_value()) << c.value.dump();
      EXPECT_EQ(got.error(), c.error) << c.value.dump();
    }
  }
}

}  // namespace
}  // namespace tw::records

namespace tw::records {
namespace {

// Refusals of the registry file and its nested records, read from text as the file helpers do.
template <class T>
std::string text_error(std::string_view text) {
  // Success and refusal are folded into one string, so the table can compare both in the same way.
  // An input that is accepted by mistake then fails its row with the read marker in place of the
  // expected message.
  auto r = json::read_text<T>(text);
  return r.has_value() ? std::string{"<read>"} : r.error();
}

// Columns count from 1 and show how far the reader got. In the first row the value Employer with
// its quotes fills columns 15 to 24, and 24 is reported. A null status is refused at its first
// letter, column 11, but null aliases only after the whole word, column 15.
TEST(PrivacyRegistry, Refusals) {
  struct Case {
    std::string name;
    // Filled while the table is being built, so all inputs have been read before the first
    // comparison runs.
    std::string got;
    // When several fields are absent, the message names the first in declared order: an occurrence
    // without recordType and lastSeenAt reports recordType. The column is then that of the closing
    // brace.
    std::string message;
  };
  // For short arrays the reported length can exceed the number of elements. Missing list positions
  // are filled with empty lists until a required position is reached, and that index is reported.
  // Nine entity elements lack relationships and occurrences, which default, so the failure is at
  // index 11. Three registry elements skip four collections and fail at 7.
  const std::vector<Case> cases = {
      {"entity type case", text_error<PrivateEntity>(R"({"entityType":"Employer"})"),
       "unknown variant `Employer`, expected one of `employer`, `client`, `project`, `product`, `system`, "
       "`repository`, `person`, `location`, `email`, `phone`, `url`, `account`, `identifier`, `organization`, "
       "`user_defined` at line 1 column 24"},
      {"sensitivity with hyphens", text_error<PrivateEntity>(R"({"sensitivity":"ask-before-cloud"})"),
       "unknown variant `ask-before-cloud`, expected one of `public`, `private`, `ask_before_cloud`, "
       "`never_send_to_cloud` at line 1 column 33"},
      {"status null", text_error<PrivateEntity>(R"({"status":null})"), "expected value at line 1 column 11"},
      {"aliases null", text_error<PrivateEntity>(R"({"aliases":null})"),
       "invalid type: null, expected a sequence at line 1 column 15"},
      {"entity id twice", text_error<PrivateEntity>(R"({"entityId":"e","entityId":"e"})"),
       "duplicate field `entityId` at line 1 column 26"},
      {"first missing in declared order", text_error<PrivateEntity>(R"({"schemaVersion":1})"),
       "missing field `entityId` at line 1 column 19"},
      {"revision too large", text_error<PrivateEntity>(R"({"revision":4294967296})"),
       "invalid value: integer `4294967296`, expected u32 at line 1 column 22"},
      {"revision negative", text_error<PrivateEntity>(R"({"revision":-1})"),
       "invalid value: integer `-1`, expected u32 at line 1 column 14"},
      {"revision with fraction", text_error<PrivateEntity>(R"({"revision":2.0})"),
       "invalid type: floating point `2.0`, expected u32 at line 1 column 15"},
      {"entity array of 16", text_error<PrivateEntity>(R"([1,"e","url","n","t",null,"public","split",[],[],[],null,[],"","c","u"])"),
       "invalid length 16, expected struct PrivateEntity with 17 elements at line 1 column 71"},
      {"entity array of 9", text_error<PrivateEntity>(R"([1,"e","url","n","t",null,"public","split",[]])"),
       "invalid length 11, expected struct PrivateEntity with 17 elements at line 1 column 46"},
      {"entity array of 12", text_error<PrivateEntity>(R"([1,"e","url","n","t",null,"public","split",[],[],[],null])"),
       "invalid length 13, expected struct PrivateEntity with 17 elements at line 1 column 57"},
      {"entity array of 18",
       text_error<PrivateEntity>(R"([1,"e","url","n","t",null,"public","split",[],[],[],null,[],"","c","u",1,2])"),
       "trailing characters at line 1 column 74"},
      {"null at list position", text_error<PrivateEntity>(R"([1,"e","url","n","t",null,"public","split",null])"),
       "invalid type: null, expected a sequence at line 1 column 47"},
      {"entity not a record", text_error<PrivateEntity>("7"), "invalid type: integer `7`, expected struct PrivateEntity at line 1 column 1"},
      {"alias missing source", text_error<EntityAlias>(R"({"value":"v","normalizedValue":"v","status":"s"})"),
       "missing field `source` at line 1 column 48"},
      {"alias missing value first", text_error<EntityAlias>(R"({"normalizedValue":"v","status":"s"})"),
       "missing field `value` at line 1 column 36"},
      {"alias array of 3", text_error<EntityAlias>(R"(["a","b","c"])"),
       "invalid length 3, expected struct EntityAlias with 4 elements at line 1 column 13"},
      {"alias array of 5", text_error<EntityAlias>(R"(["a","b","c","d","e"])"), "trailing characters at line 1 column 18"},
      {"alias status number", text_error<EntityAlias>(R"({"status":3})"),
       "invalid type: integer `3`, expected a string at line 1 column 11"},
      {"relationship null label", text_error<EntityRelationship>(R"({"label":null})"),
       "invalid type: null, expected a string at line 1 column 13"},
      {"occurrence confidence as string", text_error<EntityOccurrence>(R"({"typeConfidence":"0.9"})"),
       "invalid type: string \"0.9\", expected f32 at line 1 column 23"},
      {"occurrence confidence null", text_error<EntityOccurrence>(R"({"typeConfidence":null})"),
       "invalid type: null, expected f32 at line 1 column 22"},
      {"occurrence missing lastSeenAt first of two", text_error<EntityOccurrence>(
           R"({"occurrenceId":"o","recordId":"r","locator":"l","matchedText":"m","extractionConfidence":1,"typeConfidence":1,"identityMatchConfidence":1,"firstSeenAt":"f"})"),
       "missing field `recordType` at line 1 column 157"},
      {"occurrence array of 9", text_error<EntityOccurrence>(R"(["o","s","r","l","m",1,1,1,"f"])"),
       "invalid length 9, expected struct EntityOccurrence with 10 elements at line 1 column 31"},
      {"redirect missing reason", text_error<TokenRedirect>(R"({"retiredToken":"t","survivingEntityId":"e","createdAt":"c"})"),
       "missing field `reason` at line 1 column 60"},
      {"ignored term record id number", text_error<IgnoredTerm>(R"({"recordId":7})"),
       "invalid type: integer `7`, expected a string at line 1 column 13"},
      {"ignored term record id twice after null", text_error<IgnoredTerm>(R"({"recordId":null,"recordId":null})"),
       "duplicate field `recordId` at line 1 column 27"},
      {"ignored term array of 2", text_error<IgnoredTerm>(R"(["w","vault"])"),
       "invalid length 2, expected struct IgnoredTerm with 4 elements at line 1 column 13"},
      {"counters null", text_error<PrivateEntityRegistry>(R"({"tokenCounters":null})"),
       "invalid type: null, expected a map at line 1 column 21"},
      {"counters array", text_error<PrivateEntityRegistry>(R"({"tokenCounters":[]})"),
       "invalid type: sequence, expected a map at line 1 column 17"},
      {"counters string", text_error<PrivateEntityRegistry>(R"({"tokenCounters":"x"})"),
       "invalid type: string \"x\", expected a map at line 1 column 20"},
      {"counter negative", text_error<PrivateEntityRegistry>(R"({"tokenCounters":{"A":-1}})"),
       "invalid value: integer `-1`, expected u32 at line 1 column 24"},
      {"counter fraction", text_error<PrivateEntityRegistry>(R"({"tokenCounters":{"A":1.5}})"),
       "invalid type: floating point `1.5`, expected u32 at line 1 column 25"},
      {"counter too large", text_error<PrivateEntityRegistry>(R"({"tokenCounters":{"A":4294967296}})"),
       "invalid value: integer `4294967296`, expected u32 at line 1 column 32"},
      {"entities twice", text_error<PrivateEntityRegistry>(R"({"entities":[],"entities":[]})"),
       "duplicate field `entities` at line 1 column 25"},
      {"registry missing registryId before revision", text_error<PrivateEntityRegistry>(
           R"({"schemaVersion":1,"vaultId":"v","createdAt":"c","updatedAt":"u"})"),
       "missing field `registryId` at line 1 column 65"},
      {"registry missing createdAt before updatedAt", text_error<PrivateEntityRegistry>(
           R"({"schemaVersion":1,"registryId":"r","vaultId":"v","revision":1})"),
       "missing field `createdAt` at line 1 column 63"},
      {"entity without notes spoils the registry", text_error<PrivateEntityRegistry>(
           R"({"entities":[{"schemaVersion":1,"entityId":"e","entityType":"url","canonicalName":"n","publicToken":"t","sensitivity":"public","status":"split","createdAt":"c","updatedAt":"u","revision":1}]})"),
       "missing field `notes` at line 1 column 189"},
      {"registry array of 3", text_error<PrivateEntityRegistry>(R"([1,"r","v"])"),
       "invalid length 7, expected struct PrivateEntityRegistry with 10 elements at line 1 column 11"},
      {"registry array of 9", text_error<PrivateEntityRegistry>(R"([1,"r","v",{},[],[],[],"c","u"])"),
       "invalid length 9, expected struct PrivateEntityRegistry with 10 elements at line 1 column 31"},
      {"second document", text_error<PrivateEntityRegistry>(R"([1,"r","v",{},[],[],[],"c","u",1] [])"),
       "trailing characters at line 1 column 35"},
  };
  // Rows are checked without stopping at the first mismatch, so one run shows all messages that
  // changed.
  for (const auto& c : cases) EXPECT_EQ(c.got, c.message) << c.name;
  // The counterpart to the second-document row: the same array followed by a blank is accepted.
  // Only further content after the record is refused, not white space.
  EXPECT_EQ(text_error<PrivateEntityRegistry>(R"([1,"r","v",{},[],[],[],"c","u",1] )"), "<read>");
}

}  // namespace
}  // namespace tw::records
