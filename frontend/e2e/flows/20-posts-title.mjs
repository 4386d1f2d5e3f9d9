// A Post whose title names a registered employer is mended in the window: the challenge checks
// the title with the text and says privacy is not clear while the title differs from its
// public-safe form, approval stays closed, "Load safe text" loads the public-safe title with the
// text, the title is saved with the revision, and the post is approved with that title.
import { RELOAD_COMMANDS, assert } from "../harness.mjs";
import { confirmAllReviews, employerPostVault } from "../posts-setup.mjs";

export const name = "posts-title";
export const needs = [...RELOAD_COMMANDS, "list_topics", "list_posts", "get_post_lineage", "lint_draft", "get_provider_settings"];
export const tolerates = RELOAD_COMMANDS;

const TITLE = "What Initech Inc taught me";
const TEXT = "Weekly releases kept the team honest about scope, and the planning meetings got shorter.";

export async function run(t) {
  const { page, bridge } = t;
  const sent = async (command) => (await bridge.log()).filter((e) => e.command === command);
  // The employer is registered from a resume's role heading and confirmed in review.
  const vaultPath = await employerPostVault(t, TITLE, TEXT);
  await page.getByRole("button", { name: "Privacy", exact: true }).click();
  await confirmAllReviews(page, bridge);

  await page.getByRole("button", { name: "Posts", exact: true }).click();
  const title = page.getByRole("textbox", { name: "Post title" });
  await title.waitFor();
  assert((await title.inputValue()) === TITLE, `the title field holds ${await title.inputValue()}`);

  // The check covers the title: not clear while it names the employer, and approval stays shut.
  await page.getByRole("button", { name: "Check writing rules and privacy" }).click();
  const summary = page.getByRole("group", { name: "Challenge results" });
  await summary.waitFor();
  const checked = (await sent("transform_confidentiality_for_public_use")).map((e) => e.args.request.text);
  assert(checked.includes(TITLE) && checked.includes(TEXT), `the check did not cover the title: ${JSON.stringify(checked)}`);
  await page.getByRole("status").filter({ hasText: "A different public-safe version is available below." }).waitFor();
  const approve = page.getByRole("button", { name: "Approve this as the final revision" });
  assert(await approve.isDisabled(), "a title naming the employer could be approved");
  await t.shot("posts-title-refused");

  // Load safe text: the title becomes its public-safe form; saved with the revision.
  await summary.getByRole("button", { name: "Load safe text" }).click();
  const safe = await title.inputValue();
  assert(safe !== TITLE && !safe.includes("Initech") && /\[[A-Z]+_\d+\]/.test(safe), `the loaded title is ${safe}`);
  await page.getByRole("button", { name: "Save this edit as a new revision" }).click();
  await page.getByRole("status").filter({ hasText: "Revision saved." }).waitFor();
  const save = (await sent("append_post_revision")).at(-1);
  assert(save.ok && save.args.request.title === safe, `the save sent ${JSON.stringify(save.args.request)}`);

  // Checked again, then approved with the public-safe title.
  await page.getByRole("button", { name: "Check writing rules and privacy" }).click();
  await page.getByRole("status").filter({ hasText: "Challenge complete." }).waitFor();
  await approve.click();
  await page.getByRole("status").filter({ hasText: "Final revision approved." }).waitFor();
  const approved = (await sent("approve_post_revision")).at(-1);
  assert(approved.ok && approved.answer.post.status === "final_approved" && approved.answer.post.title === safe, "the post was not approved with the safe title");
  await t.shot("posts-title-approved");
}
