#pragma once
// What every fuzz target does with one engine-read type: read the input through the text, bytes
// and in-memory value readers, and write each success and read it back. Seeds and dictionary
// words come from the type's own declaration: a value with every field filled is written by the
// project's writers, so each seed reads.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/record.hpp"
#include "support/fuzz_support.hpp"

namespace tw::fuzz {

template <class T>
struct is_optional : std::false_type {};
template <class X>
struct is_optional<std::optional<X>> : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
template <class X>
struct is_vector<std::vector<X>> : std::true_type {};
template <class T>
struct is_map : std::false_type {};
template <class X>
struct is_map<std::map<std::string, X>> : std::true_type {};

// `variant` turns the filled values (enumeration texts, string forms) so that several seeds
// differ; `full` fills optional members and gives containers two elements.
template <class T>
void fill(T& out, std::size_t variant, bool full) {
  if constexpr (std::is_same_v<T, std::string>) {
    static constexpr std::string_view texts[] = {"text", "quoted \"q\" \\ / tab\t line\n\u00e9\u4e2d\U0001F600",
                                                 "", "2026-01-02T03:04:05Z"};
    out = std::string(texts[variant % std::size(texts)]);
  } else if constexpr (std::is_same_v<T, bool>) {
    out = variant % 2 == 0;
  } else if constexpr (std::is_integral_v<T>) {
    out = variant % 2 == 0 ? T{7} : std::numeric_limits<T>::max();
  } else if constexpr (std::is_floating_point_v<T>) {
    out = variant % 2 == 0 ? T(0.95) : T(-1.5e-7);
  } else if constexpr (std::is_same_v<T, nlohmann::json>) {
    out = nlohmann::json::parse(R"({"b":[1,-2,2.5,"v\u00e9",true,null],"a":{}})");
  } else if constexpr (is_optional<T>::value) {
    if (full) {
      out.emplace();
      fill(*out, variant, full);
    } else {
      out.reset();
    }
  } else if constexpr (is_vector<T>::value) {
    out.clear();
    for (std::size_t i = 0; i < (full ? 2u : 1u); ++i) fill(out.emplace_back(), variant + i, full);
  } else if constexpr (is_map<T>::value) {
    out.clear();
    for (std::size_t i = 0; i < (full ? 2u : 1u); ++i) fill(out["key" + std::to_string(i)], variant + i, full);
  } else if constexpr (json::DeclaredEnum<T>) {
    const auto& values = json::EnumDecl<T>::values;
    out = values[variant % values.size()].first;
  } else if constexpr (json::DeclaredRecord<T>) {
    constexpr auto& fields = json::RecordDecl<T>::fields;
    std::size_t i = 0;
    std::apply([&](const auto&... f) { ((fill(out.*(f.member), variant + i++, full)), ...); }, fields);
  } else {
    static_assert(!sizeof(T), "a member kind the engine does not read");
  }
}

// The record keys and enumeration texts reachable from T.
template <class T>
void collect_words(Words& words) {
  if constexpr (is_optional<T>::value || is_vector<T>::value) {
    collect_words<typename T::value_type>(words);
  } else if constexpr (is_map<T>::value) {
    collect_words<typename T::mapped_type>(words);
  } else if constexpr (json::DeclaredEnum<T>) {
    for (const auto& [value, text] : json::EnumDecl<T>::values) words.add_text(text);
  } else if constexpr (json::DeclaredRecord<T>) {
    if (!words.visit(&json::RecordDecl<T>::fields)) return;
    std::apply(
        [&](const auto&... f) {
          ((words.add_text(f.key), collect_words<typename std::remove_cvref_t<decltype(f)>::member_type>(words)),
           ...);
        },
        json::RecordDecl<T>::fields);
  }
}

// A value with every field filled, as the in-memory value the IPC bridge would hand over.
template <class T>
nlohmann::json sample_value(std::size_t variant = 0) {
  T v{};
  fill(v, variant, true);
  return json::to_value(v);
}

// The keys of a record's array form in declared order (a key of the object form alone has no
// place there), each with whether it is required.
template <class T>
std::vector<std::pair<std::string, bool>> declared_keys() {
  std::vector<std::pair<std::string, bool>> keys;
  if constexpr (json::DeclaredRecord<T>) {
    std::apply(
        [&](const auto&... f) {
          (((std::remove_cvref_t<decltype(f)>::presence == json::Presence::object_only)
                ? void()
                : (void)keys.emplace_back(std::string(f.key),
                                          std::remove_cvref_t<decltype(f)>::presence == json::Presence::required)),
           ...);
        },
        json::RecordDecl<T>::fields);
  }
  return keys;
}

// Documents that read as T: full pretty and compact forms, a second variant, the required keys
// alone and, for records, the array form.
template <class T>
std::vector<std::string> seed_documents() {
  std::vector<std::string> out;
  T full{};
  fill(full, 0, true);
  out.push_back(json::write_pretty(full));
  T other{};
  fill(other, 1, false);
  out.push_back(json::write_compact(other));
  if constexpr (json::DeclaredRecord<T>) {
    const nlohmann::json value = json::to_value(full);
    nlohmann::json minimal = nlohmann::json::object();
    nlohmann::json array = nlohmann::json::array();
    for (const auto& [key, required] : declared_keys<T>()) {
      const auto it = value.find(key);
      if (it == value.end()) continue;
      if (required) minimal[key] = *it;
      array.push_back(*it);
    }
    out.push_back(json::write_value_compact(minimal));
    out.push_back(json::write_value_pretty(array));
  }
  return out;
}

template <class T>
std::expected<T, std::string> read_with(std::string_view s, bool bytes) {
  return bytes ? json::read_bytes<T>(s) : json::read_text<T>(s);
}

// A refusal carries its position; a success writes text that reads back to the same text,
// compact and pretty alike, and an in-memory value that reads back to the same record.
template <class T>
void text_round_trip(std::string_view input, bool bytes) {
  const auto r = read_with<T>(input, bytes);
  if (!r) {
    check(r.error().find(" at line ") != std::string::npos, "a text refusal without its position");
    return;
  }
  const std::string compact = json::write_compact(*r);
  const auto back = read_with<T>(compact, bytes);
  check(back.has_value(), "the compact text of a record read does not read back");
  check(json::write_compact(*back) == compact, "the compact text changed on reading it back");
  const auto pretty = read_with<T>(json::write_pretty(*r), bytes);
  check(pretty.has_value(), "the pretty text of a record read does not read back");
  check(json::write_compact(*pretty) == compact, "the pretty text reads back to another record");
  const auto value = json::read_value<T>(json::to_value(*r));
  check(value.has_value(), "the in-memory value of a record read does not read back");
  check(json::write_compact(*value) == compact, "the in-memory value reads back to another record");
}

// The value path as the IPC bridge and the provider readers take it: the engine's free parser,
// then the value reader.
template <class T>
void value_read(std::string_view input) {
  const auto parsed = json::parse_bytes(input);
  if (!parsed) return;
  const auto r = json::read_value<T>(*parsed);
  if (!r) {
    check(!r.error().empty(), "a value refusal without a message");
    return;
  }
  const std::string compact = json::write_compact(*r);
  const auto back = json::read_value<T>(json::to_value(*r));
  check(back.has_value() && json::write_compact(*back) == compact, "a value read does not read back");
  const auto text = json::read_bytes<T>(compact);
  check(text.has_value() && json::write_compact(*text) == compact, "the text of a value read does not read back");
}

template <class T>
void fuzz_type(std::string_view input) {
  text_round_trip<T>(input, true);
  text_round_trip<T>(input, false);
  value_read<T>(input);
}

// One engine-read type as a reader of a target.
template <class T>
Reader type_reader(std::string_view name) {
  return Reader{
      name,
      &fuzz_type<T>,
      [] { return seed_documents<T>(); },
      [](Words& words) { collect_words<T>(words); },
      [](std::string_view document) {
        return json::read_bytes<T>(document).has_value() && json::read_text<T>(document).has_value();
      },
  };
}

template <json::DeclaredRecord T>
Reader record_reader() {
  return type_reader<T>(json::RecordDecl<T>::name);
}

}  // namespace tw::fuzz
