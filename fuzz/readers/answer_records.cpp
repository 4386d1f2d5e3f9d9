#include "readers/record_readers.hpp"

#include "records/discovery/discovery_records.hpp"
#include "records/discovery/hacker_news.hpp"
#include "records/provider_outputs/raw_generated_post.hpp"
#include "records/provider_outputs/raw_voice_analysis.hpp"
#include "records/providers/ollama_wire.hpp"
#include "records/providers/openai_wire.hpp"
#include "records/story/story_synthesis_response.hpp"
#include "support/record_fuzz.hpp"

namespace tw::fuzz {
namespace {

namespace r = tw::records;

// One entry per answer record; the readers of feeds, search answers, provider answers and the
// story response join here as they land.
const Reader readers[] = {
    record_reader<r::StorySynthesisResponse>(),
    record_reader<r::RawGeneratedPost>(),
    record_reader<r::RawVoiceAnalysis>(),
    type_reader<r::ollama::TagsResponse>("ollama TagsResponse"),
    type_reader<r::ollama::ChatResponse>("ollama ChatResponse"),
    type_reader<r::openai::ModelsResponse>("openai ModelsResponse"),
    type_reader<r::openai::ChatResponse>("openai ChatResponse"),
    record_reader<r::HackerNewsResponse>(),
    record_reader<r::DiscoveryScanResult>(),
};

}  // namespace

std::span<const Reader> answer_record_readers() { return readers; }

}  // namespace tw::fuzz
