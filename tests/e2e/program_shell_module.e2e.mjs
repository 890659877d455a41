// Browser mode neither links nor maps the window toolkit or the web engine: they come with the desktop window module,
// which the program loads only for the native window. Nor does it map the libraries opened on the first use of a
// feature (HTTP, secret storage, notifications, and what those bring; OpenSSL is linked into the program). Without
// that module the program says so: the native window asked for ends with the reason, the automatic choice serves
// the dashboard to a browser instead.
import { spawnSync } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { check, equal, until } from './lib/check.mjs';
import { checkNoPanics, dashboardAddress, launch } from './lib/program.mjs';
import { inOwnNetwork } from './lib/own_network.mjs';

inOwnNetwork();

const bin = process.env.GLOWCAST_BIN;
if (!bin) throw new Error('GLOWCAST_BIN must be set');
const kToolkit = /lib(gtk-3|gdk-3|webkit2gtk|javascriptcoregtk)[-.]|glowcast-native\.so/;
// GIO and GObject are not among them: the media-session watcher reads the session bus from start-up.
const kNotAtStart = /lib(curl|secret-1|notify|gdk_pixbuf-2\.0|gcrypt|ssl|crypto|xcb-xinput)\.so/;
const mappedFiles = (maps, pattern) => [...new Set(maps.filter((l) => pattern.test(l)).map((l) => l.split(/\s+/).pop()))];

const work = mkdtempSync(join(tmpdir(), 'gc-shell-module-'));
const root = join(work, 'root');
mkdirSync(join(root, 'overlay'), { recursive: true });
mkdirSync(join(work, 'home'));
writeFileSync(join(root, 'overlay', 'overlay.html'), '<!doctype html><title>overlay</title>');
const baseEnv = { ...process.env, HOME: join(work, 'home'), GC_ROOT: root, XDG_STATE_HOME: join(work, 'state'),
  XDG_CACHE_HOME: join(work, 'cache') };
delete baseEnv.DISPLAY;
delete baseEnv.WAYLAND_DISPLAY;

async function hubAnswers() {
  try {
    return (await fetch('http://127.0.0.1:4747/hub-status')).status === 200;
  } catch {
    return false;
  }
}

async function stop(program) {
  if (program.child.exitCode === null && program.child.signalCode === null) program.child.kill('SIGINT');
  return program.exited;
}

const running = [];
try {
  // The program file does not link them, directly or through another library.
  const ldd = spawnSync('ldd', [bin], { encoding: 'utf8' });
  equal(ldd.status, 0, 'ldd status');
  const linked = ldd.stdout.split('\n').filter((l) => kToolkit.test(l));
  equal(linked, [], 'toolkit libraries the program links');
  equal(ldd.stdout.split('\n').filter((l) => kNotAtStart.test(l)), [],
    'libraries opened on first use that the program links');

  // Running in browser mode, with the dashboard served and the hub answering, it has not loaded them either.
  const browser = launch(bin, [], { env: { ...baseEnv, GLOWCAST_SHELL: 'browser' }, name: 'glowcast (browser)' });
  running.push(browser);
  await dashboardAddress(browser, 60000);
  for (let i = 0; i < 300 && !(await hubAnswers()); i++) await new Promise((r) => setTimeout(r, 100));
  check(await hubAnswers(), 'the hub never answered /hub-status');
  const maps = readFileSync(`/proc/${browser.child.pid}/maps`, 'utf8').split('\n');
  check(maps.some((l) => l.includes('libglib-2.0')), 'the maps were read from the running program');
  equal(mappedFiles(maps, kToolkit), [], 'toolkit libraries mapped in browser mode');
  equal(mappedFiles(maps, kNotAtStart), [], 'libraries an idle program has no need of, mapped');
  equal((await stop(browser)).code, 0, 'browser mode exit status');
  checkNoPanics(root);

  // A copy of the program in a folder without the module.
  const lonely = join(work, 'bin', 'glowcast');
  mkdirSync(join(work, 'bin'));
  copyFileSync(bin, lonely);
  spawnSync('chmod', ['755', lonely]);
  const missing = `the desktop window module is missing (${join(work, 'bin', 'glowcast-native.so')})`;

  const forced = launch(lonely, [], { env: { ...baseEnv, GLOWCAST_SHELL: 'native', DISPLAY: ':0' },
    name: 'glowcast (native, no module)' });
  running.push(forced);
  const end = await forced.exited;
  equal(end.code, 101, 'exit status without the module');
  check(forced.stderr.includes(`error while building glowcast: ${missing}`), `no reason given:\n${forced.stderr}`);

  // The automatic choice with a display set falls back to the browser, saying why.
  const automatic = launch(lonely, [], { env: { ...baseEnv, DISPLAY: ':0' }, name: 'glowcast (automatic, no module)' });
  running.push(automatic);
  await dashboardAddress(automatic, 60000);
  await until(() => automatic.stderr.includes(`glowcast: ${missing}; serving the dashboard to a browser instead`),
    'the fallback reason on standard error');
  equal((await stop(automatic)).code, 0, 'fallback exit status');
  checkNoPanics(root);
  console.log('program_shell_module: ok');
} finally {
  for (const p of running) if (p.child.exitCode === null && p.child.signalCode === null) p.child.kill('SIGKILL');
  rmSync(work, { recursive: true, force: true });
}
