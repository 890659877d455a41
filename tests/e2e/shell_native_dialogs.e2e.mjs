// The native window keeps GTK's file chooser: a command asking for a file (from its own thread, as the file-asking
// commands do) gets a GTK dialog with its title, and answers the file the streamer chose there; a save dialog answers
// the place typed; a dismissed dialog answers nothing. Driven with xdotool under a private X server.
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { equal, until } from './lib/check.mjs';
import { launch } from './lib/program.mjs';
import { windowsNamed, xdotool } from './lib/x11.mjs';

if (process.env.GC_SHELL_E2E_OWN_DISPLAY !== '1') {
  const args = [join(process.env.GC_SOURCE_DIR, 'scripts', 'with-session-bus.sh'), 'xvfb-run', '-a', '-s',
    '-screen 0 1600x1000x24', process.execPath, ...process.argv.slice(1)];
  const wrapped = spawnSync('bash', args, { stdio: 'inherit', env: { ...process.env, GC_SHELL_E2E_OWN_DISPLAY: '1' } });
  process.exit(wrapped.status ?? 1);
}

const demo = join(process.env.GC_BINARY_DIR, 'tests', 'platform', 'shell', 'gc_shell_demo');
const home = mkdtempSync(join(tmpdir(), 'gc-native-dialogs-'));
const env = { ...process.env, HOME: home, XDG_DATA_HOME: join(home, 'data'), XDG_STATE_HOME: join(home, 'state'),
  XDG_CACHE_HOME: join(home, 'cache'), XDG_CONFIG_HOME: join(home, 'config'), GLOWCAST_SHELL: '' };
const clip = join(home, 'clip one.mp3');
writeFileSync(clip, 'ID3');
const target = join(home, 'my look.gcpack');

const { child, waitLine, exited } = launch(demo, ['--backend', 'native', '--page', 'pick-test.html'],
  { env, name: 'the demo' });
// Types into the dialog titled `title`: its location, then Enter (or Escape to dismiss it).
const answer = async (title, keys) => {
  const [id] = await until(() => { const w = windowsNamed(title); return w.length ? w : null; }, `the "${title}" dialog`);
  xdotool('windowfocus', '--sync', id);
  for (const k of keys) {
    if (k.type) xdotool('type', '--delay', '20', k.type);
    else xdotool('key', k.key);
  }
  // The location entry may take the first Enter for its completion, and on a loaded machine a key typed while the
  // entry opens is lost: while the dialog stays, select what the entry holds and type it all again.
  for (let i = 0; i < 10 && windowsNamed(title).length; i += 1) {
    await new Promise((r) => setTimeout(r, 500));
    if (!windowsNamed(title).length) break;
    xdotool('windowfocus', '--sync', id);
    for (const k of keys) {
      if (k.type) xdotool('key', 'ctrl+a');
      if (k.type) xdotool('type', '--delay', '20', k.type);
      else xdotool('key', k.key);
    }
  }
};
try {
  equal(await waitLine(/^READY /, 'READY'), 'READY native', 'backend');
  await answer('Pick a sound clip', [{ key: 'ctrl+l' }, { type: clip }, { key: 'Return' }]);
  const open = JSON.parse((await waitLine(/^REPORT .*"step":"open"/, 'the open answer')).slice(7));
  equal(open.open, { ok: clip }, 'the open dialog answers the chosen file');
  await answer('Export glowcast pack', [{ key: 'ctrl+a' }, { type: target }, { key: 'Return' }]);
  const save = JSON.parse((await waitLine(/^REPORT .*"step":"save"/, 'the save answer')).slice(7));
  equal(save.save, { ok: target }, 'the save dialog answers the place typed');
  await answer('Pick a sound clip', [{ key: 'Escape' }]);
  const done = JSON.parse((await waitLine(/^REPORT .*"step":"done"/, 'the dismissed answer')).slice(7));
  equal(done.dismissed, { ok: null }, 'a dismissed dialog answers nothing');

  // A quit while a dialog is open (Ctrl-C, SIGTERM at logout) closes the dialog and ends the program cleanly.
  const again = launch(demo, ['--backend', 'native', '--page', 'pick-test.html'], { env, name: 'the second demo' });
  await again.waitLine(/^READY /, 'READY');
  await until(() => windowsNamed('Pick a sound clip').length, 'the second "Pick a sound clip" dialog');
  again.child.kill('SIGTERM');
  let stuck;
  const ended = await Promise.race([again.exited, new Promise((r) => { stuck = setTimeout(() => r('still running'), 20000); })]);
  clearTimeout(stuck);
  if (ended === 'still running') again.child.kill('SIGKILL');
  equal(ended, { code: 0, signal: null }, 'SIGTERM with the dialog open');
  console.log('shell_native_dialogs: ok');
} finally {
  // A quit closes an open dialog; should it not, the test still ends.
  child.kill('SIGTERM');
  const late = setTimeout(() => child.kill('SIGKILL'), 10000);
  await exited;
  clearTimeout(late);
  rmSync(home, { recursive: true, force: true });
}
