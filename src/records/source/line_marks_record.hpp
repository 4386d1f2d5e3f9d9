#pragma once

// The line marks beside a source's cached text, `.tellwick/extraction-cache/<sourceId>.marks.json`:
// what the document's own form says of its lines (bold, italic, a size above or below the body
// text, a heading level), for the lines that carry any. The cached text stays as it was.

#include <cstdint>
#include <string_view>
#include <tuple>
#include <vector>

#include "json/record_decl.hpp"

namespace tw::records {

struct MarkedLine {
  std::uint32_t line = 0;  // of the cached text, from 1
  bool bold = false;
  bool italic = false;
  float size = 1.0f;  // against the body text's size, 1 for the body's own
  std::uint32_t heading = 0;  // the heading level the format gives (1 the highest), 0 for none
  bool operator==(const MarkedLine&) const = default;
};

struct LineMarksRecord {
  std::uint32_t schema_version = 1;
  std::uint32_t line_count = 0;  // of the text the marks were made for
  std::vector<MarkedLine> lines;
  bool operator==(const LineMarksRecord&) const = default;
};

}  // namespace tw::records

template <>
struct tw::json::RecordDecl<tw::records::MarkedLine> {
  using T = tw::records::MarkedLine;
  static constexpr std::string_view name = "MarkedLine";
  static constexpr bool strict = false;
  static constexpr auto fields =
      std::make_tuple(field("line", &T::line), defaulted("bold", &T::bold), defaulted("italic", &T::italic),
                      defaulted("size", &T::size), defaulted("heading", &T::heading));
};

template <>
struct tw::json::RecordDecl<tw::records::LineMarksRecord> {
  using T = tw::records::LineMarksRecord;
  static constexpr std::string_view name = "LineMarksRecord";
  static constexpr bool strict = false;
  static constexpr auto fields = std::make_tuple(field("schemaVersion", &T::schema_version),
                                                 field("lineCount", &T::line_count), defaulted("lines", &T::lines));
};

TW_JSON_EXTERN_RECORD(tw::records::MarkedLine);
TW_JSON_EXTERN_RECORD(tw::records::LineMarksRecord);
