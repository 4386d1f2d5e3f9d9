#pragma once

// The Markdown twin `stories/<storyId>.md` written beside every story file. It is never read
// back; it carries the front matter, the content sections and the claims for a human reader.

#include <string>
#include <string_view>
#include <vector>

#include "records/story/story_record.hpp"

namespace tw::records {

// A value's declared name with the words run together, as the front matter and the claim
// lines write it ("readyforreview", "technicaldelivery", "confirmedfact").
std::string front_matter_name(StoryStatus status);
std::string front_matter_name(StoryType type);
std::string front_matter_name(ClaimClassification classification);

// "- item" lines joined by line feeds, or "_Not captured._" for an empty list.
std::string render_list_section(const std::vector<std::string>& items);
// "- [confirmedfact | 100%] text" lines joined by line feeds; empty without claims.
std::string render_claim_lines(const std::vector<StoryClaim>& claims);

// The whole twin; every line ends with one line feed.
std::string render_story_markdown(const StoryRecord& story);

}  // namespace tw::records
