import { describe, expect, it } from "vitest";
import { externalLinkAddress } from "./externalLinks";

// Just enough of an element for closest(): a chain of parents, each maybe a link.
function node(link?: { target?: string; href: string }, parent?: object) {
  return {
    link,
    parent,
    closest(this: { link?: { target?: string; href: string }; parent?: unknown }, selector: string): unknown {
      expect(selector).toBe('a[target="_blank"]');
      let at: { link?: { target?: string; href: string }; parent?: unknown; closest?: unknown } | undefined = this;
      while (at) {
        if (at.link && at.link.target === "_blank") return { href: at.link.href };
        at = at.parent as typeof at;
      }
      return null;
    },
  };
}

describe("externalLinkAddress", () => {
  const cases: [string, { defaultPrevented: boolean; target: unknown }, string | null][] = [
    ["a new-window https link", { defaultPrevented: false, target: node({ target: "_blank", href: "https://example.org/a" }) }, "https://example.org/a"],
    ["a child inside such a link", { defaultPrevented: false, target: node(undefined, node({ target: "_blank", href: "https://example.org/b" })) }, "https://example.org/b"],
    ["an http link", { defaultPrevented: false, target: node({ target: "_blank", href: "http://example.org/" }) }, null],
    ["a link without _blank", { defaultPrevented: false, target: node({ href: "https://example.org/" }) }, null],
    ["a click already handled", { defaultPrevented: true, target: node({ target: "_blank", href: "https://example.org/" }) }, null],
    ["a target that is not an element", { defaultPrevented: false, target: {} }, null],
    ["no target", { defaultPrevented: false, target: null }, null],
  ];
  it.each(cases)("for %s", (_label, event, expected) => {
    expect(externalLinkAddress(event as unknown as MouseEvent)).toBe(expected);
  });
});
