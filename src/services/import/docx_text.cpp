#include "services/import/docx_text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/ascii_case.hpp"
#include "core/outcome.hpp"

#include "io_utils/path_text.hpp"
#include "core/unicode_text.hpp"
#include "services/import/xml_pull_reader.hpp"

namespace tw::services::import {
namespace {

AppError extraction_error(std::string text) { return AppError(ErrorKind::DocumentExtraction, std::move(text)); }

std::expected<std::string_view, AppError> checked_utf8(std::string_view bytes) {
  if (io::is_valid_utf8(bytes)) return bytes;
  return std::unexpected(extraction_error("invalid utf-8 sequence in document text"));
}

std::expected<void, AppError> resolve_reference(std::string& paragraph, std::string_view name) {
  if (name == "amp") paragraph += '&';
  else if (name == "lt") paragraph += '<';
  else if (name == "gt") paragraph += '>';
  else if (name == "quot") paragraph += '"';
  else if (name == "apos") paragraph += '\'';
  else if (name.starts_with("#x")) return append_character_reference(paragraph, name.substr(2), 16);
  else if (name.starts_with('#')) return append_character_reference(paragraph, name.substr(1), 10);
  else {
    // An entity nobody declared stays exactly as written.
    auto text = TW_TRY(checked_utf8(name));
    paragraph += '&';
    paragraph += text;
    paragraph += ';';
  }
  return {};
}

// The vocabularies whose text the walk reads: a markup-compatibility choice that requires only
// these is read, any other gives way to its fallback.
constexpr std::string_view understood_namespaces[] = {
    "http://schemas.openxmlformats.org/wordprocessingml/2006/main",
    "http://schemas.openxmlformats.org/drawingml/2006/main",
    "http://schemas.microsoft.com/office/word/2010/wordprocessingShape",
    "http://schemas.microsoft.com/office/word/2010/wordprocessingGroup",
    "http://schemas.microsoft.com/office/word/2010/wordprocessingCanvas",
    "http://schemas.microsoft.com/office/word/2010/wordprocessingDrawing",
};

// Run formatting as a run, a style or the document's defaults set it; unset where they say nothing.
struct RunForm {
  std::optional<bool> bold, italic;
  std::optional<double> size;  // in half-points
  void fill_from(const RunForm& other) {
    if (!bold) bold = other.bold;
    if (!italic) italic = other.italic;
    if (!size) size = other.size;
  }
};

struct Style {
  RunForm form;
  std::optional<std::uint32_t> outline;  // 0 the highest; 9 is body text
  std::string based_on;
  std::string name;  // lower case
};

// A switch property's value: on unless its `val` says off.
bool on_value(std::string_view raw_attributes) {
  for (const XmlAttribute& attribute : parse_xml_attributes(raw_attributes)) {
    if (xml_name_is(attribute.name, "val"))
      return !(attribute.raw_value == "0" || attribute.raw_value == "false" || attribute.raw_value == "off");
  }
  return true;
}

std::string_view val_of(std::string_view raw_attributes, std::string_view name = "val") {
  for (const XmlAttribute& attribute : parse_xml_attributes(raw_attributes)) {
    if (xml_name_is(attribute.name, name)) return attribute.raw_value;
  }
  return {};
}

std::optional<std::uint32_t> number_of(std::string_view text) {
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// One property element of a run's, a style's or the defaults' `rPr`.
void read_run_property(RunForm& form, std::string_view name, std::string_view raw_attributes) {
  if (xml_name_is(name, "b")) form.bold = on_value(raw_attributes);
  else if (xml_name_is(name, "i")) form.italic = on_value(raw_attributes);
  else if (xml_name_is(name, "sz")) {
    if (const auto half_points = number_of(val_of(raw_attributes)); half_points && *half_points > 0)
      form.size = *half_points;
  }
}

// The styles part: every style with its own settings, and the document's default run form.
struct StyleSheet {
  std::map<std::string, Style, std::less<>> styles;
  RunForm defaults;
  std::string default_paragraph;

  // A style's settings with those it is based on filled in (a loop of bases ends).
  Style resolved(std::string_view id) const {
    Style out;
    bool first = true;
    for (int hops = 0; hops < 16 && !id.empty(); ++hops) {
      const auto found = styles.find(id);
      if (found == styles.end()) break;
      const Style& style = found->second;
      out.form.fill_from(style.form);
      if (!out.outline) out.outline = style.outline;
      if (first) out.name = style.name;
      first = false;
      id = style.based_on;
    }
    return out;
  }
};

StyleSheet read_style_sheet(std::string_view styles_xml) {
  StyleSheet sheet;
  if (styles_xml.empty()) return sheet;
  XmlPullReader reader(styles_xml);
  Style* style = nullptr;
  RunForm* form = nullptr;  // the `rPr` being read
  std::size_t depth = 0, rpr_level = 0;
  bool in_defaults = false;
  for (;;) {
    auto event = reader.next();
    // A styles part that does not read gives no styles rather than no text.
    if (!event) return StyleSheet{};
    if (event->kind == XmlEventKind::eof) return sheet;
    const bool start = event->kind == XmlEventKind::start, empty = event->kind == XmlEventKind::empty;
    if (start || empty) {
      const std::size_t level = depth + 1;
      if (start) ++depth;
      const std::string_view name = event->text;
      if (form != nullptr && level == rpr_level + 1) {
        read_run_property(*form, name, event->attributes);
      } else if (xml_name_is(name, "style") && start) {
        const std::string id(val_of(event->attributes, "styleId"));
        style = &sheet.styles[id];
        *style = Style{};
        const std::string_view is_default = val_of(event->attributes, "default");
        if (val_of(event->attributes, "type") == "paragraph" && (is_default == "1" || is_default == "true"))
          sheet.default_paragraph = id;
      } else if (xml_name_is(name, "rPrDefault")) {
        in_defaults = start;
      } else if (xml_name_is(name, "rPr") && start && (style != nullptr || in_defaults)) {
        form = style != nullptr ? &style->form : &sheet.defaults;
        rpr_level = level;
      } else if (style != nullptr && xml_name_is(name, "name")) {
        style->name = ascii_lower(val_of(event->attributes));
      } else if (style != nullptr && xml_name_is(name, "basedOn")) {
        style->based_on = std::string(val_of(event->attributes));
      } else if (style != nullptr && xml_name_is(name, "outlineLvl")) {
        style->outline = number_of(val_of(event->attributes));
      }
    } else if (event->kind == XmlEventKind::end) {
      if (form != nullptr && depth == rpr_level) form = nullptr;
      if (xml_name_is(event->text, "style")) style = nullptr;
      else if (xml_name_is(event->text, "rPrDefault")) in_defaults = false;
      --depth;
    }
  }
}

// The heading level a paragraph's style or its own outline level gives, 0 for none.
std::uint32_t heading_level(const Style& style, std::optional<std::uint32_t> own_outline) {
  const std::optional<std::uint32_t> outline = own_outline ? own_outline : style.outline;
  if (outline) return *outline < 9 ? *outline + 1 : 0;
  if (style.name == "title") return 1;
  if (style.name.starts_with("heading ")) {
    if (const auto n = number_of(std::string_view(style.name).substr(8)); n && *n >= 1 && *n <= 9) return *n;
  }
  return 0;
}

struct Paragraph {
  std::size_t level = 0;  // of its element
  std::string text;
  bool numbered = false;
  std::string style;
  std::optional<std::uint32_t> outline;
  // Characters of the paragraph's runs (white space aside) by their form.
  std::size_t letters = 0, bold = 0, italic = 0;
  double size_sum = 0;  // half-points times characters
  // A link that opens the paragraph: the level of its element while it is read, then where its
  // text ends.
  std::size_t opening_link_level = 0;
  std::size_t opening_link_end = 0;
};

// A heading line that opens with a link and goes on in other runs ("Bellbird Logistics" linked to
// the employer's site, then "Regional Operations Manager"): the link is a piece of its own, as a
// bar sets one apart. A line that reads on past the link as a sentence does, or whose text after
// it begins with a mark or a small letter, keeps its text.
std::string with_opening_link_apart(const Paragraph& p) {
  constexpr std::size_t kLongestHeadingLine = 100;
  const std::string_view text = p.text;
  if (p.opening_link_end == 0 || p.opening_link_end >= text.size() || text.size() > kLongestHeadingLine)
    return p.text;
  const std::string_view link = trim_white_space(text.substr(0, p.opening_link_end));
  const std::string_view rest = trim_white_space(text.substr(p.opening_link_end));
  if (link.empty() || rest.empty() || !(rest[0] >= 'A' && rest[0] <= 'Z') || link.find('@') != std::string_view::npos ||
      rest.find(". ") != std::string_view::npos || rest.ends_with('.'))
    return p.text;
  const char last = link.back();
  if (!((last >= 'a' && last <= 'z') || (last >= 'A' && last <= 'Z') || last == '.' || last == ')')) return p.text;
  return std::string(link) + " | " + std::string(rest);
}

// What the walk keeps of one paragraph for the marks: one entry per line it wrote.
struct ParagraphForm {
  std::size_t lines = 0;
  std::size_t letters = 0, bold = 0, italic = 0;
  double size = 0;  // the mean, in half-points
  std::uint32_t heading = 0;
};

struct NamespaceBinding {
  std::string_view prefix;
  std::string_view uri;
  std::size_t level = 0;  // of the element that declares it
};

// An `AlternateContent` element being read: only one of its branches is walked.
struct AlternateFrame {
  std::size_t level = 0;
  bool chosen = false;
};

// A field being read (`fldChar` begin ... separate ... end): its instruction, up to the
// separator, is never shown; its result is.
struct FieldFrame {
  bool in_instruction = true;
};

struct Walk {
  std::string document;
  const StyleSheet* sheet = nullptr;
  std::vector<ParagraphForm> forms;  // of the paragraphs written, in order
  std::map<std::string, RunForm, std::less<>> style_forms;  // resolved, by style id
  std::size_t run_level = 0, run_properties_level = 0;  // of the open run and its `rPr`, 0 for none
  RunForm run;
  std::string run_style;
  // Paragraphs inside paragraphs (a text box within a paragraph's run): the innermost is read,
  // and the outer one carries on with its own text once the inner one ends.
  std::vector<Paragraph> open;
  bool in_run_text = false;
  std::size_t depth = 0;       // elements open
  std::size_t skip_from = 0;   // level of a branch being skipped, 0 when none
  std::vector<NamespaceBinding> namespaces;
  std::vector<AlternateFrame> alternates;
  std::vector<FieldFrame> fields;

  // Text a reader sees: not inside the instruction of any field around it (a field nested in
  // another's instruction, `IF { MERGEFIELD x } ...`, shows only the outer field's result).
  bool shows_text() const {
    return std::none_of(fields.begin(), fields.end(), [](const FieldFrame& f) { return f.in_instruction; });
  }

  void field_mark(std::string_view raw_attributes) {
    for (const XmlAttribute& attribute : parse_xml_attributes(raw_attributes)) {
      if (!xml_name_is(attribute.name, "fldCharType")) continue;
      if (attribute.raw_value == "begin") fields.push_back({});
      else if (attribute.raw_value == "separate" && !fields.empty()) fields.back().in_instruction = false;
      else if (attribute.raw_value == "end" && !fields.empty()) fields.pop_back();
    }
  }

  Paragraph* paragraph() { return open.empty() ? nullptr : &open.back(); }

  void flush_paragraph() {
    if (open.empty()) return;
    const Paragraph& p = open.back();
    const std::string apart = with_opening_link_apart(p);
    const std::string_view trimmed = trim_white_space(apart);
    if (!trimmed.empty()) {
      const std::uint32_t heading = heading_level(sheet->resolved(paragraph_style(p)), p.outline);
      // A heading's number is the outline's ("2. Employment" as Word numbers its headings), not
      // an item of a list.
      if (p.numbered && heading == 0) document += "- ";
      document += trimmed;
      document += '\n';
      ParagraphForm form{text_lines(trimmed).size(), p.letters, p.bold, p.italic, 0, 0};
      if (p.letters > 0) form.size = p.size_sum / static_cast<double>(p.letters);
      form.heading = heading;
      forms.push_back(form);
    }
    open.pop_back();
  }

  std::string_view paragraph_style(const Paragraph& p) const {
    return p.style.empty() ? std::string_view(sheet->default_paragraph) : std::string_view(p.style);
  }

  const RunForm& style_form(std::string_view id) {
    if (const auto found = style_forms.find(id); found != style_forms.end()) return found->second;
    return style_forms.emplace(std::string(id), sheet->resolved(id).form).first->second;
  }

  // The formatting elements of runs and paragraphs, at the start of any element at `level`.
  void note_form(std::string_view name, std::string_view raw_attributes, std::size_t level, bool start) {
    if (xml_name_is(name, "r") && start) {
      run_level = level;
      run = RunForm{};
      run_style.clear();
    } else if (run_level != 0 && level == run_level + 1 && xml_name_is(name, "rPr") && start) {
      run_properties_level = level;
    } else if (run_properties_level != 0 && level == run_properties_level + 1) {
      if (xml_name_is(name, "rStyle")) run_style = std::string(val_of(raw_attributes));
      else read_run_property(run, name, raw_attributes);
    } else if (Paragraph* p = paragraph(); p != nullptr && level == p->level + 2) {
      // `pPr`'s own children.
      if (xml_name_is(name, "pStyle")) p->style = std::string(val_of(raw_attributes));
      else if (xml_name_is(name, "outlineLvl")) p->outline = number_of(val_of(raw_attributes));
    }
  }

  void end_form(std::size_t level) {
    if (level == run_properties_level) run_properties_level = 0;
    if (level == run_level) run_level = 0;
  }

  void count_run_text(Paragraph& p, std::string_view text) {
    std::size_t letters = 0;
    for (const char c : text) letters += (c == ' ' || c == '\t' || c == '\n' || c == '\r') ? 0 : 1;
    if (letters == 0) return;
    RunForm form = run;
    if (!run_style.empty()) form.fill_from(style_form(run_style));
    form.fill_from(style_form(paragraph_style(p)));
    form.fill_from(sheet->defaults);
    p.letters += letters;
    if (form.bold.value_or(false)) p.bold += letters;
    if (form.italic.value_or(false)) p.italic += letters;
    // Word's own default size where nothing sets one.
    p.size_sum += form.size.value_or(20.0) * static_cast<double>(letters);
  }

  // A mark for every line written: a paragraph mostly in bold or italics is so; its size is
  // against the size most of the document's characters have.
  LineMarks marks() const {
    std::map<long, std::size_t> by_size;
    for (const ParagraphForm& f : forms) by_size[std::lround(f.size)] += f.letters;
    double body = 0;
    std::size_t most = 0;
    for (const auto& [size, letters] : by_size) {
      if (letters > most) most = letters, body = static_cast<double>(size);
    }
    LineMarks out;
    for (const ParagraphForm& f : forms) {
      LineMark mark;
      mark.bold = f.letters > 0 && f.bold * 10 >= f.letters * 6;
      mark.italic = f.letters > 0 && f.italic * 10 >= f.letters * 6;
      mark.size = size_against_body(f.size, body);
      mark.heading = f.heading;
      out.insert(out.end(), f.lines, mark);
    }
    return out;
  }

  void bind_namespaces(std::string_view raw_attributes, std::size_t level) {
    if (raw_attributes.find("xmlns:") == std::string_view::npos) return;
    for (const XmlAttribute& attribute : parse_xml_attributes(raw_attributes)) {
      if (attribute.name.starts_with("xmlns:")) {
        namespaces.push_back({attribute.name.substr(6), attribute.raw_value, level});
      }
    }
  }
  void unbind_namespaces(std::size_t level) {
    while (!namespaces.empty() && namespaces.back().level >= level) namespaces.pop_back();
  }

  bool understood_prefix(std::string_view prefix) const {
    for (auto it = namespaces.rbegin(); it != namespaces.rend(); ++it) {
      if (it->prefix != prefix) continue;
      for (const std::string_view uri : understood_namespaces) {
        if (it->uri == uri) return true;
      }
      return false;
    }
    return false;
  }

  // Every prefix that `Requires` lists names an understood vocabulary.
  bool understood_choice(std::string_view raw_attributes) const {
    for (const XmlAttribute& attribute : parse_xml_attributes(raw_attributes)) {
      if (attribute.name != "Requires") continue;
      std::string_view rest = attribute.raw_value;
      bool any = false;
      while (!rest.empty()) {
        const std::size_t start = rest.find_first_not_of(" \t\r\n");
        if (start == std::string_view::npos) break;
        rest.remove_prefix(start);
        const std::size_t end = std::min(rest.find_first_of(" \t\r\n"), rest.size());
        if (!understood_prefix(rest.substr(0, end))) return false;
        any = true;
        rest.remove_prefix(end);
      }
      return any;
    }
    return false;
  }

  // Whether the branch element that starts at `level` is walked; the first one walked of its
  // `AlternateContent` is the one chosen, the others are skipped.
  bool walk_branch(std::string_view name, std::string_view raw_attributes, std::size_t level) {
    if (alternates.empty() || alternates.back().level + 1 != level) return true;
    AlternateFrame& frame = alternates.back();
    if (frame.chosen) return false;
    if (xml_name_is(name, "Choice") && !understood_choice(raw_attributes)) return false;
    frame.chosen = true;
    return true;
  }
};

// What an empty element inside a run stands for in the text.
void append_mark(Paragraph& p, std::string_view name) {
  // An absolute position tab (Word's right-aligned dates in a heading) stands apart as a tab does.
  if (xml_name_is(name, "tab") || xml_name_is(name, "ptab")) p.text += '\t';
  else if (xml_name_is(name, "br") || xml_name_is(name, "cr")) p.text += '\n';
  // A hyphen the line never breaks at is a character of the text (a soft hyphen, only a place
  // it may break, is none).
  else if (xml_name_is(name, "noBreakHyphen")) p.text += "\u2011";
}

bool is_branch(std::string_view name) { return xml_name_is(name, "Choice") || xml_name_is(name, "Fallback"); }

}  // namespace

bool is_numbering_enabled(std::string_view raw_attributes) {
  for (const XmlAttribute& attribute : parse_xml_attributes(raw_attributes)) {
    if (xml_name_is(attribute.name, "val")) return attribute.raw_value != "0";
  }
  return false;
}

std::expected<void, AppError> append_character_reference(std::string& paragraph, std::string_view digits,
                                                          int radix) {
  auto text = TW_TRY(checked_utf8(digits));
  std::string_view rest = text;
  if (rest.empty()) return std::unexpected(extraction_error("cannot parse integer from empty string"));
  if (rest.front() == '+') {
    rest.remove_prefix(1);
    if (rest.empty()) return std::unexpected(extraction_error("invalid digit found in string"));
  }
  std::uint64_t value = 0;
  for (const char ch : rest) {
    int digit = -1;
    if (ch >= '0' && ch <= '9') digit = ch - '0';
    else if (radix == 16 && ch >= 'a' && ch <= 'f') digit = ch - 'a' + 10;
    else if (radix == 16 && ch >= 'A' && ch <= 'F') digit = ch - 'A' + 10;
    if (digit < 0 || digit >= radix) return std::unexpected(extraction_error("invalid digit found in string"));
    value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
    if (value > 0xFFFFFFFFu) return std::unexpected(extraction_error("number too large to fit in target type"));
  }
  if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return std::unexpected(extraction_error("Invalid XML code point: " + std::to_string(value)));
  }
  append_utf8(paragraph, static_cast<char32_t>(value));
  return {};
}

std::expected<std::string, AppError> docx_document_text(std::string_view document_xml) {
  auto read = TW_TRY(docx_document_lines(document_xml, {}));
  return std::move(read.text);
}

std::expected<DocxText, AppError> docx_document_lines(std::string_view document_xml, std::string_view styles_xml) {
  XmlPullReader reader(document_xml);
  const StyleSheet sheet = read_style_sheet(styles_xml);
  Walk walk;
  walk.sheet = &sheet;
  const auto finish = [&walk] { return DocxText{std::move(walk.document), walk.marks()}; };
  for (;;) {
    auto event = reader.next();
    if (!event) return std::unexpected(extraction_error(std::move(event.error())));
    if (walk.skip_from != 0) {
      // Inside a branch that is not read: only the nesting is followed.
      if (event->kind == XmlEventKind::start) ++walk.depth;
      else if (event->kind == XmlEventKind::end) {
        if (walk.depth == walk.skip_from) walk.skip_from = 0;
        --walk.depth;
      } else if (event->kind == XmlEventKind::eof) {
        return finish();
      }
      continue;
    }
    switch (event->kind) {
      case XmlEventKind::start: {
        const std::size_t level = ++walk.depth;
        walk.bind_namespaces(event->attributes, level);
        walk.note_form(event->text, event->attributes, level, true);
        if (is_branch(event->text) && !walk.walk_branch(event->text, event->attributes, level)) {
          walk.skip_from = level;
          walk.unbind_namespaces(level);
        } else if (xml_name_is(event->text, "del") || xml_name_is(event->text, "moveFrom") ||
                   xml_name_is(event->text, "rt")) {
          // Tracked changes: text deleted or moved away is not part of the document as it reads
          // now (moved text is read where it went, in its `moveTo`). A ruby's small reading
          // above its base (furigana over a name) is an aid, not a second copy of the text.
          walk.skip_from = level;
          walk.unbind_namespaces(level);
        } else if (xml_name_is(event->text, "AlternateContent")) {
          walk.alternates.push_back({level, false});
        } else if (xml_name_is(event->text, "p")) {
          walk.open.push_back(Paragraph{.level = level});
        } else if (xml_name_is(event->text, "hyperlink")) {
          if (Paragraph* p = walk.paragraph(); p != nullptr && trim_white_space(p->text).empty())
            p->opening_link_level = level;
        } else if (xml_name_is(event->text, "t")) {
          walk.in_run_text = walk.shows_text();
        } else if (xml_name_is(event->text, "fldChar")) {
          walk.field_mark(event->attributes);
        } else if (xml_name_is(event->text, "numId")) {
          if (Paragraph* p = walk.paragraph()) p->numbered = is_numbering_enabled(event->attributes);
        }
        break;
      }
      case XmlEventKind::empty: {
        const std::size_t level = walk.depth + 1;
        walk.note_form(event->text, event->attributes, level, false);
        if (is_branch(event->text)) {
          walk.bind_namespaces(event->attributes, level);
          (void)walk.walk_branch(event->text, event->attributes, level);
          walk.unbind_namespaces(level);
        } else if (xml_name_is(event->text, "fldChar")) {
          walk.field_mark(event->attributes);
        } else if (Paragraph* p = walk.paragraph()) {
          if (xml_name_is(event->text, "numId")) p->numbered = is_numbering_enabled(event->attributes);
          else if (walk.shows_text()) append_mark(*p, event->text);
        }
        break;
      }
      case XmlEventKind::end:
        if (Paragraph* p = walk.paragraph(); p != nullptr && p->opening_link_level == walk.depth) {
          p->opening_link_level = 0;
          p->opening_link_end = p->text.size();
        }
        if (xml_name_is(event->text, "t")) walk.in_run_text = false;
        else if (xml_name_is(event->text, "p")) {
          walk.flush_paragraph();
          // An instruction never runs past its paragraph: a field left open there hides no more.
          while (!walk.fields.empty() && walk.fields.back().in_instruction) walk.fields.pop_back();
        }
        else if (!walk.alternates.empty() && walk.alternates.back().level == walk.depth) walk.alternates.pop_back();
        walk.end_form(walk.depth);
        walk.unbind_namespaces(walk.depth);
        --walk.depth;
        break;
      case XmlEventKind::text:
        if (walk.in_run_text) {
          const std::string_view text = TW_TRY(checked_utf8(event->text));
          if (Paragraph* p = walk.paragraph()) {
            p->text += text;
            walk.count_run_text(*p, text);
          }
        }
        break;
      case XmlEventKind::reference:
        if (walk.in_run_text) {
          std::string ignored;
          Paragraph* p = walk.paragraph();
          TW_CHECK(resolve_reference(p != nullptr ? p->text : ignored, event->text));
        }
        break;
      case XmlEventKind::eof:
        // An unfinished paragraph contributes nothing.
        return finish();
      default:
        break;
    }
  }
}

}  // namespace tw::services::import
