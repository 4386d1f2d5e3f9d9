#include "services/discovery/feed_reader.hpp"

#include <libxml/xmlreader.h>

#include <array>
#include <climits>
#include <memory>
#include <optional>

#include "json/record.hpp"
#include "services/topics/unicode_text.hpp"

namespace tw::services::discovery {
namespace {

using topics::next_code_point;
using topics::trim_white_space;

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xc0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xe0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
  } else {
    out.push_back(static_cast<char>(0xf0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
  }
}

bool is_name_char(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '-' ||
         u == '.' || u == ':' || u >= 0x80;
}

enum class Field { none, title, link, description, date };

std::optional<Field> field_of(std::string_view name) {
  if (name == "title") return Field::title;
  if (name == "link") return Field::link;
  if (name == "description") return Field::description;
  if (name == "pubDate" || name == "updated" || name == "published") return Field::date;
  return std::nullopt;
}

std::string* field_text(FeedEntry& entry, Field field) {
  switch (field) {
    case Field::title: return &entry.title;
    case Field::link: return &entry.link;
    case Field::description: return &entry.description;
    case Field::date: return &entry.date;
    case Field::none: break;
  }
  return nullptr;
}

// The reader reports problems to this instead of stderr.
void ignore_reader_error(void*, const char*, xmlParserSeverities, xmlTextReaderLocatorPtr) {}

}  // namespace

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    const std::size_t start = i;
    char32_t cp = next_code_point(bytes, i);
    const std::size_t length = i - start;
    // Overlong forms and surrogates are invalid too.
    if ((length == 3 && cp < 0x800) || (length == 4 && (cp < 0x10000 || cp > 0x10ffff)) ||
        (cp >= 0xd800 && cp <= 0xdfff))
      cp = 0xfffd;
    append_utf8(out, cp);
  }
  return out;
}

std::string strip_unknown_entity_references(std::string_view doc) {
  static constexpr std::array<std::string_view, 5> kPredefined{"amp", "lt", "gt", "quot", "apos"};
  std::string out;
  out.reserve(doc.size());
  std::size_t i = 0;
  while (i < doc.size()) {
    if (doc.compare(i, 9, "<![CDATA[") == 0) {
      const std::size_t end = doc.find("]]>", i + 9);
      const std::size_t stop = end == std::string_view::npos ? doc.size() : end + 3;
      out.append(doc.substr(i, stop - i));
      i = stop;
      continue;
    }
    if (doc.compare(i, 4, "<!--") == 0) {
      const std::size_t end = doc.find("-->", i + 4);
      const std::size_t stop = end == std::string_view::npos ? doc.size() : end + 3;
      out.append(doc.substr(i, stop - i));
      i = stop;
      continue;
    }
    if (doc[i] == '&') {
      std::size_t j = i + 1;
      if (j < doc.size() && doc[j] == '#') {
        out.push_back('&');
        ++i;
        continue;
      }
      while (j < doc.size() && is_name_char(doc[j])) ++j;
      if (j < doc.size() && doc[j] == ';' && j > i + 1) {
        const std::string_view name = doc.substr(i + 1, j - i - 1);
        bool known = false;
        for (auto p : kPredefined) known = known || p == name;
        if (known) out.append(doc.substr(i, j + 1 - i));
        i = j + 1;
        continue;
      }
    }
    out.push_back(doc[i]);
    ++i;
  }
  return out;
}

std::vector<FeedEntry> parse_feed_document(std::string_view document) {
  std::vector<FeedEntry> entries;
  const std::string text = strip_unknown_entity_references(document);
  if (text.size() > static_cast<std::size_t>(INT_MAX)) return entries;
  // NONET and nothing that loads or substitutes: no NOENT, DTDLOAD, DTDATTR or HUGE.
  const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
  std::unique_ptr<xmlTextReader, decltype(&xmlFreeTextReader)> reader(
      xmlReaderForMemory(text.data(), static_cast<int>(text.size()), nullptr, "UTF-8", options), &xmlFreeTextReader);
  if (!reader) return entries;
  xmlTextReaderSetErrorHandler(reader.get(), &ignore_reader_error, nullptr);

  std::optional<FeedEntry> current;
  Field field = Field::none;
  const auto append = [&](std::string_view piece) {
    if (!current || field == Field::none) return;
    piece = trim_white_space(piece);
    if (piece.empty()) return;
    std::string* target = field_text(*current, field);
    if (!target->empty()) target->push_back(' ');
    target->append(piece);
  };

  while (xmlTextReaderRead(reader.get()) == 1) {
    const int type = xmlTextReaderNodeType(reader.get());
    switch (type) {
      case XML_READER_TYPE_ELEMENT: {
        if (xmlTextReaderIsEmptyElement(reader.get()) == 1) break;
        const auto* raw = reinterpret_cast<const char*>(xmlTextReaderConstName(reader.get()));
        const std::string_view name = raw ? raw : "";
        if (name == "item") {
          current.emplace();
        } else if (current) {
          if (auto f = field_of(name)) field = *f;
        }
        break;
      }
      case XML_READER_TYPE_END_ELEMENT: {
        const auto* raw = reinterpret_cast<const char*>(xmlTextReaderConstName(reader.get()));
        const std::string_view name = raw ? raw : "";
        if (name == "item") {
          if (current) entries.push_back(std::move(*current));
          current.reset();
          field = Field::none;
        } else if (field_of(name)) {
          field = Field::none;
        }
        break;
      }
      case XML_READER_TYPE_TEXT:
      case XML_READER_TYPE_SIGNIFICANT_WHITESPACE: {
        const auto* value = reinterpret_cast<const char*>(xmlTextReaderConstValue(reader.get()));
        if (value) append(value);
        break;
      }
      case XML_READER_TYPE_CDATA: {
        const auto* value = reinterpret_cast<const char*>(xmlTextReaderConstValue(reader.get()));
        if (value) append(decode_utf8_lossy(value));
        break;
      }
      default:
        break;
    }
  }
  return entries;
}

std::expected<records::HackerNewsResponse, std::string> read_hacker_news_response(std::string_view body) {
  return json::read_bytes<records::HackerNewsResponse>(body);
}

}  // namespace tw::services::discovery
