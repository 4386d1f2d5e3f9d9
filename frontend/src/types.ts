// The fields of the answers that the views read.

export interface VaultSummary {
  name: string;
  path: string;
  cloudIdentifierMode: string;
  [key: string]: unknown;
}

export interface ActiveOperation {
  runId: string;
  operation: string;
  phase: string;
  elapsedMs: number;
  progressCurrent?: number | null;
  progressTotal?: number | null;
}

export interface OperationMetric {
  runId: string;
  parentRunId?: string | null;
  operation: string;
  phase: string;
  durationMs: number;
  outcome: string;
}

export interface PerformanceSnapshot {
  activeOperations: ActiveOperation[];
  recentMetrics: OperationMetric[];
}

export interface SourceSummary {
  sourceId: string;
  displayName: string;
  sourceType: string;
  importedAt: string;
  extractionStatus: string;
  privacyScanStatus: string;
}

export interface ImportSourceAnswer {
  message: string;
}

export interface CaptureClassification {
  role: string;
  targetId: string;
}

export interface CaptureSourceView {
  sourceId: string;
  sourceType: string;
  displayName: string;
  text: string;
  classifications: CaptureClassification[];
}

export interface EntityCandidate {
  entityId: string;
  canonicalName: string;
  publicToken: string;
  entityType: string;
  score: number;
  reasons: string[];
}

export interface EntityReviewItem {
  reviewItemId: string;
  matchedText: string;
  suggestedEntityType: string | null;
  provisionalEntityId: string | null;
  question: string;
  contextExcerpt: string;
  extractionConfidence: number;
  typeConfidence: number;
  identityMatchConfidence: number;
  candidates: EntityCandidate[];
}

export interface GuidedInterview {
  interviewId: string;
  status: string;
  currentQuestion?: string | null;
  [key: string]: unknown;
}

export interface StoryCandidate {
  candidateId: string;
  status: string;
  [key: string]: unknown;
}

export interface ProviderSettingsView {
  selectedProviderId: string | null;
  ollamaBaseUrl: string;
  ollamaModelId: string | null;
  openaiModelId: string | null;
  openaiApiKeyConfigured: boolean;
  geminiModelId: string | null;
  geminiApiKeyConfigured: boolean;
}

export interface ProviderSettingsRequest {
  selectedProviderId: string | null;
  ollamaBaseUrl: string;
  ollamaModelId: string | null;
  openaiModelId: string | null;
  openaiApiKey: string | null;
  clearOpenaiApiKey: boolean;
  geminiModelId: string | null;
  geminiApiKey: string | null;
  clearGeminiApiKey: boolean;
}

export interface ProviderModel {
  modelId: string;
  displayName: string;
  parameterSize?: string | null;
}

export interface VoiceSourceCandidate {
  sourceId: string;
  voiceEvidenceId?: string | null;
  blockedReason?: string | null;
}

export interface Inspiration {
  inspirationId: string;
  title: string;
  summary?: string | null;
  whyInteresting?: string | null;
  lifecycle: string;
  relationships?: unknown[];
}

export interface TargetContext {
  targetId: string;
  title: string;
  summary?: string | null;
  organizationName?: string | null;
  lifecycle: string;
  relationships?: unknown[];
}
