#include "services/import/document_reader.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include <goo/GooString.h>
#include <poppler/ErrorCodes.h>
#include <poppler/GfxFont.h>
#include <poppler/GfxState.h>
#include <poppler/GlobalParams.h>
#include <poppler/Page.h>
#include <poppler/PDFDoc.h>
#include <poppler/TextOutputDev.h>
#include <zip.h>

#include "core/outcome.hpp"
#include "core/unicode_text.hpp"
#include "services/import/ligatures.hpp"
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
    const GfxFont* font = state->getFont().get();
    // U+0000 stays what it is: the page's text drops it, as it drops a glyph mapped to it.
    if (u_length == 1 && u[0] != 0 && font != nullptr && !font->isCIDFont() && !font->hasToUnicodeCMap()) {
      if (const auto glyph = tex_glyph_text(u[0], sets_letters(*static_cast<const Gfx8BitFont*>(font)))) {
        // A glyph that is no text goes as U+0000, which the page's text drops.
        Unicode text[3] = {0, 0, 0};
        int length = 0;
        for (const char32_t c : glyph->substr(0, 3)) text[length++] = c;
        return TextOutputDev::drawChar(state, x, y, dx, dy, origin_x, origin_y, code, bytes, text, std::max(length, 1));
      }
    }
    TextOutputDev::drawChar(state, x, y, dx, dy, origin_x, origin_y, code, bytes, u, u_length);
  }

 private:
  // A text font sets letters; the symbols companion sets none.
  static bool sets_letters(const Gfx8BitFont& font) {
    for (unsigned char c = 'a'; c <= 'z'; ++c)
      if (font.getWidth(c) > 0) return true;
    return false;
  }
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
            continue;
          }
          const std::unique_ptr<GooString> word_text(word->getText());
          const std::size_t start = l.text.size();
          append_page_text(&l.text, word_text->c_str(), word_text->getLength());
          l.words.push_back(PageWord{x0, x1, start, l.text.size(), y0, y1});
          set_word_type(l.words.back(), *word, faces);
          l.words.back().face_change = face_change_inside(*word, l.text.size() - start);
          if (word->getSpaceAfter() && word->getNext() != nullptr) l.text += ' ';
        }
        if (line->getWords() != nullptr) l.quarter_turns = line->getWords()->getRotation();
        if (text ? !l.text.empty() : !l.words.empty()) out.push_back(std::move(l));
      }
    }
  }
  return out;
}

std::expected<ExtractedText, AppError> extract_pdf(const fs::path& path) {
  ensure_pdf_library();
  PDFDoc document(std::make_unique<GooString>(path.c_str()));
  if (!document.isOk()) {
    // A locked document is never paged.
    if (document.getErrorCode() == errEncrypted) return std::unexpected(extraction_error(pdf_locked_detail));
    return std::unexpected(extraction_error(pdf_unreadable_detail));
  }
  std::string raw;  // the page being read
  std::string text;  // the pages read so far, normalised
  LineMarks marks;   // one for each line of `text` up to the last page that set any apart
  std::size_t lines = 0;  // of `text`
  // Reading order, no physical layout, as one text per page.
  PageTextDevice device(&append_page_text, &raw, false, 0, false, false);
  if (!device.isOk()) return std::unexpected(extraction_error(pdf_unreadable_detail));
  const int pages = document.getNumPages();
  int read_pages = 0;
  for (int i = 1; i <= pages; ++i) {
    const Page* page = document.getPage(i);
    if (page == nullptr) continue;
    ++read_pages;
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
    if (may_need_rereading(boxes)) {
      worded = page_lines(device, true);
      std::vector<PageLine>& lines = worded;
      turn_lines_upright(lines);
      if (auto joined = join_split_words(lines, std::string_view(raw).substr(page_start)))
        raw.replace(page_start, std::string::npos, *joined);
      split_block_columns(lines);
      reread = read_page_columns(lines);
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
    }
    // Runs of type set together, read apart; an empty list item's mark, dropped.
    if (worded.empty() && (may_set_runs_together(device) || may_end_on_another_baseline(boxes))) {
      worded = page_lines(device, true);
      turn_lines_upright(worded);
    }
    if (!worded.empty()) {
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
    const std::string page_text = normalize_extracted_text(raw);
    // What the type of its lines says, the form-feed line between pages saying nothing.
    LineMarks page_marks = page_line_marks(boxes, !reread, raw, page_text, [&] {
      if (worded.empty()) {
        worded = page_lines(device, true);
        turn_lines_upright(worded);
      }
      return worded;
    });
    if (!page_text.empty()) {
      const std::size_t before = text.empty() ? 0 : lines + 1;
      if (!page_marks.empty()) {
        marks.resize(before);
        marks.insert(marks.end(), page_marks.begin(), page_marks.end());
      }
      lines = before + static_cast<std::size_t>(std::count(page_text.begin(), page_text.end(), '\n')) + 1;
      text += (text.empty() ? "" : "\n\f\n") + page_text;
    }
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
  if (extension == "pdf") return extract_pdf(path);
  if (extension == "docx") return extract_docx(path);
  // Plain text never needs the helper; read as the import reads it.
  if (extension == "md" || extension == "txt") return extract_source_text(path, extension, ExtractionBudget{});
  return std::unexpected(AppError(ErrorKind::UnsupportedSourceType));
}

}  // namespace tw::services::import
