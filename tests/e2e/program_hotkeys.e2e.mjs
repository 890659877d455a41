// Global shortcuts in the real program under an X server of this test's own: Ctrl+Shift+F9 bound to the counter
// and Ctrl+Shift+F10 to muting alerts from the dashboard's commands, pressed with xdotool while another X client
// has the keyboard focus. Each press reaches the overlays as its frame on /events, the count lands in counter.json,
// the dashboard hears `counter` and `control`, and the focused client never sees F9 or F10 (it does see the next
// ordinary key).
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

import { check, equal, fail, kStuckMs, until } from './lib/check.mjs';
import { inOwnNetwork } from './lib/own_network.mjs';
import { openProgram } from './lib/program_session.mjs';
import { xdotool } from './lib/x11.mjs';

// A private X server (grabs are per server: no other test's windows or keys meet ours), then a network of our own
// for the hub's fixed port.
if (process.env.GC_HOTKEYS_PRIVATE_X !== '1') {
  const r = spawnSync('xvfb-run', ['-a', '-s', '-screen 0 800x600x24', process.execPath, ...process.argv.slice(1)],
    { stdio: 'inherit', env: { ...process.env, GC_HOTKEYS_PRIVATE_X: '1' } });
  process.exit(r.status ?? 1);
}
inOwnNetwork();

const here = dirname(fileURLToPath(import.meta.url));

// The focused client: its key presses, in order, and its window id.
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

const s = await openProgram('hotkeys', { events: ['counter', 'control', 'listener'], keepDisplay: true });
let passed = false;
try {
  equal(await s.invoke('set_counter_hotkey', { plus: 'Control+Shift+F9', minus: null }), { ok: null },
    'set_counter_hotkey');
  equal(await s.invoke('set_action_hotkeys', { mute: 'Control+Shift+F10' }), { ok: null }, 'set_action_hotkeys');
  equal(await s.invoke('set_chest_hotkey', { plus: 'Control+' }),
    { err: 'bad shortcut \'Control+\': a part is empty (two "+" in a row, or one at either end)' }, 'a bad shortcut');

  // The worker registers on its own thread, so a press sent before its pass is simply not heard: press until the
  // first frame arrives. Every press that was heard made one frame, so the counts below hold however many it took.
  const pressUntil = async (keys, isFrame, what) => {
    for (let attempt = 0; attempt < 20; attempt++) {
      xdotool('key', keys);
      const seen = await s.waitFrame(isFrame, what, null, 3000).then(() => true, () => false);
      if (seen) return;
    }
    fail(`${what} never came`);
  };
  await pressUntil('ctrl+shift+F9', (frames) => frames.some((f) => f.t === 'overlay' && f.name === 'counter'),
    'the counter frame');
  await pressUntil('ctrl+shift+F10', (frames) => frames.some((f) => f.t === 'control' && 'mute' in f),
    'the mute frame');
  // An ordinary key still reaches the focused client, after everything sent before it.
  xdotool('key', 'x');
  await until(() => focusKeys.includes('x'), 'the ordinary key at the focused client');
  // The modifiers were not grabbed, only the combinations' keys.
  equal(focusKeys.filter((k) => !/^(Control|Shift)_[LR]$/.test(k)), ['x'], 'keys the focused client received');

  const frames = await s.hubFrames();
  const counterFrames = frames.filter((f) => f.t === 'overlay' && f.name === 'counter');
  counterFrames.forEach((f, i) => equal(f.config, { alltime: i + 1, stream: i + 1 }, `counter frame ${i + 1}`));
  const stored = JSON.parse(readFileSync(join(s.root, 'imported', 'overlays', 'counter.json'), 'utf8'));
  equal(stored, counterFrames.at(-1).config, 'counter.json');
  const muteFrames = frames.filter((f) => f.t === 'control' && 'mute' in f);
  muteFrames.forEach((f, i) => equal(f.mute, i % 2 === 0, `mute frame ${i + 1}`));

  const events = await s.dashboardEvents();
  equal(events.filter((e) => e.name === 'counter').map((e) => e.payload), counterFrames.map((f) => f.config),
    'counter events');
  equal(events.filter((e) => e.name === 'control').map((e) => e.payload), muteFrames.map((f) => ({ mute: f.mute })),
    'control events');
  const log = join(s.root, 'imported', 'crash-log.jsonl');
  const crash = existsSync(log) ? readFileSync(log, 'utf8') : '';
  check(!crash.includes('hotkey'), `hotkey lines in the crash log:\n${crash}`);
  passed = true;
  console.log('program_hotkeys: ok');
} finally {
  focus.stdin.end();
  await s.close(passed);
}
