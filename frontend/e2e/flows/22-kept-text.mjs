// Unsaved text outlives the page: what the editors hold is mirrored to the window (here the test
// bridge, which keeps it as the window does), so a reload brings it back in Capture, Privacy's
// canonical name and the Post title and says "Tellwick's page restarted; your unsaved text was
// kept.", in the view the user was in; Ctrl+Z and Ctrl+Shift+Z undo and redo typing, also after the text came back; the
// canonical name is kept across a view switch too; each unsaved-text question makes its safe
// choice the primary one; after a Check whose public-safe form differs, Posts shows that title
// and text read-only below the notice that speaks of them; a field kept from change by a command
// says so.
import { join } from "node:path";
import { RELOAD_COMMANDS, TOKEN_HEADER, assert, storageIsEmpty, until } from "../harness.mjs";
import { writeMarkdown } from "../fixtures.mjs";
import { callOk, confirmAllReviews, employerPostVault } from "../posts-setup.mjs";

export const name = "kept-text";
export const needs = [...RELOAD_COMMANDS, "list_posts", "get_post_lineage", "lint_draft", "list_captures"];
export const tolerates = RELOAD_COMMANDS;

const RESTARTED = "Tellwick's page restarted; your unsaved text was kept.";
const TITLE = "What Initech Inc taught me";

export async function run(t) {
  const { page, bridge } = t;
  const call = (command, args) => callOk(bridge, command, args);
  const sent = async (command) => (await bridge.log()).filter((e) => e.command === command);
  const box = (name) => page.getByRole("textbox", { name, exact: true });
  const nav = async (label) => {
    await page.getByRole("button", { name: label, exact: true }).click();
    await page.locator(".shell-title", { hasText: label }).waitFor();
  };
  // What the bridge keeps for the page that starts next.
  const keptNow = async () => {
    const response = await fetch(`${bridge.url}/ipc/kept`, {
      method: "POST",
      headers: { [TOKEN_HEADER]: bridge.token, "Content-Type": "application/json" },
      body: JSON.stringify({ command: "kept_unsaved_text", args: {} }),
    });
    assert(response.ok, `the bridge did not answer the kept text: ${response.status}`);
    return (await response.json()).drafts;
  };
  // The page comes back in the view it was in.
  const reloadKept = async (key, value) => {
    await until(async () => JSON.stringify((await keptNow())[key]) === JSON.stringify(value), `${key} to reach the window`);
    const view = await page.locator(".shell-title").textContent();
    await until(async () => ((await keptNow())["@view"]?.view ?? "home") === view.toLowerCase(), "the view to reach the window");
    await page.reload();
    await page.getByRole("status").filter({ hasText: RESTARTED }).waitFor();
    const back = await page.locator(".shell-title").textContent();
    assert(back === view, `the page came back in ${back}, not in ${view}`);
  };
  const ctrl = (key) => page.keyboard.press(`Control+${key}`);

  const vaultPath = await employerPostVault(t, TITLE, "Weekly releases kept Initech Inc honest about scope.");
  // Names in a note wait for review in Privacy.
  const notes = join(bridge.dir, "project-notes.md");
  writeMarkdown(notes, "At Northwind Traders I led the rollout of Falcon with Priya Raman.\n");
  await call("import_source", { vaultPath, sourcePath: notes, sourceType: "other" });
  await page.reload();
  await page.locator(".shell-title", { hasText: "Home" }).waitFor();
  assert((await page.getByText(RESTARTED).count()) === 0, "a page with nothing typed said it kept text");

  // Privacy's canonical name: kept across a view switch and a reload.
  await nav("Privacy");
  const canonical = box("Canonical name");
  await canonical.waitFor();
  const matched = await canonical.inputValue();
  await canonical.fill("Initech Incorporated");
  await nav("Home");
  await nav("Privacy");
  assert((await canonical.inputValue()) === "Initech Incorporated", `the canonical name came back as ${await canonical.inputValue()}`);
  const [review] = await call("list_entity_reviews", { vaultPath, pendingOnly: true });
  await reloadKept(`privacy:${review.reviewItemId}`, "Initech Incorporated");
  await nav("Privacy");
  assert((await canonical.inputValue()) === "Initech Incorporated", "the canonical name was lost in the reload");
  await canonical.fill(matched);
  await confirmAllReviews(page, bridge);

  // Capture: undo and redo of typing, the text kept through a reload, and undo after it came back.
  await nav("Capture");
  const capture = box("Capture text");
  // Each insertion is one step to undo, whatever the browser's grouping of typed keys.
  await capture.click();
  await page.keyboard.insertText("Cut onboarding to four days");
  await ctrl("z");
  assert((await capture.inputValue()) === "", `Ctrl+Z in Capture gave ${await capture.inputValue()}`);
  await ctrl("Shift+z");
  assert((await capture.inputValue()) === "Cut onboarding to four days", `Ctrl+Shift+Z gave ${await capture.inputValue()}`);
  await reloadKept("capture:text", "Cut onboarding to four days");
  await t.shot("kept-restarted");
  await nav("Capture");
  assert((await capture.inputValue()) === "Cut onboarding to four days", "the capture text was lost in the reload");
  await capture.click();
  await page.keyboard.press("End");
  await page.keyboard.insertText(" for new hires");
  await ctrl("z");
  assert((await capture.inputValue()) === "Cut onboarding to four days", `Ctrl+Z after the restart gave ${await capture.inputValue()}`);
  await ctrl("Shift+z");
  assert((await capture.inputValue()) === "Cut onboarding to four days for new hires", "Ctrl+Shift+Z after the restart redid nothing");
  assert(await storageIsEmpty(page), "typed text reached browser storage");

  // The Post title: undo and redo, kept through a reload.
  await nav("Posts");
  const title = box("Post title");
  await title.waitFor();
  await title.click();
  await page.keyboard.press("End");
  await page.keyboard.insertText(" again");
  await ctrl("z");
  assert((await title.inputValue()) === TITLE, `Ctrl+Z in the Post title gave ${await title.inputValue()}`);
  await ctrl("Shift+z");
  assert((await title.inputValue()) === `${TITLE} again`, "Ctrl+Shift+Z redid nothing in the Post title");
  await until(async () => (await keptNow())["posts:edit"]?.title === `${TITLE} again`, "the post title to reach the window");
  await page.reload();
  await page.getByRole("status").filter({ hasText: RESTARTED }).waitFor();
  await page.locator(".shell-title", { hasText: "Posts" }).waitFor();
  await nav("Posts");
  await title.waitFor();
  await until(async () => (await title.inputValue()) === `${TITLE} again`, "the post title after the reload");

  // Each unsaved-text question offers keeping the text as its primary choice.
  await page.getByRole("button", { name: "Exit Tellwick" }).click();
  const postPrompt = page.getByRole("alertdialog", { name: "This Post has unsaved text." });
  await postPrompt.waitFor();
  assert((await postPrompt.locator("button.primary").allTextContents()).join("|").trim() === "Keep editing", "the Post's question does not make Keep editing primary");
  await postPrompt.getByRole("button", { name: "Keep editing" }).click();
  // The text that came back is where undo starts: the saved title is typed back.
  await title.fill(TITLE);
  await page.getByRole("button", { name: "Exit Tellwick" }).click();
  const question = page.getByRole("alertdialog", { name: "Unsaved text will be lost." });
  await question.waitFor();
  assert((await question.locator("button.primary").allTextContents()).join("|").trim() === "Keep editing", "the exit question does not make Keep editing primary");
  await question.getByRole("button", { name: "Keep editing" }).click();

  // Check: the public-safe title and text it speaks of are shown read-only beside Load safe text.
  await page.getByRole("button", { name: "Check writing rules and privacy" }).click();
  await page.getByRole("status").filter({ hasText: "A different public-safe version is available below." }).waitFor();
  const safe = page.getByRole("group", { name: "Public-safe version" });
  await safe.waitFor();
  const answers = (await sent("transform_confidentiality_for_public_use")).slice(-2).map((e) => e.answer.publicSafeText);
  const shownTitle = await safe.getByRole("textbox", { name: "Public-safe title" }).inputValue();
  const shownText = await safe.getByRole("textbox", { name: "Public-safe text" }).inputValue();
  assert(answers.includes(shownTitle) && answers.includes(shownText), `the safe version shows ${shownTitle} / ${shownText}, not ${answers}`);
  assert(!shownTitle.includes("Initech"), `the public-safe title names the employer: ${shownTitle}`);
  for (const field of ["Public-safe title", "Public-safe text"]) {
    assert(await safe.getByRole("textbox", { name: field }).evaluate((el) => el.readOnly), `${field} can be edited`);
  }
  await page.getByRole("group", { name: "Challenge results" }).getByRole("button", { name: "Load safe text" }).waitFor();
  await t.shot("kept-safe-version");

  // A field kept from change by a running command says so at the field.
  await nav("Capture");
  await bridge.hold("create_capture_source");
  await page.getByRole("button", { name: "Save capture" }).click();
  const note = page.locator(".capture-input .readonly-note");
  await note.waitFor();
  assert((await note.textContent()) === "Read-only while saving", `the capture field says ${await note.textContent()}`);
  await t.shot("kept-readonly-note");
  await bridge.release("create_capture_source");
  await note.waitFor({ state: "detached" });
  await until(async () => !("capture:text" in (await keptNow())), "the saved capture to leave the window's copy");
}
