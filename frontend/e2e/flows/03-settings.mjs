// Settings: no provider, a local Ollama (a fake on 127.0.0.1), an OpenAI key that never
// comes back, forgetting it, a refused address, the timing panel, and a damaged preferences file.
import { RELOAD_COMMANDS, assert, painted, until } from "../harness.mjs";
import { existsSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { fakeOllama } from "../fakes.mjs";

export const name = "settings";
export const needs = ["get_provider_settings"];
export const tolerates = RELOAD_COMMANDS;
const KEY = "sk-flow-secret-7f3a9c";
const NINE = [
  "clearGeminiApiKey",
  "clearOpenaiApiKey",
  "geminiApiKey",
  "geminiModelId",
  "ollamaBaseUrl",
  "ollamaModelId",
  "openaiApiKey",
  "openaiModelId",
  "selectedProviderId",
];

export async function run(t) {
  const { page, bridge } = t;
  const ollama = await fakeOllama();
  try {
    await t.open();
    await page.getByRole("button", { name: "Create vault" }).click();
    await page.locator(".shell-title", { hasText: "Home" }).waitFor();
    await page.getByRole("button", { name: /^Settings/ }).click();
    const panel = page.locator(".provider-panel");
    const selection = page.locator("#provider-selection");
    await selection.waitFor();
    await bridge.logWith((e) => e.command === "get_provider_settings", "the settings load");
    await painted(page);
    assert((await selection.inputValue()) === "none", "a fresh profile has a provider");
    assert((await panel.getByRole("button", { name: "Refresh models" }).count()) === 0, "Refresh models without provider");
    assert((await panel.locator(".provider-privacy-note").count()) === 0, "privacy note without a cloud provider");
    await page.getByText("This vault is local at ").waitFor();
    await t.shot("settings-none");
    await panel.getByRole("button", { name: "Save provider settings" }).click();
    await panel.getByRole("status").filter({ hasText: "AI execution is disabled. Provider-free Tellwick workflows remain available." }).waitFor();

    // Ollama: Refresh models saves first (nine keys), then lists; a held save shows the busy label.
    await selection.selectOption("ollama");
    await page.locator("#ollama-base-url").fill(ollama.url);
    await bridge.hold("update_provider_settings");
    await panel.getByRole("button", { name: "Refresh models" }).click();
    await panel.getByText("Saving provider settings").waitFor();
    assert(await panel.getByRole("button", { name: "Save provider settings" }).isDisabled(), "save enabled while busy");
    assert(await selection.isDisabled(), "selection enabled while busy");
    await bridge.release("update_provider_settings");
    await panel.getByRole("status").filter({ hasText: "Ollama reported 2 models." }).waitFor();
    const update = (await bridge.log()).filter((e) => e.command === "update_provider_settings").at(-1);
    assert(JSON.stringify(Object.keys(update.args.request).sort()) === JSON.stringify(NINE), "the request has not the nine keys");
    assert(update.args.request.ollamaBaseUrl === ollama.url && update.args.request.selectedProviderId === "ollama", "ollama request");
    const listing = (await bridge.log()).filter((e) => e.command === "list_provider_models").at(-1);
    assert(listing.args.providerId === "ollama", "models listed for another provider");
    await page.locator("#ollama-model").selectOption("qwen2.5:0.5b");
    await panel.getByRole("button", { name: "Save provider settings" }).click();
    await panel.getByRole("status").filter({ hasText: "Local Ollama configuration saved. Tellwick will not fall back to a cloud provider." }).waitFor();
    await t.shot("settings-ollama");
    await panel.getByRole("button", { name: "Test Ollama" }).click();
    await panel.getByRole("status").filter({ hasText: "Ollama is reachable" }).waitFor();
    assert(ollama.requests.every((r) => r === "GET /api/tags"), `the fake saw ${ollama.requests}`);

    // A refused address: the failure text, the input kept, no listing attempted.
    const listings = (await bridge.log()).filter((e) => e.command === "list_provider_models").length;
    await page.locator("#ollama-base-url").fill("http://192.0.2.1:11434");
    await panel.getByRole("button", { name: "Refresh models" }).click();
    await panel.getByRole("alert").waitFor();
    assert((await page.locator("#ollama-base-url").inputValue()) === "http://192.0.2.1:11434", "the typed address was lost");
    assert((await bridge.log()).filter((e) => e.command === "list_provider_models").length === listings, "listed after a failed save");
    // The saved model is still offered as "(saved)" once the listing is gone.
    await page.locator("#ollama-base-url").fill(ollama.url);

    // OpenAI: the key is a password field, is saved, and never comes back.
    await selection.selectOption("openai");
    const key = page.locator("#openai-api-key");
    assert((await key.getAttribute("type")) === "password", "key field is not a password field");
    assert((await key.getAttribute("autocomplete")) === "off" && (await key.getAttribute("spellcheck")) === "false", "key field completion");
    assert((await key.getAttribute("placeholder")) === "Paste API key", "placeholder without a key");
    await key.fill(`  ${KEY}  `);
    await panel.getByRole("button", { name: "Save provider settings" }).click();
    await panel.getByRole("status").filter({ hasText: "OpenAI BYOK configuration saved. Only OpenAI will be used while it is selected." }).waitFor();
    assert((await key.inputValue()) === "", "the key input was not emptied");
    assert(
      (await key.getAttribute("placeholder")) === "Saved for this user account - enter a replacement only",
      "placeholder with a saved key",
    );
    await panel.getByText("A protected key is saved locally.").waitFor();
    await t.shot("settings-openai-key");
    assert(!(await page.content()).includes(KEY), "the key is in the page");
    assert(!JSON.stringify(await bridge.log()).includes(KEY), "the key is in the bridge log");
    assert((await panel.locator(".provider-privacy-note").count()) === 1, "privacy note with a cloud provider");

    await panel.getByRole("button", { name: "Forget key on save" }).click();
    assert(await key.isDisabled(), "key field enabled while marked to forget");
    assert((await key.getAttribute("placeholder")) === "Paste API key", "placeholder while marked to forget");
    await panel.getByRole("button", { name: "Save provider settings" }).click();
    await panel.getByRole("status").filter({ hasText: "OpenAI is selected. Add and save an API key before provider-assisted work." }).waitFor();
    await panel.getByText("No saved key.").waitFor();
    const forget = (await bridge.log()).filter((e) => e.command === "update_provider_settings").at(-1);
    assert(forget.args.request.clearOpenaiApiKey === true && forget.args.request.openaiApiKey === null, "forget request");

    // Timing: the quiet polling brings the snapshot; Refresh timings asks again.
    await page.locator("#performance-heading").waitFor({ timeout: 10000 });
    const snapshots = (await bridge.log()).filter((e) => e.command === "get_performance_snapshot").length;
    await page.getByRole("button", { name: "Refresh timings" }).click();
    await until(async () => (await bridge.log()).filter((e) => e.command === "get_performance_snapshot").length > snapshots, "the refreshed timings");
    await page.getByText("Slowest recent phases").waitFor();
    await page.getByText("No completed operations yet.").waitFor();
    await t.shot("settings-timing");

    // A damaged preferences file: Settings shows the defaults and names the copy kept aside.
    const prefs = join(bridge.dir, "localappdata", "Tellwick", "preferences.json");
    writeFileSync(prefs, '{"schemaVersion": 5, "selectedProviderId": "openai",');
    await page.getByRole("button", { name: "Home", exact: true }).click();
    await page.locator(".shell-title", { hasText: "Home" }).waitFor();
    await page.getByRole("button", { name: /^Settings/ }).click();
    const note = panel.locator(".preferences-notice");
    await note.waitFor();
    const said = await note.textContent();
    assert(said.includes("could not read its settings file") && said.includes(`${prefs}.unreadable`), `the notice said: ${said}`);
    assert(existsSync(`${prefs}.unreadable`), "the damaged file was not kept aside");
    assert((await selection.inputValue()) === "none", "a damaged file did not read as the defaults");
    await t.shot("settings-damaged-preferences");
  } finally {
    await ollama.close();
  }
}
