#pragma once
// Readers of top-level command arguments. Each answers the value or the complete refusal text
// ("invalid args `<key>` for command `<command>`: <reason>") that the command answers as a
// bare JSON string without running.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/outcome.hpp"
#include "json/record.hpp"

namespace tw::lib {

// The argument body of one call: nullopt stands for a raw byte body.
struct ArgContext {
  std::string_view command;
  const std::optional<nlohmann::json>* args;
};

template <class T>
using ArgResult = std::expected<T, std::string>;

// "invalid args `<key>` for command `<command>`: <reason>"
std::string argument_error(std::string_view command, std::string_view key, std::string_view reason);
// "command <command> missing required key <key>"
std::string missing_key_reason(std::string_view command, std::string_view key);
// "command <command> expected a value for key <key> but the IPC call used a bytes payload"
std::string bytes_payload_reason(std::string_view command, std::string_view key);

// Looks the member up: the refusal for a raw body or a missing key when `required`; nullptr for
// an absent optional member (a non-object body has no members).
ArgResult<const nlohmann::json*> find_argument(const ArgContext& ctx, std::string_view key,
                                               bool required);

ArgResult<std::string> read_text_arg(const ArgContext& ctx, std::string_view key);
ArgResult<std::optional<std::uint32_t>> read_optional_u32_arg(const ArgContext& ctx,
                                                              std::string_view key);
ArgResult<std::optional<std::uint64_t>> read_optional_u64_arg(const ArgContext& ctx,
                                                              std::string_view key);
ArgResult<std::optional<bool>> read_optional_flag_arg(const ArgContext& ctx, std::string_view key);

// Required value of any engine-readable type (enumerations and records included).
template <class T>
ArgResult<T> read_required_arg(const ArgContext& ctx, std::string_view key) {
  const auto member = TW_TRY(find_argument(ctx, key, true));
  auto value = json::read_value<T>(*member);
  if (!value) return std::unexpected(argument_error(ctx.command, key, value.error()));
  return value;
}

// Optional value: an absent member or null is none.
template <class T>
ArgResult<std::optional<T>> read_optional_arg(const ArgContext& ctx, std::string_view key) {
  const auto member = TW_TRY(find_argument(ctx, key, false));
  if (member == nullptr || member->is_null()) return std::optional<T>{};
  auto value = json::read_value<T>(*member);
  if (!value) return std::unexpected(argument_error(ctx.command, key, value.error()));
  return std::optional<T>{std::move(*value)};
}

template <json::DeclaredEnum E>
ArgResult<E> read_enum_arg(const ArgContext& ctx, std::string_view key) {
  return read_required_arg<E>(ctx, key);
}
template <json::DeclaredEnum E>
ArgResult<std::optional<E>> read_optional_enum_arg(const ArgContext& ctx, std::string_view key) {
  return read_optional_arg<E>(ctx, key);
}

// The `request` record, object or array form.
template <json::DeclaredRecord R>
ArgResult<R> read_request_arg(const ArgContext& ctx, std::string_view key = "request") {
  return read_required_arg<R>(ctx, key);
}

// A request whose record type is not available to this build yet: the member must be present
// and an object or an array; the reason for anything else names the record.
ArgResult<nlohmann::json> read_unchecked_request_arg(const ArgContext& ctx,
                                                     std::string_view record_name,
                                                     std::string_view key = "request");

}  // namespace tw::lib
