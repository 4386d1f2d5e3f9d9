// Small fake servers on 127.0.0.1 that a flow starts itself.
import { spawn } from "node:child_process";
import { writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { createServer as createTcpServer } from "node:net";
import { join } from "node:path";

// A local Ollama with two installed models: GET /api/tags; POST /api/chat answers
// `chat(body)` as the message content (a post draft by default), or for a model it does not
// have Ollama's own 404. Every request is recorded.
const INSTALLED = ["llama3.2:3b", "qwen2.5:0.5b"];
export async function fakeOllama(chat = () => ({ title: "Release cadence", draftText: DRAFT })) {
  const requests = [];
  const bodies = [];
  const server = createServer(async (req, res) => {
    requests.push(`${req.method} ${req.url}`);
    if (req.method === "POST" && req.url === "/api/chat") {
      let text = "";
      for await (const chunk of req) text += chunk;
      const body = JSON.parse(text);
      bodies.push(body);
      if (!INSTALLED.includes(body.model)) {
        res.writeHead(404, { "Content-Type": "application/json; charset=utf-8" });
        res.end(JSON.stringify({ error: `model "${body.model}" not found, try pulling it first` }));
        return;
      }
      res.writeHead(200, { "Content-Type": "application/json" });
      res.end(JSON.stringify({ model: body.model, message: { role: "assistant", content: JSON.stringify(chat(body)) }, done: true }));
      return;
    }
    if (req.method === "GET" && req.url === "/api/tags") {
      res.writeHead(200, { "Content-Type": "application/json" });
      res.end(
        JSON.stringify({
          models: [
            { name: "llama3.2:3b", model: "llama3.2:3b", size: 1, details: { parameter_size: "3.2B", quantization_level: "Q4_K_M" } },
            { name: "qwen2.5:0.5b", model: "qwen2.5:0.5b", size: 1, details: { parameter_size: "494M" } },
          ],
        }),
      );
      return;
    }
    res.writeHead(404);
    res.end();
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  return { url: `http://127.0.0.1:${port}`, requests, bodies, close: () => new Promise((r) => server.close(r)) };
}

export const DRAFT =
  "Our release train used to leave every six weeks. We moved to weekly releases by splitting the test suite by risk, " +
  "letting each team own its deploy window, and publishing a one-page change note every Friday. Lead time fell and " +
  "support tickets after releases went down. The hardest part was not the pipeline but the habits around it: " +
  "people had to trust that a small change shipped on Tuesday would not wait for a large one planned for next month, " +
  "and product managers had to learn to slice their plans into pieces that could ship alone. We kept a short list of " +
  "what we stopped doing, which mattered as much as what we started, and we read it aloud at every retrospective. The lesson: cadence is a product decision, not a tooling one.";

// The Voice Evidence ids a voice-analysis request carries, in the order it lists them.
export function analysedIds(body) {
  const text = body.messages.map((m) => m.content).join("\n");
  return [...new Set([...text.matchAll(/"voiceEvidenceId":\s*"([^"]+)"/g)].map((m) => m[1]))];
}

// A voice-analysis answer: `traits` and `rules` are [name, text] pairs, each citing every analysed record.
export function voiceSuggestions(traits, rules) {
  return (body) => {
    const evidenceIds = analysedIds(body);
    return {
      proposals: traits.map(([name, value]) => ({ name, value, evidenceIds, rationale: `Seen in ${evidenceIds.length} samples.` })),
      ruleProposals: rules.map(([name, instruction]) => ({ name, instruction, evidenceIds, rationale: "Recurs in every sample." })),
    };
  };
}
// A loopback port that nothing listens on (bound once, then released).
export function freePort() {
  return new Promise((resolve, reject) => {
    const server = createTcpServer();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// The discovery sources' fake (build/tw_fake_feed) on 127.0.0.1:`port`: every GET of a route's
// path answers its status and body. `stop()` ends it and gives the request lines it saw.
export function fakeFeed(buildDir, port, routes, dir) {
  const file = join(dir, `feed-routes-${port}.json`);
  writeFileSync(file, JSON.stringify(routes));
  return new Promise((resolve, reject) => {
    const child = spawn(join(buildDir, "tw_fake_feed"), [String(port), file], { stdio: ["ignore", "pipe", "pipe"] });
    let out = "";
    let err = "";
    let listening = false;
    const ended = new Promise((r) => child.on("exit", r));
    child.stderr.on("data", (chunk) => (err += chunk));
    child.stdout.on("data", (chunk) => {
      out += chunk;
      if (!listening && /listening http:\/\/127\.0\.0\.1:\d+\n/.test(out)) {
        listening = true;
        resolve({
          stop: async () => {
            child.kill("SIGTERM");
            await ended;
            return out.split("\n").slice(1).filter(Boolean);
          },
        });
      }
    });
    child.on("exit", (code) => {
      if (!listening) reject(new Error(`fake feed ended with ${code}: ${err}`));
    });
  });
}

// An RSS channel of [title, link, hours ago] items.
export function rss(items) {
  const now = Date.now();
  const entries = items.map(
    ([title, link, hours]) =>
      `<item><title>${title}</title><link>${link}</link><description>About ${title}</description>` +
      `<pubDate>${new Date(now - hours * 3600e3).toUTCString()}</pubDate></item>`,
  );
  return `<?xml version="1.0"?><rss><channel><title>c</title>${entries.join("")}</channel></rss>`;
}

export const hoursAgo = (h) => new Date(Date.now() - h * 3600e3).toISOString();
