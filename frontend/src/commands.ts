// One wrapper per command: the name and the argument keys exactly as the back end reads them.
import { invoke } from "./ipc";
import type {
  CaptureSourceView,
  EntityReviewItem,
  ImportSourceAnswer,
  Inspiration,
  PerformanceSnapshot,
  ProviderModel,
  ProviderSettingsRequest,
  ProviderSettingsView,
  SourceSummary,
  TargetContext,
  VaultSummary,
  VoiceSourceCandidate,
} from "./types";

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
  invoke<{ created: boolean }>("classify_capture_source", { vaultPath, sourceId, role });
export const listCaptures = (vaultPath: string, limit = 50) =>
  invoke<CaptureSourceView[]>("list_captures", { vaultPath, limit });
export const updateCaptureSourceType = (vaultPath: string, sourceId: string, sourceType: string) =>
  invoke<CaptureSourceView>("update_capture_source_type", { vaultPath, sourceId, sourceType });

export const listEntityReviews = (vaultPath: string, pendingOnly = true) =>
  invoke<EntityReviewItem[]>("list_entity_reviews", { vaultPath, pendingOnly });
export const resolveEntityReview = (vaultPath: string, request: Record<string, unknown>) =>
  invoke<{ message: string }>("resolve_entity_review", { vaultPath, request });

export const extractResumeCandidates = (vaultPath: string, sourceId: string) =>
  invoke<{ message: string }>("extract_resume_candidates", { vaultPath, sourceId });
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
