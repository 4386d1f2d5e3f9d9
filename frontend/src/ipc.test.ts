import { describe, expect, it } from "vitest";
import { createInvoke, failureText, openDialog, type Fetch, type Invoke } from "./ipc";

function answering(status: number, body: string) {
  const calls: { input: string; init: RequestInit }[] = [];
  const fetchImpl: Fetch = async (input, init) => {
    calls.push({ input, init });
    return new Response(body, { status });
  };
  return { calls, fetchImpl };
}

describe("invoke", () => {
  it("posts the command and its arguments as one JSON body to the endpoint", async () => {
    const { calls, fetchImpl } = answering(200, '"/opt/tellwick"');
    const invoke = createInvoke(fetchImpl, "/ipc");
    await invoke("open_vault", { path: "/v" });
    await invoke("get_default_vault_root");
    expect(calls.map((c) => c.input)).toEqual(["/ipc", "/ipc"]);
    expect(calls.every((c) => c.init.method === "POST")).toBe(true);
    expect(JSON.parse(String(calls[0].init.body))).toEqual({ command: "open_vault", args: { path: "/v" } });
    // A command without arguments still sends an empty object.
    expect(JSON.parse(String(calls[1].init.body))).toEqual({ command: "get_default_vault_root", args: {} });
  });

  const resolved: [string, number, string, unknown][] = [
    ["text result", 200, '"/opt/tellwick"', "/opt/tellwick"],
    ["object result", 200, '{"name":"My Tellwick","count":2}', { name: "My Tellwick", count: 2 }],
    ["null result", 200, "null", null],
    ["empty body", 200, "", null],
  ];
  it.each(resolved)("resolves a %s", async (_label, status, body, expected) => {
    const invoke = createInvoke(answering(status, body).fetchImpl);
    await expect(invoke("x")).resolves.toEqual(expected);
  });

  const rejected: [string, number, string, unknown][] = [
    ["error payload", 400, '{"code":"not_a_vault","message":"Not a vault.","detail":null}',
      { code: "not_a_vault", message: "Not a vault.", detail: null }],
    ["JSON string", 400, '"Command nope not found"', "Command nope not found"],
    ["plain text that is not JSON", 404, "Not Found", "Not Found"],
    ["unreadable success body", 200, "{oops", "Tellwick received an unreadable answer to x."],
  ];
  it.each(rejected)("rejects with the %s", async (_label, status, body, expected) => {
    const invoke = createInvoke(answering(status, body).fetchImpl);
    await expect(invoke("x")).rejects.toEqual(expected);
  });

  it("passes a transport failure on unchanged", async () => {
    const broken = new TypeError("Load failed");
    const invoke = createInvoke(async () => {
      throw broken;
    });
    await expect(invoke("x")).rejects.toBe(broken);
  });
});

describe("failureText", () => {
  const cases: [string, unknown, string][] = [
    ["a text", "Tellwick only opens approved external links in the system browser.",
      "Tellwick only opens approved external links in the system browser."],
    ["an error payload", { code: "io_error", message: "Disk full.", detail: "ENOSPC" }, "Disk full."],
    ["an Error", new Error("Load failed"), "Load failed"],
    ["an object without a text message", { code: 7, message: 3 }, '{"code":7,"message":3}'],
    ["undefined", undefined, "Tellwick hit an unexpected error."],
    ["null", null, "Tellwick hit an unexpected error."],
    ["a number", 42, "Tellwick hit an unexpected error."],
  ];
  it.each(cases)("for %s", (_label, error, expected) => {
    expect(failureText(error)).toBe(expected);
  });
});

describe("openDialog", () => {
  function recording() {
    const sent: { command: string; args?: Record<string, unknown> }[] = [];
    const call: Invoke = async <T>(command: string, args?: Record<string, unknown>) => {
      sent.push({ command, args });
      return null as T;
    };
    return { sent, call };
  }

  it("sends the options to the dialog plugin and leaves out a missing start folder", async () => {
    const { sent, call } = recording();
    await openDialog({ directory: true, multiple: false, title: "Open a Tellwick vault", defaultPath: undefined }, call);
    await openDialog({ directory: false, multiple: false, title: "Import", defaultPath: "/home/u",
      filters: [{ name: "JSON response", extensions: ["json"] }] }, call);
    expect(sent[0]).toEqual({ command: "plugin:dialog|open",
      args: { options: { directory: true, multiple: false, title: "Open a Tellwick vault" } } });
    expect(sent[0].args?.options).not.toHaveProperty("defaultPath");
    expect(sent[1].args?.options).toMatchObject({ defaultPath: "/home/u",
      filters: [{ name: "JSON response", extensions: ["json"] }] });
  });
});
