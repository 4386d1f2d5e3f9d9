// libFuzzer target: any bytes through the text and bytes readers of the
// sample record and the free-value parser. A read either succeeds or fails
// with a positioned message; a successful read must write text that reads
// back to the same record.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "json/engine_sample.hpp"
#include "json/record.hpp"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

using tw::json::sample::Sample;

std::expected<Sample, std::string> read(std::string_view s, bool bytes) {
  return bytes ? tw::json::read_bytes<Sample>(s) : tw::json::read_text<Sample>(s);
}

void round_trip(std::string_view input, bool bytes) {
  const auto r = read(input, bytes);
  if (!r) {
    check(r.error().find(" at line ") != std::string::npos);
    return;
  }
  const std::string compact = tw::json::write_compact(*r);
  const auto back = read(compact, bytes);
  check(back.has_value());
  check(tw::json::write_compact(*back) == compact);
  const auto pretty = read(tw::json::write_pretty(*r), bytes);
  check(pretty.has_value() && tw::json::write_compact(*pretty) == compact);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  round_trip(input, true);
  round_trip(input, false);
  const auto v = tw::json::parse_bytes(input);
  if (v) {
    const auto again = tw::json::parse_text(tw::json::write_value_pretty(*v));
    check(again.has_value() && tw::json::write_value_compact(*again) == tw::json::write_value_compact(*v));
  }
  return 0;
}
