// The dashboard in the native window (WebKitGTK under an X server of this test's own), page by page, against the
// same dashboard in Chromium: every rail page opens from its rail button, its scripts raise no error in WebKit, and
// the window shows that page laid out as Chromium lays it out (each native picture is nearer to Chromium's picture
// of the same page than to any other page's). The pictures of both are kept for a look.
import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { equal, fail, until } from './lib/check.mjs';
import { inOwnNetwork } from './lib/own_network.mjs';
import { startPeer } from './lib/peer.mjs';
import { checkNoPanics, copyPackagedOverlay, launch } from './lib/program.mjs';
import { openProgram } from './lib/program_session.mjs';
import { windowsNamed, xdotool } from './lib/x11.mjs';

if (process.env.GC_NATIVE_PAGES_PRIVATE_X !== '1') {
  const args = ['-a', '-s', '-screen 0 1600x1000x24', process.execPath, ...process.argv.slice(1)];
  const env = { ...process.env, GC_NATIVE_PAGES_PRIVATE_X: '1' };
  const r = process.env.DBUS_SESSION_BUS_ADDRESS
    ? spawnSync('xvfb-run', args, { stdio: 'inherit', env })
    : spawnSync('bash', [join(process.env.GC_SOURCE_DIR, 'scripts', 'with-session-bus.sh'), 'xvfb-run', ...args],
      { stdio: 'inherit', env });
  process.exit(r.status ?? 1);
}
inOwnNetwork();

const bin = process.env.GLOWCAST_BIN;
const sourceDir = process.env.GC_SOURCE_DIR;
const shots = join(process.env.GC_BINARY_DIR || tmpdir(), 'native-pages');
mkdirSync(shots, { recursive: true });
const kTabs = ['home', 'setup', 'alerts', 'overlays', 'chat', 'tools', 'session', 'guide'];
const kWidth = 1280;
const kHeight = 800;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// A picture reduced to 160x100 grey levels: engines differ in anti-aliasing and glyph hinting, not in layout.
function signature(file) {
  const r = spawnSync('convert', [file, '-resize', '160x100!', '-colorspace', 'Gray', '-depth', '8', 'gray:-'],
    { maxBuffer: 1 << 20 });
  if (r.status !== 0) fail(`cannot read ${file}: ${r.stderr}`);
  return r.stdout;
}
function distance(a, b) {
  let sum = 0;
  for (let i = 0; i < a.length; i++) sum += Math.abs(a[i] - b[i]);
  return sum / a.length;
}

// Takes pictures until two in a row agree and show more than one colour: the page has painted and settled.
async function settledPicture(take, file, what) {
  let before = null;
  for (const end = Date.now() + 60000; Date.now() < end; await sleep(250)) {
    await take(file);
    const sig = signature(file);
    const blank = sig.every((v) => v === sig[0]);
    if (before && !blank && distance(before, sig) < 0.05) return sig;
    before = sig;
  }
  fail(`${what} never settled`);
}

// OBS on its usual port, so the pages that look for OBS at start find it instead of starting the real one.
const obs = await startPeer('obs_peer.mjs', { scenes: [{ name: 'Gameplay', items: [] }], current: 'Gameplay' },
  { args: ['--port', '4455'] });

// Chromium on the browser shell: a picture of each page and where its rail button is.
const buttons = {};
const chromium = {};
{
  const s = await openProgram('native-pages-chromium');
  let passed = false;
  try {
    await s.dashboard.setViewportSize({ width: kWidth, height: kHeight });
    for (const tab of kTabs) {
      const button = s.dashboard.locator(`.rnav[data-tab="${tab}"]`);
      const box = await button.boundingBox();
      buttons[tab] = { x: Math.round(box.x + box.width / 2), y: Math.round(box.y + box.height / 2) };
      await button.click();
      await s.dashboard.mouse.move(kWidth - 2, kHeight - 2);
      chromium[tab] = await settledPicture((file) => s.dashboard.screenshot({ path: file }),
        join(shots, `chromium-${tab}.png`), `Chromium's ${tab} page`);
    }
    passed = true;
  } finally {
    await s.close(passed);
  }
}

// The native window on a fresh data root of the same kind.
const scratch = mkdtempSync(join(tmpdir(), 'gc-native-pages-'));
const root = join(scratch, 'root');
const home = join(scratch, 'home');
mkdirSync(home);
copyPackagedOverlay(join(root, 'overlay'));
const env = { ...process.env, HOME: home, GC_ROOT: root, GLOWCAST_SHELL: 'native', GLOWCAST_PAGE_CONSOLE: '1',
  XDG_DATA_HOME: join(home, 'data'), XDG_CACHE_HOME: join(home, 'cache'), XDG_CONFIG_HOME: join(home, 'config') };
const program = launch(bin, [], { env, name: 'glowcast' });
let passed = false;
try {
  const [win] = await until(() => windowsNamed('glowcast').length === 1 && windowsNamed('glowcast'),
    'the dashboard window');
  // Its first picture, taken as soon as it is mapped, is the page's dark background, never a light window: the
  // share of light pixels stays near that of the page's own text.
  {
    const first = join(shots, 'native-first.png');
    const r = spawnSync('import', ['-window', win, first]);
    if (r.status !== 0) fail(`cannot take the window's first picture: ${r.stderr}`);
    const light = spawnSync('convert', [first, '-colorspace', 'Gray', '-threshold', '85%', '-format', '%[fx:mean]',
      'info:'], { encoding: 'utf8' });
    if (light.status !== 0) fail(`cannot read ${first}: ${light.stderr}`);
    const share = Number(light.stdout);
    if (!(share < 0.25)) fail(`the window opened light (${(share * 100).toFixed(1)} % light pixels)`);
  }
  xdotool('windowmove', win, '0', '0');
  xdotool('windowsize', win, String(kWidth), String(kHeight));
  await until(() => xdotool('getwindowgeometry', win).includes(`Geometry: ${kWidth}x${kHeight}`),
    `the window at ${kWidth}x${kHeight}`);

  const native = {};
  const take = async (tab) => {
    xdotool('mousemove', '--window', win, String(buttons[tab].x), String(buttons[tab].y), 'click', '1');
    xdotool('mousemove', '--window', win, String(kWidth - 2), String(kHeight - 2));
    native[tab] = await settledPicture((file) => {
      const r = spawnSync('import', ['-window', win, file]);
      if (r.status !== 0) fail(`cannot take the window's picture: ${r.stderr}`);
    }, join(shots, `native-${tab}.png`), `the native ${tab} page`);
  };
  for (const tab of kTabs) await take(tab);
  // A page still filling in its cards when it was taken (the home page reads OBS, the hub and the platforms at
  // its first showing) is taken once more before it counts as unlike Chromium's.
  for (const tab of kTabs) {
    const nearest = kTabs.reduce((a, b) => (distance(native[tab], chromium[a]) <= distance(native[tab], chromium[b]) ? a : b));
    if (nearest !== tab) {
      await new Promise((r) => setTimeout(r, 3000));
      await take(tab);
    }
  }

  const report = [];
  for (const tab of kTabs) {
    const near = kTabs.map((other) => ({ other, d: distance(native[tab], chromium[other]) }))
      .sort((a, b) => a.d - b.d);
    report.push(`${tab}: ${near.map(({ other, d }) => `${other} ${d.toFixed(2)}`).join(', ')}`);
    if (near[0].other !== tab) fail(`the native "${tab}" page looks most like Chromium's "${near[0].other}":\n${report.join('\n')}`);
  }
  console.log(report.join('\n'));

  const errors = program.lines.filter((l) => /CONSOLE (JS )?ERROR/.test(l));
  equal(errors, [], 'errors of the dashboard page in the native window');
  passed = true;
} finally {
  program.child.kill('SIGINT');
  const outcome = await program.exited;
  if (passed) {
    equal(outcome, { code: 0, signal: null }, 'exit after Ctrl-C');
    checkNoPanics(root);
  }
  await obs.close();
  // WebKit's helper processes can still be writing their caches for a moment after the program ended.
  rmSync(scratch, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
}
