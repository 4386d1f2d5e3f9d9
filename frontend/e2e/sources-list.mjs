// The long Sources list as a flow and a benchmark see it: a vault of seeded sources opened at
// start-up, and what the virtualised list shows at a scroll position.
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { assert } from "./harness.mjs";

// A vault of `count` seeded sources, remembered so the next start-up reopens it.
export async function seededVault(bridge, name, count) {
  const parent = join(bridge.dir, name);
  mkdirSync(parent, { recursive: true });
  const made = await bridge.call("create_vault_in_parent", { parentPath: parent, name });
  assert(made.ok, `vault ${name}: ${JSON.stringify(made.value)}`);
  await bridge.seedSources(made.value.path, count);
  const remembered = await bridge.call("remember_last_vault", { vaultPath: made.value.path });
  assert(remembered.ok, `remember ${name}: ${JSON.stringify(remembered.value)}`);
  return made.value.path;
}

// Loads the window, lets start-up reopen the remembered vault and opens Sources with `count` rows.
export async function openSources(page, url, count, timeout = 60000) {
  await page.goto(`${url}/index.html`);
  await page.locator(".shell-title", { hasText: "Home" }).waitFor({ timeout });
  await page.getByRole("button", { name: "Sources", exact: true }).click();
  await page.waitForFunction(
    (n) => document.querySelector(".source-row")?.getAttribute("aria-setsize") === String(n),
    count,
    { timeout },
  );
}

// Scrolls the list to `scrollTop` (clamped by the browser) and, once the rows have caught up,
// reads what is in the page: each row's position, set size and name, and the positions of
// the rows under the list's top and bottom edges.
export async function rowsAt(page, scrollTop) {
  return page.evaluate(async (target) => {
    const box = document.querySelector(".source-scroll");
    box.scrollTop = target;
    const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
    const edge = (y) => {
      const rect = box.getBoundingClientRect();
      const hit = document.elementFromPoint(rect.left + rect.width / 2, y(rect));
      return Number(hit?.closest(".source-row")?.getAttribute("aria-posinset") ?? 0);
    };
    let seen = null;
    for (let i = 0; i < 60; i++) {
      await frame();
      const rows = [...box.querySelectorAll(".source-row")].map((row) => ({
        pos: Number(row.getAttribute("aria-posinset")),
        size: Number(row.getAttribute("aria-setsize")),
        name: row.querySelector("h3")?.textContent ?? "",
      }));
      seen = {
        scrollTop: box.scrollTop,
        rowHeight: box.querySelector(".source-row").offsetHeight,
        rows,
        top: edge((r) => r.top + 4),
        bottom: edge((r) => r.bottom - 4),
      };
      if (seen.top > 0 && seen.bottom > 0) break;
    }
    return seen;
  }, scrollTop);
}
