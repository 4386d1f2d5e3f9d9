// Redaction for export: selection by sensitivity and mode, the replacement passes, the review
// gate, and agreement with the plain sequential passes on random registries.
#include <gtest/gtest.h>

#include <regex>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/name_match.hpp"
#include "services/privacy/redaction_service.hpp"
#include "support/privacy_vault.hpp"

namespace tw {
namespace {

namespace p = services::privacy;
namespace r = records;
using testing::make_alias;
using testing::make_entity;
using testing::make_item;
using testing::PrivacyVault;

// The passes written plainly: one pass per name, longest folded name first, over the current
// text, each finding its name left to right in the folded view (core/name_match.hpp) and
// folding the text afresh after it replaced something.
std::pair<std::string, std::map<std::string, std::uint64_t>> reference_passes(std::string text,
                                                                              const r::PrivateEntityRegistry& reg,
                                                                              r::CloudIdentifierMode mode) {
  // One name to search for, with its spelling and the entity it stands for. The entity pointer
  // leads into the caller's registry, which must stay unmoved while the passes run.
  struct Name {
    SkeletonSearch search;
    std::string name;
    const r::PrivateEntity* entity;
  };
  std::vector<Name> names;
  for (const auto& [name, e] : p::searched_names(reg, mode))
    names.push_back({SkeletonSearch({name}), name.text, &reg.entities[e]});
  // Longest first, so that "Acme Corp" is replaced whole before "Acme" can take its first word and
  // leave "Corp" behind. The sort is stable: of names with equally long skeletons, the one
  // searched_names gave first keeps its turn, which decides between two entities of the same name.
  std::stable_sort(names.begin(), names.end(),
                   [](const Name& a, const Name& b) { return a.search.skeleton(0).size() > b.search.skeleton(0).size(); });
  std::map<std::string, std::uint64_t> totals;
  for (const auto& n : names) {
    // A name that folds to nothing has nothing to find. A name that is its own token, such as
    // "[SELF_1]", would be replaced by itself, changing no text yet raising the count.
    if (n.search.skeleton(0).empty() || n.name == n.entity->public_token) continue;
    const FoldedText folded(text);
    // Token spans of the current text: a find touching one is refused.
    static const std::regex token_shape(R"(\[[A-Z][A-Z_]*_[0-9]+\])");
    // Gathered again in each pass, so the tokens that earlier passes put in are protected just
    // like those the text came with.
    std::vector<std::pair<std::size_t, std::size_t>> tokens;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), token_shape); it != std::sregex_iterator(); ++it)
      tokens.emplace_back(static_cast<std::size_t>(it->position()), static_cast<std::size_t>(it->position() + it->length()));
    // Both spans are half-open, so a name that only stands next to a token is not refused. With a
    // token at 0-9, a find at 9-14 passes, while one at 1-6 touches it.
    const auto touches = [&](std::size_t from, std::size_t to) {
      for (const auto& [s, e] : tokens)
        if (s < to && from < e) return true;
      return false;
    };
    std::string out;
    // Everything before copied is already in out or was replaced; count is for this name alone.
    std::size_t copied = 0, count = 0;
    for (const auto& [at, end] : n.search.finds(folded, TextSkeleton(folded), 0)) {
      // Finds are positions in the folded view, where characters may differ in length from the
      // original, so they are turned back into byte offsets of text before anything is cut.
      const auto [from, to] = folded.original_span(at, end);
      // A find that starts before copied overlaps the one just replaced, so the leftmost wins, and
      // the subtraction below cannot wrap. A refused find leaves copied alone, so its bytes go out
      // with the next piece or the tail.
      if (from >= copied && !touches(from, to)) {
        out += text.substr(copied, from - copied);
        out += n.entity->public_token;
        copied = to;
        ++count;
      }
    }
    // Without a replacement the text stays as it is and out is dropped. Otherwise the tail is
    // added and the next name searches the new text. Names of one entity add up under its id.
    if (count > 0) {
      out += text.substr(copied);
      text = out;
      totals[n.entity->entity_id] += count;
    }
  }
  return {text, totals};
}

r::PrivateEntityRegistry registry_of(std::vector<r::PrivateEntity> entities) {
  r::PrivateEntityRegistry reg;
  reg.entities = std::move(entities);
  return reg;
}

TEST(Redaction, PartExamplesWithCaseFoldingEverywhere) {
  auto acme = make_entity("entity_1", "Acme", r::EntityType::employer, "[EMPLOYER_1]");
  const auto reg = registry_of({acme});
  // An underscore ends a name but a digit continues it, hence "ACME_2024" changes and "Acme2" does
  // not. The curly quote's literal is split before ACME because A and C are hex digits and would
  // be read into the escape.
  const std::pair<std::string, std::string> cases[] = {
      {"Acme's plan", "[EMPLOYER_1]'s plan"},
      {"ACME_2024", "[EMPLOYER_1]_2024"},
      {"at acme.", "at [EMPLOYER_1]."},
      {"Acmeco and Acme2", "Acmeco and Acme2"},
      // Beside a curly quote or an en dash the name is still found, in any case.
      {"\xE2\x80\x9C" "ACME\xE2\x80\x9D \xE2\x80\x93 Acme", "\xE2\x80\x9C[EMPLOYER_1]\xE2\x80\x9D \xE2\x80\x93 [EMPLOYER_1]"},
      // A letter of any script after the name continues the word; a mark of punctuation does not.
      {"Acme\xC3\xA9", "Acme\xC3\xA9"},
      {"Acme\xE2\x80\x94x", "[EMPLOYER_1]\xE2\x80\x94x"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(p::redact_names(in, r::CloudIdentifierMode::redact, reg).text, out) << in;
}

// Two entities share the name "Acme" and the first in the registry gets it. The rejected alias,
// the public entity and the archived one stay in the text, the last even though it is marked
// never_send_to_cloud.
TEST(Redaction, LongerNamesFirstAndOneEntryPerEntity) {
  auto acme = make_entity("entity_1", "Acme", r::EntityType::employer, "[EMPLOYER_10]");
  acme.aliases.push_back(make_alias("Acme Corp", "acmecorp"));
  acme.aliases.push_back(make_alias("Acne", "acne", "rejected"));
  auto twin = make_entity("entity_2", "Acme", r::EntityType::client, "[CLIENT_1]");
  auto user = make_entity("entity_3", "Widget", r::EntityType::user_defined, "[EMPLOYER_2]",
                          r::EntitySensitivity::never_send_to_cloud);
  auto shown = make_entity("entity_4", "Open", r::EntityType::product, "[PRODUCT_1]", r::EntitySensitivity::public_);
  auto asks = make_entity("entity_5", "Askco", r::EntityType::client, "[CLIENT_2]", r::EntitySensitivity::ask_before_cloud);
  auto gone = make_entity("entity_6", "Gone", r::EntityType::client, "[CLIENT_3]", r::EntitySensitivity::never_send_to_cloud,
                          r::EntityStatus::archived);
  const auto reg = registry_of({acme, twin, user, shown, asks, gone});
  const std::string text = "Acme Corp and Acme, Acne, Widget, Open, Askco, Gone";

  const auto redacted = p::redact_names(text, r::CloudIdentifierMode::redact, reg);
  EXPECT_EQ(redacted.text, "[EMPLOYER_10] and [EMPLOYER_10], Acne, [EMPLOYER_2], Open, [CLIENT_2], Gone");
  const auto& result = redacted.result;
  // Two for entity_1, through its alias and its name, and one each for Widget and Askco. The two
  // of entity_1 share one entry, so there are three entries for four replacements.
  EXPECT_EQ(result.replacement_count, 4u);
  EXPECT_TRUE(result.contains_never_send_entities);
  ASSERT_EQ(result.replacements.size(), 3u);
  // Byte order of the token: [CLIENT_2] < [EMPLOYER_10] < [EMPLOYER_2].
  EXPECT_EQ(result.replacements[0].replacement, "[CLIENT_2]");
  // The tokens compare as text, not by number: at the first difference '1' sorts before '2', which
  // puts 10 ahead of 2.
  EXPECT_EQ(result.replacements[1], (r::RedactionReplacement{"entity_1", "employer", "[EMPLOYER_10]", 2}));
  EXPECT_EQ(result.replacements[2].entity_type, "userdefined");

  // In include mode only the never_send_to_cloud entity is still replaced; even ask_before_cloud
  // names go through.
  const auto included = p::redact_names(text, r::CloudIdentifierMode::include, reg);
  EXPECT_EQ(included.text, "Acme Corp and Acme, Acne, [EMPLOYER_2], Open, Askco, Gone");
  EXPECT_EQ(included.result.mode, r::CloudIdentifierMode::include);

  // The flag tells of what was replaced in this text, not of what the registry holds: Widget is
  // still registered but does not occur here.
  auto no_never = p::redact_names("Acme", r::CloudIdentifierMode::redact, reg);
  EXPECT_FALSE(no_never.result.contains_never_send_entities);
  // Pins the key order and spelling of the written result, and that empty lists are written rather
  // than left out.
  EXPECT_EQ(json::write_compact(no_never.result),
            "{\"mode\":\"redact\",\"replacementCount\":1,\"replacements\":[{\"entityId\":\"entity_1\",\"entityType\":"
            "\"employer\",\"replacement\":\"[EMPLOYER_10]\",\"occurrenceCount\":1}],\"warningReviewItemIds\":[],"
            "\"blockedReviewItemIds\":[],\"containsNeverSendEntities\":false}");
}

// The names "employer" and "EMAIL" also occur inside tokens once case is folded. Replacing them
// there would turn "[EMAIL_1]" into "[[ENTITY_9]_1]". Without its brackets, "EMAIL_1" is no token,
// so its word is replaced.
TEST(Redaction, TokensStayWholeWhoeverIssuedThem) {
  auto employer = make_entity("entity_1", "Acme Ltd", r::EntityType::employer, "[EMPLOYER_1]");
  auto word = make_entity("entity_2", "employer", r::EntityType::user_defined, "[ENTITY_1]");
  auto self = make_entity("entity_3", "[SELF_1]", r::EntityType::user_defined, "[SELF_1]");
  auto email = make_entity("entity_4", "fiona@northwind.example", r::EntityType::email, "[EMAIL_1]");
  auto acronym = make_entity("entity_5", "EMAIL", r::EntityType::user_defined, "[ENTITY_9]");
  const auto reg = registry_of({employer, word, self, email, acronym});
  const std::pair<std::string, std::string> cases[] = {
      {"Acme Ltd, [SELF_1]", "[EMPLOYER_1], [SELF_1]"},
      {"fiona@northwind.example", "[EMAIL_1]"},
      // Tokens already in the text, an earlier redaction's or typed: whole, the words beside them not.
      {"[EMAIL_1] and [EMPLOYER_1] (employer, EMAIL)", "[EMAIL_1] and [EMPLOYER_1] ([ENTITY_1], [ENTITY_9])"},
      {"[[EMAIL_1]] EMAIL_1", "[[EMAIL_1]] [ENTITY_9]_1"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(p::redact_names(in, r::CloudIdentifierMode::redact, reg).text, out) << in;
  // Only "Acme Ltd" counts; the name equal to its own token adds nothing.
  EXPECT_EQ(p::redact_names("Acme Ltd, [SELF_1]", r::CloudIdentifierMode::redact, reg).result.replacement_count, 1u);
}

TEST(Redaction, AgreesWithTheSequentialPassesOnRandomRegistries) {
  std::mt19937 rng(12345);
  // Fragments that join by chance into names, aliases, whole tokens and broken ones, with a
  // no-break space, a soft hyphen and a combining mark among them, so that folded and original
  // offsets drift apart.
  const std::vector<std::string> pieces = {"Acme", "ACME", "acme co", "Co", "Acme Co", "EMPLOYER", "1]", "_1",
                                           "[EMPLOYER_1]", "Zed", "zed zed", "E", "Ent", "ITY", "\xC3\xA9",
                                           "\xE2\x80\x94", " ", " ", ".", "-", "_", "x", "Zedx", "ENTITY_2",
                                           "\xC2\xA0", "\xCC\x88", "Z\xC3\xAB", "ACME\xC2\xAD" "CO", "\t",
                                           "AcmeCo", "Doe, Acme", "Co.", "Acme Co", "#ZedZed"};
  // Filler long enough that names stand apart, so that replacements gathered over one folding
  // of the text are made together as well as one by one when they stand close.
  std::string filler;
  while (filler.size() < 300) filler += "plain words ";
  // Gives 0 to n - 1. The upper bound is inclusive, so n must be at least 1; zero would wrap to
  // the largest value.
  auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  const r::EntityType types[] = {r::EntityType::employer, r::EntityType::client, r::EntityType::user_defined,
                                 r::EntityType::person};
  for (int round = 0; round < 400; ++round) {
    std::vector<r::PrivateEntity> entities;
    const std::size_t count = 1 + pick(6);
    for (std::size_t i = 0; i < count; ++i) {
      const auto type = types[pick(4)];
      // With numbers from 1 to 3 only, entities of one type often share a token, so results have
      // to be told apart by entity id.
      const std::string token = "[" + std::string(r::entity_token_prefix(type)) + "_" + std::to_string(1 + pick(3)) + "]";
      auto e = make_entity("entity_" + std::to_string(i), pieces[pick(pieces.size())], type, token,
                           static_cast<r::EntitySensitivity>(pick(4)),
                           pick(5) == 0 ? r::EntityStatus::merged : r::EntityStatus::confirmed);
      // Up to two aliases, each of two joined fragments, about a quarter of them rejected.
      for (std::size_t a = pick(3); a > 0; --a)
        e.aliases.push_back(make_alias(pieces[pick(pieces.size())] + pieces[pick(pieces.size())], "n",
                                       pick(4) == 0 ? "rejected" : "confirmed"));
      entities.push_back(std::move(e));
    }
    std::string text;
    // Up to 59 parts, about one in four the long filler; none at all gives the empty text.
    for (std::size_t i = pick(60); i > 0; --i) text += pick(4) == 0 ? filler : pieces[pick(pieces.size())];
    const auto reg = registry_of(entities);
    for (auto mode : {r::CloudIdentifierMode::redact, r::CloudIdentifierMode::include}) {
      const auto [expected_text, totals] = reference_passes(text, reg, mode);
      const auto got = p::redact_names(text, mode, reg);
      ASSERT_EQ(got.text, expected_text) << "round " << round << " text " << text;
      std::uint64_t sum = 0;
      for (const auto& rep : got.result.replacements) {
        // An entity the plain passes never replaced is missing from totals, and at() then throws,
        // which fails the test.
        EXPECT_EQ(rep.occurrence_count, totals.at(rep.entity_id));
        sum += rep.occurrence_count;
      }
      EXPECT_EQ(sum, got.result.replacement_count);
    }
  }
}

TEST(Redaction, PendingItemsWarnOrBlock) {
  PrivacyVault vault;
  vault.add({make_entity("entity_1", "Acme", r::EntityType::employer, "[EMPLOYER_1]")});
  // The capital in "High" matters: the item only warns, while "high" below blocks. A dismissed
  // item appears in neither list, whatever its level.
  vault.put(make_item("review_w", "x", "project", "pending", "High"));
  vault.put(make_item("review_done", "x", "project", "dismissed", "high"));
  // None of these three counts as a review item: an extension in capitals, a temporary file and a
  // folder. The two files hold broken JSON, so reading either would make the export fail.
  testing::write_file(vault.items_folder() / "x.JSON", "{");
  testing::write_file(vault.items_folder() / ".a.json.0.tmp", "{");
  std::filesystem::create_directories(vault.items_folder() / "dir.json");

  auto ok = p::redact_for_export(vault.path(), "Acme");
  ASSERT_TRUE(ok) << ok.error().diagnostic();
  EXPECT_EQ(ok->text, "[EMPLOYER_1]");
  EXPECT_EQ(ok->result.warning_review_item_ids, std::vector<std::string>{"review_w"});
  EXPECT_TRUE(ok->result.blocked_review_item_ids.empty());

  vault.put(make_item("review_h", "x", "project", "pending", "high"));
  // The gate looks at the pending items, not at the text, so even empty text is refused.
  auto one = p::redact_for_export(vault.path(), "");
  ASSERT_FALSE(one);
  EXPECT_EQ(one.error().kind(), ErrorKind::ProviderPreflightBlocked);
  EXPECT_EQ(one.error().text(), "Resolve 1 high-risk privacy review item before exporting this content.");
  // Critical items block as high ones do, and the second one brings the plural message.
  vault.put(make_item("review_c", "x", "project", "pending", "critical"));
  EXPECT_EQ(p::redact_for_export(vault.path(), "").error().text(),
            "Resolve 2 high-risk privacy review items before exporting this content.");

  auto document = vault.document();
  // With the setting off the export goes through, but the result still names the items that would
  // have blocked it.
  document.privacy.block_cloud_when_high_risk_review_pending = false;
  vault.save_document(document);
  auto open = p::redact_for_export(vault.path(), "acme");
  ASSERT_TRUE(open);
  EXPECT_EQ(open->text, "[EMPLOYER_1]");
  auto blocked = open->result.blocked_review_item_ids;
  // Sorted so that the check does not depend on the order in which the items were listed.
  std::sort(blocked.begin(), blocked.end());
  EXPECT_EQ(blocked, (std::vector<std::string>{"review_c", "review_h"}));

  // Valid JSON, but not an item. It fails the whole export instead of being passed over.
  testing::write_file(vault.items_folder() / "bad.json", "[]");
  EXPECT_EQ(p::redact_for_export(vault.path(), "acme").error().kind(), ErrorKind::Json);
  // The bad item is still there, yet the error is now Io: the missing vault.json is reported ahead
  // of it.
  std::filesystem::remove(vault.path() / "vault.json");
  EXPECT_EQ(p::redact_for_export(vault.path(), "acme").error().kind(), ErrorKind::Io);
}

}  // namespace
}  // namespace tw
