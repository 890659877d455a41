// An overlay page left open in OBS outlives the program: when the hub goes away the page notices, tries again with
// growing pauses, and once the program is back it reconnects by itself, reads its settings again (changed on disk
// meanwhile) and takes live frames as before. Keys and buttons held when the hub went away are let go: their release
// was never sent to the page. The alert overlay reads its designs again and plays a follow after the restart; a page
// that could not read its designs or settings at load reads them when its stream opens. Runs in a network namespace
// of its own (the hub's port is fixed).
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { alertDesign } from './lib/alert_design.mjs';
import { check, equal, fail } from './lib/check.mjs';
import { launchChromium } from './lib/chromium.mjs';
import { inOwnNetwork } from './lib/own_network.mjs';
import { openOverlay, postChat, postFire, until, untilAlertsStreaming, untilReceiving } from './lib/overlay_pages.mjs';
import { checkNoPanics, copyPackagedOverlay, dashboardAddress, launch } from './lib/program.mjs';

inOwnNetwork();

const bin = process.env.GLOWCAST_BIN;
const sourceDir = process.env.GC_SOURCE_DIR;
if (!bin || !sourceDir) throw new Error('GLOWCAST_BIN and GC_SOURCE_DIR must be set');
const hub = 'http://127.0.0.1:4747';
const scratch = mkdtempSync(join(tmpdir(), 'gc-overlay-reconnect-'));
const root = join(scratch, 'root');
const home = join(scratch, 'home');
mkdirSync(join(root, 'imported', 'overlays'), { recursive: true });
mkdirSync(home);
copyPackagedOverlay(join(root, 'overlay'));
const writeCounter = (config) => writeFileSync(join(root, 'imported', 'overlays', 'counter.json'), JSON.stringify(config, null, 2));
writeCounter({ title: 'Deaths', stream: 2, alltime: 10 });
const writeAlerts = (message) => writeFileSync(join(root, 'imported', 'alerts.json'), JSON.stringify({
  alerts: [alertDesign('follow_1', 'follow', message, { durationMs: 800 })],
  currency: { code: 'USD', symbol: '$', usd_rate: 1 }, schema_version: 1, source: 'catalog:e2e' }));
writeAlerts('{name} just followed!');

const env = { ...process.env, HOME: home, GC_ROOT: root, GLOWCAST_SHELL: 'browser' };
delete env.DISPLAY;
delete env.WAYLAND_DISPLAY;
async function start() {
  const program = launch(bin, [], { env, name: 'glowcast' });
  await dashboardAddress(program, 60000);
  for (let i = 0; ; ++i) {
    const up = await fetch(`${hub}/hub-status`).then((r) => r.ok, () => false);
    if (up) return program;
    if (i > 600) fail('the hub never answered');
    await new Promise((r) => setTimeout(r, 50));
  }
}
async function stop(program) {
  program.child.kill('SIGINT');
  equal(await program.exited, { code: 0, signal: null }, 'exit after Ctrl-C');
}

// The alert overlay page (its own script, not the kit's). `failFirst`: the first request for that pattern fails as
// when the hub cannot be reached.
async function openAlerts(context, { failFirst = null } = {}) {
  const page = failFirst ? await openFailingFirst(context, failFirst, null) : await context.newPage();
  page.errors = page.errors || [];
  page.on('pageerror', (e) => page.errors.push(String(e)));
  equal((await page.goto(`${hub}/overlay/overlay.html`)).status(), 200, 'alert overlay status');
  await until(page, () => window.__glowcastOverlay && window.__glowcastOverlay.log.some((e) => e.kind === 'connected'),
    'the alert overlay connected');
  return page;
}

async function openFailingFirst(context, pattern, path) {
  const page = await context.newPage();
  let failed = false;
  await page.route(pattern, (route) => {
    if (failed) return route.continue();
    failed = true;
    return route.abort('connectionrefused');
  });
  if (path) equal((await page.goto(`${hub}/overlay/${path}`)).status(), 200, `${path} status`);
  return page;
}

let program = await start();
const context = await launchChromium(join(scratch, 'profile'));
let passed = false;
try {
  const page = await openOverlay(context, hub, 'counter.html');
  await untilReceiving(page, hub);
  await until(page, () => document.querySelector('#stream .value').textContent === '2' &&
    document.getElementById('title').textContent === 'Deaths', 'the counter from its settings');
  // The alert overlay as OBS shows it; and one whose first read of the designs failed (as when the hub goes away
  // between the page and its designs), and a counter whose first read of its settings failed.
  const alerts = await openAlerts(context);
  const late = await openAlerts(context, { failFirst: '**/imported/alerts.json' });
  await until(late, () => window.__glowcastOverlay.state.designs.length === 1, 'designs read at the first open');
  const lateCounter = await openFailingFirst(context, '**/imported/overlays/counter.json', 'counter.html');
  await until(lateCounter, () => document.getElementById('title').textContent === 'Deaths',
    'settings read at the first open');
  await lateCounter.close();
  const keyboard = await openOverlay(context, hub, 'keyboard.html');
  const mouse = await openOverlay(context, hub, 'mouse.html');
  for (const p of [keyboard, mouse]) await untilReceiving(p, hub);
  await postChat(hub, { t: 'input', dev: 'key', code: 'KeyW', down: true });
  await postChat(hub, { t: 'input', dev: 'mouse', btn: 'left', down: true });
  await until(keyboard, () => document.querySelector('.key.down[data-code="KeyW"]') !== null, 'W held');
  await until(mouse, () => document.querySelector('#left.down') !== null, 'the left button held');

  // The program ends; the page sees its stream drop and keeps trying.
  await stop(program);
  await until(page, () => !window.__glowcastPage.connected && window.__glowcastPage.pauses.length >= 2,
    'the page noticing the hub is gone and retrying', null, 60000);
  // The settings change while the program is away (as a counter hotkey would leave them), and so do the designs.
  writeCounter({ title: 'Wins', stream: 5, alltime: 13 });
  writeAlerts('{name} is here!');
  await until(alerts, () => window.__glowcastOverlay.log.filter((e) => e.kind === 'connected').length === 1 &&
    window.__glowcastOverlay.state.designs.length === 1, 'the alert overlay keeping its designs while the hub is away');

  program = await start();
  // Fired as soon as the hub answers, before or after the overlay is back: it plays once either way.
  await postFire(hub, 'follow', { name: 'Early' });
  await until(page, () => window.__glowcastPage.connected && window.__glowcastPage.opens >= 2, 'the page reconnecting',
    null, 60000);
  await until(page, () => document.querySelector('#stream .value').textContent === '5' &&
    document.getElementById('title').textContent === 'Wins', 'the counter from its settings read again');
  await until(keyboard, () => window.__glowcastPage.opens >= 2 && document.querySelectorAll('.key.down').length === 0,
    'the held key let go after the reconnect', null, 60000);
  await until(mouse, () => window.__glowcastPage.opens >= 2 && document.querySelectorAll('.btn.down').length === 0,
    'the held button let go after the reconnect', null, 60000);
  // A follow after the restart plays, in the designs read again.
  await until(alerts, () => window.__glowcastOverlay.log.some((e) => e.kind === 'connected' && e.opens === 2),
    'the alert overlay reconnecting', null, 60000);
  await untilAlertsStreaming(alerts, hub);
  await postFire(hub, 'follow', { name: 'Ann' });
  await until(alerts, () => window.__glowcastOverlay.log.some((e) => e.kind === 'start' && e.text === 'Ann is here!'),
    'the follow after the restart');
  equal(await alerts.evaluate(() => window.__glowcastOverlay.log.filter((e) => e.kind === 'start').map((e) => e.text)
    .filter((t) => t === 'Early is here!').length), 1, 'the follow fired while the overlay was away, played once');
  await late.close();
  const pauses = await page.evaluate(() => window.__glowcastPage.pauses);
  check(pauses[0] === 250 && pauses.every((p, i) => i === 0 || p >= pauses[i - 1]) && pauses.every((p) => p <= 1000),
    `pauses between attempts grow from 0.25 s to at most 1 s: ${JSON.stringify(pauses)}`);

  // Live frames reach it again: the bot's counter action posts the new settings to /chat.
  await untilReceiving(page, hub);
  await postChat(hub, { config: { title: 'Wins', stream: 6, alltime: 14 }, name: 'counter', t: 'overlay' });
  await until(page, () => document.querySelector('#stream .value').textContent === '6', 'a live frame after the reconnect');
  equal([page.errors, keyboard.errors, mouse.errors, alerts.errors], [[], [], [], []], 'page errors');
  passed = true;
} finally {
  await context.close();
  program.child.kill('SIGINT');
  await program.exited;
  if (passed) checkNoPanics(root);
  rmSync(scratch, { recursive: true, force: true });
}
console.log('overlay_pages_reconnect: ok');
