#pragma once
// Themes and topics: create, read, list, update, and the topic loader with its resolved links.
// The posts and discovery subsystems call `create_topic` and `get_topic` directly.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.hpp"
#include "records/topics/topic_requests.hpp"
#include "records/topics/topic_views.hpp"
#include "services/vault/sqlite_db.hpp"

namespace tw::services::topics {

std::expected<records::ThemeView, AppError> create_theme(const std::filesystem::path& vault_path,
                                                         const records::CreateThemeRequest& request);
std::expected<records::ThemeView, AppError> get_theme(const std::filesystem::path& vault_path,
                                                      std::string_view theme_id);
// Most recently updated first.
std::expected<std::vector<records::ThemeView>, AppError> list_themes(const std::filesystem::path& vault_path);
std::expected<records::ThemeView, AppError> update_theme(const std::filesystem::path& vault_path,
                                                         const records::UpdateThemeRequest& request);
std::expected<records::ThemeView, AppError> load_theme(sqlite::Connection& connection, std::string_view theme_id);

std::expected<records::TopicView, AppError> create_topic(const std::filesystem::path& vault_path,
                                                         const records::CreateTopicRequest& request);
// The topic with every link resolved; a link whose target row is gone fails the read and names
// the link, so that it can be removed.
std::expected<records::TopicView, AppError> get_topic(const std::filesystem::path& vault_path,
                                                      std::string_view topic_id);
std::expected<std::vector<records::TopicView>, AppError> list_topics(const std::filesystem::path& vault_path);
std::expected<records::TopicView, AppError> update_topic(const std::filesystem::path& vault_path,
                                                         const records::UpdateTopicRequest& request);
std::expected<records::TopicView, AppError> load_topic(sqlite::Connection& connection, std::string_view topic_id);

// "Topic <id> was not found." when there is no such row.
std::expected<void, AppError> ensure_topic_exists(sqlite::Connection& connection, std::string_view topic_id);

// Label, detail and status of a link target, none when its row is missing.
struct TopicTargetTexts {
  std::string label;
  std::string detail;
  std::string status;
};
std::expected<std::optional<TopicTargetTexts>, AppError> topic_relationship_target(
    sqlite::Connection& connection, records::TopicRelationKind kind, std::string_view target_id);

// "topic_" + the kind's name, the stored `relationship_type`.
std::string_view topic_relationship_type(records::TopicRelationKind kind);
// standing, organizing_context, creative_context or target_context.
std::string_view topic_relationship_category(records::TopicRelationKind kind);

}  // namespace tw::services::topics
