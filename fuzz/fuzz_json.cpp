// libFuzzer target over the record engine itself: the sample record (a field of every kind and
// presence) and bare values of each member kind through the text, bytes and in-memory value
// readers; free values; enumerations by value, by pending member and by stored text.
// Readers: one entry each below.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/engine_sample.hpp"
#include "json/record.hpp"
#include "support/fuzz_support.hpp"
#include "support/record_fuzz.hpp"

namespace {

namespace json = tw::json;
using json::sample::Mood;
using json::sample::Sample;
using tw::fuzz::check;
using tw::fuzz::Reader;
using tw::fuzz::type_reader;

// Free values: the engine's parser and writers agree with each other.
void free_value(std::string_view input) {
  for (const bool bytes : {true, false}) {
    const auto v = bytes ? json::parse_bytes(input) : json::parse_text(input);
    if (!v) {
      check(v.error().find(" at line ") != std::string::npos, "a parse refusal without its position");
      continue;
    }
    const std::string compact = json::write_value_compact(*v);
    const auto again = json::parse_text(json::write_value_pretty(*v));
    check(again.has_value(), "the pretty text of a parsed value does not parse");
    check(json::write_value_compact(*again) == compact, "the pretty text parses to another value");
    const auto from_compact = json::parse_text(compact);
    check(from_compact.has_value() && json::write_value_compact(*from_compact) == compact,
          "the compact text of a parsed value does not parse back");
  }
}

// Enumerations: a string or a one-key object by value, a pending member, a stored text.
void enumeration(std::string_view input) {
  const auto stored = json::enum_from_text<Mood>(input);
  if (stored) check(json::enum_text(*stored) == input, "a stored enumeration text reads as another");
  const auto v = json::parse_bytes(input);
  if (!v) {
    (void)json::read_enum_value<Mood>(static_cast<const nlohmann::json*>(nullptr));
    return;
  }
  const auto by_value = json::read_enum_value<Mood>(*v);
  const auto by_member = json::read_enum_value<Mood>(&*v);
  check(by_value.has_value() == by_member.has_value(), "an enumeration reads apart by value and by member");
  if (by_value) {
    check(*by_value == *by_member, "an enumeration reads apart by value and by member");
    const auto text = json::read_bytes<Mood>(json::write_compact(*by_value));
    check(text.has_value() && *text == *by_value, "a written enumeration does not read back");
  }
}

std::vector<std::string> free_seeds() {
  return {R"({"b":[1,-2,2.5e-3,"v\u00e9\n",true,false,null,{}],"a":{"x":[]},"a":1})", "[[[[]]]]",
          "\"\\ud83d\\ude00\"", "-0.0", "18446744073709551615", "-9223372036854775808"};
}
std::vector<std::string> enum_seeds() { return {"\"busy\"", "{\"needs_review\":null}", "calm", "{\"x\":1}"}; }

const Reader readers[] = {
    type_reader<Sample>("Sample"),
    type_reader<std::vector<Sample>>("Sample list"),
    type_reader<std::map<std::string, Sample>>("Sample map"),
    type_reader<std::optional<json::sample::Inner>>("optional Inner"),
    type_reader<std::uint8_t>("u8"),
    type_reader<std::uint16_t>("u16"),
    type_reader<std::uint32_t>("u32"),
    type_reader<std::uint64_t>("u64"),
    type_reader<std::int32_t>("i32"),
    type_reader<std::int64_t>("i64"),
    type_reader<float>("f32"),
    type_reader<double>("f64"),
    type_reader<bool>("bool"),
    type_reader<std::string>("string"),
    type_reader<Mood>("Mood"),
    type_reader<nlohmann::json>("free value member"),
    Reader{"free value", &free_value, &free_seeds, nullptr},
    Reader{"enumeration", &enumeration, &enum_seeds, nullptr},
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tw::fuzz::seed_mode(readers);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tw::fuzz::run_selected(readers, data, size);
  return 0;
}
