#pragma once

// Helpers shared by the record tests of the voice, topic, inspiration and target-context families.

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "json/record.hpp"

namespace tw::records::voice_testing {

// The message of a refused in-memory value (parsed as the IPC bridge parses arguments),
// or "<read>" when the value was accepted.
template <class T>
std::string value_refusal(std::string_view json_text) {
  auto result = tw::json::read_value<T>(nlohmann::json::parse(json_text));
  return result ? std::string{"<read>"} : result.error();
}

template <class T>
std::string text_refusal(std::string_view text) {
  auto result = tw::json::read_text<T>(text);
  return result ? std::string{"<read>"} : result.error();
}

struct Refusal {
  const char* label;
  std::string (*read)(std::string_view);
  const char* input;
  const char* message;
};

inline void expect_refusals(std::span<const Refusal> rows) {
  for (const Refusal& row : rows) EXPECT_EQ(row.read(row.input), row.message) << row.label;
}

// The record read from an in-memory value; a failed read fails the test.
template <class T>
T read_ok(std::string_view json_text) {
  auto r = tw::json::read_value<T>(nlohmann::json::parse(json_text));
  EXPECT_TRUE(r) << json_text << ": " << (r ? "" : r.error());
  return r ? *r : T{};
}

// Both writers and both inputs agree: what is written reads back equal.
template <class T>
void expect_round_trip(const T& v) {
  for (const std::string& text : {tw::json::write_pretty(v), tw::json::write_compact(v)}) {
    auto back = tw::json::read_text<T>(text);
    ASSERT_TRUE(back) << text << ": " << back.error();
    EXPECT_TRUE(*back == v) << text;
  }
  auto back = tw::json::read_value<T>(tw::json::to_value(v));
  ASSERT_TRUE(back) << back.error();
  EXPECT_TRUE(*back == v);
}

}  // namespace tw::records::voice_testing
