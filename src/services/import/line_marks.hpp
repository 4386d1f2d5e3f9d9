#pragma once
// What a document's own form says of each line of its cached text: bold, italic, a size against
// the body text's, a heading level where the format names one. The import derives them (PDF
// fonts, Word runs and styles, Markdown marks) and keeps them beside the cached text; the resume
// reader takes them as evidence beside the words. A vault from before them, or marks made for
// another text, reads as plain lines.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tw::services::import {

struct LineMark {
  bool bold = false;
  bool italic = false;
  float size = 1.0f;  // against the body text's size
  std::uint32_t heading = 0;  // 1 the highest level, 0 none
  bool operator==(const LineMark&) const = default;
  bool plain() const { return *this == LineMark{}; }
  // Set apart from the body by weight, size or a heading level.
  bool emphasised() const { return bold || heading != 0 || size >= larger_size; }
  static constexpr float larger_size = 1.15f;
};

// A size of type against the body's, the body's own (1) within a twentieth of it; 1 where either
// is unknown.
float size_against_body(double size, double body);

// One mark per line of a text, in order; empty when the document said nothing.
using LineMarks = std::vector<LineMark>;

// The lines of `text` as the extractors write them: split at LF, CR LF and a lone CR, as the
// normalisation splits them.
std::vector<std::string_view> text_lines(std::string_view text);

// The lines of `text` as every reader of it counts them (core/text_lines.hpp, which also ends a
// line at NEL and the Unicode separators): the lines the kept marks are counted by.
std::size_t reader_line_count(std::string_view text);

// `marks` of the extractor's lines of `text` as marks of its reader's lines: a line the
// reader splits gives each of its parts its mark.
LineMarks marks_by_reader_line(std::string_view text, std::span<const LineMark> marks);

// The marks of the lines of `normalize_extracted_text(raw)`, from `raw_marks`, one for each line
// of `raw` (missing ones plain): the normalisation drops blank lines only, so the lines that stay
// keep their marks in order.
LineMarks marks_after_normalization(std::string_view raw, std::span<const LineMark> raw_marks);

// Empty when every mark is plain.
void drop_if_plain(LineMarks& marks);

// Markdown's own marks, by reader line: "#" headings by their level, a line set wholly in "**"
// or "__" bold.
LineMarks markdown_line_marks(std::string_view text);

// The side file's text for `marks` (by reader line) of a text of `line_count` reader lines (the
// marked lines only), and its reading: none when the bytes do not read or were made for a text
// of another line count.
std::string encode_line_marks(std::span<const LineMark> marks, std::size_t line_count);
std::optional<LineMarks> decode_line_marks(std::string_view bytes, std::size_t line_count);

// `.tellwick/extraction-cache/<sourceId>.marks.json`
inline constexpr std::string_view line_marks_suffix = ".marks.json";
std::filesystem::path line_marks_path(const std::filesystem::path& vault_path, std::string_view source_id);

// The marks kept for the cached text `text` of `source_id`; empty when none are kept or they do
// not fit the text.
LineMarks read_line_marks(const std::filesystem::path& vault_path, std::string_view source_id, std::string_view text);

}  // namespace tw::services::import
