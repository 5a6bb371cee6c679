// The page's host object. Runs in the page's own script world at document start,
// in the top frame only. It talks to the bridge script of the program's private
// world through DOM events carrying JSON texts; it never sees the native channel.
(() => {
  'use strict';
  if (window.__ORVANTA_HOST__) return;
  const REQUEST = 'orvanta:request';
  const RESPONSE = 'orvanta:response';
  const EVENT = 'orvanta:event';
  const REPLY_ORIGIN = 'orvanta://localhost/__reply/';
  const pending = new Map();
  const listeners = new Map();
  let nextId = 1;

  const parse = (text) => {
    if (typeof text !== 'string') return null;
    try { return JSON.parse(text); } catch (_) { return null; }
  };

  document.addEventListener(RESPONSE, (e) => {
    const msg = parse(e.detail);
    if (!msg || !pending.has(msg.id)) return;
    const { resolve, reject } = pending.get(msg.id);
    pending.delete(msg.id);
    if (msg.ok && typeof msg.reply === 'string') {
      // A long answer: its body is fetched once from the program's own scheme and
      // parsed from bytes.
      fetch(REPLY_ORIGIN + encodeURIComponent(msg.reply), { cache: 'no-store' })
        .then((r) => (r.ok ? r.json() : Promise.reject(new Error('the answer could not be read'))))
        .then((value) => resolve(value === undefined ? null : value),
          (err) => reject(String(err && err.message ? err.message : err)));
    } else if (msg.ok) resolve(msg.value === undefined ? null : msg.value);
    else reject(typeof msg.error === 'string' ? msg.error : String(msg.error));
  });

  document.addEventListener(EVENT, (e) => {
    const msg = parse(e.detail);
    if (!msg || typeof msg.event !== 'string') return;
    const set = listeners.get(msg.event);
    if (!set) return;
    for (const handler of [...set]) {
      try { handler(msg.payload === undefined ? null : msg.payload); } catch (err) { console.error(err); }
    }
  });

  const send = (body) => new Promise((resolve, reject) => {
    const id = nextId++;
    pending.set(id, { resolve, reject });
    let text;
    try { text = JSON.stringify(Object.assign({ id }, body)); } catch (err) {
      pending.delete(id);
      reject(String(err && err.message ? err.message : err));
      return;
    }
    document.dispatchEvent(new CustomEvent(REQUEST, { detail: text }));
  });

  const argsObject = (args) => (args === undefined || args === null ? {} : args);

  const host = {
    invoke(cmd, args) {
      if (typeof cmd !== 'string') return Promise.reject('command name must be a string');
      return send({ kind: 'invoke', cmd, args: argsObject(args) });
    },
    listen(event, handler) {
      if (typeof event !== 'string' || typeof handler !== 'function')
        return Promise.reject('listen needs an event name and a function');
      let set = listeners.get(event);
      if (!set) { set = new Set(); listeners.set(event, set); }
      const entry = (payload) => handler(payload);
      set.add(entry);
      return Promise.resolve(() => {
        const s = listeners.get(event);
        if (s) { s.delete(entry); if (s.size === 0) listeners.delete(event); }
      });
    },
    convertFileSrc(path) {
      return 'asset://localhost/' + encodeURIComponent(String(path));
    },
    platform: 'linux',
    plugin(name, method, args) {
      if (typeof name !== 'string' || typeof method !== 'string')
        return Promise.reject('plug-in name and method must be strings');
      return send({ kind: 'plugin', name, method, args: argsObject(args) });
    },
  };
  Object.freeze(host);
  Object.defineProperty(window, '__ORVANTA_HOST__', { value: host, enumerable: false, configurable: false, writable: false });
})();
