// Topics: create by Enter, the topic panel's form and timing rules, standing vs context,
// create-and-connect theme, Generate without a model, a failed open, a late answer after Close.
import { RELOAD_COMMANDS, answered, assert, painted } from "../harness.mjs";

export const name = "topics";
export const needs = ["list_topics", "list_topic_link_targets"];
export const tolerates = [...RELOAD_COMMANDS, "get_provider_settings"];

const last = async (bridge, command) => (await bridge.log()).filter((e) => e.command === command).at(-1);
const count = async (bridge, command) => (await bridge.log()).filter((e) => e.command === command).length;

export async function run(t) {
  const { page, bridge } = t;
  await t.open();
  await page.getByRole("button", { name: "Create vault" }).click();
  await page.locator(".shell-title", { hasText: "Home" }).waitFor();
  await page.getByRole("button", { name: "Topics", exact: true }).click();
  await page.getByText("No Topics yet.").waitFor();
  const add = page.getByRole("button", { name: "Add Topic" });
  assert(await add.isDisabled(), "Add Topic enabled for an empty title");
  assert((await add.locator("path").getAttribute("d")) === "M12 5v14M5 12h14", "plus icon");
  await t.shot("topics-empty");

  // Enter creates; the request is the trimmed title, an empty summary, evergreen.
  const title = page.getByRole("textbox", { name: "New topic title" });
  await title.fill("  Why small releases <i>win</i>  ");
  await title.press("Enter");
  const panel = page.locator(".topic-panel");
  await panel.getByRole("textbox", { name: "Title" }).waitFor();
  const created = await last(bridge, "create_topic");
  const req = created.args.request;
  assert(
    req.title === "Why small releases <i>win</i>" && req.summary === "" && req.timingClass === "evergreen" && Object.keys(req).length === 3,
    `create request ${JSON.stringify(req)}`,
  );
  const topicId = created.answer.topicId;
  await panel.getByText("None available").first().waitFor({ state: "attached" });
  assert((await panel.getByRole("button", { name: "Save Topic" }).getAttribute("title")) === "Save Topic", "save tooltip");

  // Timely: date and note are sent; back to evergreen: both null even though typed.
  await panel.getByRole("combobox", { name: "Timing" }).selectOption("timely");
  await panel.getByLabel("Relevant until").fill("2027-03-01");
  await panel.getByRole("textbox", { name: "Timing note" }).fill("Release season");
  await panel.getByRole("button", { name: "Save Topic" }).click();
  await panel.getByRole("status").getByText("Saved.").waitFor();
  let update = (await last(bridge, "update_topic")).args.request;
  assert(update.relevantUntil === "2027-03-01" && update.timelyNote === "Release season", `timely request ${JSON.stringify(update)}`);
  await panel.getByRole("combobox", { name: "Timing" }).selectOption("evergreen");
  assert((await panel.getByRole("textbox", { name: "Timing note" }).count()) === 0, "timing note shown for evergreen");
  await panel.getByRole("button", { name: "Save Topic" }).click();
  await page.waitForFunction(() => document.querySelector(".topic-panel [role=status]")?.textContent === "Saved.");
  update = (await last(bridge, "update_topic")).args.request;
  assert(update.relevantUntil === null && update.timelyNote === null && update.topicId === topicId, `evergreen request ${JSON.stringify(update)}`);

  // Create and connect a theme: it lands under Context and the kind becomes theme.
  await panel.getByRole("textbox", { name: "New theme name" }).fill("  Delivery  ");
  await panel.getByRole("button", { name: "Create and connect theme" }).click();
  await panel.getByRole("status").getByText("Theme connected.").waitFor();
  assert((await last(bridge, "create_theme")).args.request.name === "Delivery", "theme name not trimmed");
  assert((await panel.getByRole("combobox", { name: "Connection type" }).inputValue()) === "theme", "kind after theme");
  await panel.getByRole("region", { name: "Context" }).getByText("Delivery").waitFor();
  await panel.getByRole("region", { name: "Standing" }).getByText("None linked").waitFor();
  assert((await panel.getByRole("textbox", { name: "New theme name" }).inputValue()) === "", "theme name kept");

  // Connecting the already-linked theme reads "Connected."; disconnect removes it.
  await panel.getByRole("button", { name: "Connect selected material" }).click();
  await panel.getByRole("status").getByText("Connected.").waitFor();
  assert((await panel.locator(".topic-link-row").count()) === 1, "a repeated connect added a row");
  await t.shot("topic-panel");
  await panel.getByRole("button", { name: "Disconnect Delivery" }).click();
  await panel.getByRole("status").getByText("Disconnected.").waitFor();
  const removed = await last(bridge, "remove_topic_relationship");
  assert(removed.args.relationKind === "theme" && removed.args.topicId === topicId, "disconnect arguments");

  // Generate with no model: saves first, then the Topics message; nothing generated.
  const saves = await count(bridge, "update_topic");
  await panel.getByRole("button", { name: "Generate a Post from this Topic" }).click();
  if (t.pending.has("get_provider_settings")) await panel.locator(".topic-error").waitFor();
  else await panel.getByText("Configure an AI provider and model in Settings before generating.").waitFor();
  assert((await count(bridge, "update_topic")) === saves + 1, "Generate did not save first");
  assert((await count(bridge, "generate_post_from_topic")) === 0, "generation sent without a model");

  // Close: the list shows the topic with its lifecycle and link count.
  await panel.getByRole("button", { name: "Close Topic" }).click();
  const row = page.locator(".record-row", { hasText: "Why small releases <i>win</i>" });
  await row.waitFor();
  assert((await row.locator(".record-meta").textContent()) === "Captured · 0 links", "row meta");
  assert((await page.locator("i").count()) === 0, "a title was rendered as HTML");
  await t.shot("topics-list");

  // A failed open: header only, Save and Generate disabled, failure text shown.
  await bridge.fail("get_topic", { code: "io_error", message: "The topic could not be read.", detail: null });
  await row.click();
  await panel.getByText("The topic could not be read.").waitFor();
  assert((await panel.getByRole("textbox", { name: "Title" }).count()) === 0, "form shown after a failed open");
  assert(await panel.getByRole("button", { name: "Save Topic" }).isDisabled(), "Save enabled after a failed open");
  assert(await panel.getByRole("button", { name: "Generate a Post from this Topic" }).isDisabled(), "Generate enabled");

  // Closing while the open is held: the late answer changes nothing.
  await panel.getByRole("button", { name: "Close Topic" }).click();
  await bridge.hold("get_topic");
  await row.click();
  await panel.getByText("Opening topic...").waitFor();
  await panel.getByRole("button", { name: "Close Topic" }).click();
  await row.waitFor();
  const late = answered(page, "get_topic");
  await bridge.release("get_topic");
  await late;
  await painted(page);
  assert((await page.locator(".topic-panel").count()) === 0, "a late answer reopened the panel");
}
