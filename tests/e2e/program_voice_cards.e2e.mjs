// The voice cards of the real program's dashboard with the real packaged voice engine (Debian's python3 and
// espeak-ng): the card starts the engine, follows /health to ready, lists the preset voices, auditions one, makes it
// the read-out voice, clones a voice from a clip and removes it, saves the Power-up settings and sends a test
// read-out to the overlays, stops the engine, and runs the runtime set-up as far as this machine allows. The engine ends with the program, and ends by itself when the
// program is killed. Runs in a network namespace of its own (ports 4747 and 4748).
import { cpSync, existsSync, mkdirSync, readdirSync, readFileSync } from 'node:fs';
import { spawnSync } from 'node:child_process';
import { join } from 'node:path';

import { check, equal, kStuckMs, until } from './lib/check.mjs';
import { inOwnNetwork } from './lib/own_network.mjs';
import { openProgram } from './lib/program_session.mjs';

inOwnNetwork();

const sourceDir = process.env.GC_SOURCE_DIR;
const artefacts = join(process.env.GC_BINARY_DIR, 'e2e-artifacts');
mkdirSync(artefacts, { recursive: true });
const withEngine = ({ root }) => cpSync(join(sourceDir, 'resources', 'tts'), join(root, 'tts'), { recursive: true });

// Processes running the voice engine on the given voices folder.
const enginePids = (voices) => readdirSync('/proc').filter((d) => /^\d+$/.test(d)).filter((pid) => {
  try {
    const cmd = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0');
    const state = readFileSync(`/proc/${pid}/stat`, 'utf8').replace(/^.*\) /, '')[0];
    return cmd.some((a) => a.endsWith('server.py')) && cmd.includes(voices) && state !== 'Z';
  } catch (_) { return false; }
});

const session = await openProgram('voice-cards-e2e', { prepare: withEngine, events: ['listener'] });
const page = session.dashboard;
const voices = join(session.root, 'voices');
const text = (sel) => page.locator(sel).first().textContent();
const waitText = (sel, want, ms = 60000) => page.waitForFunction(([s, w]) => {
  const el = document.querySelector(s);
  return el && (w instanceof RegExp ? w.test(el.textContent) : el.textContent === w);
}, [sel, want], { timeout: ms }).catch(async () => { throw new Error(`${sel}: "${await text(sel)}", not "${want}"`); });
const feedHas = (line) => page.waitForFunction((l) => [...document.querySelectorAll('#feed .line .text')]
  .some((e) => e.textContent === l), line, { timeout: kStuckMs });
let passed = false;
try {
  await page.click('.rnav[data-tab="tools"]');
  await waitText('#tts-voices .engine-off span', 'Turn on the voice engine to use the 9 preset voices & clone your own.');
  equal(await session.invoke('tts_running'), { ok: false }, 'no engine before the start');

  // Every text the status line shows on the way, as the streamer reads them.
  await page.evaluate(() => {
    window.__ttsTexts = [];
    const el = document.getElementById('tts-status');
    new MutationObserver(() => window.__ttsTexts.push(el.textContent)).observe(el, { childList: true, characterData: true, subtree: true });
  });
  await page.selectOption('#tts-device', 'cpu');
  await page.click('#tts-start');
  await feedHas('voice engine starting');
  await waitText('#tts-status', 'Ready on CPU with espeak-ng · 9 voices.');
  const shown = await page.evaluate(() => window.__ttsTexts);
  check(!shown.some((t) => /model|2 GB/.test(t)), `espeak-ng needs no model download, and no text says so: ${JSON.stringify(shown)}`);
  equal(await text('#tts-tag'), 'ready · cpu', 'ready tag');
  equal(await page.locator('#tts-device option').allTextContents(), ['CPU', 'Automatic'],
    'an engine with only the CPU is offered no GPU');
  await until(() => enginePids(voices).length === 1, 'one engine process');
  equal((await session.invoke('tts_running')).ok, true, 'tts_running');
  await page.waitForFunction(() => document.querySelectorAll('#tts-voices .voice-row .tag').length === 9);
  equal((await page.locator('#tts-voices .voice-name b').allTextContents()).slice(0, 10),
    ['Aria', 'Blake', 'Clara', 'Dexter', 'Ember', 'Finn', 'Gale', 'Hawk', 'Ivy', 'Default (built-in clone)'],
    'the packaged presets, then the default clone');

  // An audition asks the engine for real speech and plays it.
  await page.click('#tts-voices [data-key="preset-clara"] button[aria-label="Hear Clara"]');
  // Decoded and kept for the next play: the engine answered audio that the page could read.
  const voiceModule = await page.evaluateHandle(() => import('./pages/tools/tts.js'));
  await page.waitForFunction((m) => m.TTS.synthCache.size === 1 && m.TTS.loadKey === null, voiceModule, { timeout: 60000 });
  check(!(await page.locator('#toasts .toast.err').count()), 'no audition error');

  await page.click('#tts-voices [data-key="preset-hawk"] button[aria-label="Use Hawk"]');
  await waitText('#tts-save-st', 'saved ✓');
  const readout = JSON.parse(readFileSync(join(session.root, 'imported', 'tts.json'), 'utf8'));
  equal([readout.voice_id, readout.enabled], ['preset-hawk', true], 'tts.json after Use');

  // Cloning: the file dialog is the one piece stood in (the browser shell has none); the engine converts the clip.
  const clip = join(session.root, 'me.wav');
  const made = spawnSync('ffmpeg', ['-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'sine=frequency=220:duration=6', clip]);
  equal(made.status, 0, `ffmpeg: ${made.stderr}`);
  await page.click('#tts-clone-open');
  await page.fill('#tts-clone-name', 'Stream voice');
  await page.evaluate(([m, p]) => { m.TTS.samplePath = p; document.getElementById('tts-clone-path').value = p; }, [voiceModule, clip]);
  await page.check('#tts-consent');
  await page.click('#tts-clone-save');
  await feedHas('voice added: Stream voice');
  const cloned = readdirSync(voices).find((d) => d.startsWith('stream-voice-'));
  check(cloned && existsSync(join(voices, cloned, 'reference.wav')), 'the clone is stored under voices');
  await waitText(`#tts-voices [data-key="${cloned}"] small`, '6.0s');
  await page.click(`#tts-voices [data-key="${cloned}"] button[aria-label="Remove Stream voice"]`);
  await feedHas('voice removed: Stream voice');
  check(!existsSync(join(voices, cloned)), 'the clone is gone');

  // Power-up settings go to disk; the test read-out reaches the overlays as a say frame.
  await page.check('#ptts-enabled');
  await waitText('#ptts-status', /^on · any Power-up · \d+s cooldown$/);
  await page.fill('#ptts-match', 'Message Effects');
  await page.fill('#ptts-cap', '900');
  await page.selectOption('#ptts-voice', 'preset-aria');
  await page.click('#ptts-save');
  await waitText('#ptts-status', 'on · Power-up "Message Effects" · 60s cooldown');
  const power = JSON.parse(readFileSync(join(session.root, 'imported', 'powertts.json'), 'utf8'));
  equal([power.enabled, power.match_name, power.char_cap, power.voice_id], [true, 'Message Effects', 500, 'preset-aria'],
    'powertts.json');
  await page.click('#ptts-test');
  const say = await session.waitFrame((frames) => frames.find((f) => f.t === 'say'), 'the test read-out');
  equal(say.voice_id, 'preset-aria', 'the Power-up voice speaks the test');

  await page.setViewportSize({ width: 1280, height: 800 });
  // The whole page's picture cut to the card, so the sticky top bar stays off it.
  for (const card of ['card-tts', 'card-ptts']) {
    const clip = await page.evaluate((id) => {
      const r = document.getElementById(id).getBoundingClientRect();
      return { x: r.left + scrollX, y: r.top + scrollY, width: r.width, height: r.height };
    }, card);
    await page.screenshot({ path: join(artefacts, `program-${card}-ready.png`), fullPage: true, clip });
  }

  await page.click('#tts-stop');
  await waitText('#tts-status', 'Engine off.');
  await until(() => enginePids(voices).length === 0, 'the engine gone after Stop');
  equal((await session.invoke('tts_running')).ok, false, 'tts_running after stop');

  // The set-up on this machine: a stock build pins no uv, so the system's python3 makes the environment, and PyTorch
  // cannot be had in this network namespace; the card shows the failure and nothing counts as ready.
  await page.evaluate((m) => m.offerSetup(), voiceModule);
  await page.selectOption('#tts-device', 'cpu');
  await page.click('#tts-setup-btn');
  await feedHas('voice engine setup started');
  await waitText('#tts-stage', /^setup failed: Installing PyTorch \(CPU build, ~250 MB\)… failed: .*torch==2\.6\.0/, 5 * kStuckMs);  // a private Python made first: minutes on a busy machine
  check(!(await page.locator('#tts-setup-btn').isDisabled()), 'the set-up can be tried again');
  const setup = (await session.dashboardEvents()).map((e) => e.payload).filter((p) => p.kind.startsWith('tts_setup_'));
  equal([setup[0].kind, setup.at(-1).kind], ['tts_setup_start', 'tts_setup_error'], 'set-up events');
  const stages = setup.filter((p) => p.kind === 'tts_setup_progress' && p.detail === '').map((p) => p.pct);
  equal(stages, [10, 22], 'the stages reached');
  equal((await session.invoke('tts_env_status')).ok, { ready: false }, 'not ready after a failed set-up');
  check(existsSync(join(session.root, 'runtime', 'pyenv', 'bin', 'python')), 'the environment itself was made');

  // Started again, the engine ends with the program.
  await page.click('#tts-start');
  await waitText('#tts-status', 'Ready on CPU with espeak-ng · 9 voices.');
  passed = true;
} finally {
  await session.close(passed);
}
await until(() => enginePids(voices).length === 0, 'the engine gone after the program ended');

// Killed without a chance to stop it, the program leaves no engine behind.
const killed = await openProgram('voice-kill-e2e', { prepare: withEngine });
const killedVoices = join(killed.root, 'voices');
try {
  equal(await killed.invoke('tts_start', { device: 'cpu' }), { ok: null }, 'tts_start');
  await until(() => enginePids(killedVoices).length === 1, 'the engine of the second program');
  killed.program.child.kill('SIGKILL');
  await killed.program.exited;
  await until(() => enginePids(killedVoices).length === 0, 'the engine ended after kill -9 of the program');
} finally {
  await killed.close(false);
}
