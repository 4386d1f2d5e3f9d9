#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "json/record_decl.hpp"

// Answer bodies of an OpenAI-compatible endpoint, read from bytes. Only the keys we use are
// declared; every other key of the answer is skipped.
namespace tw::records::openai {

struct ApiModel {
  std::string id;

  bool operator==(const ApiModel&) const = default;
};

// GET /models
struct ModelsResponse {
  std::vector<ApiModel> data;

  bool operator==(const ModelsResponse&) const = default;
};

// The content may be null or absent; the client reports that as an empty answer. A model that
// declines says why in `refusal`.
struct ChatMessage {
  std::optional<std::string> content;
  std::optional<std::string> refusal;

  bool operator==(const ChatMessage&) const = default;
};

struct ChatChoice {
  ChatMessage message;
  std::optional<std::string> finish_reason;  // "length" when the output limit cut the answer

  bool operator==(const ChatChoice&) const = default;
};

// POST /chat/completions
struct ChatResponse {
  std::vector<ChatChoice> choices;

  bool operator==(const ChatResponse&) const = default;
};

}  // namespace tw::records::openai

namespace tw::json {

template <>
struct RecordDecl<tw::records::openai::ApiModel> {
  using R = tw::records::openai::ApiModel;
  static constexpr std::string_view name = "ApiModel";
  static constexpr bool strict = false;
  static constexpr auto fields = std::make_tuple(field("id", &R::id));
};

template <>
struct RecordDecl<tw::records::openai::ModelsResponse> {
  using R = tw::records::openai::ModelsResponse;
  static constexpr std::string_view name = "ModelsResponse";
  static constexpr bool strict = false;
  static constexpr auto fields = std::make_tuple(defaulted("data", &R::data));
};

template <>
struct RecordDecl<tw::records::openai::ChatMessage> {
  using R = tw::records::openai::ChatMessage;
  static constexpr std::string_view name = "ChatMessage";
  static constexpr bool strict = false;
  static constexpr auto fields = std::make_tuple(optional("content", &R::content), optional("refusal", &R::refusal));
};

template <>
struct RecordDecl<tw::records::openai::ChatChoice> {
  using R = tw::records::openai::ChatChoice;
  static constexpr std::string_view name = "ChatChoice";
  static constexpr bool strict = false;
  static constexpr auto fields =
      std::make_tuple(field("message", &R::message), optional("finish_reason", &R::finish_reason));
};

template <>
struct RecordDecl<tw::records::openai::ChatResponse> {
  using R = tw::records::openai::ChatResponse;
  static constexpr std::string_view name = "ChatResponse";
  static constexpr bool strict = false;
  static constexpr auto fields = std::make_tuple(defaulted("choices", &R::choices));
};

}  // namespace tw::json

TW_JSON_EXTERN_RECORD(tw::records::openai::ApiModel);
TW_JSON_EXTERN_RECORD(tw::records::openai::ModelsResponse);
TW_JSON_EXTERN_RECORD(tw::records::openai::ChatMessage);
TW_JSON_EXTERN_RECORD(tw::records::openai::ChatChoice);
TW_JSON_EXTERN_RECORD(tw::records::openai::ChatResponse);
