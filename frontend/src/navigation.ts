// The views of the shell and the sidebar's navigation items, apart from App so that views can name them.

export type ViewId =
  | "home"
  | "capture"
  | "stories"
  | "topics"
  | "voice"
  | "posts"
  | "insights"
  | "sources"
  | "privacy"
  | "import_export"
  | "settings";

export interface NavItem {
  id: ViewId;
  label: string;
  tooltip: string;
}

export const WORK: NavItem[] = [
  { id: "home", label: "Home", tooltip: "Orient and continue work" },
  { id: "capture", label: "Capture", tooltip: "Save first, classify second" },
  { id: "stories", label: "Stories", tooltip: "Develop professional memory" },
  { id: "topics", label: "Topics", tooltip: "Connect ideas before drafting" },
  { id: "voice", label: "Voice", tooltip: "Govern Voice Evidence provenance" },
  { id: "posts", label: "Posts", tooltip: "Draft, challenge, revise, and explicitly approve" },
  { id: "insights", label: "Insights", tooltip: "Record published outcomes and learn cautiously" },
];
export const LIBRARY: NavItem[] = [
  { id: "sources", label: "Sources", tooltip: "Provenance, Inspiration, and Target Context" },
  { id: "privacy", label: "Privacy", tooltip: "Private entities and public-use controls" },
  { id: "import_export", label: "Import / Export", tooltip: "Supporting transfer workflows" },
];
export const SETTINGS: NavItem = {
  id: "settings",
  label: "Settings",
  tooltip: "Configure AI providers, storage, and application settings",
};
export const ALL_VIEWS = [...WORK, ...LIBRARY, SETTINGS];

// A view holding unsaved work asks before the shell leaves it: its guard answers true when it
// takes over (and calls `proceed` itself once the user chose), false when nothing is at stake.
// Typed text outlives a view switch (drafts.ts), so a guard may let a view switch pass and ask
// only when the window closes.
export type LeaveReason = "view" | "exit";
export type LeaveGuard = (proceed: () => void, reason: LeaveReason) => boolean;
let leaveGuard: LeaveGuard | null = null;

export function setLeaveGuard(guard: LeaveGuard | null) {
  leaveGuard = guard;
}

export function leaveThen(proceed: () => void, reason: LeaveReason = "view") {
  if (leaveGuard && leaveGuard(proceed, reason)) return;
  proceed();
}

export function viewLabel(view: string): string {
  return ALL_VIEWS.find((v) => v.id === view)?.label ?? view;
}
