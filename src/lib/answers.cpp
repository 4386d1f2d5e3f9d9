/*
 * Builds the ipc::Answer of a command: success passes finished JSON text through, while rejections
 * are dumped to compact JSON here, reject_error by way of reject_payload.
 */
#include "lib/answers.hpp"

#include "core/error_text.hpp"

namespace tw::lib {

ipc::Answer success_json(std::string compact_json) { return ipc::Answer{true, std::move(compact_json)}; }

ipc::Answer reject_text(std::string_view text) {
  // With the replace handler, dump writes U+FFFD for invalid UTF-8 instead of throwing.
  return ipc::Answer{false, nlohmann::json(bound_error_text(std::string{text})).dump(-1, ' ', false,
                                                                   nlohmann::json::error_handler_t::replace)};
}

ipc::Answer reject_payload(const ErrorPayload& payload) {
  return ipc::Answer{false, serialize_error_payload(payload).dump(
                                -1, ' ', false, nlohmann::json::error_handler_t::replace)};
}

ipc::Answer reject_error(AppError error) { return reject_payload(to_error_payload(std::move(error))); }

}  // namespace tw::lib
