/*
 * Carries the marks of a text's lines from extraction to a side file and back. Extractors and
 * readers count lines differently, so one step takes marks through the dropping of blank lines and
 * another spreads them over the reader's lines. Marks belong to lines by position alone, which is
 * why the stored form holds the text's line count and is refused when that differs. Failures on
 * reading end as no marks, not as errors.
 */
#include "services/import/line_marks.hpp"

#include <algorithm>
#include <cmath>

#include "core/text_lines.hpp"
#include "core/white_space.hpp"
#include "io_utils/vault_file.hpp"
#include "json/record.hpp"
#include "records/source/line_marks_record.hpp"

namespace tw::services::import {
namespace fs = std::filesystem;

float size_against_body(double size, double body) {
  // Put as negations so that a NaN also gives 1.
  if (!(size > 0) || !(body > 0)) return 1.0f;
  const double relative = size / body;
  // Type of 12.5 on a body of 12 is about 1.04 and becomes 1; 14 on 12 is about 1.17, which stays
  // and passes `larger_size`.
  return std::abs(relative - 1) < 0.05 ? 1.0f : static_cast<float>(relative);
}

std::vector<std::string_view> text_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t i = 0;
  // A break at the end of the text opens no further line: "a\n" is one line, "a\n\n" is two, the
  // second empty.
  while (i < text.size()) {
    std::size_t end = text.find_first_of("\r\n", i);
    if (end == std::string_view::npos) end = text.size();
    lines.push_back(text.substr(i, end - i));
    if (end == text.size()) break;
    i = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
  }
  return lines;
}

std::size_t reader_line_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); pos = line_at(text, pos).next) ++count;
  return count;
}

LineMarks marks_by_reader_line(std::string_view text, std::span<const LineMark> marks) {
  LineMarks out;
  const std::vector<std::string_view> lines = text_lines(text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const LineMark mark = i < marks.size() ? marks[i] : LineMark{};
    // A line's own separators, which the extractor's splitting passed over.
    std::size_t parts = 1;
    for (std::size_t at = find_line_end(lines[i], 0); at < lines[i].size();
         at = find_line_end(lines[i], at + line_end_length(lines[i], at)))
      ++parts;
    out.insert(out.end(), parts, mark);
  }
  // A separator that closes the whole text was counted above as starting another part, but the
  // reader has no line there; the cut drops that mark.
  out.resize(reader_line_count(text));
  return out;
}

LineMarks marks_after_normalization(std::string_view raw, std::span<const LineMark> raw_marks) {
  // The same test of a blank line as the normalisation's; its blank lines between kept ones
  // fold into one, which carries no mark.
  LineMarks out;
  bool wrote = false;
  bool blank_pending = false;
  const std::vector<std::string_view> lines = text_lines(raw);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (trim_white_space(lines[i]).empty()) {
      // Blank lines before the first kept line leave this false, and those after the last are
      // never written out, so just the gaps between kept lines get an entry.
      blank_pending = wrote;
      continue;
    }
    if (blank_pending) out.emplace_back();
    blank_pending = false;
    out.push_back(i < raw_marks.size() ? raw_marks[i] : LineMark{});
    wrote = true;
  }
  return out;
}

void drop_if_plain(LineMarks& marks) {
  if (std::all_of(marks.begin(), marks.end(), [](const LineMark& m) { return m.plain(); })) marks.clear();
}

LineMarks markdown_line_marks(std::string_view text) {
  LineMarks marks;
  bool fenced = false;
  for (std::size_t pos = 0; pos < text.size();) {
    const LineSpan cut = line_at(text, pos);
    pos = cut.next;
    LineMark mark;
    const std::string_view line = trim_white_space(cut.text);
    if (line.starts_with("```") || line.starts_with("~~~")) fenced = !fenced;
    // Inside a fence "#" and "**" are code, so those lines stay plain.
    if (!fenced) {
      std::size_t hashes = 0;
      while (hashes < line.size() && line[hashes] == '#') ++hashes;
      if (hashes >= 1 && hashes <= 6 && hashes < line.size() && (line[hashes] == ' ' || line[hashes] == '\t')) {
        mark.heading = static_cast<std::uint32_t>(hashes);
      } else {
        for (const std::string_view fence : {std::string_view("**"), std::string_view("__")}) {
          // More than four characters leaves something between the marks. A further mark inside,
          // as in "**a** and **b**", means the line is bold in parts and not as a whole.
          if (line.size() > 4 && line.starts_with(fence) && line.ends_with(fence) &&
              line.substr(2, line.size() - 4).find(fence) == std::string_view::npos)
            mark.bold = true;
        }
      }
    }
    marks.push_back(mark);
  }
  // Callers get an empty list, not a list of plain marks, when the text has no headings or bold
  // lines.
  drop_if_plain(marks);
  return marks;
}

std::string encode_line_marks(std::span<const LineMark> marks, std::size_t line_count) {
  records::LineMarksRecord record;
  record.line_count = static_cast<std::uint32_t>(line_count);
  for (std::size_t i = 0; i < marks.size() && i < line_count; ++i) {
    if (marks[i].plain()) continue;
    // Two decimals say all a reader needs of a size.
    const float size = std::round(marks[i].size * 100.0f) / 100.0f;
    // Line numbers are stored from 1. Plain lines are left out, and the decoder restores them by
    // starting from a full list of plain marks.
    record.lines.push_back({static_cast<std::uint32_t>(i + 1), marks[i].bold, marks[i].italic, size, marks[i].heading});
  }
  return json::write_pretty(record);
}

std::optional<LineMarks> decode_line_marks(std::string_view bytes, std::size_t line_count) {
  auto record = json::read_bytes<records::LineMarksRecord>(bytes);
  // A newer form is not guessed at.
  if (!record || record->schema_version != 1 || record->line_count != line_count) return std::nullopt;
  LineMarks marks(line_count);
  for (const records::MarkedLine& line : record->lines) {
    if (line.line == 0 || line.line > line_count || !std::isfinite(line.size) || line.size <= 0) return std::nullopt;
    marks[line.line - 1] = LineMark{line.bold, line.italic, line.size, line.heading};
  }
  return marks;
}

fs::path line_marks_path(const fs::path& vault_path, std::string_view source_id) {
  return vault_path / ".tellwick" / "extraction-cache" / (std::string(source_id) + std::string(line_marks_suffix));
}

LineMarks read_line_marks(const fs::path& vault_path, std::string_view source_id, std::string_view text) {
  const fs::path path = line_marks_path(vault_path, source_id);
  // A text with no side file is an ordinary case and reads as unmarked.
  if (io::vault_entry_kind(vault_path, path) != io::EntryKind::file) return {};
  auto bytes = io::read_vault_bytes(vault_path, path);
  if (!bytes) return {};
  auto marks = decode_line_marks(*bytes, reader_line_count(text));
  return marks ? std::move(*marks) : LineMarks{};
}

}  // namespace tw::services::import
