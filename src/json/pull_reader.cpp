/*
 * Reads JSON straight from a byte range held between `begin_` and `end_`, with `pos_` as the one
 * cursor that the methods share. A caller steps through a container with object_next, colon and
 * array_next, takes scalars with the typed readers, and calls finish to make sure nothing follows
 * the last value. read_free builds a whole tree, while skip_value passes over a value and stores
 * nothing of it. Failures end in fail_at, which keeps the first message with its line and column,
 * and a false or -1 result then travels up to the caller.
 */
#include "json/pull_reader.hpp"
#include "json/plain_bytes.hpp"
#include "json/utf8.hpp"

#include <charconv>
#include <cstring>
#include <limits>
#include <vector>

#include "json/record.hpp"
#include "json/writer.hpp"

namespace tw::json::detail {

namespace {

// Shared by parse_string_body and skip_string_body, so a raw control character reads the same in a
// kept and in a skipped string.
constexpr std::string_view kControl = "control character (\\u0000-\\u001F) found while parsing a string";

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// Gives -1 for anything but a hex digit; callers must test for it before shifting the result into
// a code unit.
int hex_value(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Reads just the field that `kind` names, since parse_number_token sets no other.
std::string describe_number(const Number& n) {
  std::string s;
  switch (n.kind) {
    case Number::Kind::unsigned_int:
      s = "integer `" + std::to_string(n.u) + "`";
      break;
    case Number::Kind::negative_int:
      s = "integer `" + std::to_string(n.i) + "`";
      break;
    case Number::Kind::floating:
      s = "floating point `";
      append_f64(s, n.d);
      s += '`';
      break;
  }
  return s;
}

}  // namespace

// `index` is the number of input bytes up to and including the one at fault, so the column counts
// bytes from 1, not characters. The line is found by scanning from the start, a cost paid once, as
// parsing itself keeps no line count.
void PullReader::fail_at(std::size_t index, std::string_view message) {
  // The first error wins: callers further up may report again while unwinding, and that must not
  // replace the real cause.
  if (failed_) return;
  failed_ = true;
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t k = 0; k < index; ++k) {
    if (begin_[k] == '\n') {
      ++line;
      line_start = k + 1;
    }
  }
  // The fixed words take 17 bytes, which leaves 15 for the digits of both numbers before the
  // string has to grow.
  error_.reserve(message.size() + 32);
  error_.assign(message);
  error_ += " at line ";
  error_ += std::to_string(line);
  error_ += " column ";
  error_ += std::to_string(index - line_start);
}

// For a byte that was looked at but not consumed: the 1 added counts it in, and the cap keeps an
// error at the end of input from pointing past it. A wrong first byte gives offset 0 and so column
// 1.
void PullReader::syntax_error(std::string_view message) { fail_at(std::min(size(), offset() + 1), message); }

// For a fault found after its bytes were consumed: the offset already counts them. Choosing
// between this and syntax_error depends on whether `pos_` has passed the offending byte.
void PullReader::rule_error(std::string_view message) { fail_at(offset(), message); }

// Takes one level from the depth budget and must be paired with leave() once the container is
// closed. The level that would bring the budget to 0 is refused, so a budget of 3 allows two open
// containers. Callers enter before consuming the bracket, which makes the error point at the
// bracket itself.
bool PullReader::enter() {
  if (--depth_left_ == 0) {
    ++depth_left_;
    syntax_error("recursion limit exceeded");
    return false;
  }
  return true;
}

// Returns 1 with `key` set and the colon still to be read, 0 once `}` is consumed, -1 on failure.
// `first` must start out true for each object; it is what lets `{}` close and what makes a comma
// needed before later keys. `key` points into the input or into `key_scratch_`, so it must be
// copied if it has to outlive the reading of another key.
int PullReader::object_next(bool& first, std::string_view& key) {
  int c = peek();
  if (first) {
    first = false;
    if (c == '}') {
      bump();
      return 0;
    }
    if (c < 0) {
      syntax_error("EOF while parsing an object");
      return -1;
    }
  } else if (c == ',') {
    bump();
    c = peek();
    // The comma is already consumed, so a closing brace here is told apart from a normal end and
    // refused.
    if (c == '}') {
      syntax_error("trailing comma");
      return -1;
    }
    if (c < 0) {
      syntax_error("EOF while parsing a value");
      return -1;
    }
  } else if (c == '}') {
    bump();
    return 0;
  } else {
    syntax_error(c < 0 ? "EOF while parsing an object" : "expected `,` or `}`");
    return -1;
  }
  if (c != '"') {
    syntax_error("key must be a string");
    return -1;
  }
  bump();
  return parse_string_body(key_scratch_, key, check_utf8_) ? 1 : -1;
}

bool PullReader::colon() {
  const int c = peek();
  if (c == ':') {
    bump();
    return true;
  }
  syntax_error(c < 0 ? "EOF while parsing an object" : "expected `:`");
  return false;
}

// Returns 1 with the next value still unread, 0 once `]` is consumed, -1 on failure. With `first`
// true a leading comma is not looked for, so `[,1]` returns 1 here and fails in whatever reads the
// value.
int PullReader::array_next(bool& first) {
  int c = peek();
  if (c == ']') {
    bump();
    return 0;
  }
  if (first) {
    first = false;
    if (c < 0) {
      syntax_error("EOF while parsing a list");
      return -1;
    }
    return 1;
  }
  if (c == ',') {
    bump();
    c = peek();
    if (c == ']') {
      syntax_error("trailing comma");
      return -1;
    }
    if (c < 0) {
      syntax_error("EOF while parsing a value");
      return -1;
    }
    return 1;
  }
  syntax_error(c < 0 ? "EOF while parsing a list" : "expected `,` or `]`");
  return -1;
}

// Closes an array whose expected elements have all been read. A further element is an error, not
// something to skip: with two elements expected, `[1,2,3]` fails after the second comma with
// "trailing characters".
bool PullReader::array_end_record() {
  int c = peek();
  if (c == ']') {
    bump();
    return true;
  }
  if (c == ',') {
    bump();
    c = peek();
    syntax_error(c == ']' ? "trailing comma" : "trailing characters");
    return false;
  }
  syntax_error(c < 0 ? "EOF while parsing a list" : "trailing characters");
  return false;
}

// An earlier failure also gives false, so this one result tells whether the whole input was read
// without error.
bool PullReader::finish() {
  if (failed_) return false;
  if (peek() >= 0) {
    syntax_error("trailing characters");
    return false;
  }
  return true;
}

// After the opening quote. `view` points into the input when the string has
// no escapes, else into `scratch`.
bool PullReader::parse_string_body(std::string& scratch, std::string_view& view, bool validate) {
  // `start` marks the first byte not yet copied to `scratch`. For `a\nb` the escape appends "a"
  // and a newline, `start` moves to `b`, and the closing quote appends the rest.
  const char* start = pos_;
  bool escaped = false;
  for (;;) {
    const char* p = pos_;
    p += plain_prefix(p, static_cast<std::size_t>(end_ - p));
    if (p == end_) {
      pos_ = end_;
      fail_at(size(), "EOF while parsing a string");
      return false;
    }
    const char c = *p;
    if (c == '"') {
      if (escaped) {
        scratch.append(start, p);
        view = scratch;
      } else {
        view = std::string_view(start, static_cast<std::size_t>(p - start));
      }
      pos_ = p + 1;
      // Checked over the finished text, after the closing quote is consumed, so the reported
      // column is that of the quote and not of the bad byte.
      if (validate && !tw::json::is_valid_utf8(view)) {
        rule_error("invalid unicode code point");
        return false;
      }
      return true;
    }
    if (c != '\\') {
      pos_ = p + 1;
      rule_error(kControl);
      return false;
    }
    // `scratch` is cleared at the first escape and not before, so a string without escapes costs
    // no copy and leaves the buffer's old content alone.
    if (!escaped) {
      scratch.clear();
      escaped = true;
    }
    scratch.append(start, p);
    pos_ = p + 1;
    if (pos_ == end_) {
      fail_at(size(), "EOF while parsing a string");
      return false;
    }
    const char e = *pos_++;
    switch (e) {
      case '"': scratch += '"'; break;
      case '\\': scratch += '\\'; break;
      case '/': scratch += '/'; break;
      case 'b': scratch += '\b'; break;
      case 'f': scratch += '\f'; break;
      case 'n': scratch += '\n'; break;
      case 'r': scratch += '\r'; break;
      case 't': scratch += '\t'; break;
      case 'u': {
        auto hex4 = [&](std::uint32_t& n) {
          // Fewer than four bytes left counts as the end of input, even when one of those left is
          // no hex digit.
          if (end_ - pos_ < 4) {
            pos_ = end_;
            fail_at(size(), "EOF while parsing a string");
            return false;
          }
          n = 0;
          for (int k = 0; k < 4; ++k) {
            const int h = hex_value(pos_[k]);
            if (h < 0) {
              // Steps over all four digits whichever one is bad, so the column is that of the
              // escape's last byte.
              pos_ += 4;
              rule_error("invalid escape");
              return false;
            }
            n = (n << 4) | static_cast<std::uint32_t>(h);
          }
          pos_ += 4;
          return true;
        };
        std::uint32_t n = 0;
        if (!hex4(n)) return false;
        // A low surrogate may only come second in a pair; one met first stands for no character.
        if (n >= 0xDC00 && n <= 0xDFFF) {
          rule_error("lone leading surrogate in hex escape");
          return false;
        }
        if (n >= 0xD800 && n <= 0xDBFF) {
          for (char want : {'\\', 'u'}) {
            if (pos_ == end_) {
              fail_at(size(), "EOF while parsing a string");
              return false;
            }
            if (*pos_++ != want) {
              rule_error("unexpected end of hex escape");
              return false;
            }
          }
          std::uint32_t n2 = 0;
          if (!hex4(n2)) return false;
          if (n2 < 0xDC00 || n2 > 0xDFFF) {
            rule_error("lone leading surrogate in hex escape");
            return false;
          }
          n = (((n - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000;
        }
        append_utf8(scratch, n);
        break;
      }
      default:
        rule_error("invalid escape");
        return false;
    }
    start = pos_;
  }
}

// Strings inside skipped values: syntax only, no UTF-8 or surrogate checks.
bool PullReader::skip_string_body() {
  // Follows the same path as parse_string_body, with the same messages, but needs no run start and
  // no buffer because nothing is kept. The two must accept the same set of escapes.
  for (;;) {
    const char* p = pos_;
    p += plain_prefix(p, static_cast<std::size_t>(end_ - p));
    if (p == end_) {
      pos_ = end_;
      fail_at(size(), "EOF while parsing a string");
      return false;
    }
    pos_ = p + 1;
    if (*p == '"') return true;
    if (*p != '\\') {
      rule_error(kControl);
      return false;
    }
    if (pos_ == end_) {
      fail_at(size(), "EOF while parsing a string");
      return false;
    }
    const char e = *pos_++;
    switch (e) {
      case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
        break;
      case 'u':
        if (end_ - pos_ < 4) {
          pos_ = end_;
          fail_at(size(), "EOF while parsing a string");
          return false;
        }
        for (int k = 0; k < 4; ++k) {
          if (hex_value(pos_[k]) < 0) {
            pos_ += 4;
            rule_error("invalid escape");
            return false;
          }
        }
        pos_ += 4;
        break;
      default:
        rule_error("invalid escape");
        return false;
    }
  }
}

// The caller has consumed the first letter, hence "rue" and "ull". What comes after the word is
// not looked at: in `truex` the `x` is left for the next read to refuse.
bool PullReader::expect_ident(std::string_view rest) {
  for (const char want : rest) {
    if (pos_ == end_) {
      fail_at(size(), "EOF while parsing a value");
      return false;
    }
    if (*pos_++ != want) {
      rule_error("expected ident");
      return false;
    }
  }
  return true;
}

// At "-" or a digit. Integers within 64 bits stay exact; anything with a
// fraction, an exponent or beyond 64 bits becomes a double, and "-0" too.
bool PullReader::parse_number_token(Number& out) {
  const char* start = pos_;
  const bool negative = *pos_ == '-';
  if (negative) ++pos_;
  if (pos_ == end_) {
    fail_at(size(), "EOF while parsing a value");
    return false;
  }
  std::uint64_t mantissa = 0;
  bool overflow = false;
  const char* int_begin = pos_;
  if (*pos_ == '0') {
    // A leading zero must stand alone: `0` and `0.5` pass, `01` fails at the `1`.
    ++pos_;
    if (pos_ != end_ && is_digit(*pos_)) {
      syntax_error("invalid number");
      return false;
    }
  } else if (is_digit(*pos_)) {
    while (pos_ != end_ && is_digit(*pos_)) {
      const auto d = static_cast<std::uint64_t>(*pos_ - '0');
      if (!overflow) {
        // Tests before multiplying, so `mantissa` can't wrap. For 18446744073709551615 the last
        // step compares 1844674407370955161 with (max - 5) / 10, which is equal, and it stays
        // exact; one more in the last digit sets `overflow`. The remaining digits are still
        // consumed, as the token has to be passed whole.
        if (mantissa > (std::numeric_limits<std::uint64_t>::max() - d) / 10) overflow = true;
        else mantissa = mantissa * 10 + d;
      }
      ++pos_;
    }
  } else {
    ++pos_;
    rule_error("invalid number");
    return false;
  }
  const char* int_end = pos_;
  bool floating = overflow;
  const char* frac_begin = nullptr;
  const char* frac_end = nullptr;
  if (pos_ != end_ && *pos_ == '.') {
    ++pos_;
    if (pos_ == end_) {
      fail_at(size(), "EOF while parsing a value");
      return false;
    }
    if (!is_digit(*pos_)) {
      syntax_error("invalid number");
      return false;
    }
    frac_begin = pos_;
    while (pos_ != end_ && is_digit(*pos_)) ++pos_;
    frac_end = pos_;
    floating = true;
  }
  long long exponent = 0;
  if (pos_ != end_ && (*pos_ == 'e' || *pos_ == 'E')) {
    ++pos_;
    bool exp_negative = false;
    if (pos_ != end_ && (*pos_ == '+' || *pos_ == '-')) {
      exp_negative = *pos_ == '-';
      ++pos_;
    }
    if (pos_ == end_) {
      fail_at(size(), "EOF while parsing a value");
      return false;
    }
    if (!is_digit(*pos_)) {
      ++pos_;
      rule_error("invalid number");
      return false;
    }
    while (pos_ != end_ && is_digit(*pos_)) {
      // Stops growing once it reaches 1000000000, so a long run of exponent digits can't overflow;
      // the value stays below 10^10. It serves just to tell overflow from underflow further down,
      // for which that is plenty.
      if (exponent < 1000000000LL) exponent = exponent * 10 + (*pos_ - '0');
      ++pos_;
    }
    if (exp_negative) exponent = -exponent;
    floating = true;
  }
  if (!floating) {
    if (!negative) {
      out.kind = Number::Kind::unsigned_int;
      out.u = mantissa;
    } else if (mantissa == 0 || mantissa > (std::uint64_t{1} << 63)) {
      out.kind = Number::Kind::floating;
      out.d = -static_cast<double>(mantissa);
    } else {
      out.kind = Number::Kind::negative_int;
      // 2^63 has no positive int64, so negating it after the cast would overflow; the minimum is
      // given directly.
      out.i = mantissa == (std::uint64_t{1} << 63) ? std::numeric_limits<std::int64_t>::min()
                                                   : -static_cast<std::int64_t>(mantissa);
    }
    return true;
  }
  out.kind = Number::Kind::floating;
  // Converts the token from its sign on, and not from `mantissa`, which is incomplete after an
  // overflow. The grammar was checked above, as from_chars by itself takes forms that JSON
  // forbids, such as `01` or `inf`.
  const auto [p, ec] = std::from_chars(start, pos_, out.d);
  (void)p;
  // from_chars gives this one code for too large and too small and leaves `out.d` unset. `1e400`
  // has magnitude 1 + 400 = 401 and is refused; `1e-400` has 1 - 400 = -399 and becomes zero with
  // its sign kept. For `0.001e-400` the two zeros after the point give -402.
  if (ec == std::errc::result_out_of_range) {
    // Tell overflow from underflow by the decimal exponent of the first
    // significant digit.
    long long magnitude;
    if (*int_begin != '0') {
      magnitude = static_cast<long long>(int_end - int_begin) + exponent;
    } else {
      long long zeros = 0;
      const char* q = frac_begin;
      while (q != nullptr && q != frac_end && *q == '0') ++q, ++zeros;
      magnitude = exponent - zeros;
    }
    if (magnitude > 0) {
      rule_error("number out of range");
      return false;
    }
    out.d = negative ? -0.0 : 0.0;
  } else if (ec != std::errc{}) {
    rule_error("invalid number");
    return false;
  }
  return true;
}

// The grammar of parse_number_token without the value: a number too large for a double fails there
// but passes here. A change to the accepted form has to be made in both.
bool PullReader::skip_number_token() {
  if (*pos_ == '-') ++pos_;
  if (pos_ == end_) {
    fail_at(size(), "EOF while parsing a value");
    return false;
  }
  if (*pos_ == '0') {
    ++pos_;
    if (pos_ != end_ && is_digit(*pos_)) {
      syntax_error("invalid number");
      return false;
    }
  } else if (is_digit(*pos_)) {
    while (pos_ != end_ && is_digit(*pos_)) ++pos_;
  } else {
    ++pos_;
    rule_error("invalid number");
    return false;
  }
  if (pos_ != end_ && *pos_ == '.') {
    ++pos_;
    if (pos_ == end_) {
      fail_at(size(), "EOF while parsing a value");
      return false;
    }
    if (!is_digit(*pos_)) {
      syntax_error("invalid number");
      return false;
    }
    while (pos_ != end_ && is_digit(*pos_)) ++pos_;
  }
  if (pos_ != end_ && (*pos_ == 'e' || *pos_ == 'E')) {
    ++pos_;
    if (pos_ != end_ && (*pos_ == '+' || *pos_ == '-')) ++pos_;
    if (pos_ == end_) {
      fail_at(size(), "EOF while parsing a value");
      return false;
    }
    if (!is_digit(*pos_)) {
      ++pos_;
      rule_error("invalid number");
      return false;
    }
    while (pos_ != end_ && is_digit(*pos_)) ++pos_;
  }
  return true;
}

// `out` itself serves as the scratch buffer, so after a failure it may hold part of the text.
bool PullReader::read_string(std::string& out, std::string_view expected) {
  if (peek() != '"') {
    fail_invalid_type(expected);
    return false;
  }
  bump();
  std::string_view view;
  if (!parse_string_body(out, view, check_utf8_)) return false;
  // With escapes the view already points at `out`, and there is nothing to copy; otherwise it
  // points into the input.
  if (view.data() != out.data()) out.assign(view);
  return true;
}

// `out` is set before the rest of the word is checked, so it means nothing when false is returned.
bool PullReader::read_bool(bool& out) {
  const int c = peek();
  if (c == 't') {
    bump();
    out = true;
    return expect_ident("rue");
  }
  if (c == 'f') {
    bump();
    out = false;
    return expect_ident("alse");
  }
  fail_invalid_type("a boolean");
  return false;
}

bool PullReader::read_number(Number& out, std::string_view expected) {
  const int c = peek();
  if (c == '-' || (c >= '0' && c <= '9')) return parse_number_token(out);
  fail_invalid_type(expected);
  return false;
}

// Returns 1 for a null that was consumed, -1 for a broken one, and 0 for another kind of value,
// which is left in place for the next reader.
int PullReader::try_null() {
  if (peek() != 'n') return 0;
  bump();
  return expect_ident("ull") ? 1 : -1;
}

// Reads the unexpected scalar to name it in the message. If that scalar is itself malformed, its
// own error stands and the type error is dropped. Arrays and objects are named by their bracket
// and not read.
void PullReader::fail_invalid_type(std::string_view expected) {
  const int c = peek();
  std::string found;
  switch (c) {
    case -1:
      syntax_error("EOF while parsing a value");
      return;
    case 'n':
      bump();
      if (!expect_ident("ull")) return;
      found = "null";
      break;
    case 't':
      bump();
      if (!expect_ident("rue")) return;
      found = "boolean `true`";
      break;
    case 'f':
      bump();
      if (!expect_ident("alse")) return;
      found = "boolean `false`";
      break;
    case '"': {
      bump();
      std::string_view view;
      if (!parse_string_body(value_scratch_, view, check_utf8_)) return;
      found = "string ";
      append_quoted(found, utf8_prefix(view, kMessageExcerptBytes));
      // Marks the text as cut, so a long string is not mistaken for the whole value.
      if (view.size() > kMessageExcerptBytes) found += "\xE2\x80\xA6";
      break;
    }
    case '[':
      found = "sequence";
      break;
    case '{':
      found = "map";
      break;
    default:
      if (c == '-' || (c >= '0' && c <= '9')) {
        Number n;
        if (!parse_number_token(n)) return;
        found = describe_number(n);
        break;
      }
      syntax_error("expected value");
      return;
  }
  std::string message = "invalid type: ";
  message += found;
  message += ", expected ";
  message += expected;
  rule_error(message);
}

bool PullReader::read_free(nlohmann::json& out) { return read_free_inner(out); }

// Recursion is bounded by the depth budget.
bool PullReader::read_free_inner(nlohmann::json& out) {
  const int c = peek();
  switch (c) {
    case -1:
      syntax_error("EOF while parsing a value");
      return false;
    case 'n':
      bump();
      out = nullptr;
      return expect_ident("ull");
    case 't':
      bump();
      out = true;
      return expect_ident("rue");
    case 'f':
      bump();
      out = false;
      return expect_ident("alse");
    case '"': {
      bump();
      std::string_view view;
      if (!parse_string_body(value_scratch_, view, check_utf8_)) return false;
      out = std::string(view);
      return true;
    }
    case '[': {
      if (!enter()) return false;
      bump();
      out = nlohmann::json::array();
      bool first = true;
      for (;;) {
        const int k = array_next(first);
        if (k < 0) return false;
        if (k == 0) break;
        // The element is added first and then filled in place. The reference stays good because
        // the nested call appends to the element, not to this array.
        out.push_back(nullptr);
        if (!read_free_inner(out.back())) return false;
      }
      // Reached on success alone: a failed reader keeps its error, and the levels still taken are
      // not given back.
      leave();
      return true;
    }
    case '{': {
      if (!enter()) return false;
      bump();
      out = nlohmann::json::object();
      bool first = true;
      std::string_view key;
      for (;;) {
        const int k = object_next(first, key);
        if (k < 0) return false;
        if (k == 0) break;
        // The view may lie in `key_scratch_`, which a key with escapes inside the nested value
        // would overwrite, so the key is copied before the value is read.
        std::string owned(key);
        // Tested before the value is read, so the error points at the repeated key.
        if (refuse_repeated_keys_ && out.contains(owned)) {
          rule_error(duplicate_field(owned));
          return false;
        }
        if (!colon()) return false;
        nlohmann::json value;
        if (!read_free_inner(value)) return false;
        out[std::move(owned)] = std::move(value);  // unless refused, a repeated key keeps its last value
      }
      leave();
      return true;
    }
    default:
      if (c == '-' || (c >= '0' && c <= '9')) {
        Number n;
        if (!parse_number_token(n)) return false;
        switch (n.kind) {
          case Number::Kind::unsigned_int: out = n.u; break;
          case Number::Kind::negative_int: out = n.i; break;
          case Number::Kind::floating: out = n.d; break;
        }
        return true;
      }
      syntax_error("expected value");
      return false;
  }
}

// Skipped values are only checked for syntax; a comma before a closing
// bracket reads as a missing value or key there, as the skipping is done
// without the per-kind readers.
bool PullReader::skip_value() {
  // One byte per open container takes the place of a recursive call, so skipping neither uses call
  // stack per level nor draws on the depth budget. In `{"a":[1]}` it holds `{[` while the 1 is
  // read, then shrinks with each closing bracket.
  std::vector<char> open;  // containers entered, innermost last
  for (;;) {
    // A value starts here.
    const int c = peek();
    bool descended = false;
    switch (c) {
      case -1:
        syntax_error("EOF while parsing a value");
        return false;
      case '"':
        bump();
        if (!skip_string_body()) return false;
        break;
      case 'n':
        bump();
        if (!expect_ident("ull")) return false;
        break;
      case 't':
        bump();
        if (!expect_ident("rue")) return false;
        break;
      case 'f':
        bump();
        if (!expect_ident("alse")) return false;
        break;
      case '[': {
        bump();
        const int n = peek();
        // An empty container is a complete value by itself and is never pushed; the code that
        // follows a value then deals with it as with a scalar.
        if (n == ']') {
          bump();
          break;
        }
        if (n < 0) {
          syntax_error("EOF while parsing a list");
          return false;
        }
        open.push_back('[');
        descended = true;
        break;
      }
      case '{': {
        bump();
        const int n = peek();
        if (n == '}') {
          bump();
          break;
        }
        if (n < 0) {
          syntax_error("EOF while parsing an object");
          return false;
        }
        if (n != '"') {
          syntax_error("key must be a string");
          return false;
        }
        // The first key and its colon are consumed here, so the outer loop resumes at the member's
        // value.
        bump();
        if (!skip_string_body() || !colon()) return false;
        open.push_back('{');
        descended = true;
        break;
      }
      default:
        if (c == '-' || (c >= '0' && c <= '9')) {
          if (!skip_number_token()) return false;
          break;
        }
        syntax_error("expected value");
        return false;
    }
    if (descended) continue;
    // After a value: close finished containers until one takes another value.
    for (;;) {
      // No container is left open, so the value just passed was the one asked for.
      if (open.empty()) return true;
      int n = peek();
      if (open.back() == '[') {
        if (n == ']') {
          bump();
          open.pop_back();
          continue;
        }
        if (n != ',') {
          syntax_error(n < 0 ? "EOF while parsing a list" : "expected `,` or `]`");
          return false;
        }
        bump();  // the next value is parsed as such, so "[1,]" fails at "]" as a missing value
        break;
      }
      if (n == '}') {
        bump();
        open.pop_back();
        continue;
      }
      if (n != ',') {
        syntax_error(n < 0 ? "EOF while parsing an object" : "expected `,` or `}`");
        return false;
      }
      bump();
      n = peek();
      if (n != '"') {
        syntax_error(n < 0 ? "EOF while parsing an object" : "key must be a string");
        return false;
      }
      // Later keys are consumed here, as the first was on entry, and the outer loop again starts
      // at a value.
      bump();
      if (!skip_string_body() || !colon()) return false;
      break;
    }
  }
}

// Accepts a variant as a plain string or as an object with that one name and a null, so `"x"` and
// `{"x":null}` give the same index. `index` is a position in `names`, and is npos after an unknown
// name.
bool PullReader::read_enum(std::span<const std::string_view> names, std::size_t& index) {
  int c = peek();
  if (c == '"') {
    bump();
    std::string_view view;
    if (!parse_string_body(value_scratch_, view, check_utf8_)) return false;
    index = find_key(names, view);
    if (index == npos) {
      rule_error(unknown_variant(view, names));
      return false;
    }
    return true;
  }
  if (c != '{') {
    syntax_error(c < 0 ? "EOF while parsing a value" : "expected value");
    return false;
  }
  // The object form counts as a level of nesting, like other containers that are entered.
  if (!enter()) return false;
  bump();
  c = peek();
  if (c != '"') {
    if (c < 0) syntax_error("EOF while parsing a value");
    else if (c == '}') syntax_error("expected value");
    else syntax_error("key must be a string");
    return false;
  }
  bump();
  std::string_view view;
  if (!parse_string_body(key_scratch_, view, check_utf8_)) return false;
  index = find_key(names, view);
  // Looked up before the colon and the payload are read, so an unknown name is reported ahead of a
  // wrong payload.
  if (index == npos) {
    rule_error(unknown_variant(view, names));
    return false;
  }
  if (!colon()) return false;
  if (peek() == 'n') {
    bump();
    if (!expect_ident("ull")) return false;
  } else {
    fail_invalid_type("unit");
    return false;
  }
  c = peek();
  // One name is all the object may hold; a comma here fails just as other bytes do.
  if (c == '}') {
    bump();
    leave();
    return true;
  }
  rule_error(c < 0 ? "EOF while parsing an object" : "expected value");
  return false;
}

}  // namespace tw::json::detail

namespace tw::json {

// Accepts exactly the well-formed sequences; empty text is valid. Blocks of plain ASCII are passed
// quickly, and a byte of 0x80 or more is checked as the lead of one sequence before the fast loops
// get another try.
bool is_valid_utf8(std::string_view s) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p != end) {
    // ASCII runs are the common case: 32 bytes a step while they last (a registry of hundreds
    // of megabytes is checked whole on every read).
    while (end - p >= 32) {
      std::uint64_t w[4];
      std::memcpy(w, p, 32);
      // A high bit in one of the 32 bytes survives the OR and ends the run; the 8-byte loop then
      // gets closer to that byte. The copy through memcpy allows `p` to be unaligned.
      if ((w[0] | w[1] | w[2] | w[3]) & 0x8080808080808080ULL) break;
      p += 32;
    }
    while (end - p >= 8) {
      std::uint64_t w;
      std::memcpy(&w, p, 8);
      if (w & 0x8080808080808080ULL) break;
      p += 8;
    }
    if (p == end) break;
    const unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    std::size_t need;
    // Bounds for the second byte, narrowed for four leads: E0 and F0 raise `lo` to refuse overlong
    // forms, ED lowers `hi` to keep surrogates out, F4 lowers it to stop at 0x10FFFF. C0, C1, F5
    // and above, and a continuation byte in lead position fall through to false.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) need = 1;
    else if (c == 0xE0) need = 2, lo = 0xA0;
    else if (c == 0xED) need = 2, hi = 0x9F;
    else if (c >= 0xE1 && c <= 0xEF) need = 2;
    else if (c == 0xF0) need = 3, lo = 0x90;
    else if (c >= 0xF1 && c <= 0xF3) need = 3;
    else if (c == 0xF4) need = 3, hi = 0x8F;
    else return false;
    // The bytes left include the lead, so they must exceed `need`: a text ending in E2 82 has 2
    // left and needs 2 more after the lead, and fails. This has to come before `p[1]` is read.
    if (static_cast<std::size_t>(end - p) <= need) return false;
    if (p[1] < lo || p[1] > hi) return false;
    // Starts at the third byte, since the second was held to its narrower range above.
    for (std::size_t k = 2; k <= need; ++k)
      if (p[k] < 0x80 || p[k] > 0xBF) return false;
    p += need + 1;
  }
  return true;
}

}  // namespace tw::json
