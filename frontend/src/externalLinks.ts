import { invoke, type Invoke } from "./ipc";

// The address a document click should hand to the system browser, or none when
// the click is left to the page: already handled, not on an element, not inside a
// link that opens a new window, or not an https address.
export function externalLinkAddress(event: Pick<MouseEvent, "defaultPrevented" | "target">): string | null {
  if (event.defaultPrevented) return null;
  const target = event.target as { closest?: (selector: string) => Element | null } | null;
  if (!target || typeof target.closest !== "function") return null;
  const link = target.closest('a[target="_blank"]') as HTMLAnchorElement | null;
  if (!link) return null;
  const address = link.href;
  return typeof address === "string" && address.startsWith("https://") ? address : null;
}

// One listener on the whole document: external links never navigate the window;
// the back end decides whether the address is approved.
export function routeExternalLinks(doc: Document, call: Invoke = invoke): void {
  doc.addEventListener("click", (event) => {
    const address = externalLinkAddress(event);
    if (address === null) return;
    event.preventDefault();
    call("open_external_url", { url: address }).catch((error: unknown) => {
      console.error("Tellwick could not open the external link.", error);
    });
  });
}
