// The one instantiation of this family's record readers and writers (see json/record.hpp).
#include "json/record.hpp"

#include "records/discovery/discovery_records.hpp"
#include "records/discovery/discovery_stored_views.hpp"
#include "records/discovery/hacker_news.hpp"

// The first eight types, down to SaveDiscoveryInspirationResult, have matching
// TW_JSON_EXTERN_RECORD lines in discovery_records.hpp; a type added there needs its line here
// too.
TW_JSON_INSTANTIATE_RECORD(tw::records::ScanDiscoveryRequest);
TW_JSON_INSTANTIATE_RECORD(tw::records::RecordDiscoveryFeedbackRequest);
TW_JSON_INSTANTIATE_RECORD(tw::records::DevelopDiscoveryTopicRequest);
TW_JSON_INSTANTIATE_RECORD(tw::records::DiscoveryOpportunityView);
TW_JSON_INSTANTIATE_RECORD(tw::records::DiscoveryScanResult);
TW_JSON_INSTANTIATE_RECORD(tw::records::DiscoveryFeedbackView);
TW_JSON_INSTANTIATE_RECORD(tw::records::DevelopDiscoveryTopicResult);
TW_JSON_INSTANTIATE_RECORD(tw::records::SaveDiscoveryInspirationResult);
// DiscoveryOpportunityView holds lists of these two types: three of matches and one of sources.
TW_JSON_INSTANTIATE_RECORD(tw::records::DiscoveryMatchView);
TW_JSON_INSTANTIATE_RECORD(tw::records::DiscoverySourceView);
TW_JSON_INSTANTIATE_RECORD(tw::records::HackerNewsHit);
TW_JSON_INSTANTIATE_RECORD(tw::records::HackerNewsResponse);
