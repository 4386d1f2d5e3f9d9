/*
 * Finds command arguments in the parsed body and words the refusal when one cannot be used. The
 * typed readers go through find_argument first and then convert the member with json::read_value;
 * the unchecked request reader tests only the JSON kind. Either step's failure is wrapped by
 * argument_error, so callers get one complete text.
 */
#include "lib/arguments.hpp"

#include "core/outcome.hpp"

namespace tw::lib {

std::string argument_error(std::string_view command, std::string_view key,
                           std::string_view reason) {
  std::string out;
  // The fixed pieces take 14 + 15 + 3 = 32 bytes, so 40 leaves room and the appends need no second
  // allocation.
  out.reserve(40 + command.size() + key.size() + reason.size());
  out += "invalid args `";
  out += key;
  out += "` for command `";
  out += command;
  out += "`: ";
  out += reason;
  return out;
}

std::string missing_key_reason(std::string_view command, std::string_view key) {
  std::string out = "command ";
  out += command;
  out += " missing required key ";
  out += key;
  return out;
}

std::string bytes_payload_reason(std::string_view command, std::string_view key) {
  std::string out = "command ";
  out += command;
  out += " expected a value for key ";
  out += key;
  out += " but the IPC call used a bytes payload";
  return out;
}

ArgResult<const nlohmann::json*> find_argument(const ArgContext& ctx, std::string_view key,
                                               bool required) {
  // A raw byte body is refused even when the argument is optional, since this test comes before
  // `required` is looked at.
  if (ctx.args == nullptr || !ctx.args->has_value()) {
    return std::unexpected(
        argument_error(ctx.command, key, bytes_payload_reason(ctx.command, key)));
  }
  const nlohmann::json& body = **ctx.args;
  if (body.is_object()) {
    // Exact, case-sensitive key comparison; the parsed object holds each key once.
    const auto it = body.find(key);
    // Points into the caller's body, so it is valid only as long as that body. A member holding
    // null is still found; read_optional_arg treats it as none.
    if (it != body.end()) return &*it;
  }
  if (required) {
    return std::unexpected(argument_error(ctx.command, key, missing_key_reason(ctx.command, key)));
  }
  return nullptr;
}

ArgResult<std::string> read_text_arg(const ArgContext& ctx, std::string_view key) {
  return read_required_arg<std::string>(ctx, key);
}

ArgResult<std::optional<std::uint32_t>> read_optional_u32_arg(const ArgContext& ctx,
                                                              std::string_view key) {
  return read_optional_arg<std::uint32_t>(ctx, key);
}

ArgResult<std::optional<std::uint64_t>> read_optional_u64_arg(const ArgContext& ctx,
                                                              std::string_view key) {
  return read_optional_arg<std::uint64_t>(ctx, key);
}

ArgResult<std::optional<bool>> read_optional_flag_arg(const ArgContext& ctx,
                                                      std::string_view key) {
  return read_optional_arg<bool>(ctx, key);
}

ArgResult<nlohmann::json> read_unchecked_request_arg(const ArgContext& ctx,
                                                     std::string_view record_name,
                                                     std::string_view key) {
  auto member = TW_TRY(find_argument(ctx, key, true));
  const nlohmann::json& v = *member;
  // Arrays pass because records may also come in array form. Fields are not looked at.
  if (!v.is_object() && !v.is_array()) {
    std::string expected = "struct ";
    expected += record_name;
    return std::unexpected(
        argument_error(ctx.command, key, json::detail::invalid_type(v, expected)));
  }
  return v;
}

}  // namespace tw::lib
