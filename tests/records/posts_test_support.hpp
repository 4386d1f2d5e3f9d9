#pragma once

// Small helpers shared by the record tests of the post, lint, publication, edit-learning,
// discovery and provider-output families.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "json/record.hpp"

namespace tw::records::testing {

// The message of a refused in-memory value, or "<read>" when the value was accepted.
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

// One row of a refusal table: which reader, which input, which exact message.
struct Refusal {
  const char* label;
  std::string (*read)(std::string_view);
  const char* input;
  const char* message;
};

}  // namespace tw::records::testing
