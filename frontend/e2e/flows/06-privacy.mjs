// Privacy: imported files whose project names need a decision, one without and one with a
// possible existing match; each decision's request keys.
import { join } from "node:path";
import { RELOAD_COMMANDS, assert, until } from "../harness.mjs";
import { writeMarkdown } from "../fixtures.mjs";

export const name = "privacy";
export const needs = [...RELOAD_COMMANDS, "list_inspirations", "list_target_contexts", "list_voice_source_candidates"];

export async function run(t) {
  const { page, bridge } = t;
  // The first names a project no entity knows yet; the second names another project beside the
  // words of the first one's confirmed name, so the scan offers that entity as a match.
  const first = join(bridge.dir, "work.md");
  writeMarkdown(
    first,
    "At Northwind Traders I led the rollout of Falcon with Priya Raman.\nContact: priya.raman@northwind.example\n",
  );
  const second = join(bridge.dir, "later.md");
  writeMarkdown(second, "Two years on we started the deployment of Kestrel, which replaced the billing ledger.\n");

  const resolves = async () => (await bridge.log()).filter((e) => e.command === "resolve_entity_review");
  const importFile = async (path, rows) => {
    await page.getByRole("button", { name: "Sources", exact: true }).click();
    await bridge.dialog(path);
    await page.getByRole("button", { name: "Import", exact: true }).click();
    await page.waitForFunction((n) => document.querySelectorAll(".source-row").length === n, rows);
    await page.getByRole("button", { name: "Privacy", exact: true }).click();
    const pending = (await bridge.log()).filter((e) => e.command === "list_entity_reviews" && e.ok).at(-1).answer;
    assert(pending.length > 0, `importing ${path} left nothing to review`);
    await page.getByRole("heading", { name: "Resolve private names" }).waitFor();
    const count = pending.length;
    await page.getByText(`${count} item${count === 1 ? "" : "s"} need a decision`).waitFor();
    await page.getByRole("group", { name: "Detection confidence" }).waitFor();
    return pending;
  };

  await t.open();
  await page.getByRole("button", { name: "Create vault" }).click();
  await page.locator(".shell-title", { hasText: "Home" }).waitFor();
  await page.getByRole("button", { name: "Privacy", exact: true }).click();
  await page.getByText("No unresolved entity reviews").waitFor();
  await t.shot("privacy-empty");

  // A project name with no existing match: confirmed as a new entity.
  const pending = await importFile(first, 1);
  const item = pending.find((p) => p.matchedText === "Falcon");
  assert(item && (item.candidates ?? []).length === 0, `no lone review item for Falcon: ${JSON.stringify(pending)}`);
  await page.getByText("Tellwick did not find a confident existing match.", { exact: false }).waitFor();
  await t.shot("privacy-review");
  const name = page.getByRole("textbox", { name: "Canonical name" });
  await name.fill("");
  assert(await page.getByRole("button", { name: "Confirm new entity" }).isDisabled(), "Confirm new entity with a blank name");
  await name.fill("  Falcon Billing Ledger  ");
  await page.getByRole("combobox", { name: "Entity type" }).selectOption("project");
  await page.getByRole("button", { name: "Confirm new entity" }).click();
  await until(async () => (await resolves()).length === 1, "the new-entity decision");
  const request = (await resolves())[0].args.request;
  assert(
    JSON.stringify(request) ===
      JSON.stringify({ action: "new_entity", canonicalName: "  Falcon Billing Ledger  ", entityType: "project", reviewItemId: item.reviewItemId }),
    `new entity request ${JSON.stringify(request)}`,
  );
  await page.getByText("No unresolved entity reviews").waitFor();

  // A project name beside the confirmed entity's words: offered as a possible existing match.
  const later = await importFile(second, 2);
  const matched = later.find((p) => p.matchedText === "Kestrel");
  assert(matched && (matched.candidates ?? []).length > 0, `no matched review item for Kestrel: ${JSON.stringify(later)}`);
  const candidates = page.getByRole("group", { name: "Possible existing match" });
  await candidates.getByText("Falcon Billing Ledger").waitFor();
  assert(await candidates.getByRole("radio").first().isChecked(), "the best match is not chosen");
  await t.shot("privacy-review-match");
  await page.getByRole("button", { name: "Related, but separate" }).click();
  await until(async () => (await resolves()).length === 2, "the related-entity decision");
  const related = (await resolves())[1].args.request;
  assert(
    JSON.stringify(Object.keys(related).sort()) ===
      JSON.stringify(["action", "canonicalName", "entityType", "reviewItemId", "targetEntityId"]) &&
      related.action === "related_entity" &&
      related.canonicalName === "Kestrel" &&
      related.targetEntityId === matched.candidates[0].entityId,
    `related request ${JSON.stringify(related)}`,
  );
  await page.getByText("No unresolved entity reviews").waitFor();
  await t.shot("privacy-resolved");

  // "Ignore this term" sends only the id and the action.
  const third = join(bridge.dir, "heron.md");
  writeMarkdown(third, "We planned the launch of Heron for the spring.\n");
  const heron = (await importFile(third, 3)).find((p) => p.matchedText === "Heron");
  assert(heron, "no review item for Heron");
  await page.getByRole("button", { name: "Ignore this term" }).click();
  await until(async () => (await resolves()).length === 3, "the ignore decision");
  const ignore = (await resolves())[2].args.request;
  assert(
    JSON.stringify(ignore) === JSON.stringify({ action: "ignore_term", reviewItemId: heron.reviewItemId }),
    `ignore request ${JSON.stringify(ignore)}`,
  );
  await page.getByText("No unresolved entity reviews").waitFor();
}
