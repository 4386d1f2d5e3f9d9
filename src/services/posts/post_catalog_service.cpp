#include "services/posts/post_catalog_service.hpp"

#include "services/vault/canonical_store.hpp"
#include "services/posts/post_lineage_service.hpp"
#include "services/vault/db_outcome.hpp"
#include "services/vault/strict_columns.hpp"

namespace tw::services::posts {

std::expected<std::vector<records::PostSummaryView>, AppError> list_posts(const std::filesystem::path& vault) {
  TW_CHECK(open_canonical_store(vault));
  auto connection = TW_TRY(open_canonical_connection(vault));
  auto statement = TW_DB(connection.prepare(std::string{kPostColumns} + " ORDER BY updated_at DESC,post_id DESC"));
  std::vector<records::PostSummaryView> posts;
  while (TW_DB(statement.step())) posts.push_back(TW_TRY(build_post_record(statement)));
  auto current = TW_DB(connection.prepare("SELECT text_snapshot FROM post_revisions WHERE revision_id=?1"));
  for (auto& post : posts) {
    current.reset();
    TW_DB_CHECK(current.bind_text(1, post.current_revision_id));
    if (!TW_DB(current.step())) continue;
    const std::string text = TW_TRY(text_column(current, 0));
    post.privacy_warnings = post_privacy_warnings(vault, post.title, text);
  }
  return posts;
}

}  // namespace tw::services::posts
