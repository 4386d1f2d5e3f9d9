#pragma once
// The post list: every post, most recently changed first.

#include <expected>
#include <filesystem>
#include <vector>

#include "core/app_error.hpp"
#include "records/posts/post_views.hpp"

namespace tw::services::posts {

std::expected<std::vector<records::PostSummaryView>, AppError> list_posts(const std::filesystem::path& vault);

}  // namespace tw::services::posts
