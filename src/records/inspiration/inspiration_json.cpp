// The one instantiation of this family's record readers and writers (see json/record.hpp).
#include "json/record.hpp"

#include "records/inspiration/inspiration_excerpt_view.hpp"
#include "records/inspiration/inspiration_requests.hpp"
#include "records/inspiration/inspiration_views.hpp"

// Covers the three headers above, requests as well as views. InspirationView nests the source,
// excerpt and relationship records, and those need lines of their own because their headers
// declare them extern; without one, code that uses it compiles but does not link.
TW_JSON_INSTANTIATE_RECORD(tw::records::InspirationExcerptView);
TW_JSON_INSTANTIATE_RECORD(tw::records::InspirationExcerptInput);
TW_JSON_INSTANTIATE_RECORD(tw::records::UpdateInspirationRequest);
TW_JSON_INSTANTIATE_RECORD(tw::records::InspirationSourceView);
TW_JSON_INSTANTIATE_RECORD(tw::records::InspirationRelationshipView);
TW_JSON_INSTANTIATE_RECORD(tw::records::InspirationLinkTargetView);
TW_JSON_INSTANTIATE_RECORD(tw::records::InspirationView);
TW_JSON_INSTANTIATE_RECORD(tw::records::InspirationCreatedResult);
TW_JSON_INSTANTIATE_RECORD(tw::records::InspirationRelationshipChange);
