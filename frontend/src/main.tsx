import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { createBrowserRouter } from "react-router";
import { App } from "./App";
import "./index.css";
import { preloadPages, routes } from "./routes";

const router = createBrowserRouter(routes);

// The first render replaces the static shell of index.html; it needs only the frame
// and the first route, and it does not wait for any answer of the host. In the
// program's window the stylesheet is fetched beside this script; the render waits
// for it, so that the page never shows unstyled.
const styled = (window as { __orvantaStyled?: Promise<void> }).__orvantaStyled ?? Promise.resolve();
void styled.then(() =>
  createRoot(document.getElementById("root")!).render(
    <StrictMode>
      <App router={router} />
    </StrictMode>,
  ),
);

// The other pages' chunks load once the first page has settled.
window.setTimeout(() => void preloadPages(), 1500);
