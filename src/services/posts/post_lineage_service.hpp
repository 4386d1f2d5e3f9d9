#pragma once
// Posts as chains of immutable revisions: creation, appends, final approval, supporting
// material, and the lineage reader every changing command answers with.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/app_error.hpp"
#include "records/posts/post_requests.hpp"
#include "records/posts/post_views.hpp"
#include "services/vault/sqlite_db.hpp"

namespace tw::services::posts {

template <class T = void>
using Outcome = std::expected<T, AppError>;

// The provider fields of a revision, exactly as received.
struct ProviderFields {
  std::optional<std::string> provider_run_id;
  std::optional<std::string> provider_id;
  std::optional<std::string> model_id;
};

// Accepts, or answers the refusal text.
std::optional<std::string> validate_revision_provenance(records::PostRevisionOrigin origin,
                                                        records::PostRevisionAuthorship authorship,
                                                        std::optional<records::PostRevisionAuthorship> parent,
                                                        const ProviderFields& provider);

std::expected<records::PostRevisionAuthorship, std::string> parse_post_revision_authorship(std::string_view text);
std::optional<records::PostSupportRole> parse_post_support_relationship_type(std::string_view text);
std::string_view post_support_relationship_type(records::PostSupportRole role);

// The post columns in reading order, and the record of one such row.
extern const std::string_view kPostColumns;
Outcome<records::PostSummaryView> build_post_record(const sqlite::Statement& row);

Outcome<records::PostSummaryView> load_post_row(sqlite::Connection& connection, std::string_view post_id);
Outcome<records::PostRevisionView> load_post_revision(sqlite::Connection& connection, std::string_view revision_id);

// One audit row of record type "post", actor "user".
Outcome<> record_post_audit_event(sqlite::Connection& connection, std::string_view event_type,
                                  std::string_view post_id, const nlohmann::json& details,
                                  std::string_view occurred_at);

// The lineage with the privacy warnings of its current revision (`post.privacyWarnings`).
Outcome<records::PostLineageView> load_post_lineage(const std::filesystem::path& vault, std::string_view post_id);
Outcome<records::PostLineageView> create_post(const std::filesystem::path& vault,
                                              const records::CreatePostRequest& request);
Outcome<records::PostLineageView> append_post_revision(const std::filesystem::path& vault,
                                                       const records::AppendPostRevisionRequest& request);
// What would keep `text` from final approval, as sentences for the user: each registered name
// (by its public token or description), each unregistered e-mail address, phone number or other
// sensitive-looking text (by its kind), each ambiguous match, the open registry reviews and the
// placeholder tokens the vault never issued.
// Empty exactly when approval's confidentiality check lets the text through; never the private
// text itself. A check that cannot run says so in one sentence.
std::vector<std::string> approval_privacy_warnings(const std::filesystem::path& vault, const std::string& text);
// The sentence for the placeholder tokens of the vault's shape that `text` holds and the
// registry never issued (approval refuses them), or none; `what` names the text ("draft", "title").
std::vector<std::string> unissued_token_warnings(const std::filesystem::path& vault, const std::string& text,
                                                 std::string_view what);
// Both for a post: the current revision's text as the draft, and the title's placeholder tokens.
std::vector<std::string> post_privacy_warnings(const std::filesystem::path& vault, const std::string& title,
                                               const std::string& text);
Outcome<records::PostLineageView> approve_post_revision(const std::filesystem::path& vault,
                                                        const records::ApprovePostRevisionRequest& request);
Outcome<records::PostLineageView> link_post_support(const std::filesystem::path& vault, std::string_view post_id,
                                                    records::PostSupportRole role, std::string_view target_id);

}  // namespace tw::services::posts
