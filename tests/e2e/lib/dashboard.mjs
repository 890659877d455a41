// The dashboard page in Chromium against a scripted bridge: the page files come straight from src/ui through a
// loopback file server, `window.__GLOWCAST__` answers from a table and logs every call, and the hub at
// http://localhost:4747 (and http://127.0.0.1:4747) is answered by a route of the test (the host's own port 4747 is
// never reached).
import { readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { extname, join, normalize } from 'node:path';

const kTypes = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.woff2': 'font/woff2' };

// Serves src/ui; `extraCards` (HTML) is put at the end of the grid of index.html, for pages that need more cards;
// `pageModules` false leaves out every card but the frame's own (activity, "Add to OBS", alert tests and the cheat
// sheet), so a test sees the frame's cards alone; `reverseImports` serves the entry module and the page index modules
// with their imports back to front, so the modules are evaluated in another order.
const kFrameCards = new Set(['activity', 'add-to-obs', 'alert-tests', 'keys']);
export async function serveUi(sourceDir, { extraCards = '', pageModules = true, reverseImports = false } = {}) {
  const root = join(sourceDir, 'src', 'ui');
  const server = createServer((req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url, 'http://x').pathname)).replace(/^\/+/, '');
    if (path.includes('..')) { res.writeHead(403).end(); return; }
    let body;
    try { body = readFileSync(join(root, path || 'index.html')); } catch (_) { res.writeHead(404).end(); return; }
    if (path === 'index.html' && extraCards) body = String(body).replace('</main>', `${extraCards}\n</main>`);
    if (!pageModules && /^pages\/[a-z]+\/index\.js$/.test(path)) {
      const kept = [...String(body).matchAll(/^import \{ (\w+) \} from '\.\/([\w-]+)\.js';$/gm)]
        .filter((m) => kFrameCards.has(m[2]));
      body = `${kept.map((m) => m[0]).join('\n')}\nexport const cards = [${kept.map((m) => m[1]).join(', ')}];\n`;
    }
    if (reverseImports && (path === 'app.js' || /^pages\/[a-z]+\/index\.js$/.test(path))) {
      const imports = String(body).match(/^import .*;$/gm);
      let at = 0;
      body = String(body).replace(/^import .*;$/gm, () => imports[imports.length - 1 - at++]);
    }
    res.writeHead(200, { 'content-type': kTypes[extname(path)] || 'application/octet-stream' }).end(body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { server, url: `http://127.0.0.1:${server.address().port}/index.html` };
}

// Runs in the page before its scripts. Answers: {ok: value} | {err: text} | {err: text, kind: word} | {hang: true} | {arg, per} (by the value
// of one argument); a name that is not in the table rejects as the shell does for an unknown command. `events`
// ([[name, payload]...]) beside an answer are sent while the command runs, before its answer arrives.
function mockBridge(answers) {
  const calls = [];
  const handlers = new Map();
  const clipboard = [];
  Object.defineProperty(window, '__mock', {
    value: {
      calls,
      clipboard,
      answers,
      emit(event, payload) { for (const h of handlers.get(event) || []) h({ event, id: 0, payload }); },
      listened: () => [...handlers.keys()],
    },
  });
  const call = (cmd, args) => {
    calls.push({ cmd, args: args === undefined ? {} : JSON.parse(JSON.stringify(args)) });
    let a = answers[cmd];
    if (!a) return Promise.reject(`Command ${cmd} not found`);
    // { arg, per: { value: answer, '*': answer } }: the answer chosen by one argument's value.
    if (a.per) a = a.per[String((args || {})[a.arg])] || a.per['*'];
    if (!a) return Promise.reject(`no answer for ${cmd} ${JSON.stringify(args)}`);
    if (a.hang) return new Promise(() => {});
    for (const [event, payload] of a.events || []) window.__mock.emit(event, payload);
    if ('err' in a) return Promise.reject('kind' in a ? { err: a.err, kind: a.kind } : a.err);
    return Promise.resolve(JSON.parse(JSON.stringify(a.ok)));
  };
  // As the shell's bridge: invoke rejects with the text, invokeWithKind with {message, kind} where there is a kind.
  const kinded = (r) => r !== null && typeof r === 'object' && 'kind' in r;
  const invoke = (cmd, args) => call(cmd, args).catch((r) => { throw kinded(r) ? r.err : r; });
  const invokeWithKind = (cmd, args) => call(cmd, args).catch((r) => {
    throw kinded(r) ? Object.freeze({ message: r.err, kind: r.kind, toString: () => r.err }) : r;
  });
  const listen = (event, handler) => {
    if (!handlers.has(event)) handlers.set(event, []);
    handlers.get(event).push(handler);
    return Promise.resolve(() => {});
  };
  window.__GLOWCAST__ = Object.freeze({
    core: Object.freeze({ invoke, invokeWithKind, convertFileSrc: (p) => `asset://localhost/${encodeURIComponent(p)}` }),
    event: Object.freeze({ listen }),
    window: Object.freeze({ getCurrentWindow: () => ({ label: 'main', close: () => invoke('plugin:window|close') }) }),
  });
  Object.defineProperty(navigator, 'clipboard', {
    value: { writeText: (t) => { clipboard.push(String(t)); return Promise.resolve(); } },
  });
}

export const kDefaultAnswers = {
  app_version: { ok: '0.1.76' },
  hub_url: { ok: 'http://127.0.0.1:4747/overlay/overlay.html' },
  list_profiles: { ok: { active: '', profiles: [] } },
  check_update: { err: 'update feed unreachable' },
};

// A fresh page on the mock bridge. `hub(route)` answers requests to the hub; the default answers 200.
// `init`: a script of the caller's (or a list of them), run in the page before its own.
export async function openMockDashboard(context, url, { answers = {}, hub, storage = {}, clock = false, init } = {}) {
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  // The hub answers on both of its loopback names, as the program's does.
  for (const host of ['localhost', '127.0.0.1']) {
    await page.route(`http://${host}:4747/**`, hub || ((route) => route.fulfill({ status: 200, body: 'ok' })));
  }
  await page.addInitScript(mockBridge, { ...kDefaultAnswers, ...answers });
  for (const script of [].concat(init || [])) await page.addInitScript(script);
  await page.addInitScript((entries) => {
    // Runs in the page's frames too (overlay previews on the hub), where storage may be refused.
    try {
      if (sessionStorage.getItem('__seeded')) return;
      sessionStorage.setItem('__seeded', '1');
      localStorage.clear();
      for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, v);
    } catch (_) { /* a frame without storage */ }
  }, storage);
  if (clock) await page.clock.install();
  await page.goto(url);
  await page.waitForFunction(() => document.querySelector('.layout-orb') !== null);
  return { page, errors, calls: () => page.evaluate(() => window.__mock.calls) };
}

// The named exports of page modules (paths relative to the page, './lib/pages.js'), put together on the page's
// `window.__m` for the test's evaluate bodies: `__m.showTab('home')`. The modules are the page's own instances.
export async function withModules(page, paths) {
  await page.evaluate(async (list) => {
    const all = await Promise.all(list.map((p) => import(p)));
    window.__m = Object.assign(window.__m || {}, ...all);
  }, [].concat(paths));
}

// The page switched as the rail does it.
export const showPage = (page, tab) => page.evaluate(async (t) => (await import('./lib/pages.js')).showTab(t), tab);

// The dashboard hidden or shown again as a minimised window or a background tab reports it (headless Chromium keeps
// every page shown): `document.hidden` and `visibilityState` answer the state and the page hears `visibilitychange`.
export const setHidden = (page, hidden) => page.evaluate((h) => {
  Object.defineProperty(document, 'hidden', { configurable: true, get: () => h });
  Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (h ? 'hidden' : 'visible') });
  document.dispatchEvent(new Event('visibilitychange'));
}, hidden);

// Counts every change (nodes, texts, attributes) inside the elements `selector` matches from now on; the answer reads
// the count so far.
export async function watchDrawing(page, selector) {
  await page.evaluate((sel) => {
    window.__drawn = window.__drawn || {};
    window.__drawn[sel] = 0;
    const seen = new MutationObserver((changes) => { window.__drawn[sel] += changes.length; });
    for (const el of document.querySelectorAll(sel)) {
      seen.observe(el, { childList: true, subtree: true, characterData: true, attributes: true });
    }
  }, selector);
  // The observer's records are delivered as microtasks queued by the changes, before this one (no page timer: it
  // works on a paused clock too).
  return () => page.evaluate((sel) => new Promise((r) => queueMicrotask(() => r(window.__drawn[sel]))), selector);
}
