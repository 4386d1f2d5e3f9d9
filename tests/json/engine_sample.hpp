/*
 * Pairs plain structs with compile-time declarations, from which the JSON engine reads and writes
 * them. The structs hold data and defaults; the RecordDecl and EnumDecl specialisations give the
 * JSON names, the presence rules and the strictness. They must be visible before a reader or
 * writer is used with the type.
 */
#pragma once
// A small record with a field of every kind and presence, shared by the engine
// tests, the benchmark and the fuzz target.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json/record.hpp"

namespace tw::json::sample {

enum class Mood { calm, busy, needs_review };

struct Inner {
  std::string label;
  std::vector<std::string> tags;
};

struct Locked {
  std::string id;
  std::uint32_t n = 0;
};

struct Sample {
  std::string text;
  std::optional<std::string> note;
  std::vector<std::string> tags;
  Inner inner;
  Mood mood = Mood::calm;
  std::uint8_t small = 0;
  std::uint32_t count = 0;
  std::uint64_t big = 0;
  std::int64_t delta = 0;
  float score = 0;
  bool flag = false;
  nlohmann::json extra;
  Locked locked;
  std::map<std::string, std::uint32_t> weights;
};

}  // namespace tw::json::sample

namespace tw::json {

// The order of these pairs is also the order in which the message for an unknown variant lists the
// names.
template <>
struct EnumDecl<sample::Mood> {
  static constexpr std::array values{std::pair{sample::Mood::calm, std::string_view{"calm"}},
                                     std::pair{sample::Mood::busy, std::string_view{"busy"}},
                                     std::pair{sample::Mood::needs_review, std::string_view{"needs_review"}}};
};

template <>
struct RecordDecl<sample::Inner> {
  static constexpr std::string_view name = "Inner";
  static constexpr bool strict = false;
  static constexpr auto fields =
      std::make_tuple(field("label", &sample::Inner::label), defaulted("tags", &sample::Inner::tags));
};

// Strict: an unknown key is an error here, while Inner and Sample skip it.
template <>
struct RecordDecl<sample::Locked> {
  static constexpr std::string_view name = "Locked";
  static constexpr bool strict = true;
  static constexpr auto fields = std::make_tuple(field("id", &sample::Locked::id), field("n", &sample::Locked::n));
};

// The tuple order fixes the written order, the positions in the array form and which missing
// member is named first. Tests count these 14 fields, and weights, being last and defaulted, may
// be left off an array.
template <>
struct RecordDecl<sample::Sample> {
  static constexpr std::string_view name = "Sample";
  static constexpr bool strict = false;
  static constexpr auto fields = std::make_tuple(
      field("text", &sample::Sample::text), optional("note", &sample::Sample::note),
      defaulted("tags", &sample::Sample::tags), field("inner", &sample::Sample::inner),
      field("mood", &sample::Sample::mood), field("small", &sample::Sample::small),
      field("count", &sample::Sample::count), field("big", &sample::Sample::big),
      field("delta", &sample::Sample::delta), field("score", &sample::Sample::score),
      field("flag", &sample::Sample::flag), field("extra", &sample::Sample::extra),
      field("locked", &sample::Sample::locked), defaulted("weights", &sample::Sample::weights));
};

}  // namespace tw::json
