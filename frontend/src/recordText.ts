// Pure conversions between the record panels' text fields and the answers' fields.

export interface Excerpt {
  text: string;
  locator: string;
}

// A list field shown one entry per line.
export function linesText(items: readonly string[] | null | undefined): string {
  return (items ?? []).join("\n");
}

// Split at line breaks (a carriage return before the line feed dropped), trim, drop empty lines.
export function textLines(text: string): string[] {
  return text
    .split("\n")
    .map((line) => line.replace(/\r$/, "").trim())
    .filter((line) => line !== "");
}

export function excerptsText(items: readonly { text: string; locator?: string | null }[] | null | undefined): string {
  return (items ?? []).map((e) => (e.locator ? `${e.locator} | ${e.text}` : e.text)).join("\n");
}

// The part before the first bar is the locator; an excerpt without text is dropped.
export function textExcerpts(text: string): Excerpt[] {
  const out: Excerpt[] = [];
  for (const line of textLines(text)) {
    const bar = line.indexOf("|");
    const excerpt =
      bar < 0 ? { text: line, locator: "" } : { locator: line.slice(0, bar).trim(), text: line.slice(bar + 1).trim() };
    if (excerpt.text !== "") out.push(excerpt);
  }
  return out;
}

// An emptied optional text is sent as null.
export function optionalText(text: string): string | null {
  return text.trim() === "" ? null : text;
}

export interface TopicForm {
  title: string;
  summary: string;
  lifecycle: string;
  timingClass: string;
  relevantUntil: string;
  timelyNote: string;
}

// Date and note travel only with a timely Topic; the title goes as typed.
export function topicUpdateRequest(topicId: string, form: TopicForm) {
  const timely = form.timingClass === "timely";
  return {
    topicId,
    title: form.title,
    summary: form.summary,
    lifecycle: form.lifecycle,
    timingClass: form.timingClass,
    relevantUntil: timely && form.relevantUntil !== "" ? form.relevantUntil : null,
    timelyNote: timely && form.timelyNote !== "" ? form.timelyNote : null,
  };
}

export interface ProviderChoice {
  selectedProviderId: string | null;
  ollamaModelId?: string | null;
  openaiModelId?: string | null;
  geminiModelId?: string | null;
}

// The model of the selected provider, or null when generation cannot start.
export function selectedModel(settings: ProviderChoice): { providerId: string; modelId: string } | null {
  const id = settings.selectedProviderId;
  const model =
    id === "ollama"
      ? settings.ollamaModelId
      : id === "openai"
        ? settings.openaiModelId
        : id === "gemini"
          ? settings.geminiModelId
          : null;
  if (!id || !model) return null;
  return { providerId: id, modelId: model };
}

// The selected target stays while listed, else the first target, else none.
export function keptTarget(selected: string, targets: readonly { targetId: string }[]): string {
  if (selected !== "" && targets.some((t) => t.targetId === selected)) return selected;
  return targets[0]?.targetId ?? "";
}
