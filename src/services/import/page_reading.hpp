#pragma once
// Reading a PDF page as a person reads it where the library's reading order does not: a page in
// two columns (a sidebar, a two-column template) column by column, a narrow label column that
// wraps label by label, and a line read far from the line it stands level with (right-aligned
// dates) beside it. Works on the lines the library found, with their boxes; pure.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tw::services::import {

// Where one word of a line stands: its left and right edges and its bytes in the line's text.
struct PageWord {
  double x_min = 0, x_max = 0;
  std::size_t start = 0, end = 0;
  double y_min = 0, y_max = 0;
  // Its type: the font's size in points, and its weight and slant (by the font's flags or name).
  double size = 0;
  bool bold = false, italic = false;
  // Bytes from its start to the first character set in another face than the one before it
  // (a bold title run into the plain name after it, "PlatformKestrel"); 0 where none is.
  std::size_t face_change = 0;
  // Where its first character was drawn among the page's characters: the order of drawing.
  int drawn = 0;
};

// One line of a page's text, in the library's reading order; page coordinates, y downward.
struct PageLine {
  double x_min = 0, y_min = 0, x_max = 0, y_max = 0;
  std::string text;
  bool block_start = false;  // the first line of one of the library's blocks
  int quarter_turns = 0;     // the turn of its text on the page as shown, clockwise (0 to 3)
  std::vector<PageWord> words;
};

// Every line's box turned by the turn most of the page's text has, so that the text reads left
// to right and top to bottom in the boxes whatever the page's rotation or text matrix.
void turn_lines_upright(std::span<PageLine> lines);

// A page whose text is turned, its lines (turned upright) top to bottom and left to right: the
// library orders the blocks of a turned page as it finds them, bottom up on some turns. None
// for an upright page.
std::optional<std::string> read_turned_page(std::span<const PageLine> lines);

// Each of the library's blocks that holds two columns of its own (statements set in two
// columns, their first lines read as one) split in two: the lines that begin at an edge that
// several of its lines share, and the words of a line from that edge on, become a block of their
// own after the rest.
void split_block_columns(std::vector<PageLine>& lines);

// Whether any reading below may read the page otherwise than the library, from the lines'
// boxes alone (their text may be empty): false only where none would.
bool may_need_rereading(std::span<const PageLine> lines);

// The page's text column by column when a wide vertical gutter with text on both sides runs
// most of the page's text height, or two columns of text stand closer than a gutter (frames set
// a few points apart: one column's lines begin at one edge, the other's stop more than a space
// short of it, and a line the library ran across both is cut there); none when the page reads
// as one column, or when its left column only labels the rows beside it (dates beside each role). Columns set as a table's rows
// read row by row, cell by cell (`*as_table` set); a page after such a page (`table_goes_on`) may
// hold a single row of the table, below the statements of the row the page broke.
std::optional<std::string> read_page_columns(std::span<const PageLine> lines, bool table_goes_on = false,
                                             bool* as_table = nullptr);

// The page's text where its left column labels the rows beside it (dates, section titles or
// field names in a table's left cells), read row by row: each label before the line it stands
// level with, after it where that line goes on from the line above (dates beside a wrapped
// heading's last line). None when the page has no such column, or the library reads it so.
std::optional<std::string> read_labelled_rows(std::span<const PageLine> lines);

// The page's text with a narrow label column that wraps (dates printed left of each role in a
// column too narrow for them: "Mar" beside the heading, "2021–Present" beside the first
// statement) read as its own lines: each label whole, on the line before the row it begins
// level with, and the text beside it on lines of its own. None when no label of the page wraps.
std::optional<std::string> read_wrapped_label_column(std::span<const PageLine> lines);

// `page_text` (the library's text of the page, whose non-blank lines are `lines`) with every
// line that the library read after lines standing below it, and that stands level with a line
// to its left, moved to follow that line; none when no line moves.
std::optional<std::string> read_level_lines_together(std::span<const PageLine> lines, std::string_view page_text);

// `page_text` with the letters of a frame too narrow for any word, set one under another down
// one left edge, read as one line where they begin (not one line per letter among the page's
// own), and a line the library broke in two around them joined again; none when no such stack
// of letters stands on the page.
std::optional<std::string> read_glyph_stacks_apart(std::span<const PageLine> lines, std::string_view page_text);

// `page_text` without the blank lines the library set between lines that a page spreads far
// apart, one block to a line (LibreOffice's print of a tall line height, a few lines to a page),
// so a wrapped statement or heading reads on; a gap well beyond the spread stays. None for a
// page whose blocks mostly stand close.
std::optional<std::string> close_spread_lines(std::span<const PageLine> lines, std::string_view page_text);

// `page_text` (as for the reading above) with the pieces of one word that the library set
// apart joined again, in `lines` too: a small capital's first letter in a larger size ("W ork
// E xperience") and letters spaced out ("t o P r e s e n t") stand closer than any space
// between words. None when no line has such pieces.
std::optional<std::string> join_split_words(std::span<PageLine> lines, std::string_view page_text);

// `page_text` with the pieces of one line that the library read as lines of their own (a title
// in a taller type, the text going on right after it on the same baseline: "Director of
// Marketing" and ", Acme Corp, Chicago, IL.") joined into one where they follow each other in
// it; none when none do.
std::optional<std::string> join_level_pieces(std::span<const PageLine> lines, std::string_view page_text);

// `page_text` with the words the library joined into one where the second begins inside the
// first's box in a type of another size (an e-mail address run on into the next column's
// section title, "name@example.orgExperience") set on lines of their own; none when none are.
std::optional<std::string> separate_overrun_words(std::span<const PageLine> lines, std::string_view page_text);

// `page_text` (as for the readings above) with a name or title that its column was too narrow
// for read as one line, in `lines` too: a line that fills its column ("Verity Mutual Insurance";
// the column bounded by the one beside it, else by the page's text), the rest of it right under
// it from the same edge in the same type ("Company"), the rest's first word too wide to have
// stood at the line's end. Lines of a list (short lines one under another), a place ("City, ST")
// and a line holding a date stay apart. None when no line wraps so.
std::optional<std::string> join_wrapped_names(std::vector<PageLine>& lines, std::string_view page_text);

// `page_text` without a lone mark that a row sets between its label and its text (a date
// column, a bullet, then the role's heading right after it: the mark decorates the row, it marks
// no statement), in `lines` too where the library read it at the head of the heading's line (the
// statements setting theirs at another edge); none when no row has one.
std::optional<std::string> drop_row_marks(std::span<PageLine> lines, std::string_view page_text);

// `page_text` with a section title that a layout set in its date column, level with a row of
// the text beside it (a title bar pushed right beside the last role's dates), read before the
// next row that begins at the page's left edge below it, as the section it opens begins there;
// none when no title stands so.
std::optional<std::string> read_titles_out_of_date_column(std::span<const PageLine> lines, std::string_view page_text);

}  // namespace tw::services::import
