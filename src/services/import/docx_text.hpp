#pragma once
// The text of a Word document's main part: one line per non-empty paragraph in document order
// (a table's cells each in turn, a text box once), list paragraphs prefixed "- ", tabs and breaks
// kept, references resolved; text that tracked changes deleted or moved away (`del`,
// `moveFrom`), a field's instruction and a ruby's reading left out.

#include <expected>
#include <string>
#include <string_view>

#include "core/app_error.hpp"
#include "services/import/line_marks.hpp"

namespace tw::services::import {

// The document text before normalisation: every non-empty paragraph, trimmed, followed by a
// line feed. Malformed XML, invalid UTF-8 in run text and bad character references are
// DocumentExtraction failures.
std::expected<std::string, AppError> docx_document_text(std::string_view document_xml);

// The same text with a mark for each of its lines: a paragraph mostly in bold or italics, its size
// against the size most of the document's text has, and a heading level from its outline level
// or its style ("Heading 2", "Title"), the styles read from `styles_xml` (`word/styles.xml`,
// empty for none; a part that does not read gives no styles). Every line of a paragraph carries
// the paragraph's mark.
struct DocxText {
  std::string text;
  LineMarks marks;
};
std::expected<DocxText, AppError> docx_document_lines(std::string_view document_xml, std::string_view styles_xml);

// `numId` attribute area: true when an attribute named `val` (any prefix) that parses has a
// raw value other than exactly "0".
bool is_numbering_enabled(std::string_view raw_attributes);

// Appends the character a numeric reference names: `digits` in `radix` (10 or 16), one
// optional leading "+", a Unicode scalar value.
std::expected<void, AppError> append_character_reference(std::string& paragraph, std::string_view digits,
                                                          int radix);

}  // namespace tw::services::import
