// Every way a text leaves the machine, built by the real commands from records holding private
// text in the places a reader meets it (a line start, after a tab, across a line break, a Word
// table cell, an e-mail address or a phone number nobody registered, a registered phone number
// punctuated otherwise, a name typed without its accents or joined into a slug), with the fake
// provider on 127.0.0.1 recording every byte. No registered name and no detected e-mail address
// or phone number may be in what was sent, and approval of the same text must agree. Words that
// only resemble a registered name go out as written, and a placeholder token the vault never
// issued is refused wherever a post is checked.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/post_commands.hpp"
#include "commands/privacy_commands.hpp"
#include "commands/story_bank_commands.hpp"
#include "commands/topic_commands.hpp"
#include "commands/voice_commands.hpp"
#include "core/ascii_case.hpp"
#include "core/ids.hpp"
#include "core/name_match.hpp"
#include "io_utils/json_file.hpp"
#include "json/record.hpp"
#include "providers/provider_test_support.hpp"
#include "records/candidate/story_candidate.hpp"
#include "records/interview/interview_session.hpp"
#include "records/lint/lint_records.hpp"
#include "records/story_requests/story_requests.hpp"
#include "services/discovery/discovery_context.hpp"
#include "services/import/docx_text.hpp"
#include "services/privacy/egress_gate.hpp"
#include "services/privacy/entity_registry.hpp"
#include "services/privacy/entity_scan.hpp"
#include "services/providers/structured_call.hpp"
#include "support/document_fixtures.hpp"
#include "support/privacy_vault.hpp"
#include "support/topic_rows.hpp"
#include "support/vault_builder.hpp"
#include "voice/voice_rows.hpp"

namespace tw::testing {
namespace {

namespace fs = std::filesystem;
namespace r = tw::records;
namespace sv = tw::services;
namespace c = tw::commands;
using Json = nlohmann::json;

// Registered below (the accented people and the phone number by the table's fixture).
const char* const kNames[] = {"Siobhan Quarrie", "Globex",          "Initrode Labs",        "Maeve O'Brien",
                              "Fiona \u00C5ngstr\u00F6m", "Jos\u00E9 N\u00FA\u00F1ez", "Siobh\u00E1n O'Brien",
                              "Vandelay Corporation", "Vandelay"};
// Pieces that must not appear in the bytes sent, in any letter case.
const char* const kFragments[] = {"siobh", "quarrie", "globex",   "initrode", "brien",       "northwind", "5309",
                                  "fiona", "ngstr",   "nunez",    "n\u00FA\u00F1ez", "201-4477", "vandelay",  "nakamura",
                                  "harbourline", "7946", "6104488", "2718"};

// Goes through the real document importer, so the text has whatever separators it puts between
// cells. Globex fills a cell alone, and "Siobhan" and "Quarrie" sit in neighbouring cells, which
// makes the registered full name run across a cell border.
std::string table_cell_text() {
  const auto text = sv::import::docx_document_text(wordml_document(
      "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>Owner</w:t></w:r></w:p></w:tc><w:tc><w:p><w:r><w:t>Globex</w:t></w:r></w:p>"
      "</w:tc></w:tr><w:tr><w:tc><w:p><w:r><w:t>Siobhan</w:t></w:r></w:p></w:tc><w:tc><w:p><w:r><w:t>Quarrie led "
      "it</w:t></w:r></w:p></w:tc></w:tr></w:tbl>"));
  EXPECT_TRUE(text.has_value());
  return text.value_or("");
}

// One sample text with the label that SCOPED_TRACE prints when a check on it fails.
struct Placement {
  const char* what;
  std::string text;
};

// One line per placement.
const std::vector<Placement>& placements() {
  // A function-local static is built on the first call, which happens inside a running test. As a
  // namespace-scope constant it would be built before main, and the EXPECT in table_cell_text
  // would run outside any test.
  static const std::vector<Placement> rows{
      {"line start", "First line.\nGlobex shipped it."},
      {"after a tab", "Owner:\tSiobhan Quarrie"},
      {"CRLF", "Status\r\nInitrode Labs\r\nsigned."},
      {"across a line break", "Met Siobhan\nQuarrie at the office."},
      {"across CRLF and a tab", "Billed Initrode\r\n\tLabs twice."},
      {"Word table cells", table_cell_text()},
      {"e-mail unregistered", "Renegotiating scope with bob.smith@northwind.example this week."},
      {"phone unregistered", "Call 555-201-4477 about the renewal."},
      // 555-867-5309 is registered: every punctuation of its digits is that number.
      {"phone in parentheses", "Call (555) 867-5309 about the renewal."},
      {"phone with dots", "Call 555.867.5309 about the renewal."},
      {"phone as bare digits", "Call 5558675309 about the renewal."},
      {"phone with spaces", "Call 555 867 5309 about the renewal."},
      {"phone with country code", "Call 1-555-867-5309 about the renewal."},
      {"phone with +1 and spaces", "Call +1 555 867 5309 about the renewal."},
      {"phone with +1 and parentheses", "Call +1 (555) 867-5309 about the renewal."},
      {"phone in full-width digits", "Call \uFF15\uFF15\uFF15-\uFF18\uFF16\uFF17-\uFF15\uFF13\uFF10\uFF19 now."},
      // Fiona Ångström, José Núñez and Siobhán O'Brien are registered with their accents.
      {"names without accents", "Fiona Angstrom, Jose Nunez and Siobhan O'Brien."},
      {"names in capitals without accents", "FIONA ANGSTROM AND JOSE NUNEZ"},
      {"accents as combining marks", "Jose\u0301 Nu\u0301n\u0303ez joined."},
      {"slug with hyphens", "See linkedin.com/in/fiona-angstrom for more."},
      {"slug with dots", "See github.com/jose.nunez for more."},
      {"slug with underscores", "See example.org/people/siobhan_o'brien for more."},
      {"e-mail local part", "Write to jose.nunez@mail.example today."},
      {"typographic apostrophe", "Maeve O\u2019Brien led it."},
      {"modifier-letter apostrophe", "Maeve O\u02BCBrien led it."},
      {"hyphen at a line end", "Worked at Glo-\nbex for years."},
      {"soft hyphen and dash at a line end", "Worked at Glo\u00AD\u2010\nbex for years."},
      {"Cyrillic look-alike letters", "Worked at Gl\u043Eb\u0435x for years."},
      {"all-caps resume header", "Senior Engineer - REMOTE - FULL TIME\nGLOBEX | 2019 - 2022"},
      // Joined, split, shortened or punctuated otherwise than registered.
      {"hashtag and handle", "Proud of #InitrodeLabs and @siobhanquarrie today."},
      {"domain of a joined name", "See initrodelabs.com and siobhan-quarrie.example/about."},
      {"a camelCase part", "Loved #GlobexLife this year."},
      {"without the legal form", "At Vandelay we shipped it."},
      {"a title and an initial", "Dr. Quarrie and S. Quarrie agreed."},
      {"apostrophe left out", "Maeve OBrien and Maeve O Brien agreed."},
      {"e-mail with words and brackets", "Write t (dot) nakamura (at) harbourline (dot) example or t.nakamura [at] harbourline[.]example."},
      {"e-mail with angle brackets and entities", "Write t.nakamura &lt;at&gt; harbourline &lt;dot&gt; example or t.nakamura&commat;harbourline&period;example."},
      {"e-mail with an ideographic full stop", "Write t.nakamura@harbourline\u3002example now."},
      {"phone with bullets", "Call 555 \u2022 867 \u2022 5309 now."},
      {"phone with colons", "Call 555:314:2718 now."},
      {"phone of another country in another grouping", "Call +442079460958 or 020 7946 0958 now."},
      {"phone glued to a word", "Tel5556104488 after six."},
  };
  return rows;
}

std::string lower(std::string text) { return ascii_lower(text); }

// Opened in binary so that the bytes come back as they were written, with no line-end translation
// on platforms that do one. A file that can't be opened gives an empty string.
std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// 760 characters of a draft, enough for the generation contract.
std::string draft_body() {
  // The sentence is 52 characters long with its closing space, so the loop stops after 15 rounds
  // at 780. The text ends in a space, which callers that append to it should expect.
  std::string body;
  while (body.size() < 760) body += "Each clear boundary protects the work that matters. ";
  return body;
}

// Base for tests on a vault with four registered names and no registered phone or e-mail address.
// Each helper below drives one way out, puts the given text where a user's words would stand and
// returns what would leave, so that one set of checks fits them all.
class EgressPaths : public ProviderTest {
 protected:
  EgressPaths() {
    vault.add({make_entity("entity_1", "Siobhan Quarrie", r::EntityType::person, "[PERSON_1]"),
               make_entity("entity_2", "Globex", r::EntityType::employer, "[EMPLOYER_1]"),
               make_entity("entity_3", "Initrode Labs", r::EntityType::client, "[CLIENT_1]"),
               make_entity("entity_7", "Maeve O'Brien", r::EntityType::person, "[PERSON_2]")});
    // Both cloud endpoints get a standing answer that holds a valid post. Voice analysis shares
    // the OpenAI endpoint but needs an answer of another shape, so that one is only stored here
    // and scripted before each voice call.
    const Json post = {{"title", "Boundaries"}, {"draftText", draft_body()}};
    const Json voice = {{"proposals", Json::array()}, {"ruleProposals", Json::array()}};
    fake.always("POST", "/v1/chat/completions", FakeReply::json(openai_chat_body(post.dump())));
    fake.always("POST", "/v1beta/openai/chat/completions", FakeReply::json(openai_chat_body(post.dump())));
    voice_reply = openai_chat_body(voice.dump());
  }

  // The body of the one request the call made.
  template <class Call>
  std::string sent_by(Call&& call) {
    // Counting before and after ties the returned body to this call, even when earlier calls in
    // the same test have left requests behind. With no request or several, the expectation fails
    // and a marker text is returned, so the caller can go on without reading an unrelated body.
    const std::size_t before = fake.requests().size();
    call();
    const auto requests = fake.requests();
    EXPECT_EQ(requests.size(), before + 1);
    return requests.size() == before + 1 ? requests.back().body : std::string("<nothing sent>");
  }

  // The text goes into the summary, while the title is neutral and numbered so that topics made in
  // one test differ. On failure the id is empty and the expectation has already recorded it.
  std::string topic_with(const std::string& text) {
    r::CreateTopicRequest topic;
    topic.title = "Notes " + std::to_string(++made);
    topic.summary = text;
    topic.timing_class = r::TopicTimingClass::evergreen;
    auto created = c::create_topic(vault.path().string(), topic);
    EXPECT_TRUE(created.has_value());
    return created ? created->topic_id : std::string();
  }

  // The topic is created before sent_by starts counting, so the count covers the generation alone.
  // A failed answer is reported with its diagnostic, but the body sent is still returned and
  // checked.
  std::string post_prompt(const std::string& provider, const std::string& text) {
    select_cloud(provider, "model-a", "sk-test");
    const std::string topic = topic_with(text);
    return sent_by([&] {
      auto answer = c::generate_post_from_topic(ctx, vault.path().string(), {topic, provider, "model-a"});
      EXPECT_TRUE(answer.has_value()) << (answer ? "" : answer.error().diagnostic());
    });
  }

  // The text travels twice: as the stored evidence row that the request names by id, and as the
  // last field of the request itself. The answer is discarded because what matters here is the
  // body sent, and sent_by already fails if there was none.
  std::string voice_prompt(const std::string& text) {
    select_cloud("openai", "model-a", "sk-test");
    const std::string id = "voice_evidence_" + std::to_string(++made);
    insert_voice_evidence(rows, id, "eligible", text);
    fake.script("POST", "/v1/chat/completions", FakeReply::json(voice_reply));
    return sent_by([&] {
      r::AnalyzeVoiceEvidenceRequest request{"openai", "model-a", {id}, text};
      (void)c::analyze_voice_evidence(ctx, vault.path().string(), request);
    });
  }

  std::string structured_call(const std::string& text) {
    select_cloud("gemini", "model-a", "sk-test");
    sv::privacy::OutboundText prompt;
    // fixed() takes the program's own words, and value() and json() take the user's. The text is
    // given both plain and inside a JSON document, where a line break becomes a backslash and the
    // letter n. "First line.\nGlobex" therefore has an n directly before the name there, which a
    // search for whole words could overlook.
    prompt.fixed("Classify the note below.\n").value(text).fixed("\nAs JSON:\n").json(Json{{"note", text}});
    return sent_by([&] {
      auto answer = sv::providers::call_structured_provider(ctx, vault.path().string(), "gemini", "model-a", "system",
                                                            prompt, Json{{"type", "object"}});
      EXPECT_TRUE(answer.has_value()) << (answer ? "" : answer.error().diagnostic());
    });
  }

  // Every file of the package, one after another.
  std::string workspace(const std::string& text) {
    // Writes the records straight into the vault's folders and then runs the real package command.
    // The text stands in the candidate's claim, in its heading after other words, and in the
    // user's interview turns. Nothing goes to the provider here, so the result is the content of
    // the files and sent_by is not used.
    const std::size_t n = ++made;
    r::StoryCandidate candidate = VaultBuilder::sample_candidate(n);
    candidate.claim = text;
    candidate.context.surrounding_heading = "Senior Analyst | " + text;
    EXPECT_TRUE(io::write_json_atomic(vault.path() / "candidates" / (candidate.candidate_id + ".json"), candidate));
    r::InterviewSession interview = VaultBuilder::sample_interview(n, 256);
    interview.interview_id = "interview_egress" + std::to_string(n);
    // Links the interview to the candidate just written, so the package is built from both
    // records. The number n in the ids and in the output folder keeps repeated calls in one vault
    // apart.
    interview.candidate_ids = {candidate.candidate_id};
    interview.status = r::InterviewStatus::ready_for_synthesis;
    for (auto& turn : interview.turns)
      if (turn.actor == r::TurnActor::user) turn.text = text;
    EXPECT_TRUE(io::write_json_atomic(vault.path() / "interviews" / (interview.interview_id + ".json"), interview));
    r::CreateManualWorkspaceRequest request;
    request.interview_id = interview.interview_id;
    request.output_directory = (vault.scratch() / ("out" + std::to_string(n))).string();
    request.target = r::ManualWorkspaceTarget::claude;
    auto made_package = c::create_manual_workspace(vault.path().string(), request);
    EXPECT_TRUE(made_package.has_value()) << (made_package ? "" : made_package.error().diagnostic());
    if (!made_package) return {};
    std::string all;
    // The order of a directory listing is unspecified, so checks on the joined text may look for
    // pieces but must not rely on which file comes first.
    for (const auto& entry : fs::directory_iterator(made_package->workspace_path)) all += read_all(entry.path());
    return all;
  }

  std::string discovery_query(const std::string& text) {
    // Calls just the preflight step, which returns the queries as they would be sent. Each one is
    // followed by a line feed, so a caller that compares with text + "\n" also proves that there
    // was exactly one query.
    auto queries = sv::discovery::preflight_discovery_queries(vault.path(), {{text}, true});
    EXPECT_TRUE(queries.has_value()) << (queries ? "" : queries.error().diagnostic());
    std::string all;
    if (queries)
      for (const auto& q : *queries) all += q + "\n";
    return all;
  }

  // A post of the user's with this title and text, put to final approval at once.
  c::PostAnswer<r::PostLineageView> approve_new_post(const std::string& title, const std::string& text) {
    // If the post can't be created, that error is returned as the answer. A caller that expects a
    // refusal would accept it, which is why the expectation on the creation has to stand before
    // the return.
    r::CreatePostRequest post;
    post.title = title;
    post.text = text;
    post.origin = r::PostRevisionOrigin::user;
    post.authorship_state = r::PostRevisionAuthorship::user_authored;
    auto created = c::create_post(vault.path().string(), post);
    EXPECT_TRUE(created.has_value());
    if (!created) return created;
    return c::approve_post_revision(vault.path().string(), {created->post.post_id, created->revisions[0].revision_id});
  }

  // The cloud request's user content, or the local bytes as they are.
  static std::string readable(const std::string& sent) {
    // Parsing is done without exceptions because package files and queries are not one JSON
    // document; those come back unchanged. For a cloud request the system and user messages are
    // decoded and joined, so line breaks and escaped characters are seen as the model would read
    // them.
    auto body = Json::parse(sent, nullptr, false);
    if (body.is_discarded() || !body.contains("messages")) return sent;
    return body["messages"][0]["content"].get<std::string>() + "\n" + body["messages"][1]["content"].get<std::string>();
  }

  // The ids the system makes (a workspace's, a candidate's) are its own, not the user's: one
  // whose random tail happens to be ten digits is no phone.
  static std::string without_ids(std::string text) {
    // The replacement is as long as the id, so offsets found in the masked text still fit the
    // unmasked one. Writing the bound as at + 36 <= size keeps a text shorter than 36 characters
    // out of the loop, where size - 36 would wrap around.
    for (std::size_t at = 0; at + 36 <= text.size(); ++at)
      if (tw::is_uuid_text(std::string_view(text).substr(at, 36))) text.replace(at, 36, 36, 'x');
    return text;
  }

  // Three nets with different meshes: registered names are matched in the decoded text, fragments
  // are searched in the lowered raw bytes, and the contact detector looks for addresses and
  // numbers of no known entity. Ids are masked for the last two, since random hexadecimal digits
  // could contain a fragment such as 5309.
  static void expect_nothing_private(const std::string& sent) {
    const std::string text = readable(sent);
    for (const char* name : kNames) EXPECT_FALSE(text_mentions_name(text, name)) << name << " in:\n" << text;
    const std::string bytes = lower(without_ids(sent));
    for (const char* fragment : kFragments) EXPECT_EQ(bytes.find(fragment), std::string::npos) << fragment << " in: " << bytes;
    const std::string plain = without_ids(text);
    auto forms = sv::privacy::detect_contact_forms(plain);
    ASSERT_TRUE(forms.has_value());
    for (const auto& form : *forms) {
      // Shows up to 40 characters on either side of the find. The start is clamped because the
      // offsets are unsigned: a find at 10 starts the excerpt at 0, one at 100 starts it at 60. At
      // the far end substr stops at the end of the text by itself.
      const std::size_t from = form.start < 40 ? 0 : form.start - 40;
      ADD_FAILURE() << "sent " << form.matched_text << " in: " << plain.substr(from, form.end + 40 - from);
    }
  }

  // Must stay above rows, which is initialised from vault.path(); members are built in the order
  // they are declared.
  PrivacyVault vault;
  TopicRows rows{vault.path()};
  std::string voice_reply;
  // Shared by the topic, voice and workspace helpers, and raised before each use, so that titles
  // and ids made by one fixture don't collide.
  std::size_t made = 0;
};

// A label and a plain function pointer, so that ways out with quite different signatures can stand
// in one table and be called alike.
struct OutboundPath {
  const char* what;
  std::string (*send)(EgressPaths&, const std::string&);
};

// Adds the accented people, a name with a legal form, an e-mail address and three phone numbers to
// the four entities of the base, whose constructor runs first. Tests that need a contact to be
// unknown to the vault use the base instead.
class EgressPathsTable : public EgressPaths {
 public:
  EgressPathsTable() {
    // Aliases are stored with their normalised form beside them. "Fiona", "Núñez" and "O'Brien"
    // are registered as names of their own this way, while "Ångström" alone is not, and the
    // near-miss test depends on that difference.
    auto person = [](std::string id, std::string name, std::string token, std::vector<std::string> aliases) {
      auto entity = make_entity(std::move(id), std::move(name), r::EntityType::person, std::move(token));
      for (auto& alias : aliases) entity.aliases.push_back(make_alias(alias, sv::privacy::normalize_entity_name(alias)));
      return entity;
    };
    vault.add({make_entity("entity_8", "555-867-5309", r::EntityType::phone, "[PHONE_1]"),
               make_entity("entity_12", "Vandelay Corporation", r::EntityType::employer, "[EMPLOYER_2]"),
               make_entity("entity_13", "t.nakamura@harbourline.example", r::EntityType::email, "[EMAIL_5]"),
               make_entity("entity_14", "+44 20 7946 0958", r::EntityType::phone, "[PHONE_2]"),
               make_entity("entity_15", "555-314-2718", r::EntityType::phone, "[PHONE_3]"),
               person("entity_9", "Fiona \u00C5ngstr\u00F6m", "[PERSON_3]", {"Fiona"}),
               person("entity_10", "Jos\u00E9 N\u00FA\u00F1ez", "[PERSON_4]", {"N\u00FA\u00F1ez"}),
               person("entity_11", "Siobh\u00E1n O'Brien", "[PERSON_5]", {"O'Brien"})});
  }

  // The helpers are protected in the base, so the table can't take their addresses from outside.
  // These public static wrappers give each one the signature that OutboundPath holds.
  static std::string openai_post(EgressPaths& t, const std::string& s) { return self(t).post_prompt("openai", s); }
  static std::string gemini_post(EgressPaths& t, const std::string& s) { return self(t).post_prompt("gemini", s); }
  static std::string voice(EgressPaths& t, const std::string& s) { return self(t).voice_prompt(s); }
  static std::string call(EgressPaths& t, const std::string& s) { return self(t).structured_call(s); }
  static std::string package(EgressPaths& t, const std::string& s) { return self(t).workspace(s); }
  static std::string query(EgressPaths& t, const std::string& s) { return self(t).discovery_query(s); }

 private:
  // A derived class may reach protected members only through its own type, hence the cast. It is
  // valid because the table is used from a TEST_F of this fixture, which passes *this; a plain
  // EgressPaths object must not be passed in.
  static EgressPathsTable& self(EgressPaths& t) { return static_cast<EgressPathsTable&>(t); }
};

const OutboundPath kPaths[] = {
    {"post generation prompt (OpenAI)", &EgressPathsTable::openai_post},
    {"post generation prompt (Gemini)", &EgressPathsTable::gemini_post},
    {"voice analysis prompt", &EgressPathsTable::voice},
    {"structured call with a JSON document", &EgressPathsTable::call},
    {"manual workspace package", &EgressPathsTable::package},
    {"discovery query", &EgressPathsTable::query},
};

TEST_F(EgressPathsTable, NothingPrivateLeavesOnAnyPathAndApprovalAgrees) {
  // The placements share one vault, and what a path registers stays there. An unregistered address
  // is therefore new to the first path alone, and the paths after it meet it as a registered
  // entity, so the order of the table decides which path does the registering.
  for (const Placement& placement : placements()) {
    SCOPED_TRACE(placement.what);
    for (const OutboundPath& path : kPaths) {
      SCOPED_TRACE(path.what);
      expect_nothing_private(path.send(*this, placement.text));
    }

    // The transform gives the text as the gate sends it, and approval refuses the text as body
    // and as title alike.
    auto gated = sv::privacy::redact_outbound_value(vault.path(), placement.text);
    // ASSERT is used where the next line dereferences the result. It ends the whole test, so the
    // placements that follow are not tried after such a failure.
    ASSERT_TRUE(gated.has_value());
    expect_nothing_private(gated->text);
    auto transformed = c::transform_confidentiality_for_public_use(vault.path().string(), {placement.text});
    ASSERT_TRUE(transformed.has_value());
    // The transform and the gate have to give the same string, not merely two strings without
    // names. Otherwise the preview a user sees would differ from what is sent.
    EXPECT_EQ(transformed->token_redacted_text, gated->text);
    expect_nothing_private(transformed->public_safe_text);
    // The other half of the post is a plain sentence each time, so a refusal can come only from
    // the half that holds the placement.
    for (const bool as_title : {false, true}) {
      auto approved = approve_new_post(as_title ? placement.text : "A plain title",
                                       as_title ? "A plain public sentence about boundaries." : placement.text);
      EXPECT_FALSE(approved.has_value()) << (as_title ? "title" : "body");
    }
  }
}

// Words that share letters with a registered name or digits with the registered phone but are
// neither: the gate, the transform and approval all leave them as written.
TEST_F(EgressPathsTable, NearMissesLeaveAsWrittenAndApprovalAgrees) {
  // Each text comes close to a rule that the placements rely on. "5558675309123" begins with the
  // ten registered digits but has thirteen, "555-867-530" has nine, and "555, 867, 5309" has the
  // right ones as a list. None of the texts may hold a double quote, a backslash or a line break,
  // since the prompt carries them inside JSON and is searched for the text as written.
  const char* const near_misses[] = {
      "The Angstromberg lab measured 5 Angstrom.",        // a surname alone is no registered name
      "See github.com/jose.nunezco and example.org/angstrom-lab.",  // slugs that only begin like one
      "Josefina Nunezco met Siobhana there.",
      "Ticket 5558675309123 closed; dial 555-867-530 later.",  // no phone number of ten digits
      "Version 5.5.8 of the tool, e.g. the dot.release notes.",
      "Fionaville grew; the pacemaker worked; dot the i's at harbour.",  // words that hold a name's letters
      "Globexsoft, xGlobex and Glo bex stayed.",
      "Thanks to Bob Quarrie, Siobhan Smith and Dr. Smith.",  // a list comma joins no name
      "Counts 555, 867, 5309 and 555; 314; 2718.",
  };
  for (const char* text : near_misses) {
    SCOPED_TRACE(text);
    EXPECT_NE(readable(post_prompt("openai", text)).find(text), std::string::npos);
    EXPECT_EQ(discovery_query(text), std::string(text) + "\n");
    auto gated = sv::privacy::redact_outbound_value(vault.path(), text);
    ASSERT_TRUE(gated.has_value());
    EXPECT_EQ(gated->text, text);
    auto transformed = c::transform_confidentiality_for_public_use(vault.path().string(), {text});
    ASSERT_TRUE(transformed.has_value());
    EXPECT_EQ(transformed->token_redacted_text, text);
    // Ready together with an unchanged text means that the near miss was neither replaced nor held
    // back for a decision.
    EXPECT_EQ(transformed->state, r::ConfidentialityTransformState::ready);
    auto approved = approve_new_post(text, text);
    EXPECT_TRUE(approved.has_value()) << approved.error().text();
  }
  // None of them registered anything.
  std::size_t phones = 0;
  // Adds a bool for each entity. The result must still be the three numbers from the fixture's
  // constructor: a digit run wrongly taken for a phone would have been registered as a fourth.
  for (const auto& entity : vault.registry().entities) phones += entity.entity_type == r::EntityType::phone;
  EXPECT_EQ(phones, 3u);
}

// The registered number in a fresh spelling keeps its one entity and its token, with the
// parenthesis and the plus sign the detector leaves outside its find.
TEST_F(EgressPathsTable, APhoneInAnotherSpellingIsTheRegisteredOne) {
  const std::size_t entities = vault.registry().entities.size();
  auto gated = sv::privacy::redact_outbound_value(vault.path(), "(555) 867-5309, +1 555 867 5309 or 1.555.867.5309");
  ASSERT_TRUE(gated.has_value());
  // The replaced span is wider than the detector's find: the opening parenthesis and "+1 " are
  // gone as well. Leaving them would give "([PHONE_1]" and "+1 [PHONE_1]", which betray how the
  // number was written.
  EXPECT_EQ(gated->text, "[PHONE_1], [PHONE_1] or [PHONE_1]");
  // Replacements are grouped by entity, so three spellings make one entry with a count of three.
  ASSERT_EQ(gated->result.replacements.size(), 1u);
  EXPECT_EQ(gated->result.replacements[0].occurrence_count, 3u);
  EXPECT_EQ(vault.registry().entities.size(), entities);
}

// A number first seen as "(555) 201-4477" in a fresh vault is registered under the detector's
// find, and its other spellings are that entity.
TEST_F(EgressPaths, AnUnregisteredPhoneIsRegisteredOnceWhateverItsSpelling) {
  auto first = sv::privacy::redact_outbound_value(vault.path(), "Call (555) 201-4477.");
  ASSERT_TRUE(first.has_value());
  const auto registry = vault.registry();
  // Points into the local copy of the registry, which therefore has to outlive it. The base
  // fixture registers no phone, so the one found is the one that the gate has just added.
  const r::PrivateEntity* phone = nullptr;
  for (const auto& entity : registry.entities)
    if (entity.entity_type == r::EntityType::phone) phone = &entity;
  ASSERT_NE(phone, nullptr);
  // The find begins at the first digit, so the stored name has a closing parenthesis without its
  // opening one. The text sent has neither, as the next expectation shows.
  EXPECT_EQ(phone->canonical_name, "555) 201-4477");
  EXPECT_EQ(first->text, "Call " + phone->public_token + ".");
  // Both spellings differ from the stored name in punctuation, and the first also has a country
  // code. The unchanged entity count at the end shows that they were matched by their digits and
  // not registered anew.
  auto again = sv::privacy::redact_outbound_value(vault.path(), "Or 1-555-201-4477, or 555.201.4477.");
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->text, "Or " + phone->public_token + ", or " + phone->public_token + ".");
  EXPECT_EQ(vault.registry().entities.size(), registry.entities.size());
}

// A model answer holding tokens the vault never issued: the generation answer warns of each,
// the lint finds each, approval refuses naming them, and a post holding only issued tokens (a
// live one and one a merge retired) is approved.
TEST_F(EgressPaths, TokensTheVaultNeverIssuedAreWarnedLintedAndRefused) {
  // The counters and the redirect are written by hand to set what this vault has issued.
  // [CLIENT_4] belongs to no live entity and is known through its redirect to entity_3, as a merge
  // would leave it.
  auto registry = vault.registry();
  registry.token_counters = {{"EMPLOYER", 2}, {"PERSON", 2}, {"EMAIL", 2}, {"CLIENT", 4}};
  registry.token_redirects.push_back({"[CLIENT_4]", "entity_3", "2026-03-01T09:00:00+00:00", "merge"});
  vault.save(registry);
  const std::string draft = draft_body() + " Thanks to [PERSON_7] and [EMPLOYER_1]; write to [EMAIL_42]. [TODO_3] stays.";
  const Json post = {{"title", "What [EMPLOYER_99] taught me"}, {"draftText", draft}};
  fake.script("POST", "/v1/chat/completions", FakeReply::json(openai_chat_body(post.dump())));
  select_cloud("openai", "model-a", "sk-test");
  const std::string topic = topic_with("Lessons from the migration.");
  auto generated = c::generate_post_from_topic(ctx, vault.path().string(), {topic, "openai", "model-a"});
  ASSERT_TRUE(generated.has_value()) << generated.error().diagnostic();
  // The draft's warning comes before the title's, and the wording follows the number of tokens:
  // two are "placeholder tokens" and "them", a single one is "a placeholder token" and "it".
  const std::vector<std::string> expected_warnings{
      "The draft holds [PERSON_7] and [EMAIL_42], placeholder tokens that Tellwick never issued for this vault; "
      "replace them with real text before final approval.",
      "The title holds [EMPLOYER_99], a placeholder token that Tellwick never issued for this vault; replace it "
      "with real text before final approval."};
  EXPECT_EQ(generated->privacy_warnings, expected_warnings);

  auto lint = c::lint_draft(vault.path().string(), {draft});
  ASSERT_TRUE(lint.has_value());
  std::vector<std::string> linted;
  for (const auto& finding : lint->findings) {
    // Other rules may report on the same draft, so their findings are passed over. The offsets are
    // checked as a half-open range: end minus start is the length of the matched text.
    if (finding.rule_id != "builtin.unissued_token") continue;
    EXPECT_EQ(finding.category, r::LintCategory::privacy);
    EXPECT_EQ(finding.severity, r::LintSeverity::warning);
    EXPECT_EQ(draft.substr(*finding.start_offset, *finding.end_offset - *finding.start_offset), *finding.matched_text);
    linted.push_back(*finding.matched_text);
  }
  // The findings come in the order of the text. [EMPLOYER_99] is missing because the lint is given
  // the draft alone and not the title.
  EXPECT_EQ(linted, (std::vector<std::string>{"[PERSON_7]", "[EMAIL_42]"}));

  const auto& lineage = generated->lineage;
  // Title and draft both hold unissued tokens, but the refusal names those in the draft. The
  // title's turn comes once the body is mended, so a user may meet two refusals one after the
  // other.
  auto refused = c::approve_post_revision(vault.path().string(), {lineage.post.post_id, lineage.revisions.back().revision_id});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text(),
            "Final approval is blocked: the draft holds [PERSON_7] and [EMAIL_42], placeholder tokens that Tellwick "
            "never issued for this vault. Replace them with real text, save a new Revision, and challenge it again.");

  // No title is set here, so the new revision changes the body and the post keeps the title with
  // [EMPLOYER_99]. That isolates the second refusal, which must speak of the title alone.
  r::AppendPostRevisionRequest mended;
  mended.post_id = lineage.post.post_id;
  mended.text = "Thanks to [EMPLOYER_1] and [CLIENT_4]. [TODO_3] stays.";
  mended.origin = r::PostRevisionOrigin::user;
  mended.authorship_state = r::PostRevisionAuthorship::user_edited_model;
  auto body_mended = c::append_post_revision(vault.path().string(), mended);
  ASSERT_TRUE(body_mended.has_value()) << body_mended.error().text();
  refused = c::approve_post_revision(vault.path().string(),
                                     {lineage.post.post_id, body_mended->revisions.back().revision_id});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text(),
            "Final approval is blocked: the post title holds [EMPLOYER_99], a placeholder token that Tellwick never "
            "issued for this vault. Replace it with real text, save a new Revision, and challenge it again.");

  // Reuses the mended body and now sends a title too. Approval is then asked for the newest
  // revision, the last of the list, with the live [EMPLOYER_1] and the retired [CLIENT_4] both in
  // the text.
  mended.title = "What [EMPLOYER_1] taught me";
  auto title_mended = c::append_post_revision(vault.path().string(), mended);
  ASSERT_TRUE(title_mended.has_value()) << title_mended.error().text();
  auto lint_mended = c::lint_draft(vault.path().string(), {mended.text});
  ASSERT_TRUE(lint_mended.has_value());
  for (const auto& finding : lint_mended->findings) EXPECT_NE(finding.rule_id, "builtin.unissued_token");
  auto approved = c::approve_post_revision(vault.path().string(),
                                           {lineage.post.post_id, title_mended->revisions.back().revision_id});
  EXPECT_TRUE(approved.has_value()) << approved.error().text();
}

// Placeholders in every form a reader or a Markdown renderer takes for a token: each one the
// vault never issued is named as written by the lint, the generation answer (title and draft,
// all of them), the post's own view and list, and approval's refusal; issued ones pass.
TEST_F(EgressPaths, PlaceholdersInAnyFormAreReadAsTheTokenTheyShow) {
  auto registry = vault.registry();
  registry.token_counters = {{"EMPLOYER", 2}, {"CLIENT", 4}};
  registry.token_redirects.push_back({"[CLIENT_4]", "entity_3", "2026-03-01T09:00:00+00:00", "merge"});
  vault.save(registry);
  // A null named means that the findings quote the form as written. Without brackets a form needs
  // capitals or an underscore: "EMPLOYER 99" and "employer_99" count, "Employer 99" and
  // "employer-99" are ordinary words. The byte escapes are closed before "EMPLOYER" because E is a
  // hexadecimal digit and would be read as part of the escape.
  const struct {
    const char* form;
    bool unissued;
    const char* named = nullptr;  // as the findings name it, when not the whole form
  } forms[] = {
      {"[EMPLOYER_99]", true},
      {"[employer_99]", true},
      {"[Employer_99]", true},
      {"\xEF\xBC\xBB" "EMPLOYER_99\xEF\xBC\xBD", true},
      {"[\xEF\xBC\xA5\xEF\xBC\xAD\xEF\xBC\xB0\xEF\xBC\xAC\xEF\xBC\xAF\xEF\xBC\xB9\xEF\xBC\xA5\xEF\xBC\xB2_99]", true},
      {"[EMPLOYER\xE2\x80\x8B_99]", true},
      {"[ EMPLOYER_99 ]", true},
      {"[EMPLOYER 99]", true},
      {"[EMPLOYER-99]", true},
      {"[EMPLOYER_\xD9\xA9\xD9\xA9]", true},
      {"\\[EMPLOYER_99\\]", true},
      {"{EMPLOYER_99}", true},
      {"<EMPLOYER_99>", true},
      {"&#91;EMPLOYER_99&#93;", true},
      // Round brackets and none.
      {"(EMPLOYER_99)", true},
      {"\xEF\xBC\x88" "EMPLOYER_99\xEF\xBC\x89", true},
      {"EMPLOYER_99", true},
      {"employer_99", true},
      {"EMPLOYER-99", true},
      {"EMPLOYER 99", true},
      {"**EMPLOYER_99**", true, "EMPLOYER_99"},
      {"[EMPLOYER_99", true, "EMPLOYER_99"},
      // Issued (live or retired) in any form, and what is no token of the vault.
      {"[employer_1]", false},
      {"{EMPLOYER_1}", false},
      {"[ client_4 ]", false},
      {"[TODO_3]", false},
      {"[EMPLOYER]", false},
      {"EMPLOYER_1 and (client_4)", false},
      {"Employer 99, employer-99 and EMPLOYER_99X", false},
      {"TODO_3", false},
  };
  for (const auto& f : forms) {
    SCOPED_TRACE(f.form);
    const std::string text = std::string("Thanks to ") + f.form + " today.";
    auto lint = c::lint_draft(vault.path().string(), {text});
    ASSERT_TRUE(lint.has_value());
    std::vector<std::string> linted;
    for (const auto& finding : lint->findings)
      if (finding.rule_id == "builtin.unissued_token") linted.push_back(*finding.matched_text);
    const std::string named = f.named ? f.named : f.form;
    // Compares the whole list, so a form that is read twice, say once with its brackets and once
    // without, fails as well as one that is missed.
    EXPECT_EQ(linted, f.unissued ? std::vector<std::string>{named} : std::vector<std::string>{});

    r::CreatePostRequest post;
    post.title = "Plain";
    post.text = text;
    post.origin = r::PostRevisionOrigin::user;
    post.authorship_state = r::PostRevisionAuthorship::user_authored;
    // The first round has the form in the body; the second swaps the two fields and has it in the
    // title. The swap relies on this order of the rounds and on the post being built anew for each
    // form.
    for (const bool in_title : {false, true}) {
      if (in_title) std::swap(post.title, post.text);
      auto created = c::create_post(vault.path().string(), post);
      ASSERT_TRUE(created.has_value()) << created.error().text();
      EXPECT_EQ(created->post.privacy_warnings.empty(), !f.unissued) << Json(created->post.privacy_warnings).dump();
      auto approved = c::approve_post_revision(vault.path().string(), {created->post.post_id, created->revisions[0].revision_id});
      EXPECT_EQ(approved.has_value(), !f.unissued);
      if (approved) continue;
      // An issued form has left the loop by now. For the rest the refusal must carry this error
      // code and quote the placeholder, so that it can't be mistaken for a refusal on other
      // grounds.
      EXPECT_EQ(to_error_payload(approved.error()).code, "privacy_approval_blocked");
      EXPECT_NE(approved.error().text().find(named), std::string::npos) << approved.error().text();
    }
  }

  // Three forms in the title and more in the draft: every one named, title and draft alike,
  // in the answer and in the post's own view and list.
  const std::string draft = draft_body() + " Thanks to {EMPLOYER_99}, \\[PERSON_7\\], (CLIENT_9), PHONE_8 and [ EMAIL_42 ].";
  const Json answer = {{"title", "[employer_98], <EMPLOYER_97> and \xEF\xBC\xBB" "EMPLOYER_96\xEF\xBC\xBD"}, {"draftText", draft}};
  fake.script("POST", "/v1/chat/completions", FakeReply::json(openai_chat_body(answer.dump())));
  select_cloud("openai", "model-a", "sk-test");
  auto generated = c::generate_post_from_topic(ctx, vault.path().string(), {topic_with("Lessons."), "openai", "model-a"});
  ASSERT_TRUE(generated.has_value()) << generated.error().diagnostic();
  const std::vector<std::string> expected{
      "The draft holds {EMPLOYER_99}, \\[PERSON_7\\], (CLIENT_9), PHONE_8 and [ EMAIL_42 ], placeholder tokens that "
      "Tellwick never issued for this vault; replace them with real text before final approval.",
      "The title holds [employer_98], <EMPLOYER_97> and \xEF\xBC\xBB" "EMPLOYER_96\xEF\xBC\xBD, placeholder tokens "
      "that Tellwick never issued for this vault; replace them with real text before final approval."};
  EXPECT_EQ(generated->privacy_warnings, expected);
  const std::string id = generated->lineage.post.post_id;
  // The same two sentences must come back when the post is read later, both in its own view and in
  // the list, and not just in the answer that created it.
  auto lineage = c::get_post_lineage(vault.path().string(), id);
  ASSERT_TRUE(lineage.has_value());
  EXPECT_EQ(lineage->post.privacy_warnings, expected);
  auto listed = c::list_posts(vault.path().string());
  ASSERT_TRUE(listed.has_value());
  for (const auto& summary : *listed)
    if (summary.post_id == id) EXPECT_EQ(summary.privacy_warnings, expected);
  // Checks the written JSON as well: the key is privacyWarnings and the warning about the draft
  // stands first in its array.
  EXPECT_NE(json::write_compact(*lineage).find("\"privacyWarnings\":[\"The draft holds {EMPLOYER_99}"), std::string::npos);
}

TEST_F(EgressPaths, ThePromptsOwnWordsAndIssuedTokensAreNeverRewritten) {
  // A registered word that the program's own instructions and keys use, an e-mail address
  // already registered and a registered word inside its token.
  vault.add({make_entity("entity_4", "Summary", r::EntityType::user_defined, "[ENTITY_12]"),
             make_entity("entity_5", "fiona@northwind.example", r::EntityType::email, "[EMAIL_1]"),
             make_entity("entity_6", "EMAIL", r::EntityType::user_defined, "[ENTITY_9]")});
  // The text uses the registered word Summary, the registered address, and the address's token
  // typed by the user. In the prompt the key "summary" stays, the word in the value becomes
  // [ENTITY_12], and the typed [EMAIL_1] is left whole.
  const std::string sent = readable(post_prompt("openai", "Summary: write to fiona@northwind.example, see [EMAIL_1]."));
  EXPECT_NE(sent.find("\"summary\": \"[ENTITY_12]: write to [EMAIL_1], see [EMAIL_1].\""), std::string::npos) << sent;
  EXPECT_NE(sent.find("Treat the Topic title and summary as the mandatory author brief"), std::string::npos);
  EXPECT_NE(sent.find("The Topic title and summary are direct user-authored"), std::string::npos);
  // Replacing the registered word EMAIL inside [EMAIL_1] would leave "[[ENTITY_9]_1]", and the
  // doubled bracket is the trace looked for here.
  EXPECT_EQ(sent.find("[[ENTITY"), std::string::npos);
  EXPECT_EQ(sent.find("_1]_"), std::string::npos);

  // The plain redaction keeps issued tokens whole too.
  auto redacted = sv::privacy::redact_for_export(vault.path(), "Mail fiona@northwind.example or [EMAIL_1] (EMAIL).");
  ASSERT_TRUE(redacted.has_value());
  // EMAIL in parentheses is the registered word on its own and is replaced, while the same letters
  // inside [EMAIL_1] are not.
  EXPECT_EQ(redacted->text, "Mail [EMAIL_1] or [EMAIL_1] ([ENTITY_9]).");
}

TEST_F(EgressPaths, AnUnregisteredContactIsRegisteredOnceAndEveryPathAgrees) {
  // This fixture has registered neither contact, so the first prompt has to register both. They
  // are confirmed and private at once, with no review in between.
  const std::string text = "Reach bob.smith@northwind.example or 555-867-5309.";
  const std::string prompt = readable(post_prompt("openai", text));
  const auto registry = vault.registry();
  std::vector<std::string> tokens;
  for (const auto& entity : registry.entities) {
    if (entity.canonical_name == "bob.smith@northwind.example" || entity.canonical_name == "555-867-5309") {
      EXPECT_EQ(entity.status, r::EntityStatus::confirmed);
      EXPECT_EQ(entity.sensitivity, r::EntitySensitivity::private_);
      // The tokens are collected in registry order, and the expectations below take the first for
      // the address and the second for the number. That holds as long as the address is registered
      // first.
      tokens.push_back(entity.public_token);
    }
  }
  ASSERT_EQ(tokens.size(), 2u);
  EXPECT_NE(prompt.find("Reach " + tokens[0] + " or " + tokens[1] + "."), std::string::npos) << prompt;
  // A second path finds them registered: the same tokens, no new entities.
  EXPECT_NE(workspace(text).find("Reach " + tokens[0] + " or " + tokens[1] + "."), std::string::npos);
  EXPECT_EQ(vault.registry().entities.size(), registry.entities.size());
  auto transformed = c::transform_confidentiality_for_public_use(vault.path().string(), {text});
  ASSERT_TRUE(transformed.has_value());
  EXPECT_EQ(transformed->token_redacted_text, "Reach " + tokens[0] + " or " + tokens[1] + ".");
  EXPECT_EQ(transformed->state, r::ConfidentialityTransformState::ready);
}

// Globex is registered here, yet a model on the user's own machine receives it unreplaced, with
// the line break kept. This is the counterpart of the cloud paths, where the same value would be
// turned into a token.
TEST_F(EgressPaths, LocalOllamaGetsTheTextAsWritten) {
  select_ollama("llama3.1:8b");
  fake.script("GET", "/api/tags", FakeReply::json(ollama_tags_body({"llama3.1:8b"})));
  fake.script("POST", "/api/chat", FakeReply::json(ollama_chat_body("{}")));
  sv::privacy::OutboundText prompt;
  prompt.fixed("Note:\n").value("Globex\nshipped.");
  auto answer = sv::providers::call_structured_provider(ctx, vault.path().string(), "ollama", "llama3.1:8b", "system",
                                                        prompt, Json{{"type", "object"}});
  ASSERT_TRUE(answer.has_value()) << answer.error().diagnostic();
  // The model list may be asked for as well, so the chat requests are picked out by their path
  // instead of counting requests as sent_by does.
  const auto chats = fake.requests_to("POST", "/api/chat");
  ASSERT_EQ(chats.size(), 1u);
  EXPECT_EQ(Json::parse(chats[0].body)["messages"][1]["content"], "Note:\nGlobex\nshipped.");
}

TEST_F(EgressPaths, ATitleRenamedToItsPublicSafeFormPassesApproval) {
  r::CreatePostRequest post;
  // The body holds nothing private, so the refusal has to come from the title, and its text must
  // say so.
  post.title = "Why migrations at Globex stalled";
  post.text = "A plain public sentence about migrations.";
  post.origin = r::PostRevisionOrigin::user;
  post.authorship_state = r::PostRevisionAuthorship::user_authored;
  auto created = c::create_post(vault.path().string(), post);
  ASSERT_TRUE(created.has_value());
  auto refused =
      c::approve_post_revision(vault.path().string(), {created->post.post_id, created->revisions[0].revision_id});
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().text().find("post title"), std::string::npos) << refused.error().text();

  // A title is changed by appending a revision that repeats the unchanged body. The approval that
  // follows must name this newest revision, because the first one is the one that was refused.
  r::AppendPostRevisionRequest rename;
  rename.post_id = created->post.post_id;
  rename.text = post.text;
  rename.origin = r::PostRevisionOrigin::user;
  rename.authorship_state = r::PostRevisionAuthorship::user_authored;
  rename.title = "Why migrations at [EMPLOYER_1] stalled";
  auto renamed = c::append_post_revision(vault.path().string(), rename);
  ASSERT_TRUE(renamed.has_value()) << renamed.error().text();
  EXPECT_EQ(renamed->post.title, "Why migrations at [EMPLOYER_1] stalled");
  auto approved = c::approve_post_revision(vault.path().string(),
                                           {renamed->post.post_id, renamed->revisions.back().revision_id});
  EXPECT_TRUE(approved.has_value()) << approved.error().text();
}

}  // namespace
}  // namespace tw::testing
