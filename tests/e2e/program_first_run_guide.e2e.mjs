// The first-run guide and the starter packs of the real program's dashboard, walked as a new streamer walks them in a
// 1280 × 800 window, with OBS as the WebSocket stand-in on its own port 4455 and Twitch as the loopback stand-in: the
// guide leads the home page; every page opens at its top, and a step's jump shows the card that does what it asks;
// each step ticks as soon as its action is done (a starter pack, "Set up OBS for me", connecting Twitch), without a
// reload. "Use this pack" replaces a pack's own alerts at once and asks before it replaces alerts the streamer
// edited. Runs in a network namespace of its own.
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

import { check, equal, kStuckMs, until } from './lib/check.mjs';
import { inOwnNetwork } from './lib/own_network.mjs';
import { startPeer } from './lib/peer.mjs';
import { openProgram } from './lib/program_session.mjs';

inOwnNetwork();

const artefacts = join(process.env.GC_BINARY_DIR, 'e2e-artifacts');
mkdirSync(artefacts, { recursive: true });
const obs = await startPeer('obs_peer.mjs', { scenes: [{ name: 'Gameplay', items: [] }], current: 'Gameplay' },
  { args: ['--port', '4455'] });
const twitch = await startPeer('twitch_peer.mjs', { device: { interval: 1, polls: ['pending'] }, live: null });
const s = await openProgram('first-run-guide', {
  endpoints: { twitch_oauth: twitch.origin(), twitch_helix: twitch.origin(), twitch_eventsub: twitch.origin('ws') },
});
const d = s.dashboard;
const text = (sel) => d.locator(sel).first().textContent();
const waitText = (sel, want, ms = kStuckMs) => d.waitForFunction(([q, w]) => {
  const el = document.querySelector(q);
  return el && el.textContent === w;
}, [sel, want], { timeout: ms }).catch(async () => { throw new Error(`${sel}: "${await text(sel)}", not "${want}"`); });
const stepDone = (id) => d.waitForFunction((x) => document.getElementById(x).classList.contains('done'), id,
  { timeout: kStuckMs }).catch(async () => { throw new Error(`step ${id} never ticked (${await text('#ob-count')}/3)`); });
const rect = (id) => d.evaluate((x) => {
  const r = document.getElementById(x).getBoundingClientRect();
  return { top: Math.round(r.top), bottom: Math.round(r.bottom) };
}, id);
// The smooth scroll of a jump has ended once the position holds still for a few frames.
const settled = () => d.evaluate(() => new Promise((resolve) => {
  let last = -1;
  let still = 0;
  const tick = () => {
    still = window.scrollY === last ? still + 1 : 0;
    last = window.scrollY;
    if (still >= 5) resolve(window.scrollY); else requestAnimationFrame(tick);
  };
  tick();
}));
const inView = async (id, what) => {
  await settled();
  const r = await rect(id);
  check(r.top >= 0 && r.top < 800, `${what}: ${id} is on screen (top ${r.top})`);
};
const dialogs = [];
let answer = false;
d.on('dialog', (dlg) => { dialogs.push(dlg.message()); (answer ? dlg.accept() : dlg.dismiss()).catch(() => {}); });
const alertsOnDisk = () => JSON.parse(readFileSync(join(s.root, 'imported', 'alerts.json'), 'utf8'));
let passed = false;
try {
  await d.setViewportSize({ width: 1280, height: 800 });
  // The guide leads the home page while it is not done: above the cockpit, on screen without scrolling.
  await d.waitForSelector('#onboard:not([hidden])');
  equal(await text('#ob-count'), '0', 'nothing done yet');
  const guide = await rect('onboard');
  check(guide.top < (await rect('control-center')).top && guide.bottom <= 800,
    `the guide comes first, within the window: ${JSON.stringify(guide)}`);
  await d.screenshot({ path: join(artefacts, 'first-run-guide-home.png') });

  // A page opens at its top, wherever the page before was scrolled.
  await d.click('.rnav[data-tab="setup"]');
  await d.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
  check((await d.evaluate(() => window.scrollY)) > 500, 'the setup page scrolled down');
  await d.click('.rnav[data-tab="alerts"]');
  equal(await settled(), 0, 'the alerts page opens at its top');

  // Step 1 jumps to the starter packs; a pack on an empty list goes in without a question, and the step ticks.
  await d.click('.rnav[data-tab="home"]');
  await d.click('#ob-import');
  await inView('card-packs', 'step 1');
  await d.click('#pack-neon-use');
  await stepDone('ob-import');
  equal(await text('#ob-count'), '1', 'one step done');
  equal(alertsOnDisk().source, 'catalog:neon', 'Neon Pop written');
  // A pack's own alerts are replaced by another pack without a question.
  await d.click('#pack-hype-use');
  await d.waitForFunction(() => [...document.querySelectorAll('#toasts .toast')].some((t) => t.textContent === '"Bold Hype" alert pack applied'));
  equal([dialogs, alertsOnDisk().source], [[], 'catalog:hype'], 'one pack replaced another without asking');

  // An alert the streamer edited: the pack asks first; "no" keeps the edit, "yes" replaces the six alerts.
  await d.waitForSelector('#ae-0-edit');
  await d.click('#ae-0-edit');
  await d.fill('#ae-0-msg', '{name} joined the crew!');
  await d.click('#ae-0-save');
  await d.waitForFunction(() => [...document.querySelectorAll('#toasts .toast')].some((t) => t.textContent.startsWith('Saved')));
  equal(alertsOnDisk().alerts[0].message, '{name} joined the crew!', 'the edit is saved');
  await d.click('#pack-neon-use');
  await until(() => dialogs.length === 1, 'the question');
  equal(dialogs, ['Replace your 6 alerts with Neon Pop?'], 'the pack asks before replacing edited alerts');
  equal(alertsOnDisk().alerts[0].message, '{name} joined the crew!', 'declined: the edited alerts stay');
  answer = true;
  await d.click('#pack-neon-use');
  await until(() => alertsOnDisk().source === 'catalog:neon', 'Neon Pop written again');
  equal([dialogs.length, alertsOnDisk().source, alertsOnDisk().alerts[0].message],
    [2, 'catalog:neon', '{name} just followed!'], 'accepted: Neon Pop replaced them');

  // Step 2 jumps to the one-click set-up; adding the overlays ticks it at once.
  await d.click('.rnav[data-tab="home"]');
  await d.click('#ob-obs');
  await inView('card-obs', 'step 2');
  await waitText('#obs-quick-state', '● OBS connected — ready');
  await d.click('#obs-add-selected');
  await waitText('#obs-add-status', 'Added 3 sources to OBS · landscape 1920 × 1080 ✓');
  await stepDone('ob-obs');
  equal(await text('#ob-count'), '2', 'two steps done, without a reload');

  // Step 3 jumps to the Twitch card; connecting ticks it, and the finished guide hides itself.
  await d.click('.rnav[data-tab="home"]');
  await d.click('#ob-live');
  await inView('card-golive', 'step 3');
  await d.click('#connect');
  await waitText('#devcode', 'ABCD-EFGH');
  await twitch.send('approve');
  await stepDone('ob-live');
  await d.waitForSelector('#onboard', { state: 'hidden', timeout: kStuckMs });
  equal(await d.evaluate(() => localStorage.getItem('gc.onboardDone')), '1', 'the guide is done for good');
  equal(obs.events.filter((e) => e.event === 'request' && e.type === 'CreateInput').length, 3, 'three sources made');
  passed = true;
} finally {
  await s.close(passed);
  await obs.close();
  await twitch.close();
}
console.log('program_first_run_guide: ok');
