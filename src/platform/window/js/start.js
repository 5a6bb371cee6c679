// Starts the page's own script. Run in the page's world after the host object and the
// bridge: once the static shell of index.html is on screen, or, in a web process
// that has run it before, once the load is committed (it then waits for the shell to
// be parsed). The shell names its stylesheet and entry script in meta elements, so
// that neither loads, nor holds back the first frame, before this runs. Both are
// fetched at once; the entry renders once the stylesheet has loaded (or failed to),
// on `__orvantaStyled`, so that the page never shows unstyled.
(() => {
  'use strict';
  const named = (name) => {
    const meta = document.querySelector(`meta[name="${name}"]`);
    return meta && meta.content ? new URL(meta.content, location.href).href : null;
  };
  const go = () => {
    if (window.__orvantaStarted) return;
    const entry = named('orvanta-entry');
    if (!entry) return;
    Object.defineProperty(window, '__orvantaStarted', { value: true });
    const style = named('orvanta-style');
    if (style) {
      const sheet = document.createElement('link');
      sheet.rel = 'stylesheet';
      sheet.href = style;
      const styled = new Promise((resolve) => { sheet.onload = sheet.onerror = () => resolve(); });
      Object.defineProperty(window, '__orvantaStyled', { value: styled });
      document.head.append(sheet);
    }
    import(entry);
  };
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', go, { once: true });
  else go();
})();
