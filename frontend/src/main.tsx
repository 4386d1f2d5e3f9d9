import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./App";
import { ApplicationControls } from "./controls";
import { routeExternalLinks } from "./externalLinks";
import { guardDisabledFocus } from "./focus";
import "./startup.css";
import "./styles.css";

routeExternalLinks(document);
guardDisabledFocus(document);

const root = document.getElementById("root");
if (!root) {
  throw new Error("Tellwick could not find its application root.");
}
createRoot(root).render(
  <StrictMode>
    <App />
    <ApplicationControls />
  </StrictMode>,
);
