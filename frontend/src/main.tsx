import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { createBrowserRouter } from "react-router";
import { App } from "./App";
import "./index.css";
import { preloadPage, routes } from "./routes";

const router = createBrowserRouter(routes);

// The first render replaces the static shell of index.html; it needs only the frame
// and the first route, and it does not wait for any answer of the host.
createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App router={router} />
  </StrictMode>,
);

// Another page's chunk loads when the pointer or the keyboard focus comes to a link
// to it, before the click: no page is loaded that the user never goes to.
const preloadLinkTarget = (e: Event) => {
  const link = e.target instanceof Element ? e.target.closest("a[href]") : null;
  const href = link?.getAttribute("href");
  if (href?.startsWith("/")) preloadPage(href);
};
document.addEventListener("pointerover", preloadLinkTarget, { passive: true });
document.addEventListener("focusin", preloadLinkTarget);
