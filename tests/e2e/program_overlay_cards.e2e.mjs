// The stream overlays card against the real program (browser shell, its own network for the hub's port 4747), with
// the counter and goals overlays open in Chromium beside the dashboard as OBS would show them: the counter's buttons
// count in the program, a typed title reaches the open counter overlay without a reload and the look save keeps the
// counts, saved goals redraw the goals overlay, and the sub-list shows one card alone.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

import { check, equal, kStuckMs } from './lib/check.mjs';
import { inOwnNetwork } from './lib/own_network.mjs';
import { kHub, openProgram } from './lib/program_session.mjs';

inOwnNetwork();

const s = await openProgram('overlay-cards');
let passed = false;
try {
  const d = s.dashboard;
  const counterPage = await s.context.newPage();
  const goalsPage = await s.context.newPage();
  equal((await counterPage.goto(`${kHub}/overlay/counter.html`)).status(), 200, 'counter overlay');
  equal((await goalsPage.goto(`${kHub}/overlay/goals.html`)).status(), 200, 'goals overlay');

  await d.click('.rnav[data-tab="overlays"]');
  await d.waitForFunction(() => document.getElementById('ov-counter-url').textContent.endsWith('/overlay/counter.html'));
  equal(await d.textContent('#ov-goals-url'), 'http://127.0.0.1:4747/overlay/goals.html', 'the goals address');
  await d.waitForFunction(() => !document.getElementById('ov-c-save').disabled);

  await d.click('#ov-c-plus');
  await d.click('#ov-c-plus');
  await d.waitForFunction(() => document.getElementById('ov-c-stream').textContent === '2');
  await d.fill('#ov-c-title', 'Wins');
  await s.waitFrame((frames) => frames.find((f) => f.t === 'overlay' && f.name === 'counter' && f.config.title === 'Wins'),
    'the typed title on the hub');
  await counterPage.waitForFunction(() => document.getElementById('title').textContent === 'Wins', null,
    { timeout: kStuckMs });
  await d.click('#ov-c-save');
  await d.waitForFunction(() => document.getElementById('ov-c-status').textContent === 'saved — live in OBS');
  const stored = JSON.parse(readFileSync(join(s.root, 'imported', 'overlays', 'counter.json'), 'utf8'));
  equal([stored.title, stored.stream], ['Wins', 2], 'the look is stored and the counts kept');

  await d.click('#ov-g-add');
  const label = d.locator('#ov-g-rows .goal-row').nth(1).locator('input[type="text"]');
  await label.fill('Subathon push');
  await d.click('#ov-g-save');
  await d.waitForFunction(() => document.getElementById('ov-g-status').textContent === 'saved — 2 goals, live in OBS');
  await goalsPage.waitForFunction(() => document.getElementById('goals').textContent.includes('Subathon push'), null,
    { timeout: kStuckMs });
  equal((await s.invoke('get_overlay_config', { name: 'goals' })).ok.goals.map((g) => [g.type, g.target]),
    [['follow', 100], ['subscription', 50]], 'stored goals');

  await d.click('#ov-sublist .chip:has-text("Stream overlays")');
  check(await d.locator('#card-overlays').isVisible() && !(await d.locator('#card-giveaway').isVisible()),
    'the chip shows its card alone');
  passed = true;
} finally {
  await s.close(passed);
}
