// The test bridge refuses what a stray local process or a broken client sends: no command runs
// without the run's token, a malformed or repeated Content-Length, a missing or repeated Host
// and a head over 64 KiB are answered 400, and the bridge keeps serving after each.
import { connect } from "node:net";
import { TOKEN_HEADER, assert } from "../harness.mjs";

export const name = "bridge-requests";

// Sends `raw` as it is and resolves with the status of the answer (0 when the bridge closed
// without one); a refusal may come before the whole request is written.
function rawStatus(url, raw) {
  const { port } = new URL(url);
  return new Promise((resolve, reject) => {
    const socket = connect({ host: "127.0.0.1", port: Number(port) });
    let answer = "";
    const timer = setTimeout(() => {
      socket.destroy();
      reject(new Error(`no answer to ${JSON.stringify(raw.slice(0, 60))}`));
    }, 20000);
    socket.on("data", (chunk) => (answer += chunk));
    socket.on("error", () => undefined);
    socket.on("close", () => {
      clearTimeout(timer);
      const m = /^HTTP\/1\.1 (\d{3}) /.exec(answer);
      resolve(m ? Number(m[1]) : 0);
    });
    socket.on("connect", () => socket.write(raw, () => socket.end()));
  });
}

export async function run(t) {
  const { bridge } = t;
  await t.open();
  const host = new URL(bridge.url).host;
  const token = `${TOKEN_HEADER}: ${bridge.token}\r\n`;
  const call = JSON.stringify({ command: "get_default_vault_root", args: {} });
  const post = (headers, body = call) => `POST /ipc HTTP/1.1\r\n${headers}\r\n${body}`;
  const good = `Host: ${host}\r\n${token}Content-Type: application/json\r\nContent-Length: ${Buffer.byteLength(call)}\r\n`;
  const cases = [
    ["a well-formed call", post(good), 200],
    ["no token", post(`Host: ${host}\r\nContent-Length: ${call.length}\r\n`), 403],
    ["a wrong token", post(`Host: ${host}\r\n${TOKEN_HEADER}: ${"0".repeat(32)}\r\nContent-Length: ${call.length}\r\n`), 403],
    ["a page without the token", `GET /index.html HTTP/1.1\r\nHost: ${host}\r\n\r\n`, 403],
    ["Content-Length: abc", post(`Host: ${host}\r\n${token}Content-Length: abc\r\n`), 400],
    ["a negative Content-Length", post(`Host: ${host}\r\n${token}Content-Length: -1\r\n`), 400],
    ["a Content-Length with a sign", post(`Host: ${host}\r\n${token}Content-Length: +${call.length}\r\n`), 400],
    ["a Content-Length past 64 bits", post(`Host: ${host}\r\n${token}Content-Length: 99999999999999999999999\r\n`), 400],
    ["an empty Content-Length", post(`Host: ${host}\r\n${token}Content-Length:\r\n`), 400],
    ["two Content-Length headers", post(`${good}Content-Length: ${call.length}\r\n`), 400],
    ["chunked transfer", post(`Host: ${host}\r\n${token}Transfer-Encoding: chunked\r\n`, `${call.length.toString(16)}\r\n${call}\r\n0\r\n\r\n`), 400],
    ["no Host", post(`${token}Content-Length: ${call.length}\r\n`), 400],
    ["two Host headers", post(`Host: ${host}\r\n${good}`), 400],
    ["a header line without a colon", post(`${good}Broken header\r\n`), 400],
    ["a head over 64 KiB", post(`${good}X-Padding: ${"a".repeat(70 * 1024)}\r\n`), 400],
    // A header line that never ends: the bridge answers once its cap is reached, without waiting for the rest.
    ["an endless header line", `POST /ipc HTTP/1.1\r\nHost: ${host}\r\n${token}X-Padding: ${"a".repeat(4 * 1024 * 1024)}`, 400],
    ["a well-formed call after them", post(good), 200],
  ];
  const wrong = [];
  for (const [what, raw, expected] of cases) {
    const status = await rawStatus(bridge.url, raw);
    if (status !== expected) wrong.push(`${what}: ${status} (expected ${expected})`);
  }
  assert(wrong.length === 0, `the bridge answered ${wrong.join("; ")}`);
  assert(bridge.child.exitCode === null, "the bridge ended");
}
