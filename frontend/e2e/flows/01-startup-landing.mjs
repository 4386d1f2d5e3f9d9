// Start-up, landing card, create, reopen, forget a broken vault, open an existing one.
import { readFileSync, writeFileSync, existsSync } from "node:fs";
import { join } from "node:path";
import { RELOAD_COMMANDS, assert } from "../harness.mjs";

export const name = "startup-landing";
export const tolerates = RELOAD_COMMANDS;
const UNAVAILABLE = "This Tellwick command is not available yet.";

async function feedback(page) {
  const alert = page.locator(".feedback.error[role=alert]");
  if (await alert.count()) return { error: await alert.textContent() };
  const status = page.locator(".feedback.notice[role=status]");
  if (await status.count()) return { notice: await status.textContent() };
  return {};
}

// The notice a vault action should leave, unless the list reload still fails.
async function expectNotice(t, text) {
  const { page } = t;
  const reloadPending = RELOAD_COMMANDS.some((c) => t.pending.has(c));
  if (reloadPending) {
    await page.locator(".feedback.error[role=alert]", { hasText: UNAVAILABLE }).waitFor();
  } else {
    await page.locator(".feedback.notice[role=status]", { hasText: text }).waitFor();
  }
}

export async function run(t) {
  const { page, bridge } = t;
  await bridge.hold("get_last_vault_path");
  await t.open();
  const busy = page.getByRole("status").filter({ hasText: "Opening Tellwick" });
  await busy.waitFor();
  // The page's plain start-up markup paints first; the shot is of the mounted application.
  await page.getByRole("group", { name: "Application controls" }).waitFor();
  assert(await busy.isVisible(), "the start-up screen left before start-up ended");
  assert((await page.locator(".landing-card").count()) === 0, "the landing card shows before start-up ended");
  await t.shot("startup");
  await bridge.release("get_last_vault_path");

  const location = page.getByRole("textbox", { name: "Vault location" });
  await location.waitFor();
  // New vaults go to the documents folder, never beside the program.
  assert((await location.inputValue()) === bridge.documents, "the documents folder is not the location");
  await page
    .getByText("By default, Tellwick creates a new vault in the folder shown below: your documents folder, or your home folder when you have none.", { exact: false })
    .waitFor();
  assert(JSON.stringify(await feedback(page)) === "{}", "a fresh start shows a message");
  const nameField = page.getByRole("textbox", { name: "Vault name" });
  assert((await nameField.inputValue()) === "My Tellwick", "the vault name does not start as My Tellwick");
  await t.shot("landing");

  await nameField.fill("   ");
  const preview = page.locator(".vault-location-preview");
  assert((await preview.textContent()) === `New vault: ${bridge.documents}/My Tellwick`, "blank name preview");

  // Change location: the chosen folder, written with two trailing slashes.
  await bridge.dialog(`${bridge.dir}/vaults//`);
  await page.getByRole("button", { name: "Change location" }).click();
  await nameField.fill("Notes");
  await page.waitForFunction(() => document.querySelector(".vault-location-preview")?.textContent?.includes("/vaults/Notes"));
  assert((await preview.textContent()) === `New vault: ${bridge.dir}/vaults/Notes`, "slash preview");
  const [changeDialog] = await bridge.dialogs();
  assert(changeDialog.title === "Choose where Tellwick should store this vault", "change-location dialog title");
  assert(changeDialog.directory === true && changeDialog.defaultPath === bridge.documents, "change-location dialog start");

  // A failed create shows the failure text and keeps the name.
  await bridge.fail("create_vault_in_parent", { code: "io_error", message: "The disk is full.", detail: null });
  await page.getByRole("button", { name: "Create vault" }).click();
  await page.getByRole("alert").filter({ hasText: "The disk is full." }).waitFor();
  assert((await nameField.inputValue()) === "Notes", "the name was lost after a failure");

  // The held create shows the overlay over an inert card; a second press cannot start another.
  await bridge.hold("create_vault_in_parent");
  await page.getByRole("button", { name: "Create vault" }).click();
  await page.getByRole("status").filter({ hasText: "Creating vault" }).waitFor();
  assert(await page.locator(".landing-card").evaluate((el) => el.inert), "the landing card is not inert while busy");
  await page.keyboard.press("Enter");
  await bridge.release("create_vault_in_parent");
  await page.locator(".shell-title", { hasText: "Home" }).waitFor();
  // Home shows before the vault is remembered: wait for the call itself.
  let log = await bridge.logWith((e) => e.command === "remember_last_vault", "the vault remembered");
  const created = log.find((e) => e.command === "create_vault_in_parent" && e.ok && e.args.name === "Notes");
  const vaultPath = created.answer.path;
  assert(existsSync(join(bridge.dir, "vaults", "Notes", "vault.json")), "the vault folder was not made");
  await expectNotice(t, `Vault created at ${vaultPath}. Tellwick will reopen it next time.`);
  assert(log.filter((e) => e.command === "create_vault_in_parent" && e.ok && e.args.name === "Notes").length === 1, "one create, one vault");
  const remembered = log.find((e) => e.command === "remember_last_vault");
  assert(remembered?.args.vaultPath === vaultPath, "the vault was not remembered");
  assert(created.args.name === "Notes" && created.args.parentPath === `${bridge.dir}/vaults//`, "create arguments");

  // A new start reopens it without remembering it again.
  await page.reload();
  await page.locator(".shell-title", { hasText: "Home" }).waitFor();
  await expectNotice(t, "Reopened Notes.");
  log = await bridge.log();
  assert(log.filter((e) => e.command === "remember_last_vault").length === 1, "a reopen remembered again");

  // A remembered vault made by a newer Tellwick says so and stays remembered.
  const folder = join(bridge.dir, "vaults", "Notes");
  const file = join(folder, "vault.json");
  const good = readFileSync(file, "utf8");
  const newer = JSON.parse(good);
  newer.schemaVersion = 99;
  writeFileSync(file, JSON.stringify(newer));
  await page.reload();
  await page.getByRole("status").filter({ hasText: "This vault was made by a newer Tellwick." }).waitFor();
  await t.shot("landing-newer-vault");
  assert(!(await bridge.log()).some((e) => e.command === "clear_last_vault"), "the newer vault was forgotten");
  const still = await bridge.call("get_last_vault_path", {});
  assert(still.ok && still.value === vaultPath, `the newer vault is no longer remembered: ${JSON.stringify(still.value)}`);
  writeFileSync(file, good);

  // A remembered vault whose record no longer reads is forgotten with a notice.
  writeFileSync(file, "{ not a vault record");
  await page.reload();
  await page
    .getByRole("status")
    .filter({ hasText: "The last used vault could not be found. Create or open a vault." })
    .waitFor();
  await t.shot("landing-notice");
  assert((await bridge.log()).some((e) => e.command === "clear_last_vault"), "the last vault was not cleared");
  writeFileSync(file, good);
  await page.reload();
  await location.waitFor();
  assert(JSON.stringify(await feedback(page)) === "{}", "the forgotten vault is still reported");

  // Open an existing vault through the folder dialog.
  await bridge.dialog(vaultPath);
  await page.getByRole("button", { name: "Open existing vault" }).click();
  await page.locator(".shell-title", { hasText: "Home" }).waitFor();
  await expectNotice(t, "Notes will reopen automatically next time.");
  const dialogs = await bridge.dialogs();
  assert(dialogs.at(-1).title === "Open a Tellwick vault", "open dialog title");
  assert((await page.locator(".shell-vault-name").getAttribute("title")) === vaultPath, "vault name tooltip");
}
