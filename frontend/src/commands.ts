// One wrapper per command: the name and the argument keys exactly as the back end reads them.
import { invoke } from "./ipc";
import type {
  CaptureSourceView,
  ConfidentialityAnswer,
  FeedbackSnapshot,
  LintAnswer,
  PerformanceMetrics,
  PostLineage,
  PostRecord,
  EntityReviewItem,
  ImportSourceAnswer,
  Inspiration,
  InspirationView,
  LinkTarget,
  PerformanceSnapshot,
  ProviderModel,
  SeedDevelopment,
  ProviderSettingsRequest,
  ProviderSettingsView,
  SourceSummary,
  TargetContext,
  TargetContextView,
  TopicView,
  VaultSummary,
  VoiceSourceCandidate,
} from "./types";
import type { AnalysisResult, CoreVoice, ToneMode, VoiceDirection, VoiceEvidence, VoiceLint, WritingRule } from "./voice";
import type { Opportunity, ScanAnswer } from "./discovery";

type Listed = Record<string, unknown>;

export const getLastVaultPath = () => invoke<string | null>("get_last_vault_path", {});
export const getDefaultVaultRoot = () => invoke<string | null>("get_default_vault_root", {});
export const getLastImportDirectory = () => invoke<string | null>("get_last_import_directory", {});
export const openVault = (path: string) => invoke<VaultSummary>("open_vault", { path });
export const createVaultInParent = (parentPath: string, name: string) =>
  invoke<VaultSummary>("create_vault_in_parent", { parentPath, name });
export const rememberLastVault = (vaultPath: string) => invoke<unknown>("remember_last_vault", { vaultPath });
export const clearLastVault = () => invoke<unknown>("clear_last_vault", {});
export const rememberLastImportFile = (filePath: string) => invoke<string>("remember_last_import_file", { filePath });
export const getPerformanceSnapshot = (vaultPath: string, limit = 40) =>
  invoke<PerformanceSnapshot>("get_performance_snapshot", { vaultPath, limit });
export const updateCloudIdentifierMode = (vaultPath: string, mode: string) =>
  invoke<VaultSummary>("update_cloud_identifier_mode", { vaultPath, mode });
export const openExternalUrl = (url: string) => invoke<unknown>("open_external_url", { url });

export const importSource = (vaultPath: string, sourcePath: string, sourceType: string) =>
  invoke<ImportSourceAnswer>("import_source", { vaultPath, sourcePath, sourceType });
export const listSources = (vaultPath: string) => invoke<SourceSummary[]>("list_sources", { vaultPath });
export const createCaptureSource = (vaultPath: string, text: string, sourceType = "other") =>
  invoke<CaptureSourceView>("create_capture_source", { vaultPath, text, sourceType });
export const getCaptureSource = (vaultPath: string, sourceId: string) =>
  invoke<CaptureSourceView>("get_capture_source", { vaultPath, sourceId });
export const classifyCaptureSource = (vaultPath: string, sourceId: string, role: string) =>
  invoke<{ created: boolean; role: string; targetId: string }>("classify_capture_source", { vaultPath, sourceId, role });
export const listCaptures = (vaultPath: string, limit = 50) =>
  invoke<CaptureSourceView[]>("list_captures", { vaultPath, limit });
export const updateCaptureSourceType = (vaultPath: string, sourceId: string, sourceType: string) =>
  invoke<CaptureSourceView>("update_capture_source_type", { vaultPath, sourceId, sourceType });

export const listEntityReviews = (vaultPath: string, pendingOnly = true) =>
  invoke<EntityReviewItem[]>("list_entity_reviews", { vaultPath, pendingOnly });
export const resolveEntityReview = (vaultPath: string, request: Record<string, unknown>) =>
  invoke<{ message: string }>("resolve_entity_review", { vaultPath, request });

export const extractResumeCandidates = (vaultPath: string, sourceId: string) =>
  invoke<{ message: string; createdCount: number; candidates: unknown[] }>("extract_resume_candidates", {
    vaultPath,
    sourceId,
  });
export const listStoryCandidates = (vaultPath: string) => invoke<Listed[]>("list_story_candidates", { vaultPath });
export const listGuidedInterviews = (vaultPath: string) => invoke<Listed[]>("list_guided_interviews", { vaultPath });
export const listStories = (vaultPath: string) => invoke<Listed[]>("list_stories", { vaultPath });

export const getProviderSettings = () => invoke<ProviderSettingsView>("get_provider_settings", {});
export const updateProviderSettings = (request: ProviderSettingsRequest) =>
  invoke<ProviderSettingsView>("update_provider_settings", { request });
export const listProviderModels = (providerId: string) =>
  invoke<ProviderModel[]>("list_provider_models", { providerId });
export const testProviderConnection = (providerId: string) =>
  invoke<{ message: string }>("test_provider_connection", { providerId });

export const listVoiceSourceCandidates = (vaultPath: string) =>
  invoke<VoiceSourceCandidate[]>("list_voice_source_candidates", { vaultPath });
export const createVoiceEvidenceFromSource = (vaultPath: string, sourceId: string) =>
  invoke<unknown>("create_voice_evidence_from_source", { vaultPath, sourceId });
export const listInspirations = (vaultPath: string) => invoke<Inspiration[]>("list_inspirations", { vaultPath });
export const listTargetContexts = (vaultPath: string) => invoke<TargetContext[]>("list_target_contexts", { vaultPath });

export const listTopics = (vaultPath: string) => invoke<TopicView[]>("list_topics", { vaultPath });
export const createTopic = (vaultPath: string, title: string) =>
  invoke<TopicView>("create_topic", { vaultPath, request: { title, summary: "", timingClass: "evergreen" } });
export const getTopic = (vaultPath: string, topicId: string) => invoke<TopicView>("get_topic", { vaultPath, topicId });
export const updateTopic = (vaultPath: string, request: Record<string, unknown>) =>
  invoke<TopicView>("update_topic", { vaultPath, request });
export const listTopicLinkTargets = (vaultPath: string, relationKind: string) =>
  invoke<LinkTarget[]>("list_topic_link_targets", { vaultPath, relationKind });
export const addTopicRelationship = (vaultPath: string, topicId: string, relationKind: string, targetId: string) =>
  invoke<{ changed?: boolean }>("add_topic_relationship", { vaultPath, topicId, relationKind, targetId });
export const removeTopicRelationship = (vaultPath: string, topicId: string, relationKind: string, targetId: string) =>
  invoke<unknown>("remove_topic_relationship", { vaultPath, topicId, relationKind, targetId });
export const createTheme = (vaultPath: string, name: string) =>
  invoke<{ themeId: string }>("create_theme", { vaultPath, request: { name, description: "" } });
export const generatePostFromTopic = (vaultPath: string, topicId: string, providerId: string, modelId: string) =>
  invoke<{ lineage: { post: { postId: string; title: string } }; modelNote?: string }>("generate_post_from_topic", {
    vaultPath,
    request: { topicId, providerId, modelId },
  });

export const getInspiration = (vaultPath: string, inspirationId: string) =>
  invoke<InspirationView>("get_inspiration", { vaultPath, inspirationId });
export const updateInspiration = (vaultPath: string, request: Record<string, unknown>) =>
  invoke<InspirationView>("update_inspiration", { vaultPath, request });
export const listInspirationLinkTargets = (vaultPath: string, relationKind: string) =>
  invoke<LinkTarget[]>("list_inspiration_link_targets", { vaultPath, relationKind });
export const addInspirationRelationship = (vaultPath: string, inspirationId: string, relationKind: string, targetId: string) =>
  invoke<{ changed: boolean }>("add_inspiration_relationship", { vaultPath, inspirationId, relationKind, targetId });
export const removeInspirationRelationship = (vaultPath: string, inspirationId: string, relationKind: string, targetId: string) =>
  invoke<unknown>("remove_inspiration_relationship", { vaultPath, inspirationId, relationKind, targetId });

export const getTargetContext = (vaultPath: string, targetId: string) =>
  invoke<TargetContextView>("get_target_context", { vaultPath, targetId });
export const updateTargetContext = (vaultPath: string, request: Record<string, unknown>) =>
  invoke<TargetContextView>("update_target_context", { vaultPath, request });
export const extractTargetContextSignals = (vaultPath: string, targetId: string) =>
  invoke<{ targetContext: TargetContextView; changed: boolean }>("extract_target_context_signals", { vaultPath, targetId });
export const listTargetContextLinkTargets = (vaultPath: string, relationKind: string) =>
  invoke<LinkTarget[]>("list_target_context_link_targets", { vaultPath, relationKind });
// The relationship commands name the record targetContextId; the others targetId.
export const addTargetContextRelationship = (vaultPath: string, targetContextId: string, relationKind: string, targetId: string) =>
  invoke<{ changed: boolean }>("add_target_context_relationship", { vaultPath, targetContextId, relationKind, targetId });
export const removeTargetContextRelationship = (
  vaultPath: string,
  targetContextId: string,
  relationKind: string,
  targetId: string,
) => invoke<unknown>("remove_target_context_relationship", { vaultPath, targetContextId, relationKind, targetId });

export const setStoryCandidateStatus = (vaultPath: string, candidateId: string, status: string) =>
  invoke<unknown>("set_story_candidate_status", { vaultPath, candidateId, status });
export const startGuidedInterview = (vaultPath: string, candidateId: string) =>
  invoke<{ interviewId: string }>("start_guided_interview", { vaultPath, candidateId });
export const submitGuidedInterviewResponse = (
  vaultPath: string,
  request: { interviewId: string; action: string; text: string; classification: string | null },
) => invoke<{ interviewId: string; status: string; completedFieldCount?: number; totalFieldCount?: number }>(
    "submit_guided_interview_response", { vaultPath, request });
export const createManualWorkspace = (vaultPath: string, interviewId: string, outputDirectory: string, target: string) =>
  invoke<{ message: string; workspacePath: string }>("create_manual_workspace", {
    vaultPath,
    request: { interviewId, outputDirectory, target },
  });
export const importStoryResponse = (vaultPath: string, interviewId: string, responsePath: string) =>
  invoke<{ message: string; roleWarning?: string }>("import_story_response", { vaultPath, request: { interviewId, responsePath } });
export const setStoryStatus = (vaultPath: string, storyId: string, status: string) =>
  invoke<unknown>("set_story_status", { vaultPath, storyId, status });

export const startStorySeedDevelopment = (vaultPath: string, seedId: string) =>
  invoke<SeedDevelopment>("start_story_seed_development", { vaultPath, seedId });
export const submitStorySeedDevelopmentResponse = (
  vaultPath: string,
  request: { interviewId: string; action: string; text: string; classification: string | null },
) => invoke<SeedDevelopment>("submit_story_seed_development_response", { vaultPath, request });
export const createStoryFromSeedDevelopment = (vaultPath: string, interviewId: string) =>
  invoke<{ development: SeedDevelopment; created: boolean; storyId: string }>("create_story_from_seed_development", {
    vaultPath,
    interviewId,
  });
export const listPosts = (vaultPath: string) => invoke<PostRecord[]>("list_posts", { vaultPath });
export const getPostLineage = (vaultPath: string, postId: string) =>
  invoke<PostLineage>("get_post_lineage", { vaultPath, postId });
export const generatePost = (vaultPath: string, request: { topicId: string; providerId: string; modelId: string }) =>
  invoke<{ lineage: PostLineage; privacyWarnings?: string[]; modelNote?: string }>("generate_post_from_topic", { vaultPath, request });
export const appendPostRevision = (vaultPath: string, request: Record<string, unknown>) =>
  invoke<PostLineage>("append_post_revision", { vaultPath, request });
export const approvePostRevision = (vaultPath: string, postId: string, revisionId: string) =>
  invoke<PostLineage>("approve_post_revision", { vaultPath, request: { postId, revisionId } });
export const lintDraft = (vaultPath: string, text: string) => invoke<LintAnswer>("lint_draft", { vaultPath, request: { text } });
export const transformForPublicUse = (vaultPath: string, text: string) =>
  invoke<ConfidentialityAnswer>("transform_confidentiality_for_public_use", { vaultPath, request: { text } });

export const getFeedbackSnapshot = (vaultPath: string) => invoke<FeedbackSnapshot>("get_feedback_snapshot", { vaultPath });
export const markPostPublished = (vaultPath: string, request: Record<string, unknown>) =>
  invoke<{ publicationId: string }>("mark_post_published", { vaultPath, request });
export const recordPostPerformance = (
  vaultPath: string,
  request: { publicationId: string; metrics: PerformanceMetrics; notes: string },
) => invoke<unknown>("record_post_performance", { vaultPath, request });

export const listVoiceEvidence = (vaultPath: string) => invoke<VoiceEvidence[]>("list_voice_evidence", { vaultPath });
export const reviewVoiceEvidence = (vaultPath: string, voiceEvidenceId: string, authorshipState: string, decision: string) =>
  invoke<unknown>("review_voice_evidence", { vaultPath, request: { voiceEvidenceId, authorshipState, decision } });
export const analyzeVoiceEvidence = (
  vaultPath: string,
  request: { providerId: string; modelId: string; voiceEvidenceIds: string[]; userGuidance: string | null },
) => invoke<AnalysisResult>("analyze_voice_evidence", { vaultPath, request });
export const listCoreVoices = (vaultPath: string) => invoke<CoreVoice[]>("list_core_voices", { vaultPath });
export const createCoreVoice = (vaultPath: string, label: string) =>
  invoke<CoreVoice>("create_core_voice", { vaultPath, request: { label } });
export const saveCoreVoiceTrait = (vaultPath: string, request: Record<string, unknown>) =>
  invoke<CoreVoice>("save_core_voice_trait", { vaultPath, request });
export const deleteCoreVoiceTrait = (vaultPath: string, voiceId: string, traitId: string) =>
  invoke<unknown>("delete_core_voice_trait", { vaultPath, voiceId, traitId });
export const activateCoreVoice = (vaultPath: string, voiceId: string) =>
  invoke<unknown>("activate_core_voice", { vaultPath, voiceId });
export const listToneModes = (vaultPath: string) => invoke<ToneMode[]>("list_tone_modes", { vaultPath });
export const createToneMode = (vaultPath: string, request: { name: string; description: string; instructions: string }) =>
  invoke<unknown>("create_tone_mode", { vaultPath, request });
export const updateToneMode = (vaultPath: string, request: ToneMode) => invoke<unknown>("update_tone_mode", { vaultPath, request });
export const listVoiceDirections = (vaultPath: string) => invoke<VoiceDirection[]>("list_voice_directions", { vaultPath });
export const createVoiceDirection = (vaultPath: string, request: { statement: string; rationale: string }) =>
  invoke<unknown>("create_voice_direction", { vaultPath, request });
export const setVoiceDirectionStatus = (vaultPath: string, voiceDirectionId: string, status: string) =>
  invoke<unknown>("set_voice_direction_status", { vaultPath, request: { voiceDirectionId, status } });
export const listWritingRules = (vaultPath: string) => invoke<WritingRule[]>("list_writing_rules", { vaultPath });
export const createWritingRule = (vaultPath: string, request: { name: string; instruction: string }) =>
  invoke<unknown>("create_writing_rule", { vaultPath, request });
export const updateWritingRule = (vaultPath: string, request: WritingRule) =>
  invoke<unknown>("update_writing_rule", { vaultPath, request });
export const lintVoiceDraft = (vaultPath: string, text: string) => invoke<VoiceLint>("lint_draft", { vaultPath, request: { text } });
export const listDiscoveryOpportunities = (vaultPath: string, limit: number) =>
  invoke<Opportunity[]>("list_discovery_opportunities", { vaultPath, limit });
export const scanDiscovery = (vaultPath: string, request: { focus: string; freshness: string; maxResults: number }) =>
  invoke<ScanAnswer>("scan_discovery", { vaultPath, request });
export const saveDiscoveryInspiration = (vaultPath: string, opportunityId: string) =>
  invoke<{ inspirationId: string }>("save_discovery_inspiration", { vaultPath, opportunityId });
export const dismissDiscoveryOpportunity = (vaultPath: string, opportunityId: string) =>
  invoke<Opportunity>("dismiss_discovery_opportunity", { vaultPath, opportunityId });
export const developDiscoveryTopic = (vaultPath: string, request: { opportunityId: string; title: string; summary: string }) =>
  invoke<{ topicId: string; inspirationId: string }>("develop_discovery_topic", { vaultPath, request });
export const recordDiscoveryFeedback = (
  vaultPath: string,
  request: { opportunityId: string; verdict: string; reasons: string[]; note: string },
) => invoke<unknown>("record_discovery_feedback", { vaultPath, request });
export const openDiscoverySource = (vaultPath: string, opportunityId: string, url: string) =>
  invoke<unknown>("open_discovery_source", { vaultPath, opportunityId, url });
