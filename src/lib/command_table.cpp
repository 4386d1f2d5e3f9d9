/*
 * Maps command names to the functions that serve them. Each serving function takes typed
 * arguments, calls the function of the same name in tw::commands and turns its outcome into an
 * ipc::Answer through answer_outcome; some also build a provider context or hand the work to the
 * blocking pool. The rows are sorted by name length, then text, at compile time, and an index by
 * length is derived from them, so find_command compares only names of equal length.
 * refuse_vault_use stands apart: it asks check_vault_use whether the named command may use the
 * vault, going by the list of reading commands.
 */
#include "lib/command_table.hpp"

#include <array>

#include "commands/discovery_commands.hpp"
#include "commands/import_commands.hpp"
#include "commands/post_commands.hpp"
#include "commands/privacy_commands.hpp"
#include "commands/provider_commands.hpp"
#include "commands/story_bank_commands.hpp"
#include "commands/story_commands.hpp"
#include "commands/topic_commands.hpp"
#include "commands/vault_commands.hpp"
#include "commands/voice_commands.hpp"
#include "lib/argument_enums.hpp"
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
// Incomplete types are enough here because the serving functions take these records by const
// reference and only pass the reference on. The names have to be declared in tw::records: a
// definition in one of the optional headers then completes this same type, whereas a struct of
// that name in another namespace would be a different type. The declarations stand before the
// rows, so r::CreatePostRequest and the rest resolve with or without a header.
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

// Short names for the route column of the table. The route is data in the row, and no serving
// function here reads it. T marks import_source, extract_resume_candidates, scan_discovery and the
// four commands that build a provider context. open_discovery_source also hands its work to the
// pool but is a W row, so the route alone does not tell whether answer_blocking is used.
constexpr Route W = Route::wrapper;
constexpr Route D = Route::dispatcher;
constexpr Route T = Route::task;

// ---------------------------------------------------------------------------
// Serving functions

ipc::Answer open_external_url(CallContext&, const std::string& url) {
  // The c:: prefix is needed here and in the functions below. The serving function has the same
  // name as the command function, so an unqualified call would find the serving function itself,
  // which wants a CallContext first.
  return answer_outcome(c::open_external_url(url));
}
ipc::Answer create_vault(CallContext&, const std::string& path, const std::string& name) {
  // The parameters after the context stand in the order of the descriptors in the row, here path
  // and then name. Both are strings, so the compiler would not notice if one side were swapped;
  // change the row, the signature and this call together.
  return answer_outcome(c::create_vault(path, name));
}
ipc::Answer create_vault_in_parent(CallContext&, const std::string& parent, const std::string& name) {
  return answer_outcome(c::create_vault_in_parent(parent, name));
}
ipc::Answer create_default_vault(CallContext&, const std::string& name) {
  return answer_outcome(c::create_default_vault(name));
}
// The row reads this argument from the key `path`, as create_vault does, and not from `vaultPath`
// like the commands that work inside a vault.
ipc::Answer open_vault(CallContext&, const std::string& path) { return answer_outcome(c::open_vault(path)); }
ipc::Answer update_cloud_identifier_mode(CallContext&, const std::string& vault, r::CloudIdentifierMode mode) {
  return answer_outcome(c::update_cloud_identifier_mode(vault, mode));
}
// Takes neither a vault nor any other argument, so the row has no descriptors. That is also why it
// is absent from reading_commands, which lists only commands that name a vault.
ipc::Answer clear_last_vault(CallContext&) { return answer_outcome(c::clear_last_vault()); }
ipc::Answer get_last_vault_path(CallContext&) { return answer_outcome(c::get_last_vault_path()); }
// Has a vaultPath argument like the commands that work on a vault, but refuse_vault_use lets it
// through by comparing the name with a literal. If the command is renamed in the table, that
// literal has to follow, because no assertion ties the two together.
ipc::Answer remember_last_vault(CallContext&, const std::string& vault) {
  return answer_outcome(c::remember_last_vault(vault));
}
ipc::Answer get_last_import_directory(CallContext&) { return answer_outcome(c::get_last_import_directory()); }
ipc::Answer remember_last_import_file(CallContext&, const std::string& file) {
  return answer_outcome(c::remember_last_import_file(file));
}
ipc::Answer get_default_vault_root(CallContext&) { return answer_outcome(c::get_default_vault_root()); }
// value_or fills in only an absent limit: an explicit 0 is handed on as 0 and not as 40. This is
// the one limit whose default is chosen in the serving function; the capture lists and the
// discovery list pass the optional on as it is.
ipc::Answer get_performance_snapshot(CallContext&, const std::string& vault, std::optional<std::uint64_t> limit) {
  // An absent limit means 40; the snapshot itself keeps 0 as 1 and caps at 200.
  return answer_outcome(c::get_performance_snapshot(vault, limit.value_or(40)));
}

// --- Serving functions: Source import and capture
ipc::Answer import_source(CallContext& cc, std::string&& vault, std::string&& source, r::SourceType type) {
  // The whole import and its sync run on the blocking pool; this worker only waits.
  return answer_blocking(cc.runtime, [vault = std::move(vault), source = std::move(source), type]() mutable {
    // Here vault and source are the closure's own strings, moved in from the rvalue parameters, so
    // the job does not refer back to the serving function's arguments. Since answer_outcome is
    // called inside the job as well, turning the result into JSON also happens there and not on
    // the waiting worker.
    return answer_outcome(c::import_source(vault, source, type));
  });
}
ipc::Answer list_sources(CallContext&, const std::string& vault) { return answer_outcome(c::list_sources(vault)); }
// The optional is passed on unopened. Filling in a number here would hide from the command
// function that the caller gave no limit, and this list and the unclassified one have different
// defaults.
ipc::Answer list_captures(CallContext&, const std::string& vault, std::optional<std::uint32_t> limit) {
  return answer_outcome(c::list_captures(vault, limit));
}
ipc::Answer list_unclassified_captures(CallContext&, const std::string& vault, std::optional<std::uint32_t> limit) {
  return answer_outcome(c::list_unclassified_captures(vault, limit));
}
ipc::Answer get_capture_source(CallContext&, const std::string& vault, const std::string& id) {
  return answer_outcome(c::get_capture_source(vault, id));
}
// The type may be missing here, unlike in import_source and update_capture_source_type, whose rows
// demand it. The row therefore uses OptEnum and the parameter is an optional; the two have to
// change together.
ipc::Answer create_capture_source(CallContext&, const std::string& vault, const std::string& text,
                                  std::optional<r::SourceType> type) {
  return answer_outcome(c::create_capture_source(vault, text, type));
}
// CaptureRole needs no r:: prefix because lib/argument_enums.hpp gives it an alias in tw::lib. It
// is the same type as tw::records::CaptureRole, so it can be passed to the command function
// without a conversion.
ipc::Answer classify_capture_source(CallContext&, const std::string& vault, const std::string& id, CaptureRole role) {
  return answer_outcome(c::classify_capture_source(vault, id, role));
}
ipc::Answer update_capture_source_type(CallContext&, const std::string& vault, const std::string& id,
                                       r::SourceType type) {
  return answer_outcome(c::update_capture_source_type(vault, id, type));
}

// --- Serving functions: Privacy
ipc::Answer list_entity_reviews(CallContext&, const std::string& vault, std::optional<bool> pending_only) {
  return answer_outcome(c::list_entity_reviews(vault, pending_only));
}
ipc::Answer resolve_entity_review(CallContext&, const std::string& vault, const r::ResolveEntityReviewRequest& request) {
  return answer_outcome(c::resolve_entity_review(vault, request));
}
// Despite its name this command leaves the vault unchanged according to reading_commands, where it
// is listed. If it ever starts to write to the vault, it has to leave that list, or
// refuse_vault_use would go on asking for read access only.
ipc::Answer transform_confidentiality_for_public_use(CallContext&, const std::string& vault,
                                                     const r::ConfidentialityTransformRequest& request) {
  return answer_outcome(c::transform_confidentiality_for_public_use(vault, request));
}

// --- Serving functions: Story development and manual AI workspace
ipc::Answer list_roles(CallContext&, const std::string& vault) { return answer_outcome(c::list_roles(vault)); }
ipc::Answer list_stories(CallContext&, const std::string& vault) { return answer_outcome(c::list_stories(vault)); }
// The key `status` is read as a StoryStatus here and as a CandidateStatus in
// set_story_candidate_status. The enumeration in the row decides which words are accepted, so it
// has to be the type of this parameter.
ipc::Answer set_story_status(CallContext&, const std::string& vault, const std::string& story, r::StoryStatus status) {
  return answer_outcome(c::set_story_status(vault, story, status));
}
ipc::Answer import_story_response(CallContext&, const std::string& vault, const r::ImportStoryResponseRequest& request) {
  return answer_outcome(c::import_story_response(vault, request));
}
ipc::Answer create_manual_workspace(CallContext&, const std::string& vault, const r::CreateManualWorkspaceRequest& request) {
  return answer_outcome(c::create_manual_workspace(vault, request));
}
// Both strings are copied into the job because the parameters are const references and cannot be
// moved from. The command is not in reading_commands, so refuse_vault_use treats it as one that
// may change the vault, although it is named for extracting.
ipc::Answer extract_resume_candidates(CallContext& cc, const std::string& vault, const std::string& source) {
  return answer_blocking(cc.runtime, [vault, source] { return answer_outcome(c::extract_resume_candidates(vault, source)); });
}
ipc::Answer list_story_candidates(CallContext&, const std::string& vault) {
  return answer_outcome(c::list_story_candidates(vault));
}
ipc::Answer set_story_candidate_status(CallContext&, const std::string& vault, const std::string& candidate,
                                       r::CandidateStatus status) {
  return answer_outcome(c::set_story_candidate_status(vault, candidate, status));
}
ipc::Answer start_guided_interview(CallContext&, const std::string& vault, const std::string& candidate) {
  return answer_outcome(c::start_guided_interview(vault, candidate));
}
// Takes the id of an interview, while start_guided_interview takes the id of a candidate. Both are
// plain strings, so only the key in the row, interviewId or candidateId, keeps them apart.
// Resuming is not listed as reading and so counts as a possible change to the vault.
ipc::Answer resume_guided_interview(CallContext&, const std::string& vault, const std::string& interview) {
  return answer_outcome(c::resume_guided_interview(vault, interview));
}
ipc::Answer submit_guided_interview_response(CallContext&, const std::string& vault,
                                             const r::SubmitInterviewResponseRequest& request) {
  return answer_outcome(c::submit_guided_interview_response(vault, request));
}
ipc::Answer list_guided_interviews(CallContext&, const std::string& vault) {
  return answer_outcome(c::list_guided_interviews(vault));
}
// Entry of the story seed path, which starts from a seed id. Answers go through
// submit_story_seed_development_response, and create_story_from_seed_development then takes an
// interview id and no longer the seed id.
ipc::Answer start_story_seed_development(CallContext&, const std::string& vault, const std::string& seed) {
  return answer_outcome(c::start_story_seed_development(vault, seed));
}
// Uses the same request record as submit_guided_interview_response but calls a different command
// function. A change to SubmitInterviewResponseRequest therefore reaches both commands, while the
// command name alone decides which kind of development the answer belongs to.
ipc::Answer submit_story_seed_development_response(CallContext&, const std::string& vault,
                                                   const r::SubmitInterviewResponseRequest& request) {
  return answer_outcome(c::submit_story_seed_development_response(vault, request));
}
ipc::Answer create_story_from_seed_development(CallContext&, const std::string& vault, const std::string& interview) {
  return answer_outcome(c::create_story_from_seed_development(vault, interview));
}

// --- Serving functions: AI providers

// Built-in cloud roots unless the program that owns the runtime handed in others; the
// exchange gives up as soon as the runtime stops.
services::providers::ProviderContext provider_context(CallContext& cc) {
  // Starts from the defaults of ProviderContext and overwrites only what was handed in. The two
  // roots are tested separately: with only a Gemini root given, OpenAI keeps its built-in one. An
  // empty root means that none was given, so it must never be copied over the default.
  services::providers::ProviderContext ctx;
  const auto& roots = cc.runtime.service_roots();
  if (!roots.openai_api_root.empty()) ctx.openai_api_root = roots.openai_api_root;
  if (!roots.gemini_api_root.empty()) ctx.gemini_api_root = roots.gemini_api_root;
  // The init capture binds to the runtime itself and not to the CallContext, so the callback does
  // not depend on how long cc lives. It does need the runtime to outlive the returned context.
  // stopping() is called each time the callback runs, so a stop that begins after the context was
  // built is still seen.
  ctx.cancelled = [&runtime = cc.runtime] { return runtime.stopping(); };
  return ctx;
}
ipc::Answer get_provider_settings(CallContext&) { return answer_outcome(c::get_provider_settings()); }
// The only command with a request record and no vault. Provider settings are not addressed by a
// vault path, so none of the four commands in this group appears in reading_commands.
ipc::Answer update_provider_settings(CallContext&, const r::UpdateProviderSettingsRequest& request) {
  return answer_outcome(c::update_provider_settings(request));
}
// The context is a temporary made for this one call. It lives until the end of the full
// expression, which covers both the command function and the building of the answer, and nothing
// of it is kept for the next call.
ipc::Answer list_provider_models(CallContext& cc, const std::string& provider_id) {
  return answer_outcome(c::list_provider_models(provider_context(cc), provider_id));
}
ipc::Answer test_provider_connection(CallContext& cc, const std::string& provider_id) {
  return answer_outcome(c::test_provider_connection(provider_context(cc), provider_id));
}

// --- Serving functions: Voice profile and voice evidence
ipc::Answer list_core_voices(CallContext&, const std::string& vault) { return answer_outcome(c::list_core_voices(vault)); }
ipc::Answer create_core_voice(CallContext&, const std::string& vault, const r::CreateCoreVoiceRequest& request) {
  return answer_outcome(c::create_core_voice(vault, request));
}
ipc::Answer save_core_voice_trait(CallContext&, const std::string& vault, const r::SaveCoreVoiceTraitRequest& request) {
  return answer_outcome(c::save_core_voice_trait(vault, request));
}
// Voice and trait are both plain strings, given in the order voiceId, traitId. Saving a trait
// takes a request record instead, so the two commands do not share an argument layout.
ipc::Answer delete_core_voice_trait(CallContext&, const std::string& vault, const std::string& voice,
                                    const std::string& trait) {
  return answer_outcome(c::delete_core_voice_trait(vault, voice, trait));
}
ipc::Answer activate_core_voice(CallContext&, const std::string& vault, const std::string& voice) {
  return answer_outcome(c::activate_core_voice(vault, voice));
}
ipc::Answer list_tone_modes(CallContext&, const std::string& vault) { return answer_outcome(c::list_tone_modes(vault)); }
ipc::Answer create_tone_mode(CallContext&, const std::string& vault, const r::CreateToneModeRequest& request) {
  return answer_outcome(c::create_tone_mode(vault, request));
}
ipc::Answer update_tone_mode(CallContext&, const std::string& vault, const r::UpdateToneModeRequest& request) {
  return answer_outcome(c::update_tone_mode(vault, request));
}
ipc::Answer list_writing_rules(CallContext&, const std::string& vault) {
  return answer_outcome(c::list_writing_rules(vault));
}
ipc::Answer create_writing_rule(CallContext&, const std::string& vault, const r::CreateWritingRuleRequest& request) {
  return answer_outcome(c::create_writing_rule(vault, request));
}
ipc::Answer update_writing_rule(CallContext&, const std::string& vault, const r::UpdateWritingRuleRequest& request) {
  return answer_outcome(c::update_writing_rule(vault, request));
}
ipc::Answer list_voice_directions(CallContext&, const std::string& vault) {
  return answer_outcome(c::list_voice_directions(vault));
}
ipc::Answer create_voice_direction(CallContext&, const std::string& vault,
                                   const r::CreateVoiceDirectionRequest& request) {
  return answer_outcome(c::create_voice_direction(vault, request));
}
// The change comes in a request record and not as a separate id and `status` argument as in
// set_story_status. What is accepted is therefore decided by the reader of the record, with no
// Enum descriptor in the row.
ipc::Answer set_voice_direction_status(CallContext&, const std::string& vault,
                                       const r::SetVoiceDirectionStatusRequest& request) {
  return answer_outcome(c::set_voice_direction_status(vault, request));
}
ipc::Answer list_voice_source_candidates(CallContext&, const std::string& vault) {
  return answer_outcome(c::list_voice_source_candidates(vault));
}
// The third argument is the id of a source. get_voice_evidence takes the id of the evidence
// itself, under the key voiceEvidenceId, so the ids of the two commands are not interchangeable.
ipc::Answer create_voice_evidence_from_source(CallContext&, const std::string& vault, const std::string& source) {
  return answer_outcome(c::create_voice_evidence_from_source(vault, source));
}
ipc::Answer get_voice_evidence(CallContext&, const std::string& vault, const std::string& id) {
  return answer_outcome(c::get_voice_evidence(vault, id));
}
ipc::Answer list_voice_evidence(CallContext&, const std::string& vault) {
  return answer_outcome(c::list_voice_evidence(vault));
}
ipc::Answer review_voice_evidence(CallContext&, const std::string& vault, const r::ReviewVoiceEvidenceRequest& request) {
  return answer_outcome(c::review_voice_evidence(vault, request));
}
// Needs the CallContext to build the provider context, which carries the service roots and the
// stop callback. analyze_edit_learning below works from the vault path alone and gets no such
// context.
ipc::Answer analyze_voice_evidence(CallContext& cc, const std::string& vault,
                                   const r::AnalyzeVoiceEvidenceRequest& request) {
  return answer_outcome(c::analyze_voice_evidence(provider_context(cc), vault, request));
}
// Not in reading_commands, although the name sounds like a pure query: refuse_vault_use asks for
// leave to change the vault before it. list_edit_learning_decisions, by contrast, is listed as
// reading.
ipc::Answer analyze_edit_learning(CallContext&, const std::string& vault) {
  return answer_outcome(c::analyze_edit_learning(vault));
}
ipc::Answer decide_edit_learning_proposal(CallContext&, const std::string& vault,
                                          const r::DecideEditLearningProposalRequest& request) {
  return answer_outcome(c::decide_edit_learning_proposal(vault, request));
}
ipc::Answer list_edit_learning_decisions(CallContext&, const std::string& vault) {
  return answer_outcome(c::list_edit_learning_decisions(vault));
}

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
// The kind stands between two string ids: the topic that owns the link comes first and the thing
// linked to comes last. Swapping the ids would still compile. remove_topic_relationship takes the
// same four values in the same order, so a link is removed with the arguments that added it.
ipc::Answer add_topic_relationship(CallContext&, const std::string& vault, const std::string& topic, TopicKind kind,
                                   const std::string& target) {
  return answer_outcome(c::add_topic_relationship(vault, topic, kind, target));
}
ipc::Answer remove_topic_relationship(CallContext&, const std::string& vault, const std::string& topic,
                                      TopicKind kind, const std::string& target) {
  return answer_outcome(c::remove_topic_relationship(vault, topic, kind, target));
}
// Takes the kind but no topic id, so the list of possible targets cannot depend on which topic is
// being linked. The kind is required: the row uses Enum and not OptEnum.
ipc::Answer list_topic_link_targets(CallContext&, const std::string& vault, TopicKind kind) {
  return answer_outcome(c::list_topic_link_targets(vault, kind));
}
ipc::Answer list_target_contexts(CallContext&, const std::string& vault) {
  return answer_outcome(c::list_target_contexts(vault));
}
// For this command the key `targetId` names the target context itself. In the relationship
// commands below the same key names the far end of the link, and the context is given as
// targetContextId.
ipc::Answer get_target_context(CallContext&, const std::string& vault, const std::string& id) {
  return answer_outcome(c::get_target_context(vault, id));
}
ipc::Answer update_target_context(CallContext&, const std::string& vault, const r::UpdateTargetContextRequest& request) {
  return answer_outcome(c::update_target_context(vault, request));
}
ipc::Answer create_target_context_from_source(CallContext&, const std::string& vault, const std::string& source) {
  return answer_outcome(c::create_target_context_from_source(vault, source));
}
// Addresses the context by `targetId`, like get_target_context. It is missing from
// reading_commands and so counts as a command that may change the vault, unlike the plain getters
// around it.
ipc::Answer extract_target_context_signals(CallContext&, const std::string& vault, const std::string& id) {
  return answer_outcome(c::extract_target_context_signals(vault, id));
}
// owner is read from targetContextId and target from targetId. Keep this order in the row, the
// signature and the call: both are strings, and because of the double use of `targetId` a swap is
// easy to overlook.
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
// Same layout as the topic and target context links, with an enumeration of its own. The three
// kinds are separate types, so a row that pairs this function with another family's relation kind
// does not match the signature.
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
ipc::Answer list_posts(CallContext&, const std::string& vault) { return answer_outcome(c::list_posts(vault)); }
ipc::Answer create_post(CallContext&, const std::string& vault, const r::CreatePostRequest& request) {
  return answer_outcome(c::create_post(vault, request));
}
ipc::Answer append_post_revision(CallContext&, const std::string& vault, const r::AppendPostRevisionRequest& request) {
  return answer_outcome(c::append_post_revision(vault, request));
}
ipc::Answer approve_post_revision(CallContext&, const std::string& vault,
                                  const r::ApprovePostRevisionRequest& request) {
  return answer_outcome(c::approve_post_revision(vault, request));
}
ipc::Answer get_post_lineage(CallContext&, const std::string& vault, const std::string& post_id) {
  return answer_outcome(c::get_post_lineage(vault, post_id));
}
// The link is described by a request record here, whereas topics, target contexts and inspirations
// take owner, kind and target as separate arguments. A caller cannot reuse the argument layout of
// those commands.
ipc::Answer link_post_supporting_material(CallContext&, const std::string& vault,
                                          const r::LinkPostSupportingMaterialRequest& request) {
  return answer_outcome(c::link_post_supporting_material(vault, request));
}
// Listed as reading: the draft is checked and the vault stays as it is. The command therefore
// still answers on a read-only vault, where create_post or append_post_revision would be asked
// about as changes.
ipc::Answer lint_draft(CallContext&, const std::string& vault, const r::LintDraftRequest& request) {
  return answer_outcome(c::lint_draft(vault, request));
}
// The provider context is built here on each call, so the generation sees the runtime's current
// service roots and can notice a stop while it is under way. The vault argument is still needed
// for the command function.
ipc::Answer generate_post_from_topic(CallContext& cc, const std::string& vault,
                                     const r::GeneratePostFromTopicRequest& request) {
  return answer_outcome(c::generate_post_from_topic(provider_context(cc), vault, request));
}
ipc::Answer mark_post_published(CallContext&, const std::string& vault, const r::MarkPostPublishedRequest& request) {
  return answer_outcome(c::mark_post_published(vault, request));
}
ipc::Answer record_post_performance(CallContext&, const std::string& vault,
                                    const r::RecordPostPerformanceRequest& request) {
  return answer_outcome(c::record_post_performance(vault, request));
}
ipc::Answer get_feedback_snapshot(CallContext&, const std::string& vault) {
  return answer_outcome(c::get_feedback_snapshot(vault));
}

// --- Serving functions: Discovery of timely topics
ipc::Answer scan_discovery(CallContext& cc, const std::string& vault, const r::ScanDiscoveryRequest& request) {
  // Only the test driver hands in another origin; the window keeps the built-in sources.
  const std::string& origin = cc.runtime.service_roots().discovery_origin;
  // An origin replaces the whole set of sources at once, unlike the provider roots, which are
  // replaced one by one. Both branches have to give the same type, since the conditional
  // expression yields a single list that is then passed to the scan.
  const auto sources = origin.empty() ? tw::services::discovery::builtin_discovery_sources()
                                      : tw::services::discovery::discovery_sources_at_origin(origin);
  return answer_outcome(c::scan_discovery(vault, request, sources));
}
// The limit stays optional up to the command function, so an absent limit and an explicit 0 arrive
// there as different things. Using value_or here would add a second place where the default is
// decided.
ipc::Answer list_discovery_opportunities(CallContext&, const std::string& vault, std::optional<std::uint64_t> limit) {
  return answer_outcome(c::list_discovery_opportunities(vault, limit));
}
ipc::Answer dismiss_discovery_opportunity(CallContext&, const std::string& vault, const std::string& id) {
  return answer_outcome(c::dismiss_discovery_opportunity(vault, id));
}
ipc::Answer record_discovery_feedback(CallContext&, const std::string& vault,
                                      const r::RecordDiscoveryFeedbackRequest& request) {
  return answer_outcome(c::record_discovery_feedback(vault, request));
}
// The id is that of a discovery opportunity, read from opportunityId just as in
// dismiss_discovery_opportunity, and not that of an inspiration. Both commands count as changing
// the vault.
ipc::Answer save_discovery_inspiration(CallContext&, const std::string& vault, const std::string& id) {
  return answer_outcome(c::save_discovery_inspiration(vault, id));
}
ipc::Answer develop_discovery_topic(CallContext&, const std::string& vault,
                                    const r::DevelopDiscoveryTopicRequest& request) {
  return answer_outcome(c::develop_discovery_topic(vault, request));
}
// The job captures its arguments by reference, without the copies made in
// extract_resume_candidates. This relies on answer_blocking being done with the job before it
// returns, because the references point to this call's arguments. If the job could ever outlast
// the call, it would have to own its strings as import_source does. The command is not in
// reading_commands, so it is asked about as a possible change to the vault.
ipc::Answer open_discovery_source(CallContext& cc, const std::string& vault, const std::string& id,
                                  const std::string& url) {
  // The opener is waited for on the blocking pool, never on the thread that delivers requests.
  return answer_blocking(cc.runtime, [&] { return answer_outcome(c::open_discovery_source(vault, id, url)); });
}

// Frequently used argument descriptors.
using Vault = Text<"vaultPath">;
// The record is named twice, as text and as a type. The text is needed because a refusal has to be
// able to say which record was expected, as in `struct CreatePostRequest`, even when the type is
// only declared. Nothing compares the two, so keep the text equal to the type's name when adding a
// row.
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
    command<"import_source", T, &import_source, Vault, Text<"sourcePath">, Enum<"sourceType", r::SourceType>>(),

    // Source import and capture
    command<"list_sources", W, &list_sources, Vault>(),
    // Defaults applied by the command functions: limit 50 / 8, sourceType other.
    command<"list_captures", D, &list_captures, Vault, OptU32<"limit">>(),
    command<"list_unclassified_captures", D, &list_unclassified_captures, Vault, OptU32<"limit">>(),
    command<"get_capture_source", D, &get_capture_source, Vault, Text<"sourceId">>(),
    command<"create_capture_source", D, &create_capture_source, Vault, Text<"text">, OptEnum<"sourceType", r::SourceType>>(),
    command<"classify_capture_source", D, &classify_capture_source, Vault, Text<"sourceId">, Enum<"role", CaptureRole>>(),
    command<"update_capture_source_type", D, &update_capture_source_type, Vault, Text<"sourceId">,
            Enum<"sourceType", r::SourceType>>(),

    // Privacy
    // pendingOnly absent or null means true.
    command<"list_entity_reviews", W, &list_entity_reviews, Vault, OptFlag<"pendingOnly">>(),
    command<"resolve_entity_review", W, &resolve_entity_review, Vault,
            Req<"ResolveEntityReviewRequest", r::ResolveEntityReviewRequest>>(),
    command<"transform_confidentiality_for_public_use", W, &transform_confidentiality_for_public_use, Vault,
            Req<"ConfidentialityTransformRequest", r::ConfidentialityTransformRequest>>(),

    // Story development and manual AI workspace
    command<"extract_resume_candidates", T, &extract_resume_candidates, Vault, Text<"sourceId">>(),
    command<"list_story_candidates", W, &list_story_candidates, Vault>(),
    command<"set_story_candidate_status", W, &set_story_candidate_status, Vault, Text<"candidateId">, Enum<"status", r::CandidateStatus>>(),
    command<"start_guided_interview", W, &start_guided_interview, Vault, Text<"candidateId">>(),
    command<"resume_guided_interview", W, &resume_guided_interview, Vault, Text<"interviewId">>(),
    command<"submit_guided_interview_response", W, &submit_guided_interview_response, Vault,
            Req<"SubmitInterviewResponseRequest", r::SubmitInterviewResponseRequest>>(),
    command<"list_guided_interviews", W, &list_guided_interviews, Vault>(),
    command<"start_story_seed_development", D, &start_story_seed_development, Vault, Text<"seedId">>(),
    command<"submit_story_seed_development_response", D, &submit_story_seed_development_response, Vault,
            Req<"SubmitInterviewResponseRequest", r::SubmitInterviewResponseRequest>>(),
    command<"create_story_from_seed_development", W, &create_story_from_seed_development, Vault, Text<"interviewId">>(),
    command<"list_roles", W, &list_roles, Vault>(),
    command<"list_stories", W, &list_stories, Vault>(),
    command<"set_story_status", W, &set_story_status, Vault, Text<"storyId">, Enum<"status", r::StoryStatus>>(),
    command<"import_story_response", W, &import_story_response, Vault, Req<"ImportStoryResponseRequest", r::ImportStoryResponseRequest>>(),
    command<"create_manual_workspace", W, &create_manual_workspace, Vault,
            Req<"CreateManualWorkspaceRequest", r::CreateManualWorkspaceRequest>>(),

    // AI providers
    command<"get_provider_settings", W, &get_provider_settings>(),
    command<"update_provider_settings", W, &update_provider_settings,
            Req<"UpdateProviderSettingsRequest", r::UpdateProviderSettingsRequest>>(),
    command<"list_provider_models", T, &list_provider_models, Text<"providerId">>(),
    command<"test_provider_connection", T, &test_provider_connection, Text<"providerId">>(),

    // Voice profile and voice evidence
    command<"list_core_voices", W, &list_core_voices, Vault>(),
    command<"create_core_voice", W, &create_core_voice, Vault, Req<"CreateCoreVoiceRequest", r::CreateCoreVoiceRequest>>(),
    command<"save_core_voice_trait", W, &save_core_voice_trait, Vault, Req<"SaveCoreVoiceTraitRequest", r::SaveCoreVoiceTraitRequest>>(),
    command<"delete_core_voice_trait", W, &delete_core_voice_trait, Vault, Text<"voiceId">, Text<"traitId">>(),
    command<"activate_core_voice", W, &activate_core_voice, Vault, Text<"voiceId">>(),
    command<"list_tone_modes", W, &list_tone_modes, Vault>(),
    command<"create_tone_mode", W, &create_tone_mode, Vault, Req<"CreateToneModeRequest", r::CreateToneModeRequest>>(),
    command<"update_tone_mode", W, &update_tone_mode, Vault, Req<"UpdateToneModeRequest", r::UpdateToneModeRequest>>(),
    command<"list_voice_directions", W, &list_voice_directions, Vault>(),
    command<"create_voice_direction", W, &create_voice_direction, Vault, Req<"CreateVoiceDirectionRequest", r::CreateVoiceDirectionRequest>>(),
    command<"set_voice_direction_status", W, &set_voice_direction_status, Vault,
            Req<"SetVoiceDirectionStatusRequest", r::SetVoiceDirectionStatusRequest>>(),
    command<"list_writing_rules", W, &list_writing_rules, Vault>(),
    command<"create_writing_rule", W, &create_writing_rule, Vault, Req<"CreateWritingRuleRequest", r::CreateWritingRuleRequest>>(),
    command<"update_writing_rule", W, &update_writing_rule, Vault, Req<"UpdateWritingRuleRequest", r::UpdateWritingRuleRequest>>(),
    command<"list_voice_source_candidates", W, &list_voice_source_candidates, Vault>(),
    command<"create_voice_evidence_from_source", W, &create_voice_evidence_from_source, Vault, Text<"sourceId">>(),
    command<"get_voice_evidence", W, &get_voice_evidence, Vault, Text<"voiceEvidenceId">>(),
    command<"list_voice_evidence", W, &list_voice_evidence, Vault>(),
    command<"review_voice_evidence", W, &review_voice_evidence, Vault, Req<"ReviewVoiceEvidenceRequest", r::ReviewVoiceEvidenceRequest>>(),
    command<"analyze_voice_evidence", T, &analyze_voice_evidence, Vault, Req<"AnalyzeVoiceEvidenceRequest", r::AnalyzeVoiceEvidenceRequest>>(),
    command<"analyze_edit_learning", W, &analyze_edit_learning, Vault>(),
    command<"decide_edit_learning_proposal", W, &decide_edit_learning_proposal, Vault,
            Req<"DecideEditLearningProposalRequest", r::DecideEditLearningProposalRequest>>(),
    command<"list_edit_learning_decisions", W, &list_edit_learning_decisions, Vault>(),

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
    command<"list_posts", W, &list_posts, Vault>(),
    command<"create_post", W, &create_post, Vault, Req<"CreatePostRequest", r::CreatePostRequest>>(),
    command<"append_post_revision", W, &append_post_revision, Vault, Req<"AppendPostRevisionRequest", r::AppendPostRevisionRequest>>(),
    command<"approve_post_revision", W, &approve_post_revision, Vault, Req<"ApprovePostRevisionRequest", r::ApprovePostRevisionRequest>>(),
    command<"get_post_lineage", W, &get_post_lineage, Vault, Text<"postId">>(),
    command<"link_post_supporting_material", W, &link_post_supporting_material, Vault,
            Req<"LinkPostSupportingMaterialRequest", r::LinkPostSupportingMaterialRequest>>(),
    command<"lint_draft", W, &lint_draft, Vault, Req<"LintDraftRequest", r::LintDraftRequest>>(),
    command<"generate_post_from_topic", T, &generate_post_from_topic, Vault,
            Req<"GeneratePostFromTopicRequest", r::GeneratePostFromTopicRequest>>(),
    command<"mark_post_published", W, &mark_post_published, Vault, Req<"MarkPostPublishedRequest", r::MarkPostPublishedRequest>>(),
    command<"record_post_performance", W, &record_post_performance, Vault,
            Req<"RecordPostPerformanceRequest", r::RecordPostPerformanceRequest>>(),
    command<"get_feedback_snapshot", W, &get_feedback_snapshot, Vault>(),

    // Discovery of timely topics
    command<"scan_discovery", T, &scan_discovery, Vault, Req<"ScanDiscoveryRequest", r::ScanDiscoveryRequest>>(),
    // limit absent is passed on as absent; the operation picks 20.
    command<"list_discovery_opportunities", W, &list_discovery_opportunities, Vault, OptU64<"limit">>(),
    command<"dismiss_discovery_opportunity", W, &dismiss_discovery_opportunity, Vault, Text<"opportunityId">>(),
    command<"record_discovery_feedback", W, &record_discovery_feedback, Vault,
            Req<"RecordDiscoveryFeedbackRequest", r::RecordDiscoveryFeedbackRequest>>(),
    command<"save_discovery_inspiration", W, &save_discovery_inspiration, Vault, Text<"opportunityId">>(),
    command<"develop_discovery_topic", W, &develop_discovery_topic, Vault,
            Req<"DevelopDiscoveryTopicRequest", r::DevelopDiscoveryTopicRequest>>(),
    command<"open_discovery_source", W, &open_discovery_source, Vault, Text<"opportunityId">, Text<"url">>(),
};

// The array takes its size from its initializers, so a row lost or added by accident would
// otherwise go unnoticed. Whoever adds or removes a command on purpose changes this number too.
static_assert(entries_unsorted.size() == 110);

// Orders by length first and by bytes only within one length. So get_topic with 9 bytes comes
// before create_post with 11, although c sorts before g, while lint_draft and list_posts, both 10
// bytes long, are ordered by their third letter. The length index and the uniqueness check below
// depend on exactly this order.
constexpr bool name_less(const CommandEntry& a, const CommandEntry& b) {
  return a.name.size() != b.name.size() ? a.name.size() < b.name.size() : a.name < b.name;
}

// Sorts a copy during compilation, so the rows above can stay grouped by subject and no sorting is
// left for start-up. Lookups and command_table use this copy.
constexpr auto entries = [] {
  auto sorted = entries_unsorted;
  std::sort(sorted.begin(), sorted.end(), name_less);
  return sorted;
}();

// The commands that name a vault and only read it: on a read-only vault, or one on a file system
// that cannot hold a vault, they still answer. Every other command that names a vault may change it.
constexpr std::array<std::string_view, 35> reading_commands{
    "get_performance_snapshot", "list_sources", "list_captures", "list_unclassified_captures",
    "get_capture_source", "list_entity_reviews", "transform_confidentiality_for_public_use",
    "list_story_candidates", "list_guided_interviews", "list_roles", "list_stories", "list_core_voices",
    "list_tone_modes", "list_voice_directions", "list_writing_rules", "list_voice_source_candidates",
    "get_voice_evidence", "list_voice_evidence", "list_edit_learning_decisions", "list_themes", "get_theme",
    "list_topics", "get_topic", "list_topic_link_targets", "list_target_contexts", "get_target_context",
    "list_target_context_link_targets", "list_inspirations", "get_inspiration", "list_inspiration_link_targets",
    "list_posts", "get_post_lineage", "lint_draft", "get_feedback_snapshot", "list_discovery_opportunities"};

// Compares the full name with each row. The cost does not matter because the function is used only
// in the assertion below, and the order of the rows plays no part.
constexpr bool in_table(std::string_view name) {
  return std::any_of(entries_unsorted.begin(), entries_unsorted.end(),
                     [&](const CommandEntry& entry) { return entry.name == name; });
}
// Catches a misspelt or removed name, which would otherwise never match and leave a reading
// command treated as a changing one. It also catches a declared count of 35 that is larger than
// the list: the spare elements would be empty names, which are not in the table. It cannot tell
// whether a listed command really only reads.
static_assert(std::all_of(reading_commands.begin(), reading_commands.end(), in_table),
              "a reading command is not in the table");

// Names are unique.
constexpr bool names_unique() {
  // Comparing neighbours is enough, because equal names have equal length and text and so end up
  // side by side after the sort. Writing the bound as i + 1 < size keeps the last comparison
  // inside the array and avoids a wrap-around if the table were empty.
  for (std::size_t i = 0; i + 1 < entries.size(); ++i) {
    if (entries[i].name == entries[i + 1].name) return false;
  }
  return true;
}
static_assert(names_unique(), "a command name appears twice in the table");

// The shortest names, get_theme and get_topic, have 9 bytes; the longest,
// transform_confidentiality_for_public_use, has 40. Both values are asserted against the sorted
// table below. max_length also sets the size of the index, so it cannot be changed by itself.
constexpr std::size_t min_length = 9;
constexpr std::size_t max_length = 40;

// first[len] .. first[len + 1]: the entries whose name has `len` bytes.
constexpr auto first_of_length = [] {
  // Has 42 elements, for lengths 0 to 41. The extra one past max_length is needed because a lookup
  // for length 40 reads first[41] as the end of its range.
  std::array<std::uint8_t, max_length + 2> first{};
  std::size_t i = 0;
  // One pass is enough: i only moves forward, since the entries are sorted by length. With the
  // present rows, lengths 0 to 9 give 0. Length 10 gives 2, after the two names of 9 bytes, and
  // length 11 gives 6, after the four names of 10 bytes. Length 41 gives 110, the end of the
  // table. A length that no name has gets the same start as the next one and so an empty range.
  for (std::size_t len = 0; len <= max_length + 1; ++len) {
    while (i < entries.size() && entries[i].name.size() < len) ++i;
    // An index has to fit into eight bits. The largest value stored is the number of entries, now
    // 110, so the table may grow to 255 rows before the element type has to become wider.
    first[len] = static_cast<std::uint8_t>(i);
  }
  return first;
}();

// The sort puts the shortest name first and the longest last, so these two entries are enough to
// check the limits for the whole table. A longer new name would lie outside the index and be
// turned away by find_command; here it stops the build until max_length is raised.
static_assert(entries.front().name.size() == min_length && entries.back().name.size() == max_length);

}  // namespace

// Gives nullopt when the command may go on, and otherwise the finished rejection to answer with.
// It has to be asked before the serving function is called, since the serving functions in this
// table do not call it themselves.
std::optional<ipc::Answer> refuse_vault_use(std::string_view command, const std::string& vault_path) {
  // Remembering a vault writes only the preferences, never the vault.
  if (command == "remember_last_vault") return std::nullopt;
  // A name that is not found counts as changing, even one that is not in the table at all. A new
  // command is thus held to the stricter condition until someone adds it to reading_commands, and
  // leaving it out costs a refusal on a read-only vault and not an unwanted write.
  const bool changes = std::find(reading_commands.begin(), reading_commands.end(), command) == reading_commands.end();
  auto allowed = c::check_vault_use(vault_path, changes);
  if (allowed) return std::nullopt;
  // Only a failed check gets here, so answer_outcome takes its error branch and the refusal has
  // the same form as an error from the command itself.
  return answer_outcome(std::move(allowed));
}

// The span shows the sorted copy, by length and then by text, and not the grouping of the rows
// above. It refers to constant data with static lifetime, so callers may keep it.
std::span<const CommandEntry> command_table() noexcept { return entries; }

// Finds an entry by its exact, case-sensitive name, or gives nullptr. The pointer refers to the
// constant table and stays valid for the whole run. Nothing is allocated, which fits the noexcept
// promise.
const CommandEntry* find_command(std::string_view name) noexcept {
  const std::size_t len = name.size();
  // Has to come before the index is read: the length comes from the caller, and anything above 40
  // would make len + 1 run past the 42 elements. It also turns away the empty name without a
  // comparison.
  if (len < min_length || len > max_length) return nullptr;
  // The range for one length ends where the next begins. For a name of 10 bytes it runs from 2 up
  // to but not including 6, so at most four names are compared.
  const std::size_t end = first_of_length[len + 1];
  for (std::size_t i = first_of_length[len]; i < end; ++i) {
    // Both names have exactly len bytes here, so comparing len bytes decides equality and no
    // prefix can match by mistake. The length is passed explicitly because the data of a
    // string_view need not end in a zero byte.
    if (std::char_traits<char>::compare(entries[i].name.data(), name.data(), len) == 0) return &entries[i];
  }
  return nullptr;
}

}  // namespace tw::lib
