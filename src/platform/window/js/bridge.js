// The program's private half of the bridge. Runs in its own script world, top frame
// only, so page scripts and frames cannot reach the native channel directly.
//
// Calls travel as messages: user messages of the web extension when it is loaded
// (`__orvantaNative.post`, defined in this world only before this script runs), else
// script messages. Once the extension offers the page's direct channel, the calls of
// the commands it names travel on that channel, straight to the command thread. The
// switch comes at the first such call sent while none of those commands is still
// waiting for its answer on the messages, so that no call overtakes an earlier one;
// the page load keeps to the channel until it ends. When the program closed it,
// calls go back to the messages: it reads nothing more from a channel it has
// closed, so no earlier call can run after them. When this side gave up on it (the
// program sent what it cannot read), calls sent before may still run, so the calls
// of those commands fail for the rest of the page load.
(() => {
  'use strict';
  if (location.protocol !== 'orvanta:' || location.host !== 'localhost') return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const native = window.__orvantaNative;
  const viaExtension = !!native && typeof native.post === 'function';
  const channel = viaExtension ? null : handlers && handlers.orvanta;
  if (!viaExtension && !channel) return;
  const answer = (text) => document.dispatchEvent(new CustomEvent('orvanta:response', { detail: text }));
  const failure = (id, why) => JSON.stringify({ id, ok: false, error: why });

  // One call's message: the reply's text, or a rejection with the reason it was refused.
  // `bytes`: a promise of a call's byte argument, beside its text (with the extension only).
  const message = viaExtension
    ? (text, bytes) => new Promise((resolve, reject) => {
      const done = (ok, reply) => (ok ? resolve(reply) : reject(reply));
      if (bytes) bytes.then((b) => native.postBytes(text, b, done), reject);
      else native.post(text, done);
    })
    : (text) => channel.postMessage(text);
  // Calls waiting on the messages: id -> the command of an invoke, else null.
  const posted = new Map();
  const post = (id, cmd, text, bytes) => {
    posted.set(id, cmd);
    const done = (reply) => { posted.delete(id); answer(reply); };
    message(text, bytes).then(
      (reply) => done(typeof reply === 'string' ? reply : failure(id, 'no answer')),
      (err) => done(failure(id, String(err && err.message ? err.message : err))));
  };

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
    native.attach((kind, value, id) => {
      if (kind === 'open' && Array.isArray(value)) {
        direct = new Set(value);
      } else if (kind === 'reply' && typeof value === 'string') {
        // The extension read the answer's id; the text is read only by the host object.
        if (typeof id === 'number') sent.delete(id);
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

  // The id and command of a call: read from the head of a text of the host object's
  // own shape, {"id":N,"kind":"invoke","cmd":"name",...}, without reading the rest
  // (the program reads the whole text and refuses what is wrong in it); any other
  // text, as a page script may send, is parsed. Null when it is no JSON.
  const ID = '{"id":';
  const INVOKE = ',"kind":"invoke","cmd":"';
  const fromHead = (text) => {
    if (!text.startsWith(ID)) return null;
    let at = ID.length;
    if (text.charCodeAt(at) === 45) at++; // '-'
    const digits = at;
    while (at < text.length && at - digits < 16 && text.charCodeAt(at) >= 48 && text.charCodeAt(at) <= 57) at++;
    if (at === digits || !text.startsWith(INVOKE, at)) return null;
    const id = Number(text.slice(ID.length, at));
    const from = at + INVOKE.length;
    for (at = from; at < text.length; at++) {
      const c = text.charCodeAt(at);
      if (c === 34) return { id, cmd: text.slice(from, at) }; // the closing quote
      if (c === 92 || c < 32) return null; // an escape: parsed
    }
    return null;
  };
  const callOf = (text) => {
    const known = fromHead(text);
    if (known) return known;
    try {
      const msg = JSON.parse(text);
      return { id: msg.id, cmd: msg.kind === 'invoke' && typeof msg.cmd === 'string' ? msg.cmd : null };
    } catch (_) { return null; }
  };

  document.addEventListener('orvanta:request', (e) => {
    if (typeof e.detail !== 'string') return;
    const call = callOf(e.detail);
    if (!call) return;
    const { id, cmd } = call;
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
  // A call with one argument as bytes: {text, bytes: Uint8Array or Blob}, the text
  // naming the argument in `bytes`. A Blob is read here. With the extension the bytes
  // go beside the text, in a sealed memory file, always on the messages; else they
  // become a list of byte values inside the text, as the commands also take them.
  const BYTES_PER_CALL = 64 * 1024 * 1024;
  const readBytes = (b) => (b instanceof Blob ? b.arrayBuffer().then((buf) => new Uint8Array(buf)) : Promise.resolve(b));
  document.addEventListener('orvanta:request-bytes', (e) => {
    const d = e.detail;
    if (!d || typeof d.text !== 'string') return;
    let msg;
    try { msg = JSON.parse(d.text); } catch (_) { return; }
    const id = msg.id;
    const cmd = msg.kind === 'invoke' && typeof msg.cmd === 'string' ? msg.cmd : null;
    const blob = d.bytes instanceof Blob;
    if (!(blob || d.bytes instanceof Uint8Array) || typeof msg.bytes !== 'string' || !msg.args || typeof msg.args !== 'object') {
      answer(failure(id, 'the call\'s bytes did not reach the program'));
      return;
    }
    if ((blob ? d.bytes.size : d.bytes.length) > BYTES_PER_CALL) {
      answer(failure(id, 'the call\'s bytes are longer than 64 MiB'));
      return;
    }
    if (viaExtension && typeof native.postBytes === 'function') { post(id, cmd, d.text, readBytes(d.bytes)); return; }
    readBytes(d.bytes).then((bytes) => {
      msg.args[msg.bytes] = Array.from(bytes);
      delete msg.bytes;
      const text = JSON.stringify(msg);
      if (text.length > MAX_UNITS) { answer(failure(id, 'the call is too long')); return; }
      post(id, cmd, text);
    }, (err) => answer(failure(id, 'the call\'s bytes cannot be read: ' + String(err && err.message ? err.message : err))));
  });
  // The page's note of an edit it has not committed (see the host's noteUnsavedEdit).
  const notes = viaExtension ? null : handlers.orvantaNote;
  document.addEventListener('orvanta:note', (e) => {
    if (typeof e.detail !== 'boolean') return;
    if (viaExtension) native.note(e.detail);
    else if (notes) notes.postMessage(e.detail ? 'unsaved-edit' : 'saved').catch(() => {});
  });
  // Called by the native side with one JSON text {event, payload}: the web extension,
  // or a script the window runs in this world.
  Object.defineProperty(window, '__orvantaDeliver', {
    value: (text) => document.dispatchEvent(new CustomEvent('orvanta:event', { detail: text })),
  });
})();
