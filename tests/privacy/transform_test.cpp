// The confidentiality transform for public use and its answer records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/privacy/confidentiality_transform.hpp"
#include "support/privacy_vault.hpp"

namespace tw {
namespace {

namespace p = services::privacy;
namespace r = records;
using testing::make_alias;
using testing::make_entity;
using testing::make_item;
using testing::PrivacyVault;

// Puts text through the redaction meant for public use and checks its answer: the text with tokens
// for registered names, the text with public descriptions in place of tokens, and a state derived
// from the risks that remain. Each test sets up entities, pending items or settings in a vault and
// then calls the service. What the scan finds in the text becomes a risk unless a registered name
// covers it closely enough. Snapshots taken before the calls show that the transform reads the
// vault without changing it.
r::ConfidentialityTransformView transform(const PrivacyVault& vault, std::string text) {
  auto result = p::transform_confidentiality_for_public_use(vault.path(), {std::move(text)});
  EXPECT_TRUE(result) << result.error().diagnostic();
  return result ? *result : r::ConfidentialityTransformView{};
}

TEST(ConfidentialityTransform, PlainTextIsReadyAndTheVaultUntouched) {
  PrivacyVault vault;
  const auto before = vault.snapshot();
  const auto view = transform(vault, "We shipped a better onboarding flow.");
  EXPECT_EQ(view.state, r::ConfidentialityTransformState::ready);
  EXPECT_EQ(view.token_redacted_text, view.original_text);
  EXPECT_EQ(view.public_safe_text, view.original_text);
  // Pins the whole JSON form: empty lists are written out, and the registry revision used for the
  // answer is part of it.
  EXPECT_EQ(json::write_compact(view),
            "{\"originalText\":\"We shipped a better onboarding flow.\",\"tokenRedactedText\":\"We shipped a better "
            "onboarding flow.\",\"publicSafeText\":\"We shipped a better onboarding flow.\",\"state\":\"ready\","
            "\"replacements\":[],\"unresolvedRisks\":[],\"registryRevision\":1,\"providerUsed\":false}");
  EXPECT_EQ(vault.snapshot(), before);
  const auto empty = transform(vault, "");
  EXPECT_EQ(empty.state, r::ConfidentialityTransformState::ready);
  EXPECT_EQ(empty.public_safe_text, "");
}

TEST(ConfidentialityTransform, DescriptionsReplaceTokensAndRegisteredNamesAreCovered) {
  PrivacyVault vault;
  auto described = make_entity("entity_1", "Acme", r::EntityType::employer, "[EMPLOYER_1]");
  // The outer spaces are trimmed before the description goes into the text, which then reads "a
  // large retailer, ".
  described.public_description = "  a large retailer ";
  auto blank = make_entity("entity_2", "Globex", r::EntityType::client, "[CLIENT_1]", r::EntitySensitivity::ask_before_cloud);
  // A description of spaces counts as none, so this entity keeps its token in the public text too.
  blank.public_description = "   ";
  auto tricky = make_entity("entity_3", "Initech", r::EntityType::client, "[CLIENT_2]");
  // Contains the token of another entity. That token stays visible in the public text, because
  // entity_2 has no usable description to put there.
  tricky.public_description = "the [CLIENT_1] partner";
  auto mail = make_entity("entity_4", "ops@acme.example", r::EntityType::email, "[EMAIL_1]");
  vault.add({described, blank, tricky, mail});
  auto document = vault.document();
  document.privacy.cloud_identifier_mode = r::CloudIdentifierMode::include;  // the transform redacts anyway
  vault.save_document(document);
  // Taken after the settings are saved, so the later comparison covers the transform alone.
  const auto before = vault.snapshot();

  const auto view = transform(vault, "Acme, Globex and Initech; write to ops@acme.example.");
  EXPECT_EQ(view.token_redacted_text, "[EMPLOYER_1], [CLIENT_1] and [CLIENT_2]; write to [EMAIL_1].");
  EXPECT_EQ(view.public_safe_text, "a large retailer, [CLIENT_1] and the [CLIENT_1] partner; write to [EMAIL_1].");
  ASSERT_EQ(view.replacements.size(), 4u);
  // Byte order is [CLIENT_1], [CLIENT_2], [EMAIL_1], [EMPLOYER_1]: "EMA" sorts before "EMP". Acme
  // is therefore last here although it comes first in the text.
  EXPECT_EQ(view.replacements[0].entity_id, "entity_2");  // ordered by token bytes
  EXPECT_EQ(view.replacements[0].representation_kind, r::RepresentationKind::stable_token);
  EXPECT_EQ(view.replacements[0].replacement, "[CLIENT_1]");
  EXPECT_EQ(view.replacements[3].replacement, "a large retailer");
  EXPECT_EQ(view.replacements[3].representation_kind, r::RepresentationKind::public_description);
  // The scan found the registered e-mail address and "Acme"-like names at known spans: no risk.
  EXPECT_TRUE(view.unresolved_risks.empty()) << json::write_compact(view);
  EXPECT_EQ(view.state, r::ConfidentialityTransformState::ready);
  EXPECT_EQ(vault.snapshot(), before);
}

TEST(ConfidentialityTransform, RisksDecideTheState) {
  PrivacyVault vault;
  // A pending item counts against any text, even one that does not mention its term, as the plain
  // words below show.
  vault.put(make_item("review_m", "x", "project", "pending", "medium"));
  auto medium = transform(vault, "nothing here");
  EXPECT_EQ(medium.state, r::ConfidentialityTransformState::needs_review);
  ASSERT_EQ(medium.unresolved_risks.size(), 1u);
  EXPECT_EQ(json::write_compact(medium.unresolved_risks[0]),
            "{\"source\":\"pending_registry_review\",\"risk\":\"medium\",\"reviewItemId\":\"review_m\","
            "\"entityType\":null,\"locator\":null,\"occurrenceCount\":1,\"reason\":\"A pending Private Entity Registry "
            "review remains unresolved.\"}");

  vault.put(make_item("review_h", "x", "project", "pending", "high"));
  EXPECT_EQ(transform(vault, "nothing").state, r::ConfidentialityTransformState::blocked);
  auto document = vault.document();
  // With this setting off, a pending high-risk item no longer blocks, but it still asks for
  // review.
  document.privacy.block_cloud_when_high_risk_review_pending = false;
  vault.save_document(document);
  EXPECT_EQ(transform(vault, "nothing").state, r::ConfidentialityTransformState::needs_review);

  // A vault without pending items, so the state below depends on the text alone.
  PrivacyVault fresh;
  const auto before = fresh.snapshot();
  auto mail = transform(fresh, "Mail jane@example.com now");
  EXPECT_EQ(mail.state, r::ConfidentialityTransformState::blocked);
  ASSERT_EQ(mail.unresolved_risks.size(), 1u);
  EXPECT_EQ(mail.unresolved_risks[0].source, r::RiskSource::unregistered_sensitive_text);
  EXPECT_EQ(mail.unresolved_risks[0].entity_type, r::EntityType::email);
  // "Mail " takes 5 bytes and the address 16, which gives 5 to 21; the end is exclusive.
  EXPECT_EQ(mail.unresolved_risks[0].locator, "chars:5-21");
  EXPECT_EQ(mail.unresolved_risks[0].review_item_id, std::nullopt);
  // An address found by the scan is reported but left in the text. Only registered names are
  // replaced.
  EXPECT_EQ(mail.token_redacted_text, "Mail jane@example.com now");
  auto url = transform(fresh, "See https://example.org/a");
  EXPECT_EQ(url.state, r::ConfidentialityTransformState::needs_review);
  EXPECT_EQ(url.unresolved_risks.at(0).risk, "medium");
  EXPECT_EQ(fresh.snapshot(), before);
}

TEST(ConfidentialityTransform, CoverageSlackAndAmbiguity) {
  PrivacyVault vault;
  // Known span "Acme Widgets" (0-12); the organisation found over it is longer by " Inc" (4
  // bytes) or " Group" (6 bytes).
  vault.add({make_entity("entity_1", "Acme Widgets", r::EntityType::employer, "[EMPLOYER_1]")});
  // The find may extend past the known name by a little: 4 bytes are accepted, the 6 of " Group"
  // below are not.
  EXPECT_TRUE(transform(vault, "Acme Widgets Inc").unresolved_risks.empty());
  const auto wide = transform(vault, "Acme Widgets Group");
  ASSERT_EQ(wide.unresolved_risks.size(), 1u);
  EXPECT_EQ(wide.unresolved_risks[0].entity_type, r::EntityType::organization);
  // The risk gives the whole find, 12 + 6 = 18 bytes, not just the part beyond the known name.
  EXPECT_EQ(wide.unresolved_risks[0].locator, "chars:0-18");

  PrivacyVault twins;
  // Both names match the word "ZORG", since the dotted spelling is treated as equal. The public
  // sensitivity of the second does not take it out of the contest.
  twins.add({make_entity("entity_1", "ZORG", r::EntityType::client, "[CLIENT_1]"),
             make_entity("entity_2", "Z.O.R.G.", r::EntityType::client, "[CLIENT_2]", r::EntitySensitivity::public_)});
  const auto before = twins.snapshot();
  const auto view = transform(twins, "Engineer at ZORG");
  ASSERT_EQ(view.unresolved_risks.size(), 1u);
  EXPECT_EQ(view.unresolved_risks[0].source, r::RiskSource::ambiguous_registry_match);
  // An ambiguous match is reported as user_defined, although both entities are clients.
  EXPECT_EQ(view.unresolved_risks[0].entity_type, r::EntityType::user_defined);
  EXPECT_EQ(view.unresolved_risks[0].review_item_id, std::nullopt);
  // "Engineer at " is 12 bytes long and the name 4, hence 12 to 16.
  EXPECT_EQ(view.unresolved_risks[0].locator, "chars:12-16");
  EXPECT_EQ(view.state, r::ConfidentialityTransformState::needs_review);
  EXPECT_EQ(twins.snapshot(), before);
  // The ambiguity appears only in the answer; no review item is created for it.
  EXPECT_TRUE(twins.items().empty());
}

TEST(ConfidentialityTransform, FailuresAnswerTheError) {
  PrivacyVault vault;
  testing::write_file(vault.registry_file(), "[");
  EXPECT_EQ(p::transform_confidentiality_for_public_use(vault.path(), {"x"}).error().kind(), ErrorKind::Json);
  PrivacyVault other;
  // The byte FF cannot occur in UTF-8, so the text is refused with an error instead of being
  // transformed in part.
  EXPECT_EQ(p::transform_confidentiality_for_public_use(other.path(), {"bad \xFF"}).error().kind(),
            ErrorKind::DocumentExtraction);
}

TEST(ConfidentialityTransform, PutsNoCopyOfTheVaultOnDisk) {
  PrivacyVault vault;
  vault.add({make_entity("entity_1", "Acme", r::EntityType::employer, "[EMPLOYER_1]")});
  const auto tmp = vault.scratch() / "tmp";
  std::filesystem::create_directories(tmp);
  // A plain file used as the temporary folder: nothing can be created under it, so a transform
  // that needed a temporary copy would fail here. This also covers copies deleted before the
  // emptiness check at the end.
  const auto as_file = vault.scratch() / "not-a-folder";
  testing::write_file(as_file, "x");
  for (const auto& folder : {tmp, as_file}) {
    testing::ScopedEnv env("TMPDIR", folder.string());
    const auto view = transform(vault, "Acme and jane@example.com");
    EXPECT_EQ(view.token_redacted_text, "[EMPLOYER_1] and jane@example.com");
  }
  EXPECT_TRUE(std::filesystem::is_empty(tmp));
}

TEST(ConfidentialityTransform, CharLocators) {
  using Span = std::optional<std::pair<std::uint64_t, std::uint64_t>>;
  // An empty range and a leading plus are accepted. An end before the start, a minus, a space or a
  // missing number is refused. The largest end is 2^64 - 1; one more overflows and gives no span
  // instead of wrapping round.
  const std::pair<std::string_view, Span> cases[] = {
      {"chars:12-12", Span{{12, 12}}}, {"chars:+3-5", Span{{3, 5}}}, {"chars:12-3", std::nullopt},
      {"chars:-3-5", std::nullopt},    {"chars:3", std::nullopt},    {"chars: 3-5", std::nullopt},
      {"char:3-5", std::nullopt},      {"chars:3-+", std::nullopt},  {"chars:0-18446744073709551616", std::nullopt},
      {"chars:0-18446744073709551615", Span{{0, 18446744073709551615ull}}},
  };
  for (const auto& [text, span] : cases) EXPECT_EQ(p::parse_char_locator(text), span) << text;
}

}  // namespace
}  // namespace tw
