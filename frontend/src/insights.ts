// The Insights view's conversions: the local date-time field, metric texts and shown dates.
import type { PerformanceMetrics } from "./types";

export const METRICS: [keyof PerformanceMetrics, string][] = [
  ["impressions", "Impressions"],
  ["reactions", "Reactions"],
  ["comments", "Comments"],
  ["reposts", "Reposts"],
  ["saves", "Saves"],
  ["profileViews", "Profile views"],
];

const pad = (n: number, width = 2) => String(n).padStart(width, "0");

// The field's value form for a moment: local year-month-day "T" hours:minutes.
export function localMinute(date: Date): string {
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}T${pad(date.getHours())}:${pad(date.getMinutes())}`;
}

// A local date-time (seconds optional) as UTC with milliseconds and "Z"; null when unreadable.
export function localToUtc(value: string): string | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2})(?::(\d{2})(?:\.(\d{1,3}))?)?$/.exec(value.trim());
  if (!m) return null;
  const [y, mo, d, h, mi, s, ms] = m.slice(1).map((part) => (part === undefined ? 0 : Number(part)));
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59) return null;
  const date = new Date(y, mo - 1, d, h, mi, s, Number(String(ms).padEnd(3, "0").slice(0, 3)));
  // Date rolls 31 April into May; such a day does not exist.
  if (date.getDate() !== d || Number.isNaN(date.getTime())) return null;
  return date.toISOString();
}

// The decimal integer at the start of the text (white space and a sign allowed); 0 otherwise or below 0.
export function metricValue(text: string): number {
  const m = /^\s*([+-]?\d+)/.exec(text);
  if (!m) return 0;
  const n = Number.parseInt(m[1], 10);
  return n > 0 ? n : 0;
}

export function metricsFromTexts(texts: Record<keyof PerformanceMetrics, string>): PerformanceMetrics {
  const out = {} as PerformanceMetrics;
  for (const [key] of METRICS) out[key] = metricValue(texts[key]);
  return out;
}

// A stored date-time in the local zone, medium date and short time; other texts unchanged.
export function shownDateTime(text: string): string {
  if (!/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}/.test(text)) return text;
  const date = new Date(text);
  return Number.isNaN(date.getTime()) ? text : new Intl.DateTimeFormat("en-US", { dateStyle: "medium", timeStyle: "short" }).format(date);
}
