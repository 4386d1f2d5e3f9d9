/*
 * Builds JSON text by appending to the writer's one string, compact or with a two-space indent. A
 * stack of flags, one per open container, records whether its next member is the first, and
 * `after_key_` tells `before_value` that the separator is already written. Calls must therefore
 * follow document order: begin, then values (each after its key in an object), then the matching
 * end. While a StreamingScope lives on the thread, `key`, `end_array` and `raw_value` also pass
 * gathered text to its sink and empty the string.
 */
#include "json/writer.hpp"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#include "json/plain_bytes.hpp"
#include "json/record_stream.hpp"

namespace tw::json::detail {

namespace {

// The writer of this thread that streams, if any (json/record_stream.hpp). Kept here rather than
// in the writer, so the writer every record instantiates stays as it is.
struct Streaming {
  const Writer* writer = nullptr;
  TextSink sink = nullptr;
  void* context = nullptr;
  std::size_t piece = 0;
  // Sticky: once set, the sink is not called again in this scope.
  bool failed = false;
};
thread_local Streaming streaming;

// Between values: hands the writer's text over once a piece has gathered.
void hand_over_if_full(const Writer* writer, std::string& out) {
  // The writer is compared so that a second writer used on the same thread meanwhile keeps its own
  // text whole.
  if (streaming.writer != writer || out.size() < streaming.piece) return;
  if (!streaming.failed && !streaming.sink(streaming.context, out)) streaming.failed = true;
  // Emptied after a refusal too: the rest of the record is still written, and its text must not
  // pile up in memory.
  out.clear();
}

// Lays out the shortest round-trip digits: plain while the decimal exponent
// stays within `plain_limit` digits, exponent form beyond ("1e20", "1.5e-7").
template <class F>
void append_shortest(std::string& out, F v, int plain_limit) {
  char buf[64];
  // The overload for F picks the digits, so a float 0.1 gives "0.1" and not the longer digits of
  // its double value.
  const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  const char* p = buf;
  const char* end = res.ptr;
  if (*p == '-') {
    out += '-';
    ++p;
  }
  char digits[32];
  int length = 0;
  while (p != end && *p != 'e') {
    if (*p != '.') digits[length++] = *p;
    ++p;
  }
  int e = 0;
  if (p != end) {
    ++p;  // 'e'
    // from_chars accepts a minus sign but no plus, and would leave `e` at 0 for "+20".
    if (p != end && *p == '+') ++p;
    std::from_chars(p, end, e);
  }
  // Trailing zeros of the mantissa ("1.000e5" does not occur, but "0e+00" does).
  while (length > 1 && digits[length - 1] == '0') --length;
  // The sign is already out, so negative zero becomes "-0.0".
  if (length == 1 && digits[0] == '0') {
    out += "0.0";
    return;
  }
  const int kk = e + 1;        // 10^(kk-1) <= |v| < 10^kk
  const int k = kk - length;   // exponent of the last digit
  // Whole number: 1200 has digits "12", kk 4 and k 2, giving "1200.0". The ".0" keeps it readable
  // as a floating-point value.
  if (k >= 0 && kk <= plain_limit) {
    out.append(digits, static_cast<std::size_t>(length));
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= plain_limit) {
    out.append(digits, static_cast<std::size_t>(kk));
    out += '.';
    out.append(digits + kk, static_cast<std::size_t>(length - kk));
  } else if (kk > -5 && kk <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out.append(digits, static_cast<std::size_t>(length));
  } else {
    out += digits[0];
    if (length > 1) {
      out += '.';
      out.append(digits + 1, static_cast<std::size_t>(length - 1));
    }
    out += 'e';
    char eb[16];
    const auto er = std::to_chars(eb, eb + sizeof eb, kk - 1);
    out.append(eb, er.ptr);
  }
}

constexpr char kHex[] = "0123456789abcdef";

}  // namespace

// Non-finite values get a spelling here that is not JSON, unlike `Writer::f64`, which writes null.
// With the limit of 16, 1e15 is written out in full and 1e16 in exponent form.
void append_f64(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += std::isnan(v) ? "NaN" : (v < 0 ? "-inf" : "inf");
    return;
  }
  append_shortest(out, v, 16);
}

void append_f32(std::string& out, float v) {
  if (!std::isfinite(v)) {
    out += std::isnan(v) ? "NaN" : (v < 0 ? "-inf" : "inf");
    return;
  }
  append_shortest(out, v, 13);
}

void append_quoted(std::string& out, std::string_view s) {
  const std::size_t plain = plain_prefix(s.data(), s.size());
  if (plain == s.size()) {
    // One growth of the buffer, no filling before the copy.
    // The size handed to the operation may be the new capacity (libstdc++ 12): ours is used.
    const std::size_t at = out.size();
    const std::size_t size = at + s.size() + 2;
    out.resize_and_overwrite(size, [&](char* p, std::size_t) {
      p[at] = '"';
      std::memcpy(p + at + 1, s.data(), s.size());
      p[size - 1] = '"';
      return size;
    });
    return;
  }
  out.reserve(out.size() + s.size() + 2);
  out += '"';
  out.append(s.data(), plain);
  const char* p = s.data() + plain;
  const char* end = s.data() + s.size();
  // Start of the bytes scanned but not yet copied; they go out in one append when an escape or the
  // end is reached.
  const char* run = p;
  for (; p != end; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    // Bytes from 0x80 up pass unchanged, so UTF-8 text is neither escaped nor checked here.
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(run, p);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
    run = p + 1;
  }
  out.append(run, end);
  out += '"';
}

void Writer::newline_indent(std::size_t level) {
  out_ += '\n';
  out_.append(level * 2, ' ');
}

void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  // A value outside any container takes no separator or line break.
  if (first_.empty()) return;
  if (first_.back()) first_.back() = false;
  else out_ += ',';
  if (pretty_) newline_indent(first_.size());
}

StreamingScope::StreamingScope(Writer& writer, TextSink sink, void* context, std::size_t piece) {
  streaming = Streaming{&writer, sink, context, piece, false};
}
// Resets the thread's one slot, so scopes must not overlap on a thread. Text not yet handed over
// stays in the writer for the caller to take.
StreamingScope::~StreamingScope() { streaming = Streaming{}; }
bool StreamingScope::ok() const { return !streaming.failed; }

// Needs an open object, as it reads the top flag. It writes the separator itself and sets
// `after_key_`, so the value that follows adds none.
void Writer::key(std::string_view k) {
  // Must come before the buffer's size is read below, since it may empty the buffer.
  hand_over_if_full(this, out_);
  const bool first = first_.back();
  first_.back() = false;
  after_key_ = true;
  if (plain_prefix(k.data(), k.size()) != k.size()) {
    if (!first) out_ += ',';
    if (pretty_) newline_indent(first_.size());
    append_quoted(out_, k);
    out_ += pretty_ ? ": " : ":";
    return;
  }
  // Separator, line break, indent, the quoted key and its colon, put in at once: records write
  // millions of keys.
  const std::size_t indent = pretty_ ? 2 * first_.size() : 0;
  const std::size_t at = out_.size();
  // The 3 is two quotes and the colon. A second key "id" at depth one, pretty, takes 1 + 3 + 2 + 3
  // + 1 = 10 bytes.
  const std::size_t length = (first ? 0 : 1) + (pretty_ ? 1 + indent : 0) + k.size() + 3 + (pretty_ ? 1 : 0);
  out_.resize_and_overwrite(at + length, [&](char* p, std::size_t) {
    char* q = p + at;
    if (!first) *q++ = ',';
    if (pretty_) {
      *q++ = '\n';
      std::memset(q, ' ', indent);
      q += indent;
    }
    *q++ = '"';
    std::memcpy(q, k.data(), k.size());
    q += k.size();
    *q++ = '"';
    *q++ = ':';
    if (pretty_) *q++ = ' ';
    return at + length;
  });
}

void Writer::begin_object() {
  before_value();
  out_ += '{';
  first_.push_back(true);
}

void Writer::end_object() {
  const bool empty = first_.back();
  first_.pop_back();
  // The flag is popped first, so the closing brace lines up with the line that opened the object;
  // an empty one stays "{}".
  if (!empty && pretty_) newline_indent(first_.size());
  out_ += '}';
}

void Writer::begin_array() {
  before_value();
  out_ += '[';
  first_.push_back(true);
}

void Writer::end_array() {
  // Arrays of plain values have no keys to trigger a hand-over, so their text is checked here.
  hand_over_if_full(this, out_);
  const bool empty = first_.back();
  first_.pop_back();
  if (!empty && pretty_) newline_indent(first_.size());
  out_ += ']';
}

void Writer::string(std::string_view s) {
  before_value();
  append_quoted(out_, s);
}

void Writer::boolean(bool b) {
  before_value();
  out_ += b ? "true" : "false";
}

void Writer::null() {
  before_value();
  out_ += "null";
}

void Writer::u64(std::uint64_t v) {
  before_value();
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
}

void Writer::i64(std::int64_t v) {
  before_value();
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
}

// The text goes in as it stands, neither checked nor indented again, so it must be one complete
// JSON value.
void Writer::raw_value(std::string_view text) {
  before_value();
  // A streaming writer hands a long text straight to its sink rather than copying it first.
  if (streaming.writer == this && text.size() >= streaming.piece / 4) {
    // The gathered text, including the separator just added, has to reach the sink before the long
    // text to keep the order.
    if (!streaming.failed && !out_.empty() && !streaming.sink(streaming.context, out_)) streaming.failed = true;
    out_.clear();
    if (!streaming.failed && !streaming.sink(streaming.context, text)) streaming.failed = true;
    return;
  }
  out_.append(text);
}

void Writer::f32(float v) {
  before_value();
  if (!std::isfinite(v)) {
    out_ += "null";
    return;
  }
  const auto bits = std::bit_cast<std::uint32_t>(v);
  // Repeated equal values reuse the last text. Comparing bits rather than values keeps 0.0 and
  // -0.0 apart; an empty text means nothing is stored yet.
  if (last_f32_text_.empty() || bits != last_f32_bits_) {
    last_f32_text_.clear();
    append_shortest(last_f32_text_, v, 13);
    last_f32_bits_ = bits;
  }
  out_ += last_f32_text_;
}

void Writer::f64(double v) {
  before_value();
  if (!std::isfinite(v)) out_ += "null";
  else append_shortest(out_, v, 16);
}

// Recurses once per nesting level. Binary and discarded values have no JSON text and become null.
void Writer::value(const nlohmann::json& v) {
  using T = nlohmann::json::value_t;
  switch (v.type()) {
    case T::null:
    case T::discarded:
    case T::binary:
      null();
      return;
    case T::boolean:
      boolean(v.get<bool>());
      return;
    case T::number_integer:
      i64(v.get<std::int64_t>());
      return;
    // Kept apart from signed integers, since values above the int64 maximum would not survive
    // `i64`.
    case T::number_unsigned:
      u64(v.get<std::uint64_t>());
      return;
    case T::number_float:
      f64(v.get<double>());
      return;
    case T::string:
      string(v.get_ref<const std::string&>());
      return;
    case T::array:
      begin_array();
      for (const auto& e : v) value(e);
      end_array();
      return;
    case T::object:
      begin_object();
      for (auto it = v.begin(); it != v.end(); ++it) {
        key(it.key());
        value(it.value());
      }
      end_object();
      return;
  }
}

}  // namespace tw::json::detail
