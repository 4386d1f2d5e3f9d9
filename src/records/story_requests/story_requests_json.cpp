// The one instantiation of this family's record readers and writers (see json/record.hpp).
#include "json/record.hpp"

#include "records/story_requests/story_requests.hpp"

TW_JSON_INSTANTIATE_RECORD(tw::records::SubmitInterviewResponseRequest);
TW_JSON_INSTANTIATE_RECORD(tw::records::CreateManualWorkspaceRequest);
TW_JSON_INSTANTIATE_RECORD(tw::records::ImportStoryResponseRequest);
