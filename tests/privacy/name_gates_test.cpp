// One table of registered names and the spellings of them a reader would see, run through every
// gate a text passes before it leaves the machine: the export redaction, the confidentiality
// transform, final post approval, the manual workspace, a cloud prompt (fake provider on
// 127.0.0.1) and a discovery query. Spellings that are other words must come through unchanged.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "core/white_space.hpp"
#include "io_utils/json_file.hpp"
#include "providers/provider_test_support.hpp"
#include "records/candidate/story_candidate.hpp"
#include "records/interview/interview_session.hpp"
#include "records/story_requests/story_requests.hpp"
#include "services/discovery/discovery_context.hpp"
#include "services/posts/post_lineage_service.hpp"
#include "services/privacy/confidentiality_transform.hpp"
#include "services/privacy/redaction_service.hpp"
#include "services/providers/structured_call.hpp"
#include "services/stories/manual_workspace_service.hpp"
#include "support/privacy_vault.hpp"
#include "support/topic_rows.hpp"
#include "support/vault_builder.hpp"

namespace tw::testing {
namespace {

namespace fs = std::filesystem;
namespace r = tw::records;
namespace sv = tw::services;

struct Variant {
  const char* what;
  const char* text;
  const char* redacted;  // the text as it may leave
};

// Registered below: Globex Systems, Zoë Quint, Müller GmbH, Project Nightjar, Acme.
const Variant kVariants[] = {
    {"two spaces", "Worked at Globex  Systems.", "Worked at [EMPLOYER_1]."},
    {"no-break space, capitals", "Worked at GLOBEX\xC2\xA0SYSTEMS.", "Worked at [EMPLOYER_1]."},
    {"line break", "Worked at Globex\nSystems.", "Worked at [EMPLOYER_1]."},
    {"decomposed", "Met Zoe\xCC\x88 Quint today.", "Met [PERSON_1] today."},
    {"non-ASCII capitals", "Met ZO\xC3\x8B QUINT today.", "Met [PERSON_1] today."},
    {"capital umlaut", "Billed M\xC3\x9CLLER GMBH twice.", "Billed [CLIENT_1] twice."},
    {"decomposed capitals", "Billed MU\xCC\x88LLER GMBH twice.", "Billed [CLIENT_1] twice."},
    {"hyphen", "Shipped PROJECT-NIGHTJAR early.", "Shipped [PROJECT_1] early."},
    {"underscore", "Shipped project_nightjar early.", "Shipped [PROJECT_1] early."},
    {"en dash", "Shipped Project\xE2\x80\x93Nightjar early.", "Shipped [PROJECT_1] early."},
    {"soft hyphen inside", "Worked at Glo\xC2\xAD" "bex Systems.", "Worked at [EMPLOYER_1]."},
    {"curly apostrophe after", "Thanks to Acme\xE2\x80\x99s team.", "Thanks to [EMPLOYER_2]\xE2\x80\x99s team."},
    {"diaeresis left out", "Met Zoe Quint today.", "Met [PERSON_1] today."},
    {"umlaut left out, capitals", "Billed MULLER GMBH twice.", "Billed [CLIENT_1] twice."},
    {"an accent over a letter", "Acm\xC3\xA9 stayed.", "[EMPLOYER_2] stayed."},
    {"full stop as in a slug", "Shipped project.nightjar early.", "Shipped [PROJECT_1] early."},
    // Other words: nothing is replaced.
    {"longer words", "Acmex and xAcme stayed.", "Acmex and xAcme stayed."},
    {"a Cyrillic letter after", "Acme\xD0\xB4 stayed.", "Acme\xD0\xB4 stayed."},
    {"an ideograph before", "\xE6\xA0\xAA" "Acme stayed.", "\xE6\xA0\xAA" "Acme stayed."},
    {"words run together", "GlobexSystems stayed.", "GlobexSystems stayed."},
    {"another letter", "Acma stayed.", "Acma stayed."},
    {"a sentence end between the words", "Globex. Systems stayed.", "Globex. Systems stayed."},
    {"a hyphen with spaces", "Globex - Systems stayed.", "Globex - Systems stayed."},
};

class NameGates : public ProviderTest {
 protected:
  NameGates() {
    vault.add({make_entity("entity_globex", "Globex Systems", r::EntityType::employer, "[EMPLOYER_1]"),
               make_entity("entity_zoe", "Zo\xC3\xAB Quint", r::EntityType::person, "[PERSON_1]"),
               make_entity("entity_muller", "M\xC3\xBCller GmbH", r::EntityType::client, "[CLIENT_1]"),
               make_entity("entity_nightjar", "Project Nightjar", r::EntityType::project, "[PROJECT_1]"),
               make_entity("entity_acme", "Acme", r::EntityType::employer, "[EMPLOYER_2]")});
  }

  std::string workspace_claim(const std::string& claim, std::size_t n) {
    r::StoryCandidate candidate = VaultBuilder::sample_candidate(n);
    candidate.claim = claim;
    EXPECT_TRUE(io::write_json_atomic(vault.path() / "candidates" / (candidate.candidate_id + ".json"), candidate));
    r::InterviewSession interview = VaultBuilder::sample_interview(n, 256);
    interview.interview_id = "interview_gate" + std::to_string(n);
    interview.candidate_ids = {candidate.candidate_id};
    interview.status = r::InterviewStatus::ready_for_synthesis;
    EXPECT_TRUE(io::write_json_atomic(vault.path() / "interviews" / (interview.interview_id + ".json"), interview));
    r::CreateManualWorkspaceRequest request;
    request.interview_id = interview.interview_id;
    request.output_directory = (vault.scratch() / ("out" + std::to_string(n))).string();
    request.target = r::ManualWorkspaceTarget::claude;
    auto made = sv::create_manual_workspace(vault.path(), request);
    EXPECT_TRUE(made) << made.error().diagnostic();
    if (!made) return {};
    const auto input = nlohmann::json::parse(read_file(fs::path(made->workspace_path) / "structured-input.json"));
    return input["candidateClaim"];
  }

  std::string cloud_prompt(const std::string& user) {
    const std::size_t before = fake.requests().size();
    auto answer = sv::providers::call_structured_provider(ctx, vault.path().string(), "openai", "gpt-4o-mini",
                                                          "system text", user, nlohmann::json{{"type", "object"}});
    EXPECT_TRUE(answer) << answer.error().diagnostic();
    const auto requests = fake.requests();
    if (requests.size() != before + 1) return "<no request>";
    return nlohmann::json::parse(requests.back().body)["messages"][1]["content"];
  }

  PrivacyVault vault;
  TopicRows rows{vault.path()};
};

TEST_F(NameGates, EverySpellingAReaderSeesLeavesOnlyAsItsToken) {
  select_cloud("openai", "gpt-4o-mini", "sk-test");
  fake.always("POST", "/v1/chat/completions", FakeReply::json(openai_chat_body("{}")));
  std::size_t n = 0;
  for (const Variant& v : kVariants) {
    SCOPED_TRACE(v.what);
    const std::string text = v.text;
    const bool named = text != v.redacted;

    auto exported = sv::privacy::redact_for_export(vault.path(), text);
    ASSERT_TRUE(exported) << exported.error().diagnostic();
    EXPECT_EQ(exported->text, v.redacted);
    EXPECT_EQ(exported->result.replacement_count, named ? 1u : 0u);

    r::ConfidentialityTransformRequest transform;
    transform.text = text;
    auto transformed = sv::privacy::transform_confidentiality_for_public_use(vault.path(), transform);
    ASSERT_TRUE(transformed) << transformed.error().diagnostic();
    EXPECT_EQ(transformed->token_redacted_text, v.redacted);
    EXPECT_EQ(transformed->public_safe_text, v.redacted);

    r::CreatePostRequest post;
    post.title = "Gate";
    post.text = text;
    post.origin = r::PostRevisionOrigin::user;
    post.authorship_state = r::PostRevisionAuthorship::user_authored;
    auto created = sv::posts::create_post(vault.path(), post);
    ASSERT_TRUE(created) << created.error().diagnostic();
    auto approved =
        sv::posts::approve_post_revision(vault.path(), {created->post.post_id, created->revisions[0].revision_id});
    EXPECT_EQ(approved.has_value(), !named) << (approved ? "approved" : approved.error().diagnostic());

    EXPECT_EQ(workspace_claim(text, ++n), v.redacted);
    EXPECT_EQ(cloud_prompt(text), v.redacted);

    auto queries = sv::discovery::preflight_discovery_queries(vault.path(), {{text}, true});
    ASSERT_TRUE(queries) << queries.error().diagnostic();
    ASSERT_EQ(queries->size(), 1u);
    EXPECT_EQ(queries->front(), trim_white_space(v.redacted));
  }
}

TEST_F(NameGates, BytesOutsideTheNameAndIssuedTokensStayAsTheyWere) {
  // Several spellings of one name in one text: one token, counted per find, the rest untouched.
  const std::string text = "\xE2\x80\x9CGLOBEX\tSYSTEMS\xE2\x80\x9D, globex-systems\r\nand Globex Systems\xE2\x84\xA2 \xF0\x9F\x99\x82";
  auto exported = sv::privacy::redact_for_export(vault.path(), text);
  ASSERT_TRUE(exported) << exported.error().diagnostic();
  EXPECT_EQ(exported->text, "\xE2\x80\x9C[EMPLOYER_1]\xE2\x80\x9D, [EMPLOYER_1]\r\nand [EMPLOYER_1]\xE2\x84\xA2 \xF0\x9F\x99\x82");
  ASSERT_EQ(exported->result.replacements.size(), 1u);
  EXPECT_EQ(exported->result.replacements[0].entity_id, "entity_globex");
  EXPECT_EQ(exported->result.replacements[0].occurrence_count, 3u);
  // No variant got a token of its own.
  const auto registry = vault.registry();
  EXPECT_EQ(registry.entities.size(), 5u);
  EXPECT_TRUE(registry.token_counters.empty());
}

}  // namespace
}  // namespace tw::testing
