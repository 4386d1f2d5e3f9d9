#pragma once
// Output buffer for the record writers: pretty (two-space indent) or compact.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tw::json::detail {

class Writer {
 public:
  explicit Writer(bool pretty) : pretty_(pretty) { out_.reserve(256); }

  void begin_object();
  void key(std::string_view k);
  void end_object();
  void begin_array();
  void end_array();

  void string(std::string_view s);
  void boolean(bool b);
  void null();
  void u64(std::uint64_t v);
  void i64(std::int64_t v);
  void f32(float v);
  void f64(double v);
  // A free value, object keys in byte order.
  void value(const nlohmann::json& v);
  // Text that is already this writer's output for one or more values at this place (the
  // elements of an array as read back, separators included), put in unchanged.
  void raw_value(std::string_view text);

  std::string take() noexcept { return std::move(out_); }

 private:
  void before_value();
  void newline_indent(std::size_t level);

  std::string out_;
  bool pretty_;
  // The last f32 written and its text: a record's confidences repeat a few values.
  std::uint32_t last_f32_bits_ = 0;
  std::string last_f32_text_;
  bool after_key_ = false;
  // One entry per open container: true until its first element was written.
  std::vector<bool> first_;
};

// Shortest text that reads back to the same value at the given precision,
// ".0" on whole values, exponent form for very large or small magnitudes.
void append_f64(std::string& out, double v);
void append_f32(std::string& out, float v);
// JSON string with the minimal escapes.
void append_quoted(std::string& out, std::string_view s);

}  // namespace tw::json::detail
