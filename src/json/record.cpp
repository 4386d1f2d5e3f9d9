/*
 * Builds the error messages, range-checks numbers, stores undeclared members and parses or prints
 * free JSON values for the record templates. Reading has two parallel paths. The functions that
 * take a PullReader report through its rule_error, so the message stays in the reader, while those
 * that take a json value put the message in err. Both paths build their messages with the same
 * helpers, so a bad value gets the same wording either way. An unknown member's bytes are first
 * skipped and then parsed again by a second reader before being stored.
 */
#include "json/record.hpp"
#include "json/utf8.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace tw::json {

namespace detail {

namespace {

// One name gives "`a`", two give "`a` or `b`", and three or more give "one of `a`, `b`, `c`". An
// empty list would fall into the last branch and leave a bare "one of ", so both callers test for
// empty first and use their own wording.
std::string backquoted_list(std::span<const std::string_view> names) {
  std::string s;
  auto quoted = [&](std::string_view n) {
    s += '`';
    s += n;
    s += '`';
  };
  if (names.size() == 1) {
    quoted(names[0]);
  } else if (names.size() == 2) {
    quoted(names[0]);
    s += " or ";
    quoted(names[1]);
  } else {
    s += "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i) s += ", ";
      quoted(names[i]);
    }
  }
  return s;
}

std::string in_backquotes(std::string_view prefix, std::string_view text) {
  std::string s;
  s.reserve(prefix.size() + text.size() + 2);
  s += prefix;
  s += '`';
  s += text;
  s += '`';
  return s;
}

std::string float_text(double d) {
  std::string s;
  append_f64(s, d);
  return s;
}

std::string found_message(std::string_view form, std::string_view found, std::string_view expected) {
  std::string s;
  s.reserve(form.size() + found.size() + expected.size() + 12);
  s += form;
  s += ": ";
  s += found;
  s += ", expected ";
  s += expected;
  return s;
}

// Signed and unsigned values have separate overloads so that 18446744073709551615 prints as itself
// and not as -1.
std::string integer_found(std::uint64_t u) { return in_backquotes("integer ", std::to_string(u)); }
std::string integer_found(std::int64_t i) { return in_backquotes("integer ", std::to_string(i)); }
std::string float_found(double d) { return in_backquotes("floating point ", float_text(d)); }

}  // namespace

std::string expecting_struct(const RecordInfo& info) {
  std::string s = "struct ";
  s += info.name;
  return s;
}

// Names the size of the array form, so object-only fields are not counted. With elements == 1 the
// text ends "with 1 element", otherwise "with N elements".
std::string expecting_elements(const RecordInfo& info) {
  std::string s = expecting_struct(info);
  s += " with ";
  s += std::to_string(info.elements);
  s += info.elements == 1 ? " element" : " elements";
  return s;
}

std::string missing_field(std::string_view key) { return in_backquotes("missing field ", key); }

std::string duplicate_field(std::string_view key) { return in_backquotes("duplicate field ", key); }

std::string unknown_field(std::string_view key, std::span<const std::string_view> keys) {
  // The key comes from the input and may be of any length, so it is quoted by an excerpt. The
  // declared keys are listed in full.
  std::string s = in_backquotes("unknown field ", message_excerpt(key));
  s += keys.empty() ? ", there are no fields" : ", expected " + backquoted_list(keys);
  return s;
}

std::string unknown_variant(std::string_view text, std::span<const std::string_view> names) {
  std::string s = in_backquotes("unknown variant ", message_excerpt(text));
  s += names.empty() ? ", there are no variants" : ", expected " + backquoted_list(names);
  return s;
}

// The count is either the length found or the index of the first field that got no element,
// depending on the caller.
std::string invalid_length(std::size_t count, std::string_view expected) {
  std::string s = "invalid length ";
  s += std::to_string(count);
  s += ", expected ";
  s += expected;
  return s;
}

// Gives the "<found>" half of an invalid-type message. Scalars are quoted with their value, while
// arrays, objects and binary data are named by kind, so a large container does not swell the
// message.
std::string describe(const nlohmann::json& v) {
  using T = nlohmann::json::value_t;
  switch (v.type()) {
    case T::null:
    case T::discarded:
      return "null";
    case T::boolean:
      return v.get<bool>() ? "boolean `true`" : "boolean `false`";
    case T::number_integer:
      return integer_found(v.get<std::int64_t>());
    case T::number_unsigned:
      return integer_found(v.get<std::uint64_t>());
    case T::number_float:
      return float_found(v.get<double>());
    case T::string: {
      // A value of any size is quoted by its first bytes only.
      const std::string& text = v.get_ref<const std::string&>();
      std::string s = "string ";
      append_quoted(s, utf8_prefix(text, kMessageExcerptBytes));
      // The mark shows that text was cut off. The test is on the byte count, so a string of
      // exactly the limit goes without it.
      if (text.size() > kMessageExcerptBytes) s += "\xE2\x80\xA6";
      return s;
    }
    case T::array:
      return "sequence";
    case T::object:
      return "map";
    case T::binary:
      return "byte array";
  }
  return "null";
}

std::string invalid_type(const nlohmann::json& v, std::string_view expected) {
  return found_message("invalid type", describe(v), expected);
}

// Accepts any number token first and then sorts out the mismatch. With max 255 and kind "u8", 300
// gives "invalid value: integer `300`, expected u8", and a negative number gets the same form. On
// failure out is left as it was.
bool read_unsigned(PullReader& r, std::uint64_t max, std::string_view kind, std::uint64_t& out) {
  Number n;
  if (!r.read_number(n, kind)) return false;
  switch (n.kind) {
    case Number::Kind::unsigned_int:
      if (n.u <= max) {
        out = n.u;
        return true;
      }
      r.rule_error(found_message("invalid value", integer_found(n.u), kind));
      return false;
    case Number::Kind::negative_int:
      r.rule_error(found_message("invalid value", integer_found(n.i), kind));
      return false;
    case Number::Kind::floating:
      break;
  }
  // A number the tokenizer classed as floating is a wrong type rather than a wrong value, whatever
  // its size.
  r.rule_error(found_message("invalid type", float_found(n.d), kind));
  return false;
}

bool read_signed(PullReader& r, std::int64_t min, std::int64_t max, std::string_view kind, std::int64_t& out) {
  Number n;
  if (!r.read_number(n, kind)) return false;
  switch (n.kind) {
    case Number::Kind::unsigned_int:
      // The comparison is made in unsigned arithmetic, so a number above the int64 range is
      // refused instead of wrapping to a negative one. This needs max to be zero or more, since a
      // negative max would turn into a huge bound.
      if (n.u <= static_cast<std::uint64_t>(max)) {
        out = static_cast<std::int64_t>(n.u);
        return true;
      }
      r.rule_error(found_message("invalid value", integer_found(n.u), kind));
      return false;
    case Number::Kind::negative_int:
      // The upper bound needs no test here, because a negative number is below any max that meets
      // the rule above.
      if (n.i >= min) {
        out = n.i;
        return true;
      }
      r.rule_error(found_message("invalid value", integer_found(n.i), kind));
      return false;
    case Number::Kind::floating:
      break;
  }
  r.rule_error(found_message("invalid type", float_found(n.d), kind));
  return false;
}

namespace {
// Integer text is accepted for floating-point fields, so 3 reads as 3.0. Integers beyond 2^53 may
// be rounded to the nearest double.
double number_as_double(const Number& n) {
  switch (n.kind) {
    case Number::Kind::unsigned_int: return static_cast<double>(n.u);
    case Number::Kind::negative_int: return static_cast<double>(n.i);
    case Number::Kind::floating: return n.d;
  }
  return 0.0;
}

// A finite number beyond the f32 range is refused rather than held as an
// infinity, which would be written as null and no longer read back.
bool narrow_f32(double d, float& out) {
  const float f = static_cast<float>(d);
  // Only a finite input that turns infinite is refused: 1e39 fails because f32 ends near 3.4e38.
  // An input that is already infinite or NaN passes through, and one too small for f32 is rounded
  // without an error.
  if (std::isfinite(d) && !std::isfinite(f)) return false;
  out = f;
  return true;
}
}  // namespace

bool read_f64(PullReader& r, double& out) {
  Number n;
  if (!r.read_number(n, "f64")) return false;
  out = number_as_double(n);
  return true;
}

bool read_f32(PullReader& r, float& out) {
  Number n;
  if (!r.read_number(n, "f32")) return false;
  const double d = number_as_double(n);
  if (narrow_f32(d, out)) return true;
  // The message quotes the double that was read, since the narrowed value would show only an
  // infinity.
  r.rule_error(found_message("invalid value", float_found(d), "f32"));
  return false;
}

bool from_unsigned(const nlohmann::json& v, std::uint64_t max, std::string_view kind, std::uint64_t& out,
                   std::string& err) {
  using T = nlohmann::json::value_t;
  // A json value can hold a non-negative integer under either integer type, depending on how it
  // was built, so both are accepted. Floating-point values reach the default branch and fail as a
  // wrong type.
  switch (v.type()) {
    case T::number_unsigned: {
      const auto u = v.get<std::uint64_t>();
      if (u <= max) {
        out = u;
        return true;
      }
      err = found_message("invalid value", integer_found(u), kind);
      return false;
    }
    case T::number_integer: {
      const auto i = v.get<std::int64_t>();
      // The sign is tested before the cast. Otherwise -1 would become 2^64-1 and pass as a valid
      // u64.
      if (i >= 0 && static_cast<std::uint64_t>(i) <= max) {
        out = static_cast<std::uint64_t>(i);
        return true;
      }
      err = found_message("invalid value", integer_found(i), kind);
      return false;
    }
    default:
      err = invalid_type(v, kind);
      return false;
  }
}

bool from_signed(const nlohmann::json& v, std::int64_t min, std::int64_t max, std::string_view kind, std::int64_t& out,
                 std::string& err) {
  using T = nlohmann::json::value_t;
  switch (v.type()) {
    case T::number_unsigned: {
      const auto u = v.get<std::uint64_t>();
      if (u <= static_cast<std::uint64_t>(max)) {
        out = static_cast<std::int64_t>(u);
        return true;
      }
      err = found_message("invalid value", integer_found(u), kind);
      return false;
    }
    case T::number_integer: {
      const auto i = v.get<std::int64_t>();
      // Both bounds are tested, unlike for a negative number read from text, because this type can
      // hold positive values too.
      if (i >= min && i <= max) {
        out = i;
        return true;
      }
      err = found_message("invalid value", integer_found(i), kind);
      return false;
    }
    default:
      err = invalid_type(v, kind);
      return false;
  }
}

bool from_f64(const nlohmann::json& v, double& out, std::string& err) {
  if (!v.is_number()) {
    err = invalid_type(v, "f64");
    return false;
  }
  out = v.get<double>();
  return true;
}

bool from_f32(const nlohmann::json& v, float& out, std::string& err) {
  // is_number covers the integer types as well, so an integer is accepted here just as it is from
  // text.
  if (!v.is_number()) {
    err = invalid_type(v, "f32");
    return false;
  }
  const double d = v.get<double>();
  if (narrow_f32(d, out)) return true;
  err = found_message("invalid value", float_found(d), "f32");
  return false;
}

bool from_string(const nlohmann::json& v, std::string& out, std::string& err) {
  if (!v.is_string()) {
    err = invalid_type(v, "a string");
    return false;
  }
  out = v.get_ref<const std::string&>();
  return true;
}

bool from_bool(const nlohmann::json& v, bool& out, std::string& err) {
  if (!v.is_boolean()) {
    err = invalid_type(v, "a boolean");
    return false;
  }
  out = v.get<bool>();
  return true;
}

// A variant is given as its name, or as an object with that name as the one key and null as the
// value: {"resume": null} reads like "resume". index is overwritten even on failure, so callers
// may use it only after a true result.
bool from_enum(const nlohmann::json* v, std::span<const std::string_view> names, std::size_t& index, std::string& err) {
  if (v == nullptr) {
    err = "value is missing";
    return false;
  }
  const nlohmann::json* accompanying = nullptr;
  const std::string* name = nullptr;
  if (v->is_string()) {
    name = &v->get_ref<const std::string&>();
  } else if (v->is_object()) {
    if (v->size() != 1) {
      err = "invalid value: map, expected map with a single key";
      return false;
    }
    // Both pointers refer into *v, so nothing is copied. The size test above ensures that begin()
    // has an entry.
    name = &v->begin().key();
    accompanying = &v->begin().value();
  } else {
    err = invalid_type(*v, "string or map");
    return false;
  }
  index = find_key(names, *name);
  if (index == npos) {
    err = unknown_variant(*name, names);
    return false;
  }
  // Checked after the name, so an unknown variant is reported ahead of any trouble with the value
  // beside it.
  if (accompanying != nullptr && !accompanying->is_null()) {
    err = invalid_type(*accompanying, "unit");
    return false;
  }
  return true;
}

// Widening 0.95f directly gives about 0.949999988. Printing the shortest text that identifies the
// float, "0.95", and parsing that as a double gives 0.95.
double f32_to_double(float v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  // A fallback: from_chars leaves d unchanged when it fails, so the result is then the plain
  // widened value.
  double d = static_cast<double>(v);
  std::from_chars(buf, r.ptr, d);
  return d;
}

}  // namespace detail

// Kept sorted by key with no key twice, which is what put relies on for its binary search. The
// type is defined ahead of the special members below because they need it complete.
struct UnknownMembers::Held {
  std::vector<std::pair<std::string, nlohmann::json>> members;  // by key
};

UnknownMembers::UnknownMembers() noexcept = default;
// A deep copy. A null pointer stays null, so an object with no unknown members costs no
// allocation.
UnknownMembers::UnknownMembers(const UnknownMembers& other)
    : members_(other.members_ ? std::make_unique<Held>(*other.members_) : nullptr) {}
UnknownMembers::UnknownMembers(UnknownMembers&& other) noexcept = default;
UnknownMembers& UnknownMembers::operator=(const UnknownMembers& other) {
  // The copy is made in full and then moved in, so if copying throws, the target keeps its old
  // members. The temporary selects the move assignment, so this does not call itself.
  if (this != &other) *this = UnknownMembers(other);
  return *this;
}
UnknownMembers& UnknownMembers::operator=(UnknownMembers&& other) noexcept = default;
UnknownMembers::~UnknownMembers() = default;

void UnknownMembers::drop() noexcept { members_.reset(); }

// Storage is created on the first put. With "a" and "c" held, lower_bound for "b" finds "c", and
// the new member goes in before it.
void UnknownMembers::put(std::string_view key, nlohmann::json value) {
  if (!members_) members_ = std::make_unique<Held>();
  auto& held = members_->members;
  const auto at = std::lower_bound(held.begin(), held.end(), key,
                                   [](const auto& member, std::string_view k) { return member.first < k; });
  if (at != held.end() && at->first == key) {
    // A key already held takes the new value, so the last of several equal keys wins.
    at->second = std::move(value);
    return;
  }
  held.emplace(at, std::string(key), std::move(value));
}

// The reference is to a shared empty list while nothing is held, otherwise to the list owned by
// this object, which a later put or drop may change or release.
const std::vector<std::pair<std::string, nlohmann::json>>& UnknownMembers::members() const {
  static const std::vector<std::pair<std::string, nlohmann::json>> none;
  return members_ ? members_->members : none;
}

namespace detail {

bool keep_unknown(PullReader& r, std::string_view key, UnknownMembers& into) {
  // An own copy, so that the name does not depend on the reader's storage once reading moves on.
  const std::string name(key);
  if (!r.colon()) return false;
  // Past the white space before the value; at the end of the text the skip below says where.
  r.peek();
  const char* start = r.position();
  // Passed over as any unknown value is, so the record reads as it always did; kept only when it
  // is valid UTF-8 within the depth budget, which is all a writer can give back.
  if (!r.skip_value()) return false;
  // The slice runs from the value's first byte to just past its last. It is parsed by a new reader
  // with a full depth budget of its own, however deep the record sits. If that parse fails, the
  // member is dropped and the record still reads successfully.
  auto value = parse_bytes(std::string_view(start, static_cast<std::size_t>(r.position() - start)));
  if (value) into.put(name, std::move(*value));
  return true;
}

// Members come out in key order, not in the order they were read.
void write_unknown(Writer& w, const UnknownMembers& kept) {
  for (const auto& [name, value] : kept.members()) {
    w.key(name);
    w.value(value);
  }
}

// A name already in the object is left alone, so a declared field wins over a kept member of the
// same name.
void unknown_to_json(nlohmann::json& o, const UnknownMembers& kept) {
  for (const auto& [name, value] : kept.members())
    if (!o.contains(name)) o[name] = value;
}

}  // namespace detail

namespace {
std::expected<nlohmann::json, std::string> parse_free(std::string_view input, bool check_utf8,
                                                      bool refuse_repeated_keys = false) {
  detail::PullReader r(input, check_utf8);
  if (refuse_repeated_keys) r.refuse_repeated_keys();
  nlohmann::json out;
  // finish runs only if the value was read, so bytes left over after a complete value are an error
  // too. On failure the partly built value is discarded and the reader's message is moved out.
  if (!r.read_free(out) || !r.finish()) return std::unexpected(r.take_error());
  return out;
}
}  // namespace

std::expected<nlohmann::json, std::string> parse_text(std::string_view text) { return parse_free(text, false); }

std::expected<nlohmann::json, std::string> parse_bytes(std::string_view bytes) { return parse_free(bytes, true); }

// {"a":1,"a":2} fails here, while parse_text returns an object in which "a" is 2.
std::expected<nlohmann::json, std::string> parse_text_unique_keys(std::string_view text) {
  return parse_free(text, false, true);
}

std::expected<nlohmann::json, std::string> parse_bytes_unique_keys(std::string_view bytes) {
  return parse_free(bytes, true, true);
}

std::string write_value_pretty(const nlohmann::json& v) {
  detail::Writer w(true);
  w.value(v);
  return w.take();
}

std::string write_value_compact(const nlohmann::json& v) {
  detail::Writer w(false);
  w.value(v);
  return w.take();
}

}  // namespace tw::json
