#pragma once
// The first draft of a new post written by the selected AI provider from one topic: the
// prompt, the answer contract, the run itself and its provider-run audit row.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/app_error.hpp"
#include "records/posts/post_requests.hpp"
#include "records/posts/post_views.hpp"
#include "records/topics/topic_views.hpp"
#include "services/privacy/egress_gate.hpp"
#include "services/providers/provider_context.hpp"

namespace tw::services::posts {

// Sent unchanged as the system text of every generation.
extern const std::string_view kPostGenerationSystemText;

// The user text: the writing brief with the topic, its linked records, the active core voice
// and the active writing rules as one pretty JSON document. Composed: the brief is the
// program's, the document's string values are the user's (what the egress gate redacts).
std::expected<privacy::OutboundText, AppError> compose_post_generation_prompt(const std::filesystem::path& vault,
                                                                             const records::TopicView& topic);
// The same as written.
std::expected<std::string, AppError> build_post_generation_prompt(const std::filesystem::path& vault,
                                                                  const records::TopicView& topic);

nlohmann::json build_generated_post_schema();

// Plain keyboard text from the typographic and Markdown habits of language models.
std::string normalize_generated_text(std::string_view text);

struct GeneratedPostText {
  std::string title;
  std::string draft_text;
};
// Failures are `invalid_structured_output` provider errors.
std::expected<GeneratedPostText, AppError> parse_generated_post(nlohmann::json value);

struct PostProviderRun {
  std::string run_id;
  std::string provider_id;
  std::string model_id;
  std::string topic_id;
  std::string outcome;
  std::optional<std::string> post_id;
  std::optional<std::string> error_code;
};
std::expected<void, AppError> record_provider_run_audit(const std::filesystem::path& vault,
                                                        const PostProviderRun& run);

std::expected<records::GeneratedPostResult, AppError> generate_post_from_topic(
    const providers::ProviderContext& ctx, const std::filesystem::path& vault,
    const records::GeneratePostFromTopicRequest& request);

}  // namespace tw::services::posts
