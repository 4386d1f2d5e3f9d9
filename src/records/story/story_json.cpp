// The one instantiation of this family's record readers and writers (see json/record.hpp).
#include "json/record.hpp"

#include "records/story/story_record.hpp"
#include "records/story/story_synthesis_response.hpp"

// These ten lines pair with the TW_JSON_EXTERN_RECORD lines of the two headers, seven in
// story_record.hpp and three in story_synthesis_response.hpp. A record added to either header
// needs its line here too, or code that uses it fails to link.
TW_JSON_INSTANTIATE_RECORD(tw::records::DevelopmentAnswer);
TW_JSON_INSTANTIATE_RECORD(tw::records::StoryContent);
TW_JSON_INSTANTIATE_RECORD(tw::records::StoryClaim);
TW_JSON_INSTANTIATE_RECORD(tw::records::StoryEvidence);
TW_JSON_INSTANTIATE_RECORD(tw::records::StoryDisclosure);
TW_JSON_INSTANTIATE_RECORD(tw::records::StoryPrivacyScan);
TW_JSON_INSTANTIATE_RECORD(tw::records::StoryRecord);
TW_JSON_INSTANTIATE_RECORD(tw::records::SynthesisClaim);
TW_JSON_INSTANTIATE_RECORD(tw::records::SynthesisMetric);
TW_JSON_INSTANTIATE_RECORD(tw::records::StorySynthesisResponse);
