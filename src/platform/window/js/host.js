// The page's host object. Runs in the page's own script world before the entry,
// in the top frame only. It talks to the bridge script of the program's private
// world through DOM events carrying JSON texts; it never sees the native channel.
(() => {
  'use strict';
  if (window.__ORVANTA_HOST__) return;
  const REQUEST = 'orvanta:request';
  const REQUEST_BYTES = 'orvanta:request-bytes';
  const RESPONSE = 'orvanta:response';
  const EVENT = 'orvanta:event';
  const BYTES = 'orvanta:bytes';
  const pending = new Map();
  const listeners = new Map();
  // Held events that came before any listener of theirs: event -> payload.
  const held = new Map();
  // Call ids start at a random point in every document: an answer meant for a call
  // of the document before (the page reloaded meanwhile) is never taken for one of
  // this document's.
  let nextId = 1 + crypto.getRandomValues(new Uint32Array(1))[0] * 4096;

  const parse = (text) => {
    if (typeof text !== 'string') return null;
    try { return JSON.parse(text); } catch (_) { return null; }
  };

  // A long answer arrives as bytes (UTF-8 JSON) in parts, as the events BYTES
  // {id, part, bytes, last, ascii}, while its message only says {ok: true, bytes: true};
  // the two may come in either order. An answer of one part is the whole text; else
  // every part is a list of its own, a run of the answer's elements. Parts are
  // parsed in their order as they come, while the native side still writes the
  // rest, yielding to the page (its frames, its input) after slices of about
  // SLICE_MS, and joined into one array: the value JSON.parse of the whole text
  // gives. An error message rejects the call and drops its parts.
  const SLICE_MS = 20;
  const pass = new MessageChannel();
  const resumes = [];
  pass.port1.onmessage = () => { const next = resumes.shift(); if (next) next(); };
  const yieldToPage = () => new Promise((resume) => { resumes.push(resume); pass.port2.postMessage(0); });
  const decoder = new TextDecoder();
  // For a part that is all ASCII: the same characters, in a string of one byte a
  // character, which the script engine parses faster than the two-byte strings the
  // UTF-8 decoder gives.
  const narrowDecoder = new TextDecoder('latin1');

  const finish = (id, entry) => {
    if (entry.failed || !entry.awaitingBytes || !entry.complete) return;
    pending.delete(id);
    entry.resolve(entry.value === undefined ? null : entry.value);
  };

  const fail = (id, entry, err) => {
    entry.failed = true;
    entry.parts.clear();
    pending.delete(id);
    entry.reject('the answer could not be read: ' + String(err && err.message ? err.message : err));
  };

  // Parses the parts in their order as they come, one slice at a time.
  const pump = async (id, entry) => {
    entry.pumping = true;
    let started = performance.now();
    try {
      while (entry.parts.has(entry.next)) {
        const { text, last } = entry.parts.get(entry.next);
        entry.parts.delete(entry.next);
        const parsed = JSON.parse(text);
        if (entry.next === 0 && last) {
          entry.value = parsed;
        } else {
          if (!Array.isArray(parsed)) throw new Error('a part that is no list');
          const out = entry.value || (entry.value = []);
          for (let k = 0; k < parsed.length; k++) out.push(parsed[k]);
        }
        entry.next += 1;
        if (last) { entry.complete = true; break; }
        if (performance.now() - started >= SLICE_MS) {
          await yieldToPage();
          if (entry.failed) return;
          started = performance.now();
        }
      }
    } catch (err) {
      fail(id, entry, err);
      return;
    } finally {
      entry.pumping = false;
    }
    finish(id, entry);
  };

  document.addEventListener(RESPONSE, (e) => {
    const msg = parse(e.detail);
    if (!msg || !pending.has(msg.id)) return;
    const entry = pending.get(msg.id);
    if (msg.ok && msg.bytes === true) {
      entry.awaitingBytes = true;
      finish(msg.id, entry);
      return;
    }
    pending.delete(msg.id);
    // Parts that came before an error are dropped, and the parsing of them stops.
    entry.failed = true;
    entry.parts.clear();
    if (msg.ok) entry.resolve(msg.value === undefined ? null : msg.value);
    else entry.reject(typeof msg.error === 'string' ? msg.error : String(msg.error));
  });

  document.addEventListener(BYTES, (e) => {
    const d = e.detail;
    if (!d || !(d.bytes instanceof Uint8Array) || !Number.isInteger(d.part) || !pending.has(d.id)) return;
    const entry = pending.get(d.id);
    if (entry.complete || entry.failed) return;
    if (d.part < entry.next || entry.parts.has(d.part)) {
      fail(d.id, entry, new Error('a part came twice'));
      return;
    }
    // The bytes are valid only now: the next part reuses their memory.
    const text = (d.ascii === true ? narrowDecoder : decoder).decode(d.bytes);
    entry.parts.set(d.part, { text, last: d.last === true });
    if (!entry.pumping) pump(d.id, entry);
  });

  document.addEventListener(EVENT, (e) => {
    const msg = parse(e.detail);
    if (!msg || typeof msg.event !== 'string') return;
    const set = listeners.get(msg.event);
    if (!set) {
      if (msg.held === true) held.set(msg.event, msg.payload === undefined ? null : msg.payload);
      return;
    }
    for (const handler of [...set]) {
      try { handler(msg.payload === undefined ? null : msg.payload); } catch (err) { console.error(err); }
    }
  });

  // `bytes`: a Uint8Array or a Blob that travels beside the call's text (see invoke).
  const send = (body, bytes) => new Promise((resolve, reject) => {
    const id = nextId++;
    pending.set(id, { resolve, reject, parts: new Map(), next: 0 });
    let text;
    try { text = JSON.stringify(Object.assign({ id }, body)); } catch (err) {
      pending.delete(id);
      reject(String(err && err.message ? err.message : err));
      return;
    }
    if (bytes) document.dispatchEvent(new CustomEvent(REQUEST_BYTES, { detail: { text, bytes } }));
    else document.dispatchEvent(new CustomEvent(REQUEST, { detail: text }));
  });

  const argsObject = (args) => (args === undefined || args === null ? {} : args);
  const isBytes = (v) => v instanceof ArrayBuffer || ArrayBuffer.isView(v) || v instanceof Blob;
  // A Blob (a chosen or dropped File) goes as it is: the bridge reads it, so the
  // page's own heap never holds its bytes.
  const asBytes = (v) => (v instanceof Blob ? v : v instanceof ArrayBuffer ? new Uint8Array(v) : new Uint8Array(v.buffer, v.byteOffset, v.byteLength));

  const host = {
    invoke(cmd, args) {
      if (typeof cmd !== 'string') return Promise.reject('command name must be a string');
      const all = argsObject(args);
      // An argument that is an ArrayBuffer, a typed array or a Blob (one per call)
      // travels as bytes beside the text; the command reads it as a list of byte values.
      const keys = typeof all === 'object' && !Array.isArray(all) ? Object.keys(all).filter((k) => isBytes(all[k])) : [];
      if (keys.length === 0) return send({ kind: 'invoke', cmd, args: all });
      if (keys.length > 1) return Promise.reject('a call carries at most one argument of bytes');
      const rest = Object.assign({}, all);
      delete rest[keys[0]];
      return send({ kind: 'invoke', cmd, args: rest, bytes: keys[0] }, asBytes(all[keys[0]]));
    },
    listen(event, handler) {
      if (typeof event !== 'string' || typeof handler !== 'function')
        return Promise.reject('listen needs an event name and a function');
      let set = listeners.get(event);
      if (!set) { set = new Set(); listeners.set(event, set); }
      const entry = (payload) => handler(payload);
      set.add(entry);
      if (held.has(event)) {
        const payload = held.get(event);
        held.delete(event);
        queueMicrotask(() => { try { entry(payload); } catch (err) { console.error(err); } });
      }
      return Promise.resolve(() => {
        const s = listeners.get(event);
        if (s) { s.delete(entry); if (s.size === 0) listeners.delete(event); }
      });
    },
    convertFileSrc(path) {
      return 'asset://localhost/' + encodeURIComponent(String(path));
    },
    platform: 'linux',
    // {unsavedEdit} when the program loaded this page again because the page's
    // process had gone away (crashed, or was stopped by the system); `unsavedEdit`:
    // the page before held an edit it had not committed. Else null.
    get reloaded() {
      const r = window.__orvantaReloaded;
      return r && typeof r === 'object' ? { unsavedEdit: r.unsavedEdit === true } : null;
    },
    // Tells the program whether a field holds an edit not yet committed.
    noteUnsavedEdit(on) {
      document.dispatchEvent(new CustomEvent('orvanta:note', { detail: on === true }));
    },
    plugin(name, method, args) {
      if (typeof name !== 'string' || typeof method !== 'string')
        return Promise.reject('plug-in name and method must be strings');
      return send({ kind: 'plugin', name, method, args: argsObject(args) });
    },
  };
  Object.freeze(host);
  Object.defineProperty(window, '__ORVANTA_HOST__', { value: host, enumerable: false, configurable: false, writable: false });
})();
