// The voice profile: tone modes, writing rules, voice directions, core voice versions and their
// traits, with their refusals, transition tables, list orders and audit rows.
#include <gtest/gtest.h>

#include <thread>

#include "json/record.hpp"
#include "services/voice/core_voice_traits.hpp"
#include "services/voice/core_voices.hpp"
#include "services/voice/tone_modes.hpp"
#include "services/voice/voice_directions.hpp"
#include "services/voice/writing_rules.hpp"
#include "support/vault_builder.hpp"
#include "voice/voice_rows.hpp"

namespace tw::services::voice {
namespace {

using records::ToneModeStatus;
using records::VoiceDirectionStatus;
using records::WritingRuleStatus;


// Each TEST_F runs on a new instance of this fixture, so every test starts with its own vault and
// no audit rows from another test. The creating helpers use EXPECT rather than ASSERT because they
// return a value: gtest's fatal assertions work only in functions returning void. After a failed
// create, the helper hands back an empty view and the test runs on, so later failures may merely
// follow from the first.
class VoiceProfileTest : public ::testing::Test {
 protected:
  testing::VaultBuilder vault;
  // Must stay declared after vault: members are built in declaration order, and this initializer
  // reads vault.path(). Destruction runs in reverse, so rows goes away while the vault still
  // exists.
  testing::TopicRows rows{vault.path()};

  // Counts audit rows of every type. Tests take the number before a call and compare it afterwards
  // to show that a refused call left no audit trace.
  std::int64_t audit_count() { return rows.number("SELECT COUNT(*) FROM audit_events"); }
  // The highest rowid picks the newest event of the given type, so events of other types written
  // by the same call don't disturb the result. The type is pasted into the SQL text, so pass plain
  // event names without quotes.
  std::string last_details(std::string_view type) {
    return rows.text("SELECT details_json FROM audit_events WHERE event_type='" + std::string{type} +
                     "' ORDER BY rowid DESC LIMIT 1");
  }
  // Takes any outcome type, since the services return different views. The ASSERT leaves this
  // helper, not the calling test, and so keeps error() from being read on a success. The text is
  // compared in full, which makes the wording, including doubled spaces, part of the contract. It
  // fits InvalidVault refusals; tests expecting NotAVault or Sqlite check the kind themselves.
  void expect_refusal(const auto& outcome, std::string_view text) {
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error().kind(), ErrorKind::InvalidVault);
    EXPECT_EQ(outcome.error().text(), text);
  }

  records::ToneModeView tone(std::string name = "Warm") {
    auto made = create_tone_mode(vault.path(), {std::move(name), "", "Write warmly."});
    EXPECT_TRUE(made.has_value());
    return made.value_or(records::ToneModeView{});
  }
  records::WritingRuleView rule(std::string name = "Short") {
    auto made = create_writing_rule(vault.path(), {std::move(name), "Keep sentences short."});
    EXPECT_TRUE(made.has_value());
    return made.value_or(records::WritingRuleView{});
  }
  records::CoreVoiceView voice_version(std::string label = "Mine") {
    auto made = create_core_voice(vault.path(), {std::move(label)});
    EXPECT_TRUE(made.has_value());
    return made.value_or(records::CoreVoiceView{});
  }
  // Leaves trait_id unset, which makes the save create a new trait; a test that wants an update
  // fills it in afterwards. The name is fixed, so two unchanged requests saved to the same version
  // would clash on it.
  records::SaveCoreVoiceTraitRequest trait_request(const std::string& voice_id, std::vector<std::string> ids,
                                                   std::optional<std::string> guidance = std::nullopt) {
    records::SaveCoreVoiceTraitRequest r;
    r.voice_id = voice_id;
    r.name = "Cadence";
    r.value = "Short sentences";
    r.user_guidance = std::move(guidance);
    r.voice_evidence_ids = std::move(ids);
    return r;
  }
};

TEST_F(VoiceProfileTest, ToneModeCreationTrimsAndAudits) {
  // Trimming covers spaces, tabs and newlines at both ends. A description that trims to nothing is
  // stored as an empty string, while a blank name or blank instructions would be refused.
  auto made = create_tone_mode(vault.path(), {"  Warm  ", " \t", "\nBe kind.\n"});
  ASSERT_TRUE(made.has_value());
  EXPECT_EQ(made->name, "Warm");
  EXPECT_EQ(made->description, "");
  EXPECT_EQ(made->instructions, "Be kind.");
  EXPECT_EQ(made->status, ToneModeStatus::active);
  EXPECT_EQ(made->revision, 1u);
  EXPECT_EQ(made->created_at, made->updated_at);
  EXPECT_TRUE(made->tone_id.starts_with("tone_"));
  // Compared as raw stored text, so key order and spacing count as well as the values.
  EXPECT_EQ(rows.text("SELECT provenance_json FROM tone_modes"), R"({"creationActor":"user"})");
  EXPECT_EQ(last_details("tone_mode_created"), R"({"status":"active"})");
  // The query needs no filter because the single create above wrote the only audit row. Equality
  // with created_at shows that the record and its event share one timestamp.
  EXPECT_EQ(rows.text("SELECT occurred_at FROM audit_events"), made->created_at);
  const std::string written = json::write_compact(*made);
  EXPECT_TRUE(written.starts_with(R"({"toneId":")")) << written;
}

TEST_F(VoiceProfileTest, ToneModeTextChecksComeFirstAndWriteNothing) {
  expect_refusal(create_tone_mode(vault.path(), {" ", "", " "}), "Tone Mode name is required.");
  // A no-break space counts as blank, so trimming goes beyond ASCII whitespace.
  expect_refusal(create_tone_mode(vault.path(), {"Warm", "", "\u00a0"}), "Tone Mode instructions is required.");
  // The id doesn't exist either, yet the blank instructions are what gets reported: text is
  // checked before the row is looked up.
  expect_refusal(update_tone_mode(vault.path(), {"tone_missing", "Warm", "", " ", ToneModeStatus::active}),
                 "Tone Mode instructions is required.");
  // The id is used exactly as given. The two spaces in the expected message are the message's own
  // and the one leading the untrimmed id.
  expect_refusal(update_tone_mode(vault.path(), {" tone_missing", "Warm", "", "x", ToneModeStatus::active}),
                 "Tone Mode  tone_missing was not found.");
  EXPECT_EQ(rows.number("SELECT COUNT(*) FROM tone_modes"), 0);
  EXPECT_EQ(audit_count(), 0);
}

TEST_F(VoiceProfileTest, ToneModeMovesFollowTheirTable) {
  struct Case {
    ToneModeStatus from, to;
    bool allowed;
  };
  const Case cases[] = {
      {ToneModeStatus::active, ToneModeStatus::active, true},     {ToneModeStatus::active, ToneModeStatus::disabled, true},
      {ToneModeStatus::active, ToneModeStatus::retired, true},    {ToneModeStatus::disabled, ToneModeStatus::active, true},
      {ToneModeStatus::disabled, ToneModeStatus::retired, true},  {ToneModeStatus::retired, ToneModeStatus::active, false},
      {ToneModeStatus::retired, ToneModeStatus::disabled, false}, {ToneModeStatus::retired, ToneModeStatus::retired, true},
  };
  // All cases share one vault. A refused case leaves its mode named "Warm" and the next case
  // creates another "Warm", so this loop also relies on tone names not having to be unique.
  for (const auto& c : cases) {
    auto made = tone();
    // Creation yields active, so any other starting status takes one extra update. That is why the
    // revision check below expects 3 for those cases and 2 for active: created at 1, an optional
    // step to the starting status, then the move itself.
    if (c.from != ToneModeStatus::active) {
      ASSERT_TRUE(update_tone_mode(vault.path(), {made.tone_id, "Warm", "", "x", c.from}).has_value());
    }
    const auto before = audit_count();
    // Name, instructions and status change in one call. A move to the same status is still a real
    // edit here: it raises the revision and writes an audit row, even for a retired mode.
    auto moved = update_tone_mode(vault.path(), {made.tone_id, "Warm 2", "", "y", c.to});
    const std::string label = std::string{json::enum_text(c.from)} + "->" + std::string{json::enum_text(c.to)};
    if (c.allowed) {
      ASSERT_TRUE(moved.has_value()) << label;
      EXPECT_EQ(moved->status, c.to) << label;
      EXPECT_EQ(moved->name, "Warm 2");
      EXPECT_EQ(moved->revision, c.from == ToneModeStatus::active ? 2u : 3u) << label;
      EXPECT_EQ(last_details("tone_mode_updated"), R"({"status":")" + std::string{json::enum_text(c.to)} + "\"}");
      EXPECT_EQ(audit_count(), before + 1);
    } else {
      expect_refusal(moved, "Retired Tone Modes cannot be reactivated through the normal path.");
      EXPECT_EQ(audit_count(), before) << label;
    }
  }
}

TEST_F(VoiceProfileTest, ToneModesListActiveThenDisabledThenRetiredNewestFirst) {
  auto a = tone("a");
  auto b = tone("b");
  auto c = tone("c");
  auto d = tone("d");
  ASSERT_TRUE(update_tone_mode(vault.path(), {a.tone_id, "a", "", "x", ToneModeStatus::retired}));
  ASSERT_TRUE(update_tone_mode(vault.path(), {b.tone_id, "b", "", "x", ToneModeStatus::disabled}));
  // Gives a and b the stamps "2026-01-0a" and "2026-01-0b". As text these sort after the
  // digit-ended stamps that c and d receive next, so the disabled and retired modes look newest.
  // They must still come last, which shows that status outranks recency; d before c then shows
  // newest first within one status.
  rows.exec("UPDATE tone_modes SET updated_at='2026-01-0' || substr(name,1,1)");
  rows.exec("UPDATE tone_modes SET updated_at='2026-01-01' WHERE name='c'");
  rows.exec("UPDATE tone_modes SET updated_at='2026-01-02' WHERE name='d'");
  auto listed = list_tone_modes(vault.path());
  ASSERT_TRUE(listed.has_value());
  std::vector<std::string> names;
  for (const auto& t : *listed) names.push_back(t.name);
  EXPECT_EQ(names, (std::vector<std::string>{"d", "c", "b", "a"}));
}

// Tries all sixteen from/to pairs. Nothing returns to proposed once it has left it, proposed can't
// jump straight to disabled, and retired accepts only itself.
TEST_F(VoiceProfileTest, WritingRuleMovesFollowTheirTable) {
  using S = WritingRuleStatus;
  const S all[] = {S::proposed, S::active, S::disabled, S::retired};
  // Rows: from; columns: to.
  const bool allowed[4][4] = {
      {true, true, false, true},
      {false, true, true, true},
      {false, true, true, true},
      {false, false, false, true},
  };
  // How to reach each starting status from proposed.
  const std::vector<std::vector<S>> paths = {{}, {S::active}, {S::active, S::disabled}, {S::retired}};
  for (int f = 0; f < 4; ++f) {
    for (int t = 0; t < 4; ++t) {
      // A new rule for every pair keeps revisions predictable and prevents one pair's moves from
      // changing the next pair's starting point.
      auto made = rule();
      for (S step : paths[f]) ASSERT_TRUE(update_writing_rule(vault.path(), {made.rule_id, "Short", "x", step}));
      const auto before = audit_count();
      auto moved = update_writing_rule(vault.path(), {made.rule_id, "Short", "Edited", all[t]});
      const std::string from{json::enum_text(all[f])};
      const std::string to{json::enum_text(all[t])};
      if (allowed[f][t]) {
        ASSERT_TRUE(moved.has_value()) << from << "->" << to;
        EXPECT_EQ(moved->status, all[t]);
        EXPECT_EQ(moved->instruction, "Edited");
        // Creation gives revision 1, each step of the path adds one and the tested move adds one.
        // For a disabled start the path has two steps, so the result is 2 + 2 = 4. Same-status
        // updates count too.
        EXPECT_EQ(moved->revision, 2u + paths[f].size());
        EXPECT_EQ(last_details("writing_rule_updated"), R"({"from":")" + from + R"(","to":")" + to + "\"}");
      } else {
        expect_refusal(moved, "Writing Rule cannot move from " + from + " to " + to + " through the normal path.");
        EXPECT_EQ(audit_count(), before);
      }
    }
  }
}

TEST_F(VoiceProfileTest, WritingRuleCreationAndChecks) {
  expect_refusal(create_writing_rule(vault.path(), {" \n", ""}), "Writing Rule name is required.");
  expect_refusal(create_writing_rule(vault.path(), {"Name", "\t"}), "Writing Rule instruction is required.");
  // As with tone modes, the blank name wins over the unknown id; the next call, with valid text,
  // gets as far as the lookup.
  expect_refusal(update_writing_rule(vault.path(), {"rule_x", " ", "x", WritingRuleStatus::active}),
                 "Writing Rule name is required.");
  expect_refusal(update_writing_rule(vault.path(), {"rule_x", "n", "x", WritingRuleStatus::active}),
                 "Writing Rule rule_x was not found.");
  EXPECT_EQ(audit_count(), 0);
  // The 5000-character instruction must come back at full length, so neither a refusal nor a
  // silent cut is acceptable at that size.
  auto made = create_writing_rule(vault.path(), {"\u00a0Short\t", std::string(5000, 'x')});
  ASSERT_TRUE(made.has_value());
  EXPECT_EQ(made->name, "Short");
  EXPECT_EQ(made->status, WritingRuleStatus::proposed);
  EXPECT_EQ(made->instruction.size(), 5000u);
  EXPECT_EQ(rows.text("SELECT provenance_json FROM writing_rules"),
            R"({"creationActor":"user","source":"explicit_user_instruction"})");
  EXPECT_EQ(last_details("writing_rule_created"), R"({"status":"proposed"})");
}

TEST_F(VoiceProfileTest, WritingRulesListActiveFirstRetiredLast) {
  auto active_old = rule("active");
  auto proposed = rule("proposed");
  auto disabled = rule("disabled");
  auto retired = rule("retired");
  ASSERT_TRUE(update_writing_rule(vault.path(), {active_old.rule_id, "active", "x", WritingRuleStatus::active}));
  // Goes through active first because a proposed rule can't be disabled directly.
  ASSERT_TRUE(update_writing_rule(vault.path(), {disabled.rule_id, "disabled", "x", WritingRuleStatus::active}));
  ASSERT_TRUE(update_writing_rule(vault.path(), {disabled.rule_id, "disabled", "x", WritingRuleStatus::disabled}));
  ASSERT_TRUE(update_writing_rule(vault.path(), {retired.rule_id, "retired", "x", WritingRuleStatus::retired}));
  // The active rule gets the oldest stamp, so ordering by date alone would put it last. It must
  // still lead the list.
  rows.exec("UPDATE writing_rules SET updated_at='2020-01-01' WHERE name='active'");
  auto listed = list_writing_rules(vault.path());
  ASSERT_TRUE(listed.has_value());
  std::vector<std::string> names;
  for (const auto& r : *listed) names.push_back(r.name);
  EXPECT_EQ(names, (std::vector<std::string>{"active", "proposed", "disabled", "retired"}));
}

// Unlike tone modes and writing rules, setting a direction to the status it already has changes
// nothing: no new revision, no new stamp, no audit row.
TEST_F(VoiceProfileTest, VoiceDirectionMovesFollowTheirTable) {
  using S = VoiceDirectionStatus;
  const S all[] = {S::proposed, S::accepted, S::completed, S::retired};
  const bool allowed[4][4] = {
      {true, true, false, true},
      {false, true, true, true},
      {false, false, true, true},
      {false, false, false, true},
  };
  const std::vector<std::vector<S>> paths = {{}, {S::accepted}, {S::accepted, S::completed}, {S::retired}};
  for (int f = 0; f < 4; ++f) {
    for (int t = 0; t < 4; ++t) {
      auto made = create_voice_direction(vault.path(), {"Be bolder", ""});
      ASSERT_TRUE(made.has_value());
      for (S step : paths[f]) ASSERT_TRUE(set_voice_direction_status(vault.path(), {made->voice_direction_id, step}));
      // Relies on that same-status rule to read the row back without altering it. The result is
      // the baseline for the comparisons below.
      auto loaded = set_voice_direction_status(vault.path(), {made->voice_direction_id, all[f]});
      ASSERT_TRUE(loaded.has_value());
      const auto before = audit_count();
      auto moved = set_voice_direction_status(vault.path(), {made->voice_direction_id, all[t]});
      const std::string from{json::enum_text(all[f])};
      const std::string to{json::enum_text(all[t])};
      // Tested before the table, so the table's diagonal entries play no part in the outcome.
      if (f == t) {
        ASSERT_TRUE(moved.has_value());
        EXPECT_EQ(*moved, *loaded) << "same status answers unchanged";
        EXPECT_EQ(audit_count(), before);
      } else if (allowed[f][t]) {
        ASSERT_TRUE(moved.has_value()) << from << "->" << to;
        EXPECT_EQ(moved->status, all[t]);
        EXPECT_EQ(moved->revision, loaded->revision + 1);
        // The move's own stamp is recorded as accepted_at; completion does the same with
        // completed_at in the next check.
        if (all[t] == S::accepted) EXPECT_EQ(moved->accepted_at, std::optional{moved->updated_at});
        if (all[t] == S::completed) EXPECT_EQ(moved->completed_at, std::optional{moved->updated_at});
        // Retiring keeps whatever history exists. From proposed both stamps stay unset, from
        // accepted the first is kept, and from completed both are.
        if (all[t] == S::retired) {
          EXPECT_EQ(moved->accepted_at, loaded->accepted_at);
          EXPECT_EQ(moved->completed_at, loaded->completed_at);
        }
        EXPECT_EQ(last_details("voice_direction_status_changed"), R"({"from":")" + from + R"(","to":")" + to + "\"}");
      } else {
        expect_refusal(moved, "Voice Direction cannot move from " + from + " to " + to + " through the normal path.");
        EXPECT_EQ(audit_count(), before);
      }
    }
  }
}

TEST_F(VoiceProfileTest, VoiceDirectionCreationAndLookups) {
  expect_refusal(create_voice_direction(vault.path(), {" \n ", "why"}), "Voice Direction statement is required.");
  // Only the ends are trimmed: the two spaces inside the statement survive, as the next check
  // shows.
  auto made = create_voice_direction(vault.path(), {"\u00a0Be  bolder\t", ""});
  ASSERT_TRUE(made.has_value());
  EXPECT_EQ(made->statement, "Be  bolder");
  EXPECT_EQ(made->rationale, "");
  EXPECT_EQ(made->proposed_by, "user");
  EXPECT_EQ(made->status, VoiceDirectionStatus::proposed);
  EXPECT_EQ(made->accepted_at, std::nullopt);
  // Unset stamps must be written as explicit nulls next to each other, not left out of the JSON.
  EXPECT_EQ(json::write_compact(*made).find(R"("acceptedAt":null,"completedAt":null)") != std::string::npos, true);
  EXPECT_EQ(rows.text("SELECT provenance_json FROM voice_directions"),
            R"({"creationActor":"user","proposalSource":"explicit_user_guidance"})");
  EXPECT_EQ(last_details("voice_direction_created"), R"({"proposedBy":"user","status":"proposed"})");
  expect_refusal(set_voice_direction_status(vault.path(), {" voice_direction_x ", VoiceDirectionStatus::accepted}),
                 "Voice Direction  voice_direction_x  was not found.");
  auto later = create_voice_direction(vault.path(), {"Later", ""});
  ASSERT_TRUE(later.has_value());
  // Moves the stamp of the direction created first, so its place at the front of the list comes
  // from updated_at and not from creation order.
  rows.exec("UPDATE voice_directions SET updated_at='2030-01-01' WHERE statement='Be  bolder'");
  auto listed = list_voice_directions(vault.path());
  ASSERT_TRUE(listed.has_value());
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0].statement, "Be  bolder");
}

TEST_F(VoiceProfileTest, NotAVaultIsRefusedBeforeTextChecks) {
  testing::TempDir plain;
  // Both texts are blank, so a text check running first would answer InvalidVault. Getting
  // NotAVault proves the folder is checked earlier, and the next check shows that the refusal
  // doesn't create a data folder in it.
  auto refused = create_writing_rule(plain.path(), {" ", " "});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind(), ErrorKind::NotAVault);
  EXPECT_FALSE(std::filesystem::exists(plain.path() / "data"));
  EXPECT_EQ(list_core_voices(plain.path()).error().kind(), ErrorKind::NotAVault);
}

TEST_F(VoiceProfileTest, CoreVoicesAreNumberedAndListedHighestFirst) {
  auto empty = list_core_voices(vault.path());
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
  // A refused create uses up no number: the version made next still gets number 1.
  expect_refusal(create_core_voice(vault.path(), {"   "}), "Core Voice label is required.");
  EXPECT_EQ(audit_count(), 0);
  auto first = voice_version("  First ");
  EXPECT_EQ(first.version_number, 1u);
  EXPECT_EQ(first.label, "First");
  EXPECT_EQ(first.status, records::CoreVoiceStatus::proposed);
  EXPECT_TRUE(first.traits.empty());
  EXPECT_EQ(first.revision, 1u);
  EXPECT_EQ(last_details("core_voice_created"), R"({"status":"proposed","versionNumber":1})");
  EXPECT_EQ(rows.text("SELECT provenance_json FROM core_voices"), R"({"creationActor":"user","foundation":"manual"})");
  voice_version("Second");
  auto third = voice_version("Third");
  EXPECT_EQ(third.version_number, 3u);
  auto listed = list_core_voices(vault.path());
  ASSERT_TRUE(listed.has_value());
  ASSERT_EQ(listed->size(), 3u);
  EXPECT_EQ((*listed)[0].version_number, 3u);
  EXPECT_EQ((*listed)[2].version_number, 1u);
}

TEST_F(VoiceProfileTest, TraitSavesCollectIdsAndCheckEligibility) {
  // b goes in before a, so finding a first later in the test can't be explained by insertion
  // order.
  testing::insert_voice_evidence(rows, "voice_evidence_b", "eligible");
  testing::insert_voice_evidence(rows, "voice_evidence_a", "eligible");
  testing::insert_voice_evidence(rows, "voice_evidence_p", "pending");
  auto version = voice_version();
  const auto before = audit_count();
  // Blank ids and blank guidance count as absent. This request therefore has no provenance left,
  // although none of its fields is literally empty.
  expect_refusal(save_core_voice_trait(vault.path(), trait_request(version.voice_id, {"", "  "}, " ")),
                 "A Core Voice trait requires eligible Voice Evidence or explicit user guidance.");
  expect_refusal(save_core_voice_trait(vault.path(), trait_request(version.voice_id, {"voice_evidence_p"})),
                 "Voice Evidence voice_evidence_p is pending and cannot support a new Core Voice trait.");
  expect_refusal(save_core_voice_trait(vault.path(), trait_request(version.voice_id, {"voice_evidence_z"})),
                 "Voice Evidence voice_evidence_z was not found.");
  expect_refusal(save_core_voice_trait(vault.path(), trait_request("voice_nope", {"voice_evidence_a"})),
                 "Core Voice voice_nope was not found.");
  auto bad_name = trait_request(version.voice_id, {"voice_evidence_a"});
  bad_name.name = " ";
  expect_refusal(save_core_voice_trait(vault.path(), bad_name), "Core Voice trait name is required.");
  EXPECT_EQ(audit_count(), before);
  EXPECT_EQ(rows.number("SELECT COUNT(*) FROM core_voice_traits"), 0);

  // Four ids come down to two: the padded ones are trimmed, the empty one is dropped and the
  // repeated voice_evidence_b is merged. Both the view and the audit row then hold them in sorted
  // order, a before b.
  auto saved = save_core_voice_trait(
      vault.path(), trait_request(version.voice_id, {" voice_evidence_b", "voice_evidence_a ", "", "voice_evidence_b"}));
  ASSERT_TRUE(saved.has_value());
  ASSERT_EQ(saved->traits.size(), 1u);
  const auto& trait = saved->traits[0];
  EXPECT_EQ(trait.provenance_kind, "voice_evidence");
  EXPECT_TRUE(trait.provenance_valid);
  ASSERT_EQ(trait.evidence.size(), 2u);
  EXPECT_EQ(trait.evidence[0].voice_evidence_id, "voice_evidence_a");
  // Saving a trait raises the revision of the version that owns it, here from 1 to 2.
  EXPECT_EQ(saved->revision, 2u);
  EXPECT_EQ(last_details("core_voice_trait_created"),
            R"({"evidenceIds":["voice_evidence_a","voice_evidence_b"],"hasUserGuidance":false,"voiceId":")" +
                version.voice_id + "\"}");
}

TEST_F(VoiceProfileTest, TraitViewsFollowTheEvidenceStatusNowAndActivationChecksThem) {
  testing::insert_voice_evidence(rows, "voice_evidence_a", "eligible");
  auto version = voice_version();
  expect_refusal(activate_core_voice(vault.path(), version.voice_id),
                 "A Core Voice version needs at least one attributable trait before activation.");
  // Evidence and guidance together make the provenance "mixed". With one of them alone it is
  // "voice_evidence" or "user_guidance", as other saves in these tests show.
  auto saved = save_core_voice_trait(vault.path(), trait_request(version.voice_id, {"voice_evidence_a"}, "  Be brief "));
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(saved->traits[0].provenance_kind, "mixed");
  EXPECT_EQ(saved->traits[0].user_guidance, std::optional<std::string>{"Be brief"});
  // Changes the evidence after the trait was saved. The list must show the status as it is now, so
  // a trait that was valid when saved can turn invalid without being touched.
  rows.exec("UPDATE voice_evidence SET status='retired'");
  auto listed = list_core_voices(vault.path());
  ASSERT_TRUE(listed.has_value());
  // A reference into listed, which has to stay alive and unmodified because the trait's id and
  // created_at are used further down.
  const auto& trait = (*listed)[0].traits[0];
  EXPECT_FALSE(trait.provenance_valid);
  EXPECT_EQ(trait.invalidated_evidence_ids, (std::vector<std::string>{"voice_evidence_a"}));
  EXPECT_EQ(trait.evidence[0].current_status, "retired");
  const auto before = audit_count();
  expect_refusal(activate_core_voice(vault.path(), version.voice_id),
                 "Core Voice trait " + trait.trait_id +
                     " still cites Voice Evidence voice_evidence_a with status retired. Remove or replace that "
                     "provenance before activation.");
  EXPECT_EQ(audit_count(), before);
  // Saved again without the link: guidance alone is attributable.
  auto update = trait_request(version.voice_id, {}, "Be brief");
  // With an id set, the save updates that trait: its revision goes to 2 and created_at is kept.
  // The empty evidence list replaces the old links instead of adding to them, which clears the
  // stale citation that blocked activation.
  update.trait_id = trait.trait_id;
  auto resaved = save_core_voice_trait(vault.path(), update);
  ASSERT_TRUE(resaved.has_value());
  EXPECT_EQ(resaved->traits[0].provenance_kind, "user_guidance");
  EXPECT_EQ(resaved->traits[0].revision, 2u);
  EXPECT_EQ(resaved->traits[0].created_at, trait.created_at);
  EXPECT_EQ(rows.number("SELECT COUNT(*) FROM core_voice_trait_evidence"), 0);
  auto active = activate_core_voice(vault.path(), version.voice_id);
  ASSERT_TRUE(active.has_value());
  EXPECT_EQ(active->status, records::CoreVoiceStatus::active);
  // Activation closes a version for editing. The same request that succeeded above is now refused,
  // and so is activating it a second time.
  expect_refusal(save_core_voice_trait(vault.path(), update), "Only a proposed Core Voice version can be edited.");
  expect_refusal(activate_core_voice(vault.path(), version.voice_id), "Only a proposed Core Voice version can be edited.");
}

TEST_F(VoiceProfileTest, ActivationSupersedesTheActiveVersionFirst) {
  auto first = voice_version("one");
  ASSERT_TRUE(save_core_voice_trait(vault.path(), trait_request(first.voice_id, {}, "guide")));
  ASSERT_TRUE(activate_core_voice(vault.path(), first.voice_id));
  // With no active version to replace, the first activation must not write a superseded event.
  EXPECT_EQ(rows.number("SELECT COUNT(*) FROM audit_events WHERE event_type='core_voice_superseded'"), 0);
  auto second = voice_version("two");
  ASSERT_TRUE(save_core_voice_trait(vault.path(), trait_request(second.voice_id, {}, "guide")));
  auto active = activate_core_voice(vault.path(), second.voice_id);
  ASSERT_TRUE(active.has_value());
  auto listed = list_core_voices(vault.path());
  ASSERT_TRUE(listed.has_value());
  // The list runs from the highest number down, so index 1 is the first version. Its superseded_at
  // must equal the new version's activated_at: both sides of the handover carry one timestamp.
  const auto& old = (*listed)[1];
  EXPECT_EQ(old.status, records::CoreVoiceStatus::superseded);
  EXPECT_EQ(old.superseded_at, active->activated_at);
  EXPECT_EQ(last_details("core_voice_superseded"), R"({"supersededBy":")" + second.voice_id + "\"}");
  EXPECT_EQ(rows.number("SELECT COUNT(DISTINCT occurred_at) FROM audit_events WHERE event_type IN "
                        "('core_voice_superseded','core_voice_activated') AND occurred_at='" +
                        *active->activated_at + "'"),
            1);
  EXPECT_EQ(rows.number("SELECT COUNT(*) FROM core_voices WHERE status='active'"), 1);
}

TEST_F(VoiceProfileTest, TraitUpdatesAndDeletesStayInsideTheirVersion) {
  auto one = voice_version("one");
  auto two = voice_version("two");
  auto saved = save_core_voice_trait(vault.path(), trait_request(one.voice_id, {}, "guide"));
  ASSERT_TRUE(saved.has_value());
  const std::string trait_id = saved->traits[0].trait_id;
  // An empty id doesn't mean "new trait"; that takes an unset one. It is refused with the same
  // message as an id belonging to another version.
  for (std::string wrong : {std::string{}, trait_id}) {
    auto moved = trait_request(two.voice_id, {}, "guide");
    moved.trait_id = wrong;
    expect_refusal(save_core_voice_trait(vault.path(), moved),
                   "Core Voice trait does not belong to the proposed Core Voice version.");
  }
  auto deleted = delete_core_voice_trait(vault.path(), one.voice_id, trait_id);
  ASSERT_TRUE(deleted.has_value());
  EXPECT_TRUE(deleted->traits.empty());
  EXPECT_EQ(last_details("core_voice_trait_deleted"), R"({"voiceId":")" + one.voice_id + "\"}");
  expect_refusal(delete_core_voice_trait(vault.path(), one.voice_id, trait_id),
                 "Core Voice trait was not found on this proposed version.");
  // back() is version one, the lowest number. Its stored revision must match what the delete
  // returned, so the refused second delete didn't raise it.
  EXPECT_EQ(list_core_voices(vault.path())->back().revision, deleted->revision);
}

TEST_F(VoiceProfileTest, TraitsAreOrderedByteWiseAndNamesDifferingInCaseCoexist) {
  auto version = voice_version();
  // Saved in neither byte order nor alphabetical order. By byte value B (66) comes before a (97)
  // and b (98), which gives the order expected at the end.
  for (const char* name : {"b", "B", "a"}) {
    auto r = trait_request(version.voice_id, {}, "guide");
    r.name = name;
    ASSERT_TRUE(save_core_voice_trait(vault.path(), r).has_value()) << name;
  }
  auto r = trait_request(version.voice_id, {}, "guide");
  r.name = "a";
  auto duplicate = save_core_voice_trait(vault.path(), r);
  ASSERT_FALSE(duplicate.has_value());
  // An exact repeat of a name within one version surfaces as a Sqlite error, not as an
  // InvalidVault refusal, so expect_refusal doesn't fit here.
  EXPECT_EQ(duplicate.error().kind(), ErrorKind::Sqlite);
  auto listed = list_core_voices(vault.path());
  std::vector<std::string> names;
  for (const auto& t : (*listed)[0].traits) names.push_back(t.name);
  EXPECT_EQ(names, (std::vector<std::string>{"B", "a", "b"}));
}

TEST_F(VoiceProfileTest, HostileStoredRowsGiveErrorsNotCrashes) {
  auto made = rule();
  // 4294967296 is 2^32, one more than an unsigned 32-bit integer can hold. The whole list must
  // fail instead of returning a revision wrapped round to 0.
  rows.exec("UPDATE writing_rules SET revision=4294967296");
  auto listed = list_writing_rules(vault.path());
  ASSERT_FALSE(listed.has_value());
  EXPECT_EQ(listed.error().kind(), ErrorKind::Sqlite);
  auto version = voice_version();
  rows.exec("PRAGMA ignore_check_constraints=ON");
  rows.exec("UPDATE core_voices SET status='frozen'");
  auto voices = list_core_voices(vault.path());
  ASSERT_FALSE(voices.has_value());
  EXPECT_EQ(voices.error().text(), "Unknown Core Voice status frozen.");
}

TEST_F(VoiceProfileTest, ConcurrentCreationsNeverDuplicateANumber) {
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      for (int k = 0; k < 5; ++k) {
        auto made = create_core_voice(vault.path(), {"v"});
        // Losing a race for the database is allowed, provided it shows up as a Sqlite error. Such
        // losses are counted, in an atomic because four threads share the counter.
        if (!made) {
          EXPECT_EQ(made.error().kind(), ErrorKind::Sqlite);
          ++failures;
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  // Row count, distinct numbers and highest number must all equal the successes, which together
  // means the numbers run from 1 without gaps or repeats. With 2 failures out of 20, that is 18
  // rows numbered 1 to 18, so a failed create uses no number.
  EXPECT_EQ(rows.number("SELECT COUNT(*) FROM core_voices"), 20 - failures);
  EXPECT_EQ(rows.number("SELECT COUNT(DISTINCT version_number) FROM core_voices"), 20 - failures);
  EXPECT_EQ(rows.number("SELECT MAX(version_number) FROM core_voices"), 20 - failures);
}

TEST_F(VoiceProfileTest, ConcurrentActivationsLeaveOneActiveVersion) {
  std::vector<std::string> ids;
  for (int i = 0; i < 4; ++i) {
    auto version = voice_version("v" + std::to_string(i));
    // Every version needs an attributable trait beforehand, or activation would be refused for
    // that reason instead of competing with the other threads.
    ASSERT_TRUE(save_core_voice_trait(vault.path(), trait_request(version.voice_id, {}, "guide")).has_value());
    ids.push_back(version.voice_id);
  }
  std::vector<std::thread> threads;
  for (const auto& id : ids) {
    threads.emplace_back([&, id] {
      auto done = activate_core_voice(vault.path(), id);
      if (!done) {
        EXPECT_EQ(done.error().kind(), ErrorKind::Sqlite) << done.error().text();
      }
    });
  }
  for (auto& t : threads) t.join();
  // Whichever activation succeeds last stays active, having superseded any earlier winner.
  EXPECT_EQ(rows.number("SELECT COUNT(*) FROM core_voices WHERE status='active'"), 1);
  // Superseded versions keep their activated_at, so the two counts match however many activations
  // got through. A failed one must leave neither a stamp nor an event.
  EXPECT_EQ(rows.number("SELECT COUNT(*) FROM audit_events WHERE event_type='core_voice_activated'"),
            rows.number("SELECT COUNT(*) FROM core_voices WHERE activated_at IS NOT NULL"));
}

}  // namespace
}  // namespace tw::services::voice
