#pragma once
// Source documents made at test time: Word packages zipped with libzip, PDFs drawn with
// cairo's PDF surface, and a PDF locked with the standard security handler.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tw::testing {

struct ZipEntry {
  std::string name;
  std::string data;
  bool stored = false;  // no compression, so the bytes appear as written
};

// A ZIP archive holding the entries, in order.
void write_zip(const std::filesystem::path& target, const std::vector<ZipEntry>& entries);

// `text` with `&`, `<` and `>` escaped, for a `w:t` element's content.
std::string xml_escaped(std::string_view text);

// `body` inside a WordprocessingML document element with the usual `w` namespace.
std::string wordml_document(std::string_view body);
// A package whose `word/document.xml` is `document_xml`, beside a content-types part.
void write_docx(const std::filesystem::path& target, std::string_view document_xml, bool stored = false);
// A package whose `word/document.xml` inflates to `size` bytes of one repeated paragraph,
// streamed through a source callback so the test never holds it in memory.
void write_docx_bomb(const std::filesystem::path& target, std::uint64_t size);

// `utf8` in `charset` as ICU writes it (no byte-order mark for the LE and BE forms).
std::string encoded(std::string_view utf8, const char* charset);

// One page per entry, each line of text drawn with a toy font; an empty page text draws only
// a filled rectangle (no text layer).
void write_pdf(const std::filesystem::path& target, const std::vector<std::vector<std::string>>& pages);
// Text drawn where a layout puts it: each piece's left end at `x`, its baseline at `y`
// (points from the page's top left corner, as the page is read), on A4 pages.
struct PlacedText {
  double x = 0;
  double y = 0;
  std::string text;
  double size = 11;
  bool bold = false;
  bool italic = false;
};
void write_placed_pdf(const std::filesystem::path& target, const std::vector<std::vector<PlacedText>>& pages);
// How wide `piece` is drawn by write_placed_pdf, in points.
double placed_width(const PlacedText& piece);

// A one-page PDF of `lines` (each drawn with its left end at `x` and baseline at `y` from the
// top left corner of an upright A4 page, in Helvetica), shown turned: the page carries
// `/Rotate page_rotate` (as a viewer saves a page turned), and the text is drawn through a text
// matrix turned by `text_turn` degrees counterclockwise on a page sized to hold it.
void write_turned_pdf(const std::filesystem::path& target, const std::vector<PlacedText>& lines, int page_rotate,
                      int text_turn);

// A one-page A4 PDF whose page draws `content` (a content stream in the page's own coordinates,
// y upward, in the order written) with Helvetica as /F1: runs set over one another, rules.
void write_drawn_pdf(const std::filesystem::path& target, std::string_view content);
// The content that draws `text` in /F1 at `size` with its left end at `x` and its baseline `y`
// points from the top of such a page.
std::string drawn_text(double x, double y, std::string_view text, double size = 11);

// A one-page PDF encrypted with RC4 40-bit (revision 2) under a user password.
void write_locked_pdf(const std::filesystem::path& target, std::string_view text, std::string_view user_password);

// A one-page PDF with the boxes given as PDF arrays ("[0 0 600 800]"; no CropBox when
// `crop_box` is empty) and two lines of text: "Low line of the page" at y 100 and "High line of
// the page" at y 700.
void write_boxed_pdf(const std::filesystem::path& target, std::string_view media_box, std::string_view crop_box);
// A PDF whose catalog's page tree (object 2) is `pages_object`; object 3 is a page with text
// that the tree may or may not reach.
void write_pageless_pdf(const std::filesystem::path& target, std::string_view pages_object);

// PDFs written by hand that no reader should be allowed to spend unbounded time or memory on,
// each a few hundred kilobytes:
// one page whose content is a single token of letters that goes on for gigabytes;
void write_endless_token_pdf(const std::filesystem::path& target);
// one page that saves the graphics state hundreds of millions of times without restoring it;
void write_deeply_nested_pdf(const std::filesystem::path& target);
// a page tree of `depth` levels whose every node names its child twice: 2^depth pages.
void write_huge_page_count_pdf(const std::filesystem::path& target, int depth);

// A one-page PDF of two lines, "before X after" and "second line", whose font's ToUnicode map
// gives the glyph X the text U+0000 followed by "b".
void write_nul_glyph_pdf(const std::filesystem::path& target);

// A one-page PDF as TeX writes one with bitmap fonts: each line of `lines` (bytes, the font's
// own codes) drawn in a Type 3 font that has no ToUnicode map and names its glyphs by their
// codes ("a21"), one such font per line; a line whose codes include no lower-case letter is a
// font of symbols alone.
void write_code_named_font_pdf(const std::filesystem::path& target, const std::vector<std::string>& lines);

// A paragraph as Word writes it around a text box: the outer runs `before` and `after`, between
// them a drawing whose shape holds `box` as a paragraph, in a markup-compatibility choice
// (`choice_requires`, prefixes bound on the document element) with a VML fallback holding
// `fallback_box` (Word writes the same text there; empty means `box`). The body goes to
// `wordml_text_box_document`, which binds the prefixes Word binds and one nobody understands,
// "cx9".
std::string wordml_text_box_paragraph(std::string_view before, std::string_view box, std::string_view after,
                                      std::string_view choice_requires = "wps", std::string_view fallback_box = {});
std::string wordml_text_box_document(std::string_view body);

}  // namespace tw::testing
