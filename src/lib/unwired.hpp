#pragma once
// Commands whose services are not in this build yet. Each still reads and checks all of its
// arguments, then answers the "not_implemented" payload. This list only ever shrinks: a
// command leaves it when its service is wired in the command table.
#include <algorithm>
#include <array>
#include <string_view>

namespace tw::lib {

inline constexpr auto unwired_commands = std::to_array<std::string_view>({
    "list_sources",
    "list_captures",
    "list_unclassified_captures",
    "get_capture_source",
    "create_capture_source",
    "classify_capture_source",
    "update_capture_source_type",
    "import_source",
    "list_entity_reviews",
    "resolve_entity_review",
    "transform_confidentiality_for_public_use",
    "extract_resume_candidates",
    "list_story_candidates",
    "set_story_candidate_status",
    "start_guided_interview",
    "resume_guided_interview",
    "submit_guided_interview_response",
    "list_guided_interviews",
    "start_story_seed_development",
    "submit_story_seed_development_response",
    "create_story_from_seed_development",
    "list_roles",
    "list_stories",
    "set_story_status",
    "import_story_response",
    "create_manual_workspace",
    "get_provider_settings",
    "update_provider_settings",
    "list_provider_models",
    "test_provider_connection",
    "list_core_voices",
    "create_core_voice",
    "save_core_voice_trait",
    "delete_core_voice_trait",
    "activate_core_voice",
    "list_tone_modes",
    "create_tone_mode",
    "update_tone_mode",
    "list_voice_directions",
    "create_voice_direction",
    "set_voice_direction_status",
    "list_writing_rules",
    "create_writing_rule",
    "update_writing_rule",
    "list_voice_source_candidates",
    "create_voice_evidence_from_source",
    "get_voice_evidence",
    "list_voice_evidence",
    "review_voice_evidence",
    "analyze_voice_evidence",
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
