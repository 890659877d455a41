// The chest tracker against the real program and a real OBS Studio in the test's own network namespace: a colour
// source stands in for the game. The streamer loads a snapshot of it in the dashboard, starts the watch, the test
// changes the colour over OBS WebSocket the way a chest opening changes the picture, and the card shows the count,
// the live picture and the watch's status until it is stopped. A picture of the block with the real OBS frame is
// kept. Where OBS cannot start here the test says so and passes.
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { check, equal, kStuckMs } from './lib/check.mjs';
import { inOwnNetwork } from './lib/own_network.mjs';
import { openProgram } from './lib/program_session.mjs';
import { openObsSession, startRealObs } from './lib/real_obs.mjs';

inOwnNetwork();

const binaryDir = process.env.GC_BINARY_DIR;
const artefacts = join(binaryDir, 'e2e-artifacts');
mkdirSync(artefacts, { recursive: true });
const scratch = mkdtempSync(join(tmpdir(), 'gc-chest-e2e-'));
const kSource = 'GC Chest Colour';
const kBlack = 0xff000000;
const kWhite = 0xffffffff;
const kPassword = 'chest-obs-secret';

const real = await startRealObs(scratch, kPassword);
process.on('exit', () => { if (!real.skipped) real.stop(); });
if (real.skipped) {
  console.log(`program_chest_card: skipped: ${real.skipped}`);
  rmSync(scratch, { recursive: true, force: true });
  process.exit(0);
}
const obs = await openObsSession(real.port, kPassword);
await obs.request('CreateInput', { sceneName: 'Scene', inputName: kSource, inputKind: 'color_source_v3',
  inputSettings: { width: 320, height: 180, color: kBlack }, sceneItemEnabled: true });

const s = await openProgram('chest-card', { events: ['chest-auto-status', 'chest-counter', 'chest-auto-event'] });
let passed = false;
try {
  const d = s.dashboard;
  equal((await s.invoke('obs_connect', { host: '127.0.0.1', port: real.port, password: kPassword })).ok, null, 'OBS connected');
  await d.click('.rnav[data-tab="overlays"]');
  await d.locator('#chest-tracker').scrollIntoViewIfNeeded();
  await d.waitForFunction(() => document.getElementById('ov-chest-url').textContent.endsWith('/overlay/chest-counter.html'));
  equal(await d.textContent('#ov-chest-pill'), 'off', 'no watch at start');

  // The snapshot: the typed name is matched among OBS's inputs and written back as OBS names it.
  await d.fill('#ov-chest-source', 'gc chest colour');
  await d.click('#ov-chest-load');
  await d.waitForFunction(() => !document.getElementById('ov-chest-frame').hidden, null, { timeout: 60000 });
  equal(await d.inputValue('#ov-chest-source'), kSource, 'the resolved name');
  check((await d.getAttribute('#ov-chest-frame', 'src')).startsWith('data:image/png;base64,'), 'a PNG from OBS');
  const size = await d.evaluate(() => { const img = document.getElementById('ov-chest-frame');
    return img.decode().then(() => [img.naturalWidth, img.naturalHeight]); });
  equal(size, [640, 360], 'the snapshot is 640 x 360');

  await d.click('#ov-chest-start');
  await d.waitForFunction(() => document.getElementById('ov-chest-pill').textContent === 'watching', null, { timeout: 60000 });
  // A few quiet frames first, then the "chest opening".
  await s.waitEvent((events) => events.filter((e) => e.name === 'chest-auto-status' && e.payload.active &&
    e.payload.error === null).length >= 4, 'quiet frames', null, 60000);
  await d.waitForFunction(() => document.getElementById('ov-chest-picker-status').textContent.startsWith('Live OBS preview · last sample'),
    null, { timeout: kStuckMs });
  await obs.request('SetInputSettings', { inputName: kSource, inputSettings: { color: kWhite } });
  await d.waitForFunction(() => document.getElementById('ov-chest-counts').textContent === 'this game 1 · total 1', null,
    { timeout: 60000 });
  equal(await d.textContent('#ov-chest-status'), 'Chest counted from the automatic chest-opening cue.', 'the cue\'s message');
  await d.waitForFunction(() => document.getElementById('ov-chest-detail').textContent.includes('· 1 counted'), null,
    { timeout: kStuckMs });
  // The live picture follows the source: white by now.
  await d.waitForFunction(() => {
    const img = document.getElementById('ov-chest-frame');
    if (!img.complete || !img.naturalWidth) return false;
    const c = document.createElement('canvas');
    c.width = 8;
    c.height = 8;
    const g = c.getContext('2d');
    g.drawImage(img, 0, 0, 8, 8);
    return g.getImageData(4, 4, 1, 1).data[0] > 240;
  }, null, { timeout: kStuckMs, polling: 200 });
  // The whole page's picture cut to the block, so the sticky top bar stays off it.
  await d.setViewportSize({ width: 1280, height: 800 });
  const clip = await d.evaluate(() => {
    scrollTo(0, 0);
    const r = document.getElementById('chest-tracker').getBoundingClientRect();
    return { x: r.left + scrollX, y: r.top + scrollY, width: r.width, height: r.height };
  });
  await d.screenshot({ path: join(artefacts, 'card-chest-tracker-real-obs-1280x800.png'), fullPage: true, clip });

  await d.click('#ov-chest-stop');
  await d.waitForFunction(() => document.getElementById('ov-chest-detail').textContent === 'Automatic watch is off. · 1 counted', null,
    { timeout: kStuckMs });
  equal(await d.textContent('#ov-chest-pill'), 'off', 'stopped');
  equal((await s.invoke('chest_auto_status')).ok.active, false, 'the program\'s watch is off');
  const events = (await s.dashboardEvents()).map((e) => e.name);
  equal(events.filter((n) => n === 'chest-counter').length, 1, 'one count');
  const at = events.indexOf('chest-counter');
  equal([events[at - 1], events[at + 1]], ['chest-auto-status', 'chest-auto-event'], 'the count\'s events in order');
  const stored = JSON.parse(readFileSync(join(s.root, 'imported', 'overlays', 'chest-counter.json'), 'utf8'));
  equal([stored.stream, stored.alltime], [1, 1], 'the tally on disk');
  passed = true;
} finally {
  obs.close();
  await s.close(passed);
  real.stop();
  rmSync(scratch, { recursive: true, force: true });
}
console.log('program_chest_card: ok');
