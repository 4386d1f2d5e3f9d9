#include "services/import/docx_text.hpp"

#include <cstdint>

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
    auto text = checked_utf8(name);
    if (!text) return std::unexpected(std::move(text.error()));
    paragraph += '&';
    paragraph += *text;
    paragraph += ';';
  }
  return {};
}

struct Walk {
  std::string document;
  std::string paragraph;
  bool in_run_text = false;
  bool in_paragraph = false;
  bool numbered = false;

  void flush_paragraph() {
    const std::string_view trimmed = trim_white_space(paragraph);
    if (!trimmed.empty()) {
      if (numbered) document += "- ";
      document += trimmed;
      document += '\n';
    }
    paragraph.clear();
    numbered = false;
    in_paragraph = false;
  }
};

}  // namespace

bool is_numbering_enabled(std::string_view raw_attributes) {
  for (const XmlAttribute& attribute : parse_xml_attributes(raw_attributes)) {
    if (xml_name_is(attribute.name, "val")) return attribute.raw_value != "0";
  }
  return false;
}

std::expected<void, AppError> append_character_reference(std::string& paragraph, std::string_view digits,
                                                          int radix) {
  auto text = checked_utf8(digits);
  if (!text) return std::unexpected(std::move(text.error()));
  std::string_view rest = *text;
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
    switch (event->kind) {
      case XmlEventKind::start:
        if (xml_name_is(event->text, "p")) {
          walk.paragraph.clear();
          walk.in_paragraph = true;
          walk.numbered = false;
        } else if (xml_name_is(event->text, "t")) {
          walk.in_run_text = true;
        } else if (walk.in_paragraph && xml_name_is(event->text, "numId")) {
          walk.numbered = is_numbering_enabled(event->attributes);
        }
        break;
      case XmlEventKind::empty:
        if (walk.in_paragraph && xml_name_is(event->text, "numId")) {
          walk.numbered = is_numbering_enabled(event->attributes);
        } else if (xml_name_is(event->text, "tab")) {
          walk.paragraph += '\t';
        } else if (xml_name_is(event->text, "br") || xml_name_is(event->text, "cr")) {
          walk.paragraph += '\n';
        }
        break;
      case XmlEventKind::end:
        if (xml_name_is(event->text, "t")) walk.in_run_text = false;
        else if (xml_name_is(event->text, "p")) walk.flush_paragraph();
        break;
      case XmlEventKind::text:
        if (walk.in_run_text) {
          auto text = checked_utf8(event->text);
          if (!text) return std::unexpected(std::move(text.error()));
          walk.paragraph += *text;
        }
        break;
      case XmlEventKind::reference:
        if (walk.in_run_text) {
          if (auto done = resolve_reference(walk.paragraph, event->text); !done) {
            return std::unexpected(std::move(done.error()));
          }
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
