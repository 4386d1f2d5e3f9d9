// Failures forced the way a user meets them, each reaching the page as a sentence: another writer
// holding the vault's lock through an import (the overlay names the wait, then the answer says
// another operation is writing), a corrupt Word document and a text file named .pdf (a warning
// with the extraction's reason and a retry), and Ollama not running (a loopback port nothing
// listens on) for a generation and the Settings test. While each long operation runs, nothing
// can start it a second time. (Discovery with no feed server answering is the discovery flow's.)
import { spawn, spawnSync } from "node:child_process";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { RELOAD_COMMANDS, assert, until } from "../harness.mjs";
import { freePort } from "../fakes.mjs";
import { writeMarkdown } from "../fixtures.mjs";
import { postsVault } from "../posts-setup.mjs";

export const name = "failures";
export const needs = [...RELOAD_COMMANDS, "list_topics", "list_posts", "get_provider_settings"];

const LOCK_WAIT = "Waiting for another Tellwick operation to finish writing to this vault";
const BUSY = "Another Tellwick operation is still writing to this vault. Try again.";

export async function prepare() {
  return { ollamaPort: await freePort() };
}

const imports = async (bridge, path) => (await bridge.log()).filter((e) => e.command === "import_source" && e.args.sourcePath === path);

// The import of `path` answered `count` times, its last answer.
async function importAnswer(bridge, path, count) {
  await until(async () => (await imports(bridge, path)).length >= count, `import ${count} of ${path}`);
  const all = await imports(bridge, path);
  assert(all.length === count, `${all.length} imports of ${path}, ${count} expected`);
  return all.at(-1);
}

// Another process holding the vault's write lock, as a second Tellwick writing would.
async function holdLock(vaultPath) {
  const file = join(vaultPath, ".tellwick", "vault.lock");
  const holder = spawn("flock", ["--exclusive", "--no-fork", file, "sleep", "120"], { stdio: "ignore" });
  const ended = new Promise((resolve) => holder.on("exit", resolve));
  await until(() => spawnSync("flock", ["--nonblock", file, "true"]).status !== 0, "the other writer to take the lock", 10000);
  return async () => {
    holder.kill("SIGTERM");
    await ended;
  };
}

export async function run(t) {
  const { page, bridge } = t;
  const dead = `http://127.0.0.1:${t.prepared.ollamaPort}`;
  const { vaultPath } = await postsVault(t, { topics: ["Release cadence"], ollamaUrl: dead });
  const nav = async (view) => {
    await page.getByRole("button", { name: view, exact: true }).click();
    await page.locator(".shell-title", { hasText: view }).waitFor();
  };
  const importButton = page.getByRole("button", { name: "Import", exact: true });
  await nav("Sources");

  // Another writer holds the lock: the overlay says what the import waits for, the page takes no
  // second press, and the answer comes as the sentence of a busy vault.
  const notes = join(bridge.dir, "notes.md");
  writeMarkdown(notes, "# Notes\n\nWeekly releases cut the support queue by a third.\n");
  const release = await holdLock(vaultPath);
  try {
    await bridge.dialog(notes);
    await importButton.click();
    await page.getByRole("status").filter({ hasText: LOCK_WAIT }).waitFor({ timeout: 20000 });
    assert(await page.locator(".shell-main-area").evaluate((el) => el.inert), "the page takes presses during the lock wait");
    await importButton.click({ force: true, timeout: 2000 }).catch(() => undefined);
    await t.shot("failure-lock-wait");
    const busy = await importAnswer(bridge, notes, 1);
    assert(!busy.ok && busy.answer.code === "vault_busy", `the import answered ${JSON.stringify(busy.answer)}`);
    await page.getByRole("alert").filter({ hasText: BUSY }).waitFor();
    await t.shot("failure-lock-busy");
  } finally {
    await release();
  }
  // Once the other writer is done, the same import goes through.
  await bridge.dialog(notes);
  await importButton.click();
  const done = await importAnswer(bridge, notes, 2);
  assert(done.ok, `the import after the lock answered ${JSON.stringify(done.answer)}`);
  await page.locator(".source-row").first().waitFor();

  // Files whose text cannot be read: a warning with the reason, and the retry imports again.
  const broken = join(bridge.dir, "broken.docx");
  writeFileSync(broken, "PK\u0003\u0004 not a whole Word document");
  const pretend = join(bridge.dir, "plain-notes.pdf");
  writeFileSync(pretend, "Plain text notes saved under a PDF name.\n");
  for (const [path, what] of [
    [broken, "docx"],
    [pretend, "pdf"],
  ]) {
    await bridge.dialog(path);
    await importButton.click();
    const first = await importAnswer(bridge, path, 1);
    const reason = first.answer.source?.extractionError?.trim();
    assert(first.ok && first.answer.source?.extractionStatus === "failed" && reason, `the ${what} import answered ${JSON.stringify(first.answer)}`);
    const warning = page.locator(".feedback.warning");
    await warning.filter({ hasText: `The file was copied into the vault, but its text could not be read: ${reason}` }).waitFor();
    assert((await page.locator(".feedback.notice").count()) === 0, `the failed ${what} extraction reads as a success`);
    await t.shot(`failure-bad-${what}`);
    await warning.getByRole("button", { name: "Retry the text extraction" }).click();
    const again = await importAnswer(bridge, path, 2);
    assert(again.ok && again.answer.source?.sourceId === first.answer.source.sourceId, `the ${what} retry answered ${JSON.stringify(again.answer)}`);
    // The retry says that it ran and failed again, with the reason.
    await warning.filter({ hasText: `The text extraction ran again and failed again: ${reason}` }).waitFor();
  }

  // Ollama not running: Generate, held, cannot be pressed again; its answer is a sentence.
  await nav("Posts");
  const generate = page.getByRole("button", { name: "Generate a draft from the selected Topic" });
  await page.locator('button[aria-label="Generate a draft from the selected Topic"]:not([disabled])').waitFor();
  await bridge.hold("generate_post_from_topic");
  await generate.click();
  await page.getByRole("status").filter({ hasText: "Generating post..." }).waitFor();
  assert(await generate.isDisabled(), "Generate can be pressed while a draft is generated");
  await bridge.release("generate_post_from_topic");
  const generated = (await bridge.logWith((e) => e.command === "generate_post_from_topic", "the generation")).filter((e) => e.command === "generate_post_from_topic");
  assert(generated.length === 1 && !generated[0].ok, `generations ${JSON.stringify(generated.map((e) => e.answer))}`);
  const refused = generated[0].answer.message;
  assert(/^[A-Z].*\.$/s.test(refused ?? ""), `the generation failed without a sentence: ${JSON.stringify(generated[0].answer)}`);
  await page.getByRole("alert").filter({ hasText: refused }).waitFor();
  await t.shot("failure-ollama-generate");

  // The Settings test of the same address says so too.
  await page.getByRole("button", { name: /^Settings/ }).click();
  const panel = page.locator(".provider-panel");
  await page.locator("#ollama-base-url").waitFor();
  assert((await page.locator("#ollama-base-url").inputValue()) === dead, "the stored Ollama address is not in the form");
  await panel.getByRole("button", { name: "Test Ollama" }).click();
  const tested = (await bridge.logWith((e) => e.command === "test_provider_connection", "the Ollama test")).filter(
    (e) => e.command === "test_provider_connection",
  ).at(-1);
  assert(!tested.ok, `the test of a dead address answered ${JSON.stringify(tested.answer)}`);
  await panel.getByRole("alert").filter({ hasText: tested.answer.message }).waitFor();
  await t.shot("failure-ollama-settings");
}
