#pragma once
// Commands whose services are not in this build yet. Each still reads and checks all of its
// arguments, then answers the "not_implemented" payload. This list only ever shrinks: a
// command leaves it when its service is wired in the command table.
#include <algorithm>
#include <array>
#include <string_view>

namespace tw::lib {

inline constexpr auto unwired_commands = std::to_array<std::string_view>({
    "list_roles",
    "list_stories",
    "set_story_status",
    "import_story_response",
    "create_manual_workspace",
    "analyze_edit_learning",
    "decide_edit_learning_proposal",
    "list_edit_learning_decisions",
    "list_posts",
    "create_post",
    "append_post_revision",
    "approve_post_revision",
    "get_post_lineage",
    "link_post_supporting_material",
    "lint_draft",
    "generate_post_from_topic",
    "mark_post_published",
    "record_post_performance",
    "get_feedback_snapshot",
    "scan_discovery",
    "list_discovery_opportunities",
    "dismiss_discovery_opportunity",
    "record_discovery_feedback",
    "save_discovery_inspiration",
    "develop_discovery_topic",
    "open_discovery_source",
});

constexpr bool is_unwired(std::string_view name) {
  return std::find(unwired_commands.begin(), unwired_commands.end(), name) !=
         unwired_commands.end();
}

}  // namespace tw::lib
