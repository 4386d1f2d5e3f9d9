#include "services/import/docx_text.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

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

struct Paragraph {
  std::string text;
  bool numbered = false;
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
    const std::string_view trimmed = trim_white_space(p.text);
    if (!trimmed.empty()) {
      if (p.numbered) document += "- ";
      document += trimmed;
      document += '\n';
    }
    open.pop_back();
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
  XmlPullReader reader(document_xml);
  Walk walk;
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
        return std::move(walk.document);
      }
      continue;
    }
    switch (event->kind) {
      case XmlEventKind::start: {
        const std::size_t level = ++walk.depth;
        walk.bind_namespaces(event->attributes, level);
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
          walk.open.emplace_back();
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
        if (xml_name_is(event->text, "t")) walk.in_run_text = false;
        else if (xml_name_is(event->text, "p")) {
          walk.flush_paragraph();
          // An instruction never runs past its paragraph: a field left open there hides no more.
          while (!walk.fields.empty() && walk.fields.back().in_instruction) walk.fields.pop_back();
        }
        else if (!walk.alternates.empty() && walk.alternates.back().level == walk.depth) walk.alternates.pop_back();
        walk.unbind_namespaces(walk.depth);
        --walk.depth;
        break;
      case XmlEventKind::text:
        if (walk.in_run_text) {
          const std::string_view text = TW_TRY(checked_utf8(event->text));
          if (Paragraph* p = walk.paragraph()) p->text += text;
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
        return std::move(walk.document);
      default:
        break;
    }
  }
}

}  // namespace tw::services::import
