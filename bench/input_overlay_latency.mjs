// The keyboard and mouse overlays following the streamer's input: the real program's hub takes 1,000 input frames
// a second (posted to /chat one per connection, as a local producer does) and the page in headless Chromium shows
// each one. Measures, per frame, the time from the post to the animation frame that paints the page's change (taken
// in the page right after the page's own drawing of that frame), and fails when the 99th percentile passes 20 ms or
// the hub had to drop the page for falling behind. Runs in a network namespace of its own (the hub's port is fixed).
// Usage: node bench/input_overlay_latency.mjs [path/to/glowcast]   (SECONDS=10 per page; NODE_PATH to tests/peers/node_modules)
import { rmSync } from 'node:fs';
import { request } from 'node:http';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';

import { inOwnNetwork, sourceDir, startProgram } from './browser_bench.mjs';

const bin = inOwnNetwork(import.meta.url);
const { launchChromium } = await import(join(sourceDir, 'tests', 'e2e', 'lib', 'chromium.mjs'));
const { openOverlay, untilReceiving } = await import(join(sourceDir, 'tests', 'e2e', 'lib', 'overlay_pages.mjs'));
const { dashboardAddress } = await import(join(sourceDir, 'tests', 'e2e', 'lib', 'program.mjs'));

const kSeconds = Number(process.env.SECONDS || 10);
const kRate = 1000;
const kLimitMs = 20;
const hub = 'http://127.0.0.1:4747';
const now = () => performance.timeOrigin + performance.now();

// In the page: every frame's number and the time of the animation frame after the page handled it. The page's own
// requestAnimationFrame callbacks were registered earlier in that frame, so this one runs after its drawing.
const recorder = () => {
  window.__painted = [];
  let waiting = [];
  const Native = window.EventSource;
  window.EventSource = function (...args) {
    const source = new Native(...args);
    let handler = null;
    Object.defineProperty(source, 'onmessage', {
      get: () => handler,
      set: (fn) => {
        const first = handler === null;
        handler = fn;
        if (first) source.addEventListener('message', (e) => {
          if (handler) handler.call(source, e);
          const n = /"seq":(\d+)/.exec(e.data);
          if (!n) return;
          if (!waiting.length) requestAnimationFrame(() => {
            const at = performance.timeOrigin + performance.now();
            for (const [m, got] of waiting) window.__painted.push([m, at, got]);
            waiting = [];
          });
          waiting.push([Number(n[1]), performance.timeOrigin + performance.now()]);
        });
      },
    });
    return source;
  };
};

// One POST per frame on its own connection, the way the hub takes local posts.
function post(body) {
  return new Promise((resolvePost) => {
    const req = request(`${hub}/chat`, { method: 'POST', headers: { 'Content-Type': 'application/json',
      'Content-Length': Buffer.byteLength(body) }, agent: false }, (res) => { res.resume(); res.on('end', resolvePost); });
    req.on('error', resolvePost);
    req.end(body);
  });
}

const kKeys = ['KeyW', 'KeyA', 'KeyS', 'KeyD', 'Space', 'ShiftLeft', 'KeyE', 'KeyR', 'Digit1', 'Digit2'];
const frames = {
  keyboard: (n) => ({ t: 'input', dev: 'key', code: kKeys[Math.floor(n / 2) % kKeys.length], down: n % 2 === 0, seq: n }),
  // Mostly motion, as a mouse in a game sends, with clicks and wheel steps in between.
  mouse: (n) => (n % 10 === 3 ? { t: 'input', dev: 'mouse', btn: 'left', down: n % 20 === 3, seq: n }
    : n % 10 === 7 ? { t: 'input', dev: 'mouse', scroll: n % 20 === 7 ? 1 : -1, seq: n }
      : { t: 'input', dev: 'mouse', dx: Math.round(Math.cos(n / 40) * 30), dy: Math.round(Math.sin(n / 40) * 30), seq: n }),
};

async function drive(page, make) {
  const sentAt = new Map();
  const total = kSeconds * kRate;
  const start = now();
  const inflight = new Set();
  let n = 0;
  while (n < total) {
    const due = Math.min(total, Math.floor((now() - start) * kRate / 1000));
    while (n < due) {
      const body = JSON.stringify(make(n));
      sentAt.set(n, now());
      const p = post(body).then(() => inflight.delete(p));
      inflight.add(p);
      n++;
    }
    await new Promise((r) => setImmediate(r));
  }
  await Promise.all(inflight);
  const seconds = (now() - start) / 1000;
  await page.waitForFunction((t) => window.__painted.length >= t, total, { timeout: 30000 }).catch(() => {});
  const painted = await page.evaluate(() => window.__painted);
  const mine = painted.filter(([m]) => sentAt.has(m));
  const lat = mine.map(([m, at]) => at - sentAt.get(m)).sort((a, b) => a - b);
  const arrival = mine.map(([m, , got]) => got - sentAt.get(m)).sort((a, b) => a - b);
  const paint = mine.map(([, at, got]) => at - got).sort((a, b) => a - b);
  const q = (list, p) => list[Math.min(list.length - 1, Math.floor(p * list.length))];
  return { total, seconds, shown: lat.length, p50: q(lat, 0.5), p90: q(lat, 0.9), p99: q(lat, 0.99), max: lat[lat.length - 1],
    arrival99: q(arrival, 0.99), paint50: q(paint, 0.5), paint99: q(paint, 0.99) };
}

async function openListener() {
  const page = await context.newPage();
  page.errors = [];
  await page.addInitScript(recorder);
  await page.goto(`${hub}/hub-status`);
  await page.evaluate(() => new Promise((opened) => {
    window.__glowcastPage = { frames: 0 };
    const source = new EventSource('/events');
    source.onopen = opened;
    source.onmessage = () => { window.__glowcastPage.frames++; };
  }));
  return page;
}

const { program, scratch } = await startProgram(bin, 'input-latency');
const context = await launchChromium(join(scratch, 'profile'));
let failed = false;
try {
  await dashboardAddress(program, 60000);
  console.log(`page        frames   rate/s   shown   p50 ms   p90 ms   p99 ms   max ms   arrival p99   hub dropped`);
  // "listener": a page on the hub that only takes the frames, the floor this machine sets under the overlays.
  for (const name of (process.env.PAGES || 'listener,keyboard,mouse').split(',')) {
    const page = name === 'listener' ? await openListener() : await openOverlay(context, hub, `${name}.html`, { init: recorder });
    await untilReceiving(page, hub);
    const before = (await (await fetch(`${hub}/hub-status`)).json()).droppedFrames;
    const r = await drive(page, frames[name] || frames.keyboard);
    const dropped = (await (await fetch(`${hub}/hub-status`)).json()).droppedFrames - before;
    const errors = page.errors.length;
    console.log(`${name.padEnd(10)} ${String(r.total).padStart(7)} ${String(Math.round(r.total / r.seconds)).padStart(8)} ` +
      `${String(r.shown).padStart(7)} ${r.p50.toFixed(1).padStart(8)} ${r.p90.toFixed(1).padStart(8)} ` +
      `${r.p99.toFixed(1).padStart(8)} ${r.max.toFixed(1).padStart(8)} ${r.arrival99.toFixed(1).padStart(13)} ` +
      `${String(dropped).padStart(13)}  frame-to-paint p50 ${r.paint50.toFixed(1)} p99 ${r.paint99.toFixed(1)}`);
    if (r.shown !== r.total) { console.error(`FAIL: ${name} showed ${r.shown} of ${r.total} frames`); failed = true; }
    if (name !== 'listener' && r.paint99 > kLimitMs) {
      console.error(`FAIL: ${name} frame-to-paint p99 ${r.paint99.toFixed(1)} ms is over ${kLimitMs} ms`);
      failed = true;
    }
    if (dropped !== 0) { console.error(`FAIL: the hub dropped ${name} for falling behind`); failed = true; }
    if (errors) { console.error(`FAIL: ${name} page errors ${page.errors}`); failed = true; }
    await page.close();
  }
} finally {
  await context.close();
  program.child.kill('SIGINT');
  await program.exited;
  rmSync(scratch, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
