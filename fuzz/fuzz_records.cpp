// libFuzzer target over the text and bytes readers of the largest stored and request
// records. The first input byte picks the record, the rest is the document. A read either
// fails with a positioned message or gives a record whose written text reads back to the
// same text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "json/record.hpp"
#include "records/candidate/story_candidate.hpp"
#include "records/discovery/discovery_records.hpp"
#include "records/inspiration/inspiration_requests.hpp"
#include "records/interview/interview_session.hpp"
#include "records/privacy/entity_registry.hpp"
#include "records/privacy/review_item.hpp"
#include "records/source/source_document.hpp"
#include "records/story/story_record.hpp"
#include "records/story/story_synthesis_response.hpp"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

template <class T>
std::expected<T, std::string> read(std::string_view s, bool bytes) {
  return bytes ? tw::json::read_bytes<T>(s) : tw::json::read_text<T>(s);
}

// The text reader trusts its input to be UTF-8 already, so each reader reads back its own output.
template <class T>
void round_trip(std::string_view input, bool bytes) {
  const auto r = read<T>(input, bytes);
  if (!r) {
    check(r.error().find(" at line ") != std::string::npos);
    return;
  }
  const std::string compact = tw::json::write_compact(*r);
  const auto back = read<T>(compact, bytes);
  check(back.has_value() && tw::json::write_compact(*back) == compact);
  const auto pretty = read<T>(tw::json::write_pretty(*r), bytes);
  check(pretty.has_value() && tw::json::write_compact(*pretty) == compact);
}

template <class T>
void both(std::string_view input) {
  round_trip<T>(input, true);
  round_trip<T>(input, false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  using namespace tw::records;
  switch (data[0] % 9) {
    case 0: both<StoryRecord>(input); break;
    case 1: both<StoryCandidate>(input); break;
    case 2: both<InterviewSession>(input); break;
    case 3: both<StorySynthesisResponse>(input); break;
    case 4: both<PrivateEntityRegistry>(input); break;
    case 5: both<EntityReviewItem>(input); break;
    case 6: both<SourceDocument>(input); break;
    case 7: both<DiscoveryScanResult>(input); break;
    default: both<UpdateInspirationRequest>(input); break;
  }
  return 0;
}
