// The page's one road to the back end: every command, and the two platform calls
// (native open dialog, window close), is a POST of {command, args} to the
// application's own scheme. The window answers 200 with the JSON result, any other
// status with the rejection (an error payload object or a JSON string).

export type Fetch = (input: string, init: RequestInit) => Promise<Response>;

export const IPC_ENDPOINT = "/ipc";
// The busy display's poll goes beside the ordered calls, so a command waiting on another writer
// cannot hold back the news that it waits.
export const UNORDERED_ENDPOINT = "/ipc/unordered";
export const UNORDERED_COMMAND = "get_performance_snapshot";
// The window's keeping of unsaved text, beside the call order too: a mirror never waits for a
// long command.
export const KEPT_TEXT_ENDPOINT = "/ipc/kept";

export type Invoke = <T = unknown>(command: string, args?: Record<string, unknown>) => Promise<T>;

function parseBody(text: string): unknown {
  if (text === "") return null;
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

export function createInvoke(fetchImpl: Fetch, endpoint: string = IPC_ENDPOINT): Invoke {
  return async <T>(command: string, args: Record<string, unknown> = {}): Promise<T> => {
    const response = await fetchImpl(endpoint, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ command, args }),
    });
    const text = await response.text();
    const value = parseBody(text);
    if (response.ok) {
      if (value === undefined) {
        throw `Tellwick received an unreadable answer to ${command}.`;
      }
      return value as T;
    }
    // A rejection that is not JSON is passed on as the plain text it is.
    throw value === undefined ? text : value;
  };
}

// Calls of the page not yet answered, the snapshot poll's own left out: while one is out, the
// shell looks at the snapshot more often, so a wait on another writer is told soon.
let unanswered = 0;
export function callsUnanswered(): number {
  return unanswered;
}

export const invoke: Invoke = async (command, args) => {
  const counted = command !== UNORDERED_COMMAND;
  if (counted) unanswered++;
  try {
    const endpoint = counted ? IPC_ENDPOINT : UNORDERED_ENDPOINT;
    return await createInvoke((input, init) => fetch(input, init), endpoint)(command, args);
  } finally {
    if (counted) unanswered--;
  }
};

const UNEXPECTED = "Tellwick hit an unexpected error.";

// The text a view shows for any caught failure.
export function failureText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error !== null && typeof error === "object") {
    const message = (error as { message?: unknown }).message;
    if (typeof message === "string") return message;
    try {
      const text = JSON.stringify(error);
      if (typeof text === "string") return text;
    } catch {
      // fall through to the generic text
    }
    return String(error);
  }
  return UNEXPECTED;
}

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  directory?: boolean;
  multiple?: boolean;
  defaultPath?: string;
  title?: string;
  filters?: DialogFilter[];
}

// None when cancelled, one path for a single choice, a list for several.
export type OpenDialogAnswer = string | string[] | null;

export function openDialog(options: OpenDialogOptions, call: Invoke = invoke): Promise<OpenDialogAnswer> {
  const sent: OpenDialogOptions = { ...options };
  if (sent.defaultPath === undefined || sent.defaultPath === null) delete sent.defaultPath;
  return call<OpenDialogAnswer>("plugin:dialog|open", { options: sent });
}

export function closeWindow(call: Invoke = invoke): Promise<void> {
  return call<null>("plugin:window|close", { label: "main" }).then(() => undefined);
}

// What the window keeps of the page's unsaved text (the editors' kept drafts) for a page that
// starts again; memory only, in the window, for its life.
export function keepUnsavedText(drafts: Record<string, unknown>, call: Invoke = keptTextCall): Promise<void> {
  return call<null>("keep_unsaved_text", { drafts }).then(() => undefined);
}

export function keptUnsavedText(call: Invoke = keptTextCall): Promise<Record<string, unknown>> {
  return call<{ drafts?: Record<string, unknown> } | null>("kept_unsaved_text", {}).then((answer) => answer?.drafts ?? {});
}

const keptTextCall: Invoke = (command, args) =>
  createInvoke((input, init) => fetch(input, init), KEPT_TEXT_ENDPOINT)(command, args);
