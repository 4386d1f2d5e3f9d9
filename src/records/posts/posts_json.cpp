// The one instantiation of this family's record readers and writers (see json/record.hpp).
#include "json/record.hpp"

#include "records/posts/post_requests.hpp"
#include "records/posts/post_views.hpp"

// Requests come first, then views, and each line answers a TW_JSON_EXTERN_RECORD line in the two
// headers included above. A record added to either header needs its line here as well.
TW_JSON_INSTANTIATE_RECORD(tw::records::CreatePostRequest);
TW_JSON_INSTANTIATE_RECORD(tw::records::AppendPostRevisionRequest);
TW_JSON_INSTANTIATE_RECORD(tw::records::ApprovePostRevisionRequest);
TW_JSON_INSTANTIATE_RECORD(tw::records::LinkPostSupportingMaterialRequest);
TW_JSON_INSTANTIATE_RECORD(tw::records::GeneratePostFromTopicRequest);
TW_JSON_INSTANTIATE_RECORD(tw::records::PostSummaryView);
TW_JSON_INSTANTIATE_RECORD(tw::records::PostRevisionView);
TW_JSON_INSTANTIATE_RECORD(tw::records::PostSupportLinkView);
TW_JSON_INSTANTIATE_RECORD(tw::records::PostLineageView);
TW_JSON_INSTANTIATE_RECORD(tw::records::GeneratedPostResult);
