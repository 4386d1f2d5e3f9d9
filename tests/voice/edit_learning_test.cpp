// Edit learning: the word diff of a user revision against its parent, lower-casing, grouping
// across posts into proposals, and the decisions bound to one exact evidence set.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <span>
#include <thread>

#include "core/ids.hpp"
#include "json/record.hpp"
#include "json/utf8.hpp"
#include "core/unicode_text.hpp"
#include "services/voice/edit_learning.hpp"
#include "services/voice/edit_learning_decisions.hpp"
#include "support/vault_builder.hpp"
#include "voice/voice_rows.hpp"

namespace tw::services::voice {
namespace {

using records::EditChangeKind;
using records::EditLearningDecisionKind;
using records::EditPairProvenanceView;

// Each case states the cut by words: the leading words both texts share and the trailing words
// both share are dropped, and what is left on either side is the change. In the first case "We
// shipped a" and "fix today." go, which leaves "very important" against "crucial".
TEST(EditChange, CutsTheOneChangedRunOfWords) {
  struct Case {
    const char* parent;
    const char* child;
    // The kind follows from which sides are left over: text on both sides is a replacement, on the
    // child's side alone an addition, on the parent's side alone a removal. When neither side has
    // any, there is no change and the three optionals are empty together.
    std::optional<EditChangeKind> kind;  // none: no change
    std::optional<std::string> removed;
    std::optional<std::string> added;
  };
  // The expected texts are the words joined again with single spaces, not slices of the input:
  // "Thanks   all!" comes back as "Thanks all!" and the tab in "it\tgone" as a space. Letter case
  // is kept here; lower-casing is a separate step, made by normalize_edit_text.
  const Case cases[] = {
      {"We shipped a very important fix today.", "We shipped a crucial fix today.", EditChangeKind::replacement,
       "very important", "crucial"},
      {"This is a Very important step.", "This is a crucial step.", EditChangeKind::replacement, "Very important",
       "crucial"},
      {"Done.", "Done. Thanks   all!", EditChangeKind::addition, std::nullopt, "Thanks all!"},
      {"Really very good", "very good", EditChangeKind::removal, "Really", std::nullopt},
      {"", "Brand new text", EditChangeKind::addition, std::nullopt, "Brand new text"},
      {" \n ", "Brand new", EditChangeKind::addition, std::nullopt, "Brand new"},
      {"All of it\tgone", "", EditChangeKind::removal, "All of it gone", std::nullopt},
      // Two edits far apart are one change spanning what lies between.
      {"one two three four", "ONE two three FOUR", EditChangeKind::replacement, "one two three four",
       "ONE two three FOUR"},
      // Only white space moved (Unicode white space included): nothing.
      {"a  b\tc", "a b\u00a0c\u3000", std::nullopt, std::nullopt, std::nullopt},
      {"same", "same", std::nullopt, std::nullopt, std::nullopt},
      // Punctuation belongs to its word; case counts.
      {"fix it.", "fix it!", EditChangeKind::replacement, "it.", "it!"},
      {"Hello world", "hello world", EditChangeKind::replacement, "Hello", "hello"},
      // A repeated word: the suffix never overlaps the prefix.
      {"a a", "a a a", EditChangeKind::addition, std::nullopt, "a"},
      {"a a a", "a", EditChangeKind::removal, "a a", std::nullopt},
      {"x a a y", "x a a a y", EditChangeKind::addition, std::nullopt, "a"},
      {"a b c", "a b c d", EditChangeKind::addition, std::nullopt, "d"},
      {"big red dog runs", "big red dogs runs", EditChangeKind::replacement, "dog", "dogs"},
      // Texts that part inside a multi-byte white space, or just after one.
      {"one\u2003two", "one\u2002two", std::nullopt, std::nullopt, std::nullopt},
      {"one\u2003two three", "one\u2003two four", EditChangeKind::replacement, "three", "four"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string{c.parent} + " -> " + c.child);
    const auto change = extract_edit_change(c.parent, c.child);
    // A case without a kind ends here, because the checks below read through the optional.
    if (!c.kind) {
      EXPECT_FALSE(change.has_value());
      continue;
    }
    ASSERT_TRUE(change.has_value());
    EXPECT_EQ(change->kind, *c.kind);
    // Both sides are compared as optionals, so an addition must leave removed_text unset. An empty
    // string in its place would fail.
    EXPECT_EQ(change->removed_text, c.removed);
    EXPECT_EQ(change->added_text, c.added);
  }
}

// Long texts are compared only between the bytes they share at either end; random edits of
// texts built from a few words and every kind of separator must cut what the whole word lists do.
TEST(EditChange, CutsOnlyTheMiddleAsTheWholeWordListsDo) {
  // The pieces mix one-byte and multi-byte characters, some of which share bytes. The plain space
  // is listed twice and so is drawn twice as often as another piece, which keeps the words short
  // and gives runs of separators.
  const std::vector<std::string> pieces{"a", "b", "ab", "\u00e9", " ", " ", "  ", "\t", "\u00a0", "\u2003", "\u3000"};
  // A fixed seed, and the remainder operator in place of a library distribution, make the same
  // 3000 rounds on every platform, so a failing pair can be produced again.
  std::mt19937 random(7);
  // n counts pieces, not bytes or words. The result is valid UTF-8 because only whole pieces are
  // joined.
  const auto text = [&](std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += pieces[random() % pieces.size()];
    return out;
  };
  // Builds the expected side of a change: no words give no text, as in the extracted change, and
  // otherwise one space goes between words. The list "a", "b" gives "a b".
  const auto joined = [](std::span<const std::string_view> words) -> std::optional<std::string> {
    if (words.empty()) return std::nullopt;
    std::string out;
    for (std::string_view w : words) out.append(out.empty() ? "" : " ").append(w);
    return out;
  };
  for (int round = 0; round < 3000; ++round) {
    const std::string parent = text(random() % 40);
    std::string child = parent;
    // One to three splices anywhere, byte offsets included.
    for (int edits = 1 + static_cast<int>(random() % 3); edits > 0; --edits) {
      // The offset may equal the size, so a splice can also append. It counts bytes and can
      // therefore fall inside a character.
      const std::size_t at = child.empty() ? 0 : random() % (child.size() + 1);
      // Zero to three bytes are taken out, held to what is left after the offset. With a size of 5
      // and an offset of 4, a draw of 3 cuts one byte.
      const std::size_t cut = std::min<std::size_t>(random() % 4, child.size() - at);
      child = child.substr(0, at) + text(random() % 3) + child.substr(at + cut);
    }
    // A splice can leave half of a character behind. Such a child is skipped, so the comparison
    // covers valid UTF-8 alone; the parent needs no check, being made of whole pieces.
    if (!json::is_valid_utf8(child)) continue;
    SCOPED_TRACE(parent + " -> " + child);
    // This is the plain reference method: split both texts completely, then compare word by word.
    // The lists hold string views, so parent and child must stay unchanged until the end of the
    // round.
    const auto p = ::tw::split_white_space(parent);
    const auto c = ::tw::split_white_space(child);
    std::size_t prefix = 0;
    while (prefix < std::min(p.size(), c.size()) && p[prefix] == c[prefix]) ++prefix;
    std::size_t suffix = 0;
    // The suffix may use just the words the prefix has left over in the shorter list. For "a a"
    // against "a a a" the prefix takes 2 and the limit is 2 - 2 = 0, so the added part is the
    // third "a". Without the limit the suffix would count words twice and the unsigned lengths
    // below would wrap around.
    while (suffix < std::min(p.size(), c.size()) - prefix && p[p.size() - 1 - suffix] == c[c.size() - 1 - suffix]) {
      ++suffix;
    }
    const auto removed = joined(std::span{p}.subspan(prefix, p.size() - prefix - suffix));
    const auto added = joined(std::span{c}.subspan(prefix, c.size() - prefix - suffix));
    const auto change = extract_edit_change(parent, child);
    // A change must exist exactly when at least one side has words left. ASSERT stops at the first
    // differing round, since the lines below need both answers to agree.
    ASSERT_EQ(change.has_value(), removed || added);
    if (!change) continue;
    EXPECT_EQ(change->removed_text, removed);
    EXPECT_EQ(change->added_text, added);
  }
}

// The normalised form is what proposal keys are built from: white space becomes single spaces and
// letters become lower case by the full Unicode rules. The result can be longer than the input or
// depend on neighbouring letters, so mapping one character at a time would not pass.
TEST(EditChange, NormalisesWithFullLowerCasing) {
  const std::pair<std::string, std::string> cases[] = {
      {"Very  Important", "very important"},
      // Capital sigma at a word's end becomes final sigma, inside a word the ordinary one.
      {"\u039f\u0394\u039f\u03a3", "\u03bf\u03b4\u03bf\u03c2"},
      {"\u03a3\u0391\u03a3 \u03a3\u0391\u03a3", "\u03c3\u03b1\u03c2 \u03c3\u03b1\u03c2"},
      // The root locale's full mapping: dotted capital I lengthens, sharp s stays.
      {"\u0130STANBUL", "i\u0307stanbul"},
      {"Stra\u00dfe", "stra\u00dfe"},
      {"\u00c9T\u00c9\u2003\u00c0", "\u00e9t\u00e9 \u00e0"},
      {"", ""},
  };
  for (const auto& [text, expected] : cases) {
    auto normalised = normalize_edit_text(text);
    ASSERT_TRUE(normalised.has_value());
    EXPECT_EQ(*normalised, expected) << text;
  }
}

TEST(EditChange, FingerprintsAndSupportKeysIgnorePairOrder) {
  // A known input pins the digest to SHA-256 in lower-case hex. Fingerprints are stored with
  // decisions, so another algorithm or spelling would no longer match the rows already in a vault.
  EXPECT_EQ(edit_learning_fingerprint("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  const std::vector<EditPairProvenanceView> pairs{{"p2", "a", "b"}, {"p1", "c", "d"}};
  const std::vector<EditPairProvenanceView> reversed{pairs[1], pairs[0]};
  // The pairs are sorted first, then the three ids are joined by the 0x1f byte and the pairs by a
  // newline, with none at the end. The literal is broken after each \x1f because the letters that
  // follow are hex digits: written together, "\x1fc" would be read as one longer escape.
  EXPECT_EQ(edit_learning_support_key(pairs), "p1\x1f" "c\x1f" "d\np2\x1f" "a\x1f" "b");
  EXPECT_EQ(edit_learning_support_key(reversed), edit_learning_support_key(pairs));
  EXPECT_EQ(edit_learning_support_key({}), "");
}

class EditLearningTest : public ::testing::Test {
 protected:
  testing::VaultBuilder vault;
  // Declared after the vault because it is initialised from the vault's path; members are built in
  // the order of declaration.
  testing::TopicRows rows{vault.path()};

  // The texts become revisions named after the post, such as post_a_r1 and post_a_r2. The first is
  // stored as the model's draft and each later one as a user's edit of the one before, so n texts
  // give n - 1 parent and child pairs.
  void post(const std::string& id, std::initializer_list<std::string> texts) {
    testing::insert_edited_post(rows, id, texts);
  }
  // The worked example: the same replacement in two posts.
  void two_posts_with_one_change() {
    post("post_a", {"We shipped a very important fix today.", "We shipped a crucial fix today."});
    // The capital V is on purpose: the two posts meet in one proposal just because the key is
    // lower-cased.
    post("post_b", {"This is a Very important step.", "This is a crucial step."});
  }
  records::EditLearningAnalysisView analysis() {
    // A helper that returns a value cannot use ASSERT, which needs a void function. A failed
    // analysis is therefore reported here and answered as an empty view, and the calling test goes
    // on.
    auto answer = analyze_edit_learning(vault.path());
    EXPECT_TRUE(answer.has_value()) << (answer ? "" : app_error_message(answer.error()));
    return answer.value_or(records::EditLearningAnalysisView{});
  }
  records::DecideEditLearningProposalRequest request_for(const records::EditLearningProposalView& proposal,
                                                         EditLearningDecisionKind decision) {
    // A decision repeats the key and the pairs exactly as the analysis showed them. The service
    // compares them with what it finds in the vault at that moment, so a request kept while the
    // revisions change becomes stale.
    return {proposal.proposal_key, proposal.supporting_pairs, decision};
  }
  // The table name goes into the statement as it is, so pass a literal name.
  std::int64_t count(std::string_view table) { return rows.number("SELECT COUNT(*) FROM " + std::string{table}); }
  // Turns an outcome into one comparable string, "kind: text". A success gives "<answered>", so an
  // unexpected success shows up as a readable mismatch instead of a read of an error that is not
  // there.
  std::string refusal(const auto& outcome) {
    if (outcome) return "<answered>";
    return std::string{error_kind_code(outcome.error().kind())} + ": " + outcome.error().text();
  }
};

TEST_F(EditLearningTest, WorkedExampleGroupsAcrossPosts) {
  two_posts_with_one_change();
  const auto answer = analysis();
  ASSERT_EQ(answer.observations.size(), 2u);
  ASSERT_EQ(answer.proposals.size(), 1u);
  const auto& proposal = answer.proposals[0];
  // The key is the kind, the removed text and the added text, joined by bars, with both texts
  // normalised. "Very important" from post B and "very important" from post A thus give one key.
  EXPECT_EQ(proposal.proposal_key, "replacement|very important|crucial");
  EXPECT_EQ(proposal.statement,
            "Consider preferring \"crucial\" over \"very important\" when this pattern recurs.");
  EXPECT_EQ(proposal.support_count, 2u);
  EXPECT_EQ(proposal.distinct_post_count, 2u);
  EXPECT_EQ(proposal.supporting_pairs,
            (std::vector<EditPairProvenanceView>{{"post_a", "post_a_r1", "post_a_r2"}, {"post_b", "post_b_r1", "post_b_r2"}}));
  // The whole answer is pinned as text. Members come in a fixed order that is not alphabetical,
  // and the observations keep the letter case of each post, so post B still shows "Very important"
  // although its proposal is keyed in lower case.
  EXPECT_EQ(json::write_compact(answer),
            R"({"observations":[{"postId":"post_a","parentRevisionId":"post_a_r1","childRevisionId":"post_a_r2",)"
            R"("parentOrigin":"model","parentAuthorshipState":"model_generated","childOrigin":"user",)"
            R"("childAuthorshipState":"user_edited_model","changes":[{"kind":"replacement",)"
            R"("removedText":"very important","addedText":"crucial"}]},{"postId":"post_b","parentRevisionId":)"
            R"("post_b_r1","childRevisionId":"post_b_r2","parentOrigin":"model","parentAuthorshipState":)"
            R"("model_generated","childOrigin":"user","childAuthorshipState":"user_edited_model","changes":)"
            R"([{"kind":"replacement","removedText":"Very important","addedText":"crucial"}]}],"proposals":[)"
            R"({"proposalKey":"replacement|very important|crucial","kind":"replacement","statement":)"
            R"("Consider preferring \"crucial\" over \"very important\" when this pattern recurs.",)"
            R"("supportCount":2,"distinctPostCount":2,"supportingPairs":[{"postId":"post_a",)"
            R"("parentRevisionId":"post_a_r1","childRevisionId":"post_a_r2"},{"postId":"post_b",)"
            R"("parentRevisionId":"post_b_r1","childRevisionId":"post_b_r2"}]}]})");

  // A third pair in post A (a second edit of the same draft) raises the support, not the post count.
  rows.run("INSERT INTO post_revisions(revision_id,post_id,sequence,parent_revision_id,text_snapshot,origin,"
           "authorship_state,provenance_json,created_at) VALUES ('post_a_r3','post_a',3,'post_a_r1',"
           "'We shipped a crucial fix today.','user','user_authored','{}','2026-01-01T00:00:00+00:00')",
           {});
  const auto again = analysis();
  ASSERT_EQ(again.proposals.size(), 1u);
  EXPECT_EQ(again.proposals[0].support_count, 3u);
  EXPECT_EQ(again.proposals[0].distinct_post_count, 2u);
  // Revision r3 was inserted with r1 as its parent, not r2, so it is a second pair on the same
  // draft. Pairs are ordered by post, parent and child: (post_a, r1, r3) comes after (post_a, r1,
  // r2) and before post B, which makes it index 1.
  EXPECT_EQ(again.proposals[0].supporting_pairs[1], (EditPairProvenanceView{"post_a", "post_a_r1", "post_a_r3"}));
}

TEST_F(EditLearningTest, RepeatsInOnePostRaiseSupportOnly) {
  // The four texts make three pairs. r1 to r2 and r3 to r4 both replace "very big" with "huge",
  // while r2 to r3 replaces "huge win" with "very big loss". That is a support of two from a
  // single post.
  post("post_a", {"a very big win", "a huge win", "a very big loss", "a huge loss"});
  EXPECT_TRUE(analysis().proposals.empty());  // r2->r3 is another change; one post alone never proposes
  post("post_b", {"very big", "huge"});
  const auto answer = analysis();
  ASSERT_EQ(answer.proposals.size(), 1u);
  EXPECT_EQ(answer.proposals[0].proposal_key, "replacement|very big|huge");
  EXPECT_EQ(answer.proposals[0].support_count, 3u);
  EXPECT_EQ(answer.proposals[0].distinct_post_count, 2u);
  // Three pairs from post A and one from post B. The r2 to r3 pair is observed even though no
  // proposal uses it.
  EXPECT_EQ(answer.observations.size(), 4u);
}

TEST_F(EditLearningTest, QualifyingPairsAndGroupingRules) {
  // Parent of origin user qualifies; a child of origin model never does.
  post("post_a", {"Keep it simple.", "Keep it simple. Cheers", "Keep it simple. Cheers indeed"});
  // Shares the added word with the first edit of post A. The second edit there adds "indeed",
  // which no other post does, so it is observed without a proposal.
  post("post_b", {"Hi.", "Hi. Cheers"});
  // Post B now has a user's text on both sides, and it still has to support the "Cheers" proposal
  // below.
  rows.run("UPDATE post_revisions SET origin='user',authorship_state='user_authored' WHERE revision_id='post_b_r1'",
           {});
  post("post_c", {"Hi.", "Hi. Cheers"});
  // With a user's child, post C would be a third supporter of "Cheers". The origin of its child is
  // what removes it, as the pairs expected for that proposal show.
  rows.run("UPDATE post_revisions SET origin='model',authorship_state='model_generated' WHERE revision_id='post_c_r2'",
           {});
  // Letter case alone is a replacement whose key repeats the word.
  post("post_d", {"Hello there", "hello there"});
  post("post_e", {"HELLO you", "hello you"});
  // A removal, and the unescaped key that joins two different replacements.
  post("post_f", {"It was really good", "It was good"});
  post("post_g", {"really fine", "fine"});
  post("post_h", {"x a|b y", "x c y"});
  // The bars inside the texts are not escaped. Post H gives "a|b" and "c", this post gives "a" and
  // "b|c", and both keys read "replacement|a|b|c", so the two changes land in one group of two
  // posts.
  post("post_i", {"x a y", "x b|c y"});
  // Exactly 120 characters group; 121 are observed only.
  const std::string word120(120, 'w');
  // Each length is added in two posts, so either word has enough support, and the missing key for
  // the longer one can come from its length alone.
  const std::string word121(121, 'v');
  post("post_j", {"start", "start " + word120});
  post("post_k", {"begin", "begin " + word120});
  post("post_l", {"start", "start " + word121});
  post("post_m", {"begin", "begin " + word121});

  // Post A gives two pairs and the other eleven posts with a user's child give one each, which
  // makes 13. Posts L and M are among them, so the length limit touches proposals and not
  // observations.
  const auto answer = analysis();
  EXPECT_EQ(answer.observations.size(), 13u);  // post_c's model child is not a pair
  std::vector<std::string> keys;
  for (const auto& p : answer.proposals) keys.push_back(p.proposal_key);
  // Proposals come in key order, not in the order the posts were stored. A side without text stays
  // empty between its bars, as in "addition||cheers" and "removal|really|".
  EXPECT_EQ(keys, (std::vector<std::string>{"addition||cheers", "addition||" + word120, "removal|really|",
                                            "replacement|a|b|c", "replacement|hello|hello"}));
  const auto& cheers = answer.proposals[0];
  EXPECT_EQ(cheers.statement, "Consider a writing preference to add \"Cheers\" when this pattern recurs.");
  EXPECT_EQ(cheers.supporting_pairs,
            (std::vector<EditPairProvenanceView>{{"post_a", "post_a_r1", "post_a_r2"}, {"post_b", "post_b_r1", "post_b_r2"}}));
  EXPECT_EQ(answer.proposals[2].statement,
            "Consider a writing preference to remove \"really\" when this pattern recurs.");
  EXPECT_EQ(answer.proposals[3].statement, "Consider preferring \"c\" over \"a|b\" when this pattern recurs.");
  EXPECT_EQ(answer.proposals[4].statement, "Consider preferring \"hello\" over \"Hello\" when this pattern recurs.");
}

TEST_F(EditLearningTest, EmptyVaultAnswersEmptyLists) {
  post("post_a", {"only a draft"});
  // A single revision has no parent to compare with, and the second post differs in white space
  // alone. Neither gives an observation.
  post("post_b", {"same", " same "});
  const auto answer = analysis();
  EXPECT_TRUE(answer.observations.empty());
  EXPECT_TRUE(answer.proposals.empty());
  auto decisions = list_edit_learning_decisions(vault.path());
  ASSERT_TRUE(decisions.has_value());
  EXPECT_TRUE(decisions->empty());
  EXPECT_EQ(error_kind_code(analyze_edit_learning(vault.scratch() / "nowhere").error().kind()), "not_a_vault");
}

TEST_F(EditLearningTest, HostileStoredDataGetsItsErrors) {
  rows.exec("PRAGMA ignore_check_constraints=ON");
  post("post_a", {"draft", "edited draft"});
  struct Case {
    const char* sql;
    const char* expected;
  };
  // The first two cases store words the enums do not have. The third stores text with a byte that
  // cannot occur in UTF-8, and the fourth a blob in place of text, so these two fail while the
  // column is read, with an error of the database kind.
  const Case cases[] = {
      {"UPDATE post_revisions SET origin='robot' WHERE revision_id='post_a_r1'",
       "invalid_vault: Unknown post revision origin robot."},
      {"UPDATE post_revisions SET authorship_state='ghost' WHERE revision_id='post_a_r1'",
       "invalid_vault: Unknown post revision authorship state ghost."},
      {"UPDATE post_revisions SET text_snapshot=CAST(x'66ff' AS TEXT) WHERE revision_id='post_a_r1'",
       "sqlite_error: "},
      {"UPDATE post_revisions SET text_snapshot=x'6869' WHERE revision_id='post_a_r1'", "sqlite_error: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    rows.exec(c.sql);
    const auto answer = analyze_edit_learning(vault.path());
    // Compared as a prefix, because the two database cases fix the kind of error and leave its
    // text open.
    EXPECT_EQ(refusal(answer).substr(0, std::string_view{c.expected}.size()), c.expected);
    // Puts the draft back, so each case starts from a valid row and fails for its own reason.
    rows.exec("UPDATE post_revisions SET origin='model',authorship_state='model_generated',text_snapshot='draft' "
              "WHERE revision_id='post_a_r1'");
  }
  // A pair without a change is never checked.
  post("post_b", {"same", "same"});
  rows.exec("UPDATE post_revisions SET origin='robot' WHERE revision_id='post_b_r1'");
  // Post A is the one observation. Post B holds an unknown origin too, but its texts are equal, so
  // the pair is dropped before the origin is looked at.
  EXPECT_EQ(analysis().observations.size(), 1u);
  // An unreadable decision fails both the analysis and the list.
  rows.exec("INSERT INTO audit_events(audit_id,event_type,record_type,record_id,actor,details_json,occurred_at) "
            "VALUES ('audit_x','edit_learning_proposal_rejected','edit_learning_decision','d','user','{not json',"
            "'2026-01-01T00:00:00+00:00')");
  // The analysis needs the decisions to know which proposals to hide, so a decision it cannot read
  // stops it as well. The length 12 is that of "json_error: ".
  EXPECT_EQ(refusal(analyze_edit_learning(vault.path())).substr(0, 12), "json_error: ");
  EXPECT_EQ(refusal(list_edit_learning_decisions(vault.path())).substr(0, 12), "json_error: ");
  // Repeated keys are refused as well.
  rows.exec("UPDATE audit_events SET details_json='{\"decision\":\"accepted\",\"decision\":\"rejected\","
            "\"proposalFingerprint\":\"a\",\"supportFingerprint\":\"b\",\"supportingPairs\":[]}'");
  // The stored text names "decision" twice with different values. Refusing it avoids a silent
  // choice between accepted and rejected.
  EXPECT_EQ(refusal(list_edit_learning_decisions(vault.path())).substr(0, 12), "json_error: ");
}

// Follows one acceptance through everything it writes: the returned decision, the new rule and two
// audit events. They must agree on ids, fingerprint and time. The second half shows that the
// decision holds for this set of pairs and no larger one.
TEST_F(EditLearningTest, AcceptanceMakesTheProposedRule) {
  two_posts_with_one_change();
  const auto proposal = analysis().proposals.at(0);
  auto request = request_for(proposal, EditLearningDecisionKind::accepted);
  // The pairs are sent in reverse to show that the evidence is compared as a set; the order of the
  // request must not make it stale.
  std::reverse(request.supporting_pairs.begin(), request.supporting_pairs.end());
  auto decided = decide_edit_learning_proposal(vault.path(), request);
  ASSERT_TRUE(decided.has_value()) << app_error_message(decided.error());
  EXPECT_TRUE(is_id_with_prefix(decided->decision_id, "edit_learning_decision_"));
  EXPECT_EQ(decided->proposal_fingerprint, edit_learning_fingerprint(proposal.proposal_key));
  EXPECT_EQ(decided->supporting_pairs, proposal.supporting_pairs);  // sorted again
  EXPECT_EQ(decided->resulting_artifact_type, "writing_rule");
  ASSERT_TRUE(decided->resulting_artifact_id.has_value());
  const std::string rule_id = *decided->resulting_artifact_id;
  EXPECT_TRUE(is_id_with_prefix(rule_id, "rule_"));

  // The columns are joined into one string to check them together. The last part is 1 when both
  // times are equal. The proposal's statement becomes the instruction, and the rule starts as
  // "proposed" at revision 1.
  EXPECT_EQ(rows.text("SELECT rule_id||'|'||name||'|'||instruction||'|'||status||'|'||revision||'|'||"
                      "(created_at=updated_at) FROM writing_rules"),
            rule_id + "|Recurring edit preference|" + proposal.statement + "|proposed|1|1");
  EXPECT_EQ(rows.text("SELECT created_at FROM writing_rules"), decided->decided_at);
  EXPECT_EQ(rows.text("SELECT provenance_json FROM writing_rules"),
            R"({"creationActor":"user","decisionId":")" + decided->decision_id + R"(","proposalFingerprint":")" +
                decided->proposal_fingerprint + R"(","source":"edit_learning_decision","supportingPairCount":2})");
  EXPECT_EQ(rows.text("SELECT record_type||'|'||record_id||'|'||actor||'|'||details_json FROM audit_events "
                      "WHERE event_type='writing_rule_created'"),
            "writing_rule|" + rule_id + "|user|" + R"({"decisionId":")" + decided->decision_id +
                R"(","source":"edit_learning_decision","status":"proposed"})");
  // The support fingerprint is the digest of the sorted pairs. Together with the proposal
  // fingerprint it identifies the exact evidence set, so the same key with other pairs counts as
  // undecided.
  const std::string support = edit_learning_fingerprint(edit_learning_support_key(proposal.supporting_pairs));
  // In the stored details the members are in alphabetical order, inside each pair as well, where
  // childRevisionId comes first. The answers to callers use another order, which starts a pair
  // with postId.
  EXPECT_EQ(rows.text("SELECT record_type||'|'||record_id||'|'||actor||'|'||details_json FROM audit_events "
                      "WHERE event_type='edit_learning_proposal_accepted'"),
            "edit_learning_decision|" + decided->decision_id + "|user|" + R"({"decision":"accepted",)" +
                R"("proposalFingerprint":")" + decided->proposal_fingerprint + R"(","resultingArtifactId":")" +
                rule_id + R"(","resultingArtifactType":"writing_rule","supportFingerprint":")" + support +
                R"(","supportingPairs":[{"childRevisionId":"post_a_r2","parentRevisionId":"post_a_r1",)"
                R"("postId":"post_a"},{"childRevisionId":"post_b_r2","parentRevisionId":"post_b_r1",)"
                R"("postId":"post_b"}]})");
  // Both events and the rule carry the decision's own time, so the time has to be taken once and
  // passed along.
  EXPECT_EQ(rows.number("SELECT COUNT(DISTINCT occurred_at) FROM audit_events"), 1);
  EXPECT_EQ(rows.text("SELECT occurred_at FROM audit_events LIMIT 1"), decided->decided_at);

  // Decided: hidden from the analysis (observations stay), listed first.
  const auto after = analysis();
  EXPECT_TRUE(after.proposals.empty());
  EXPECT_EQ(after.observations.size(), 2u);
  auto listed = list_edit_learning_decisions(vault.path());
  ASSERT_TRUE(listed.has_value());
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(listed->front(), *decided);

  // Deciding again, either way, is refused and writes nothing.
  for (auto kind : {EditLearningDecisionKind::accepted, EditLearningDecisionKind::rejected}) {
    EXPECT_EQ(refusal(decide_edit_learning_proposal(vault.path(), request_for(proposal, kind))),
              "invalid_vault: This exact edit-learning proposal evidence set already has an explicit decision.");
  }
  // Still the one rule and the two events of the first acceptance: neither refused call left a row
  // behind.
  EXPECT_EQ(count("writing_rules"), 1);
  EXPECT_EQ(count("audit_events"), 2);

  // Another post joins the evidence: a new set, shown again and decidable again.
  post("post_c", {"A very important note", "A crucial note"});
  const auto grown = analysis();
  // The support key now has three pairs, so its fingerprint differs from the decided one. The key
  // "replacement|very important|crucial" is the same as before, which shows that a decision does
  // not silence a key for good.
  ASSERT_EQ(grown.proposals.size(), 1u);
  EXPECT_EQ(grown.proposals[0].distinct_post_count, 3u);
  auto rejected = decide_edit_learning_proposal(vault.path(), request_for(grown.proposals[0],
                                                                          EditLearningDecisionKind::rejected));
  ASSERT_TRUE(rejected.has_value());
  EXPECT_EQ(rejected->resulting_artifact_type, std::nullopt);
  EXPECT_EQ(rejected->resulting_artifact_id, std::nullopt);
  // A rejection stores both artifact members as explicit nulls instead of leaving them out.
  EXPECT_NE(rows.text("SELECT details_json FROM audit_events WHERE event_type='edit_learning_proposal_rejected'")
                .find(R"("resultingArtifactId":null,"resultingArtifactType":null)"),
            std::string::npos);
  EXPECT_EQ(count("writing_rules"), 1);
  listed = list_edit_learning_decisions(vault.path());
  ASSERT_TRUE(listed.has_value());
  ASSERT_EQ(listed->size(), 2u);
  // The list is newest first, so the rejection comes before the earlier acceptance.
  EXPECT_EQ(listed->at(0).decision_id, rejected->decision_id);
  const std::string view = json::write_compact(listed->at(0));
  EXPECT_TRUE(view.starts_with(R"({"decisionId":")" + rejected->decision_id + R"(","proposalFingerprint":")"));
  // The view puts the artifact type before its id, the reverse of the alphabetical order in the
  // audit row.
  EXPECT_NE(view.find(R"("resultingArtifactType":null,"resultingArtifactId":null,"decidedAt":")"), std::string::npos);
}

TEST_F(EditLearningTest, RefusalsWriteNothing) {
  two_posts_with_one_change();
  const auto proposal = analysis().proposals.at(0);
  const EditPairProvenanceView a = proposal.supporting_pairs[0];
  const EditPairProvenanceView b = proposal.supporting_pairs[1];
  // One message covers every mismatch between a request and the current evidence, whether the key
  // or the pairs differ.
  const std::string stale =
      "invalid_vault: The edit-learning proposal is stale, tampered, or no longer reproducible from current "
      "Revision history.";
  struct Case {
    const char* name;
    records::DecideEditLearningProposalRequest request;
    std::string expected;
  };
  const auto accept = EditLearningDecisionKind::accepted;
  // The first two cases have their own messages, so the form of the pair list is checked before
  // the evidence. The rest are well formed and fail on comparison: one pair too few, one too many,
  // a key that differs in letter case alone, and a key that no proposal has.
  const Case cases[] = {
      {"duplicate pair", {proposal.proposal_key, {a, b, a}, accept},
       "invalid_vault: Edit-learning supporting Revision pairs must be unique."},
      {"no pairs", {proposal.proposal_key, {}, accept},
       "invalid_vault: An edit-learning decision requires supporting Revision pairs."},
      {"missing pair", {proposal.proposal_key, {a}, accept}, stale},
      {"extra pair", {proposal.proposal_key, {a, b, {"post_c", "x", "y"}}, accept}, stale},
      {"key in another case", {"replacement|Very important|crucial", {a, b}, accept}, stale},
      {"unknown key", {"addition||crucial", {a, b}, accept}, stale},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(refusal(decide_edit_learning_proposal(vault.path(), c.request)), c.expected);
    EXPECT_EQ(count("audit_events"), 0);
    EXPECT_EQ(count("writing_rules"), 0);
  }
  // The proposal loses its second post: stale.
  rows.exec("DELETE FROM post_revisions WHERE post_id='post_b'");
  rows.exec("DELETE FROM posts WHERE post_id='post_b'");
  // With one post left the change falls below the two posts a proposal needs. The request was
  // valid when it was built, which shows that the evidence is worked out again at the time of the
  // decision.
  EXPECT_EQ(refusal(decide_edit_learning_proposal(vault.path(), request_for(proposal, accept))), stale);
  EXPECT_EQ(count("audit_events"), 0);
}

// Six threads send the same evidence set, three to accept and three to reject. Checking for an
// earlier decision and storing the new one must be a single step, otherwise two threads could both
// find none and both write.
TEST_F(EditLearningTest, RacingDecisionsStoreOneEvidenceSetOnce) {
  two_posts_with_one_change();
  const auto proposal = analysis().proposals.at(0);
  constexpr int racers = 6;
  std::atomic<int> answered{0};
  std::atomic<int> refused{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < racers; ++i) {
    // The index is captured by value because the loop goes on changing it. The rest is captured by
    // reference, which holds because the threads are joined before the test returns.
    threads.emplace_back([&, i] {
      while (!go.load()) std::this_thread::yield();
      auto kind = i % 2 ? EditLearningDecisionKind::accepted : EditLearningDecisionKind::rejected;
      auto outcome = decide_edit_learning_proposal(vault.path(), request_for(proposal, kind));
      if (outcome) {
        ++answered;
      } else if (outcome.error().text() ==
                 "This exact edit-learning proposal evidence set already has an explicit decision.") {
        // Counts just the one expected refusal. Any other error, such as a busy database, is
        // counted by neither counter and makes the sum below fall short of six.
        ++refused;
      }
    });
  }
  // The threads wait for this flag so that they start as close together as possible, instead of
  // one by one as they are created.
  go = true;
  for (auto& t : threads) t.join();
  EXPECT_EQ(answered.load(), 1);
  EXPECT_EQ(answered.load() + refused.load(), racers);
  EXPECT_EQ(rows.number("SELECT COUNT(*) FROM audit_events WHERE record_type='edit_learning_decision'"), 1);
  // The winner may be either kind: an acceptance leaves one rule and a rejection none. The
  // decision count above covers both kinds because it filters by record type.
  EXPECT_LE(count("writing_rules"), 1);
}

}  // namespace
}  // namespace tw::services::voice
