// The one instantiation of this family's record readers and writers (see json/record.hpp).
#include "json/record.hpp"

#include "records/lint/confidentiality_views.hpp"
#include "records/lint/confidentiality_transform_request.hpp"
#include "records/lint/lint_records.hpp"

// Each line matches a TW_JSON_EXTERN_RECORD line in one of the headers included above, so adding
// or removing a record there needs the same change here. The enums have no line of their own.
TW_JSON_INSTANTIATE_RECORD(tw::records::TransformReplacementView);
TW_JSON_INSTANTIATE_RECORD(tw::records::UnresolvedRiskView);
TW_JSON_INSTANTIATE_RECORD(tw::records::ConfidentialityTransformView);
TW_JSON_INSTANTIATE_RECORD(tw::records::ConfidentialityTransformRequest);
TW_JSON_INSTANTIATE_RECORD(tw::records::LintDraftRequest);
TW_JSON_INSTANTIATE_RECORD(tw::records::LintFindingView);
TW_JSON_INSTANTIATE_RECORD(tw::records::UnsupportedWritingRuleView);
TW_JSON_INSTANTIATE_RECORD(tw::records::LintResultView);
