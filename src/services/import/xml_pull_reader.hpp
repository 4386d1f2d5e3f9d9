#pragma once
// A small pull tokenizer for the main part of a Word document. It expands nothing and loads
// nothing: references come out as events of their own, a document type is skipped as one
// event, and no entity is ever declared or fetched.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace tw::services::import {

enum class XmlEventKind {
  start,        // <name ...>
  empty,        // <name .../>
  end,          // </name>
  text,         // character data between markup and references, untrimmed
  reference,    // &name; (name holds what stands between the ampersand and the semicolon)
  cdata,        // <![CDATA[...]]>
  comment,      // <!--...-->
  declaration,  // <?xml ...?>
  processing_instruction,
  doctype,
  eof,
};

struct XmlEvent {
  XmlEventKind kind = XmlEventKind::eof;
  // Element name of start, empty and end tags; the reference name; otherwise the content.
  std::string_view text;
  // Start and empty tags: everything after the name, unparsed.
  std::string_view attributes;
};

struct XmlAttribute {
  std::string_view name;
  std::string_view raw_value;  // between the quotes, references left as written
};

class XmlPullReader {
 public:
  // A leading UTF-8 byte-order mark is skipped.
  explicit XmlPullReader(std::string_view document);

  // The next event; malformed markup is a message naming the byte offset. At the end of the
  // input every further call answers `eof` (open elements are not an error).
  std::expected<XmlEvent, std::string> next();

 private:
  std::expected<XmlEvent, std::string> markup();
  std::string failure(std::size_t at, std::string_view what) const;

  std::string_view doc_;
  std::size_t pos_ = 0;
  std::vector<std::string_view> open_;
};

// The attributes of a tag's attribute area that parse (name, "=", quoted value), in order; a
// piece that does not parse is skipped up to the next white space.
std::vector<XmlAttribute> parse_xml_attributes(std::string_view raw);

// True when `name` is `local` or ends with ":" + `local` (any prefix).
bool xml_name_is(std::string_view name, std::string_view local) noexcept;

}  // namespace tw::services::import
