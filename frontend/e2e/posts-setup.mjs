// What the Posts flows share: a vault made through the landing page, Topics written through the
// real command, and Ollama (a fake, or an address nothing answers on) as the selected provider.
import { join } from "node:path";
import { assert, until } from "./harness.mjs";
import { writeMarkdown } from "./fixtures.mjs";

// The nine keys of a provider-settings update, Ollama selected.
export const ollamaSettings = (url, model = "llama3.2:3b") => ({
  selectedProviderId: "ollama",
  ollamaBaseUrl: url,
  ollamaModelId: model,
  openaiModelId: null,
  openaiApiKey: null,
  clearOpenaiApiKey: false,
  geminiModelId: null,
  geminiApiKey: null,
  clearGeminiApiKey: false,
});

// A flow's own call through the bridge, its answer's value; fails the flow on a rejection.
export async function callOk(bridge, command, args) {
  const answer = await bridge.call(command, args);
  assert(answer.ok, `${command}: ${JSON.stringify(answer.value)}`);
  return answer.value;
}

export const createTopic = (bridge, vaultPath, title, summary = `${title} as a product choice.`) =>
  callOk(bridge, "create_topic", {
    vaultPath,
    request: { title, summary, timingClass: "evergreen", relevantUntil: null, timelyNote: null },
  });

// Opens the window, creates a vault from the landing page and waits for Home; then writes the
// Topics and, with `ollamaUrl`, selects Ollama there. Answers the vault's folder.
export async function postsVault(t, { topics = [], ollamaUrl = null, model = "llama3.2:3b" } = {}) {
  const { page, bridge } = t;
  await t.open();
  await page.getByRole("button", { name: "Create vault" }).click();
  await page.locator(".shell-title", { hasText: "Home" }).waitFor();
  const created = (await bridge.log()).filter((e) => e.command === "create_vault_in_parent").at(-1);
  assert(created?.ok, "the landing page created no vault");
  const vaultPath = created.answer.path;
  const made = [];
  for (const topic of topics) made.push(await createTopic(bridge, vaultPath, topic.title ?? topic, topic.summary));
  if (ollamaUrl) await callOk(bridge, "update_provider_settings", { request: ollamaSettings(ollamaUrl, model) });
  return { vaultPath, topics: made };
}

// A vault whose resume names the employer "Initech Inc" in a role heading (its review waits in
// Privacy) and one working Post with TITLE and TEXT; the page is reloaded on Home to see them.
export async function employerPostVault(t, title, text) {
  const { page, bridge } = t;
  const { vaultPath } = await postsVault(t);
  const resume = join(bridge.dir, "resume.md");
  writeMarkdown(resume, "Work Experience\nSenior Analyst | Initech Inc, 2019 - 2024\n- Cut the release planning cycle from six weeks to one\n");
  const imported = await callOk(bridge, "import_source", { vaultPath, sourcePath: resume, sourceType: "resume" });
  await callOk(bridge, "extract_resume_candidates", { vaultPath, sourceId: imported.source.sourceId });
  await callOk(bridge, "create_post", {
    vaultPath,
    request: { title, text, origin: "user", authorshipState: "user_authored", providerRunId: null, providerId: null, modelId: null },
  });
  await page.reload();
  await page.locator(".shell-title", { hasText: "Home" }).waitFor();
  return vaultPath;
}

// In Privacy (already open): confirms each pending review as a new entity until none is left, so
// approval waits for none.
export async function confirmAllReviews(page, bridge) {
  const decisions = async () => (await bridge.log()).filter((e) => e.command === "resolve_entity_review").length;
  const settled = page.getByText("No unresolved entity reviews");
  const confirm = page.getByRole("button", { name: "Confirm new entity" });
  for (let i = 0; i < 10; i++) {
    await settled.or(confirm).first().waitFor();
    if ((await settled.count()) > 0) break;
    const before = await decisions();
    await confirm.click();
    await until(async () => (await decisions()) > before, "a review decision");
    await page.locator(".busy-layer").waitFor({ state: "detached" });
  }
  await settled.waitFor();
}
