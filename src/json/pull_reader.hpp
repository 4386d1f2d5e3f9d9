#pragma once
// Pull reader over JSON text: the one tokenizer behind every record reader.
// Errors carry " at line L column C"; the first error sticks and ends the read.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tw::json::detail {

struct Number {
  enum class Kind : std::uint8_t { unsigned_int, negative_int, floating };
  Kind kind = Kind::unsigned_int;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double d = 0.0;
};

class PullReader {
 public:
  static constexpr int max_depth = 128;

  PullReader(std::string_view input, bool check_utf8) noexcept
      : begin_(input.data()), pos_(input.data()), end_(input.data() + input.size()),
        check_utf8_(check_utf8) {}

  // Skips white space; the next byte, or -1 at end of input.
  int peek() noexcept {
    while (pos_ != end_) {
      const char c = *pos_;
      if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return static_cast<unsigned char>(c);
      ++pos_;
    }
    return -1;
  }
  void bump() noexcept { ++pos_; }

  // Depth budget: entering with one level left fails (at the bracket).
  bool enter();
  void leave() noexcept { ++depth_left_; }

  // Object members, after "{" was consumed. 1: key ready (colon not yet read),
  // 0: "}" consumed, -1: error. `first` is cleared by the call.
  int object_next(bool& first, std::string_view& key);
  bool colon();
  // Array elements, after "[" was consumed. 1: element pending, 0: "]" consumed.
  int array_next(bool& first);
  // Closes the array form of a record after its last field.
  bool array_end_record();

  // Scalars; a value of another type fails with the invalid-type message.
  bool read_string(std::string& out, std::string_view expected);
  bool read_bool(bool& out);
  bool read_number(Number& out, std::string_view expected);
  // 1 when a null was read, 0 when something else follows, -1 on error.
  int try_null();
  bool read_free(nlohmann::json& out);
  // From here on, a key met twice in one object of a free value fails with the
  // duplicate-field message instead of keeping its last value.
  void refuse_repeated_keys() noexcept { refuse_repeated_keys_ = true; }
  // Reads and discards one well-formed value of any depth, without recursion.
  bool skip_value();
  // Index of the variant named by a string or a one-key object.
  bool read_enum(std::span<const std::string_view> names, std::size_t& index);
  // Only white space may follow the document.
  bool finish();

  // Describes the value at the current place as found and fails with
  // "invalid type: <found>, expected <expected>".
  void fail_invalid_type(std::string_view expected);
  // Syntax error at the byte being looked at.
  void syntax_error(std::string_view message);
  // Record-rule error after the last byte consumed.
  void rule_error(std::string_view message);

  // The byte the reader is at (after the white space a `peek` skipped), and the input's end.
  const char* position() const noexcept { return pos_; }
  const char* input_end() const noexcept { return end_; }
  // Moves to `p`, a place of this input: past bytes its caller has read itself, or back to one
  // where a value begins. Errors after it still count lines from the input's start.
  void move_to(const char* p) noexcept { pos_ = p; }

  bool failed() const noexcept { return failed_; }
  const std::string& error() const noexcept { return error_; }
  std::string take_error() noexcept { return std::move(error_); }

 private:
  bool parse_string_body(std::string& scratch, std::string_view& view, bool validate);
  bool skip_string_body();
  bool parse_number_token(Number& out);
  bool skip_number_token();
  bool expect_ident(std::string_view rest);
  bool read_free_inner(nlohmann::json& out);
  void fail_at(std::size_t index, std::string_view message);
  std::size_t offset() const noexcept { return static_cast<std::size_t>(pos_ - begin_); }
  std::size_t size() const noexcept { return static_cast<std::size_t>(end_ - begin_); }

  const char* begin_;
  const char* pos_;
  const char* end_;
  bool check_utf8_;
  bool refuse_repeated_keys_ = false;
  bool failed_ = false;
  int depth_left_ = max_depth;
  std::string error_;
  std::string key_scratch_;
  std::string value_scratch_;
};

}  // namespace tw::json::detail
