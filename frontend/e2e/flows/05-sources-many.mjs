// Sources with many rows: only the rows in sight are in the page, yet at the top, the middle
// and the end the list shows the rows of list_sources' answer at their places, each telling
// assistive technology its position in the whole list.
import { RELOAD_COMMANDS, assert } from "../harness.mjs";
import { openSources, rowsAt, seededVault } from "../sources-list.mjs";

export const name = "sources-many";
export const needs = [...RELOAD_COMMANDS, "list_inspirations", "list_target_contexts", "list_voice_source_candidates"];

const COUNT = 1500;

export async function run(t) {
  const { page, bridge } = t;
  await seededVault(bridge, "Many", COUNT);
  await openSources(page, bridge.url, COUNT);

  const answer = (await bridge.log()).filter((e) => e.command === "list_sources" && e.ok).at(-1).answer;
  assert(answer.length === COUNT, `list_sources gave ${answer.length} rows`);
  // The seeded times put the answer out of number order, so a list in any other order shows.
  assert(answer.some((s, i) => s.displayName !== `Resume ${i}`), "the answer is in number order");
  const list = page.getByRole("list", { name: "Sources" });
  assert((await list.count()) === 1, "no list named Sources");

  const check = async (label, scrollTop, expectTop, expectBottom) => {
    const seen = await rowsAt(page, scrollTop);
    assert(seen.rows.length > 0 && seen.rows.length < 80, `${label}: ${seen.rows.length} rows in the page`);
    const positions = seen.rows.map((r) => r.pos).sort((a, b) => a - b);
    positions.forEach((p, i) => assert(i === 0 || p === positions[i - 1] + 1, `${label}: rows ${positions[i - 1]} and ${p} are not neighbours`));
    for (const row of seen.rows) {
      assert(row.size === COUNT, `${label}: row ${row.pos} says the list has ${row.size} rows`);
      const wanted = answer[row.pos - 1]?.displayName;
      assert(row.name === wanted, `${label}: row ${row.pos} shows ${row.name}, the answer has ${wanted}`);
    }
    const firstInSight = Math.floor(seen.scrollTop / seen.rowHeight) + 1;
    assert(seen.top === firstInSight, `${label}: the row at the top edge is ${seen.top}, expected ${firstInSight}`);
    if (expectTop) assert(seen.top === expectTop, `${label}: top row ${seen.top}, expected ${expectTop}`);
    if (expectBottom) assert(seen.bottom === expectBottom, `${label}: bottom row ${seen.bottom}, expected ${expectBottom}`);
    assert(positions.includes(seen.top) && positions.includes(seen.bottom), `${label}: rows in sight are missing`);
    return seen;
  };

  const top = await check("top", 0, 1, null);
  const half = Math.floor(COUNT / 2);
  const middle = await check("middle", half * top.rowHeight, null, null);
  assert(middle.top === half + 1, `middle: top row ${middle.top}, expected ${half + 1}`);
  await check("end", 1e9, null, COUNT);
  // Back at the top after the end: the first rows again, not stale ones.
  await check("top again", 0, 1, null);
}
