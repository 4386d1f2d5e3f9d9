// The fields of the answers that the views read.

export interface VaultSummary {
  name: string;
  path: string;
  cloudIdentifierMode: string;
  // What opening did that the user should know (a rolled-back change, a rebuilt database).
  openingNotices?: string[];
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
  metadata?: Record<string, unknown>;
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
  // Why the text extraction failed, when it did.
  extractionError?: string;
}

export interface ImportSourceAnswer {
  message: string;
  source?: SourceSummary;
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
  // The record the term was found in, and that record's name for the user.
  recordType?: string;
  recordId?: string;
  recordDisplayName?: string;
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
  apiKeysFileProtectedOnly?: boolean;
  // Why keys fell back to the sealed file although a keyring answered (it refused them).
  apiKeysProtectionReason?: string;
  // The preferences file itself: damaged and kept aside, of a newer version, or made private.
  preferencesNotice?: string;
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

export interface LinkTarget {
  targetId: string;
  label: string;
}

export interface TopicRelationship {
  relationshipId: string;
  relationKind: string;
  targetId: string;
  targetLabel: string;
  category: string;
}

export interface TopicView {
  topicId: string;
  title: string;
  summary: string;
  lifecycle: string;
  timingClass: string;
  relevantUntil: string | null;
  timelyNote: string | null;
  relationships: TopicRelationship[];
}

export interface RecordRelationship {
  relationshipId: string;
  relationKind: string;
  targetId: string;
  targetLabel: string;
  targetStatus: string;
}

export interface RecordSource {
  sourceId: string;
  displayName: string;
  sourceOrigin: string;
  originalFileName?: string | null;
  sourceUrl?: string | null;
}

export interface InspirationView {
  inspirationId: string;
  title: string;
  lifecycle: string;
  sourceUrl: string | null;
  sourceTitle: string | null;
  sourceAuthor: string | null;
  sourcePublishedAt: string | null;
  summary: string;
  takeaways: string[];
  excerpts: { text: string; locator: string }[];
  whyInteresting: string;
  userReaction: string;
  concepts: string[];
  questions: string[];
  counterpoints: string[];
  notes: string;
  relationships: RecordRelationship[];
  source: RecordSource | null;
}

export interface TargetContextView {
  targetId: string;
  contextType: string;
  title: string;
  lifecycle: string;
  sourceUrl: string | null;
  organizationName: string | null;
  roleTitle: string | null;
  location: string | null;
  summary: string;
  responsibilities: string[];
  skills: string[];
  concepts: string[];
  language: string[];
  tensions: string[];
  notes: string;
  relationships: RecordRelationship[];
  source: RecordSource | null;
}

export interface SeedDevelopment {
  interviewId: string;
  seedTitle: string;
  seedSummary: string;
  status: string;
  currentQuestion: string | null;
  currentTargetField: string | null;
  completedFieldCount: number;
  totalFieldCount: number;
  storyId: string | null;
}

export interface StorySummary {
  storyId: string;
  title: string;
  status: string;
  storyType: string;
  organizationName?: string | null;
  roleTitle?: string | null;
  metrics?: string[];
  summary?: string | null;
}

export interface PostRecord {
  postId: string;
  title: string;
  status: string;
  currentRevisionId: string | null;
  finalApprovedRevisionId?: string | null;
  revision: number;
  // What would keep the current revision and the title from final approval, read afresh.
  privacyWarnings?: string[];
}

export interface PostRevision {
  revisionId: string;
  sequence: number;
  text: string;
  authorshipState: string;
}

export interface PostSupport {
  relationshipId: string;
  role: string;
}

export interface PostLineage {
  post: PostRecord;
  revisions: PostRevision[];
  supportingMaterial: PostSupport[];
}

export interface LintFinding {
  ruleId: string;
  category: string;
  reason: string;
  startOffset: number;
}

export interface LintAnswer {
  findings: LintFinding[];
}

export interface UnresolvedRisk {
  source: string;
  reason: string;
  reviewItemId?: string | null;
}

export interface ConfidentialityAnswer {
  state: string;
  originalText: string;
  publicSafeText: string;
  unresolvedRisks: UnresolvedRisk[];
}

export interface PerformanceMetrics {
  impressions: number;
  reactions: number;
  comments: number;
  reposts: number;
  saves: number;
  profileViews: number;
}

export interface Publication {
  publicationId: string;
  postId: string;
  postTitle: string;
  platform: string;
  publishedAt: string;
}

export interface PerformanceRecord {
  performanceId: string;
  publicationId: string;
  metrics: PerformanceMetrics;
  notes: string;
  recordedAt: string;
}

export interface Observation {
  kind: string;
  statement: string;
  sampleSize: number;
}

export interface FeedbackSnapshot {
  publications: Publication[];
  latestPerformance: PerformanceRecord[];
  insights: Observation[];
}
