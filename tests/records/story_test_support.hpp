#pragma once

// Helpers for the story, role, candidate, interview and seed record tests: one refusal table
// checks the text reader and the byte reader at once, since both must refuse alike.

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "json/record.hpp"

namespace tw::records::story_testing {

// The refusal message of the text reader, or "<read>"; the byte reader must agree.
template <class T>
std::string refusal(std::string_view text) {
  auto from_text = tw::json::read_text<T>(text);
  auto from_bytes = tw::json::read_bytes<T>(text);
  const std::string text_message = from_text ? std::string{"<read>"} : from_text.error();
  const std::string bytes_message = from_bytes ? std::string{"<read>"} : from_bytes.error();
  EXPECT_EQ(text_message, bytes_message) << text;
  return text_message;
}

struct Refusal {
  const char* label;
  std::string (*read)(std::string_view);
  const char* input;
  const char* message;
};

inline void expect_refusals(std::initializer_list<Refusal> rows) {
  for (const Refusal& row : rows) {
    EXPECT_EQ(row.read(row.input), row.message) << row.label << ": " << row.input;
  }
}

// Written pretty, read back by both readers to an equal record, and the same for compact.
template <class T>
void expect_round_trip(const T& record) {
  for (const std::string& text :
       {tw::json::write_pretty(record), tw::json::write_compact(record)}) {
    auto from_text = tw::json::read_text<T>(text);
    ASSERT_TRUE(from_text.has_value()) << from_text.error() << "\n" << text;
    EXPECT_TRUE(*from_text == record) << text;
    auto from_bytes = tw::json::read_bytes<T>(text);
    ASSERT_TRUE(from_bytes.has_value()) << from_bytes.error();
    EXPECT_TRUE(*from_bytes == record) << text;
  }
}

}  // namespace tw::records::story_testing
