// Registered names written as Word, PDF readers and look-alike letters hand them over (curly and
// other apostrophes, a word broken over a line by a hyphen or soft hyphen, small capitals,
// Cyrillic and Greek letters) and as people type them (without accents, joined into a slug or
// an address), at every place in a text: the export redaction and the
// confidentiality transform replace exactly the written form, approval refuses the post, and the
// known-name pass records the form's whole span.
#include <gtest/gtest.h>

#include <string>

#include "records/lint/confidentiality_transform_request.hpp"
#include "services/posts/post_lineage_service.hpp"
#include "services/privacy/confidentiality_transform.hpp"
#include "services/privacy/entity_scan.hpp"
#include "services/privacy/redaction_service.hpp"
#include "support/privacy_vault.hpp"
#include "support/topic_rows.hpp"

namespace tw {
namespace {

namespace p = services::privacy;
namespace r = records;
using testing::make_entity;

// One spelling of a registered name and the token that must stand in its place. The test combines
// each form with each placement, so a new row adds five cases. A row holds one name only, because
// a single replacement is expected per text.
struct Form {
  const char* what;
  const char* written;
  const char* token;
  // Counted from 0 in the order of vault.add below, so Globex is 1 and Lukasz is 5. If that list
  // is reordered without changing these numbers, the occurrence check looks at the wrong name.
  std::size_t entity;  // position in the registry
};

// Letters outside ASCII are spelled as UTF-8 bytes. A literal is split where the next letter is
// itself a hex digit, because a hex escape takes in every hex digit that follows: \x99 joined to
// Brien would swallow the B, while \xA1n needs no split.
const Form kForms[] = {
    {"U+2019 apostrophe", "Siobh\xC3\xA1n O\xE2\x80\x99" "Brien", "[PERSON_1]", 0},
    {"modifier apostrophe", "SIOBH\xC3\x81N O\xCA\xBC" "BRIEN", "[PERSON_1]", 0},
    {"prime", "Siobh\xC3\xA1n O\xE2\x80\xB2" "Brien", "[PERSON_1]", 0},
    {"typed hyphen at a line end", "Glo-\nbex", "[EMPLOYER_1]", 1},
    {"soft hyphen and hyphen from a PDF", "Zeph\xC2\xAD\xE2\x80\x90\nyr", "[PROJECT_1]", 2},
    {"soft hyphen before CRLF", "Glo\xC2\xAD\r\nbex", "[EMPLOYER_1]", 1},
    {"non-breaking hyphen, indented line", "ZEPH\xE2\x80\x91\n   YR", "[PROJECT_1]", 2},
    {"small capitals", "\xE1\xB4\x80\xE1\xB4\x84\xE1\xB4\x8D\xE1\xB4\x87", "[EMPLOYER_2]", 3},
    {"Cyrillic capital A", "\xD0\x90" "cme", "[EMPLOYER_2]", 3},
    {"Cyrillic capitals", "\xD0\x90\xD0\xA1\xD0\x9C\xD0\x95", "[EMPLOYER_2]", 3},
    {"Greek alpha and epsilon", "\xCE\x91" "cm\xCE\xB5", "[EMPLOYER_2]", 3},
    // Typed without diacritics, in capitals, as combining marks, or joined into a slug.
    {"no accents", "Siobhan O'Brien", "[PERSON_1]", 0},
    {"capitals without accents", "SIOBHAN O'BRIEN", "[PERSON_1]", 0},
    {"ring and umlaut dropped", "Fiona Angstrom", "[PERSON_2]", 4},
    {"one accent kept", "Fiona \xC3\x85ngstrom", "[PERSON_2]", 4},
    {"combining marks", "Fiona A\xCC\x8Angstro\xCC\x88m", "[PERSON_2]", 4},
    {"slug with a hyphen", "fiona-angstrom", "[PERSON_2]", 4},
    {"slug with a full stop", "fiona.angstrom", "[PERSON_2]", 4},
    {"slug with an underscore", "Fiona_Angstrom", "[PERSON_2]", 4},
    {"stroke letters", "Lukasz Wojcik", "[PERSON_3]", 5},
    {"slug of stroke letters", "lukasz.wojcik", "[PERSON_3]", 5},
};

struct Placement {
  const char* what;
  const char* before;
  const char* after;
};

// The text around a form starts and ends with nothing, white space or punctuation, never a letter
// or digit, so the form always stands as a word of its own and only its spelling is under test.
const Placement kPlacements[] = {
    {"line start", "", " led it."},
    {"mid sentence", "Worked with ", " for years."},
    {"after a line break", "Notes:\n", "\tnext"},
    {"after a tab", "Owner:\t", "."},
    {"table cell", "| Team | ", " |"},
};

TEST(NameForms, EveryWrittenFormAtEveryPlaceIsTheRegisteredName) {
  testing::PrivacyVault vault;
  testing::TopicRows rows{vault.path()};
  vault.add({make_entity("entity_obrien", "Siobh\xC3\xA1n O'Brien", r::EntityType::person, "[PERSON_1]"),
             make_entity("entity_globex", "Globex", r::EntityType::employer, "[EMPLOYER_1]"),
             make_entity("entity_zephyr", "Zephyr", r::EntityType::project, "[PROJECT_1]"),
             make_entity("entity_acme", "Acme", r::EntityType::employer, "[EMPLOYER_2]"),
             make_entity("entity_fiona", "Fiona \xC3\x85ngstr\xC3\xB6m", r::EntityType::person, "[PERSON_2]"),
             make_entity("entity_lukasz", "\xC5\x81ukasz W\xC3\xB3jcik", r::EntityType::person, "[PERSON_3]")});
  // Returns whether a new user-written post with this text gets approved. A failed creation is
  // reported by the expectation, so it can't pass unnoticed as the refusal that the loop looks
  // for.
  auto approve = [&](const std::string& text) {
    r::CreatePostRequest post;
    post.title = "Forms";
    post.text = text;
    post.origin = r::PostRevisionOrigin::user;
    post.authorship_state = r::PostRevisionAuthorship::user_authored;
    auto created = services::posts::create_post(vault.path(), post);
    EXPECT_TRUE(created) << created.error().diagnostic();
    if (!created) return false;
    return services::posts::approve_post_revision(vault.path(), {created->post.post_id, created->revisions[0].revision_id})
        .has_value();
  };
  // A text without names must be approved first. Otherwise the refusals below could come from
  // something that blocks every post.
  ASSERT_TRUE(approve("Worked with nobody for years."));
  std::size_t record = 0;
  for (const Form& form : kForms) {
    for (const Placement& place : kPlacements) {
      SCOPED_TRACE(std::string(form.what) + " / " + place.what);
      const std::string text = std::string(place.before) + form.written + place.after;
      const std::string expected = std::string(place.before) + form.token + place.after;

      auto exported = p::redact_for_export(vault.path(), text);
      ASSERT_TRUE(exported) << exported.error().diagnostic();
      EXPECT_EQ(exported->text, expected);
      // A name broken over a line must count once, not once for each half.
      EXPECT_EQ(exported->result.replacement_count, 1u);

      r::ConfidentialityTransformRequest transform;
      transform.text = text;
      auto transformed = p::transform_confidentiality_for_public_use(vault.path(), transform);
      ASSERT_TRUE(transformed) << transformed.error().diagnostic();
      EXPECT_EQ(transformed->token_redacted_text, expected);

      EXPECT_FALSE(approve(text));

      // The vault is shared by all 105 cases, so each scan gets an id of its own, from record_1
      // on.
      const std::string record_id = "record_" + std::to_string(++record);
      ASSERT_TRUE(p::run_entity_scan(vault.path(), "source", record_id, text));
      // Offsets are bytes of the UTF-8 text, with the end exclusive, although the prefix says
      // chars. The form Glo-, line break, bex after "Worked with " starts at 12 and is 8 bytes
      // long, which gives chars:12-20.
      const std::string locator = "chars:" + std::to_string(std::string(place.before).size()) + "-" +
                                  std::to_string(std::string(place.before).size() + std::string(form.written).size());
      // One entity gathers occurrences from many cases, so only those of the current record are
      // compared.
      std::vector<std::string> recorded;
      for (const auto& occurrence : vault.registry().entities.at(form.entity).occurrences)
        if (occurrence.record_id == record_id) recorded.push_back(occurrence.locator);
      // Comparing whole lists also fails when the form is recorded twice or as two pieces.
      EXPECT_EQ(recorded, std::vector<std::string>{locator});
    }
  }
}

}  // namespace
}  // namespace tw
