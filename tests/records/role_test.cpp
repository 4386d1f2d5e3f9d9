// The role record of `roles/<roleId>.json`.

#include <string>

#include <gtest/gtest.h>

#include "json/record.hpp"
#include "records/role/role_record.hpp"
#include "record_test_support.hpp"

namespace tw::records {
namespace {

using testing::expect_refusals;
using testing::expect_round_trip;
using testing::refusal;

// Fills the fifteen fields by position, in the order in which kFullRolePretty lists them. The same
// source id appears twice to show that lists are kept as given, without removing duplicates.
RoleRecord full_role() {
  return {1,          "role_1",        "Senior Engineer", "entity_org", {"entity_client"},
          "2019",     "2021",          false,             "Platform team", {"source_1", "source_1"},
          {"entity_p"}, {"story_1"}, "2026-03-01T10:00:00Z", "2026-03-02T10:00:00Z", 2};
}

// Must match full_role() character for character, including the order of keys and the repeated
// source id.
constexpr const char* kFullRolePretty = R"({
  "schemaVersion": 1,
  "roleId": "role_1",
  "title": "Senior Engineer",
  "organizationEntityId": "entity_org",
  "clientEntityIds": [
    "entity_client"
  ],
  "startDate": "2019",
  "endDate": "2021",
  "isCurrent": false,
  "summary": "Platform team",
  "sourceIds": [
    "source_1",
    "source_1"
  ],
  "projectEntityIds": [
    "entity_p"
  ],
  "storyIds": [
    "story_1"
  ],
  "createdAt": "2026-03-01T10:00:00Z",
  "updatedAt": "2026-03-02T10:00:00Z",
  "revision": 2
})";

TEST(RoleRecordForm, FullAndSparseRolesAreWrittenExactlyAndReadBack) {
  EXPECT_EQ(json::write_pretty(full_role()), kFullRolePretty);
  expect_round_trip(full_role());

  // Leaves out the four lists and both dates. They must come back as empty lists and nulls, and be
  // written explicitly, so a role written again has these keys even if its input lacked them.
  auto sparse = json::read_bytes<RoleRecord>(
      R"({"schemaVersion":1,"roleId":"role_2","title":"T","organizationEntityId":"e",)"
      R"("isCurrent":true,"summary":"","createdAt":"c","updatedAt":"u","revision":1,"notes":[1]})");
  ASSERT_TRUE(sparse.has_value()) << sparse.error();
  EXPECT_EQ(json::write_compact(*sparse),
            R"({"schemaVersion":1,"roleId":"role_2","title":"T","organizationEntityId":"e",)"
            R"("clientEntityIds":[],"startDate":null,"endDate":null,"isCurrent":true,"summary":"",)"
            R"("sourceIds":[],"projectEntityIds":[],"storyIds":[],"createdAt":"c","updatedAt":"u",)"
            R"("revision":1,"notes":[1]})");
  expect_round_trip(*sparse);

  // Fifteen positional values; null dates are absent.
  auto positional = json::read_text<RoleRecord>(
      R"([1,"role_2","T","e",[],null,null,true,"",[],[],[],"c","u",1])");
  ASSERT_TRUE(positional.has_value()) << positional.error();
  EXPECT_EQ(*positional, *sparse);
}

// Gives the reader a plain function name for the table's function pointer. It runs the text reader
// and also checks that the byte reader gives the same message, so each row tests both.
std::string role(std::string_view t) { return refusal<RoleRecord>(t); }

TEST(RoleRecordForm, RefusalsGiveTheirExactMessages) {
  // Lists have defaults and dates do not when values come by position. Four values therefore fill
  // the client list with its default and stop at startDate, position 5 counting from 0; nine
  // values default three lists and stop at createdAt, position 12. In an object the dates may be
  // missing, so the first absent field reported is summary, at the closing brace in column 88.
  // With sixteen values the record is already complete, and the error points at the surplus 2 in
  // column 56.
  expect_refusals({
      {"client list null", role, R"({"clientEntityIds":null})",
       "invalid type: null, expected a sequence at line 1 column 23"},
      {"summary null", role, R"({"summary":null})",
       "invalid type: null, expected a string at line 1 column 15"},
      {"summary missing", role,
       R"({"schemaVersion":1,"roleId":"r","title":"t","organizationEntityId":"e","isCurrent":true})",
       "missing field `summary` at line 1 column 88"},
      {"is current as text", role, R"({"isCurrent":"true"})",
       "invalid type: string \"true\", expected a boolean at line 1 column 19"},
      {"schema version float", role, R"({"schemaVersion":1.0})",
       "invalid type: floating point `1.0`, expected u32 at line 1 column 20"},
      {"role id twice", role, R"({"roleId":"a","roleId":"a"})",
       "duplicate field `roleId` at line 1 column 22"},
      {"four values", role, R"([1,"r","t","e"])",
       "invalid length 5, expected struct RoleRecord with 15 elements at line 1 column 15"},
      {"nine values", role, R"([1,"r","t","e",[],null,null,true,""])",
       "invalid length 12, expected struct RoleRecord with 15 elements at line 1 column 36"},
      {"null client list by position", role, R"([1,"r","t","e",null])",
       "invalid type: null, expected a sequence at line 1 column 19"},
      {"sixteen values", role, R"([1,"r","t","e",[],null,null,true,"",[],[],[],"c","u",1,2])",
       "trailing characters at line 1 column 56"},
      {"a string", role, R"("role")",
       "invalid type: string \"role\", expected struct RoleRecord at line 1 column 6"},
  });
}

}  // namespace
}  // namespace tw::records
