// Details a streamer sees in the real program's dashboard: the hub counts browser sources, not the dashboard's own
// event stream; an 800 × 600 window still shows the rail's Guide button and the version; the automations editor's
// sound and alert lists are read again each time the tools page is shown; the Valorant RR preview keeps its sample
// rank when the provider's record arrives. Runs in a network namespace of its own (the hub's port 4747).
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';

import { check, equal, kStuckMs, until } from './lib/check.mjs';
import { inOwnNetwork } from './lib/own_network.mjs';
import { kHub, openOverlayPage, openProgram } from './lib/program_session.mjs';

inOwnNetwork();

const artefacts = join(process.env.GC_BINARY_DIR, 'e2e-artifacts');
mkdirSync(artefacts, { recursive: true });
const s = await openProgram('dashboard-details');
const d = s.dashboard;
const text = (sel) => d.locator(sel).first().textContent();
const waitText = (sel, want, ms = kStuckMs) => d.waitForFunction(([q, w]) => {
  const el = document.querySelector(q);
  return el && el.textContent === w;
}, [sel, want], { timeout: ms }).catch(async () => { throw new Error(`${sel}: "${await text(sel)}", not "${want}"`); });
const hubStatus = async () => (await fetch(`${kHub}/hub-status`)).json();
// Event streams open on the hub, by the program's own log of them.
const openStreams = () => s.program.lines.filter((l) => l.includes('+events client')).length
  - s.program.lines.filter((l) => l.includes('-events client')).length;
const hubRow = () => text('#cc-readiness-list li:first-child span');
let passed = false;
try {
  await d.evaluate(() => localStorage.setItem('gc.onboardDone', '1'));

  // Only the dashboard reads the stream: no browser overlay is connected, whatever the dashboard itself keeps open.
  await s.frames.close();
  await until(() => openStreams() === 1, 'only the dashboard stream left');
  equal((await hubStatus()).clients, 0, 'the dashboard is not an overlay');
  await d.click('.rnav[data-tab="home"]');
  await d.click('#cc-refresh');
  await waitText('#cc-hub', 'Hub · online · no overlays');
  equal(await hubRow(), 'Local overlay routes are serving, but no browser overlay is connected yet.', 'hub row, no overlay');
  const overlay = await openOverlayPage(s.context, 'counter', 'a1b2c3d4e5f60718');
  await d.click('#cc-refresh');
  await waitText('#cc-hub', 'Hub · online · 1 overlay');
  equal(await hubRow(), 'Local overlay routes are serving; 1 browser overlay is connected.', 'hub row, one overlay');
  await overlay.close();

  // The rule editor's lists: a sound and alerts added after the tools page was first shown are there when it shows
  // again, in the editor that stayed open.
  await d.click('.rnav[data-tab="tools"]');
  await d.waitForSelector('#au-new:not([disabled])');
  await d.click('#au-new');
  await d.click('#au-add');
  const options = (sel) => d.locator(`${sel} option`).allTextContents();
  equal(await options('#au-act-0-sound'), ['— pick a sound —'], 'no sound yet');
  equal(await s.invoke('set_sounds', { sounds: [{ id: 's1', name: 'Airhorn', file: '/imported/sounds/airhorn.mp3',
    volume: 80, redeem_title: '', hotkey: '' }] }), { ok: null }, 'a sound added to the soundboard');
  await d.click('.rnav[data-tab="alerts"]');
  await d.click('#pack-arcade-use');
  await d.waitForFunction(() => [...document.querySelectorAll('#toasts .toast')].some((t) => t.textContent === '"Arcade" alert pack applied'));
  await d.click('.rnav[data-tab="tools"]');
  await d.waitForFunction(() => [...document.querySelectorAll('#au-act-0-sound option')].some((o) => o.textContent === 'Airhorn'),
    null, { timeout: kStuckMs });
  await d.selectOption('#au-act-0-type', 'alert');
  equal(await options('#au-act-0-event'), ['— pick an alert —', 'follow', 'subscription', 'gift_sub', 'bits', 'raid', 'tip'],
    'the pack\'s alerts in the alert picker');

  // Valorant RR's preview: the provider's record (its stored settings, and a live change of them) leaves the sample.
  equal(await s.invoke('set_overlay_config', { name: 'valorant-rr', config: { player: 'RealName', tag: 'NA1',
    rank: 'Gold 1', rr: 12, rrDelta: -8, result: 'LOSS', status: 'live', updatedAt: 1 } }), { ok: null }, 'a provider record');
  const preview = await s.context.newPage();
  await preview.goto(`${kHub}/overlay/valorant-rr.html?demo=1`);
  await preview.waitForFunction(() => window.__glowcastPage && window.__glowcastPage.connected
    && window.__glowcastPage.config.player === 'RealName', null, { timeout: kStuckMs });
  const card = () => preview.evaluate(() => ['player', 'rank', 'rr'].map((id) => document.getElementById(id).textContent));
  equal(await card(), ['Nova', 'Diamond 2', '67 RR'], 'the sample rank after the stored record loaded');
  equal(await s.invoke('set_overlay_config', { name: 'valorant-rr', config: { player: 'RealName', tag: 'NA1',
    rank: 'Gold 2', rr: 30, rrDelta: 18, result: 'WIN', status: 'live', updatedAt: 2, accent: '#22d3a0' } }), { ok: null },
  'the provider\'s next record');
  await preview.waitForFunction(() => window.__glowcastPage.config.rank === 'Gold 2', null, { timeout: kStuckMs });
  equal(await card(), ['Nova', 'Diamond 2', '67 RR'], 'the sample rank after a live record');
  equal(await preview.evaluate(() => getComputedStyle(document.getElementById('card')).getPropertyValue('--accent').trim()),
    'rgb(34, 211, 160)', 'the preview takes the look');
  await preview.close();

  // An 800 × 600 window: the rail's Guide button and the version are on screen, not cut off.
  await d.setViewportSize({ width: 800, height: 600 });
  await d.waitForFunction(() => /^v\d/.test(document.getElementById('version').textContent));
  const box = (sel) => d.evaluate((q) => {
    const r = document.querySelector(q).getBoundingClientRect();
    return { top: r.top, bottom: r.bottom };
  }, sel);
  for (const [sel, what] of [['.rnav[data-tab="guide"]', 'Guide button'], ['#version', 'version']]) {
    const r = await box(sel);
    check(r.top >= 0 && r.bottom <= 600, `${what} within the 600 px rail: ${JSON.stringify(r)}`);
  }
  equal(await d.evaluate(() => document.getElementById('rail').scrollHeight <= document.getElementById('rail').clientHeight),
    true, 'the rail needs no scrolling');
  await d.screenshot({ path: join(artefacts, 'dashboard-800x600.png') });
  passed = true;
} finally {
  await s.close(passed);
}
console.log('program_dashboard_details: ok');
