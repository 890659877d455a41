// The native desktop window under X: titled "glowcast" at its configured size, showing the embedded pages; the page
// calls commands and gets their answers or rejection texts, events from a worker thread reach it, local files load
// through the file address, local storage survives a restart, and a screenshot shows the page rendered.
import { spawnSync } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { check, equal, until } from './lib/check.mjs';
import { startPongServer } from './lib/loopback.mjs';
import { launch } from './lib/program.mjs';
import { windowsNamed, xdotool } from './lib/x11.mjs';

// Always run inside an X server and session bus of our own, so windows of tests running beside this one (which
// share the suite's display) can neither be found by title nor cover ours in the screenshots.
if (process.env.GC_SHELL_E2E_OWN_DISPLAY !== '1') {
  const args = [join(process.env.GC_SOURCE_DIR, 'scripts', 'with-session-bus.sh'), 'xvfb-run', '-a', '-s',
    '-screen 0 1600x1000x24', process.execPath, ...process.argv.slice(1)];
  const wrapped = spawnSync('bash', args, {
    stdio: 'inherit',
    env: { ...process.env, GC_SHELL_E2E_OWN_DISPLAY: '1' },
  });
  process.exit(wrapped.status ?? 1);
}

const binaryDir = process.env.GC_BINARY_DIR;
const sourceDir = process.env.GC_SOURCE_DIR;
if (!binaryDir || !sourceDir) throw new Error('GC_BINARY_DIR and GC_SOURCE_DIR must be set');
const demo = join(binaryDir, 'tests', 'platform', 'shell', 'gc_shell_demo');

const home = mkdtempSync(join(tmpdir(), 'gc-shell-native-'));
const env = {
  ...process.env,
  HOME: home,
  XDG_DATA_HOME: join(home, 'data'),
  XDG_STATE_HOME: join(home, 'state'),
  XDG_CACHE_HOME: join(home, 'cache'),
  XDG_CONFIG_HOME: join(home, 'config'),
  GLOWCAST_SHELL: '',
};
// Settings of the window's own that a user may override; the checks below are of the window's defaults.
for (const name of ['JSC_useJIT', 'GDK_GL', '__EGL_VENDOR_LIBRARY_FILENAMES', '__EGL_VENDOR_LIBRARY_DIRS',
  'WEBKIT_FORCE_COMPOSITING_MODE', 'LD_LIBRARY_PATH']) delete env[name];
// A file outside any data folder, with a name that needs escaping.
const picture = join(home, 'red pic #1.png');
copyFileSync(join(sourceDir, 'tests/platform/shell/fixtures/pages/nested/red.png'), picture);

const { server: hub, url: hubUrl } = await startPongServer();

// Starts the demo; resolves lines as they come. Everything waits on output, with a generous safety limit.
function start(page) {
  const args = ['--backend', 'native'];
  if (page) args.push('--page', page);
  const program = launch(demo, args, { env, name: 'the demo' });
  const { child, lines, exited, waitLine } = program;
  const stop = async () => {
    child.kill('SIGTERM');
    const r = await exited;
    equal(r.code, 0, 'exit status after SIGTERM');
    check(lines.includes('EXIT'), `the exit hook did not run; last lines: ${JSON.stringify(lines.slice(-4))}; stderr:\n${program.stderr}`);
  };
  const ended = async () => {
    const timer = setTimeout(() => child.kill('SIGKILL'), 90000);
    const r = await exited;
    clearTimeout(timer);
    return r;
  };
  return { child, lines, waitLine, stop, ended };
}

function geometry(id) {
  const out = xdotool('getwindowgeometry', '--shell', id);
  const v = Object.fromEntries(out.split('\n').map((l) => l.split('=')));
  return { x: Number(v.X), y: Number(v.Y), w: Number(v.WIDTH), h: Number(v.HEIGHT) };
}
// Share of the region's pixels that have exactly this colour, from a screenshot of the whole screen.
function colourShare(region, colour, fuzz = '0%') {
  const shot = join(home, `shot-${Date.now()}.png`);
  const grab = spawnSync('import', ['-window', 'root', shot]);
  check(grab.status === 0, 'screenshot failed');
  const r = spawnSync('convert', [shot, '-crop', `${region.w}x${region.h}+${region.x}+${region.y}`, '+repage',
    '-fuzz', fuzz, '-fill', 'black', '+opaque', colour, '-fill', 'white', '-opaque', colour, '-format', '%[fx:mean]', 'info:'],
  { encoding: 'utf8' });
  check(r.status === 0, `pixel count failed: ${r.stderr}`);
  return Number(r.stdout);
}

// The processes started by `pid`, by their names (comm, at most 15 characters).
function childrenOf(pid) {
  const out = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      if (Number(fields[1]) === pid) out.push({ pid: Number(entry), name: stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')')) });
    } catch {
      // gone meanwhile
    }
  }
  return out;
}
const mappedFiles = (pid) => new Set(readFileSync(`/proc/${pid}/maps`, 'utf8').split('\n').map((l) => l.split(/\s+/)[5]).filter(Boolean));
const environmentOf = (pid) => readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0');
// A GL driver: the window's own process has no use for one (the pages paint on the CPU), and Mesa's costs it
// about 20 MB with LLVM.
const kGlDriver = /\/dri\/|libLLVM|lib(EGL|GLX)_mesa/;

const expectedReport = {
  appName: 'glowcast',
  bridge: true,
  closeRefused: 'Command plugin:window|close not allowed by ACL',
  echo: { a: 1, s: 'x\u00e9' },
  failText: 'demo failure: boom',
  failType: 'string',
  notFound: 'Command no_such_command not found',
  prototypeExtensible: true,
  ticks: Array.from({ length: 20 }, (_, i) => i + 1),
  title: 'glowcast',
  unlistenIsFunction: true,
  windowLabel: 'main',
};

try {
  // 1. The bridge test page in the dashboard window.
  const q = new URLSearchParams({ file: picture, hub: hubUrl, popout: '1' });
  const first = start(`bridge-test.html?${q}`);
  equal(await first.waitLine(/^READY /, 'READY'), 'READY native', 'backend');
  const report = JSON.parse((await first.waitLine(/^REPORT /, 'REPORT')).slice(7));
  check(!report.error, `page failed: ${report.error}`);
  for (const [k, v] of Object.entries(expectedReport)) equal(report[k], v, k);
  equal(report.fileWidth, 8, 'width of the local picture loaded through the file address');
  check(report.fileAddress.startsWith('asset://localhost/'), `file address ${report.fileAddress}`);
  equal(report.hub, 'pong', 'loopback fetch from the page');
  equal(report.previousRuns, null, 'local storage on the first run');
  equal([report.popout1, report.popout2], [null, null], 'pop-out answers');

  const main = windowsNamed('glowcast');
  equal(main.length, 1, 'windows titled glowcast');
  const g = geometry(main[0]);
  // Without a window manager nothing maximizes the window, so it keeps its normal size.
  equal([g.w, g.h], [1120, 780], 'dashboard window size');
  await until(() => windowsNamed('glowcast chat').length === 1, 'the pop-out window');
  const pop = geometry(windowsNamed('glowcast chat')[0]);
  equal([pop.w, pop.h], [360, 480], 'pop-out window size');
  // The page paints itself green once every check passed; the pop-out covers part of it.
  const green = colourShare(g, '#00ff00');
  check(green > 0.5, `dashboard window shows the page (green share ${green})`);
  await first.stop();

  // 2. Restart: the page's local storage is still there. The page then closes its window, the last one, which ends
  // the program normally.
  const second = start(`bridge-test.html?${new URLSearchParams({ file: picture, close: '1' })}`);
  const again = JSON.parse((await second.waitLine(/^REPORT /, 'REPORT')).slice(7));
  equal(again.previousRuns, '1', 'local storage after a restart');
  const end = await second.ended();
  equal([end.code, end.signal], [0, null], 'exit after the last window closed');
  check(second.lines.includes('EXIT'), 'the exit hook did not run after the last window closed');

  // 3. The embedded dashboard page itself: it asks for the version and shows the worker's reports.
  const third = start();
  await third.waitLine(/^CALL app_version$/, 'the dashboard page calling app_version');
  const win = windowsNamed('glowcast');
  equal(win.length, 1, 'windows titled glowcast');
  const region = geometry(win[0]);
  // The dashboard's dark page background (under its soft glows) covers a good part of the window once rendered.
  await until(() => colourShare(region, '#0a0a1a', '8%') > 0.3, 'the dashboard page rendering');
  // It rendered without a GL driver in the window's process; the web process got the engine's settings, which are
  // passed through the environment it starts with.
  equal([...mappedFiles(third.child.pid)].filter((f) => kGlDriver.test(f)), [], 'GL driver files the program maps');
  const web = childrenOf(third.child.pid).filter((c) => c.name === 'WebKitWebProces');
  equal(web.length, 1, 'web processes of the dashboard window');
  check(environmentOf(web[0].pid).includes('JSC_useJIT=0'), 'the web process started without the JIT setting');
  // Where the engine links flite, it and this process take the empty stand-ins for the two voices it never calls.
  if ([...mappedFiles(third.child.pid)].some((f) => /\/libflite\.so/.test(f))) {
    for (const [who, pid] of [['program', third.child.pid], ['web process', web[0].pid]]) {
      const voices = [...mappedFiles(pid)].filter((f) => /libflite_cmu_(time_awb|grapheme_lex)\.so/.test(f));
      check(voices.length === 2 && voices.every((f) => f.includes('/engine-libs/')),
        `the ${who} maps the real unused voices: ${voices.join(', ')}`);
    }
  }
  // A picture of the native window, kept beside the build for a person to look at.
  mkdirSync(join(binaryDir, 'e2e-artifacts'), { recursive: true });
  const shot = spawnSync('import', ['-window', 'root', '-crop', `${region.w}x${region.h}+${region.x}+${region.y}`,
    join(binaryDir, 'e2e-artifacts', 'dashboard-native.png')]);
  check(shot.status === 0, 'native window screenshot failed');
  await third.stop();
  console.log('shell_native: ok');
} finally {
  hub.close();
  // The web process may still be writing its shader cache after the window closed; a leftover temporary folder
  // is not a failure of the shell.
  try {
    rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  } catch (err) {
    console.log(`shell_native: left ${home} behind (${err.code})`);
  }
}
