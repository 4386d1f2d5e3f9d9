/*
 * Maps each supported C++ type to a Codec with four operations: read from text, from a json value,
 * write to text and to a json value. A call such as read_text goes through read_document and Codec
 * to record_read and RecordCodec, which walks the declared field tuple and returns to Codec for
 * each member's type, so nesting follows the types. Failure travels up as false, with the message
 * held in the PullReader on the text path and in err on the value path. A target may be partly
 * filled when that happens, and the public readers then discard it. Containers read from text call
 * enter before consuming the bracket and leave after the closing one.
 */
#pragma once
// The record JSON engine. A record is a plain aggregate plus one declaration:
//
//   template <> struct tw::json::RecordDecl<SourceDocument> {
//     static constexpr std::string_view name = "SourceDocument";
//     static constexpr bool strict = false;                // true: unknown keys refused
//     static constexpr auto fields = std::make_tuple(
//       field("schemaVersion", &SourceDocument::schema_version),  // required
//       optional("notes", &SourceDocument::notes),         // std::optional<X>: absent/null -> none
//       defaulted("tags", &SourceDocument::tags),          // absent -> X{}
//       defaulted("limit", &X::limit, [] { return 20u; }), // absent -> given default
//       omit_if_none("extra", &X::extra),                  // optional, left out on write when none
//       object_only("later", &X::later));                  // the same, object form only (declared last)
//     static constexpr auto unknown_members = &X::unknown_members;  // keys it does not declare, kept
//   };
//
// An enumeration: specialise EnumDecl<E> with its values in declared order:
//   template <> struct tw::json::EnumDecl<SourceType> { static constexpr std::array values{
//     std::pair{SourceType::resume, std::string_view{"resume"}}, ... }; };
//
// Member kinds: std::string, bool, u8/u16/u32/u64, i32/i64, float, double,
// std::optional<X>, std::vector<X>, std::map<std::string, X>, nlohmann::json,
// declared enumerations and declared records, nested freely.
//
// The declared order is the writing order, the array-form order and the order
// in which a missing field is reported. The heavy lifting (tokenizer, output
// buffer, number text, messages) lives in non-template code.
//
// One instantiation per record. A record header includes only
// json/record_decl.hpp (plus <nlohmann/json.hpp> if a member is a free value)
// and ends with one line per declared record, at global scope:
//
//   TW_JSON_EXTERN_RECORD(tw::records::SourceDocument);
//
// The same record gets the matching line in its family's one source file,
// src/records/<family>/<family>_json.cpp, which includes this header:
//
//   TW_JSON_INSTANTIATE_RECORD(tw::records::SourceDocument);
//
// A record template is instantiated the same way, once for each use, named through an
// alias (using VoiceEvidenceCreated = VoiceEvidenceCreatedResult<VoiceEvidenceView>;).
//
// Every other unit then compiles only the calls; a record nested in another is
// reached through its own instantiation too. A record without its instantiation
// fails to link wherever it is read or written by a unit that sees only its
// declaration. Include this header only where records are instantiated or where
// non-record values (enumerations, strings, vectors of records) are read.

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/pull_reader.hpp"
#include "json/record_decl.hpp"
#include "json/writer.hpp"

namespace tw::json {

// ---------------------------------------------------------------------------
// Non-template helpers (record.cpp)
namespace detail {

// "struct X" and "struct X with N elements" for one record.
struct RecordInfo {
  // The views refer to constants of the declaration and its codec, so a RecordInfo owns nothing
  // and is cheap to build for a message.
  std::string_view name;
  std::span<const std::string_view> keys;
  bool strict;
  std::size_t elements;  // of the array form
};
std::string expecting_struct(const RecordInfo& info);
std::string expecting_elements(const RecordInfo& info);
std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);
std::string unknown_field(std::string_view key, std::span<const std::string_view> keys);
std::string invalid_length(std::size_t count, std::string_view expected);
// "invalid type: <found>, expected <expected>" for an in-memory value.
std::string invalid_type(const nlohmann::json& v, std::string_view expected);
std::string describe(const nlohmann::json& v);

// Members a record keeps without declaring them: read after the key, written after the declared ones.
bool keep_unknown(PullReader& r, std::string_view key, UnknownMembers& into);
void write_unknown(Writer& w, const UnknownMembers& kept);
void unknown_to_json(nlohmann::json& o, const UnknownMembers& kept);

// Text readers for number kinds.
bool read_unsigned(PullReader& r, std::uint64_t max, std::string_view kind, std::uint64_t& out);
bool read_signed(PullReader& r, std::int64_t min, std::int64_t max, std::string_view kind, std::int64_t& out);
bool read_f64(PullReader& r, double& out);
bool read_f32(PullReader& r, float& out);
// Value readers; false with the message in `err`.
bool from_unsigned(const nlohmann::json& v, std::uint64_t max, std::string_view kind, std::uint64_t& out, std::string& err);
bool from_signed(const nlohmann::json& v, std::int64_t min, std::int64_t max, std::string_view kind, std::int64_t& out,
                 std::string& err);
bool from_f64(const nlohmann::json& v, double& out, std::string& err);
bool from_f32(const nlohmann::json& v, float& out, std::string& err);
bool from_string(const nlohmann::json& v, std::string& out, std::string& err);
bool from_bool(const nlohmann::json& v, bool& out, std::string& err);
// An f32 as the JSON number its shortest text stands for (0.95f -> 0.95).
double f32_to_double(float v);

// Has no general definition, so a member of an unsupported type fails to compile. In every
// specialisation, read and from return false on failure, while write and to_json have no failure
// result.
template <class T>
struct Codec;

// The name follows size and signedness, not the spelling of the type, so two different 8-byte
// unsigned types are both "u64". It becomes the "expected" part of number errors.
template <class T>
constexpr std::string_view int_kind() {
  constexpr std::size_t bits = sizeof(T) * 8;
  if constexpr (std::is_unsigned_v<T>) {
    if constexpr (bits == 8) return "u8";
    else if constexpr (bits == 16) return "u16";
    else if constexpr (bits == 32) return "u32";
    else return "u64";
  } else {
    if constexpr (bits == 8) return "i8";
    else if constexpr (bits == 16) return "i16";
    else if constexpr (bits == 32) return "i32";
    else return "i64";
  }
}

template <>
struct Codec<std::string> {
  static bool read(PullReader& r, std::string& out) { return r.read_string(out, "a string"); }
  static bool from(const nlohmann::json& v, std::string& out, std::string& err) { return from_string(v, out, err); }
  static void write(Writer& w, const std::string& v) { w.string(v); }
  static nlohmann::json to_json(const std::string& v) { return v; }
};

template <>
struct Codec<bool> {
  static bool read(PullReader& r, bool& out) { return r.read_bool(out); }
  static bool from(const nlohmann::json& v, bool& out, std::string& err) { return from_bool(v, out, err); }
  static void write(Writer& w, bool v) { w.boolean(v); }
  static nlohmann::json to_json(bool v) { return v; }
};

// bool is an integral type in C++ but has its own codec. char is left out so that a char member
// does not compile instead of being treated as a number. std::int8_t is normally signed char, a
// different type, and is accepted.
template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>)
struct Codec<T> {
  static bool read(PullReader& r, T& out) {
    if constexpr (std::is_unsigned_v<T>) {
      std::uint64_t u = 0;
      // The range of T is checked while the number is still 64 bits wide, so the cast below loses
      // nothing: for a u8 the bound is 255 and 256 fails here. out keeps its old value on failure.
      if (!read_unsigned(r, std::numeric_limits<T>::max(), int_kind<T>(), u)) return false;
      out = static_cast<T>(u);
    } else {
      std::int64_t i = 0;
      if (!read_signed(r, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), int_kind<T>(), i)) return false;
      out = static_cast<T>(i);
    }
    return true;
  }
  static bool from(const nlohmann::json& v, T& out, std::string& err) {
    if constexpr (std::is_unsigned_v<T>) {
      std::uint64_t u = 0;
      if (!from_unsigned(v, std::numeric_limits<T>::max(), int_kind<T>(), u, err)) return false;
      out = static_cast<T>(u);
    } else {
      std::int64_t i = 0;
      if (!from_signed(v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), int_kind<T>(), i, err)) return false;
      out = static_cast<T>(i);
    }
    return true;
  }
  static void write(Writer& w, T v) {
    if constexpr (std::is_unsigned_v<T>) w.u64(v);
    else w.i64(v);
  }
  // Widening to 64 bits makes the stored json type depend on signedness alone, not on the member's
  // width.
  static nlohmann::json to_json(T v) {
    if constexpr (std::is_unsigned_v<T>) return static_cast<std::uint64_t>(v);
    else return static_cast<std::int64_t>(v);
  }
};

template <>
struct Codec<double> {
  static bool read(PullReader& r, double& out) { return read_f64(r, out); }
  static bool from(const nlohmann::json& v, double& out, std::string& err) { return from_f64(v, out, err); }
  static void write(Writer& w, double v) { w.f64(v); }
  static nlohmann::json to_json(double v) {
    // v != v holds only for NaN. JSON has no number for NaN or the infinities, so they become
    // null. A plain double field will not read that null back, while an optional one reads it as
    // none.
    if (v != v || v == std::numeric_limits<double>::infinity() || v == -std::numeric_limits<double>::infinity()) return nullptr;
    return v;
  }
};

template <>
struct Codec<float> {
  static bool read(PullReader& r, float& out) { return read_f32(r, out); }
  static bool from(const nlohmann::json& v, float& out, std::string& err) { return from_f32(v, out, err); }
  static void write(Writer& w, float v) { w.f32(v); }
  static nlohmann::json to_json(float v) {
    if (v != v || v == std::numeric_limits<float>::infinity() || v == -std::numeric_limits<float>::infinity()) return nullptr;
    // Goes through the shortest text so that the json value shows 0.95 and not the digits of the
    // widened float.
    return f32_to_double(v);
  }
};

template <>
struct Codec<nlohmann::json> {
  static bool read(PullReader& r, nlohmann::json& out) { return r.read_free(out); }
  // Every json value is acceptable, null included, so this cannot fail and leaves the error string
  // alone.
  static bool from(const nlohmann::json& v, nlohmann::json& out, std::string&) {
    out = v;
    return true;
  }
  static void write(Writer& w, const nlohmann::json& v) { w.value(v); }
  static nlohmann::json to_json(const nlohmann::json& v) { return v; }
};

template <class X>
struct Codec<std::optional<X>> {
  static bool read(PullReader& r, std::optional<X>& out) {
    // Null has to be tried first, because X may have no reading of null. A result of 0 means that
    // something else follows and is left for X's own codec.
    const int n = r.try_null();
    if (n < 0) return false;
    if (n > 0) {
      out.reset();
      return true;
    }
    // The inner value is created first and filled in place. If reading it fails, the optional
    // holds a partly filled value, which the caller must not use.
    out.emplace();
    return Codec<X>::read(r, *out);
  }
  static bool from(const nlohmann::json& v, std::optional<X>& out, std::string& err) {
    if (v.is_null()) {
      out.reset();
      return true;
    }
    out.emplace();
    return Codec<X>::from(v, *out, err);
  }
  static void write(Writer& w, const std::optional<X>& v) {
    // An empty optional is written as null here. Leaving the key out altogether is decided in
    // RecordCodec::write, which knows the field's presence.
    if (v) Codec<X>::write(w, *v);
    else w.null();
  }
  static nlohmann::json to_json(const std::optional<X>& v) {
    if (v) return Codec<X>::to_json(*v);
    return nullptr;
  }
};

template <class X>
struct Codec<std::vector<X>> {
  static bool read(PullReader& r, std::vector<X>& out) {
    if (r.peek() != '[') {
      r.fail_invalid_type("a sequence");
      return false;
    }
    // Called while the reader is still at the bracket, so a depth error points there. The budget
    // is shared by all nested containers of one document.
    if (!r.enter()) return false;
    r.bump();
    // The array replaces whatever the vector held, so reading into a used object does not append.
    out.clear();
    bool first = true;
    for (;;) {
      const int k = r.array_next(first);
      if (k < 0) return false;
      if (k == 0) break;
      // Each element is default-constructed in the vector and filled there, which saves a move.
      // After a failure the last element may be incomplete.
      out.emplace_back();
      if (!Codec<X>::read(r, out.back())) return false;
    }
    // The failing returns skip this on purpose: the first error ends the whole read, so the budget
    // no longer matters.
    r.leave();
    return true;
  }
  static bool from(const nlohmann::json& v, std::vector<X>& out, std::string& err) {
    if (!v.is_array()) {
      err = invalid_type(v, "a sequence");
      return false;
    }
    out.clear();
    out.reserve(v.size());
    for (const auto& e : v) {
      out.emplace_back();
      // Stops at the first bad element. The message describes that element but not its index.
      if (!Codec<X>::from(e, out.back(), err)) return false;
    }
    return true;
  }
  static void write(Writer& w, const std::vector<X>& v) {
    w.begin_array();
    for (const auto& e : v) Codec<X>::write(w, e);
    w.end_array();
  }
  static nlohmann::json to_json(const std::vector<X>& v) {
    nlohmann::json a = nlohmann::json::array();
    for (const auto& e : v) a.push_back(Codec<X>::to_json(e));
    return a;
  }
};

template <class X>
struct Codec<std::map<std::string, X>> {
  using Map = std::map<std::string, X>;
  static bool read(PullReader& r, Map& out) {
    if (r.peek() != '{') {
      r.fail_invalid_type("a map");
      return false;
    }
    if (!r.enter()) return false;
    r.bump();
    out.clear();
    bool first = true;
    std::string_view key;
    for (;;) {
      const int k = r.object_next(first, key);
      if (k < 0) return false;
      if (k == 0) break;
      // The key is copied before the value is read, because reading a nested object fetches keys
      // through the same reader.
      std::string owned(key);
      if (!r.colon()) return false;
      X value{};
      if (!Codec<X>::read(r, value)) return false;
      // A repeated key replaces the earlier value, so {"a":1,"a":2} gives "a" = 2. Records are
      // stricter and refuse a repeated declared key.
      out.insert_or_assign(std::move(owned), std::move(value));
    }
    r.leave();
    return true;
  }
  static bool from(const nlohmann::json& v, Map& out, std::string& err) {
    if (!v.is_object()) {
      err = invalid_type(v, "a map");
      return false;
    }
    out.clear();
    for (auto it = v.begin(); it != v.end(); ++it) {
      X value{};
      if (!Codec<X>::from(it.value(), value, err)) return false;
      // A json object iterates in ascending key order, the same order as the map, so the end is
      // the right hint and each insertion avoids a search.
      out.emplace_hint(out.end(), it.key(), std::move(value));
    }
    return true;
  }
  static void write(Writer& w, const Map& v) {
    w.begin_object();
    for (const auto& [k, e] : v) {
      w.key(k);
      Codec<X>::write(w, e);
    }
    w.end_object();
  }
  static nlohmann::json to_json(const Map& v) {
    nlohmann::json o = nlohmann::json::object();
    for (const auto& [k, e] : v) o[k] = Codec<X>::to_json(e);
    return o;
  }
};

// names and values are parallel lists: the index of a matching name selects the enumerator at the
// same index. Both readers rely on this order.
template <DeclaredEnum E>
struct Codec<E> {
  using N = EnumNames<E>;
  static bool read(PullReader& r, E& out) {
    std::size_t i = 0;
    if (!r.read_enum(N::names, i)) return false;
    out = N::values[i].first;
    return true;
  }
  static bool from(const nlohmann::json& v, E& out, std::string& err) {
    std::size_t i = 0;
    if (!from_enum(&v, N::names, i, err)) return false;
    out = N::values[i].first;
    return true;
  }
  static void write(Writer& w, E e) { w.string(N::text(e)); }
  static nlohmann::json to_json(E e) { return std::string(N::text(e)); }
};

// A declaration that does not mention strict counts as not strict.
template <class D>
constexpr bool strict_of() {
  if constexpr (requires { D::strict; }) return D::strict;
  else return false;
}

// Tests only whether the declaration has this member. Declaring it is what turns on the keeping of
// unknown keys.
template <class D>
constexpr bool keeps_unknown_of() {
  return requires { D::unknown_members; };
}

// A record's codec proper; reached only through record_read and its siblings.
template <class T>
struct RecordCodec {
  using D = RecordDecl<T>;
  using Fields = std::remove_cvref_t<decltype(D::fields)>;
  static constexpr std::size_t count = std::tuple_size_v<Fields>;
  static constexpr bool strict = strict_of<D>();
  static constexpr bool keeps_unknown = keeps_unknown_of<D>();
  static_assert(!(strict && keeps_unknown), "a strict record has no unknown members to keep");
  // Built at compile time with keys[i] belonging to tuple element i. The index found by a key
  // search is used directly to pick the field, so the two orders must stay the same.
  static constexpr std::array<std::string_view, count> keys = [] {
    std::array<std::string_view, count> a{};
    [&]<std::size_t... I>(std::index_sequence<I...>) { ((a[I] = std::get<I>(D::fields).key), ...); }(
        std::make_index_sequence<count>{});
    return a;
  }();
  // Fields of the array form: all but the object-only ones, which come last.
  static constexpr std::size_t elements = [] {
    // Each positional field adds 1. One that follows an object-only field adds count + 1, which
    // pushes the sum past count and trips the assertion below. Positional, object-only, positional
    // gives 1 + 4 = 5 against a count of 3, while with the object-only field last the sum is 2.
    std::size_t n = 0;
    bool object_only_seen = false;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      ((std::tuple_element_t<I, Fields>::presence == Presence::object_only
            ? (void)(object_only_seen = true)
            : (void)(n += object_only_seen ? count + 1 : 1)),
       ...);
    }(std::make_index_sequence<count>{});
    return n;
  }();
  static_assert(elements <= count, "object-only fields are declared after every positional field");
  static RecordInfo info() { return RecordInfo{D::name, keys, strict, elements}; }

  template <std::size_t I>
  using FieldAt = std::tuple_element_t<I, Fields>;
  template <std::size_t I>
  using MemberAt = typename FieldAt<I>::member_type;

  template <std::size_t I>
  static void set_default(T& out) {
    // NoDefault means that no default function was given, so the member gets its type's empty
    // value. Otherwise the function is called for each absent field, giving every record its own
    // fresh value.
    constexpr auto& f = std::get<I>(D::fields);
    if constexpr (std::is_same_v<std::remove_cvref_t<decltype(f.make_default)>, NoDefault>) out.*(f.member) = MemberAt<I>{};
    else out.*(f.member) = f.make_default();
  }
  // Absent key: default or none; false when the key is required.
  template <std::size_t I>
  static bool fill_absent(T& out) {
    // A required field is reported and not touched. Every presence other than required and
    // defaulted reaches the last branch, so its member must be a type with reset().
    constexpr Presence p = FieldAt<I>::presence;
    if constexpr (p == Presence::required) return false;
    else if constexpr (p == Presence::defaulted) set_default<I>(out);
    else (out.*(std::get<I>(D::fields).member)).reset();
    return true;
  }

  template <std::size_t I>
  static bool read_one(PullReader& r, T& out) {
    return Codec<MemberAt<I>>::read(r, out.*(std::get<I>(D::fields).member));
  }
  template <std::size_t I>
  static bool from_one(const nlohmann::json& v, T& out, std::string& err) {
    return Codec<MemberAt<I>>::from(v, out.*(std::get<I>(D::fields).member), err);
  }
  template <std::size_t... I>
  static bool read_at(PullReader& r, T& out, std::size_t idx, std::index_sequence<I...>) {
    bool ok = false;
    (void)((idx == I ? (ok = read_one<I>(r, out), true) : false) || ...);
    return ok;
  }
  template <std::size_t... I>
  static bool from_at(const nlohmann::json& v, T& out, std::size_t idx, std::string& err, std::index_sequence<I...>) {
    bool ok = false;
    (void)((idx == I ? (ok = from_one<I>(v, out, err), true) : false) || ...);
    return ok;
  }
  // First unseen required key in declared order, else fills the others.
  template <std::size_t... I>
  static std::size_t finish_absent(T& out, const std::bitset<count>& seen, std::index_sequence<I...>) {
    // The fold stops at the first required field that was not seen. With a required, b defaulted,
    // c required and only a seen, b is filled and the result is 2. When nothing is missing the
    // result is npos.
    std::size_t missing = npos;
    (void)((seen[I] || fill_absent<I>(out) || (missing = I, false)) && ...);
    return missing;
  }

  static bool read(PullReader& r, T& out) {
    // Cleared first so that a reused object does not carry over members from an earlier read.
    if constexpr (keeps_unknown) (out.*(D::unknown_members)).clear();
    const int c = r.peek();
    if (c == '{') {
      if (!r.enter()) return false;
      r.bump();
      std::bitset<count> seen;
      bool first = true;
      std::string_view key;
      // Written records hold their fields in declared order: the next one is tried first.
      std::size_t next = 0;
      for (;;) {
        const int k = r.object_next(first, key);
        if (k < 0) return false;
        if (k == 0) break;
        // next is only a guess and is compared with the key before use, so a wrong guess costs a
        // search but cannot pick a wrong field. For declared keys a, b, c arriving as a, c, b, the
        // first matches at once and the other two are searched for.
        const std::size_t idx = next < count && keys[next] == key ? next : find_key(keys, key);
        next = idx + 1;
        if (idx == npos) {
          if constexpr (strict) {
            // Reported before the colon is read, so the error position is just after the key.
            r.rule_error(unknown_field(key, keys));
            return false;
          } else if constexpr (keeps_unknown) {
            // Unknown keys are not tracked in seen, so a repeated one is no error and its last
            // kept value stays.
            if (!keep_unknown(r, key, out.*(D::unknown_members))) return false;
            continue;
          }
          // The value must still be well-formed JSON even though it is thrown away.
          if (!r.colon() || !r.skip_value()) return false;
          continue;
        }
        // Checked before the value is read, so the first value is not overwritten, and before the
        // colon, while the key view is still current.
        if (seen[idx]) {
          r.rule_error(duplicate_field(key));
          return false;
        }
        seen[idx] = true;
        // From here on the key view must not be used, since reading the value may replace what it
        // refers to.
        if (!r.colon() || !read_at(r, out, idx, std::make_index_sequence<count>{})) return false;
      }
      r.leave();
      // Done only once the object is closed, as a field may appear in any order. A missing-field
      // error is therefore placed after the closing brace.
      const std::size_t missing = finish_absent(out, seen, std::make_index_sequence<count>{});
      if (missing != npos) {
        r.rule_error(missing_field(keys[missing]));
        return false;
      }
      return true;
    }
    if (c == '[') {
      if (!r.enter()) return false;
      r.bump();
      bool first = true;
      // Set once "]" has been consumed. From then on array_next must not be called again, or it
      // would read what follows the array.
      bool closed = false;
      std::size_t short_at = npos;
      // One lambda runs per field in declared order, and the && fold stops at the first that
      // returns false. Fields after that one are left untouched.
      bool ok = [&]<std::size_t... I>(std::index_sequence<I...>) {
        return ([&] {
          if constexpr (FieldAt<I>::presence == Presence::object_only) {
            // The array form has no place for these fields, so each is reset to none.
            fill_absent<I>(out);
            return true;
          }
          if (!closed) {
            const int k = r.array_next(first);
            if (k < 0) return false;
            if (k > 0) return read_one<I>(r, out);
            closed = true;
          }
          // Only defaulted fields may be missing from the end of an array. An optional field needs
          // an explicit null there, although its key may be left out of an object. With a required
          // and b defaulted, [1] is accepted and [] fails with length 0.
          if (FieldAt<I>::presence == Presence::defaulted) {
            fill_absent<I>(out);
            return true;
          }
          short_at = I;
          return false;
        }() && ...);
      }(std::make_index_sequence<count>{});
      if (!ok) {
        // short_at stays npos when the reader itself failed, and its own message must then stand.
        if (short_at != npos) r.rule_error(invalid_length(short_at, expecting_elements(info())));
        return false;
      }
      // If closed is set, the bracket is already consumed. Otherwise every positional field got an
      // element and the array must end here, so surplus elements are an error.
      if (!closed && !r.array_end_record()) return false;
      r.leave();
      return true;
    }
    r.fail_invalid_type(expecting_struct(info()));
    return false;
  }

  static bool from(const nlohmann::json& v, T& out, std::string& err) {
    if constexpr (keeps_unknown) (out.*(D::unknown_members)).clear();
    if (v.is_object()) {
      std::bitset<count> seen;
      for (auto it = v.begin(); it != v.end(); ++it) {
        const std::string& key = it.key();
        // A json object holds each key once, so no duplicate test is needed here. Its keys come in
        // sorted rather than declared order, so each is looked up directly.
        const std::size_t idx = find_key(keys, key);
        if (idx == npos) {
          if constexpr (strict) {
            err = unknown_field(key, keys);
            return false;
          } else if constexpr (keeps_unknown) {
            (out.*(D::unknown_members)).put(key, it.value());
          }
          continue;
        }
        seen[idx] = true;
        if (!from_at(it.value(), out, idx, err, std::make_index_sequence<count>{})) return false;
      }
      const std::size_t missing = finish_absent(out, seen, std::make_index_sequence<count>{});
      if (missing != npos) {
        err = missing_field(keys[missing]);
        return false;
      }
      return true;
    }
    if (v.is_array()) {
      const std::size_t n = v.size();
      std::size_t short_at = npos;
      bool ok = [&]<std::size_t... I>(std::index_sequence<I...>) {
        return ([&] {
          if constexpr (FieldAt<I>::presence == Presence::object_only) {
            fill_absent<I>(out);
            return true;
          }
          // Every position below n is read, and an element that is present but of the wrong type
          // fails even for a defaulted field.
          if (I < n) return from_one<I>(v[I], out, err);
          if (FieldAt<I>::presence == Presence::defaulted) {
            fill_absent<I>(out);
            return true;
          }
          short_at = I;
          return false;
        }() && ...);
      }(std::make_index_sequence<count>{});
      if (!ok) {
        if (short_at != npos) err = invalid_length(short_at, expecting_elements(info()));
        return false;
      }
      // Surplus elements are noticed only after the fields have been read, so a bad element is
      // reported ahead of a wrong length. Three elements for two fields give "invalid length 3,
      // expected fewer elements in array".
      if (n > elements) {
        err = invalid_length(n, "fewer elements in array");
        return false;
      }
      return true;
    }
    err = invalid_type(v, expecting_struct(info()));
    return false;
  }

  // Output is in object form, even for a record that was read from an array.
  static void write(Writer& w, const T& v) {
    w.begin_object();
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (
          [&] {
            constexpr auto& f = std::get<I>(D::fields);
            const auto& m = v.*(f.member);
            if constexpr (FieldAt<I>::presence == Presence::omit_if_none ||
                          FieldAt<I>::presence == Presence::object_only) {
              // This return leaves only the lambda for the current field, and the fold goes on
              // with the next. An empty field declared with plain optional does not come this way
              // and is written as null.
              if (!m) return;
            }
            w.key(f.key);
            Codec<MemberAt<I>>::write(w, m);
          }(),
          ...);
    }(std::make_index_sequence<count>{});
    // Must come before end_object so that the kept members land inside this object, after the
    // declared fields.
    if constexpr (keeps_unknown) write_unknown(w, v.*(D::unknown_members));
    w.end_object();
  }

  static nlohmann::json to_json(const T& v) {
    // A json object sorts its keys, so the declared order is not kept in this form, unlike in the
    // text written above.
    nlohmann::json o = nlohmann::json::object();
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (
          [&] {
            constexpr auto& f = std::get<I>(D::fields);
            const auto& m = v.*(f.member);
            if constexpr (FieldAt<I>::presence == Presence::omit_if_none ||
                          FieldAt<I>::presence == Presence::object_only) {
              if (!m) return;
            }
            o[std::string(f.key)] = Codec<MemberAt<I>>::to_json(m);
          }(),
          ...);
    }(std::make_index_sequence<count>{});
    // Added last, so that every declared field is already in place when names are compared.
    if constexpr (keeps_unknown) unknown_to_json(o, v.*(D::unknown_members));
    return o;
  }
};

// Nested records go through the free functions instead of naming RecordCodec here, so an outer
// record does not pull in the inner one's codec body.
template <DeclaredRecord T>
struct Codec<T> {
  static bool read(PullReader& r, T& out) { return record_read<T>(r, out); }
  static bool from(const nlohmann::json& v, T& out, std::string& err) { return record_from<T>(v, out, err); }
  static void write(Writer& w, const T& v) { record_write<T>(w, v); }
  static nlohmann::json to_json(const T& v) { return record_to_json<T>(v); }
};

template <class T>
bool record_read(PullReader& r, T& out) {
  return RecordCodec<T>::read(r, out);
}
template <class T>
bool record_from(const nlohmann::json& v, T& out, std::string& err) {
  return RecordCodec<T>::from(v, out, err);
}
template <class T>
void record_write(Writer& w, const T& v) {
  RecordCodec<T>::write(w, v);
}
template <class T>
nlohmann::json record_to_json(const T& v) {
  return RecordCodec<T>::to_json(v);
}

template <class T>
std::expected<T, std::string> read_document(std::string_view input, bool check_utf8) {
  PullReader r(input, check_utf8);
  // The result is built in place and value-initialised, so members without an initialiser start at
  // zero or empty. T must therefore be default-constructible.
  std::expected<T, std::string> out{std::in_place};
  // The order matters: finish looks for trailing text only after a successful read, and on any
  // failure the partly filled value is replaced by the reader's message.
  if (!Codec<T>::read(r, *out) || !r.finish()) return std::unexpected(r.take_error());
  return out;
}

}  // namespace detail

// ---------------------------------------------------------------------------
// Readers and writers, as declared in json/record_decl.hpp.

template <class T>
std::expected<T, std::string> read_value(const nlohmann::json& v) {
  std::expected<T, std::string> out{std::in_place};
  std::string err;
  // No text is involved here, so the message carries no line or column.
  if (!detail::Codec<T>::from(v, *out, err)) return std::unexpected(std::move(err));
  return out;
}
// Reads without the UTF-8 check, which read_bytes turns on. Otherwise the two behave the same.
template <class T>
std::expected<T, std::string> read_text(std::string_view text) {
  return detail::read_document<T>(text, false);
}
template <class T>
std::expected<T, std::string> read_bytes(std::string_view bytes) {
  return detail::read_document<T>(bytes, true);
}

// Runs the same codec as write_compact and differs only in the flag given to the writer, so both
// emit the same members in the same order.
template <class T>
std::string write_pretty(const T& v) {
  detail::Writer w(true);
  detail::Codec<T>::write(w, v);
  return w.take();
}
template <class T>
std::string write_compact(const T& v) {
  detail::Writer w(false);
  detail::Codec<T>::write(w, v);
  return w.take();
}
// Builds a json value directly, without going through text. Non-finite numbers become null here.
template <class T>
nlohmann::json to_value(const T& v) {
  return detail::Codec<T>::to_json(v);
}

}  // namespace tw::json
