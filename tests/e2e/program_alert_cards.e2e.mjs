// The starter packs and the alert editor against the real program (browser shell, a network of the test's own): a
// pack applied from its tile writes alerts.json, an edit with a sound picked through the window's own file picker is
// saved into it, and Test, a pack preview and "Test all" put their frames on the hub.
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { check, equal, fail, kStuckMs } from './lib/check.mjs';
import { inOwnNetwork } from './lib/own_network.mjs';
import { openProgram } from './lib/program_session.mjs';

inOwnNetwork();

const scratch = mkdtempSync(join(tmpdir(), 'gc-alert-cards-'));
const chime = join(scratch, 'chime.wav');
const r = spawnSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'sine=frequency=660:duration=1', chime],
  { encoding: 'utf8' });
if (r.status !== 0) fail(`ffmpeg failed:\n${r.stderr}`);

const s = await openProgram('alert-cards');
let passed = false;
try {
  const d = s.dashboard;
  const wait = (fn, arg, ms = kStuckMs) => d.waitForFunction(fn, arg, { timeout: ms });
  const alertsFile = () => JSON.parse(readFileSync(join(s.root, 'imported', 'alerts.json'), 'utf8')).alerts;

  await d.click('.rnav[data-tab="alerts"]');
  await wait(() => document.getElementById('alert-list').textContent === 'no alerts imported yet — import a Botrix bid first');

  await d.click('#pack-br-use');
  await wait(() => document.querySelectorAll('.alert-row').length === 6);
  const applied = alertsFile();
  equal(applied.map((a) => [a.id, a.style.font, a.layout.animation, a.tts.enabled]), [
    ['follow_1', 'Russo One', 'wave-text', false], ['subscription_2', 'Russo One', 'wave-text', false],
    ['gift_sub_3', 'Russo One', 'wave-text', false], ['bits_4', 'Russo One', 'wave-text', true],
    ['raid_5', 'Russo One', 'wave-text', false], ['tip_6', 'Russo One', 'wave-text', true]], 'alerts.json after the pack');

  await d.click('#ae-0-edit');
  await d.fill('#ae-0-msg', '{name} joined the squad');
  await d.selectOption('#ae-0-pos', 'center-view');
  await d.click('#ae-0-sound-pick');
  const picker = d.locator('dialog.gc-file-dialog[open]');
  await picker.waitFor({ timeout: kStuckMs });
  await picker.locator('input[type=file]').setInputFiles(chime);
  await picker.locator('button[type=submit]').click();
  await wait(() => document.getElementById('ae-0-sound-name').textContent === 'chime.wav');
  await d.click('#ae-0-save');
  await wait(() => [...document.querySelectorAll('#toasts .toast')].some((t) => t.textContent === 'Saved “follow” alert'));
  const follow = alertsFile()[0];
  equal([follow.message, follow.layout.disposition, follow.layout.theme, follow.style.font, follow.sound?.volume],
    ['{name} joined the squad', 'center-view', 'Compact', 'Russo One', 100], 'the saved edit, merged into the stored alert');
  check(typeof follow.sound?.path === 'string' && follow.sound.path.endsWith('chime.wav'), `the picked sound: ${follow.sound?.path}`);

  await d.click('#ae-0-edit');
  await d.click('#ae-0-test');
  await s.waitFrame((frames) => frames.find((f) => f.event === 'follow' && f.vars && f.vars.name === 'TestFollower' && f.vars.__test),
    'the test alert on the hub');

  await d.click('#pack-neon-preview');
  await s.waitFrame((frames) => frames.find((f) => f.t === 'alertPreview' && f.alert?.style?.font === 'Russo One' && f.vars?.amount === 500),
    'a pack sample on the hub');
  equal(alertsFile()[0].message, '{name} joined the squad', 'a preview saves nothing');

  await d.click('#test-all');
  await s.waitFrame((frames) => ['subscription', 'gift_sub', 'bits', 'raid', 'tip'].every((e) => frames.some((f) => f.event === e)),
    'Test all fires every event', undefined, 60000);
  passed = true;
} finally {
  await s.close(passed);
  rmSync(scratch, { recursive: true, force: true });
}
