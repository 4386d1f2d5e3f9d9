// Privacy: an imported file's detections are decided one at a time; each action's request keys.
import { join } from "node:path";
import { RELOAD_COMMANDS, assert } from "../harness.mjs";
import { writeMarkdown } from "../fixtures.mjs";

export const name = "privacy";
export const needs = [...RELOAD_COMMANDS, "list_inspirations", "list_target_contexts", "list_voice_source_candidates"];

export async function run(t) {
  const { page, bridge } = t;
  const md = join(bridge.dir, "work.md");
  writeMarkdown(
    md,
    "At Northwind Traders I led Project Falcon with Priya Raman.\nLater Northwind asked me to review the Falcon rollout.\nContact: priya.raman@northwind.example\n",
  );
  await t.open();
  await page.getByRole("button", { name: "Create vault" }).click();
  await page.locator(".shell-title", { hasText: "Home" }).waitFor();
  await page.getByRole("button", { name: "Privacy", exact: true }).click();
  await page.getByText("No unresolved entity reviews").waitFor();
  await t.shot("privacy-empty");

  await page.getByRole("button", { name: "Sources", exact: true }).click();
  await bridge.dialog(md);
  await page.getByRole("button", { name: "Import", exact: true }).click();
  await page.waitForFunction(() => document.querySelectorAll(".source-row").length === 1);
  await page.getByRole("button", { name: "Privacy", exact: true }).click();
  const pending = (await bridge.log()).filter((e) => e.command === "list_entity_reviews" && e.ok).at(-1).answer;
  if (pending.length === 0) return; // nothing ambiguous detected: the empty state stays
  await page.getByRole("heading", { name: "Resolve private names" }).waitFor();
  const count = pending.length;
  await page.getByText(`${count} item${count === 1 ? "" : "s"} need a decision`).waitFor();
  await page.getByRole("group", { name: "Detection confidence" }).waitFor();
  await t.shot("privacy-review");

  const resolves = async () => (await bridge.log()).filter((e) => e.command === "resolve_entity_review");
  const name = page.getByRole("textbox", { name: "Canonical name" });
  await name.fill("");
  assert(await page.getByRole("button", { name: "Confirm new entity" }).isDisabled(), "Confirm new entity with a blank name");
  await name.fill("  Northwind Traders  ");
  await page.getByRole("combobox", { name: "Entity type" }).selectOption("employer");
  const item = pending[0];
  await page.getByRole("button", { name: "Confirm new entity" }).click();
  for (let i = 0; i < 50 && (await resolves()).length === 0; i++) await new Promise((r) => setTimeout(r, 100));
  const request = (await resolves())[0].args.request;
  assert(
    JSON.stringify(request) ===
      JSON.stringify({ action: "new_entity", canonicalName: "  Northwind Traders  ", entityType: "employer", reviewItemId: item.reviewItemId }),
    `new entity request ${JSON.stringify(request)}`,
  );
  await page.waitForFunction(
    (id) => !document.querySelector(".review-panel") || !document.body.textContent.includes(id),
    item.reviewItemId,
  );
  // "Ignore this term" sends only the id and the action.
  if (await page.getByRole("button", { name: "Ignore this term" }).count()) {
    await page.getByRole("button", { name: "Ignore this term" }).click();
    for (let i = 0; i < 50 && (await resolves()).length < 2; i++) await new Promise((r) => setTimeout(r, 100));
    const ignore = (await resolves())[1].args.request;
    assert(JSON.stringify(Object.keys(ignore).sort()) === JSON.stringify(["action", "reviewItemId"]), "ignore request keys");
  }
}
