// What every saved state of a flow must pass: the accessibility engine (no serious or critical
// violation) and the layout rules (nothing wider than its panel or the window, tooltips inside
// the window, nothing fixed over a control, status pills on one line).
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";

const require = createRequire(import.meta.url);
const AXE_SOURCE = readFileSync(require.resolve("axe-core/axe.min.js"), "utf8");
const FAILING_IMPACTS = new Set(["serious", "critical"]);

export async function accessibilityProblems(page) {
  if (!(await page.evaluate(() => typeof window.axe === "object"))) await page.addScriptTag({ content: AXE_SOURCE });
  const violations = await page.evaluate(async () => {
    // The engine takes the colour of whatever lies at a text's place as its background. The top
    // bar, sticky over a scrolled page, would pass for the background of the texts under it, so
    // it goes back to its place for the run; and groups left unrendered out of sight
    // (content-visibility) shift the page as the engine walks it, so all are rendered.
    const unstick = document.createElement("style");
    unstick.textContent =
      ".shell-topbar { position: relative !important; } * { content-visibility: visible !important; }";
    document.head.append(unstick);
    let result;
    try {
      result = await window.axe.run(document, { resultTypes: ["violations"] });
    } finally {
      unstick.remove();
    }
    return result.violations.map((v) => ({
      id: v.id,
      impact: v.impact,
      help: v.help,
      nodes: v.nodes.slice(0, 4).map((n) => `${n.target.join(" ")}: ${n.failureSummary?.split("\n").slice(1).join(" ")}`),
    }));
  });
  return violations
    .filter((v) => FAILING_IMPACTS.has(v.impact))
    .map((v) => `${v.impact} ${v.id} (${v.help}): ${v.nodes.join(" | ")}`);
}

// Runs in the page.
function layoutProblemsInPage() {
  const problems = [];
  const describe = (el) => {
    const cls = typeof el.className === "string" && el.className.trim() ? `.${el.className.trim().split(/\s+/).join(".")}` : "";
    const text = (el.textContent ?? "").trim().slice(0, 40);
    return `${el.tagName.toLowerCase()}${cls}${text ? ` "${text}"` : ""}`;
  };
  const visible = (el) => {
    const style = getComputedStyle(el);
    if (style.visibility === "hidden" || style.display === "none" || Number(style.opacity) === 0) return false;
    const r = el.getBoundingClientRect();
    return r.width > 0 && r.height > 0;
  };
  const clips = (el) => {
    const s = getComputedStyle(el);
    return s.overflowX !== "visible" || s.contain === "strict" || s.contain.includes("paint");
  };
  const root = document.documentElement;
  const vw = root.clientWidth;
  const vh = root.clientHeight;
  if (root.scrollWidth > vw + 1) problems.push(`the page is ${root.scrollWidth}px wide in a ${vw}px window`);

  const PANEL = "section, article, aside, dialog, main, .panel, .shell-content, .landing-card";
  const all = document.body.querySelectorAll("*");
  for (const el of all) {
    if (el.closest(".legal-notice, .busy-layer, svg, option, [aria-hidden=true]")) continue;
    if (!visible(el)) continue;
    const panel = el.parentElement?.closest(PANEL);
    if (!panel) continue;
    // An element inside a clipping box between it and its panel is cut, not overflowing;
    // the clipping box itself is measured against the panel.
    let clipped = false;
    for (let a = el.parentElement; a && a !== panel; a = a.parentElement) {
      if (clips(a)) {
        clipped = true;
        break;
      }
    }
    if (clipped) continue;
    const r = el.getBoundingClientRect();
    const p = panel.getBoundingClientRect();
    if (r.right > p.right + 1 || r.left < p.left - 1) {
      problems.push(`${describe(el)} spans ${Math.round(r.left)}-${Math.round(r.right)}px outside ${describe(panel).slice(0, 60)} (${Math.round(p.left)}-${Math.round(p.right)}px)`);
    }
    // Text cut inside a box that does not clip: it runs out of the box.
    const style = getComputedStyle(el);
    if (style.display !== "inline" && !clips(el) && el.clientWidth > 0 && el.scrollWidth > el.clientWidth + 1 && el.children.length === 0) {
      problems.push(`${describe(el)} holds ${el.scrollWidth}px of text in ${el.clientWidth}px`);
    }
  }

  // Status pills and badges read on one line.
  for (const el of document.querySelectorAll(".pill, .post-state, .status-pill")) {
    if (!visible(el) || el.closest(".busy-layer")) continue;
    const lineHeight = parseFloat(getComputedStyle(el).lineHeight) || parseFloat(getComputedStyle(el).fontSize) * 1.3;
    const range = document.createRange();
    range.selectNodeContents(el);
    const lines = new Set([...range.getClientRects()].map((q) => Math.round(q.top)));
    if (lines.size > 1 && el.getBoundingClientRect().height > lineHeight * 1.8) problems.push(`${describe(el)} wraps over ${lines.size} lines`);
  }

  // Tooltips and pop-overs stay inside the window.
  for (const el of document.querySelectorAll("[role=tooltip], .post-icon-tooltip, .info-popover")) {
    if (!visible(el)) continue;
    const r = el.getBoundingClientRect();
    if (r.left < -1 || r.right > vw + 1 || r.top < -1 || r.bottom > vh + 1) {
      problems.push(`${describe(el)} at ${Math.round(r.left)},${Math.round(r.top)}-${Math.round(r.right)},${Math.round(r.bottom)} leaves the ${vw}x${vh} window`);
    }
  }

  // Nothing fixed sits over a control, unless something opaque already hides the control there.
  const fixed = [...all].filter(
    (el) => getComputedStyle(el).position === "fixed" && visible(el) && !el.closest(".busy-layer, dialog, .legal-notice") && !el.matches(".busy-layer"),
  );
  const controls = document.querySelectorAll("button, input, select, textarea, a[href], summary, [tabindex]:not([tabindex='-1'])");
  const opaque = (el) => {
    const bg = getComputedStyle(el).backgroundColor;
    const m = /rgba?\(([^)]+)\)/.exec(bg);
    if (!m) return false;
    const parts = m[1].split(/[ ,/]+/).filter(Boolean);
    return parts.length < 4 || Number(parts[3]) > 0.9;
  };
  for (const f of fixed) {
    const fr = f.getBoundingClientRect();
    for (const c of controls) {
      if (f.contains(c) || c.contains(f) || !visible(c) || c.closest(".busy-layer, dialog")) continue;
      const cr = c.getBoundingClientRect();
      const left = Math.max(fr.left, cr.left);
      const right = Math.min(fr.right, cr.right);
      const top = Math.max(fr.top, cr.top, 0);
      const bottom = Math.min(fr.bottom, cr.bottom, vh);
      if (right - left < 2 || bottom - top < 2) continue;
      const stack = document.elementsFromPoint((left + right) / 2, (top + bottom) / 2);
      const at = stack.indexOf(c);
      const cover = stack.findIndex((s) => f.contains(s));
      if (at < 0 || cover < 0 || cover > at) continue;
      const hidden = stack.slice(cover + 1, at).some((s) => !f.contains(s) && !s.contains(c) && opaque(s));
      if (!hidden) problems.push(`${describe(f).slice(0, 50)} covers ${describe(c)}`);
    }
  }
  return [...new Set(problems)].slice(0, 12);
}

export async function layoutProblems(page) {
  return page.evaluate(layoutProblemsInPage);
}

// Both checks; throws with every finding.
export async function checkState(page, name) {
  // Layout first: the engine's run renders what the page leaves unrendered out of sight.
  const layout = await layoutProblems(page);
  const a11y = await accessibilityProblems(page);
  const found = [...a11y.map((p) => `accessibility: ${p}`), ...layout.map((p) => `layout: ${p}`)];
  if (found.length > 0) throw new Error(`state "${name}" fails its checks:\n  ${found.join("\n  ")}`);
}
