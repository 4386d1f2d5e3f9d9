/*
 * Declares two records handed back about a provider, the result of a connection test and one entry
 * of its model list, each with the table of its JSON keys. They hold plain values and no API key,
 * and neither refers to the other. Their readers and writers are instantiated in
 * providers_json.cpp.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "json/record_decl.hpp"

namespace tw::records {

// The answer of a connection test; an unreachable provider answers an error instead.
struct ProviderStatus {
  std::string provider_id;
  // Starts true because failure to reach the provider takes the error path and not this record.
  bool available = true;
  std::uint64_t model_count = 0;
  std::string message;

  bool operator==(const ProviderStatus&) const = default;
};

// One model a provider offers; the size and quantization come only from the local runtime.
struct ProviderModelView {
  std::string model_id;
  std::string display_name;
  std::optional<std::string> parameter_size;
  std::optional<std::string> quantization_level;

  bool operator==(const ProviderModelView&) const = default;
};

}  // namespace tw::records

namespace tw::json {

template <>
struct RecordDecl<tw::records::ProviderStatus> {
  using R = tw::records::ProviderStatus;
  static constexpr std::string_view name = "ProviderStatus";
  static constexpr bool strict = false;
  static constexpr auto fields = std::make_tuple(
      field("providerId", &R::provider_id),
      field("available", &R::available),
      field("modelCount", &R::model_count),
      field("message", &R::message));
};

template <>
struct RecordDecl<tw::records::ProviderModelView> {
  using R = tw::records::ProviderModelView;
  static constexpr std::string_view name = "ProviderModelView";
  static constexpr bool strict = false;
  // Only the two runtime details are optional; the id and display name are listed as plain fields,
  // so code that fills a view has to supply both, whichever provider it comes from.
  static constexpr auto fields = std::make_tuple(
      field("modelId", &R::model_id),
      field("displayName", &R::display_name),
      optional("parameterSize", &R::parameter_size),
      optional("quantizationLevel", &R::quantization_level));
};

}  // namespace tw::json

TW_JSON_EXTERN_RECORD(tw::records::ProviderStatus);
TW_JSON_EXTERN_RECORD(tw::records::ProviderModelView);
