// A loopback stand-in for the OpenAI-compatible chat service, and a Secret Service
// for the API key, for the end-to-end tests that talk to the chat service.
//
//   const { app, chat, stop } = await startAppWithChat();
//   chat.next((res, request) => chat.stream(res, ['Hello', ' world']));
//   ... await stop();

import { spawn, execFile } from 'node:child_process';
import { existsSync, readFileSync, mkdtempSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { promisify } from 'node:util';
import { repoRoot, sleep, startApp } from './harness.mjs';

const run = promisify(execFile);

// The recorded chat-service answers shared by the projects on this machine.
// They sit in `shared` beside the checkout (or beside the folder of worktrees).
export const fixturesDir = process.env.ORVANTA_CHAT_FIXTURES ??
  [resolve(repoRoot, '..', 'shared'), resolve(repoRoot, '..', '..', 'shared')]
    .map((d) => join(d, 'fixtures', 'chat-responses'))
    .find((d) => existsSync(d)) ?? resolve(repoRoot, '..', 'shared', 'fixtures', 'chat-responses');
export const fixture = (name) => readFileSync(join(fixturesDir, name), 'utf8');

// A promise with its resolve function, to hold a stream open until a test lets it go on.
export function gate() {
  let open;
  const promise = new Promise((r) => { open = r; });
  return { promise, open };
}

// One streamed chunk of a chat completion carrying `content`.
export const chunk = (content) =>
  `data: ${JSON.stringify({ id: 'c1', object: 'chat.completion.chunk', choices: [{ index: 0, delta: { content }, finish_reason: null }] })}\n\n`;

export async function startChatService() {
  const handlers = [];
  const requests = [];
  const open = new Set();
  const server = createServer((req, res) => {
    open.add(res);
    res.on('close', () => open.delete(res));
    let body = '';
    req.on('data', (d) => { body += d; });
    req.on('end', async () => {
      let parsed = null;
      try { parsed = JSON.parse(body); } catch { /* kept as text */ }
      const request = { path: req.url, headers: req.headers, body: parsed ?? body };
      requests.push(request);
      const handler = handlers.shift();
      try {
        if (handler) await handler(res, request);
        else {
          res.writeHead(500, { 'content-type': 'application/json' });
          res.end(JSON.stringify({ error: { message: 'no answer prepared for this request' } }));
        }
      } catch (err) {
        if (!res.writableEnded) res.end();
        console.error('chat service handler failed:', err);
      }
    });
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const url = `http://127.0.0.1:${server.address().port}`;

  return {
    url,
    requests,
    // The answer to the next request.
    next(handler) { handlers.push(handler); },
    pending() { return handlers.length; },
    // Streams `pieces` as chat chunks; a gate in the list holds the stream until it opens.
    async stream(res, pieces) {
      res.writeHead(200, { 'content-type': 'text/event-stream', 'cache-control': 'no-cache' });
      for (const piece of pieces) {
        if (typeof piece === 'string') res.write(chunk(piece));
        else await piece.promise;
      }
      res.write(`data: ${JSON.stringify({ id: 'c1', choices: [{ index: 0, delta: {}, finish_reason: 'stop' }] })}\n\n`);
      res.end('data: [DONE]\n\n');
    },
    // Sends a recorded body as it is, with the given status.
    replay(res, name, status = 200) {
      const type = name.endsWith('.json') ? 'application/json' : 'text/event-stream';
      res.writeHead(status, { 'content-type': type });
      res.end(fixture(name));
    },
    async stop() {
      for (const res of open) res.destroy();
      await new Promise((r) => server.close(r));
    },
  };
}

async function hasOwner(name) {
  try {
    const { stdout } = await run('gdbus', ['call', '--session', '--dest', 'org.freedesktop.DBus', '--object-path',
      '/org/freedesktop/DBus', '--method', 'org.freedesktop.DBus.NameHasOwner', name]);
    return stdout.includes('true');
  } catch {
    return false;
  }
}

// A Secret Service in a folder of its own (unless the session has one already),
// so that the program can keep the API key. stop() ends what it started.
export async function startSecretService() {
  if (await hasOwner('org.freedesktop.secrets')) return { stop: async () => {} };
  const home = mkdtempSync(join(tmpdir(), 'orvanta-keyring-'));
  const child = spawn('gnome-keyring-daemon', ['--foreground', '--unlock', '--components=secrets'], {
    env: { ...process.env, XDG_DATA_HOME: home },
    stdio: ['pipe', 'ignore', 'ignore'],
  });
  child.stdin.end('\n');
  for (let i = 0; i < 100 && !(await hasOwner('org.freedesktop.secrets')); i++) await sleep(100);
  return {
    async stop() {
      if (child.exitCode === null) {
        child.kill('SIGTERM');
        await new Promise((r) => child.once('exit', r));
      }
      rmSync(home, { recursive: true, force: true });
    },
  };
}

// Points the program's AI settings at `url` through its own commands.
export async function configureAi(app, url, apiKey = 'sk-test-key') {
  await app.invoke('set_ai_config', { config: { apiUrl: url, apiKey, modelName: 'test-model' } });
}

// The Secret Service, the chat service and the program (started with `options`, as
// startApp takes them) with its AI settings pointed at the chat service. stop()
// ends the three, also after a start that failed half-way.
export async function startAppWithChat(options = {}) {
  let secrets;
  let chat;
  let app;
  const stop = async () => {
    if (app) await app.stop();
    if (chat) await chat.stop();
    if (secrets) await secrets.stop();
  };
  try {
    secrets = await startSecretService();
    chat = await startChatService();
    app = await startApp(options);
    await configureAi(app, chat.url);
  } catch (err) {
    await stop();
    throw err;
  }
  return { app, chat, stop };
}
