// Records that keep the keys they do not declare: whatever form they are read from, those keys come
// back, at any depth, after the declared ones, and the declared keys write as they always did.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json/record.hpp"

namespace kept {

struct Leaf {
  std::string name;
  float weight = 0;
  tw::json::UnknownMembers unknown_members;
};

struct Holder {
  std::string id;
  Leaf one;
  std::vector<Leaf> many;
  std::optional<Leaf> maybe;
  std::map<std::string, Leaf> by_name;
  tw::json::UnknownMembers unknown_members;
};

// The same shape without the keeping: unknown keys are passed over as before.
struct PlainHolder {
  std::string id;
  Leaf one;
};

}  // namespace kept

template <>
struct tw::json::RecordDecl<kept::Leaf> {
  using R = kept::Leaf;
  static constexpr std::string_view name = "Leaf";
  static constexpr auto fields = std::make_tuple(field("name", &R::name), defaulted("weight", &R::weight));
  static constexpr auto unknown_members = &R::unknown_members;
};

template <>
struct tw::json::RecordDecl<kept::Holder> {
  using R = kept::Holder;
  static constexpr std::string_view name = "Holder";
  static constexpr auto fields =
      std::make_tuple(field("id", &R::id), field("one", &R::one), defaulted("many", &R::many),
                      omit_if_none("maybe", &R::maybe), defaulted("byName", &R::by_name));
  static constexpr auto unknown_members = &R::unknown_members;
};

template <>
struct tw::json::RecordDecl<kept::PlainHolder> {
  using R = kept::PlainHolder;
  static constexpr std::string_view name = "PlainHolder";
  static constexpr auto fields = std::make_tuple(field("id", &R::id), field("one", &R::one));
};

namespace {

struct Row {
  const char* what;
  const char* input;
  const char* written;  // compact
};

TEST(UnknownMembers, KeptAtEveryDepthAfterTheDeclaredKeys) {
  const Row rows[] = {
      {"none: the declared keys alone, as ever", R"({"id":"h","one":{"name":"a","weight":0.95}})",
       R"({"id":"h","one":{"name":"a","weight":0.95},"many":[],"byName":{}})"},
      {"at the top", R"({"id":"h","one":{"name":"a"},"many":[],"byName":{},"later":{"k":[1,2.5,null]}})",
       R"({"id":"h","one":{"name":"a","weight":0.0},"many":[],"byName":{},"later":{"k":[1,2.5,null]}})"},
      {"inside a nested record", R"({"id":"h","one":{"name":"a","weight":0.5,"later":"x"}})",
       R"({"id":"h","one":{"name":"a","weight":0.5,"later":"x"},"many":[],"byName":{}})"},
      {"in one item of a list", R"({"id":"h","one":{"name":"a"},"many":[{"name":"b"},{"name":"c","later":[{"deep":true}]}]})",
       R"({"id":"h","one":{"name":"a","weight":0.0},"many":[{"name":"b","weight":0.0},{"name":"c","weight":0.0,"later":[{"deep":true}]}],"byName":{}})"},
      {"in an optional record and a map's value",
       R"({"id":"h","one":{"name":"a"},"maybe":{"name":"m","later":1},"byName":{"k":{"name":"v","later":2}}})",
       R"({"id":"h","one":{"name":"a","weight":0.0},"many":[],"maybe":{"name":"m","weight":0.0,"later":1},"byName":{"k":{"name":"v","weight":0.0,"later":2}}})"},
      {"before the declared keys: moved after them, by key, as the in-memory value orders them",
       R"({"zLater":1,"id":"h","aLater":2,"one":{"later":3,"name":"a"}})",
       R"({"id":"h","one":{"name":"a","weight":0.0,"later":3},"many":[],"byName":{},"aLater":2,"zLater":1})"},
      {"repeated: one key, the last value", R"({"id":"h","later":1,"one":{"name":"a"},"later":2})",
       R"({"id":"h","one":{"name":"a","weight":0.0},"many":[],"byName":{},"later":2})"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    for (const bool bytes : {false, true}) {
      const auto read = bytes ? tw::json::read_bytes<kept::Holder>(row.input) : tw::json::read_text<kept::Holder>(row.input);
      ASSERT_TRUE(read) << read.error();
      EXPECT_EQ(tw::json::write_compact(*read), row.written);
      // The pretty form holds the same, and reads back to it.
      const auto again = tw::json::read_text<kept::Holder>(tw::json::write_pretty(*read));
      ASSERT_TRUE(again) << again.error();
      EXPECT_EQ(tw::json::write_compact(*again), row.written);
    }
    // From an in-memory value and back to one: the same members (its keys in byte order).
    const auto from_value = tw::json::read_value<kept::Holder>(nlohmann::json::parse(row.input));
    ASSERT_TRUE(from_value) << from_value.error();
    EXPECT_EQ(tw::json::to_value(*from_value), nlohmann::json::parse(row.written));
    // Written from there, the same text as from the file: one record, one text, whichever way it came.
    EXPECT_EQ(tw::json::write_compact(*from_value), row.written);
  }
}

// A copy carries them, a record read again holds only what its new text holds, and a record that
// does not keep them passes them over.
TEST(UnknownMembers, CopiesCarryThemAndRereadsReplaceThem) {
  auto first = tw::json::read_text<kept::Holder>(R"({"id":"h","one":{"name":"a","later":1},"later":2})");
  ASSERT_TRUE(first);
  const kept::Holder copy = *first;
  first = tw::json::read_text<kept::Holder>(R"({"id":"h","one":{"name":"a"}})");
  ASSERT_TRUE(first);
  EXPECT_EQ(tw::json::write_compact(*first), R"({"id":"h","one":{"name":"a","weight":0.0},"many":[],"byName":{}})");
  EXPECT_EQ(tw::json::write_compact(copy),
            R"({"id":"h","one":{"name":"a","weight":0.0,"later":1},"many":[],"byName":{},"later":2})");
  const auto plain = tw::json::read_text<kept::PlainHolder>(R"({"id":"h","one":{"name":"a","later":1},"later":2})");
  ASSERT_TRUE(plain);
  EXPECT_EQ(tw::json::write_compact(*plain), R"({"id":"h","one":{"name":"a","weight":0.0,"later":1}})");
}

// A record with unknown values reads exactly as it did when they were passed over: a syntax error
// in one is the reader's, at its place; one that cannot be given back whole (bytes that are not
// UTF-8, deeper than the depth budget) is passed over still, and the rest is kept.
TEST(UnknownMembers, AValueThatCannotBeGivenBackIsPassedOverAsBefore) {
  EXPECT_EQ(tw::json::read_text<kept::Holder>(R"({"id":"h","later":[1,}")").error(),
            "expected value at line 1 column 22");
  // A text that ends after an unknown key's colon is refused where it ends, as any value is.
  for (const char* cut : {R"({"":)", R"({"id":"h","later":  )"}) {
    const auto read = tw::json::read_text<kept::Holder>(cut);
    ASSERT_FALSE(read) << cut;
    EXPECT_NE(read.error().find(" at line 1 column "), std::string::npos) << cut << ": " << read.error();
  }
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  const std::string bad_bytes = "\"\xff\"";
  for (const std::string& lost : {bad_bytes, deep}) {
    const std::string text = R"({"id":"h","one":{"name":"a","lost":)" + lost + R"(,"kept":1},"lost":)" + lost + "}";
    const auto read = tw::json::read_bytes<kept::Holder>(text);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(tw::json::write_compact(*read), R"({"id":"h","one":{"name":"a","weight":0.0,"kept":1},"many":[],"byName":{}})");
  }
}

}  // namespace
