// The game tools of the real program: start-up seeds the packaged pixelcatapult pack and writes its manifests,
// `pixelcatapult_scan` and `open_pixelcatapult_folder` (the file
// manager gets the skins folder for a name outside the four), `read_fortnite_graphics` from a GameUserSettings.ini
// in the default Wine prefix, `import_sniper_report` through the page's own file picker (the snipers overlay in
// Chromium shows the report), and the minigame leaderboard poller, for the channel of the stored Twitch sign-in (a loopback
// Twitch), alerting on the stand-in service's new top record, which the pixelcatapult page shows.
// Screenshots: <build>/e2e-artefacts/pixelcatapult-highscore.png, snipers-overlay.png.
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { equal, fail, kStuckMs } from './lib/check.mjs';
import { inOwnNetwork } from './lib/own_network.mjs';
import { startPeer } from './lib/peer.mjs';
import { kHub, openProgram } from './lib/program_session.mjs';

inOwnNetwork();

const artefacts = join(process.env.GC_BINARY_DIR, 'e2e-artefacts');
mkdirSync(artefacts, { recursive: true });
const twitch = await startPeer('twitch_peer.mjs', {
  user: { id: '77', login: 'Nova_TV', display_name: 'Nova_TV' },
  client_id: 'k8dwz3ntr5ga1qxm9chj2ul6ybe4fo', access_tokens: ['tok-1'],
});
const board = (name, dist) => ({ json: { top: [{ name, dist }, { name: 'Zed', dist: 1 }] } });
const service = await startPeer('http_peer.mjs', { routes: [
  { path: '/top', responses: [board('Ada', 900), board('Ada', 950)] },
] });

// The game's files in the default Wine prefix, as the Epic launcher keeps them there.
const extraEnv = {};
const session = await openProgram('game-tools', {
  endpoints: { twitch_oauth: twitch.origin(), twitch_helix: twitch.origin(), minigame_leaderboard: service.origin() },
  prepare: ({ root, home }) => {
    writeFileSync(join(root, 'gc-auth.json'), JSON.stringify({ access_token: 'tok-1', refresh_token: 'ref-1' }), { mode: 0o600 });
    extraEnv.WINEPREFIX = join(home, 'prefix');
    const user = process.env.USER || 'root';
    const ini = join(extraEnv.WINEPREFIX, 'drive_c', 'users', user, 'AppData', 'Local', 'FortniteGame', 'Saved', 'Config',
      'WindowsClient');
    mkdirSync(ini, { recursive: true });
    writeFileSync(join(ini, 'GameUserSettings.ini'), '[/Script/FortniteGame.FortGameUserSettings]\r\n'
      + 'LastConfirmedFullscreenMode=0\r\nFullscreenMode=1\r\nFrameRateLimit=240.000000\r\nResolutionSizeX=2560\r\n'
      + 'ResolutionSizeY=1440\r\nbUseVSync=False\r\nbMotionBlur=True\r\n');
  },
  env: extraEnv,
});
const { root, opened, invoke, context, waitFrame, close } = session;
let passed = false;
try {
  const skins = JSON.parse(readFileSync(join(root, 'imported', 'pixelcatapult', 'skins', 'manifest.json'), 'utf8'));
  equal(skins.images, ['dusk', 'ember', 'frost', 'moss'].map((n) => `pixelcatapult/skins/${n}.png`), 'seeded skins');
  equal([existsSync(join(root, 'imported', 'pixelcatapult', 'music', 'arcade-loop.ogg')),
    existsSync(join(root, 'imported', 'pixelcatapult', 'music', 'readme.txt')),
    existsSync(join(root, 'imported', 'pixelcatapult', 'skins', 'abilities.json'))], [true, false, true], 'seeded audio');
  equal(JSON.parse(readFileSync(join(root, 'imported', 'loading', 'manifest.json'), 'utf8')), { images: [] }, 'loading manifest');
  equal(await invoke('pixelcatapult_scan'), { ok: { backgrounds: 0, skins: 4 } }, 'pixelcatapult_scan');
  equal(await invoke('open_pixelcatapult_folder', { which: '../x' }), { ok: null }, 'open_pixelcatapult_folder');
  for (let i = 0; !existsSync(opened); i++) {
    if (i === 100) fail('the file manager was never asked');
    await new Promise((r) => setTimeout(r, 100));
  }
  equal(readFileSync(opened, 'utf8'), `${join(root, 'imported', 'pixelcatapult', 'skins')}\n`, 'the folder opened');
  equal(await invoke('read_fortnite_graphics'), { ok: { found: true, fpsCap: '240', fullscreen: 'Windowed Fullscreen',
    motionBlur: true, resX: '2560', resY: '1440', showGrass: null, vsync: false } }, 'read_fortnite_graphics');

  // The sniper report picked in the page's own picker becomes the snipers overlay, shown in Chromium.
  const snipers = await context.newPage();
  await snipers.setViewportSize({ width: 640, height: 760 });
  equal((await snipers.goto(`${kHub}/overlay/snipers.html`)).status(), 200, 'snipers page');
  const picker = () => session.dashboard.locator('dialog.gc-file-dialog[open]');
  const answer = session.dashboard.evaluate(() => window.__GLOWCAST__.core.invoke('import_sniper_report')
    .then((ok) => ({ ok }), (err) => ({ err })));
  await picker().waitFor({ timeout: kStuckMs });
  equal(await picker().locator('input[type=file]').getAttribute('accept'), '.json', 'the picker filter');
  const encounters = Array.from({ length: 12 }, (_, i) => ({ name: `Sniper${i + 1}`, epicId: `epic-${i}`, count: 12 - i,
    pct: 50 - i, matchIds: [`m${i}`] }));
  await picker().locator('input[type=file]').setInputFiles({ name: '_sniper-report.json', mimeType: 'application/json',
    buffer: Buffer.from(JSON.stringify({ totalMatches: 24, encounters })) });
  await picker().locator('button[type=submit]').click();
  const imported = (await answer).ok;
  if (!imported) fail('import_sniper_report failed');
  equal([imported.count, imported.list.length, imported.threshold, imported.totalMatches], [12, 8, 1, 24], 'the report');
  await waitFrame((frames) => frames.find((f) => f.t === 'overlay' && f.name === 'snipers'), 'the snipers frame');
  await snipers.waitForFunction(() => document.body.innerText.includes('Sniper1'), null, { timeout: kStuckMs });
  await snipers.screenshot({ path: join(artefacts, 'snipers-overlay.png') });

  const game = await context.newPage();
  await game.setViewportSize({ width: 960, height: 540 });
  equal((await game.goto(`${kHub}/overlay/pixelcatapult.html`)).status(), 200, 'pixelcatapult page');

  // The poller's first answer (after 20 s) only seeds; the next one's farther record alerts.
  const frame = await waitFrame((frames) => frames.find((f) => f.t === 'alertPreview'), 'the high-score alert', null, 70000);
  equal([frame.alert.event, frame.vars], ['highscore', { amount: '950m', name: 'Ada' }], 'the alert frame');
  const request = await service.waitFor('request', 'a leaderboard request');
  equal(request.query, 'scope=stream&ch=nova_tv', 'the channel of the signed-in session');
  await game.waitForFunction(() => document.getElementById('himsg').textContent.includes('Ada'), null, { timeout: kStuckMs });
  equal(await game.evaluate(() => document.getElementById('himsg').textContent), '🏆 NEW HIGH SCORE  Ada  950m', 'the page');
  await game.screenshot({ path: join(artefacts, 'pixelcatapult-highscore.png') });
  passed = true;
} finally {
  await close(passed);
  await twitch.close();
  await service.close();
}
console.log('program_game_tools: ok');
