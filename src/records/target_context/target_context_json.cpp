// The one instantiation of this family's record readers and writers (see json/record.hpp).
#include "json/record.hpp"

#include "records/target_context/target_context_requests.hpp"
#include "records/target_context/target_context_views.hpp"

// The first line belongs to target_context_requests.hpp and the other seven to
// target_context_views.hpp, in the order of that header. A record declared extern there but left
// out here fails to link where it is used.
TW_JSON_INSTANTIATE_RECORD(tw::records::UpdateTargetContextRequest);
TW_JSON_INSTANTIATE_RECORD(tw::records::TargetContextSourceView);
TW_JSON_INSTANTIATE_RECORD(tw::records::TargetContextRelationshipView);
TW_JSON_INSTANTIATE_RECORD(tw::records::TargetContextLinkTargetView);
TW_JSON_INSTANTIATE_RECORD(tw::records::TargetContextView);
TW_JSON_INSTANTIATE_RECORD(tw::records::TargetContextCreatedResult);
TW_JSON_INSTANTIATE_RECORD(tw::records::TargetContextChangedResult);
TW_JSON_INSTANTIATE_RECORD(tw::records::TargetContextRelationshipChange);
