// The one instantiation of this family's record readers and writers (see json/record.hpp).
#include "json/record.hpp"

#include "records/provider_outputs/raw_generated_post.hpp"
#include "records/provider_outputs/raw_voice_analysis.hpp"

TW_JSON_INSTANTIATE_RECORD(tw::records::RawGeneratedPost);
TW_JSON_INSTANTIATE_RECORD(tw::records::RawVoiceTraitProposal);
TW_JSON_INSTANTIATE_RECORD(tw::records::RawWritingRuleProposal);
TW_JSON_INSTANTIATE_RECORD(tw::records::RawVoiceAnalysis);
