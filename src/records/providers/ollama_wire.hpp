/*
 * Models two Ollama answers: the list of installed models and a chat reply. Each nests its parts
 * by value, TagsResponse over TagModel over TagDetails and ChatResponse over ChatMessage, and the
 * RecordDecl tables mirror that nesting. The struct names live in their own namespace because the
 * OpenAI-compatible records use ChatMessage and ChatResponse too.
 */
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "json/record_decl.hpp"

// Answer bodies of a local Ollama server, read from bytes. Only the keys we use are declared;
// the server's other keys are skipped. Key names are the server's own.
namespace tw::records::ollama {

// Both details are texts and may be missing on their own, so check each before showing it.
struct TagDetails {
  std::optional<std::string> parameter_size;
  std::optional<std::string> quantization_level;

  bool operator==(const TagDetails&) const = default;
};

struct TagModel {
  std::string name;
  // Held by value and not as an optional: a model without details is seen as a TagDetails whose
  // two members are both empty.
  TagDetails details;

  bool operator==(const TagModel&) const = default;
};

// GET /api/tags
struct TagsResponse {
  // Empty when the server lists no models, which is a valid answer and not a failure.
  std::vector<TagModel> models;

  bool operator==(const TagsResponse&) const = default;
};

// Unlike the OpenAI-compatible message, the content is required.
struct ChatMessage {
  // Required does not mean filled: an empty string is still a content, so the caller has to tell
  // an empty answer apart itself.
  std::string content;

  bool operator==(const ChatMessage&) const = default;
};

// POST /api/chat, not streamed
struct ChatResponse {
  ChatMessage message;
  // Comparing the optional directly with "length" is fine when it is empty: the result is then
  // simply false.
  std::optional<std::string> done_reason;  // "length" when the output limit cut the answer

  bool operator==(const ChatResponse&) const = default;
};

}  // namespace tw::records::ollama

namespace tw::json {

template <>
struct RecordDecl<tw::records::ollama::TagDetails> {
  using R = tw::records::ollama::TagDetails;
  static constexpr std::string_view name = "TagDetails";
  static constexpr bool strict = false;
  // The keys keep the server's snake_case, unlike the camelCase of the program's own records;
  // changing them to match would leave both members empty without an error.
  static constexpr auto fields = std::make_tuple(
      optional("parameter_size", &R::parameter_size),
      optional("quantization_level", &R::quantization_level));
};

template <>
struct RecordDecl<tw::records::ollama::TagModel> {
  using R = tw::records::ollama::TagModel;
  static constexpr std::string_view name = "TagModel";
  static constexpr bool strict = false;
  // A model entry must have its name, while details is defaulted; {"name": "m"} is therefore
  // enough for an entry.
  static constexpr auto fields = std::make_tuple(
      field("name", &R::name),
      defaulted("details", &R::details));
};

template <>
struct RecordDecl<tw::records::ollama::TagsResponse> {
  using R = tw::records::ollama::TagsResponse;
  static constexpr std::string_view name = "TagsResponse";
  static constexpr bool strict = false;
  static constexpr auto fields = std::make_tuple(defaulted("models", &R::models));
};

template <>
struct RecordDecl<tw::records::ollama::ChatMessage> {
  using R = tw::records::ollama::ChatMessage;
  static constexpr std::string_view name = "ChatMessage";
  static constexpr bool strict = false;
  static constexpr auto fields = std::make_tuple(field("content", &R::content));
};

template <>
struct RecordDecl<tw::records::ollama::ChatResponse> {
  using R = tw::records::ollama::ChatResponse;
  static constexpr std::string_view name = "ChatResponse";
  static constexpr bool strict = false;
  // The message is a plain field and so is its content, so a body without either does not fit this
  // record, while one without done_reason does.
  static constexpr auto fields =
      std::make_tuple(field("message", &R::message), optional("done_reason", &R::done_reason));
};

}  // namespace tw::json

// Each record of the nesting is listed, the inner ones included; a new struct in this header needs
// its own line here.
TW_JSON_EXTERN_RECORD(tw::records::ollama::TagDetails);
TW_JSON_EXTERN_RECORD(tw::records::ollama::TagModel);
TW_JSON_EXTERN_RECORD(tw::records::ollama::TagsResponse);
TW_JSON_EXTERN_RECORD(tw::records::ollama::ChatMessage);
TW_JSON_EXTERN_RECORD(tw::records::ollama::ChatResponse);
