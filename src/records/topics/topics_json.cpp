// The one instantiation of this family's record readers and writers (see json/record.hpp).
#include "json/record.hpp"

#include "records/topics/topic_requests.hpp"
#include "records/topics/topic_views.hpp"

// The requests of topic_requests.hpp. A record declared extern there needs its line here, since
// other sources rely on this one for its reader and writer.
TW_JSON_INSTANTIATE_RECORD(tw::records::CreateTopicRequest);
TW_JSON_INSTANTIATE_RECORD(tw::records::UpdateTopicRequest);
TW_JSON_INSTANTIATE_RECORD(tw::records::CreateThemeRequest);
TW_JSON_INSTANTIATE_RECORD(tw::records::UpdateThemeRequest);
// The answers of topic_views.hpp, including the link rows nested in TopicView.
TW_JSON_INSTANTIATE_RECORD(tw::records::ThemeView);
TW_JSON_INSTANTIATE_RECORD(tw::records::TopicRelationshipView);
TW_JSON_INSTANTIATE_RECORD(tw::records::TopicView);
TW_JSON_INSTANTIATE_RECORD(tw::records::TopicLinkTargetView);
TW_JSON_INSTANTIATE_RECORD(tw::records::TopicRelationshipResult);
