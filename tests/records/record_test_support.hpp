#pragma once

// Helpers shared by the record tests: refusal tables over the three readers and round trips
// through both writers and every reader.

#include <gtest/gtest.h>

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "json/record.hpp"

namespace tw::records::testing {

// The message of a refused in-memory value (parsed as the IPC bridge parses arguments),
// or "<read>" when the value was accepted.
template <class T>
std::string value_refusal(std::string_view json_text) {
  auto result = tw::json::read_value<T>(nlohmann::json::parse(json_text));
  return result ? std::string{"<read>"} : result.error();
}

// The message of a refused text, or "<read>" when the text was accepted.
template <class T>
std::string text_refusal(std::string_view text) {
  auto result = tw::json::read_text<T>(text);
  return result ? std::string{"<read>"} : result.error();
}

template <class T>
std::string bytes_refusal(std::string_view bytes) {
  auto result = tw::json::read_bytes<T>(bytes);
  return result ? std::string{"<read>"} : result.error();
}

// The text reader's message, or "<read>"; the byte reader must refuse alike.
template <class T>
std::string refusal(std::string_view text) {
  const std::string text_message = text_refusal<T>(text);
  EXPECT_EQ(text_message, bytes_refusal<T>(text)) << text;
  return text_message;
}

// One row of a refusal table: which reader, which input, which exact message.
struct Refusal {
  const char* label;
  std::string (*read)(std::string_view);
  const char* input;
  const char* message;
};

inline void expect_refusals(std::span<const Refusal> rows) {
  for (const Refusal& row : rows) EXPECT_EQ(row.read(row.input), row.message) << row.label << ": " << row.input;
}
inline void expect_refusals(std::initializer_list<Refusal> rows) {
  expect_refusals(std::span<const Refusal>(rows.begin(), rows.size()));
}

// The record read from an in-memory value; a failed read fails the test.
template <class T>
T read_ok(std::string_view json_text) {
  auto r = tw::json::read_value<T>(nlohmann::json::parse(json_text));
  EXPECT_TRUE(r) << json_text << ": " << (r ? "" : r.error());
  return r ? *r : T{};
}

// What either writer writes reads back equal through the text and byte readers, and the
// in-memory form reads back equal too.
template <class T>
void expect_round_trip(const T& record) {
  for (const std::string& text : {tw::json::write_pretty(record), tw::json::write_compact(record)}) {
    auto from_text = tw::json::read_text<T>(text);
    ASSERT_TRUE(from_text.has_value()) << from_text.error() << "\n" << text;
    EXPECT_TRUE(*from_text == record) << text;
    auto from_bytes = tw::json::read_bytes<T>(text);
    ASSERT_TRUE(from_bytes.has_value()) << from_bytes.error();
    EXPECT_TRUE(*from_bytes == record) << text;
  }
  auto back = tw::json::read_value<T>(tw::json::to_value(record));
  ASSERT_TRUE(back) << back.error();
  EXPECT_TRUE(*back == record);
}

}  // namespace tw::records::testing
