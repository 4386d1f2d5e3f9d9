// Small fake servers on 127.0.0.1 that a flow starts itself.
import { createServer } from "node:http";

// A local Ollama with two installed models: GET /api/tags. Every request is recorded.
export async function fakeOllama() {
  const requests = [];
  const server = createServer((req, res) => {
    requests.push(`${req.method} ${req.url}`);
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
  return { url: `http://127.0.0.1:${port}`, requests, close: () => new Promise((r) => server.close(r)) };
}
