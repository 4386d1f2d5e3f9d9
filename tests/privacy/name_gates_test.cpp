// Tables of registered values (names, phone numbers, e-mail addresses) and the spellings of them
// a reader would see, run through every gate a text passes before it leaves the machine: the
// export redaction, the confidentiality transform, final post approval of the body and of the
// title, the manual workspace, a cloud prompt (fake provider on 127.0.0.1) and a discovery
// query. Spellings that are other words or other values must come through unchanged.
#include <gtest/gtest.h>

#include <filesystem>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

#include "core/app_error.hpp"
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

// One table row: a text and what each gate must make of it. A row whose two texts are equal is a
// counterexample, for which the gates must change nothing and approval must succeed; when they
// differ, approval must fail.
struct Variant {
  const char* what;
  const char* text;
  // Compared byte for byte, so it also fixes what stays around a token: markup outside the name is
  // kept, as in **[PERSON_2]**, while markup inside the name goes with it.
  const char* redacted;  // the text as it may leave
  // Counts finds, not distinct values. The row with @JaneDoe and @janedoe has 2 for one person,
  // and the mail header row has 2 for a name and an address. Rows with equal texts ignore this
  // number and expect 0.
  std::uint64_t replacements = 1;  // when the text is not left as it is
};

// Registered below: Globex Systems, Zoë Quint, Müller GmbH, Project Nightjar, Acme, the people
// Fiona Ångström, Jürgen Müller, Søren Kjær, Björn Åkesson, Jane Doe, John Doe, Seán O'Brien and
// Anne-Marie Dubois, the employers Hooli, Inc., Apple Inc. and QVX, the client Initrode LLC, the
// phones 555-867-5309, 555-314-2718 and +44 20 7946 0958 and the addresses
// jdoe@northwind.example and t.nakamura@harbourline.example.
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
    {"words run together", "GlobexSystems stayed.", "[EMPLOYER_1] stayed."},
    // Other words: nothing is replaced.
    {"longer words", "Acmex and xAcme stayed.", "Acmex and xAcme stayed."},
    {"a Cyrillic letter after", "Acme\xD0\xB4 stayed.", "Acme\xD0\xB4 stayed."},
    {"an ideograph before", "\xE6\xA0\xAA" "Acme stayed.", "\xE6\xA0\xAA" "Acme stayed."},
    {"another letter", "Acma stayed.", "Acma stayed."},
    {"a sentence end between the words", "Globex. Systems stayed.", "Globex. Systems stayed."},
    {"a hyphen with spaces", "Globex - Systems stayed.", "Globex - Systems stayed."},
};

// What a reader sees of a name in Markdown, HTML, a link, a form or a mail header.
const Variant kReaderNames[] = {
    {"bold first name", "**Fiona** \xC3\x85ngstr\xC3\xB6m said so.", "[PERSON_2] said so."},
    {"bold inside a word", "Fi**ona** \xC3\x85ngstr\xC3\xB6m said so.", "[PERSON_2] said so."},
    {"bold around the name", "**Fiona \xC3\x85ngstr\xC3\xB6m** said so.", "**[PERSON_2]** said so."},
    {"emphasis inside", "Ac*me* said so.", "[EMPLOYER_2] said so."},
    {"bold first half", "**Ac**me said so.", "[EMPLOYER_2] said so."},
    {"underscore emphasis around", "_Acme_ said so.", "_[EMPLOYER_2]_ said so."},
    {"code span", "`Acme` said so.", "`[EMPLOYER_2]` said so."},
    {"HTML tags", "<b>Fiona</b> \xC3\x85ngstr\xC3\xB6m said so.", "[PERSON_2] said so."},
    {"a line-break tag", "Globex<br>Systems said so.", "[EMPLOYER_1] said so."},
    {"no-break space entity", "Fiona&nbsp;\xC3\x85ngstr\xC3\xB6m said so.", "[PERSON_2] said so."},
    {"letter entities", "Fiona &Aring;ngstr&ouml;m said so.", "[PERSON_2] said so."},
    {"numeric entity", "Ac&#109;e said so.", "[EMPLOYER_2] said so."},
    {"percent-encoded in a link", "See https://x.example/?q=Fiona%20%C3%85ngstr%C3%B6m now.",
     "See https://x.example/?q=[PERSON_2] now."},
    {"plus for a space in a query", "See https://x.example/?q=Fiona+Angstrom now.", "See https://x.example/?q=[PERSON_2] now."},
    {"one letter escaped in a path", "See https://x.example/p/Ac%6De now.", "See https://x.example/p/[EMPLOYER_2] now."},
    {"a link's address and text", "<a href=\"https://x.example/fiona-angstrom\">Fiona</a> \xC3\x85ngstr\xC3\xB6m",
     "<a href=\"https://x.example/[PERSON_2]\">[PERSON_2]", 2},
    {"umlauts as digraphs", "Met Juergen Mueller today.", "Met [PERSON_3] today."},
    {"digraphs in capitals", "Met JUERGEN MUELLER today.", "Met [PERSON_3] today."},
    {"o-slash and ash as digraphs", "Met Soeren Kjaer today.", "Met [PERSON_4] today."},
    {"ring as a double letter", "Met Bjoern Aakesson today.", "Met [PERSON_5] today."},
    {"surname, comma, first name", "Met Doe, Jane today.", "Met [PERSON_6] today."},
    {"surname in capitals first", "Met DOE Jane today.", "Met [PERSON_6] today."},
    {"a mail header", "From: \"Doe, Jane\" <jdoe@northwind.example>", "From: \"[PERSON_6]\" <[EMAIL_1]>", 2},
    {"plural without apostrophe", "The Acmes of this world.", "The [EMPLOYER_2]s of this world."},
    {"genitive without apostrophe", "Fiona \xC3\x85ngstr\xC3\xB6ms plan worked.", "[PERSON_2]s plan worked."},
    {"emphasis between two words", "Globex**Systems** stayed.", "[EMPLOYER_1] stayed."},
    // Other words and other people: nothing is replaced.
    {"a word that begins with a name", "Acmesoft and Fionaville stayed.", "Acmesoft and Fionaville stayed."},
    {"a longer plural", "Acmess stayed.", "Acmess stayed."},
    {"surname alone", "Mueller stayed.", "Mueller stayed."},
    {"another first name after the surname", "Doe, Janet stayed.", "Doe, Janet stayed."},
    {"an entity that is no letter", "Ac&amp;me stayed.", "Ac&amp;me stayed."},
    {"an escape that is no character", "Ac%ZZme stayed.", "Ac%ZZme stayed."},
};

// A registered name by its letters and digits, whatever joins, splits, shortens or punctuates it.
const Variant kSkeletons[] = {
    {"hashtag", "Proud of #GlobexSystems today.", "Proud of #[EMPLOYER_1] today."},
    {"handle", "Ask @globex_systems today.", "Ask @[EMPLOYER_1] today."},
    {"domain", "See globexsystems.com today.", "See [EMPLOYER_1].com today."},
    {"a person's hashtag", "Thanks #JaneDoe!", "Thanks #[PERSON_6]!"},
    {"a person's handle", "Thanks @JaneDoe and @janedoe!", "Thanks @[PERSON_6] and @[PERSON_6]!", 2},
    {"apostrophe left out", "Met Sean OBrien today.", "Met [PERSON_8] today."},
    {"apostrophe as a space", "Met Sean O Brien today.", "Met [PERSON_8] today."},
    {"hyphen left out", "Met AnneMarie Dubois today.", "Met [PERSON_9] today."},
    {"initials with full stops", "Shipped with Q.V.X. today.", "Shipped with [EMPLOYER_5]. today."},
    {"initials spaced", "Shipped with Q. V. X. today.", "Shipped with [EMPLOYER_5]. today."},
    {"possessive with a modifier apostrophe", "Acme\xCA\xBCs team won.", "[EMPLOYER_2]\xCA\xBCs team won."},
    {"a camelCase part", "Proud of #AcmeCorp today.", "Proud of #[EMPLOYER_2]Corp today."},
    {"without its legal form", "At Hooli we shipped.", "At [EMPLOYER_3] we shipped."},
    {"without its legal form, in capitals", "At HOOLI we shipped.", "At [EMPLOYER_3] we shipped."},
    {"without its LLC", "Billed Initrode twice.", "Billed [CLIENT_2] twice."},
    {"without GmbH", "Billed M\xC3\xBCller twice.", "Billed [CLIENT_1] twice."},
    {"an ordinary word capitalised", "At Apple we shipped.", "At [EMPLOYER_4] we shipped."},
    {"a title", "Dr. Doe agreed.", "[PERSON_6] agreed."},
    {"a title without a full stop", "Ms Doe agreed.", "[PERSON_6] agreed."},
    {"Prof.", "Prof. Doe agreed.", "[PERSON_6] agreed."},
    {"an initial", "J. Doe agreed.", "[PERSON_6] agreed."},
    {"an initial with a ring", "F. \xC3\x85ngstr\xC3\xB6m agreed.", "[PERSON_2] agreed."},
    {"a list comma", "Thanks to John Doe, Jane Smith", "Thanks to [PERSON_7], Jane Smith"},
    {"a list comma before a small word", "Thanks to John Doe, Jane and Bob", "Thanks to [PERSON_7], Jane and Bob"},
};

// Texts that name no one: every gate leaves them as written and approval passes them.
const Variant kOrdinaryTexts[] = {
    {"longer words", "Acmesoft and Fionaville grew.", "Acmesoft and Fionaville grew."},
    {"another first name", "Janet and Doe, Janet agreed.", "Janet and Doe, Janet agreed."},
    {"a word with a name's letters", "The pacemaker worked.", "The pacemaker worked."},
    {"dot and at as words", "Dot the i's at home.", "Dot the i's at home."},
    {"an ordinary word in small letters", "We ate an apple.", "We ate an apple."},
    {"a one-letter part", "My iAcme and xAcme stayed.", "My iAcme and xAcme stayed."},
    {"a split the name lacks", "Ac me stayed.", "Ac me stayed."},
    {"a surname alone", "Doe agreed, and so did Mr Smith.", "Doe agreed, and so did Mr Smith."},
    {"a handle of an initial", "Ask jdoe today.", "Ask jdoe today."},
    {"an unregistered list", "Thanks to Jane Smith, Bob Doe.", "Thanks to Jane Smith, Bob Doe."},
    {"a paragraph between", "Globex\n\nSystems stayed.", "Globex\n\nSystems stayed."},
};

// A registered number however it is grouped, separated, glued or encoded.
const Variant kPhones[] = {
    {"as registered", "Call 555-867-5309 today.", "Call [PHONE_1] today."},
    {"glued extension", "Call 555-867-5309x123 today.", "Call [PHONE_1]x123 today."},
    {"glued letters after", "Call 5558675309abc today.", "Call [PHONE_1]abc today."},
    {"glued letters before", "Please call5558675309 now.", "Please call[PHONE_1] now."},
    {"hyphen at a line end", "Call 555-867-\n5309 today.", "Call [PHONE_1] today."},
    {"slashes", "Call 555/867/5309 today.", "Call [PHONE_1] today."},
    {"middle dots", "Call 555\xC2\xB7" "867\xC2\xB7" "5309 today.", "Call [PHONE_1] today."},
    {"spaced hyphens", "Call 555 - 867 - 5309 today.", "Call [PHONE_1] today."},
    {"brackets and a spaced hyphen", "Call (555) 867 - 5309 today.", "Call [PHONE_1] today."},
    {"every digit apart", "Call 5 5 5 8 6 7 5 3 0 9 today.", "Call [PHONE_1] today."},
    {"other grouping", "Call 555 8675 309 today.", "Call [PHONE_1] today."},
    {"en dashes", "Call 555\xE2\x80\x93" "867\xE2\x80\x93" "5309 today.", "Call [PHONE_1] today."},
    {"country code", "Call +1 555 867 5309 today.", "Call [PHONE_1] today."},
    {"at a line end", "Call me:\n5558675309\n", "Call me:\n[PHONE_1]\n"},
    {"in a URL query", "See https://x.example/c?n=5558675309&x=1 now.", "See https://x.example/c?n=[PHONE_1]&x=1 now."},
    {"percent-encoded in a URL", "See https://x.example/c?n=555%2D867%2D5309 now.", "See https://x.example/c?n=[PHONE_1] now."},
    {"Arabic-Indic digits", "Call \xD9\xA5\xD9\xA5\xD9\xA5-\xD9\xA8\xD9\xA6\xD9\xA7-\xD9\xA5\xD9\xA3\xD9\xA0\xD9\xA9 today.",
     "Call [PHONE_1] today."},
    {"full-width digits", "Call \xEF\xBC\x95\xEF\xBC\x95\xEF\xBC\x95\xEF\xBC\x98\xEF\xBC\x96\xEF\xBC\x97\xEF\xBC\x95\xEF\xBC\x93\xEF\xBC\x90\xEF\xBC\x99 today.",
     "Call [PHONE_1] today."},
    {"bullets between the groups", "Call 555 \xE2\x80\xA2 314 \xE2\x80\xA2 2718 today.", "Call [PHONE_3] today."},
    {"colons between the groups", "Call 555:314:2718 today.", "Call [PHONE_3] today."},
    {"bars between the groups", "Call 555 | 314 | 2718 today.", "Call [PHONE_3] today."},
    {"another country, no grouping", "Call +442079460958 today.", "Call [PHONE_2] today."},
    {"another country, other grouping", "Call +44 2079 460 958 today.", "Call [PHONE_2] today."},
    {"another country, trunk zero", "Call 020 7946 0958 today.", "Call [PHONE_2] today."},
    {"another country, bare national", "Call 2079460958 today.", "Call [PHONE_2] today."},
    {"another country, zero in brackets", "Call +44 (0)20 7946 0958 today.", "Call [PHONE_2] today."},
    {"another country, 00 prefix", "Call 0044 20 7946 0958 today.", "Call [PHONE_2] today."},
    // Numbers that are not the registered one.
    {"nine digits", "Call 555-867-530 today.", "Call 555-867-530 today."},
    {"another country's number, one digit apart", "Call +44 20 7946 0959 today.", "Call +44 20 7946 0959 today."},
    {"semicolons between the groups", "Counts 555; 314; 2718 today.", "Counts 555; 314; 2718 today."},
    {"commas between the groups", "Counts 555, 867, 5309 today.", "Counts 555, 867, 5309 today."},
    {"two line breaks inside", "Call 555-867-\n\n5309 today.", "Call 555-867-\n\n5309 today."},
    {"a letter inside", "Call 555-867a5309 today.", "Call 555-867a5309 today."},
};

// A registered address in the forms people type to keep it from harvesters.
const Variant kAddresses[] = {
    {"as registered", "Mail jdoe@northwind.example today.", "Mail [EMAIL_1] today."},
    {"at and dot words", "Mail jdoe at northwind dot example today.", "Mail [EMAIL_1] today."},
    {"in capitals", "Mail JDOE AT NORTHWIND DOT EXAMPLE today.", "Mail [EMAIL_1] today."},
    {"square brackets", "Mail jdoe [at] northwind [dot] example today.", "Mail [EMAIL_1] today."},
    {"round brackets, no spaces", "Mail jdoe(at)northwind(dot)example today.", "Mail [EMAIL_1] today."},
    {"braces around at", "Mail jdoe{at}northwind.example today.", "Mail [EMAIL_1] today."},
    {"spaced sign", "Mail jdoe @ northwind.example today.", "Mail [EMAIL_1] today."},
    {"percent-encoded sign", "Mail jdoe%40northwind.example today.", "Mail [EMAIL_1] today."},
    {"numeric entity sign", "Mail jdoe&#64;northwind.example today.", "Mail [EMAIL_1] today."},
    {"broken after the sign", "Mail jdoe@\nnorthwind.example today.", "Mail [EMAIL_1] today."},
    {"broken after a dot", "Mail jdoe@northwind.\nexample today.", "Mail [EMAIL_1] today."},
    {"in a mailto link", "<a href=\"mailto:jdoe%40northwind.example\">mail</a>", "<a href=\"mailto:[EMAIL_1]\">mail</a>"},
    {"angle-bracketed words", "Mail jdoe <at> northwind <dot> example today.", "Mail [EMAIL_1] today."},
    {"angle brackets as entities", "Mail jdoe &lt;at&gt; northwind &lt;dot&gt; example today.", "Mail [EMAIL_1] today."},
    {"a bracketed full stop", "Mail jdoe@northwind[.]example today.", "Mail [EMAIL_1] today."},
    {"HTML5 names of the signs", "Mail jdoe&commat;northwind&period;example today.", "Mail [EMAIL_1] today."},
    {"ideographic full stop", "Mail jdoe@northwind\xE3\x80\x82" "example today.", "Mail [EMAIL_1] today."},
    {"words for every sign", "Mail t (dot) nakamura (at) harbourline (dot) example today.", "Mail [EMAIL_2] today."},
    {"brackets and a bracketed full stop", "Mail t.nakamura [at] harbourline[.]example today.", "Mail [EMAIL_2] today."},
    {"words in capitals", "Mail T DOT NAKAMURA AT HARBOURLINE DOT EXAMPLE today.", "Mail [EMAIL_2] today."},
    // Other addresses and sentences.
    {"dot the i's", "Please dot the i's at harbourline today.", "Please dot the i's at harbourline today."},
    {"another domain", "Mail jdoe at northwind dot com today.", "Mail jdoe at northwind dot com today."},
    {"another local part", "Mail jdoex at northwind dot example today.", "Mail jdoex at northwind dot example today."},
    {"no domain ending", "Meet jdoe at northwind today.", "Meet jdoe at northwind today."},
    {"a word between", "Meet jdoe at the northwind dot example today.", "Meet jdoe at the northwind dot example today."},
};

// Fixture for all tables. GoogleTest builds a new object for each test, so every table starts with
// a fresh vault and registry, and nothing stored for one table can influence another. Within one
// table the rows share the vault, which is why the helpers take care not to reuse ids.
class NameGates : public ProviderTest {
 protected:
  NameGates() {
    // Several entries overlap on purpose of the rows. Jane Doe and John Doe share a surname and an
    // initial, and the rows expect "J. Doe" and "Dr. Doe" to become PERSON_6, the one registered
    // earlier. Müller GmbH and Jürgen Müller share a word, yet "Juergen Mueller" must become the
    // person as a whole. A new entry can change what existing rows match, and it changes the
    // entity count checked in the last test.
    vault.add({make_entity("entity_globex", "Globex Systems", r::EntityType::employer, "[EMPLOYER_1]"),
               make_entity("entity_zoe", "Zo\xC3\xAB Quint", r::EntityType::person, "[PERSON_1]"),
               make_entity("entity_muller", "M\xC3\xBCller GmbH", r::EntityType::client, "[CLIENT_1]"),
               make_entity("entity_nightjar", "Project Nightjar", r::EntityType::project, "[PROJECT_1]"),
               make_entity("entity_acme", "Acme", r::EntityType::employer, "[EMPLOYER_2]"),
               make_entity("entity_fiona", "Fiona \xC3\x85ngstr\xC3\xB6m", r::EntityType::person, "[PERSON_2]"),
               make_entity("entity_jurgen", "J\xC3\xBCrgen M\xC3\xBCller", r::EntityType::person, "[PERSON_3]"),
               make_entity("entity_soren", "S\xC3\xB8ren Kj\xC3\xA6r", r::EntityType::person, "[PERSON_4]"),
               make_entity("entity_bjorn", "Bj\xC3\xB6rn \xC3\x85kesson", r::EntityType::person, "[PERSON_5]"),
               make_entity("entity_jane", "Jane Doe", r::EntityType::person, "[PERSON_6]"),
               make_entity("entity_phone", "555-867-5309", r::EntityType::phone, "[PHONE_1]"),
               make_entity("entity_mail", "jdoe@northwind.example", r::EntityType::email, "[EMAIL_1]"),
               make_entity("entity_john", "John Doe", r::EntityType::person, "[PERSON_7]"),
               make_entity("entity_hooli", "Hooli, Inc.", r::EntityType::employer, "[EMPLOYER_3]"),
               make_entity("entity_apple", "Apple Inc.", r::EntityType::employer, "[EMPLOYER_4]"),
               make_entity("entity_initrode", "Initrode LLC", r::EntityType::client, "[CLIENT_2]"),
               make_entity("entity_sean", "Se\xC3\xA1n O'Brien", r::EntityType::person, "[PERSON_8]"),
               make_entity("entity_anne", "Anne-Marie Dubois", r::EntityType::person, "[PERSON_9]"),
               make_entity("entity_qvx", "QVX", r::EntityType::employer, "[EMPLOYER_5]"),
               make_entity("entity_london", "+44 20 7946 0958", r::EntityType::phone, "[PHONE_2]"),
               make_entity("entity_pi", "555-314-2718", r::EntityType::phone, "[PHONE_3]"),
               make_entity("entity_tn", "t.nakamura@harbourline.example", r::EntityType::email, "[EMAIL_2]")});
  }

  // Sends a claim through the manual workspace and returns the claim as written to the exported
  // file. The candidate and an interview that refers to it are stored first, since the workspace
  // is requested by interview id alone. The number n must be new for each call within a vault,
  // because the interview id and the output directory are built from it.
  std::string workspace_claim(const std::string& claim, std::size_t n) {
    r::StoryCandidate candidate = VaultBuilder::sample_candidate(n);
    // The claim is stored in the vault unredacted, so a token in the result can only come from the
    // creation of the workspace.
    candidate.claim = claim;
    // These checks are EXPECT, not ASSERT, because GoogleTest's ASSERT macros return without a
    // value and so can't be used in a function that returns a string.
    EXPECT_TRUE(io::write_json_atomic(vault.path() / "candidates" / (candidate.candidate_id + ".json"), candidate));
    r::InterviewSession interview = VaultBuilder::sample_interview(n, 256);
    // The id is set before the file name is derived from it, so the record and its path agree: n =
    // 3 gives interview_gate3 in interview_gate3.json.
    interview.interview_id = "interview_gate" + std::to_string(n);
    // Replaces the sample's candidates, so the claim under test is the only one this interview
    // leads to.
    interview.candidate_ids = {candidate.candidate_id};
    interview.status = r::InterviewStatus::ready_for_synthesis;
    EXPECT_TRUE(io::write_json_atomic(vault.path() / "interviews" / (interview.interview_id + ".json"), interview));
    r::CreateManualWorkspaceRequest request;
    request.interview_id = interview.interview_id;
    // A directory per call, such as out3, keeps one row's files from being read as another's. It
    // lies under the scratch path, apart from the vault path the request is made against.
    request.output_directory = (vault.scratch() / ("out" + std::to_string(n))).string();
    request.target = r::ManualWorkspaceTarget::claude;
    auto made = sv::create_manual_workspace(vault.path(), request);
    EXPECT_TRUE(made) << made.error().diagnostic();
    // The empty string returned here equals no row's expected text, so the caller's comparison
    // fails as well, and the missing workspace is never dereferenced.
    if (!made) return {};
    // The file is read back from disk, so the check covers what was really written and not just
    // what the service reports.
    const auto input = nlohmann::json::parse(read_file(fs::path(made->workspace_path) / "structured-input.json"));
    return input["candidateClaim"];
  }

  // Sends a text as the user part of a structured call and returns that part as the fake provider
  // received it. The provider must have been selected and the fake given a reply before this is
  // called, as expect_every_gate does ahead of its loop.
  std::string cloud_prompt(const std::string& user) {
    // The fake keeps the requests of earlier rows, so the new one is recognised by the count going
    // up by one.
    const std::size_t before = fake.requests().size();
    auto answer = sv::providers::call_structured_provider(ctx, vault.path().string(), "openai", "gpt-4o-mini",
                                                          "system text", user, nlohmann::json{{"type", "object"}});
    EXPECT_TRUE(answer) << answer.error().diagnostic();
    // Taken once after the call, so the size test and the body read below look at the same list.
    const auto requests = fake.requests();
    // Neither a missing request nor a second one is accepted. The returned marker matches no row,
    // so the comparison in the caller fails instead of reading the body of an earlier row.
    if (requests.size() != before + 1) return "<no request>";
    // Message 0 is the system text and message 1 the user text. Reading the body that arrived
    // shows what left the process, after every step between the call and the connection.
    return nlohmann::json::parse(requests.back().body)["messages"][1]["content"];
  }

  // Takes a span so that tables of different lengths fit one function.
  void expect_every_gate(std::span<const Variant> variants);

  // Must stay ahead of rows: members are initialised in the order they are declared, and rows is
  // built from the path of this vault. The constructor body, which registers the entities, runs
  // after both.
  PrivacyVault vault;
  TopicRows rows{vault.path()};
  // Number of the last workspace made; it is raised before each use, so the first row of a table
  // gets 1.
  std::size_t workspaces = 0;
};

// The counterexamples draw the line between joined and separate words: project.nightjar is the
// name because its full stop has no space after it, while "Globex. Systems" is a sentence end and
// stays. Likewise a letter of any script next to Acme makes it another word.
TEST_F(NameGates, EverySpellingAReaderSeesLeavesOnlyAsItsToken) { expect_every_gate(kVariants); }

// Markup and encodings are looked through only where they stand for something a reader would see
// as the name. Ac&#109;e reads as Acme and is replaced, but Ac&amp;me has a sign in the middle and
// Ac%ZZme holds no valid escape, so both stay. "Doe, Jane" is the person in reverse order, whereas
// "Doe, Janet" must not match on its first four letters.
TEST_F(NameGates, NamesThroughMarkupEncodingsDigraphsAndWordOrder) { expect_every_gate(kReaderNames); }

// Grouping doesn't matter, the digits do. The London number must be found as 442079460958, with 00
// in front of the 44, with a trunk zero as 020 7946 0958, or with neither as 2079460958. Bullets,
// colons and bars may stand between groups, but commas and semicolons may not, since those
// separate the items of a list of counts. One digit more or less wrong, or a letter inside, leaves
// the text alone.
TEST_F(NameGates, PhoneNumbersInAnyGroupingSeparatorOrSetting) { expect_every_gate(kPhones); }

// The words at and dot count only when the whole address comes out. "jdoe at northwind" lacks the
// ending and stays, as does "jdoe at the northwind dot example" with a word in between, so
// ordinary sentences with these words survive.
TEST_F(NameGates, AddressesInTheFormsPeopleTypeToHideThem) { expect_every_gate(kAddresses); }

// Here short forms count too, with limits set by the list rows: "John Doe, Jane Smith" contains
// "Doe, Jane", which would be PERSON_6 in reverse order, but it must be read as PERSON_7 followed
// by another person. Where a name is part of a longer tag, only that part goes, so #AcmeCorp
// becomes #[EMPLOYER_2]Corp.
TEST_F(NameGates, NamesByTheirLettersWhateverJoinsSplitsShortensOrPunctuatesThem) { expect_every_gate(kSkeletons); }

// These texts mirror the rows that must match, to catch a rule made too broad. "At Apple" is
// replaced elsewhere, but "an apple" stays because of its small letter; "Ac*me*" is replaced, but
// "Ac me" stays because the registered name has no space there; a bare Doe stays, although Dr. Doe
// is replaced.
TEST_F(NameGates, TextsThatNameNoOneLeaveAsWritten) { expect_every_gate(kOrdinaryTexts); }

// Runs each row through all gates in turn and compares each result with the same expected text, so
// the gates can't drift apart in what they recognise. An ASSERT that fails leaves this function
// and skips the remaining rows of the table, and is used where later lines need the result; a
// failed EXPECT lets the row go on.
void NameGates::expect_every_gate(std::span<const Variant> variants) {
  // Must come before the loop, as cloud_prompt calls this provider and model by name.
  select_cloud("openai", "gpt-4o-mini", "sk-test");
  // One standing reply serves every row. Its content is an empty object, which meets the schema
  // that cloud_prompt asks for, so a failing call points to the gate and not to the answer.
  fake.always("POST", "/v1/chat/completions", FakeReply::json(openai_chat_body("{}")));
  for (const Variant& v : variants) {
    // Adds the row's label to each failure in this pass, including those inside the helpers.
    SCOPED_TRACE(v.what);
    const std::string text = v.text;
    // Compares contents, because text is a std::string; two plain char pointers would be compared
    // by address. This one flag decides the expected count and both approval results.
    const bool named = text != v.redacted;

    auto exported = sv::privacy::redact_for_export(vault.path(), text);
    ASSERT_TRUE(exported) << exported.error().diagnostic();
    EXPECT_EQ(exported->text, v.redacted);
    // Catches a result that looks right but was counted wrongly, such as a name split by tags that
    // is counted once for each piece.
    EXPECT_EQ(exported->result.replacement_count, named ? v.replacements : 0u);

    r::ConfidentialityTransformRequest transform;
    transform.text = text;
    auto transformed = sv::privacy::transform_confidentiality_for_public_use(vault.path(), transform);
    ASSERT_TRUE(transformed) << transformed.error().diagnostic();
    EXPECT_EQ(transformed->token_redacted_text, v.redacted);
    // The public text must equal the tokenised one, so the transform may not reword or drop
    // anything else in these sentences.
    EXPECT_EQ(transformed->public_safe_text, v.redacted);

    r::CreatePostRequest post;
    // A neutral title, so that a refusal of this first post can come only from its body.
    post.title = "Gate";
    post.text = text;
    post.origin = r::PostRevisionOrigin::user;
    post.authorship_state = r::PostRevisionAuthorship::user_authored;
    auto created = sv::posts::create_post(vault.path(), post);
    ASSERT_TRUE(created) << created.error().diagnostic();
    auto approved =
        sv::posts::approve_post_revision(vault.path(), {created->post.post_id, created->revisions[0].revision_id});
    // Works in both directions: a named text must be refused and an ordinary one must pass, so a
    // gate that blocks everything fails too.
    EXPECT_EQ(approved.has_value(), !named) << (approved ? "approved" : approved.error().diagnostic());
    // Refusal for some other reason, such as an unknown revision id, would satisfy the line above;
    // the code ties it to privacy.
    if (!approved) EXPECT_EQ(to_error_payload(approved.error()).code, "privacy_approval_blocked");
    // The title leaves with the body: the same value in it keeps the post from approval.
    post.title = text;
    // The reverse of the first post: the body is now neutral and the value stands in the title
    // alone. The origin and authorship set earlier are reused.
    post.text = "A plain body.";
    auto titled = sv::posts::create_post(vault.path(), post);
    // Creation must succeed even for titles with line breaks or markup, because it is the approval
    // that has to stop them.
    ASSERT_TRUE(titled) << titled.error().diagnostic();
    auto title_approved =
        sv::posts::approve_post_revision(vault.path(), {titled->post.post_id, titled->revisions[0].revision_id});
    EXPECT_EQ(title_approved.has_value(), !named) << (title_approved ? "approved" : title_approved.error().diagnostic());

    // The counter goes up for each row, since two rows with one number would share an interview id
    // and an output directory.
    EXPECT_EQ(workspace_claim(text, ++workspaces), v.redacted);
    EXPECT_EQ(cloud_prompt(text), v.redacted);

    // One query goes in and exactly one must come out: a query with a name is rewritten, not
    // dropped from the list.
    auto queries = sv::discovery::preflight_discovery_queries(vault.path(), {{text}, true});
    ASSERT_TRUE(queries) << queries.error().diagnostic();
    ASSERT_EQ(queries->size(), 1u);
    // Queries come back trimmed, unlike the other gates' texts. The phone row that ends in a line
    // break is expected here as "Call me:", line break, [PHONE_1], without the final break.
    EXPECT_EQ(queries->front(), trim_white_space(v.redacted));
  }
}

// Checks the count per entity and the registry itself, which the table rows don't look at.
TEST_F(NameGates, BytesOutsideTheNameAndIssuedTokensStayAsTheyWere) {
  // Several spellings of one name in one text: one token, counted per find, the rest untouched.
  const std::string text = "\xE2\x80\x9CGLOBEX\tSYSTEMS\xE2\x80\x9D, globex-systems\r\nand Globex Systems\xE2\x84\xA2 \xF0\x9F\x99\x82";
  auto exported = sv::privacy::redact_for_export(vault.path(), text);
  ASSERT_TRUE(exported) << exported.error().diagnostic();
  // The quotation marks, the CRLF, the trademark sign and the emoji must survive byte for byte.
  // The quotation marks and the trademark sign touch the name directly, so they also have to count
  // as its edges and not as letters of a longer word.
  EXPECT_EQ(exported->text, "\xE2\x80\x9C[EMPLOYER_1]\xE2\x80\x9D, [EMPLOYER_1]\r\nand [EMPLOYER_1]\xE2\x84\xA2 \xF0\x9F\x99\x82");
  // Finds are grouped by entity: three spellings give one entry with a count of 3, not three
  // entries.
  ASSERT_EQ(exported->result.replacements.size(), 1u);
  EXPECT_EQ(exported->result.replacements[0].entity_id, "entity_globex");
  EXPECT_EQ(exported->result.replacements[0].occurrence_count, 3u);
  // No variant got a token of its own.
  const auto registry = vault.registry();
  // Equals the number of entities the constructor registers, so it has to change with that list.
  EXPECT_EQ(registry.entities.size(), 22u);
  // All tokens were given at registration, so a counter here would mean that the redaction had
  // issued a new one.
  EXPECT_TRUE(registry.token_counters.empty());
}

}  // namespace
}  // namespace tw::testing
