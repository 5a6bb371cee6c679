// The program's private half of the bridge. Runs in its own script world, top frame
// only, so page scripts and frames cannot reach the native channel directly.
(() => {
  'use strict';
  if (location.protocol !== 'orvanta:' || location.host !== 'localhost') return;
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.orvanta;
  if (!channel) return;
  const answer = (text) => document.dispatchEvent(new CustomEvent('orvanta:response', { detail: text }));
  document.addEventListener('orvanta:request', (e) => {
    if (typeof e.detail !== 'string') return;
    let id;
    try { id = JSON.parse(e.detail).id; } catch (_) { return; }
    const failed = (why) => answer(JSON.stringify({ id, ok: false, error: why }));
    channel.postMessage(e.detail).then(
      (reply) => (typeof reply === 'string' ? answer(reply) : failed('no answer')),
      (err) => failed(String(err && err.message ? err.message : err)));
  });
  // Called by the native side with one JSON text {event, payload}.
  Object.defineProperty(window, '__orvantaDeliver', {
    value: (text) => document.dispatchEvent(new CustomEvent('orvanta:event', { detail: text })),
  });
})();
