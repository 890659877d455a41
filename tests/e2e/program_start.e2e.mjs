// The real program from its executable: it starts on a fresh data root, prints where it keeps its files, serves the
// dashboard (browser backend, no display), the placeholder page reaches real commands through the dispatcher, and
// Ctrl-C ends the process cleanly.
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

const { chromium } = createRequire(import.meta.url)('playwright-core');

const bin = process.env.GLOWCAST_BIN;
if (!bin) throw new Error('GLOWCAST_BIN must be set');

function fail(message) {
  throw new Error(message);
}
function equal(actual, expected, what) {
  const a = JSON.stringify(actual), e = JSON.stringify(expected);
  if (a !== e) fail(`${what}: got ${a}, expected ${e}`);
}

const root = mkdtempSync(join(tmpdir(), 'gc-program-root-'));
const home = mkdtempSync(join(tmpdir(), 'gc-program-home-'));
const profile = mkdtempSync(join(tmpdir(), 'gc-program-profile-'));
mkdirSync(join(root, 'overlay'));
writeFileSync(join(root, 'overlay', 'overlay.html'), '<!doctype html><title>overlay</title>');

const env = { ...process.env, HOME: home, GC_ROOT: root, GLOWCAST_SHELL: 'browser' };
delete env.DISPLAY;
delete env.WAYLAND_DISPLAY;
const child = spawn(bin, [], { env, stdio: ['ignore', 'pipe', 'pipe'] });
let stderr = '';
child.stderr.on('data', (d) => { stderr += d; });
const lines = [];
const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
const address = await new Promise((resolve, reject) => {
  const timer = setTimeout(() => reject(new Error(`no address printed; stderr:\n${stderr}`)), 60000);
  createInterface({ input: child.stdout }).on('line', (line) => {
    lines.push(line);
    const m = /^glowcast dashboard: (http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]{64}\/index\.html)$/.exec(line);
    if (m) {
      clearTimeout(timer);
      resolve(m[1]);
    }
  });
  exited.then(({ code }) => reject(new Error(`glowcast exited (${code}):\n${stderr}`)));
});

const context = await chromium.launchPersistentContext(profile, {
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});

let outcome;
try {
  const page = await context.newPage();
  const pageErrors = [];
  page.on('pageerror', (e) => pageErrors.push(String(e)));
  equal((await page.goto(address)).status(), 200, 'dashboard status');
  // The placeholder calls app_version on load.
  await page.waitForFunction(() => document.getElementById('version').textContent === 'v0.1.76', null,
    { timeout: 30000 });

  // Start-up ran before the first command: its two lines are out and the data root is prepared.
  for (const line of [`glowcast data root: ${root}`, `glowcast tts script: ${join(root, 'app/tts/server.py')}`])
    if (!lines.includes(line)) fail(`missing line "${line}" in:\n${lines.join('\n')}`);
  if (!existsSync(join(root, 'imported', 'media')) || !existsSync(join(root, 'voices')))
    fail('data folders were not created');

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
} finally {
  await context.close();
  child.kill('SIGINT');
  outcome = await exited;
  rmSync(home, { recursive: true, force: true });
  rmSync(profile, { recursive: true, force: true });
}
try {
  equal(outcome, { code: 0, signal: null }, 'exit after Ctrl-C');
  // Another instance may hold the hub's port (its wait is logged); a panic must never be.
  const log = join(root, 'imported', 'crash-log.jsonl');
  const panics = existsSync(log) ? readFileSync(log, 'utf8').split('\n').filter((l) => l.includes('"source":"panic"')) : [];
  if (panics.length) fail(`panics recorded:\n${panics.join('\n')}`);
  console.log('program_start: ok');
} finally {
  rmSync(root, { recursive: true, force: true });
}
