// The one instantiation of this family's record readers and writers (see json/record.hpp).
#include "json/record.hpp"

#include "records/candidate/story_candidate.hpp"

TW_JSON_INSTANTIATE_RECORD(tw::records::CandidateSourceRef);
TW_JSON_INSTANTIATE_RECORD(tw::records::CandidateContext);
TW_JSON_INSTANTIATE_RECORD(tw::records::StoryCandidate);
