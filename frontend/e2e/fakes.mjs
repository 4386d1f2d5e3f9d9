// Small fake servers on 127.0.0.1 that a flow starts itself.
import { createServer } from "node:http";

// A local Ollama with two installed models: GET /api/tags; POST /api/chat answers
// `chat(body)` as the message content (a post draft by default). Every request is recorded.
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
