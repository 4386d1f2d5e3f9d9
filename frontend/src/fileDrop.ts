// Files reach a vault only through Import in Sources, where they are copied, hashed and scanned.
// A file dropped on the window would otherwise put its address (with the user's login name) into
// the text field under it, or do nothing at all elsewhere: both are refused and the window says
// where files go in.
export const FILE_DROP_NOTICE = "Tellwick does not take dropped files. To add a file, use Import in Sources.";

// What a drag carries, as the page sees it.
export interface Carried {
  types: ReadonlyArray<string>;
  getData(format: string): string;
}

// True when the drag carries files: as files, or (some file managers) only as their file: addresses.
export function carriesFiles(data: Carried | null | undefined): boolean {
  if (!data) return false;
  if (data.types.includes("Files")) return true;
  for (const format of ["text/uri-list", "text/plain"]) {
    if (!data.types.includes(format)) continue;
    const lines = data
      .getData(format)
      .split(/\r?\n/)
      .map((line) => line.trim())
      .filter((line) => line !== "" && !line.startsWith("#"));
    if (lines.length > 0 && lines.every((line) => /^file:/i.test(line))) return true;
  }
  return false;
}

// Every drop on the page is looked at before a field takes it; `told` says why nothing came in.
export function refuseFileDrops(target: EventTarget, told: () => void): () => void {
  // Accepting the drag over any part of the page lets the drop be told there too.
  const over = (event: Event) => {
    const data = (event as DragEvent).dataTransfer;
    if (data && data.types.includes("Files")) event.preventDefault();
  };
  const drop = (event: Event) => {
    if (!carriesFiles((event as DragEvent).dataTransfer)) return;
    event.preventDefault();
    event.stopPropagation();
    told();
  };
  target.addEventListener("dragover", over, true);
  target.addEventListener("drop", drop, true);
  return () => {
    target.removeEventListener("dragover", over, true);
    target.removeEventListener("drop", drop, true);
  };
}
