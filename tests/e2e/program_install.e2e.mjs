// `make install` into a prefix of its own, then the installed program with a home of its own: it answers --help and
// --version without starting, keeps its data in the per-user XDG folder with the packaged folders copied in at every
// start (a shipped page edited there comes back, a file the streamer added stays), opens its window from the
// installed window module, writes nothing beside itself, and `make uninstall` removes what the install put there and
// leaves the data folder.
import { spawnSync } from 'node:child_process';
import { existsSync, lstatSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, readlinkSync, rmSync, writeFileSync }
  from 'node:fs';
import { tmpdir } from 'node:os';
import { join, relative } from 'node:path';

import { check, equal, fail, until } from './lib/check.mjs';
import { inOwnNetwork } from './lib/own_network.mjs';
import { checkNoPanics, dashboardAddress, launch } from './lib/program.mjs';
import { windowsNamed } from './lib/x11.mjs';

// The installed program's hub takes port 4747: in a network of its own, never the streamer's.
inOwnNetwork();

const binaryDir = process.env.GC_BINARY_DIR;
const sourceDir = process.env.GC_SOURCE_DIR;
if (!binaryDir || !sourceDir) throw new Error('GC_BINARY_DIR and GC_SOURCE_DIR must be set');

const scratch = mkdtempSync(join(tmpdir(), 'gc-install-e2e-'));
const home = join(scratch, 'home');
mkdirSync(home);
// The default prefix, ~/.local: the data folder then lies inside it, in share/, and must outlive an uninstall.
const prefix = join(home, '.local');
const kId = 'app.glowcast.glowcast';
const dataRoot = join(prefix, 'share', kId);

function run(file, args, env = process.env) {
  const r = spawnSync(file, args, { encoding: 'utf8', env });
  if (r.error) throw r.error;
  return r;
}
function mustRun(file, args) {
  const r = run(file, args);
  if (r.status !== 0) fail(`${file} ${args.join(' ')} ended with ${r.status}:\n${r.stdout}\n${r.stderr}`);
  return r;
}
// The files (and links) in the prefix's folders for programs; the data folder and the window's own state
// (~/.local/state) are the user's.
function installedFiles() {
  return ['bin', 'lib', join('share', 'applications'), join('share', 'icons')].flatMap((folder) =>
    (existsSync(join(prefix, folder)) ? readdirSync(join(prefix, folder), { recursive: true }).map((f) => join(folder, String(f))) : []))
    .filter((f) => !lstatSync(join(prefix, f)).isDirectory()).sort();
}

// The environment of a streamer's desktop session with nothing of the build in it.
const baseEnv = { ...process.env, HOME: home, GLOWCAST_SHELL: 'browser' };
for (const name of ['GC_ROOT', 'XDG_DATA_HOME', 'XDG_CONFIG_HOME', 'DISPLAY', 'WAYLAND_DISPLAY']) delete baseEnv[name];

let passed = false;
try {
  // The same step as `make install PREFIX=<prefix>` after its build.
  mustRun('cmake', ['--install', binaryDir, '--prefix', prefix]);
  const program = join(prefix, 'bin', 'glowcast');
  equal(readlinkSync(program), '../lib/glowcast/glowcast', 'bin/glowcast links to the installed program');
  const installDir = join(prefix, 'lib', 'glowcast');
  for (const file of ['glowcast', 'glowcast-native.so', 'engine-libs/libflite_cmu_time_awb.so.1',
    'resources/overlay/overlay.html', 'resources/overlay/fonts/anton-latin-400-normal.woff2',
    'resources/streamdeck/glowcast.streamDeckPlugin', 'resources/tts/server.py', 'resources/chat/tiktok_helper.py']) {
    check(existsSync(join(installDir, file)), `installed: lib/glowcast/${file}`);
  }
  const entry = readFileSync(join(prefix, 'share', 'applications', `${kId}.desktop`), 'utf8');
  for (const line of ['[Desktop Entry]', 'Type=Application', 'Name=glowcast', `Exec="${program}"`, `Icon=${kId}`]) {
    check(entry.split('\n').includes(line), `the desktop entry has ${line}:\n${entry}`);
  }
  check(existsSync(join(prefix, 'share', 'icons', 'hicolor', 'scalable', 'apps', `${kId}.svg`)), 'the icon');
  const installed = installedFiles();

  // Options answer and end before anything starts: no data folder appears.
  const projectVersion = /project\(glowcast VERSION ([0-9.]+)/.exec(readFileSync(join(sourceDir, 'CMakeLists.txt'), 'utf8'))[1];
  const version = run(program, ['--version'], baseEnv);
  equal([version.status, version.stdout], [0, `glowcast ${projectVersion}\n`], '--version');
  const help = run(program, ['--help'], baseEnv);
  check(help.status === 0 && help.stdout.startsWith('Usage: glowcast') && help.stdout.includes('--version'),
    `--help: ${help.status} ${help.stdout}`);
  const other = run(program, ['--frobnicate'], baseEnv);
  check(other.status === 2 && other.stderr.includes('"--frobnicate"') && other.stdout === '',
    `an unknown argument: ${other.status} ${other.stderr}`);
  check(!existsSync(dataRoot), 'the options made no data folder');

  // Starts the installed program, waits for its dashboard (`shown`) and its hub, and stops it again.
  async function startOnce(env, what, shown = (p) => dashboardAddress(p, 60000)) {
    const p = launch(program, [], { env, name: `the installed glowcast (${what})` });
    try {
      const rootLine = await p.waitLine(/^glowcast data root: /, 'data root line');
      equal(rootLine, `glowcast data root: ${dataRoot}`, `${what}: the data root`);
      await shown(p);
      for (let i = 0; ; i++) {
        const up = await fetch('http://127.0.0.1:4747/overlay/overlay.html', { method: 'HEAD' }).then((r) => r.status, () => 0);
        if (up === 200) break;
        if (i > 300) fail(`${what}: the hub never served the overlay`);
        await new Promise((r) => setTimeout(r, 200));
      }
      // What the Stream Deck card's "Install plugin" asks for.
      const plugin = await fetch('http://127.0.0.1:4747/streamdeck/glowcast.streamDeckPlugin', { method: 'HEAD' });
      equal(plugin.status, 200, `${what}: the hub serves the Stream Deck plugin`);
    } finally {
      p.child.kill('SIGTERM');
    }
    equal(await p.exited, { code: 0, signal: null }, `${what}: the program ended on SIGTERM`);
  }

  // Without XDG_DATA_HOME the folder is ~/.local/share/<identifier>.
  await startOnce(baseEnv, 'first start');
  const shipped = readFileSync(join(installDir, 'resources', 'overlay', 'overlay.html'));
  check(readFileSync(join(dataRoot, 'overlay', 'overlay.html')).equals(shipped), 'the overlay pages were copied in');
  check(existsSync(join(dataRoot, 'overlay', 'fonts', 'anton-latin-400-normal.woff2')), 'with their fonts');
  check(readFileSync(join(dataRoot, 'streamdeck', 'glowcast.streamDeckPlugin'))
    .equals(readFileSync(join(installDir, 'resources', 'streamdeck', 'glowcast.streamDeckPlugin'))),
  'the Stream Deck folder was copied in');
  check(existsSync(join(dataRoot, 'imported', 'media')), 'the data folders were made');

  // At every start: with XDG_DATA_HOME naming the same folder, the edited page is the shipped one again.
  writeFileSync(join(dataRoot, 'overlay', 'overlay.html'), 'edited by hand');
  writeFileSync(join(dataRoot, 'overlay', 'mine.html'), 'the streamer\'s own page');
  await startOnce({ ...baseEnv, XDG_DATA_HOME: join(home, '.local', 'share') }, 'second start');
  check(readFileSync(join(dataRoot, 'overlay', 'overlay.html')).equals(shipped), 'the shipped page was copied again');
  equal(readFileSync(join(dataRoot, 'overlay', 'mine.html'), 'utf8'), 'the streamer\'s own page', 'an added page stays');
  // The window, from the installed window module.
  if (process.env.DISPLAY) {
    await startOnce({ ...baseEnv, DISPLAY: process.env.DISPLAY, GLOWCAST_SHELL: 'native',
      XDG_CACHE_HOME: join(home, '.cache') }, 'the window', () => until(() => windowsNamed('glowcast').length === 1,
      'the dashboard window'));
  }
  checkNoPanics(dataRoot);
  equal(installedFiles(), installed, 'the program wrote nothing beside itself');

  // Uninstall: everything the install put there goes, the data folder stays.
  const uninstall = run('make', ['-s', '-C', sourceDir, 'uninstall', `PREFIX=${prefix}`]);
  if (uninstall.status !== 0) fail(`make uninstall: ${uninstall.stdout}\n${uninstall.stderr}`);
  equal(installedFiles(), [], 'nothing of the install is left');
  check(existsSync(join(dataRoot, 'overlay', 'mine.html')) && existsSync(join(dataRoot, 'imported')),
    'the data folder stays');
  passed = true;
} finally {
  if (passed) rmSync(scratch, { recursive: true, force: true });
  else console.error(`kept for a look: ${relative(process.cwd(), scratch) || scratch}`);
}
console.log('the installed glowcast kept its data in the XDG folder and uninstalled cleanly');
