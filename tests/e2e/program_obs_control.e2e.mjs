// The OBS control card against the real program and a real OBS Studio (WebSocket password, tiny canvas, replay
// buffer), in a network of the test's own: the card connects with what the streamer typed, lists and switches
// scenes, runs the replay buffer, saves a clip that OBS confirms on disk (the capture record and the clip history
// follow), reads the stream as offline, and its saved settings come back without the password. Where OBS cannot
// start here the test says so and passes.
import { mkdtempSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { check, equal, kStuckMs } from './lib/check.mjs';
import { inOwnNetwork } from './lib/own_network.mjs';
import { openProgram } from './lib/program_session.mjs';
import { addBackdrop, startRealObs } from './lib/real_obs.mjs';

inOwnNetwork();

const kPassword = 'obs-card-secret-9';
const scratch = mkdtempSync(join(tmpdir(), 'gc-obs-card-'));
const real = await startRealObs(scratch, kPassword);
process.on('exit', () => { if (!real.skipped) real.stop(); });
if (real.skipped) {
  console.log(`program_obs_control: skipped: ${real.skipped}`);
  rmSync(scratch, { recursive: true, force: true });
  process.exit(0);
}
await addBackdrop(real.port, kPassword);

const s = await openProgram('obs-control');
let passed = false;
try {
  const d = s.dashboard;
  const wait = (fn, arg, ms = kStuckMs) => d.waitForFunction(fn, arg, { timeout: ms });
  d.on('dialog', (dialog) => dialog.accept());
  await d.click('.rnav[data-tab="tools"]');
  await wait(() => !document.getElementById('obs-save').disabled);

  await d.fill('#obs-port', String(real.port));
  await d.fill('#obs-password', kPassword);
  await d.click('#obs-connect');
  await wait(() => document.getElementById('obs-status').textContent === 'connected ✓');
  await wait(() => document.querySelectorAll('#obs-scene option').length > 0);
  equal(await d.$$eval('#obs-scene option', (els) => els.map((e) => e.value)), ['Scene'], 'the real scene list');
  await d.click('#obs-go-scene');
  await wait(() => [...document.querySelectorAll('#toasts .toast')].some((t) => t.textContent === 'Scene switched'));
  await wait(() => document.getElementById('obs-stream-st').textContent === 'offline in OBS');

  await wait(() => !document.getElementById('obs-replay-start').disabled);
  await d.click('#obs-replay-start');
  await wait(() => document.getElementById('obs-replay-st').textContent === 'running in OBS');
  // Something in the buffer to write.
  await new Promise((r) => setTimeout(r, 1500));
  await d.click('#obs-replay-save');
  // Settles as a clip in the history or a failed capture.
  const settled = () => wait(() => document.querySelectorAll('#obs-history code').length > 0
    || document.getElementById('obs-capture-st').textContent === 'capture failed', null, 5 * kStuckMs);  // OBS's capture, minutes on a busy machine
  await settled();
  // On a loaded machine OBS may confirm after the program's wait; the card's retry is the streamer's way on.
  for (let i = 0; i < 3 && !(await d.$('#obs-history code')); i++) {
    await wait(() => !document.getElementById('obs-capture-retry').disabled);
    await d.click('#obs-capture-retry');
    await settled();
  }
  const [clip] = await d.$$eval('#obs-history code', (els) => els.map((e) => e.textContent));
  check(clip && clip.startsWith(real.recordings) && statSync(clip).isFile(), `the clip is on disk: ${clip}`);
  await wait(() => document.getElementById('obs-capture-st').textContent === 'clip confirmed');
  await d.click('#obs-replay-stop');
  await wait(() => document.getElementById('obs-replay-st').textContent === 'stopped in OBS');

  await d.fill('#obs-mic', 'Desk Mic');
  await d.fill('#obs-password', '');
  await d.click('#obs-save');
  await wait(() => [...document.querySelectorAll('#toasts .toast')].some((t) => t.textContent === 'OBS settings saved'));
  const saved = (await s.invoke('get_obs_config')).ok;
  equal([saved.port, saved.mic_input, saved.password, saved.password_set], [real.port, 'Desk Mic', '', true],
    'saved settings; the stored password stays in the program');
  await d.click('#obs-disconnect');
  await wait(() => document.getElementById('obs-status').textContent === 'not connected');
  await d.click('#obs-connect');
  await wait(() => document.getElementById('obs-status').textContent === 'connected ✓');
  passed = true;
} finally {
  await s.close(passed);
  real.stop();
  rmSync(scratch, { recursive: true, force: true });
}
