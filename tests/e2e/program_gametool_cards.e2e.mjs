// The game tool cards against the real program (browser shell, its own network for the hub's port 4747), with the
// settings and snipers overlays open in Chromium beside the dashboard: the graphics come from a GameUserSettings.ini
// in the default Wine prefix, a save shows the values on the settings overlay, "Test pop" pops it in for the chosen
// seconds, and a sniper report picked in the window's own file picker fills the card and the overlay.
// Screenshots: <build>/e2e-artefacts/gametool-cards-settings.png, gametool-cards-snipers.png.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { equal, kStuckMs } from './lib/check.mjs';
import { inOwnNetwork } from './lib/own_network.mjs';
import { openOverlayPage, openProgram } from './lib/program_session.mjs';

inOwnNetwork();

const artefacts = join(process.env.GC_BINARY_DIR, 'e2e-artefacts');
mkdirSync(artefacts, { recursive: true });
const extraEnv = {};
const s = await openProgram('gametool-cards', {
  prepare: ({ home }) => {
    extraEnv.WINEPREFIX = join(home, 'prefix');
    const ini = join(extraEnv.WINEPREFIX, 'drive_c', 'users', process.env.USER || 'root', 'AppData', 'Local', 'FortniteGame',
      'Saved', 'Config', 'WindowsClient');
    mkdirSync(ini, { recursive: true });
    writeFileSync(join(ini, 'GameUserSettings.ini'), '[/Script/FortniteGame.FortGameUserSettings]\r\nFullscreenMode=1\r\n'
      + 'FrameRateLimit=240.000000\r\nResolutionSizeX=2560\r\nResolutionSizeY=1440\r\nbUseVSync=False\r\n');
  },
  env: extraEnv,
});
let passed = false;
try {
  const d = s.dashboard;
  const shows = (p, fn, what, arg = null) => p.waitForFunction(fn, arg, { timeout: kStuckMs }).catch(() => {
    throw new Error(`${what} never showed`);
  });
  const statusIs = (id, text) => d.waitForFunction(([i, t]) => document.getElementById(i).textContent === t, [id, text],
    { timeout: kStuckMs }).catch(async () => {
    throw new Error(`${id} reads "${await d.textContent(`#${id}`)}", not "${text}"`);
  });
  const settings = await openOverlayPage(s.context, 'settings', 'b1', { height: 640 });
  const snipers = await openOverlayPage(s.context, 'snipers', 'b2', { height: 640 });

  await d.click('.rnav[data-tab="tools"]');
  await d.waitForFunction(() => !document.getElementById('fs-save').disabled, null, { timeout: kStuckMs });
  equal(await d.textContent('#fs-gfx'), 'not read yet', 'nothing read yet');
  await d.click('#fs-read');
  await statusIs('fs-gfx', '240 FPS · 2560×1440 · Windowed Fullscreen · V-Sync Off');
  await d.fill('#fs-sens-dpi', '800');
  await d.fill('#fs-gear-mouse', 'Viper V3');
  await d.click('#fs-save');
  await statusIs('fs-status', 'saved · live on the overlay');
  await shows(settings, () => document.getElementById('card').dataset.state === 'shown'
    && document.getElementById('groups').innerText.includes('Viper V3')
    && document.getElementById('groups').innerText.includes('2560×1440'), 'the saved settings');
  await settings.screenshot({ path: join(artefacts, 'gametool-cards-settings.png') });

  // Pop in on command for 2 s: "Test pop" shows the card, which then goes again.
  await d.selectOption('#fs-mode', 'command');
  await d.fill('#fs-pop', '2');
  await d.locator('#fs-pop').dispatchEvent('change');
  await s.waitFrame((frames) => frames.some((f) => f.t === 'overlay' && f.name === 'settings' && f.config.mode === 'command'
    && f.config.popSeconds === 2), 'the display choice on the hub');
  await d.click('#fs-test');
  await s.waitFrame((frames) => frames.some((f) => f.t === 'settings-pop'), 'the settings-pop frame');
  await shows(settings, () => document.getElementById('card').dataset.state === 'shown', 'the test pop');
  await shows(settings, () => document.getElementById('card').dataset.state === 'hidden', 'the card going after 2 s');

  // The report through the window's own picker.
  await d.click('#sn-load');
  const picker = d.locator('dialog.gc-file-dialog[open]');
  await picker.waitFor({ timeout: kStuckMs });
  const encounters = [{ name: 'SniperKing', epicId: 'a1b2c3d4e5f60718293a4b5c6d7e8f90', count: 5, pct: 21, matchIds: ['m1', 'm4'] },
    { name: '', epicId: '0123456789abcdef0123456789abcdef', count: 3, pct: 12, matchIds: [] }];
  await picker.locator('input[type=file]').setInputFiles({ name: '_sniper-report.json', mimeType: 'application/json',
    buffer: Buffer.from(JSON.stringify({ totalMatches: 24, encounters })) });
  await picker.locator('button[type=submit]').click();
  await d.waitForFunction(() => document.getElementById('sn-status').textContent.startsWith('loaded · '), null,
    { timeout: kStuckMs });
  equal(await d.textContent('#sn-status'), 'loaded · 2 flagged across 24 matches', 'the load status');
  equal(await d.locator('#sn-list .sniper-row .who').allTextContents(), ['SniperKing', '0123456789…'], 'the card\'s list');
  await shows(snipers, () => document.body.innerText.includes('SniperKing'), 'the snipers overlay');
  await snipers.screenshot({ path: join(artefacts, 'gametool-cards-snipers.png') });
  await d.locator('#card-fn-settings').screenshot({ path: join(artefacts, 'gametool-cards-dashboard-settings.png') });
  passed = true;
} finally {
  await s.close(passed);
}
console.log('program_gametool_cards: ok');
