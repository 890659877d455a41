// What glowcast's pages and threads cost the streamer's machine: the CPU of each overlay page alone (with nothing to
// show, with its demo content, and with stream traffic: 5 chat lines a second and an alert every 10 s) against a
// blank page and two floors of a page that reads the stream (the stream alone; plain lines), the twelve stream pages
// together against twelve blank ones, the dashboard on each of its eight pages at rest (and hidden, at rest and with
// traffic), and the program's own CPU and wake-ups at idle. CPU is summed from /proc over every Chromium process of
// the run (the browser's own included), so a blank page gives the floor; per cent of one core.
// Runs in a network namespace of its own (the hub's port is fixed).
// Usage: node bench/page_cost.mjs [path/to/glowcast]
//   PHASE_SECONDS=10 (each measured phase), SETTLE_MS=3000 (after a page opens, before measuring),
//   DASHBOARD_SETTLE_MS=8000 (after the dashboard opens or changes page), ROUNDS=1,
//   PHASES=pages,together,dashboard,program (any subset), PAGES=chat,songs (the pages measured alone: the stream
//   pages by default; any page of resources/overlay, so an old copy of a page can be measured beside the new one),
//   KINDS=idle,demo,traffic (the states each page is measured in), NODE_PATH to tests/peers/node_modules.
import { existsSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';

import { inOwnNetwork, sourceDir, startProgram } from './browser_bench.mjs';

const bin = inOwnNetwork(import.meta.url);
const { launchChromium, kFullBrowser } = await import(join(sourceDir, 'tests', 'e2e', 'lib', 'chromium.mjs'));
const { dashboardAddress } = await import(join(sourceDir, 'tests', 'e2e', 'lib', 'program.mjs'));

const kPhaseMs = Number(process.env.PHASE_SECONDS || 10) * 1000;
const kSettleMs = Number(process.env.SETTLE_MS || 3000);
// The dashboard fills in its cards for some seconds after it opens and after each page switch.
const kDashboardSettleMs = Number(process.env.DASHBOARD_SETTLE_MS || 8000);
const kRounds = Number(process.env.ROUNDS || 1);
// The states each page is measured in (KINDS=traffic for the costs under traffic alone).
const kKinds = (process.env.KINDS || 'idle,demo,traffic').split(',').filter((k) => ['idle', 'demo', 'traffic'].includes(k));
const kPhases = new Set((process.env.PHASES || 'pages,together,dashboard,program').split(','));
const kTicks = 100;  // USER_HZ on Linux
const hub = 'http://127.0.0.1:4747';
const kStreamPages = ['alerts', 'chat', 'goals', 'nowplaying', 'uptime', 'labels', 'keyboard', 'subathon', 'counter',
  'social', 'banner', 'songs'];
const kOverlayDir = join(sourceDir, 'resources', 'overlay');
const kAlonePages = process.env.PAGES ? process.env.PAGES.split(',').filter((p) => kStreamPages.includes(p) ||
  existsSync(join(kOverlayDir, `${p}.html`))) : kStreamPages;
const kPagePath = { alerts: 'overlay.html' };
const kDashboardPages = ['home', 'chat', 'alerts', 'overlays', 'tools', 'session', 'setup', 'guide'];

// ---- /proc ----

function stat(pid) {
  try {
    const s = readFileSync(`/proc/${pid}/stat`, 'utf8');
    const f = s.slice(s.lastIndexOf(')') + 2).split(' ');
    return { ppid: Number(f[1]), cpu: Number(f[11]) + Number(f[12]) };
  } catch { return null; }
}

function descendants(root, except) {
  const parent = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    const s = stat(name);
    if (s) parent.set(Number(name), s.ppid);
  }
  const out = [];
  for (const pid of parent.keys()) {
    let p = pid;
    let inside = false;
    while (p > 1 && parent.has(p)) {
      if (p === except) break;
      p = parent.get(p);
      if (p === root) { inside = true; break; }
    }
    if (inside && pid !== except) out.push(pid);
  }
  return out;
}

// CPU ticks of the Chromium processes (everything this script started but the program).
const chromiumTicks = () => descendants(process.pid, programPid).reduce((sum, pid) => sum + (stat(pid)?.cpu || 0), 0);

function programThreads() {
  const out = new Map();
  for (const tid of readdirSync(`/proc/${programPid}/task`)) {
    try {
      const status = readFileSync(`/proc/${programPid}/task/${tid}/status`, 'utf8');
      const n = (k) => Number(new RegExp(`^${k}:\\s+(\\d+)`, 'm').exec(status)[1]);
      const name = readFileSync(`/proc/${programPid}/task/${tid}/comm`, 'utf8').trim();
      out.set(tid, { name, switches: n('voluntary_ctxt_switches') + n('nonvoluntary_ctxt_switches') });
    } catch { /* the thread ended */ }
  }
  return out;
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Per cent of one core that the Chromium processes used over one phase.
async function measure() {
  const a = chromiumTicks();
  const t0 = process.hrtime.bigint();
  await sleep(kPhaseMs);
  const seconds = Number(process.hrtime.bigint() - t0) / 1e9;
  return ((chromiumTicks() - a) / kTicks / seconds) * 100;
}

// ---- traffic ----

let traffic = null;
function startTraffic() {
  let n = 0;
  const post = (path, frame) => fetch(`${hub}${path}`, { method: 'POST', headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(frame) }).catch(() => {});
  const chat = setInterval(() => {
    n++;
    post('/chat', { t: 'chat', platform: 'twitch', user: `viewer${n % 40}`, text: `line ${n}: gg that was close`,
      color: '#9b7bff' });
  }, 200);
  const alert = setInterval(() => {
    post('/fire', { capability: 'alert', event: 'follow', source: 'twitch', vars: { name: `fan${n}` } });
  }, 10000);
  traffic = () => { clearInterval(chat); clearInterval(alert); };
}
function stopTraffic() { if (traffic) traffic(); traffic = null; }

// ---- pages ----

let hostSeq = 0;
// Each page on a host name of its own, as OBS gives its browser sources: a browser keeps at most six streams per
// host, and the pages' event streams would otherwise wait for one another.
function ownHostUrl(path) {
  const u = new URL(`${hub}${path}`);
  u.hostname = `gc-${(++hostSeq).toString(16)}.localhost`;
  return u.toString();
}
const overlayUrl = (name, demo) => ownHostUrl(`/overlay/${kPagePath[name] || `${name}.html`}${demo ? '?demo=1' : ''}`);

async function openPage(context, url) {
  const page = await context.newPage();
  await page.setViewportSize({ width: 1920, height: 1080 });
  await page.goto(url);
  return page;
}

const pct = (v) => `${v.toFixed(1)} %`;
const ratio = (v, floor) => `${(v / Math.max(floor, 0.05)).toFixed(1)}x`;

// Two floors above the blank page for a page that shows the stream, served by the bench on the hub's origin (so
// the kit and the stream are the hub's): the kit's event stream read and nothing drawn, and the chat lines added as
// plain text, unstyled and unanimated, at most once a second as the chat page adds its groups.
const kFloorPages = {
  'the stream alone': `<script src="kit.js"></script><script>Glow.start({ name: 'chat' });</script>`,
  'plain lines, once a second': `<div id="c" style="position:fixed;left:40px;bottom:36px;width:560px;color:#fff"></div>
<script src="kit.js"></script><script>
  const c = document.getElementById('c');
  let pending = [], timer = 0;
  function flush() {
    timer = 0;
    for (const f of pending) c.appendChild(document.createElement('div')).textContent = f.user + ': ' + f.text;
    pending = [];
    while (c.childElementCount > 30) c.firstChild.remove();
  }
  Glow.start({ name: 'chat', onFrame(f) {
    if (f.t !== 'chat') return;
    pending.push(f);
    if (!timer) timer = setTimeout(() => requestAnimationFrame(flush), 1000);
  } });
</script>`,
};
const floorPath = (name) => `/overlay/bench-floor-${Object.keys(kFloorPages).indexOf(name)}.html`;
async function serveFloorPages(context) {
  await context.route('**/overlay/bench-floor-*.html', (route) => {
    const name = Object.keys(kFloorPages).find((n) => new URL(route.request().url()).pathname === floorPath(n));
    return route.fulfill({ contentType: 'text/html; charset=utf-8',
      body: `<!doctype html><html><head><meta charset="utf-8"></head><body>${kFloorPages[name]}</body></html>` });
  });
}

function pageUrl(name, demo) {
  if (name === 'blank') return 'about:blank';
  return name in kFloorPages ? ownHostUrl(floorPath(name)) : overlayUrl(name, demo);
}

// Each page alone in three states: with nothing to show (the page as the scene has it between events), with its demo
// content, and with nothing shown but the stream's traffic arriving.
// Rounds go over every page in turn (in reverse order every other round), so a page and its floors share the
// machine's load of the same minutes.
async function pagesAlone(context) {
  const kinds = kKinds;
  const names = ['blank', ...Object.keys(kFloorPages), ...kAlonePages];
  const rows = names.map((name) => ({ name, idle: 0, demo: 0, traffic: 0 }));
  for (let r = 0; r < kRounds; r++) {
    for (const row of r % 2 ? [...rows].reverse() : rows) {
      for (const kind of r % 2 ? [...kinds].reverse() : kinds) {
        const page = await openPage(context, pageUrl(row.name, kind === 'demo'));
        if (kind === 'traffic') startTraffic();
        await sleep(kSettleMs);
        const v = await measure();
        stopTraffic();
        await page.close();
        row[kind] += v / kRounds;
      }
      console.error(`  round ${r + 1}, ${row.name}: ${kinds.map((k) => pct(row[k] * kRounds / (r + 1))).join(' / ')}`);
    }
  }
  // One floor for the three states: a blank page does the same in each, and its spread is the measurement's noise.
  // A page that shows the stream is also held against the page that only reads it, in the same state.
  const blank = kinds.reduce((sum, k) => sum + rows[0][k], 0) / kinds.length;
  const stream = rows.find((r) => r.name === 'the stream alone');
  const withTraffic = kinds.includes('traffic');
  console.log('\nEach page alone (Chromium, per cent of a core; ratios to a blank page, the mean of its phases, ' +
    `${pct(blank)}${withTraffic ? `, and with traffic also to the page that only reads the stream, ${pct(stream.traffic)}` : ''})`);
  const label = { idle: 'nothing to show', demo: 'demo content', traffic: 'with traffic' };
  console.log(`| page | ${kinds.map((k) => `${label[k]} | ratio to blank`).join(' | ')}${withTraffic ? ' | ratio to the stream alone' : ''} |`);
  console.log(`|---|${kinds.map(() => '---|---|').join('')}${withTraffic ? '---|' : ''}`);
  for (const r of rows)
    console.log(`| ${r.name} | ${kinds.map((k) => `${pct(r[k])} | ${ratio(r[k], blank)}`).join(' | ')}` +
      `${withTraffic ? ` | ${ratio(r.traffic, stream.traffic)}` : ''} |`);
  console.log('Goals with traffic: a page that shows no chat within 2x a blank page; the chat page within 2x the stream alone.');
}

async function together(context) {
  const result = { blank: 0, overlays: 0 };
  for (let r = 0; r < kRounds; r++) {
    for (const kind of r % 2 ? ['overlays', 'blank'] : ['blank', 'overlays']) {
      const pages = [];
      for (const name of kStreamPages) pages.push(await openPage(context, kind === 'blank' ? 'about:blank' : overlayUrl(name, false)));
      startTraffic();
      await sleep(kSettleMs);
      result[kind] += (await measure()) / kRounds;
      stopTraffic();
      for (const p of pages) await p.close();
    }
  }
  console.log('\nTwelve pages together, with traffic (Chromium, per cent of a core)');
  console.log('| pages | CPU | ratio |');
  console.log('|---|---|---|');
  console.log(`| 12 blank pages | ${pct(result.blank)} | 1.0x |`);
  console.log(`| 12 overlay pages | ${pct(result.overlays)} | ${ratio(result.overlays, result.blank)} |`);
  console.log('Goal: the 12 overlay pages under 8 %.');
}

// The page switched as the rail does it (the page's modules put no name on window).
const showTab = (page, tab) => page.evaluate(async (t) => (await import('./lib/pages.js')).showTab(t), tab);

// A page that is not shown: the document reports itself hidden and tells its listeners, as a minimised window or a
// background tab does. Headless Chromium keeps every page visible, so the bench sets the state the page reads.
function hide() {
  Object.defineProperty(document, 'hidden', { configurable: true, get: () => true });
  Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'hidden' });
  document.dispatchEvent(new Event('visibilitychange'));
}

async function dashboard(context, address) {
  const rows = new Map();
  const add = (name, v) => {
    rows.set(name, (rows.get(name) || 0) + v / kRounds);
    console.error(`  dashboard ${name}: ${pct(v)}`);
  };
  for (let r = 0; r < kRounds; r++) {
    const blankPage = await openPage(context, 'about:blank');
    await sleep(kSettleMs);
    add('blank page', await measure());
    await blankPage.close();
    // The floor of a hidden dashboard under traffic: a page of the hub's holding only the dashboard's event stream.
    const streamPage = await openPage(context, `${hub}/hub-status`);
    await streamPage.evaluate(() => { window.__stream = new EventSource('/events?skip=loud,input'); });
    startTraffic();
    await sleep(kSettleMs);
    add('the hub stream alone, with traffic', await measure());
    stopTraffic();
    await streamPage.close();
    const page = await context.newPage();
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.goto(address);
    await page.waitForFunction(() => document.querySelector('.layout-orb') && document.querySelector('.card'));
    await sleep(kDashboardSettleMs);
    for (const tab of kDashboardPages) {
      await showTab(page, tab);
      await sleep(kDashboardSettleMs);
      add(tab, await measure());
    }
    await showTab(page, 'home');
    await page.evaluate(hide);
    await sleep(kDashboardSettleMs);
    add('home, hidden', await measure());
    // The hub's frames still reach a hidden dashboard: its cards keep their state and draw nothing.
    startTraffic();
    await sleep(kSettleMs);
    add('home, hidden, with traffic', await measure());
    stopTraffic();
    await page.close();
  }
  const blank = rows.get('blank page');
  console.log('\nThe dashboard at rest, 1280x800 (Chromium, per cent of a core)');
  const stream = rows.get('the hub stream alone, with traffic');
  console.log('| page | CPU | ratio to blank | ratio to the hub stream alone (with traffic) |');
  console.log('|---|---|---|---|');
  for (const [name, v] of rows)
    console.log(`| ${name} | ${pct(v)} | ${ratio(v, blank)} | ${name.endsWith('with traffic') ? ratio(v, stream) : ''} |`);
  console.log('Goals: each page at rest under 3 %; hidden at rest under 0.5 %.');
}

async function program() {
  const a = programThreads();
  const c0 = stat(programPid).cpu;
  const t0 = process.hrtime.bigint();
  await sleep(kPhaseMs);
  const seconds = Number(process.hrtime.bigint() - t0) / 1e9;
  const b = programThreads();
  const cpu = ((stat(programPid).cpu - c0) / kTicks / seconds) * 100;
  const byName = new Map();
  for (const [tid, t] of b) {
    const before = a.get(tid)?.switches ?? 0;
    byName.set(t.name, (byName.get(t.name) || 0) + (t.switches - before) / seconds);
  }
  const total = [...byName.values()].reduce((x, y) => x + y, 0);
  console.log('\nglowcast at idle (no page open)');
  console.log(`CPU ${cpu.toFixed(2)} % of a core; ${total.toFixed(1)} wake-ups a second over ${b.size} threads`);
  console.log('| thread | wake-ups/s |');
  console.log('|---|---|');
  for (const [name, w] of [...byName].sort((x, y) => y[1] - x[1])) if (w >= 0.5) console.log(`| ${name} | ${w.toFixed(1)} |`);
}

// ---- run ----

const { program: glowcast, scratch } = await startProgram(bin, 'page-cost');
const programPid = glowcast.child.pid;
const context = await launchChromium(join(scratch, 'profile'), kFullBrowser);
await serveFloorPages(context);
try {
  const address = await dashboardAddress(glowcast, 60000);
  await fetch(`${hub}/hub-status`);
  console.log(`page cost: ${kPhaseMs / 1000} s a phase, ${kRounds} round(s), load average ${readFileSync('/proc/loadavg', 'utf8').split(' ')[0]}`);
  if (kPhases.has('program')) await program();
  if (kPhases.has('pages')) await pagesAlone(context);
  if (kPhases.has('together')) await together(context);
  if (kPhases.has('dashboard')) await dashboard(context, address);
} finally {
  stopTraffic();
  await context.close();
  glowcast.child.kill('SIGINT');
  await glowcast.exited;
  rmSync(scratch, { recursive: true, force: true });
}
