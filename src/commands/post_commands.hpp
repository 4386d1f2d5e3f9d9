/*
 * Lets a caller work on the posts of one vault, which is named again in each call. Creating,
 * revising, approving, linking and reading a post all answer `PostLineageView`, so their results
 * can be handled alike, while the other commands have result types of their own. Generation is the
 * one that also needs a provider context.
 */
#pragma once
// Command functions of posts: lineage, approval, supporting material, lint, generation and
// publication feedback. Each takes its arguments already read and answers its view or the error.

#include <expected>
#include <string_view>
#include <vector>

#include "core/app_error.hpp"
#include "records/lint/lint_records.hpp"
#include "records/posts/post_requests.hpp"
#include "records/publication/publication_records.hpp"
#include "records/posts/post_views.hpp"
#include "services/providers/provider_context.hpp"

namespace tw::commands {

// The error type is fixed to `AppError`, so only the value type varies. Test the answer before
// reading it: on an error `value()` throws and `*` is undefined behaviour. This is an alias and
// not a new type, so a function cannot be overloaded on `PostAnswer<T>` against `std::expected<T,
// AppError>`.
template <class T>
using PostAnswer = std::expected<T, AppError>;

PostAnswer<std::vector<records::PostSummaryView>> list_posts(std::string_view vault_path);
PostAnswer<records::PostLineageView> create_post(std::string_view vault_path, const records::CreatePostRequest& request);
PostAnswer<records::PostLineageView> append_post_revision(std::string_view vault_path,
                                                          const records::AppendPostRevisionRequest& request);
PostAnswer<records::PostLineageView> approve_post_revision(std::string_view vault_path,
                                                           const records::ApprovePostRevisionRequest& request);
PostAnswer<records::PostLineageView> get_post_lineage(std::string_view vault_path, std::string_view post_id);
PostAnswer<records::PostLineageView> link_post_supporting_material(
    std::string_view vault_path, const records::LinkPostSupportingMaterialRequest& request);
PostAnswer<records::LintResultView> lint_draft(std::string_view vault_path, const records::LintDraftRequest& request);
// Runs on the task runtime; its only wait is the provider call.
PostAnswer<records::GeneratedPostResult> generate_post_from_topic(const services::providers::ProviderContext& ctx,
                                                                  std::string_view vault_path,
                                                                  const records::GeneratePostFromTopicRequest& request);
PostAnswer<records::PublicationView> mark_post_published(std::string_view vault_path,
                                                        const records::MarkPostPublishedRequest& request);
PostAnswer<records::PerformanceRecordView> record_post_performance(std::string_view vault_path,
                                                                   const records::RecordPostPerformanceRequest& request);
// Takes the vault alone, so a caller cannot narrow the snapshot to one post.
PostAnswer<records::FeedbackSnapshotView> get_feedback_snapshot(std::string_view vault_path);

}  // namespace tw::commands
