#pragma once
// Manual publication and performance records, kept only as audit rows, and the feedback
// snapshot rebuilt from them.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.hpp"
#include "records/publication/publication_records.hpp"
#include "services/vault/sqlite_db.hpp"

namespace tw::services::posts {

// Every publication in recording order, titles looked up afresh.
std::expected<std::vector<records::PublicationView>, AppError> load_publications(sqlite::Connection& connection);

std::expected<records::PublicationView, AppError> mark_post_published(const std::filesystem::path& vault,
                                                                      const records::MarkPostPublishedRequest& request);
std::expected<records::PerformanceRecordView, AppError> record_post_performance(
    const std::filesystem::path& vault, const records::RecordPostPerformanceRequest& request);
std::expected<records::FeedbackSnapshotView, AppError> get_feedback_snapshot(const std::filesystem::path& vault);

// "<title> currently has the highest observed <label> rate at <rate> per 1,000 impressions."
std::string format_rate_insight_statement(std::string_view title, std::string_view label, std::uint64_t metric,
                                          std::uint64_t impressions);

}  // namespace tw::services::posts
