/*
 * Forwards the post commands to the post services and holds no state of its own. Each function
 * turns the vault path text into a filesystem path, makes one service call and returns that
 * answer, value or error, with no check before or after. What a request must satisfy, and any rule
 * on which command may follow which, is therefore decided by the services. The calls are qualified
 * with `p::` because the services mostly share the command's name, and the command would otherwise
 * be found first.
 */
#include "commands/post_commands.hpp"

#include <filesystem>

#include "services/posts/post_catalog_service.hpp"
#include "services/posts/post_generation_service.hpp"
#include "services/posts/post_lineage_service.hpp"
#include "services/posts/publication_feedback_service.hpp"
#include "services/posts/writing_lint_service.hpp"

namespace tw::commands {

namespace fs = std::filesystem;
namespace p = services::posts;

PostAnswer<std::vector<records::PostSummaryView>> list_posts(std::string_view vault_path) {
  return p::list_posts(fs::path(vault_path));
}
PostAnswer<records::PostLineageView> create_post(std::string_view vault_path, const records::CreatePostRequest& request) {
  return p::create_post(fs::path(vault_path), request);
}
PostAnswer<records::PostLineageView> append_post_revision(std::string_view vault_path,
                                                          const records::AppendPostRevisionRequest& request) {
  return p::append_post_revision(fs::path(vault_path), request);
}
PostAnswer<records::PostLineageView> approve_post_revision(std::string_view vault_path,
                                                           const records::ApprovePostRevisionRequest& request) {
  return p::approve_post_revision(fs::path(vault_path), request);
}
// The service goes by another name here, `load_post_lineage`. The answer has the same view type as
// creating, revising, approving and linking, so a caller can handle a plain read like a change.
PostAnswer<records::PostLineageView> get_post_lineage(std::string_view vault_path, std::string_view post_id) {
  return p::load_post_lineage(fs::path(vault_path), post_id);
}
PostAnswer<records::PostLineageView> link_post_supporting_material(
    std::string_view vault_path, const records::LinkPostSupportingMaterialRequest& request) {
  // The request is taken apart here and the service gets three separate arguments, so a field
  // added to the request does not reach it until this call passes it on.
  return p::link_post_support(fs::path(vault_path), request.post_id, request.role, request.target_id);
}
PostAnswer<records::LintResultView> lint_draft(std::string_view vault_path, const records::LintDraftRequest& request) {
  return p::lint_draft(fs::path(vault_path), request);
}
// The context is passed on by reference and not copied here, so the caller must keep it alive
// until this returns.
PostAnswer<records::GeneratedPostResult> generate_post_from_topic(const services::providers::ProviderContext& ctx,
                                                                  std::string_view vault_path,
                                                                  const records::GeneratePostFromTopicRequest& request) {
  return p::generate_post_from_topic(ctx, fs::path(vault_path), request);
}
PostAnswer<records::PublicationView> mark_post_published(std::string_view vault_path,
                                                        const records::MarkPostPublishedRequest& request) {
  return p::mark_post_published(fs::path(vault_path), request);
}
PostAnswer<records::PerformanceRecordView> record_post_performance(std::string_view vault_path,
                                                                   const records::RecordPostPerformanceRequest& request) {
  return p::record_post_performance(fs::path(vault_path), request);
}
PostAnswer<records::FeedbackSnapshotView> get_feedback_snapshot(std::string_view vault_path) {
  return p::get_feedback_snapshot(fs::path(vault_path));
}

}  // namespace tw::commands
