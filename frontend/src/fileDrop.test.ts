import { describe, expect, it } from "vitest";
import { carriesFiles, refuseFileDrops } from "./fileDrop";

const carried = (data: Record<string, string>, extra: string[] = []) => ({
  types: [...extra, ...Object.keys(data)],
  getData: (format: string) => data[format] ?? "",
});

describe("a dropped file", () => {
  it.each([
    ["files from a file manager", carried({ "text/uri-list": "file:///home/ada/notes.md" }, ["Files"]), true],
    ["files without their addresses", carried({}, ["Files"]), true],
    ["addresses only, with a comment line", carried({ "text/uri-list": "# dragged\r\nfile:///home/ada/a.md\r\nfile:///home/ada/b.md\r\n" }), true],
    ["a path given as plain text address", carried({ "text/plain": "file:///home/ada/notes.md" }), true],
    ["a web link", carried({ "text/uri-list": "https://example.com/post", "text/plain": "https://example.com/post" }), false],
    ["a file address among web links", carried({ "text/uri-list": "file:///a.md\nhttps://example.com" }), false],
    ["selected text", carried({ "text/plain": "Cut onboarding to four days" }), false],
    ["text that names a file", carried({ "text/plain": "see file:///a.md" }), false],
    ["nothing", null, false],
  ])("%s", (_, data, files) => {
    expect(carriesFiles(data)).toBe(files);
  });

  it("is stopped before a field takes it and told; a text drop is left to the field", () => {
    const handlers = new Map<string, (event: Event) => void>();
    const target = {
      addEventListener: (type: string, run: (event: Event) => void, capture: boolean) => {
        expect(capture).toBe(true);
        handlers.set(type, run);
      },
      removeEventListener: (type: string) => void handlers.delete(type),
    } as unknown as EventTarget;
    let told = 0;
    const stop = refuseFileDrops(target, () => told++);
    const event = (dataTransfer: unknown) => {
      const e = { dataTransfer, prevented: false, stopped: false } as unknown as Event & { prevented: boolean; stopped: boolean };
      e.preventDefault = () => void (e.prevented = true);
      e.stopPropagation = () => void (e.stopped = true);
      return e;
    };
    const over = event(carried({}, ["Files"]));
    handlers.get("dragover")!(over);
    expect(over.prevented).toBe(true);
    const fileDrop = event(carried({ "text/uri-list": "file:///home/ada/notes.md" }, ["Files"]));
    handlers.get("drop")!(fileDrop);
    expect([fileDrop.prevented, fileDrop.stopped, told]).toEqual([true, true, 1]);
    const textDrop = event(carried({ "text/plain": "a line" }));
    handlers.get("dragover")!(textDrop);
    handlers.get("drop")!(textDrop);
    expect([textDrop.prevented, textDrop.stopped, told]).toEqual([false, false, 1]);
    stop();
    expect(handlers.size).toBe(0);
  });
});
