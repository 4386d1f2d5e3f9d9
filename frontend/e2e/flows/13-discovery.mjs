// Discovery panel inside Topics: the offline answer with no feed server, then a scan of the
// loopback fake feeds; every card row against the listed view, card state kept across reloads,
// controls disabled while busy, feedback reasons in ticking order, source buttons through the
// back end, the author-intent editor, Open Topic, failures and a late answer after closing.
import { answered, assert, painted, until } from "../harness.mjs";
import { fakeFeed, freePort, hoursAgo, rss } from "../fakes.mjs";

// Stored date-times read as dates on screen (the window's zone is UTC), never as raw stamps.
const SHOWN = new Intl.DateTimeFormat("en-US", { dateStyle: "medium", timeStyle: "short", timeZone: "UTC" });
const shown = (text) =>
  text.replace(/\d{4}-\d{2}-\d{2}T\d{2}:\d{2}(?::\d{2}(?:\.\d+)?)?(?:Z|[+-]\d{2}:\d{2})/g, (stamp) => SHOWN.format(new Date(stamp)));

export const name = "discovery";
export const needs = ["list_topics"];
export const tolerates = ["list_sources", "list_entity_reviews", "list_story_candidates", "list_guided_interviews", "list_stories"];

const HN = "/api/v1/search";
const FEEDS = ["/feed/", "/news/business/rss.xml", "/feed/bls_latest.rss", "/feeds/press_all.xml"];
const OFFLINE = "Tellwick could not reach any seeded public discovery sources. Check the network connection and try again.";

export async function prepare() {
  const port = await freePort();
  return { port, bridgeArgs: ["--discovery-origin", `http://127.0.0.1:${port}`] };
}

const entries = async (bridge, command) => (await bridge.log()).filter((e) => e.command === command);
const last = async (bridge, command) => (await entries(bridge, command)).at(-1);

const matchLine = (list) => (list.length === 0 ? "No match found" : list.map((m) => m.label).join(" | "));

// Every row of every card against the list answer it was drawn from.
async function checkCards(panel, list) {
  const cards = panel.locator(".discovery-card");
  assert((await cards.count()) === list.length, `cards ${await cards.count()} of ${list.length}`);
  for (let i = 0; i < list.length; i++) {
    const o = list[i];
    const card = cards.nth(i);
    const what = `card ${i} (${o.title})`;
    assert((await card.locator("h4").textContent()) === o.title, `${what}: title`);
    assert((await card.locator(".discovery-status-pill").textContent()) === o.status.replaceAll("_", " "), `${what}: status`);
    const n = o.sources.length;
    assert((await card.locator(".discovery-source-count").textContent()) === `${n} source${n === 1 ? "" : "s"}`, `${what}: count`);
    const boxes = await card.locator(".discovery-explanation").allTextContents();
    assert(boxes[0] === `Why now${shown(o.whyNow)}` && boxes[1] === `Possible angle${o.possibleAngle}`, `${what}: boxes ${boxes}`);
    const rows = await card.locator(".discovery-match-row").allTextContents();
    const want = [
      `Themes ${matchLine(o.themeMatches)}`,
      `Standing ${matchLine(o.standingMatches)}`,
      `Audience ${matchLine(o.audienceMatches)}`,
    ];
    assert(JSON.stringify(rows) === JSON.stringify(want), `${what}: matches ${rows}`);
    const learning = await card.locator(".discovery-learning-note").allTextContents();
    assert(
      o.feedbackAdjustment ? learning[0] === `Prior feedback: ${o.feedbackAdjustment}` : learning.length === 0,
      `${what}: learning ${learning}`,
    );
    const concerns = await card.locator(".discovery-concerns li").allTextContents();
    assert(JSON.stringify(concerns) === JSON.stringify(o.concerns), `${what}: concerns ${concerns}`);
    const buttons = card.locator(".discovery-source-button");
    assert((await buttons.count()) === n, `${what}: source buttons`);
    for (let j = 0; j < n; j++) {
      const s = o.sources[j];
      const b = buttons.nth(j);
      assert((await b.getAttribute("title")) === s.url, `${what}: source tooltip`);
      const text = `${s.domain || "Source"} ${s.title}${s.age ? ` ${shown(s.age)}` : ""}`;
      assert((await b.textContent()) === text, `${what}: source ${await b.textContent()} vs ${text}`);
    }
    const dismissed = o.status === "dismissed";
    assert((await card.getAttribute("class")).includes("dismissed") === dismissed, `${what}: dimmed`);
    const actions = card.locator(".discovery-actions").first();
    if (dismissed) {
      assert((await card.locator(".discovery-actions").count()) === 0, `${what}: actions on a dismissed card`);
    } else {
      const save = actions.getByRole("button", { name: o.inspirationId ? "Inspiration saved" : "Save as Inspiration" });
      assert((await save.count()) === 1, `${what}: save button`);
      if (o.inspirationId) assert(await save.isDisabled(), `${what}: saved inspiration still enabled`);
      const next = o.topicId ? "Open Topic" : "Develop Topic";
      assert((await actions.getByRole("button", { name: next }).count()) === 1, `${what}: ${next}`);
    }
    assert((await card.getByRole("button", { name: /^Tell Tellwick why this is or is not a good candidate/ }).count()) === 1, `${what}: feedback disclosure`);
  }
}

export async function run(t) {
  const { page, bridge } = t;
  await t.open();
  await page.getByRole("button", { name: "Create vault" }).click();
  await page.locator(".shell-title", { hasText: "Home" }).waitFor();
  const vaultPath = (await last(bridge, "create_vault_in_parent"))?.answer.path ?? (await last(bridge, "open_vault")).answer.path;
  await bridge.call("create_theme", { vaultPath, request: { name: "Interest rates", description: "Central bank rates" } });
  await page.getByRole("button", { name: "Topics", exact: true }).click();
  await page.getByText("No Topics yet.").waitFor();
  await page.getByRole("button", { name: "Find timely topics" }).click();
  const panel = page.locator(".discovery-panel");
  await panel.getByText("No discovery opportunities yet.", { exact: false }).waitFor();
  assert((await last(bridge, "list_discovery_opportunities")).args.limit === 20, "list limit");

  // No feed server: the offline answer, and the request as the form holds it.
  await panel.getByRole("button", { name: "Scan now" }).click();
  await panel.getByRole("alert").getByText(OFFLINE).waitFor();
  const offline = (await last(bridge, "scan_discovery")).args.request;
  assert(JSON.stringify(offline) === JSON.stringify({ focus: "", freshness: "week", maxResults: 12 }), `scan ${JSON.stringify(offline)}`);
  // The busy label goes in the frame after the one that shows the failure.
  await until(async () => (await panel.locator(".discovery-status").count()) === 0, "busy label cleared after a failure");
  await t.shot("discovery-offline");

  const feed = await fakeFeed(
    t.buildDir,
    t.prepared.port,
    [
      {
        path: HN,
        body: JSON.stringify({
          hits: [
            { title: "Fed holds interest rates steady <b>again</b>", url: "https://hn.test/rates", objectID: "1", created_at: hoursAgo(2), points: 40, num_comments: 9 },
            { title: "Show HN: a release train for small teams", url: "https://hn.test/release", objectID: "2", created_at: hoursAgo(3), points: 12, num_comments: 3 },
            { title: "Ask HN: <img src=x onerror=alert(1)> hiring this winter", objectID: "3", created_at: hoursAgo(5), points: 30, num_comments: 20 },
          ],
        }),
      },
      { path: FEEDS[0], body: rss([["Startups rethink weekly releases", "https://tc.test/releases", 4], ["Fed holds interest rates steady", "https://tc.test/fed", 1]]) },
      { path: FEEDS[1], body: rss([["Retail sales slow before the holidays &lt;script&gt;", "https://bbc.test/retail", 6]]) },
      { path: FEEDS[2], status: 503, body: "{}" },
      { path: FEEDS[3], body: rss([]) },
    ],
    bridge.dir,
  );
  let seen = [];
  try {
    await panel.getByRole("combobox", { name: "Freshness" }).selectOption("month");
    await panel.getByRole("button", { name: "Scan now" }).click();
    await panel.locator(".discovery-card").first().waitFor();
    const scan = await last(bridge, "scan_discovery");
    assert(scan.ok && scan.args.request.freshness === "month" && scan.args.request.maxResults === 12, `scan ${JSON.stringify(scan)}`);
    const q = scan.answer.externalQueries.length;
    const f = scan.answer.feedbackExamplesUsed;
    const first = q === 1 ? "Scan complete around your focus." : `Scan complete across ${q} bounded topic areas.`;
    const tail = f > 0 ? ` ${f} prior feedback example${f === 1 ? "" : "s"} informed qualification.` : " No prior feedback examples matched this run yet.";
    await panel.locator(".discovery-notice").getByText(first + tail).waitFor();
    assert((await panel.getByRole("alert").count()) === 0, "the offline error stayed after a good scan");
    let list = (await last(bridge, "list_discovery_opportunities")).answer;
    assert((await last(bridge, "list_discovery_opportunities")).args.limit === 20, "list limit after a scan");
    assert(list.length >= 3, `opportunities ${JSON.stringify(list.map((o) => o.title))}`);
    await checkCards(panel, list);
    assert((await panel.locator(".discovery-card img, .discovery-card b, .discovery-card script").count()) === 0, "feed text rendered as HTML");
    await t.shot("discovery-cards");

    const cards = panel.locator(".discovery-card");
    const [a, b, c] = [cards.nth(0), cards.nth(1), cards.nth(2)];
    const [idA, idB, idC] = list.map((o) => o.opportunityId);

    // Card B: feedback form typed (reasons ticked out of display order), editor typed; both
    // survive the reloads that card A and card C cause.
    await b.getByRole("button", { name: /^Tell Tellwick why/ }).click();
    await b.getByRole("combobox", { name: "Verdict" }).selectOption("not_now");
    const reasons = b.getByRole("group", { name: "Feedback reasons" });
    await reasons.getByLabel("Source quality concern").check();
    await reasons.getByLabel("Weak standing").check();
    await reasons.getByLabel("Too generic").check();
    await reasons.getByLabel("Source quality concern").uncheck();
    await reasons.getByLabel("Other").check();
    const note = b.getByRole("textbox", { name: /Why\?/ });
    await note.fill("  Only with a lesson of my own.  ");
    await b.getByRole("button", { name: "Develop Topic" }).click();
    const bTitle = b.getByRole("textbox", { name: "Topic title" });
    assert((await bTitle.inputValue()) === list[1].title, "editor title is not the opportunity's title");
    await bTitle.fill("My take on it");

    // Card A: Save as Inspiration, held so the busy state can be seen.
    await bridge.hold("save_discovery_inspiration");
    await a.getByRole("button", { name: "Save as Inspiration" }).click();
    await panel.locator(".discovery-status").getByText("Saving Inspiration").waitFor();
    for (const control of [
      panel.getByRole("textbox", { name: "Focus (optional)" }),
      panel.getByRole("combobox", { name: "Freshness" }),
      panel.getByRole("button", { name: "Scan now" }),
      a.locator(".discovery-source-button").first(),
      b.getByRole("button", { name: "Dismiss" }),
      b.getByRole("button", { name: "Develop Topic" }),
      b.getByRole("button", { name: "Cancel" }),
      b.getByRole("button", { name: "Create Topic" }),
      b.getByRole("combobox", { name: "Verdict" }),
      reasons.getByLabel("Weak standing"),
      note,
      b.getByRole("button", { name: "Save feedback" }),
    ]) {
      assert(await control.isDisabled(), `enabled while busy: ${control}`);
    }
    assert(await bTitle.isEditable(), "the editor title is not editable while busy");
    await c.getByRole("button", { name: "Dismiss" }).click({ force: true });
    await bridge.release("save_discovery_inspiration");
    await panel.locator(".discovery-notice").getByText("Saved as external Inspiration. It remains context, not evidence about you.").waitFor();
    await until(async () => (await panel.locator(".discovery-status").count()) === 0, "busy label cleared");
    assert((await entries(bridge, "save_discovery_inspiration")).length === 1, "a double press saved twice");
    assert((await entries(bridge, "dismiss_discovery_opportunity")).length === 0, "a press while busy started a dismiss");
    list = (await last(bridge, "list_discovery_opportunities")).answer;
    await checkCards(panel, list);
    assert(list.find((o) => o.opportunityId === idA).inspirationId, "saved opportunity has no inspiration");

    // Card C dismissed: dimmed, no action row, still listed with its feedback disclosure.
    await c.getByRole("button", { name: "Dismiss" }).click();
    await until(async () => (await c.getAttribute("class")).includes("dismissed"), "card dismissed");
    list = (await last(bridge, "list_discovery_opportunities")).answer;
    await checkCards(panel, list);
    assert(list.find((o) => o.opportunityId === idC).status === "dismissed", "dismissed status");
    assert((await note.inputValue()) === "  Only with a lesson of my own.  " && (await bTitle.inputValue()) === "My take on it", "card B lost its text");

    // Feedback failing keeps everything; succeeding sends reasons in ticking order and clears them.
    await bridge.fail("record_discovery_feedback", { code: "database", message: "The discovery store is locked." });
    await b.getByRole("button", { name: "Save feedback" }).click();
    await panel.getByRole("alert").getByText("The discovery store is locked.").waitFor();
    assert((await note.inputValue()) === "  Only with a lesson of my own.  " && (await reasons.getByLabel("Other").isChecked()), "failed feedback lost the form");
    await b.getByRole("button", { name: "Save feedback" }).click();
    await panel.locator(".discovery-notice").getByText("Feedback saved for future discovery runs.", { exact: false }).waitFor();
    const sent = (await entries(bridge, "record_discovery_feedback")).at(-1);
    assert(
      sent.ok &&
        JSON.stringify(sent.args.request) ===
          JSON.stringify({ note: "Only with a lesson of my own.", opportunityId: idB, reasons: ["weak_standing", "too_generic", "other"], verdict: "not_now" }),
      `feedback ${JSON.stringify(sent.args.request)}`,
    );
    await until(async () => (await note.inputValue()) === "", "note cleared");
    assert((await reasons.locator("input:checked").count()) === 0, "reasons kept after feedback");
    assert((await b.getByRole("combobox", { name: "Verdict" }).inputValue()) === "not_now", "verdict reset after feedback");

    // A source button goes through the back end to the opener; the page stays where it is.
    const before = page.url();
    const source = list[0].sources[0];
    await a.locator(".discovery-source-button").first().click();
    await until(async () => bridge.opened().includes(source.url), "the opener to be called");
    const opened = await last(bridge, "open_discovery_source");
    assert(opened.ok && opened.args.opportunityId === idA && opened.args.url === source.url, `open ${JSON.stringify(opened.args)}`);
    assert(page.url() === before, "the page navigated");
    await bridge.fail("open_discovery_source", { code: "invalid_request", message: "That address is not a source of this opportunity." });
    await a.locator(".discovery-source-button").first().click();
    await panel.getByRole("alert").getByText("That address is not a source of this opportunity.").waitFor();

    // The author-intent editor: Create Topic waits for both texts; Cancel keeps them.
    const d = b;
    const create = d.getByRole("button", { name: "Create Topic" });
    const summary = d.getByRole("textbox", { name: "Your summary / point of view" });
    assert((await summary.getAttribute("placeholder")) === list[1].possibleAngle, "summary placeholder");
    await summary.fill("   ");
    assert(await create.isDisabled(), "Create Topic enabled with a blank summary");
    await summary.fill("  Rates matter to my team because we price quarterly.  ");
    await d.getByRole("button", { name: "Cancel" }).click();
    assert((await summary.count()) === 0, "Cancel left the editor open");
    await d.getByRole("button", { name: "Develop Topic" }).click();
    assert((await summary.inputValue()) === "  Rates matter to my team because we price quarterly.  ", "Cancel dropped the summary");
    await d.scrollIntoViewIfNeeded();
    await t.shot("discovery-editor");
    await create.click();
    await page.locator(".topic-panel").getByRole("textbox", { name: "Title" }).waitFor();
    const developed = await last(bridge, "develop_discovery_topic");
    assert(
      developed.ok &&
        JSON.stringify(developed.args.request) ===
          JSON.stringify({ opportunityId: idB, summary: "Rates matter to my team because we price quarterly.", title: "My take on it" }),
      `develop ${JSON.stringify(developed.args.request)}`,
    );
    const topicId = developed.answer.topicId;
    assert((await last(bridge, "get_topic")).args.topicId === topicId, "the developed topic was not opened");
    assert((await page.locator(".topic-panel").getByRole("textbox", { name: "Title" }).inputValue()) === "My take on it", "topic title");

    // Back in Topics, the panel opens afresh; the developed card reads Open Topic and opens it
    // without a command.
    await page.locator(".topic-panel").getByRole("button", { name: "Close Topic" }).click();
    await page.getByRole("button", { name: "Find timely topics" }).click();
    await panel.locator(".discovery-card").first().waitFor();
    list = (await last(bridge, "list_discovery_opportunities")).answer;
    await checkCards(panel, list);
    const developedCard = cards.nth(list.findIndex((o) => o.opportunityId === idB));
    assert((await developedCard.getByRole("textbox", { name: "Topic title" }).count()) === 0, "editor shown for a developed card");
    const gets = (await entries(bridge, "get_topic")).length;
    const calls = (await bridge.log()).length;
    await developedCard.getByRole("button", { name: "Open Topic" }).click();
    await page.locator(".topic-panel").getByRole("textbox", { name: "Title" }).waitFor();
    const newCalls = (await bridge.log()).slice(calls).map((e) => e.command);
    assert(!newCalls.some((c) => c.includes("discovery")) && (await entries(bridge, "get_topic")).length === gets + 1, `Open Topic sent ${newCalls}`);
    await page.locator(".topic-panel").getByRole("button", { name: "Close Topic" }).click();

    // Closing the panel while a scan is held: the late answer shows nothing.
    await page.getByRole("button", { name: "Find timely topics" }).click();
    await panel.locator(".discovery-card").first().waitFor();
    await panel.getByRole("textbox", { name: "Focus (optional)" }).fill("  interest rates  ");
    await bridge.hold("scan_discovery");
    await panel.getByRole("button", { name: "Scan now" }).click();
    await panel.locator(".discovery-status").getByText("Scanning current public sources").waitFor();
    await page.getByRole("button", { name: "Close discovery" }).click();
    // The scan's answer is held once it arrives; release it then, and see what the page made of it.
    const late = answered(page, "scan_discovery");
    await bridge.release("scan_discovery");
    await late;
    await painted(page);
    assert((await entries(bridge, "scan_discovery")).length === 3, "the held scan did not answer");
    assert((await page.locator(".discovery-panel").count()) === 0, "the panel came back");
    const focused = await last(bridge, "scan_discovery");
    assert(focused.args.request.focus === "interest rates", `focus ${JSON.stringify(focused.args.request)}`);
  } finally {
    seen = await feed.stop();
  }
  // Only the fixed source paths were requested, and no focus text left in them.
  const allowed = new Set([HN, ...FEEDS]);
  for (const line of seen) {
    const target = line.split(" ")[1];
    assert(allowed.has(target.split("?")[0]), `unexpected request ${line}`);
    assert(!/interest|rates/i.test(decodeURIComponent(target)), `focus text sent: ${line}`);
  }
  assert(seen.length >= 5, `requests ${seen}`);
}
