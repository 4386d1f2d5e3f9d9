#pragma once
// The declaration side of the record JSON engine: what a record header needs
// to declare its fields, and the readers and writers as declarations only.
// The engine itself (json/record.hpp) is included where records are
// instantiated and by the few generic readers of non-record values.
//
// Each record's readers and writers are instantiated once, in its family's
// `<family>_json.cpp`; every other unit only calls them. See json/record.hpp
// for the rule a new record follows.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tw::json {

template <class T>
struct RecordDecl {};
template <class E>
struct EnumDecl {};

// object_only: an optional key of the object form alone, left out on write when none; it has
// no place in the array form, so such fields are declared after every positional one.
enum class Presence : std::uint8_t { required, optional, defaulted, omit_if_none, object_only };

struct NoDefault {};

template <class T, class M, Presence P, class D = NoDefault>
struct Field {
  using owner_type = T;
  using member_type = M;
  static constexpr Presence presence = P;
  std::string_view key;
  M T::*member;
  D make_default{};
};

template <class T, class M>
constexpr auto field(std::string_view key, M T::*member) {
  return Field<T, M, Presence::required>{key, member};
}
template <class T, class M>
constexpr auto optional(std::string_view key, std::optional<M> T::*member) {
  return Field<T, std::optional<M>, Presence::optional>{key, member};
}
template <class T, class M>
constexpr auto defaulted(std::string_view key, M T::*member) {
  return Field<T, M, Presence::defaulted>{key, member};
}
template <class T, class M, class D>
constexpr auto defaulted(std::string_view key, M T::*member, D make_default) {
  return Field<T, M, Presence::defaulted, D>{key, member, make_default};
}
template <class T, class M>
constexpr auto omit_if_none(std::string_view key, std::optional<M> T::*member) {
  return Field<T, std::optional<M>, Presence::omit_if_none>{key, member};
}

template <class T, class M>
constexpr auto object_only(std::string_view key, std::optional<M> T::*member) {
  return Field<T, std::optional<M>, Presence::object_only>{key, member};
}

// The members of a record's object that it does not declare (a newer build's, the user's own), as
// read, written back after the declared ones so that a rewrite keeps them at any depth. A record
// that keeps them has a member of this type and names it in its declaration:
//   static constexpr auto unknown_members = &X::unknown_members;
// They take no part in the record's equality: two records are equal in what this build knows.
class UnknownMembers {
 public:
  UnknownMembers() noexcept;
  UnknownMembers(const UnknownMembers& other);
  UnknownMembers(UnknownMembers&& other) noexcept;
  UnknownMembers& operator=(const UnknownMembers& other);
  UnknownMembers& operator=(UnknownMembers&& other) noexcept;
  ~UnknownMembers();

  bool empty() const noexcept { return !members_; }
  void clear() noexcept {
    if (members_) drop();
  }
  // A key met again keeps its last value, as a reader takes it.
  void put(std::string_view key, nlohmann::json value);
  // By key: the text and the in-memory value (whose objects hold their keys sorted) give one order.
  const std::vector<std::pair<std::string, nlohmann::json>>& members() const;

  bool operator==(const UnknownMembers&) const noexcept { return true; }

 private:
  void drop() noexcept;

  struct Held;  // the members, by key
  std::unique_ptr<Held> members_;
};

template <class T>
concept DeclaredRecord = requires { RecordDecl<T>::fields; RecordDecl<T>::name; };
template <class E>
concept DeclaredEnum = std::is_enum_v<E> && requires { EnumDecl<E>::values; };

namespace detail {

class PullReader;
class Writer;

inline constexpr std::size_t npos = static_cast<std::size_t>(-1);

inline std::size_t find_key(std::span<const std::string_view> keys, std::string_view key) noexcept {
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const std::string_view k = keys[i];
    if (k.size() == key.size() && (k.empty() || std::char_traits<char>::compare(k.data(), key.data(), k.size()) == 0)) return i;
  }
  return npos;
}

std::string unknown_variant(std::string_view text, std::span<const std::string_view> names);
bool from_enum(const nlohmann::json* v, std::span<const std::string_view> names, std::size_t& index, std::string& err);

template <class E>
struct EnumNames {
  static constexpr auto& values = EnumDecl<E>::values;
  static constexpr std::size_t count = std::tuple_size_v<std::remove_cvref_t<decltype(EnumDecl<E>::values)>>;
  static constexpr std::array<std::string_view, count> names = [] {
    std::array<std::string_view, count> a{};
    for (std::size_t i = 0; i < count; ++i) a[i] = values[i].second;
    return a;
  }();
  static constexpr std::size_t index_of(E e) {
    for (std::size_t i = 0; i < count; ++i)
      if (values[i].first == e) return i;
    return npos;
  }
  static constexpr std::string_view text(E e) {
    const std::size_t i = index_of(e);
    return i == npos ? std::string_view{} : names[i];
  }
};

// A declared record's own readers and writers (defined in json/record.hpp). A record
// nested in another is reached through these, so it is compiled once, not once per parent.
template <class T>
bool record_read(PullReader& r, T& out);
template <class T>
bool record_from(const nlohmann::json& v, T& out, std::string& err);
template <class T>
void record_write(Writer& w, const T& v);
template <class T>
nlohmann::json record_to_json(const T& v);

}  // namespace detail

// ---------------------------------------------------------------------------
// Readers: the record, or the exact message. Text and bytes messages end
// " at line L column C"; value messages carry no position.

// From an in-memory value (IPC arguments, parsed provider answers).
template <class T>
std::expected<T, std::string> read_value(const nlohmann::json& v);
// Whole text of a file; only white space may follow the value.
template <class T>
std::expected<T, std::string> read_text(std::string_view text);
// As read_text, and keys and declared strings must be valid UTF-8.
template <class T>
std::expected<T, std::string> read_bytes(std::string_view bytes);

// Writers: declared order; pretty = two-space indent, no final newline.
template <class T>
std::string write_pretty(const T& v);
template <class T>
std::string write_compact(const T& v);
template <class T>
nlohmann::json to_value(const T& v);

// Enumerations.
template <DeclaredEnum E>
std::string_view enum_text(E e) {
  return detail::EnumNames<E>::text(e);
}
// "string or map" rules of an in-memory value.
template <DeclaredEnum E>
std::expected<E, std::string> read_enum_value(const nlohmann::json& v) {
  std::size_t i = 0;
  std::string err;
  if (!detail::from_enum(&v, detail::EnumNames<E>::names, i, err)) return std::unexpected(std::move(err));
  return detail::EnumNames<E>::values[i].first;
}
// A pending member value that may be absent ("value is missing").
template <DeclaredEnum E>
std::expected<E, std::string> read_enum_value(const nlohmann::json* v) {
  std::size_t i = 0;
  std::string err;
  if (!detail::from_enum(v, detail::EnumNames<E>::names, i, err)) return std::unexpected(std::move(err));
  return detail::EnumNames<E>::values[i].first;
}
// A stored text matched whole; else the unknown-variant message.
template <DeclaredEnum E>
std::expected<E, std::string> enum_from_text(std::string_view text) {
  using N = detail::EnumNames<E>;
  const std::size_t i = detail::find_key(N::names, text);
  if (i == detail::npos) return std::unexpected(detail::unknown_variant(text, N::names));
  return N::values[i].first;
}

// Free values with the same syntax messages and depth rules (last duplicate key wins).
std::expected<nlohmann::json, std::string> parse_text(std::string_view text);
std::expected<nlohmann::json, std::string> parse_bytes(std::string_view bytes);
// The same, for command requests: a key repeated in any object, nested ones included, is
// refused with "duplicate field `k` at line L column C" at its second occurrence.
std::expected<nlohmann::json, std::string> parse_text_unique_keys(std::string_view text);
std::expected<nlohmann::json, std::string> parse_bytes_unique_keys(std::string_view bytes);
std::string write_value_pretty(const nlohmann::json& v);
std::string write_value_compact(const nlohmann::json& v);

}  // namespace tw::json

// The readers and writers of one declared record, named once for an explicit
// instantiation declaration (beside the record) and once for its definition
// (in the family's `<family>_json.cpp`). Use at global scope.
#define TW_JSON_RECORD_FUNCTIONS_(how, T)                                                     \
  how bool tw::json::detail::record_read<T>(tw::json::detail::PullReader&, T&);               \
  how bool tw::json::detail::record_from<T>(const nlohmann::json&, T&, std::string&);         \
  how void tw::json::detail::record_write<T>(tw::json::detail::Writer&, const T&);            \
  how nlohmann::json tw::json::detail::record_to_json<T>(const T&);                           \
  how std::expected<T, std::string> tw::json::read_value<T>(const nlohmann::json&);           \
  how std::expected<T, std::string> tw::json::read_text<T>(std::string_view);                 \
  how std::expected<T, std::string> tw::json::read_bytes<T>(std::string_view);                \
  how std::string tw::json::write_pretty<T>(const T&);                                        \
  how std::string tw::json::write_compact<T>(const T&);                                       \
  how nlohmann::json tw::json::to_value<T>(const T&)

#define TW_JSON_EXTERN_RECORD(T) TW_JSON_RECORD_FUNCTIONS_(extern template, T)
#define TW_JSON_INSTANTIATE_RECORD(T) TW_JSON_RECORD_FUNCTIONS_(template, T)
