#include "services/import/xml_pull_reader.hpp"

namespace tw::services::import {
namespace {

bool is_xml_space(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t skip_space(std::string_view s, std::size_t i) noexcept {
  while (i < s.size() && is_xml_space(s[i])) ++i;
  return i;
}

bool starts_with_at(std::string_view s, std::size_t at, std::string_view prefix) noexcept {
  return s.size() - at >= prefix.size() && s.compare(at, prefix.size(), prefix) == 0;
}

}  // namespace

bool xml_name_is(std::string_view name, std::string_view local) noexcept {
  if (name == local) return true;
  return name.size() > local.size() && name.ends_with(local) && name[name.size() - local.size() - 1] == ':';
}

XmlPullReader::XmlPullReader(std::string_view document) : doc_(document) {
  if (doc_.starts_with("\xEF\xBB\xBF")) pos_ = 3;
}

std::string XmlPullReader::failure(std::size_t at, std::string_view what) const {
  return "malformed XML at byte " + std::to_string(at) + ": " + std::string(what);
}

std::expected<XmlEvent, std::string> XmlPullReader::next() {
  if (pos_ >= doc_.size()) return XmlEvent{XmlEventKind::eof, {}, {}};
  const char c = doc_[pos_];
  if (c == '<') return markup();
  if (c == '&') {
    const std::size_t start = pos_ + 1;
    std::size_t i = start;
    while (i < doc_.size() && doc_[i] != ';' && doc_[i] != '<' && doc_[i] != '&' && !is_xml_space(doc_[i])) ++i;
    if (i >= doc_.size() || doc_[i] != ';') return std::unexpected(failure(pos_, "a reference is not closed by `;`"));
    if (i == start) return std::unexpected(failure(pos_, "a reference has no name"));
    pos_ = i + 1;
    return XmlEvent{XmlEventKind::reference, doc_.substr(start, i - start), {}};
  }
  const std::size_t end = doc_.find_first_of("<&", pos_);
  const std::size_t stop = end == std::string_view::npos ? doc_.size() : end;
  XmlEvent event{XmlEventKind::text, doc_.substr(pos_, stop - pos_), {}};
  pos_ = stop;
  return event;
}

std::expected<XmlEvent, std::string> XmlPullReader::markup() {
  const std::size_t at = pos_;
  auto closed_by = [&](std::size_t body, std::string_view terminator, XmlEventKind kind,
                       std::string_view what) -> std::expected<XmlEvent, std::string> {
    const std::size_t end = doc_.find(terminator, body);
    if (end == std::string_view::npos) return std::unexpected(failure(at, what));
    pos_ = end + terminator.size();
    return XmlEvent{kind, doc_.substr(body, end - body), {}};
  };

  if (starts_with_at(doc_, at, "<!--")) return closed_by(at + 4, "-->", XmlEventKind::comment, "a comment is not closed");
  if (starts_with_at(doc_, at, "<![CDATA[")) {
    return closed_by(at + 9, "]]>", XmlEventKind::cdata, "a CDATA section is not closed");
  }
  if (starts_with_at(doc_, at, "<!")) {
    // A document type: skipped whole, internal subset and quoted texts included.
    std::size_t i = at + 2;
    int depth = 0;
    char quote = 0;
    for (; i < doc_.size(); ++i) {
      const char ch = doc_[i];
      if (quote != 0) {
        if (ch == quote) quote = 0;
      } else if (ch == '"' || ch == '\'') {
        quote = ch;
      } else if (ch == '[') {
        ++depth;
      } else if (ch == ']') {
        --depth;
      } else if (ch == '>' && depth <= 0) {
        break;
      }
    }
    if (i >= doc_.size()) return std::unexpected(failure(at, "a markup declaration is not closed"));
    std::string_view body = doc_.substr(at + 2, i - at - 2);
    pos_ = i + 1;
    if (body.size() < 7 || !(body.substr(0, 7) == "DOCTYPE" || body.substr(0, 7) == "doctype")) {
      return std::unexpected(failure(at, "unknown markup declaration"));
    }
    return XmlEvent{XmlEventKind::doctype, body, {}};
  }
  if (starts_with_at(doc_, at, "<?")) {
    auto event = closed_by(at + 2, "?>", XmlEventKind::processing_instruction, "a processing instruction is not closed");
    if (event && event->text.starts_with("xml") && (event->text.size() == 3 || is_xml_space(event->text[3]))) {
      event->kind = XmlEventKind::declaration;
    }
    return event;
  }
  if (starts_with_at(doc_, at, "</")) {
    std::size_t i = at + 2;
    const std::size_t name_start = i;
    while (i < doc_.size() && doc_[i] != '>' && !is_xml_space(doc_[i])) ++i;
    const std::string_view name = doc_.substr(name_start, i - name_start);
    i = skip_space(doc_, i);
    if (i >= doc_.size() || doc_[i] != '>') return std::unexpected(failure(at, "an end tag is not closed"));
    if (open_.empty()) {
      return std::unexpected(failure(at, "end tag `</" + std::string(name) + ">` has no start tag"));
    }
    if (open_.back() != name) {
      return std::unexpected(failure(at, "expected `</" + std::string(open_.back()) + ">`, but `</" +
                                             std::string(name) + ">` was found"));
    }
    open_.pop_back();
    pos_ = i + 1;
    return XmlEvent{XmlEventKind::end, name, {}};
  }

  // A start or empty tag; a `>` inside a quoted attribute value does not end it.
  std::size_t i = at + 1;
  char quote = 0;
  for (; i < doc_.size(); ++i) {
    const char ch = doc_[i];
    if (quote != 0) {
      if (ch == quote) quote = 0;
    } else if (ch == '"' || ch == '\'') {
      quote = ch;
    } else if (ch == '>') {
      break;
    }
  }
  if (i >= doc_.size()) return std::unexpected(failure(at, "a tag is not closed"));
  std::string_view body = doc_.substr(at + 1, i - at - 1);
  pos_ = i + 1;
  XmlEventKind kind = XmlEventKind::start;
  if (body.ends_with('/')) {
    kind = XmlEventKind::empty;
    body.remove_suffix(1);
  }
  std::size_t name_end = 0;
  while (name_end < body.size() && !is_xml_space(body[name_end])) ++name_end;
  const std::string_view name = body.substr(0, name_end);
  if (name.empty() || name.find_first_of("<&=\"'") != std::string_view::npos) {
    return std::unexpected(failure(at, "a tag has no valid name"));
  }
  if (kind == XmlEventKind::start) open_.push_back(name);
  return XmlEvent{kind, name, body.substr(name_end)};
}

std::vector<XmlAttribute> parse_xml_attributes(std::string_view raw) {
  std::vector<XmlAttribute> out;
  std::size_t i = 0;
  while (true) {
    i = skip_space(raw, i);
    if (i >= raw.size()) break;
    const std::size_t name_start = i;
    while (i < raw.size() && raw[i] != '=' && !is_xml_space(raw[i])) ++i;
    const std::string_view name = raw.substr(name_start, i - name_start);
    std::size_t j = skip_space(raw, i);
    bool ok = !name.empty() && j < raw.size() && raw[j] == '=';
    if (ok) {
      j = skip_space(raw, j + 1);
      ok = j < raw.size() && (raw[j] == '"' || raw[j] == '\'');
    }
    if (ok) {
      const char quote = raw[j];
      const std::size_t end = raw.find(quote, j + 1);
      if (end != std::string_view::npos) {
        out.push_back({name, raw.substr(j + 1, end - j - 1)});
        i = end + 1;
        continue;
      }
      i = raw.size();
      continue;
    }
    // Not an attribute: skip this piece.
    while (i < raw.size() && !is_xml_space(raw[i])) ++i;
  }
  return out;
}

}  // namespace tw::services::import
