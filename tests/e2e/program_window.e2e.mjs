// The real program in its native window under X: closing the window (as a window manager's close button does) ends
// the process with status 0, and no child process it had is left running.
import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { fail, until } from './lib/check.mjs';
import { checkNoPanics, launch } from './lib/program.mjs';
import { windowsNamed } from './lib/x11.mjs';

// Without a display, run again inside a private X server and session bus.
if (!process.env.DISPLAY) {
  const args = ['-a', '-s', '-screen 0 1600x1000x24', process.execPath, ...process.argv.slice(1)];
  const wrapped = process.env.DBUS_SESSION_BUS_ADDRESS
    ? spawnSync('xvfb-run', args, { stdio: 'inherit' })
    : spawnSync('bash', [join(process.env.GC_SOURCE_DIR, 'scripts', 'with-session-bus.sh'), 'xvfb-run', ...args],
      { stdio: 'inherit' });
  process.exit(wrapped.status ?? 1);
}

const bin = process.env.GLOWCAST_BIN;
if (!bin) throw new Error('GLOWCAST_BIN must be set');
const closer = join(dirname(fileURLToPath(import.meta.url)), 'wm_close_window.py');

// Children of `pid` that still run (a zombie has ended; only its entry is left).
function runningChildren(pid) {
  const r = spawnSync('ps', ['-o', 'pid=,stat=', '--ppid', String(pid)], { encoding: 'utf8' });
  return r.stdout.trim().split('\n').filter(Boolean).map((l) => l.trim().split(/\s+/))
    .filter(([, stat]) => !stat.startsWith('Z')).map(([p]) => Number(p));
}
function stillRunning(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    const state = stat.slice(stat.lastIndexOf(')') + 2)[0];
    return state !== 'Z' && state !== 'X';
  } catch {
    return false;
  }
}

const root = mkdtempSync(join(tmpdir(), 'gc-window-root-'));
const home = mkdtempSync(join(tmpdir(), 'gc-window-home-'));
mkdirSync(join(root, 'overlay'));
writeFileSync(join(root, 'overlay', 'overlay.html'), '<!doctype html><title>overlay</title>');

const env = { ...process.env, HOME: home, GC_ROOT: root, GLOWCAST_SHELL: 'native', XDG_DATA_HOME: join(home, 'data'),
  XDG_CACHE_HOME: join(home, 'cache'), XDG_CONFIG_HOME: join(home, 'config') };
const program = launch(bin, [], { env, name: 'glowcast' });
const { child, lines, exited } = program;

try {
  const [win] = await until(() => windowsNamed('glowcast').length === 1 && windowsNamed('glowcast'),
    'the dashboard window');
  await until(() => lines.includes(`glowcast data root: ${root}`), 'the data root line');
  // The web view runs in helper processes of its own; they must end with the program too.
  const children = await until(() => { const c = runningChildren(child.pid); return c.length ? c : null; },
    'the web view helpers');

  const r = spawnSync('python3', [closer, win], { encoding: 'utf8' });
  if (r.status !== 0) fail(`closing the window failed: ${r.stderr}`);
  let limit;
  const outcome = await Promise.race([exited, new Promise((res) => { limit = setTimeout(() => res('hung'), 60000); })]);
  clearTimeout(limit);
  if (outcome === 'hung') fail('the program did not end after its window closed');
  if (outcome.code !== 0) fail(`exit after closing the window: ${JSON.stringify(outcome)}\n${program.stderr}`);
  await until(() => children.every((p) => !stillRunning(p)), 'the end of every child process');
  checkNoPanics(root);
  console.log('program_window: ok');
} finally {
  if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
  rmSync(root, { recursive: true, force: true });
  rmSync(home, { recursive: true, force: true });
}
