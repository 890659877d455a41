// The look cards against the real program (browser shell, its own network for the hub's port 4747), with the overlay
// pages open in Chromium beside the dashboard as OBS would show them: each save of the leaderboard, social bar,
// webcam frame, source label, now playing, uptime and keyboard cards shows on its open page without a reload; the
// keyboard skin and the packs go through the browser window's own file picker, an imported pack puts a look back on
// its open overlay, and the capture switch makes keys pressed on this test's own X server light the keyboard overlay. Screenshots: <build>/e2e-artefacts/look-cards-<page>.png and look-cards-dashboard.png.
import { spawnSync } from 'node:child_process';
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

import { check, equal, kStuckMs } from './lib/check.mjs';
import { inOwnNetwork } from './lib/own_network.mjs';
import { openOverlayPage, openProgram } from './lib/program_session.mjs';
import { xdotool } from './lib/x11.mjs';

// Keys are played on an X server of this test's own, so no other test's window hears them.
if (process.env.GC_LOOK_CARDS_PRIVATE_X !== '1') {
  const r = spawnSync('xvfb-run', ['-a', '-s', '-screen 0 800x600x24', process.execPath, ...process.argv.slice(1)],
    { stdio: 'inherit', env: { ...process.env, GC_LOOK_CARDS_PRIVATE_X: '1' } });
  process.exit(r.status ?? 1);
}
inOwnNetwork();

const artefacts = join(process.env.GC_BINARY_DIR, 'e2e-artefacts');
mkdirSync(artefacts, { recursive: true });
// A 2x2 PNG as the keyboard skin.
const kPng = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAYAAABytg0kAAAAFklEQVR4nGP4z8DwHwiZGBgYGBgYGAAjLAP9nLbYVQAAAABJRU5ErkJggg==',
  'base64');

const s = await openProgram('look-cards', { keepDisplay: true });
let passed = false;
try {
  const d = s.dashboard;
  const shows = (p, fn, arg, what) => p.waitForFunction(fn, arg, { timeout: kStuckMs }).catch(() => {
    throw new Error(`${what} never showed`);
  });
  const statusIs = (id, text) => d.waitForFunction(([i, t]) => document.getElementById(i).textContent === t, [id, text],
    { timeout: kStuckMs });
  const pages = Object.fromEntries(await Promise.all(['leaderboard', 'social', 'cam', 'label', 'uptime', 'nowplaying', 'keyboard']
    .map(async (n, i) => [n, await openOverlayPage(s.context, n, (0xa0 + i).toString(16))])));

  await d.click('.rnav[data-tab="overlays"]');
  for (const id of ['lb-save', 'soc-save', 'cam-save', 'lab-save', 'np-save', 'up-save']) {
    await d.waitForFunction((i) => !document.getElementById(i).disabled, id, { timeout: kStuckMs });
  }
  equal(await d.textContent('#ov-social-url'), 'http://127.0.0.1:4747/overlay/social.html', 'the social address');

  await d.fill('#lb-title', 'RICHEST');
  await d.click('#lb-save');
  await statusIs('lb-status', 'saved.');
  await shows(pages.leaderboard, () => document.getElementById('title').textContent === 'RICHEST', null, 'the leaderboard title');

  await d.locator('#soc-rows .social-row input').nth(0).fill(' nova_tv ');
  await d.locator('#soc-rows .social-row input').nth(1).fill('@nova');
  await d.selectOption('#soc-mode', 'all');
  await d.click('#soc-save');
  await statusIs('soc-status', 'saved — live in OBS');
  await shows(pages.social, () => [...document.querySelectorAll('.h .t')].map((n) => n.textContent).join() === 'nova_tv,@nova',
    null, 'the social handles');

  await d.selectOption('#cam-style', 'cyber');
  await d.fill('#cam-name', 'Nova');
  await d.click('#cam-save');
  await statusIs('cam-status', 'saved — live in OBS');
  await shows(pages.cam, () => document.getElementById('name').textContent === 'Nova'
    && getComputedStyle(document.getElementById('edge')).paddingTop === '3px', null, 'the cyber frame');

  await d.fill('#lab-text', 'Main cam');
  await d.selectOption('#lab-style', 'pill');
  await d.click('#lab-save');
  await statusIs('lab-status', 'saved — a plain label.html now shows this');
  await shows(pages.label, () => document.getElementById('text').textContent === 'Main cam'
    && document.getElementById('label').className.includes('pill'), null, 'the default label');
  const preview = d.frame({ url: /label\.html\?/ });
  await shows(preview, () => document.getElementById('text').textContent === 'Main cam', null, 'the label in the card preview');
  const stored = JSON.parse(readFileSync(join(s.root, 'imported', 'overlays', 'label.json'), 'utf8'));
  equal([stored.text, stored.c1, stored.style, stored.size], ['Main cam', '#22d3a0', 'pill', 'md'], 'the stored label');

  await d.click('#up-start');
  await statusIs('up-status', 'uptime started now');
  await shows(pages.uptime, () => document.getElementById('card').dataset.state === 'live', null, 'the uptime running');

  await d.waitForFunction(() => /^[0-9a-f]{32}$/.test(document.getElementById('np-client').value), null, { timeout: kStuckMs });
  // Spotify is not running; the media-session watcher may already have said that nothing plays.
  check(['off', 'nothing playing'].includes(await d.textContent('#np-status')), 'the now-playing status');
  await d.selectOption('#np-style', 'broadcast');
  await shows(pages.nowplaying, () => document.getElementById('card').className.includes('broadcast'), null, 'the now-playing style');
  equal(JSON.parse(readFileSync(join(s.root, 'imported', 'overlays', 'nowplaying.json'), 'utf8')), { style: 'broadcast' },
    'only the style is stored');
  await d.screenshot({ path: join(artefacts, 'look-cards-dashboard.png'), fullPage: true });

  // The tools page: the keyboard frame follows live; the skin comes through the window's file picker.
  await d.click('.rnav[data-tab="tools"]');
  await d.waitForFunction(() => !document.getElementById('in-skin').disabled, null, { timeout: kStuckMs });
  await d.selectOption('#in-frame', 'minimal');
  equal(await d.textContent('#in-kb-url'), 'http://127.0.0.1:4747/overlay/keyboard.html?accent=22d3a0&frame=minimal',
    'the keyboard address');
  await shows(pages.keyboard, () => document.getElementById('board').className.includes('minimal'), null, 'the minimal frame');
  const picker = () => d.locator('dialog.gc-file-dialog[open]');
  await d.click('#in-skin');
  await picker().waitFor({ timeout: kStuckMs });
  await picker().locator('input[type=file]').setInputFiles({ name: 'keys.png', mimeType: 'image/png', buffer: kPng });
  await picker().locator('button[type=submit]').click();
  await statusIs('in-skin-status', 'skin set ✓ — live in OBS');
  await shows(pages.keyboard, () => document.getElementById('board').classList.contains('skinned')
    && document.getElementById('board').style.backgroundImage.includes('/imported/overlay-assets/keys.png'), null, 'the skin');

  // Capture is off when the program starts; the switch turns it on, and a key pressed on this X server lights the
  // keyboard overlay.
  await statusIs('in-capture-status', 'off');
  check(!(await d.isChecked('#in-capture')), 'the capture box starts unticked');
  await d.click('#in-capture');
  await statusIs('in-capture-status', 'capturing');
  equal(await s.invoke('input_running'), { ok: true }, 'capture runs');
  equal(await d.evaluate(() => localStorage.getItem('gc-input-capture')), '1', 'the wish is kept');
  let lit = false;
  for (let attempt = 0; attempt < 20 && !lit; attempt++) {
    xdotool('keydown', 'a');
    lit = await pages.keyboard.waitForFunction(() => document.querySelector('[data-code="KeyA"]').classList.contains('down'),
      null, { timeout: 1500 }).then(() => true, () => false);
    xdotool('keyup', 'a');
  }
  check(lit, 'a key pressed while capturing never lit the keyboard overlay');
  await shows(pages.keyboard, () => !document.querySelector('[data-code="KeyA"]').classList.contains('down'), null,
    'the key let go');
  await d.click('#in-capture');
  await statusIs('in-capture-status', 'off');
  for (let i = 0; (await s.invoke('input_running')).ok !== false; i++) {
    check(i < 50, 'capture never stopped');
    await new Promise((r) => setTimeout(r, 100));
  }

  // Packs: export through the save picker (offered as a download), then import it back over a cleared social bar.
  await d.click('.rnav[data-tab="setup"]');
  await d.fill('#pk-name', 'Neon Night');
  await d.click('#pk-export');
  await picker().waitFor({ timeout: kStuckMs });
  equal(await picker().locator('input[type=text]').inputValue(), 'Neon-Night.gcpack', 'the proposed file name');
  const [download] = await Promise.all([d.waitForEvent('download', { timeout: kStuckMs }),
    picker().getByRole('button', { name: 'Save' }).click()]);
  await d.waitForFunction(() => document.getElementById('pk-status').textContent.startsWith('exported → '), null,
    { timeout: kStuckMs });
  const packFile = join(s.root, 'neon.gcpack');
  await download.saveAs(packFile);
  check((await d.textContent('#pk-status')).endsWith('/Neon-Night.gcpack'), 'the written path is shown');

  equal(await s.invoke('set_overlay_config', { name: 'social', config: { items: [] } }), { ok: null }, 'social cleared');
  await shows(pages.social, () => document.querySelectorAll('.h').length === 0, null, 'the cleared social bar');
  await d.click('#pk-import');
  await picker().waitFor({ timeout: kStuckMs });
  await picker().locator('input[type=file]').setInputFiles(packFile);
  await picker().locator('button[type=submit]').click();
  await d.waitForFunction(() => document.getElementById('pk-status').textContent.startsWith('imported "Neon Night" — '), null,
    { timeout: kStuckMs });
  check(/\d+ overlays/.test(await d.textContent('#pk-status')), `the summary: ${await d.textContent('#pk-status')}`);
  await shows(pages.social, () => [...document.querySelectorAll('.h .t')].map((n) => n.textContent).join() === 'nova_tv,@nova',
    null, 'the imported social bar');

  // A cancelled picker says nothing.
  await d.click('#pk-import');
  await picker().waitFor({ timeout: kStuckMs });
  await picker().getByRole('button', { name: 'Cancel' }).click();
  await statusIs('pk-status', '');

  for (const n of ['leaderboard', 'social', 'cam', 'label', 'uptime', 'keyboard']) {
    await pages[n].screenshot({ path: join(artefacts, `look-cards-${n}.png`) });
  }
  passed = true;
} finally {
  await s.close(passed);
}
console.log('program_look_cards: ok');
