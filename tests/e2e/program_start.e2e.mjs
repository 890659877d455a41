// The real program from its executable: it starts on a fresh data root, prints where it keeps its files, serves the
// dashboard (browser backend, no display), the dashboard page reaches real commands through the dispatcher, and
// Ctrl-C ends the process cleanly.
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { equal, fail, kStuckMs } from './lib/check.mjs';
import { launchChromium } from './lib/chromium.mjs';
import { inOwnNetwork } from './lib/own_network.mjs';
import { checkNoPanics, dashboardAddress, launch } from './lib/program.mjs';

// In a network of its own: the hub's fixed port 4747 is never another program's (a second suite, the streamer's).
inOwnNetwork();

const bin = process.env.GLOWCAST_BIN;
if (!bin) throw new Error('GLOWCAST_BIN must be set');

const root = mkdtempSync(join(tmpdir(), 'gc-program-root-'));
const home = mkdtempSync(join(tmpdir(), 'gc-program-home-'));
const profile = mkdtempSync(join(tmpdir(), 'gc-program-profile-'));
mkdirSync(join(root, 'overlay'));
writeFileSync(join(root, 'overlay', 'overlay.html'), '<!doctype html><title>overlay</title>');

const env = { ...process.env, HOME: home, GC_ROOT: root, GLOWCAST_SHELL: 'browser' };
delete env.DISPLAY;
delete env.WAYLAND_DISPLAY;
const program = launch(bin, [], { env, name: 'glowcast' });
const { lines, exited } = program;
const address = await dashboardAddress(program, 60000);

const context = await launchChromium(profile);

let outcome;
try {
  const page = await context.newPage();
  const pageErrors = [];
  page.on('pageerror', (e) => pageErrors.push(String(e)));
  equal((await page.goto(address)).status(), 200, 'dashboard status');
  // The dashboard's start-up reads the version, the overlay address and the profiles through the real commands.
  await page.waitForFunction(() => document.getElementById('version').textContent === 'v0.1.76', null,
    { timeout: kStuckMs });
  await page.waitForFunction(() => document.querySelectorAll('#rail-profiles .profile-disc').length === 2, null,
    { timeout: kStuckMs });
  equal(await page.locator('#rail-profiles .profile-disc').allTextContents(), ['★', '+'], 'profile rail of a new setup');
  await page.waitForFunction(() => document.getElementById('obs-url').textContent.includes('4747'), null,
    { timeout: kStuckMs });
  equal(await page.locator('#obs-url').textContent(), 'http://127.0.0.1:4747/overlay/overlay.html', 'OBS address');

  // Start-up ran before the first command: its two lines are out and the data root is prepared.
  for (const line of [`glowcast data root: ${root}`, `glowcast tts script: not installed (${join(root, 'tts/server.py')})`])
    if (!lines.includes(line)) fail(`missing line "${line}" in:\n${lines.join('\n')}`);
  if (!existsSync(join(root, 'imported', 'media')) || !existsSync(join(root, 'voices')))
    fail('data folders were not created');
  // ps, top and pgrep find the program by its own name.
  equal(readFileSync(`/proc/${program.child.pid}/comm`, 'utf8').trim(), 'glowcast', 'process name');

  const calls = await page.evaluate(async () => {
    const { invoke } = window.__GLOWCAST__.core;
    const settle = (p) => p.then((v) => ({ ok: v }), (e) => ({ err: e }));
    return {
      hub: await settle(invoke('hub_url')),
      unknown: await settle(invoke('no_such_command', { enabled: true })),
      caseDiffers: await settle(invoke('Hub_url')),
      missing: await settle(invoke('set_moderation', { enabled: true })),
      wrongType: await settle(invoke('set_moderation', { enabled: true, mode: 'skip', words: 'bad' })),
      saved: await settle(invoke('set_moderation', { enabled: true, mode: 'skip', words: [' Loud ', ''] })),
      readBack: await settle(invoke('get_moderation')),
      sounds: await settle(invoke('get_sounds', { ignored: [1, 2] })),
      botStop: await settle(invoke('bot_stop')),
      capture: await settle(invoke('obs_capture_status')),
    };
  });
  equal(calls.hub, { ok: 'http://127.0.0.1:4747/overlay/overlay.html' }, 'hub_url');
  equal(calls.unknown, { err: 'Command no_such_command not found' }, 'an unknown command');
  equal(calls.caseDiffers, { err: 'Command Hub_url not found' }, 'exact name matching');
  equal(calls.missing,
    { err: 'invalid args `mode` for command `set_moderation`: command set_moderation missing required key mode' },
    'missing key');
  equal(calls.wrongType,
    { err: 'invalid args `words` for command `set_moderation`: invalid type: string "bad", expected a sequence' },
    'wrong type');
  equal(calls.saved, { ok: null }, 'set_moderation');
  equal(calls.readBack, { ok: { enabled: true, mode: 'skip', words: ['loud'] } }, 'get_moderation');
  equal(JSON.parse(readFileSync(join(root, 'imported', 'moderation.json'), 'utf8')),
    { enabled: true, mode: 'skip', words: ['loud'] }, 'moderation.json');
  equal(calls.sounds, { ok: [] }, 'get_sounds');
  equal(calls.botStop, { ok: null }, 'bot_stop');
  equal(calls.capture.ok.state, 'idle', 'obs_capture_status');
  equal(pageErrors, [], 'page errors');
  equal(await page.locator('.gc-wd').count(), 0, 'the error watchdog stayed quiet');
} finally {
  await context.close();
  program.child.kill('SIGINT');
  outcome = await exited;
  rmSync(home, { recursive: true, force: true });
  rmSync(profile, { recursive: true, force: true });
}
try {
  equal(outcome, { code: 0, signal: null }, 'exit after Ctrl-C');
  checkNoPanics(root);
  console.log('program_start: ok');
} finally {
  rmSync(root, { recursive: true, force: true });
}
