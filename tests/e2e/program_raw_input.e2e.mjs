// Raw keyboard and mouse input in the real program under an X server of this test's own, while another X client
// has the keyboard focus: capture is off until the dashboard starts it, then keys, buttons, wheel notches and
// motion played by xdotool reach the overlays as `input` frames on /events,
// the keyboard overlay lights the held keys, the focused client still gets its keys, and after a stop nothing more
// goes out.
import { spawn, spawnSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

import { check, equal, kStuckMs, until } from './lib/check.mjs';
import { inOwnNetwork } from './lib/own_network.mjs';
import { kHub, openProgram } from './lib/program_session.mjs';
import { xdotool } from './lib/x11.mjs';

if (process.env.GC_RAW_INPUT_PRIVATE_X !== '1') {
  const r = spawnSync('xvfb-run', ['-a', '-s', '-screen 0 800x600x24', process.execPath, ...process.argv.slice(1)],
    { stdio: 'inherit', env: { ...process.env, GC_RAW_INPUT_PRIVATE_X: '1' } });
  process.exit(r.status ?? 1);
}
inOwnNetwork();

const here = dirname(fileURLToPath(import.meta.url));
const focus = spawn('python3', [join(here, 'x11_focus_client.py')], { stdio: ['pipe', 'pipe', 'inherit'] });
const focusKeys = [];
const focusWindow = await new Promise((resolve, reject) => {
  const timer = setTimeout(() => reject(new Error('the focus client did not start')), kStuckMs);
  createInterface({ input: focus.stdout }).on('line', (line) => {
    const [word, value] = line.split(' ');
    if (word === 'ready') { clearTimeout(timer); resolve(value); }
    if (word === 'key') focusKeys.push(value);
  });
});
equal(xdotool('getwindowfocus'), focusWindow, 'the focus client has the keyboard focus');

const s = await openProgram('raw-input', { keepDisplay: true });
let passed = false;
const inputFrames = async () => (await s.hubFrames()).filter((f) => f.t === 'input');
try {
  equal(await s.invoke('input_running'), { ok: false }, 'capture is off at start');
  xdotool('key', 'q');
  equal(await s.invoke('input_start'), { ok: null }, 'input_start');
  equal(await s.invoke('input_start'), { ok: null }, 'a second input_start');
  equal(await s.invoke('input_running'), { ok: true }, 'input_running');

  // The capture opens on its own thread: a key pressed before that is not heard, so press until one is.
  let heard = false;
  for (let attempt = 0; attempt < 20 && !heard; attempt++) {
    xdotool('key', 'Escape');
    heard = await s.waitFrame((fs) => fs.some((f) => f.t === 'input' && f.code === 'Escape' && !f.down),
      'the first key', null, 3000).then(() => true, () => false);
  }
  check(heard, 'capture never heard a key');
  const before = (await inputFrames()).length;

  xdotool('keydown', 'a');
  xdotool('keyup', 'a');
  xdotool('click', '1');
  xdotool('click', '4');
  xdotool('click', '5');
  xdotool('mousemove_relative', '--', '6', '-4');
  xdotool('key', 'KP_Enter');
  await s.waitFrame((fs) => fs.some((f) => f.t === 'input' && f.code === 'NumpadEnter' && !f.down), 'the last key');
  const played = (await inputFrames()).slice(before);
  // Keys written in ascending order, as the hub frames are.
  equal(played, [
    { code: 'KeyA', dev: 'key', down: true, t: 'input' },
    { code: 'KeyA', dev: 'key', down: false, t: 'input' },
    { btn: 'left', dev: 'mouse', down: true, t: 'input' },
    { btn: 'left', dev: 'mouse', down: false, t: 'input' },
    { dev: 'mouse', scroll: 1, t: 'input' },
    { dev: 'mouse', scroll: -1, t: 'input' },
    { dev: 'mouse', dx: 6, dy: -4, t: 'input' },
    { code: 'NumpadEnter', dev: 'key', down: true, t: 'input' },
    { code: 'NumpadEnter', dev: 'key', down: false, t: 'input' },
  ], 'input frames');
  check((await inputFrames()).every((f) => f.code !== 'KeyQ'), 'a key before the start was not captured');
  // Capture takes nothing away from the focused window.
  await until(() => focusKeys.includes('KP_Enter'), 'the keys at the focused client');
  check(focusKeys.includes('a'), 'the focused client saw a');

  // The keyboard overlay as OBS shows it lights the held keys and lets them go.
  const overlay = await s.context.newPage();
  await overlay.setViewportSize({ width: 1400, height: 600 });
  await overlay.goto(`${kHub}/overlay/keyboard.html`);
  await overlay.waitForFunction(() => document.querySelector('[data-code="KeyW"]'));
  await new Promise((r) => setTimeout(r, 500));  // its event stream opens
  xdotool('keydown', 'Shift_L');
  xdotool('keydown', 'w');
  const lit = () => overlay.evaluate(() => [...document.querySelectorAll('.key.down')].map((k) => k.dataset.code).sort());
  await overlay.waitForFunction(() => document.querySelectorAll('.key.down').length === 2, null, { timeout: kStuckMs })
    .catch(async () => equal(await lit(), ['KeyW', 'ShiftLeft'], 'keys lit on the overlay'));
  equal(await lit(), ['KeyW', 'ShiftLeft'], 'keys lit on the overlay');
  const artifacts = join(process.env.GC_BINARY_DIR, 'e2e-artifacts');
  mkdirSync(artifacts, { recursive: true });
  await overlay.locator('#board').screenshot({ path: join(artifacts, 'raw-input-keyboard.png') });
  xdotool('keyup', 'w');
  xdotool('keyup', 'Shift_L');
  await overlay.waitForFunction(() => document.querySelectorAll('.key.down').length === 0, null, { timeout: kStuckMs })
    .catch(async () => equal(await lit(), [], 'keys lit after the release'));
  await overlay.close();

  equal(await s.invoke('input_stop_cmd'), { ok: null }, 'input_stop_cmd');
  for (let i = 0; i < 100 && (await s.invoke('input_running')).ok; i++) await new Promise((r) => setTimeout(r, 50));
  equal(await s.invoke('input_running'), { ok: false }, 'input_running after the stop');
  const stopped = (await inputFrames()).length;
  xdotool('key', 'b');
  await until(() => focusKeys.includes('b'), 'the key after the stop at the focused client');
  // A frame of another kind after the key: every frame before it has been delivered by then.
  equal((await s.invoke('session_start')).err, undefined, 'session_start');
  await s.waitFrame((fs) => fs.some((f) => f.t === 'session'), 'the session frame');
  equal((await inputFrames()).length, stopped, 'no input frames after the stop');
  passed = true;
  console.log('program_raw_input: ok');
} finally {
  focus.stdin.end();
  await s.close(passed);
}
