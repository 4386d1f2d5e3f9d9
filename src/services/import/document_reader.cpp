#include "services/import/document_reader.hpp"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <goo/GooString.h>
#include <poppler/ErrorCodes.h>
#include <poppler/GfxFont.h>
#include <poppler/GfxState.h>
#include <poppler/GlobalParams.h>
#include <poppler/Page.h>
#include <poppler/PDFDoc.h>
#include <poppler/TextOutputDev.h>
#include <unicode/uchar.h>
#include <zip.h>

#include "core/outcome.hpp"
#include "core/unicode_text.hpp"
#include "services/import/icon_text.hpp"
#include "services/import/ligatures.hpp"
#include "services/import/overprinted_runs.hpp"
#include "services/import/page_marks.hpp"
#include "services/import/page_reading.hpp"
#include "services/import/run_together.hpp"
#include "services/import/tex_glyphs.hpp"
#include "services/import/xml_pull_reader.hpp"

namespace tw::services::import {
namespace fs = std::filesystem;

namespace {

AppError extraction_error(std::string_view text) { return AppError(ErrorKind::DocumentExtraction, std::string(text)); }

// The library's settings object, made once for the process.
void ensure_pdf_library() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (!globalParams) globalParams = std::make_unique<GlobalParams>();
    globalParams->setTextEncoding("UTF-8");
  });
}

// The library hands each page's text over with its length; a U+0000 is the only character
// whose UTF-8 holds a zero byte, so dropping zero bytes drops exactly that character.
void append_page_text(void* stream, const char* text, int length) {
  auto& out = *static_cast<std::string*>(stream);
  const char* end = text + length;
  while (text < end) {
    const void* zero = std::memchr(text, '\0', static_cast<std::size_t>(end - text));
    const char* stop = zero != nullptr ? static_cast<const char*>(zero) : end;
    out.append(text, static_cast<std::size_t>(stop - text));
    text = stop + (zero != nullptr ? 1 : 0);
  }
}

// The library's text device, reading a glyph that a font without a map to text gives as a
// control character (its raw code) as the glyph the font's TeX encoding sets there.
class PageTextDevice : public TextOutputDev {
 public:
  using TextOutputDev::TextOutputDev;

  void drawChar(GfxState* state, double x, double y, double dx, double dy, double origin_x, double origin_y,
                CharCode code, int bytes, const Unicode* u, int u_length) override {
    // A ligature's glyph reads as its letters, each in its share of the glyph's width.
    char32_t letters[3];
    if (const std::size_t count = u_length == 1 ? ligature_letters(u[0], letters) : 0; count > 0) {
      Unicode text[3] = {letters[0], letters[1], letters[2]};
      return TextOutputDev::drawChar(state, x, y, dx, dy, origin_x, origin_y, code, bytes, text, static_cast<int>(count));
    }
    // What the font says is looked at once a font, not once a glyph; the font is held while it
    // is the one looked at, so no other font can take its place at the same address.
    if (const std::shared_ptr<GfxFont>& font = state->getFont(); font != font_) {
      font_ = font;
      const GfxFont* f = font.get();
      mapless_ = f != nullptr && !f->isCIDFont() && !f->hasToUnicodeCMap();
      letters_ = mapless_ && sets_letters(*static_cast<const Gfx8BitFont*>(f));
      icons_ = f != nullptr && f->getName() && is_icon_font_name(*f->getName());
    }
    // A font of icons draws pictures: the text its map gives them (an icon's name, a private
    // code point) is none; a mark it sets as a symbol of its own ("○" before a statement) stays.
    if (icons_ && std::any_of(u, u + std::max(u_length, 0), [](Unicode c) {
          return c == '_' || u_isalnum(static_cast<UChar32>(c)) != 0 || is_private_use(static_cast<char32_t>(c));
        })) {
      const Unicode none[1] = {0};
      return TextOutputDev::drawChar(state, x, y, dx, dy, origin_x, origin_y, code, bytes, none, 1);
    }
    // U+0000 stays what it is: the page's text drops it, as it drops a glyph mapped to it.
    if (mapless_ && u_length == 1 && u[0] != 0) {
      if (const auto glyph = tex_glyph_text(u[0], letters_)) {
        // A glyph that is no text goes as U+0000, which the page's text drops.
        Unicode text[3] = {0, 0, 0};
        int length = 0;
        for (const char32_t c : glyph->substr(0, 3)) text[length++] = c;
        return TextOutputDev::drawChar(state, x, y, dx, dy, origin_x, origin_y, code, bytes, text, std::max(length, 1));
      }
      // A high code the library read as Latin-1 only for want of a glyph name it knows.
      if (u[0] == code && code >= 0xA0 && code <= 0xFF && code_named(code)) {
        if (const auto glyph = tex_high_glyph_text(code, letters_)) {
          Unicode text[2] = {0, 0};
          int length = 0;
          for (const char32_t c : glyph->substr(0, 2)) text[length++] = c;
          return TextOutputDev::drawChar(state, x, y, dx, dy, origin_x, origin_y, code, bytes, text, length);
        }
      }
    }
    TextOutputDev::drawChar(state, x, y, dx, dy, origin_x, origin_y, code, bytes, u, u_length);
  }

  void endPage() override {
    TextOutputDev::endPage();
    font_.reset();
  }

 private:
  // A text font sets letters; the symbols companion sets none.
  static bool sets_letters(const Gfx8BitFont& font) {
    for (unsigned char c = 'a'; c <= 'z'; ++c)
      if (font.getWidth(c) > 0) return true;
    return false;
  }

  // The font names the glyph at `code` by no name the library knows (TeX's bitmap fonts name
  // theirs by their codes, "a191").
  bool code_named(CharCode code) const {
    char** names = static_cast<Gfx8BitFont*>(font_.get())->getEncoding();
    const char* name = names != nullptr ? names[code] : nullptr;
    return name == nullptr || globalParams->mapNameToUnicodeText(name) == 0;
  }

  std::shared_ptr<GfxFont> font_;  // the font last looked at
  bool mapless_ = false;           // it is a simple font without a map to text
  bool letters_ = false;           // and sets letters
  bool icons_ = false;             // it is a font of icons
};

// A word's size, weight and slant, from its first character's font: its flags, else its name
// (read once a font).
using FaceCache = std::vector<std::pair<const TextFontInfo*, std::pair<bool, bool>>>;
void set_word_type(PageWord& out, const TextWord& word, FaceCache& faces) {
  out.size = word.getFontSize();
  const TextFontInfo* font = word.getLength() > 0 ? word.getFontInfo(0) : nullptr;
  if (font == nullptr) return;
  auto known = std::find_if(faces.begin(), faces.end(), [font](const auto& f) { return f.first == font; });
  if (known == faces.end()) {
    const GooString* name = font->getFontName();
    const std::string_view face = name != nullptr ? std::string_view(name->c_str(), name->getLength()) : "";
    faces.push_back({font, {font->isBold() || is_bold_font_name(face), font->isItalic() || is_italic_font_name(face)}});
    known = faces.end() - 1;
  }
  out.bold = known->second.first;
  out.italic = known->second.second;
}

// Bytes from the word's start to its first character in another face than the one before it;
// 0 where its face does not change, or where its characters do not add up to its `length` bytes.
std::size_t face_change_inside(const TextWord& word, std::size_t length) {
  std::size_t at = 0, change = 0;
  std::string letter;
  for (int i = 0; i < word.getLength(); ++i) {
    if (i > 0 && change == 0 && word.getFontInfo(i) != word.getFontInfo(i - 1)) change = at;
    letter.clear();
    // A U+0000 the page's text drops.
    if (const Unicode c = *word.getChar(i); c != 0) append_utf8(letter, static_cast<char32_t>(c));
    at += letter.size();
  }
  return at == length ? change : 0;
}

// Whether a line of the page just read sets two runs of letters or digits together with no
// space between them in two faces or two of the library's words, where the kind of letter
// changes (see part_runs_set_together); from the characters alone, without the words' text.
bool may_set_runs_together(const TextOutputDev& device) {
  for (const TextFlow* flow = device.getFlows(); flow != nullptr; flow = flow->getNext())
    for (const TextBlock* block = flow->getBlocks(); block != nullptr; block = block->getNext())
      for (const TextLine* line = block->getLines(); line != nullptr; line = line->getNext()) {
        const TextWord* before = nullptr;
        for (const TextWord* word = line->getWords(); word != nullptr; word = word->getNext()) {
          const int length = word->getLength();
          if (length == 0) continue;
          if (before != nullptr && !before->getSpaceAfter() &&
              (before->getFontInfo(before->getLength() - 1) != word->getFontInfo(0) ||
               before->getFontSize() != word->getFontSize()) &&
              may_be_two_words(*before->getChar(before->getLength() - 1), *word->getChar(0)))
            return true;
          for (int i = 1; i < length; ++i)
            if (word->getFontInfo(i) != word->getFontInfo(i - 1) &&
                may_be_two_words(*word->getChar(i - 1), *word->getChar(i)))
              return true;
          before = word;
        }
      }
  return false;
}

// The lines the library found on the page just read, in its reading order, with their boxes;
// without `text`, the boxes alone (a line of words without text kept too).
std::vector<PageLine> page_lines(const TextOutputDev& device, bool text) {
  std::vector<PageLine> out;
  FaceCache faces;
  for (const TextFlow* flow = device.getFlows(); flow != nullptr; flow = flow->getNext()) {
    for (const TextBlock* block = flow->getBlocks(); block != nullptr; block = block->getNext()) {
      for (const TextLine* line = block->getLines(); line != nullptr; line = line->getNext()) {
        PageLine l{1e9, 1e9, -1e9, -1e9, {}, line == block->getLines()};
        for (const TextWord* word = line->getWords(); word != nullptr; word = word->getNext()) {
          double x0, y0, x1, y1;
          word->getBBox(&x0, &y0, &x1, &y1);
          l.x_min = std::min(l.x_min, x0);
          l.y_min = std::min(l.y_min, y0);
          l.x_max = std::max(l.x_max, x1);
          l.y_max = std::max(l.y_max, y1);
          if (!text) {
            l.words.push_back(PageWord{x0, x1, 0, 0, y0, y1});
            set_word_type(l.words.back(), *word, faces);
            l.words.back().drawn = word->getCharPos();
            continue;
          }
          const std::unique_ptr<GooString> word_text(word->getText());
          const std::size_t start = l.text.size();
          append_page_text(&l.text, word_text->c_str(), word_text->getLength());
          l.words.push_back(PageWord{x0, x1, start, l.text.size(), y0, y1});
          set_word_type(l.words.back(), *word, faces);
          l.words.back().face_change = face_change_inside(*word, l.text.size() - start);
          l.words.back().drawn = word->getCharPos();
          if (word->getSpaceAfter() && word->getNext() != nullptr) l.text += ' ';
        }
        if (line->getWords() != nullptr) l.quarter_turns = line->getWords()->getRotation();
        if (text ? !l.text.empty() : !l.words.empty()) out.push_back(std::move(l));
      }
    }
  }
  return out;
}

// The words of the page just read by a device in the order they were drawn (each a line of
// its own, its place in the drawing its `drawn`): the library's reading drops a word that
// coincides with another, which two runs set over one another may both hold.
std::vector<PageLine> drawn_words(TextOutputDev& device) {
  std::vector<PageLine> out;
  const std::unique_ptr<TextWordList> words = device.makeWordList();
  for (int i = 0; words != nullptr && i < words->getLength(); ++i) {
    const TextWord* word = words->get(i);
    double x0, y0, x1, y1;
    word->getBBox(&x0, &y0, &x1, &y1);
    const std::unique_ptr<GooString> word_text(word->getText());
    PageLine l{x0, y0, x1, y1, {}, true, word->getRotation(), {}};
    append_page_text(&l.text, word_text->c_str(), word_text->getLength());
    if (l.text.empty()) continue;
    l.words.push_back(PageWord{x0, x1, 0, l.text.size(), y0, y1});
    l.words.back().size = word->getFontSize();
    l.words.back().drawn = i;
    out.push_back(std::move(l));
  }
  return out;
}

// One page as read: its text, normalised, and its lines' marks.
struct ReadPage {
  bool read = false;  // false for a page the library could not give
  int number = 0;
  std::string text;
  LineMarks marks;    // none when no line of the page is set apart
  bool table_goes_on = false;  // read as going on with a table from the page before
  bool as_table = false;       // read as a table's rows
};

// The document opened for reading page by page, with a text device of its own: readers on two
// threads share nothing of the library's but its settings.
class PageReader {
 public:
  explicit PageReader(const fs::path& path)
      : document_(std::make_unique<GooString>(path.c_str())),
        // Reading order, no physical layout, as one text per page.
        device_(&append_page_text, &raw_, false, 0, false, false) {}
  PDFDoc& document() { return document_; }
  bool device_ok() { return device_.isOk(); }
  ReadPage read(int i, bool table_goes_on);

 private:
  PDFDoc document_;
  std::string raw_;  // the page being read
  PageTextDevice device_;
  // In the order of drawing, made for the first page whose runs overprint.
  std::string drawn_text_;
  std::unique_ptr<PageTextDevice> drawing_device_;
};

ReadPage PageReader::read(int i, bool table_goes_on) {
  PDFDoc& document = document_;
  PageTextDevice& device = device_;
  std::string& raw = raw_;
  ReadPage out;
  out.number = i;
  out.table_goes_on = table_goes_on;
  {
    const Page* page = document.getPage(i);
    if (page == nullptr) return out;
    out.read = true;
    // The library has already clipped the CropBox to the MediaBox; where nothing is left of it
    // (a CropBox outside the page), the page is read within its MediaBox, as viewers show it.
    // A real crop keeps clipping the text to what the page shows.
    const bool empty_crop = !(page->getCropWidth() > 0) || !(page->getCropHeight() > 0);
    raw.clear();
    const std::size_t page_start = 0;
    document.displayPage(&device, i, 72, 72, 0, empty_crop, !empty_crop, false);
    // A page in two columns is read column by column, a turned page top down once turned, a
    // narrow label column that wraps label by label, a right-aligned line beside the line it stands
    // level with; any other page as the library reads it. The words' text is taken only for a page
    // whose boxes may need another reading.
    std::optional<std::string> reread;
    std::vector<PageLine> boxes = page_lines(device, false);
    turn_lines_upright(boxes);
    std::vector<PageLine> worded;
    // Runs set over one another read in the order they were drawn, and only so.
    bool overprinted = false;
    if (overprint_scrambles_page(boxes)) {
      // Raw order: the words as they were drawn, none dropped for coinciding with another.
      if (!drawing_device_)
        drawing_device_ = std::make_unique<PageTextDevice>(&append_page_text, &drawn_text_, false, 0, true, false);
      if (drawing_device_->isOk()) {
        document.displayPage(drawing_device_.get(), i, 72, 72, 0, empty_crop, !empty_crop, false);
        drawn_text_.clear();
        std::vector<PageLine> drawn = drawn_words(*drawing_device_);
        turn_lines_upright(drawn);
        reread = read_overprinted_runs(drawn);
        overprinted = reread.has_value();
      }
    }
    if (!overprinted && may_need_rereading(boxes)) {
      worded = page_lines(device, true);
      std::vector<PageLine>& lines = worded;
      turn_lines_upright(lines);
      if (auto joined = join_split_words(lines, std::string_view(raw).substr(page_start)))
        raw.replace(page_start, std::string::npos, *joined);
      split_block_columns(lines);
      reread = read_page_columns(lines, table_goes_on, &out.as_table);
      if (!reread) reread = read_turned_page(lines);
      if (!reread) reread = read_wrapped_label_column(lines);
      if (!reread) reread = read_labelled_rows(lines);
      if (!reread) reread = read_level_lines_together(lines, std::string_view(raw).substr(page_start));
      if (!reread) reread = read_glyph_stacks_apart(lines, std::string_view(raw).substr(page_start));
      if (!reread) reread = close_spread_lines(lines, std::string_view(raw).substr(page_start));

      if (auto joined = join_level_pieces(lines, reread ? std::string_view(*reread) : std::string_view(raw)))
        reread = std::move(joined);
      if (auto apart = separate_overrun_words(lines, reread ? std::string_view(*reread) : std::string_view(raw)))
        reread = std::move(apart);
      if (auto joined = join_wrapped_names(lines, reread ? std::string_view(*reread) : std::string_view(raw)))
        reread = std::move(joined);
      if (auto dropped = drop_row_marks(lines, reread ? std::string_view(*reread) : std::string_view(raw)))
        reread = std::move(dropped);
      if (auto moved = read_titles_out_of_date_column(lines, reread ? std::string_view(*reread) : std::string_view(raw)))
        reread = std::move(moved);
    }
    // Runs of type set together, read apart; an empty list item's mark, dropped.
    if (worded.empty() && (may_set_runs_together(device) || may_end_on_another_baseline(boxes))) {
      worded = page_lines(device, true);
      turn_lines_upright(worded);
    }
    if (!worded.empty() && !overprinted) {
      if (auto apart = part_runs_set_together(worded, reread ? std::string_view(*reread) : std::string_view(raw)))
        reread = std::move(apart);
      if (auto apart = part_runs_on_another_baseline(worded, reread ? std::string_view(*reread) : std::string_view(raw)))
        reread = std::move(apart);
    }
    if (auto kept = drop_empty_list_items(reread ? std::string_view(*reread) : std::string_view(raw)))
      reread = std::move(kept);
    if (reread) raw.replace(page_start, std::string::npos, *reread);
    // Pages stay apart by a line holding a form feed where the text had an empty line, so a
    // line printed on every page can be told from the resume's own lines.
    const std::string& page_text = out.text = normalize_extracted_text(raw);
    // What the type of its lines says, the form-feed line between pages saying nothing.
    out.marks = page_line_marks(boxes, !reread, raw, page_text, [&] {
      if (worded.empty()) {
        worded = page_lines(device, true);
        turn_lines_upright(worded);
      }
      return worded;
    });
  }
  return out;
}

// From this many pages on, a document is read on a second processor too where the process may
// use one: the second opening of the file then costs less than the pages it takes.
constexpr int pages_for_second_reader = 8;

bool second_processor_allowed() {
  cpu_set_t allowed;
  return ::sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) >= 2;
}

// The pages read that hold text, in page order, and how many pages the library gave. Pages are
// handed out one at a time, so those read are always the first ones; reading stops once their
// text passes the document limit, and the ordered join below then stops there with the same
// error as a reading page after page. A page without text is counted, never kept: a document
// of millions of empty pages costs time, not memory.
struct PagesRead {
  std::vector<ReadPage> with_text;
  int count = 0;
};

PagesRead read_every_page(PageReader& reader, const fs::path& path, int pages, const PageSharing& second_reads) {
  std::atomic<int> next{1};
  std::atomic<int> count{0};
  std::atomic<std::uint64_t> bytes{0};
  std::exception_ptr failed;
  // The next page a reader takes: the first not taken yet, or its own next as the sharing says.
  const auto take = [&](bool second, int last) {
    if (!second_reads) return next.fetch_add(1);
    int i = last + 1;
    while (i <= pages && second_reads(i) != second) ++i;
    return i;
  };
  const auto read_pages = [&](PageReader& from, std::vector<ReadPage>& kept, bool second) {
    int last = 0;             // the page this reader read last
    bool last_table = false;  // and whether it read as a table's rows
    while (bytes.load() <= docx_document_limit) {
      const int i = take(second, last);
      if (i > pages) return;
      ReadPage page = from.read(i, last == i - 1 && last_table);
      last = i;
      last_table = page.as_table;
      if (page.read) ++count;
      if (page.text.empty()) continue;
      bytes += page.text.size();
      kept.push_back(std::move(page));
    }
  };
  std::vector<ReadPage> first, second;
  {
    std::jthread other_reader;
    if (second_reads || (pages >= pages_for_second_reader && second_processor_allowed())) {
      other_reader = std::jthread([&] {
        try {
          PageReader other(path);
          // A second opening that fails leaves every page to the first reader.
          if (other.document().isOk() && other.device_ok()) read_pages(other, second, true);
        } catch (...) {
          failed = std::current_exception();
        }
      });
    }
    read_pages(reader, first, false);
  }
  if (failed) std::rethrow_exception(failed);
  // Each reader's pages are in page order already.
  PagesRead out{{}, count.load()};
  if (second.empty()) {
    out.with_text = std::move(first);
  } else {
    out.with_text.reserve(first.size() + second.size());
    std::merge(std::make_move_iterator(first.begin()), std::make_move_iterator(first.end()),
               std::make_move_iterator(second.begin()), std::make_move_iterator(second.end()),
               std::back_inserter(out.with_text), [](const ReadPage& a, const ReadPage& b) { return a.number < b.number; });
  }
  // A table goes on only from the page just before; a page whose reader did not read that one
  // is read again where it did go on as a table, so two readers read as one does.
  for (std::size_t k = 1; k < out.with_text.size(); ++k) {
    const ReadPage& before = out.with_text[k - 1];
    ReadPage& page = out.with_text[k];
    const bool goes_on = before.number == page.number - 1 && before.as_table;
    if (goes_on != page.table_goes_on) page = reader.read(page.number, goes_on);
  }
  return out;
}

}  // namespace

std::expected<ExtractedText, AppError> extract_pdf(const fs::path& path, const PageSharing& second_reads) {
  ensure_pdf_library();
  PageReader reader(path);
  PDFDoc& document = reader.document();
  if (!document.isOk()) {
    // A locked document is never paged.
    if (document.getErrorCode() == errEncrypted) return std::unexpected(extraction_error(pdf_locked_detail));
    return std::unexpected(extraction_error(pdf_unreadable_detail));
  }
  if (!reader.device_ok()) return std::unexpected(extraction_error(pdf_unreadable_detail));
  PagesRead read = read_every_page(reader, path, document.getNumPages(), second_reads);
  std::size_t total = 0;
  for (const ReadPage& page : read.with_text) total += page.text.size() + 3;
  std::string text;  // the pages joined so far
  // Made once at its size, beside the pages it takes, which go as they are taken.
  if (total <= docx_document_limit) text.reserve(total);
  LineMarks marks;   // one for each line of `text` up to the last page that set any apart
  std::size_t lines = 0;  // of `text`
  const int read_pages = read.count;
  for (ReadPage& page : read.with_text) {
    const std::string& page_text = page.text;
    const LineMarks& page_marks = page.marks;
    if (!page_text.empty()) {
      const std::size_t before = text.empty() ? 0 : lines + 1;
      if (!page_marks.empty()) {
        marks.resize(before);
        marks.insert(marks.end(), page_marks.begin(), page_marks.end());
      }
      lines = before + static_cast<std::size_t>(std::count(page_text.begin(), page_text.end(), '\n')) + 1;
      if (!text.empty()) text += "\n\f\n";
      text += page_text;
    }
    std::string().swap(page.text);
    if (text.size() > docx_document_limit)
      return std::unexpected(extraction_error(std::string(docx_too_large_detail) + std::string(pdf_too_large_advice)));
  }
  // A page tree the library cannot walk leaves no page to read: that is a damaged file, not
  // one without a text layer.
  if (read_pages == 0) return std::unexpected(extraction_error(pdf_unreadable_detail));
  ExtractedText out{std::move(text), pdf_extractor_version(), {}};
  if (!marks.empty()) {
    marks.resize(lines);
    out.line_marks = marks_by_reader_line(out.text, marks);
  }
  if (trim_white_space(out.text).empty()) out.warnings.emplace_back(pdf_no_text_warning);
  return out;
}

namespace {

struct ZipArchiveCloser {
  void operator()(zip_t* archive) const noexcept { zip_discard(archive); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* file) const noexcept { zip_fclose(file); }
};

std::string zip_error_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

// The entry at `index` whole, its CRC checked by reading to the end, at most the limit.
std::expected<std::string, AppError> read_zip_entry(zip_t* archive, zip_uint64_t index) {
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive, index, 0, &stat) != 0) return std::unexpected(extraction_error(zip_strerror(archive)));
  // The archive's own word on the size is checked before anything is inflated.
  if ((stat.valid & ZIP_STAT_SIZE) != 0 && stat.size > docx_document_limit) {
    return std::unexpected(extraction_error(docx_too_large_detail));
  }
  std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(archive, index, 0));
  if (!file) return std::unexpected(extraction_error(zip_strerror(archive)));
  std::string data;
  if ((stat.valid & ZIP_STAT_SIZE) != 0) data.reserve(static_cast<std::size_t>(stat.size));
  char buffer[1 << 16];
  for (;;) {
    const zip_int64_t n = zip_fread(file.get(), buffer, sizeof buffer);
    if (n < 0) return std::unexpected(extraction_error(zip_file_strerror(file.get())));
    if (n == 0) break;
    // Whatever the header said, reading stops at the limit.
    if (data.size() + static_cast<std::size_t>(n) > docx_document_limit) {
      return std::unexpected(extraction_error(docx_too_large_detail));
    }
    data.append(buffer, static_cast<std::size_t>(n));
  }
  return data;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A relationship target from the package root as an entry name: "/word/document2.xml" and
// "word/./document2.xml" both name "word/document2.xml"; escapes decoded, "." and ".." steps
// walked. Empty when it leaves the package.
std::string package_entry_name(std::string_view target) {
  std::string decoded;
  for (std::size_t i = 0; i < target.size(); ++i) {
    if (target[i] == '%' && i + 2 < target.size() && hex_value(target[i + 1]) >= 0 && hex_value(target[i + 2]) >= 0) {
      decoded += static_cast<char>(hex_value(target[i + 1]) * 16 + hex_value(target[i + 2]));
      i += 2;
    } else {
      decoded += target[i];
    }
  }
  std::vector<std::string_view> steps;
  std::string_view rest = decoded;
  while (!rest.empty()) {
    const std::size_t slash = std::min(rest.find('/'), rest.size());
    const std::string_view step = rest.substr(0, slash);
    rest.remove_prefix(std::min(slash + 1, rest.size()));
    if (step.empty() || step == ".") continue;
    if (step == "..") {
      if (steps.empty()) return {};
      steps.pop_back();
      continue;
    }
    steps.push_back(step);
  }
  std::string name;
  for (const std::string_view step : steps) {
    if (!name.empty()) name += '/';
    name += step;
  }
  return name;
}

// The target of the package's officeDocument relationship in `_rels/.rels`; empty when the
// package has no such relationship (or no readable relationships part).
std::string office_document_target(zip_t* archive) {
  const zip_int64_t index = zip_name_locate(archive, "_rels/.rels", ZIP_FL_NOCASE);
  if (index < 0) return {};
  auto rels = read_zip_entry(archive, static_cast<zip_uint64_t>(index));
  if (!rels) return {};
  XmlPullReader reader(*rels);
  for (;;) {
    auto event = reader.next();
    if (!event || event->kind == XmlEventKind::eof) return {};
    if (event->kind != XmlEventKind::start && event->kind != XmlEventKind::empty) continue;
    if (!xml_name_is(event->text, "Relationship")) continue;
    std::string_view type, target, mode;
    for (const XmlAttribute& attribute : parse_xml_attributes(event->attributes)) {
      if (attribute.name == "Type") type = attribute.raw_value;
      else if (attribute.name == "Target") target = attribute.raw_value;
      else if (attribute.name == "TargetMode") mode = attribute.raw_value;
    }
    // Transitional and strict packages name the relationship in their own namespaces.
    if (type.ends_with("/officeDocument") && mode != "External" && !target.empty()) return package_entry_name(target);
  }
}

struct WordParts {
  std::string document;
  std::string styles;  // empty when the package has none that reads
};

// The package's main part: the one its officeDocument relationship names, else
// `word/document.xml`; a package with neither is not a Word document this version can read.
// Beside it, the styles part of its folder, as Word and LibreOffice write it.
std::expected<WordParts, AppError> read_document_parts(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(AppError::io(std::error_code(errno, std::generic_category()), path.string()));
  int open_error = 0;
  std::unique_ptr<zip_t, ZipArchiveCloser> archive(zip_fdopen(fd, ZIP_RDONLY, &open_error));
  if (!archive) {
    ::close(fd);
    return std::unexpected(extraction_error(zip_error_text(open_error)));
  }
  zip_int64_t index = -1;
  std::string main_name;
  if (const std::string target = office_document_target(archive.get()); !target.empty()) {
    // Part names compare without regard to ASCII case.
    index = zip_name_locate(archive.get(), target.c_str(), ZIP_FL_NOCASE);
    main_name = target;
  }
  if (index < 0) {
    index = zip_name_locate(archive.get(), "word/document.xml", 0);
    main_name = "word/document.xml";
  }
  if (index < 0) return std::unexpected(extraction_error(docx_no_main_part_detail));
  WordParts parts{TW_TRY(read_zip_entry(archive.get(), static_cast<zip_uint64_t>(index))), {}};
  const std::string styles_name = main_name.substr(0, main_name.rfind('/') + 1) + "styles.xml";
  // Without its styles the text still reads, only with fewer marks.
  if (const zip_int64_t styles = zip_name_locate(archive.get(), styles_name.c_str(), ZIP_FL_NOCASE); styles >= 0) {
    if (auto bytes = read_zip_entry(archive.get(), static_cast<zip_uint64_t>(styles))) parts.styles = std::move(*bytes);
  }
  return parts;
}

std::expected<ExtractedText, AppError> extract_docx(const fs::path& path) {
  auto parts = TW_TRY(read_document_parts(path));
  return extract_docx_document_xml(parts.document, parts.styles);
}

}  // namespace

std::expected<ExtractedText, AppError> extract_source_text_in_process(const fs::path& path,
                                                                      std::string_view extension) {
  if (extension == "pdf") return extract_pdf(path, {});
  if (extension == "docx") return extract_docx(path);
  // Plain text never needs the helper; read as the import reads it.
  if (extension == "md" || extension == "txt") return extract_source_text(path, extension, ExtractionBudget{});
  return std::unexpected(AppError(ErrorKind::UnsupportedSourceType));
}

}  // namespace tw::services::import
