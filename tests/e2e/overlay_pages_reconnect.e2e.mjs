// An overlay page left open in OBS outlives the program: when the hub goes away the page notices, tries again with
// growing pauses, and once the program is back it reconnects by itself, reads its settings again (changed on disk
// meanwhile) and takes live frames as before. Keys and buttons held when the hub went away are let go: their release
// was never sent to the page. Runs in a network namespace of its own (the hub's port is fixed).
import { cpSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { check, equal, fail } from './lib/check.mjs';
import { launchChromium } from './lib/chromium.mjs';
import { inOwnNetwork } from './lib/own_network.mjs';
import { openOverlay, postChat, until, untilReceiving } from './lib/overlay_pages.mjs';
import { checkNoPanics, dashboardAddress, launch } from './lib/program.mjs';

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
cpSync(join(sourceDir, 'resources', 'overlay'), join(root, 'overlay'), { recursive: true });
const writeCounter = (config) => writeFileSync(join(root, 'imported', 'overlays', 'counter.json'), JSON.stringify(config, null, 2));
writeCounter({ title: 'Deaths', stream: 2, alltime: 10 });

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

let program = await start();
const context = await launchChromium(join(scratch, 'profile'));
let passed = false;
try {
  const page = await openOverlay(context, hub, 'counter.html');
  await untilReceiving(page, hub);
  await until(page, () => document.querySelector('#stream .value').textContent === '2' &&
    document.getElementById('title').textContent === 'Deaths', 'the counter from its settings');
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
  // The settings change while the program is away (as a counter hotkey would leave them).
  writeCounter({ title: 'Wins', stream: 5, alltime: 13 });

  program = await start();
  await until(page, () => window.__glowcastPage.connected && window.__glowcastPage.opens >= 2, 'the page reconnecting',
    null, 60000);
  await until(page, () => document.querySelector('#stream .value').textContent === '5' &&
    document.getElementById('title').textContent === 'Wins', 'the counter from its settings read again');
  await until(keyboard, () => window.__glowcastPage.opens >= 2 && document.querySelectorAll('.key.down').length === 0,
    'the held key let go after the reconnect', null, 60000);
  await until(mouse, () => window.__glowcastPage.opens >= 2 && document.querySelectorAll('.btn.down').length === 0,
    'the held button let go after the reconnect', null, 60000);
  const pauses = await page.evaluate(() => window.__glowcastPage.pauses);
  check(pauses[0] === 500 && pauses.every((p, i) => i === 0 || p >= pauses[i - 1]) && pauses.every((p) => p <= 15000),
    `pauses between attempts grow from 0.5 s to at most 15 s: ${JSON.stringify(pauses)}`);

  // Live frames reach it again: the bot's counter action posts the new settings to /chat.
  await untilReceiving(page, hub);
  await postChat(hub, { config: { title: 'Wins', stream: 6, alltime: 14 }, name: 'counter', t: 'overlay' });
  await until(page, () => document.querySelector('#stream .value').textContent === '6', 'a live frame after the reconnect');
  equal([page.errors, keyboard.errors, mouse.errors], [[], [], []], 'page errors');
  passed = true;
} finally {
  await context.close();
  program.child.kill('SIGINT');
  await program.exited;
  if (passed) checkNoPanics(root);
  rmSync(scratch, { recursive: true, force: true });
}
console.log('overlay_pages_reconnect: ok');
