// The program's private half of the bridge. Runs in its own script world, top frame
// only, so page scripts and frames cannot reach the native channel directly.
//
// Calls travel as script messages, or, once the web extension offers the page's
// direct channel (`__orvantaNative`, defined in this world only), the calls of the
// commands it names travel on that channel, straight to the command thread. The
// switch comes at the first such call sent while none of those commands is still
// waiting for its answer on the script messages, so that no call overtakes an
// earlier one; the page load keeps to the channel until it ends. When the program
// closed it, calls go back to the script messages: it reads nothing more from a
// channel it has closed, so no earlier call can run after them. When this side gave
// up on it (the program sent what it cannot read), calls sent before may still run,
// so the calls of those commands fail for the rest of the page load.
(() => {
  'use strict';
  if (location.protocol !== 'orvanta:' || location.host !== 'localhost') return;
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.orvanta;
  if (!channel) return;
  const answer = (text) => document.dispatchEvent(new CustomEvent('orvanta:response', { detail: text }));
  const failure = (id, why) => JSON.stringify({ id, ok: false, error: why });

  // Calls waiting on the script messages: id -> the command of an invoke, else null.
  const posted = new Map();
  const post = (id, cmd, text) => {
    posted.set(id, cmd);
    const done = (reply) => { posted.delete(id); answer(reply); };
    channel.postMessage(text).then(
      (reply) => done(typeof reply === 'string' ? reply : failure(id, 'no answer')),
      (err) => done(failure(id, String(err && err.message ? err.message : err))));
  };

  const native = window.__orvantaNative;
  const SENT = 0, NO_CHANNEL = 1;
  // The longest call the channel takes, in UTF-16 units (at most 3 bytes each).
  const MAX_UNITS = Math.floor((64 * 1024 * 1024) / 3);
  let direct = null; // the commands the channel takes, while it is open
  let switched = false;
  let refused = null; // the commands of a channel this side gave up on
  const sent = new Set(); // ids waiting on the channel
  const closed = (how) => {
    if (how === 'refused' && direct) refused = direct;
    direct = null;
    switched = false;
    for (const id of sent) answer(failure(id, 'the connection to the program ended before the answer came'));
    sent.clear();
  };
  if (native && typeof native.attach === 'function') {
    native.attach((kind, value) => {
      if (kind === 'open' && Array.isArray(value)) {
        direct = new Set(value);
      } else if (kind === 'reply' && typeof value === 'string') {
        const m = /^\{"id":(-?\d+)[,}]/.exec(value);
        if (m) sent.delete(Number(m[1]));
        answer(value);
      } else if (kind === 'closed') {
        closed(value);
      }
    });
  }
  const waitingForOne = () => {
    for (const cmd of posted.values()) if (cmd !== null && direct.has(cmd)) return true;
    return false;
  };

  document.addEventListener('orvanta:request', (e) => {
    if (typeof e.detail !== 'string') return;
    let id, cmd = null;
    try {
      const msg = JSON.parse(e.detail);
      id = msg.id;
      if (msg.kind === 'invoke' && typeof msg.cmd === 'string') cmd = msg.cmd;
    } catch (_) { return; }
    if (refused && cmd !== null && refused.has(cmd)) {
      answer(failure(id, 'the connection to the program failed: reload the page'));
      return;
    }
    if (direct && cmd !== null && direct.has(cmd) && Number.isSafeInteger(id)) {
      if (!switched) switched = !waitingForOne();
      if (switched) {
        if (e.detail.length > MAX_UNITS) { answer(failure(id, 'the call is too long')); return; }
        const r = native.send(e.detail, id);
        if (r === SENT) { sent.add(id); return; }
        if (r !== NO_CHANNEL) { answer(failure(id, 'too many calls are waiting for the program')); return; }
        closed('gone');
      }
    }
    post(id, cmd, e.detail);
  });
  // The page's note of an edit it has not committed (see the host's noteUnsavedEdit).
  const notes = window.webkit.messageHandlers.orvantaNote;
  document.addEventListener('orvanta:note', (e) => {
    if (notes && typeof e.detail === 'boolean') notes.postMessage(e.detail ? 'unsaved-edit' : 'saved').catch(() => {});
  });
  // Called by the native side with one JSON text {event, payload}.
  Object.defineProperty(window, '__orvantaDeliver', {
    value: (text) => document.dispatchEvent(new CustomEvent('orvanta:event', { detail: text })),
  });
})();
