// The one instantiation of this family's record readers and writers (see json/record.hpp).
#include "json/record.hpp"

#include "core/outcome.hpp"
#include "records/source/source_type.hpp"
#include "records/source/source_document.hpp"
#include "records/source/line_marks_record.hpp"

// Only records are listed; the enums of this family are served by their EnumDecl tables and need
// no line here.
TW_JSON_INSTANTIATE_RECORD(tw::records::ContentHash);
TW_JSON_INSTANTIATE_RECORD(tw::records::ExtractionState);
TW_JSON_INSTANTIATE_RECORD(tw::records::PrivacyScanState);
TW_JSON_INSTANTIATE_RECORD(tw::records::SourceProvenance);
TW_JSON_INSTANTIATE_RECORD(tw::records::SourceDocument);
TW_JSON_INSTANTIATE_RECORD(tw::records::MarkedLine);
TW_JSON_INSTANTIATE_RECORD(tw::records::LineMarksRecord);

namespace tw::records {

std::expected<std::optional<SourceType>, std::string> read_optional_source_type(
    const nlohmann::json& value) {
  // Null must be handled before the enum reader, which expects a value. It yields a successful
  // result holding an empty optional, which callers must tell apart from an error.
  if (value.is_null()) return std::optional<SourceType>{};
  // On a value that names no source type, TW_TRY returns the reader's message to the caller.
  auto type = TW_TRY(json::read_enum_value<SourceType>(value));
  return std::optional<SourceType>{type};
}

}  // namespace tw::records
