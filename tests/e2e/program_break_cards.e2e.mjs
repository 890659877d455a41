// The break-screen cards against the real program (browser shell, its own network for the hub's port 4747), with the
// scene, loading, showcase and subathon overlays open in Chromium beside the dashboard as OBS would show them: a
// preset and a countdown redraw the scene page, typed break text reaches the slideshow, the images put in the loading
// folder are counted by the scan, the showcase address runs the game in its attract mode and follows a new accent,
// and the subathon controls start and pause the overlay's clock.
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { check, equal, kStuckMs } from './lib/check.mjs';
import { inOwnNetwork } from './lib/own_network.mjs';
import { makePng } from './lib/png.mjs';
import { openOverlayPage, openProgram } from './lib/program_session.mjs';

inOwnNetwork();

const s = await openProgram('break-cards', {
  prepare: ({ root }) => {
    const folder = join(root, 'imported', 'loading');
    mkdirSync(folder, { recursive: true });
    for (const name of ['sunset.png', 'night.png']) writeFileSync(join(folder, name), makePng(32, 18, () => [40, 20, 90]));
    writeFileSync(join(folder, 'notes.txt'), 'not an image');
  },
});
let passed = false;
try {
  const d = s.dashboard;
  // Each page on a host name of its own, as OBS shows them: five event streams on one host would leave the
  // browser one connection for everything else the pages load.
  const scene = await openOverlayPage(s.context, 'scene', 'b1');
  const loading = await openOverlayPage(s.context, 'loading', 'b2');
  const subathon = await openOverlayPage(s.context, 'subathon', 'b3');
  const stored = (name) => JSON.parse(readFileSync(join(s.root, 'imported', 'overlays', `${name}.json`), 'utf8'));
  const shows = (page, fn, arg) => page.waitForFunction(fn, arg, { timeout: kStuckMs });

  await d.click('.rnav[data-tab="overlays"]');
  await d.waitForFunction(() => !document.getElementById('sc-save').disabled);
  equal(await d.textContent('#ov-scene-url'), 'http://127.0.0.1:4747/overlay/scene.html', 'the scene address');

  // Scene: a preset is live at once; a countdown shows on the page; Save keeps it; Clear ends it.
  await d.click('#sc-preset-brb');
  await shows(scene, () => document.getElementById('heading').textContent === 'Be Right Back');
  await d.fill('#sc-minutes', '3');
  await d.click('#sc-count-start');
  await shows(scene, () => document.getElementById('count').style.display !== 'none'
    && /^\d+:\d\d$/.test(document.querySelector('#count .v').textContent.trim()));
  equal(await scene.textContent('#count .l'), 'Back in', 'the preset\'s countdown label');
  const countdownTo = stored('scene').countdownTo;
  check(countdownTo > Date.now() + 120000, `a countdown about three minutes out: ${countdownTo}`);
  await d.fill('#sc-heading', 'Back soon');
  await d.click('#sc-save');
  await shows(scene, () => document.getElementById('heading').textContent === 'Back soon');
  equal(stored('scene').countdownTo, countdownTo, 'Save scene leaves the countdown running');
  await d.click('#sc-count-clear');
  await shows(scene, () => document.getElementById('count').style.display === 'none');

  // Loading: typed text arrives without a reload; the scan counts the two images.
  await d.waitForFunction(() => document.getElementById('ld-count').textContent === '2 images');
  await d.fill('#ld-brb', 'SNACK BREAK');
  await shows(loading, () => document.getElementById('brb').textContent === 'SNACK BREAK');
  await d.fill('#ld-seconds', '1');
  await d.dispatchEvent('#ld-seconds', 'change');
  await d.waitForFunction(() => document.getElementById('ld-status').textContent === 'live in OBS ✓');
  await s.waitFrame((frames) => frames.find((f) => f.t === 'overlay' && f.name === 'loading' && f.config.seconds === 2),
    'seconds per image clamped to 2 on the hub');
  equal(JSON.parse(readFileSync(join(s.root, 'imported', 'loading', 'manifest.json'), 'utf8')).images.length, 2,
    'the manifest lists the images only');

  // Arcade: the showcase address as the program answers it runs the attract mode; a new accent recolours it.
  await d.waitForFunction(() => document.getElementById('ac-counts').textContent.endsWith('skins · 0 backgrounds'));
  const showcaseUrl = await d.textContent('#ov-sc-showcase-url');
  equal(showcaseUrl, 'http://127.0.0.1:4747/overlay/pixelcatapult.html?mode=showcase', 'the showcase address');
  const showcase = await s.context.newPage();
  const showcaseAddress = new URL(showcaseUrl);
  showcaseAddress.hostname = 'gc-b4.localhost';
  equal((await showcase.goto(showcaseAddress.href)).status(), 200, 'showcase page');
  await shows(showcase, () => document.body.classList.contains('showcase')
    && getComputedStyle(document.getElementById('showcase')).display === 'block');
  await d.fill('#ac-accent', '#ff3df0');
  await d.dispatchEvent('#ac-accent', 'change');
  await shows(showcase, () => getComputedStyle(document.documentElement).getPropertyValue('--accent-rgb').trim() === '255, 61, 240');
  await d.locator('#ac-power').evaluate((el) => { el.value = '31'; el.dispatchEvent(new Event('input')); });
  await d.waitForFunction(() => document.getElementById('ac-status').textContent === 'live in OBS ✓');
  await s.waitFrame((frames) => frames.find((f) => f.t === 'overlay' && f.name === 'pixelcatapult' && f.config.power === 31),
    'the tuning on the hub');

  // Subathon: the rules saved by Start are in force on the page; pause holds the clock.
  await d.fill('#sub-label', 'Nova-thon');
  await d.fill('#sub-start-min', '45');
  await d.click('#sub-start');
  await d.waitForFunction(() => document.getElementById('sub-status').textContent === 'subathon started — 45 min on the clock');
  await shows(subathon, () => document.getElementById('card').dataset.state === 'running'
    && document.getElementById('label').textContent === 'Nova-thon'
    && /^0:4[45]:\d\d$/.test(document.getElementById('clock').textContent));
  await d.fill('#sub-add-sec', '900');
  await d.click('#sub-add');
  await shows(subathon, () => /^(0:59:\d\d|1:00:0\d)$/.test(document.getElementById('clock').textContent));
  await d.click('#sub-pause');
  await shows(subathon, () => document.getElementById('card').dataset.state === 'paused');
  await d.click('#sub-reset');
  await shows(subathon, () => document.getElementById('card').dataset.state === 'idle');
  equal(stored('subathon').label, 'Nova-thon', 'the rules are stored');
  passed = true;
} finally {
  await s.close(passed);
}
console.log('program_break_cards: ok');
