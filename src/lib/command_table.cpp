#include "lib/command_table.hpp"

#include <array>

#include "commands/topic_commands.hpp"
#include "commands/vault_commands.hpp"
#include "lib/argument_enums.hpp"
#include "lib/unwired.hpp"
#include "records/candidate/candidate_enums.hpp"
#include "records/inspiration/inspiration_enums.hpp"
#include "records/source/source_type.hpp"
#include "records/story/story_enums.hpp"
#include "records/target_context/target_context_enums.hpp"
#include "records/topics/topic_enums.hpp"
#include "records/vault/vault_document.hpp"

// Request records. A record that is declared by the headers below is read by its own reader;
// until then the table checks only the shape of `request`.
namespace tw::records {
struct CreatePostRequest;
struct AppendPostRevisionRequest;
struct ApprovePostRevisionRequest;
struct LinkPostSupportingMaterialRequest;
struct GeneratePostFromTopicRequest;
struct LintDraftRequest;
struct ConfidentialityTransformRequest;
struct UpdateInspirationRequest;
struct UpdateTargetContextRequest;
struct CreateCoreVoiceRequest;
struct SaveCoreVoiceTraitRequest;
struct CreateToneModeRequest;
struct UpdateToneModeRequest;
struct CreateWritingRuleRequest;
struct UpdateWritingRuleRequest;
struct CreateVoiceDirectionRequest;
struct SetVoiceDirectionStatusRequest;
struct ReviewVoiceEvidenceRequest;
struct AnalyzeVoiceEvidenceRequest;
struct CreateThemeRequest;
struct UpdateThemeRequest;
struct CreateTopicRequest;
struct UpdateTopicRequest;
struct MarkPostPublishedRequest;
struct RecordPostPerformanceRequest;
struct DecideEditLearningProposalRequest;
struct ScanDiscoveryRequest;
struct RecordDiscoveryFeedbackRequest;
struct DevelopDiscoveryTopicRequest;
struct ResolveEntityReviewRequest;
struct SubmitInterviewResponseRequest;
struct CreateManualWorkspaceRequest;
struct ImportStoryResponseRequest;
struct UpdateProviderSettingsRequest;
}  // namespace tw::records

#if __has_include("records/requests_a.hpp")
#include "records/requests_a.hpp"
#endif
#if __has_include("records/requests_b.hpp")
#include "records/requests_b.hpp"
#endif
#if __has_include("records/requests_c.hpp")
#include "records/requests_c.hpp"
#endif

namespace tw::lib {
namespace {

namespace r = tw::records;
namespace c = tw::commands;
using arg::Enum;
using arg::OptEnum;
using arg::OptFlag;
using arg::OptU32;
using arg::OptU64;
using arg::Request;
using arg::Text;

constexpr Route W = Route::wrapper;
constexpr Route D = Route::dispatcher;
constexpr Route T = Route::task;

// ---------------------------------------------------------------------------
// Serving functions of the wired commands

ipc::Answer open_external_url(CallContext&, const std::string& url) {
  return answer_outcome(c::open_external_url(url));
}
ipc::Answer create_vault(CallContext&, const std::string& path, const std::string& name) {
  return answer_outcome(c::create_vault(path, name));
}
ipc::Answer create_vault_in_parent(CallContext&, const std::string& parent, const std::string& name) {
  return answer_outcome(c::create_vault_in_parent(parent, name));
}
ipc::Answer create_default_vault(CallContext&, const std::string& name) {
  return answer_outcome(c::create_default_vault(name));
}
ipc::Answer open_vault(CallContext&, const std::string& path) { return answer_outcome(c::open_vault(path)); }
ipc::Answer update_cloud_identifier_mode(CallContext&, const std::string& vault, r::CloudIdentifierMode mode) {
  return answer_outcome(c::update_cloud_identifier_mode(vault, mode));
}
ipc::Answer clear_last_vault(CallContext&) { return answer_outcome(c::clear_last_vault()); }
ipc::Answer get_last_vault_path(CallContext&) { return answer_outcome(c::get_last_vault_path()); }
ipc::Answer remember_last_vault(CallContext&, const std::string& vault) {
  return answer_outcome(c::remember_last_vault(vault));
}
ipc::Answer get_last_import_directory(CallContext&) { return answer_outcome(c::get_last_import_directory()); }
ipc::Answer remember_last_import_file(CallContext&, const std::string& file) {
  return answer_outcome(c::remember_last_import_file(file));
}
ipc::Answer get_default_vault_root(CallContext&) { return answer_outcome(c::get_default_vault_root()); }
ipc::Answer get_performance_snapshot(CallContext&, const std::string& vault, std::optional<std::uint64_t> limit) {
  // An absent limit means 40; the snapshot itself keeps 0 as 1 and caps at 200.
  return answer_outcome(c::get_performance_snapshot(vault, limit.value_or(40)));
}

// --- Serving functions: Source import and capture

// --- Serving functions: Privacy

// --- Serving functions: Story development and manual AI workspace

// --- Serving functions: AI providers

// --- Serving functions: Voice profile and voice evidence

// --- Serving functions: Topics, inspirations and target contexts
using TopicKind = r::TopicRelationKind;
using TargetKind = r::TargetContextRelationKind;
using InspirationKind = r::InspirationRelationKind;

ipc::Answer list_themes(CallContext&, const std::string& vault) { return answer_outcome(c::list_themes(vault)); }
ipc::Answer get_theme(CallContext&, const std::string& vault, const std::string& id) {
  return answer_outcome(c::get_theme(vault, id));
}
ipc::Answer create_theme(CallContext&, const std::string& vault, const r::CreateThemeRequest& request) {
  return answer_outcome(c::create_theme(vault, request));
}
ipc::Answer update_theme(CallContext&, const std::string& vault, const r::UpdateThemeRequest& request) {
  return answer_outcome(c::update_theme(vault, request));
}
ipc::Answer list_topics(CallContext&, const std::string& vault) { return answer_outcome(c::list_topics(vault)); }
ipc::Answer get_topic(CallContext&, const std::string& vault, const std::string& id) {
  return answer_outcome(c::get_topic(vault, id));
}
ipc::Answer create_topic(CallContext&, const std::string& vault, const r::CreateTopicRequest& request) {
  return answer_outcome(c::create_topic(vault, request));
}
ipc::Answer update_topic(CallContext&, const std::string& vault, const r::UpdateTopicRequest& request) {
  return answer_outcome(c::update_topic(vault, request));
}
ipc::Answer add_topic_relationship(CallContext&, const std::string& vault, const std::string& topic, TopicKind kind,
                                   const std::string& target) {
  return answer_outcome(c::add_topic_relationship(vault, topic, kind, target));
}
ipc::Answer remove_topic_relationship(CallContext&, const std::string& vault, const std::string& topic,
                                      TopicKind kind, const std::string& target) {
  return answer_outcome(c::remove_topic_relationship(vault, topic, kind, target));
}
ipc::Answer list_topic_link_targets(CallContext&, const std::string& vault, TopicKind kind) {
  return answer_outcome(c::list_topic_link_targets(vault, kind));
}
ipc::Answer list_target_contexts(CallContext&, const std::string& vault) {
  return answer_outcome(c::list_target_contexts(vault));
}
ipc::Answer get_target_context(CallContext&, const std::string& vault, const std::string& id) {
  return answer_outcome(c::get_target_context(vault, id));
}
ipc::Answer update_target_context(CallContext&, const std::string& vault, const r::UpdateTargetContextRequest& request) {
  return answer_outcome(c::update_target_context(vault, request));
}
ipc::Answer create_target_context_from_source(CallContext&, const std::string& vault, const std::string& source) {
  return answer_outcome(c::create_target_context_from_source(vault, source));
}
ipc::Answer extract_target_context_signals(CallContext&, const std::string& vault, const std::string& id) {
  return answer_outcome(c::extract_target_context_signals(vault, id));
}
ipc::Answer add_target_context_relationship(CallContext&, const std::string& vault, const std::string& owner,
                                            TargetKind kind, const std::string& target) {
  return answer_outcome(c::add_target_context_relationship(vault, owner, kind, target));
}
ipc::Answer remove_target_context_relationship(CallContext&, const std::string& vault, const std::string& owner,
                                               TargetKind kind, const std::string& target) {
  return answer_outcome(c::remove_target_context_relationship(vault, owner, kind, target));
}
ipc::Answer list_target_context_link_targets(CallContext&, const std::string& vault, TargetKind kind) {
  return answer_outcome(c::list_target_context_link_targets(vault, kind));
}
ipc::Answer list_inspirations(CallContext&, const std::string& vault) {
  return answer_outcome(c::list_inspirations(vault));
}
ipc::Answer get_inspiration(CallContext&, const std::string& vault, const std::string& id) {
  return answer_outcome(c::get_inspiration(vault, id));
}
ipc::Answer update_inspiration(CallContext&, const std::string& vault, const r::UpdateInspirationRequest& request) {
  return answer_outcome(c::update_inspiration(vault, request));
}
ipc::Answer create_inspiration_from_source(CallContext&, const std::string& vault, const std::string& source) {
  return answer_outcome(c::create_inspiration_from_source(vault, source));
}
ipc::Answer add_inspiration_relationship(CallContext&, const std::string& vault, const std::string& owner,
                                         InspirationKind kind, const std::string& target) {
  return answer_outcome(c::add_inspiration_relationship(vault, owner, kind, target));
}
ipc::Answer remove_inspiration_relationship(CallContext&, const std::string& vault, const std::string& owner,
                                            InspirationKind kind, const std::string& target) {
  return answer_outcome(c::remove_inspiration_relationship(vault, owner, kind, target));
}
ipc::Answer list_inspiration_link_targets(CallContext&, const std::string& vault, InspirationKind kind) {
  return answer_outcome(c::list_inspiration_link_targets(vault, kind));
}

// --- Serving functions: Posts

// --- Serving functions: Discovery of timely topics

// Frequently used argument descriptors.
using Vault = Text<"vaultPath">;
template <Key Name, class R>
using Req = Request<Name, R>;

// ---------------------------------------------------------------------------
// The table

constexpr std::array entries_unsorted{
    // Application shell
    command<"open_external_url", D, &open_external_url, Text<"url">>(),

    // Vault, preferences and local storage
    command<"create_vault", D, &create_vault, Text<"path">, Text<"name">>(),
    command<"create_vault_in_parent", D, &create_vault_in_parent, Text<"parentPath">, Text<"name">>(),
    command<"create_default_vault", D, &create_default_vault, Text<"name">>(),
    command<"open_vault", W, &open_vault, Text<"path">>(),
    command<"update_cloud_identifier_mode", W, &update_cloud_identifier_mode, Vault,
            Enum<"mode", r::CloudIdentifierMode>>(),
    command<"clear_last_vault", W, &clear_last_vault>(),
    command<"get_last_vault_path", W, &get_last_vault_path>(),
    command<"remember_last_vault", W, &remember_last_vault, Vault>(),
    command<"get_last_import_directory", W, &get_last_import_directory>(),
    command<"remember_last_import_file", W, &remember_last_import_file, Text<"filePath">>(),
    command<"get_default_vault_root", W, &get_default_vault_root>(),
    command<"get_performance_snapshot", W, &get_performance_snapshot, Vault, OptU64<"limit">>(),
    command<"import_source", T, not_wired_blocking, Vault, Text<"sourcePath">, Enum<"sourceType", r::SourceType>>(),

    // Source import and capture
    command<"list_sources", W, not_wired, Vault>(),
    // Defaults applied by the command functions once wired: limit 50 / 8, sourceType other.
    command<"list_captures", D, not_wired, Vault, OptU32<"limit">>(),
    command<"list_unclassified_captures", D, not_wired, Vault, OptU32<"limit">>(),
    command<"get_capture_source", D, not_wired, Vault, Text<"sourceId">>(),
    command<"create_capture_source", D, not_wired, Vault, Text<"text">, OptEnum<"sourceType", r::SourceType>>(),
    command<"classify_capture_source", D, not_wired, Vault, Text<"sourceId">, Enum<"role", CaptureRole>>(),
    command<"update_capture_source_type", D, not_wired, Vault, Text<"sourceId">, Enum<"sourceType", r::SourceType>>(),

    // Privacy
    // pendingOnly absent or null means true (applied here once wired).
    command<"list_entity_reviews", W, not_wired, Vault, OptFlag<"pendingOnly">>(),
    command<"resolve_entity_review", W, not_wired, Vault, Req<"ResolveEntityReviewRequest", r::ResolveEntityReviewRequest>>(),
    command<"transform_confidentiality_for_public_use", W, not_wired, Vault,
            Req<"ConfidentialityTransformRequest", r::ConfidentialityTransformRequest>>(),

    // Story development and manual AI workspace
    command<"extract_resume_candidates", T, not_wired_blocking, Vault, Text<"sourceId">>(),
    command<"list_story_candidates", W, not_wired, Vault>(),
    command<"set_story_candidate_status", W, not_wired, Vault, Text<"candidateId">, Enum<"status", r::CandidateStatus>>(),
    command<"start_guided_interview", W, not_wired, Vault, Text<"candidateId">>(),
    command<"resume_guided_interview", W, not_wired, Vault, Text<"interviewId">>(),
    command<"submit_guided_interview_response", W, not_wired, Vault,
            Req<"SubmitInterviewResponseRequest", r::SubmitInterviewResponseRequest>>(),
    command<"list_guided_interviews", W, not_wired, Vault>(),
    command<"start_story_seed_development", D, not_wired, Vault, Text<"seedId">>(),
    command<"submit_story_seed_development_response", D, not_wired, Vault,
            Req<"SubmitInterviewResponseRequest", r::SubmitInterviewResponseRequest>>(),
    command<"create_story_from_seed_development", W, not_wired, Vault, Text<"interviewId">>(),
    command<"list_roles", W, not_wired, Vault>(),
    command<"list_stories", W, not_wired, Vault>(),
    command<"set_story_status", W, not_wired, Vault, Text<"storyId">, Enum<"status", r::StoryStatus>>(),
    command<"import_story_response", W, not_wired, Vault, Req<"ImportStoryResponseRequest", r::ImportStoryResponseRequest>>(),
    command<"create_manual_workspace", W, not_wired, Vault,
            Req<"CreateManualWorkspaceRequest", r::CreateManualWorkspaceRequest>>(),

    // AI providers
    command<"get_provider_settings", W, not_wired>(),
    command<"update_provider_settings", W, not_wired, Req<"UpdateProviderSettingsRequest", r::UpdateProviderSettingsRequest>>(),
    command<"list_provider_models", T, not_wired, Text<"providerId">>(),
    command<"test_provider_connection", T, not_wired, Text<"providerId">>(),

    // Voice profile and voice evidence
    command<"list_core_voices", W, not_wired, Vault>(),
    command<"create_core_voice", W, not_wired, Vault, Req<"CreateCoreVoiceRequest", r::CreateCoreVoiceRequest>>(),
    command<"save_core_voice_trait", W, not_wired, Vault, Req<"SaveCoreVoiceTraitRequest", r::SaveCoreVoiceTraitRequest>>(),
    command<"delete_core_voice_trait", W, not_wired, Vault, Text<"voiceId">, Text<"traitId">>(),
    command<"activate_core_voice", W, not_wired, Vault, Text<"voiceId">>(),
    command<"list_tone_modes", W, not_wired, Vault>(),
    command<"create_tone_mode", W, not_wired, Vault, Req<"CreateToneModeRequest", r::CreateToneModeRequest>>(),
    command<"update_tone_mode", W, not_wired, Vault, Req<"UpdateToneModeRequest", r::UpdateToneModeRequest>>(),
    command<"list_voice_directions", W, not_wired, Vault>(),
    command<"create_voice_direction", W, not_wired, Vault, Req<"CreateVoiceDirectionRequest", r::CreateVoiceDirectionRequest>>(),
    command<"set_voice_direction_status", W, not_wired, Vault,
            Req<"SetVoiceDirectionStatusRequest", r::SetVoiceDirectionStatusRequest>>(),
    command<"list_writing_rules", W, not_wired, Vault>(),
    command<"create_writing_rule", W, not_wired, Vault, Req<"CreateWritingRuleRequest", r::CreateWritingRuleRequest>>(),
    command<"update_writing_rule", W, not_wired, Vault, Req<"UpdateWritingRuleRequest", r::UpdateWritingRuleRequest>>(),
    command<"list_voice_source_candidates", W, not_wired, Vault>(),
    command<"create_voice_evidence_from_source", W, not_wired, Vault, Text<"sourceId">>(),
    command<"get_voice_evidence", W, not_wired, Vault, Text<"voiceEvidenceId">>(),
    command<"list_voice_evidence", W, not_wired, Vault>(),
    command<"review_voice_evidence", W, not_wired, Vault, Req<"ReviewVoiceEvidenceRequest", r::ReviewVoiceEvidenceRequest>>(),
    command<"analyze_voice_evidence", T, not_wired, Vault, Req<"AnalyzeVoiceEvidenceRequest", r::AnalyzeVoiceEvidenceRequest>>(),
    command<"analyze_edit_learning", W, not_wired, Vault>(),
    command<"decide_edit_learning_proposal", W, not_wired, Vault,
            Req<"DecideEditLearningProposalRequest", r::DecideEditLearningProposalRequest>>(),
    command<"list_edit_learning_decisions", W, not_wired, Vault>(),

    // Topics, inspirations and target contexts
    command<"list_themes", W, &list_themes, Vault>(),
    command<"get_theme", W, &get_theme, Vault, Text<"themeId">>(),
    command<"create_theme", W, &create_theme, Vault, Req<"CreateThemeRequest", r::CreateThemeRequest>>(),
    command<"update_theme", W, &update_theme, Vault, Req<"UpdateThemeRequest", r::UpdateThemeRequest>>(),
    command<"list_topics", W, &list_topics, Vault>(),
    command<"get_topic", W, &get_topic, Vault, Text<"topicId">>(),
    command<"create_topic", W, &create_topic, Vault, Req<"CreateTopicRequest", r::CreateTopicRequest>>(),
    command<"update_topic", W, &update_topic, Vault, Req<"UpdateTopicRequest", r::UpdateTopicRequest>>(),
    command<"add_topic_relationship", W, &add_topic_relationship, Vault, Text<"topicId">, Enum<"relationKind", r::TopicRelationKind>,
            Text<"targetId">>(),
    command<"remove_topic_relationship", W, &remove_topic_relationship, Vault, Text<"topicId">, Enum<"relationKind", r::TopicRelationKind>,
            Text<"targetId">>(),
    command<"list_topic_link_targets", W, &list_topic_link_targets, Vault, Enum<"relationKind", r::TopicRelationKind>>(),
    command<"list_target_contexts", W, &list_target_contexts, Vault>(),
    command<"get_target_context", W, &get_target_context, Vault, Text<"targetId">>(),
    command<"update_target_context", W, &update_target_context, Vault, Req<"UpdateTargetContextRequest", r::UpdateTargetContextRequest>>(),
    command<"create_target_context_from_source", W, &create_target_context_from_source, Vault, Text<"sourceId">>(),
    command<"extract_target_context_signals", W, &extract_target_context_signals, Vault, Text<"targetId">>(),
    command<"add_target_context_relationship", W, &add_target_context_relationship, Vault, Text<"targetContextId">,
            Enum<"relationKind", r::TargetContextRelationKind>, Text<"targetId">>(),
    command<"remove_target_context_relationship", W, &remove_target_context_relationship, Vault, Text<"targetContextId">,
            Enum<"relationKind", r::TargetContextRelationKind>, Text<"targetId">>(),
    command<"list_target_context_link_targets", W, &list_target_context_link_targets, Vault, Enum<"relationKind", r::TargetContextRelationKind>>(),
    command<"list_inspirations", W, &list_inspirations, Vault>(),
    command<"get_inspiration", W, &get_inspiration, Vault, Text<"inspirationId">>(),
    command<"update_inspiration", W, &update_inspiration, Vault, Req<"UpdateInspirationRequest", r::UpdateInspirationRequest>>(),
    command<"create_inspiration_from_source", W, &create_inspiration_from_source, Vault, Text<"sourceId">>(),
    command<"add_inspiration_relationship", W, &add_inspiration_relationship, Vault, Text<"inspirationId">,
            Enum<"relationKind", r::InspirationRelationKind>, Text<"targetId">>(),
    command<"remove_inspiration_relationship", W, &remove_inspiration_relationship, Vault, Text<"inspirationId">,
            Enum<"relationKind", r::InspirationRelationKind>, Text<"targetId">>(),
    command<"list_inspiration_link_targets", W, &list_inspiration_link_targets, Vault, Enum<"relationKind", r::InspirationRelationKind>>(),

    // Posts: drafting, lineage and publication feedback
    command<"list_posts", W, not_wired, Vault>(),
    command<"create_post", W, not_wired, Vault, Req<"CreatePostRequest", r::CreatePostRequest>>(),
    command<"append_post_revision", W, not_wired, Vault, Req<"AppendPostRevisionRequest", r::AppendPostRevisionRequest>>(),
    command<"approve_post_revision", W, not_wired, Vault, Req<"ApprovePostRevisionRequest", r::ApprovePostRevisionRequest>>(),
    command<"get_post_lineage", W, not_wired, Vault, Text<"postId">>(),
    command<"link_post_supporting_material", W, not_wired, Vault,
            Req<"LinkPostSupportingMaterialRequest", r::LinkPostSupportingMaterialRequest>>(),
    command<"lint_draft", W, not_wired, Vault, Req<"LintDraftRequest", r::LintDraftRequest>>(),
    command<"generate_post_from_topic", T, not_wired, Vault,
            Req<"GeneratePostFromTopicRequest", r::GeneratePostFromTopicRequest>>(),
    command<"mark_post_published", W, not_wired, Vault, Req<"MarkPostPublishedRequest", r::MarkPostPublishedRequest>>(),
    command<"record_post_performance", W, not_wired, Vault,
            Req<"RecordPostPerformanceRequest", r::RecordPostPerformanceRequest>>(),
    command<"get_feedback_snapshot", W, not_wired, Vault>(),

    // Discovery of timely topics
    command<"scan_discovery", T, not_wired, Vault, Req<"ScanDiscoveryRequest", r::ScanDiscoveryRequest>>(),
    // limit absent is passed on as absent; the operation picks 20.
    command<"list_discovery_opportunities", W, not_wired, Vault, OptU64<"limit">>(),
    command<"dismiss_discovery_opportunity", W, not_wired, Vault, Text<"opportunityId">>(),
    command<"record_discovery_feedback", W, not_wired, Vault,
            Req<"RecordDiscoveryFeedbackRequest", r::RecordDiscoveryFeedbackRequest>>(),
    command<"save_discovery_inspiration", W, not_wired, Vault, Text<"opportunityId">>(),
    command<"develop_discovery_topic", W, not_wired, Vault,
            Req<"DevelopDiscoveryTopicRequest", r::DevelopDiscoveryTopicRequest>>(),
    command<"open_discovery_source", W, not_wired, Vault, Text<"opportunityId">, Text<"url">>(),
};

static_assert(entries_unsorted.size() == 110);

constexpr bool name_less(const CommandEntry& a, const CommandEntry& b) {
  return a.name.size() != b.name.size() ? a.name.size() < b.name.size() : a.name < b.name;
}

constexpr auto entries = [] {
  auto sorted = entries_unsorted;
  std::sort(sorted.begin(), sorted.end(), name_less);
  return sorted;
}();

// The not-yet-wired list and the table agree, and names are unique.
constexpr bool table_consistent() {
  for (std::size_t i = 0; i + 1 < entries.size(); ++i) {
    if (entries[i].name == entries[i + 1].name) return false;
  }
  std::size_t unwired = 0;
  for (const auto& e : entries) {
    if (e.wired == is_unwired(e.name)) return false;
    if (!e.wired) ++unwired;
  }
  return unwired == unwired_commands.size();
}
static_assert(table_consistent(), "command table and the not-yet-wired list disagree");

constexpr std::size_t min_length = 9;
constexpr std::size_t max_length = 40;

// first[len] .. first[len + 1]: the entries whose name has `len` bytes.
constexpr auto first_of_length = [] {
  std::array<std::uint8_t, max_length + 2> first{};
  std::size_t i = 0;
  for (std::size_t len = 0; len <= max_length + 1; ++len) {
    while (i < entries.size() && entries[i].name.size() < len) ++i;
    first[len] = static_cast<std::uint8_t>(i);
  }
  return first;
}();

static_assert(entries.front().name.size() == min_length && entries.back().name.size() == max_length);

}  // namespace

std::span<const CommandEntry> command_table() noexcept { return entries; }

const CommandEntry* find_command(std::string_view name) noexcept {
  const std::size_t len = name.size();
  if (len < min_length || len > max_length) return nullptr;
  const std::size_t end = first_of_length[len + 1];
  for (std::size_t i = first_of_length[len]; i < end; ++i) {
    if (std::char_traits<char>::compare(entries[i].name.data(), name.data(), len) == 0) return &entries[i];
  }
  return nullptr;
}

}  // namespace tw::lib
