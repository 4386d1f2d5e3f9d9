// Sources: import Markdown, DOCX and PDF under the busy overlay, rows in answer order,
// a duplicate reused, a cancelled dialog, Seed stories on an extracted resume.
import { join } from "node:path";
import { RELOAD_COMMANDS, assert, until } from "../harness.mjs";
import { writeDocx, writeMarkdown, writePdf } from "../fixtures.mjs";

export const name = "sources";
// Rows arrive through the shell's all-or-nothing list reload.
export const needs = [...RELOAD_COMMANDS, "list_inspirations", "list_target_contexts", "list_voice_source_candidates"];

const rows = (page, n) =>
  page.waitForFunction((count) => document.querySelectorAll(".source-row").length === count, n);

export async function run(t) {
  const { page, bridge } = t;
  const md = join(bridge.dir, "resume.md");
  const docx = join(bridge.dir, "notes.docx");
  const pdf = join(bridge.dir, "sample.pdf");
  writeMarkdown(md, "# Resume\n\n- Led the rollout of a billing service to 40 teams; outages fell by 60%.\n");
  writeDocx(docx, ["Interview notes: the team asked how we cut the build time.", "Answer: caching and smaller images."]);
  writePdf(pdf, ["I write about shipping small changes often.", "This is my own writing sample."]);

  await t.open();
  await page.getByRole("button", { name: "Create vault" }).click();
  await page.locator(".shell-title", { hasText: "Home" }).waitFor();
  await page.getByRole("button", { name: "Sources", exact: true }).click();
  await page.getByText("No sources yet.").waitFor();
  await t.shot("sources-empty");

  // A cancelled dialog starts nothing.
  await bridge.dialog(null);
  await page.getByRole("button", { name: "Import", exact: true }).click();
  await until(async () => (await bridge.dialogs()).length > 0, "the import dialog");
  const first = (await bridge.dialogs())[0];
  assert(first.title === "Import resume" && first.directory === false, `import dialog ${JSON.stringify(first)}`);
  assert(JSON.stringify(first.filters) === JSON.stringify([{ extensions: ["txt", "md", "pdf", "docx"], name: "Supported documents" }]), `filters ${JSON.stringify(first)}`);
  assert(!(await bridge.log()).some((e) => e.command === "import_source"), "a cancelled dialog imported");

  // The resume, held: the overlay shows its busy text and the page is inert.
  await bridge.dialog(md);
  await bridge.hold("import_source");
  await page.getByRole("button", { name: "Import", exact: true }).click();
  await page.getByRole("status").filter({ hasText: "Copying and scanning source" }).waitFor();
  assert(await page.locator(".shell-main-area").evaluate((el) => el.inert), "the page is not inert during an import");
  await t.shot("busy-import");
  await bridge.release("import_source");
  await rows(page, 1);
  const remembered = (await bridge.log()).find((e) => e.command === "remember_last_import_file");
  assert(remembered.args.filePath === md, "the import file was not remembered");

  // Interview notes (DOCX) and a writing sample (PDF).
  const sourceType = page.getByRole("combobox", { name: "Source type" });
  await sourceType.selectOption("interview_transcript");
  await bridge.dialog(docx);
  await page.getByRole("button", { name: "Import", exact: true }).click();
  await rows(page, 2);
  assert((await bridge.dialogs()).at(-1).title === "Import interview notes", "title follows the type");
  assert((await bridge.dialogs()).at(-1).defaultPath === bridge.dir, "start folder is the last import folder");
  await sourceType.selectOption("writing_sample");
  await bridge.dialog(pdf);
  await page.getByRole("button", { name: "Import", exact: true }).click();
  await rows(page, 3);

  // The rows in the order of list_sources, each with its position.
  const answer = (await bridge.log()).filter((e) => e.command === "list_sources" && e.ok).at(-1).answer;
  const shown = await page.locator(".source-row h3").allTextContents();
  assert(JSON.stringify(shown) === JSON.stringify(answer.map((s) => s.displayName)), "rows not in answer order");
  const pos = await page.locator(".source-row").first().getAttribute("aria-posinset");
  assert(pos === "1" && (await page.locator(".source-row").first().getAttribute("aria-setsize")) === "3", "row positions");
  await t.shot("sources-rows");

  // The same file again: the back end's reuse message, no new row.
  await sourceType.selectOption("resume");
  await bridge.dialog(md);
  await page.getByRole("button", { name: "Import", exact: true }).click();
  await page.getByRole("status").filter({ hasText: "Tellwick reused the existing source." }).waitFor();
  assert((await page.locator(".source-row").count()) === 3, "a duplicate added a row");

  // Seed stories on the extracted resume, under the overlay.
  const resume = answer.find((s) => s.sourceType === "resume");
  const resumeRow = page.locator(".source-row", { hasText: resume.displayName });
  const seed = resumeRow.getByRole("button", { name: "Seed stories" });
  if (await seed.count()) {
    await seed.click();
    const extract = (await bridge.logWith((e) => e.command === "extract_resume_candidates", "the seeding call")).find((e) => e.command === "extract_resume_candidates");
    assert(extract && extract.args.sourceId === resume.sourceId, "extract arguments");
  }
}
