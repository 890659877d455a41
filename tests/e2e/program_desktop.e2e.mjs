// The real program pointed at a loopback update feed through GLOWCAST_ENDPOINTS, driven through the dashboard's
// bridge: check_update reports the feed's newer version, install_update refuses a package that the built-in key did
// not sign (and installs nothing), links go to xdg-open as one argument, launch at login writes its entry.
import { spawn, spawnSync } from 'node:child_process';
import { chmodSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

import { check, equal, fail, kStuckMs, until } from './lib/check.mjs';
import { launchChromium } from './lib/chromium.mjs';
import { inOwnNetwork } from './lib/own_network.mjs';
import { checkNoPanics, dashboardAddress, launch } from './lib/program.mjs';

// In a network of its own: the hub's fixed port 4747 is never another program's (a second suite, the streamer's).
inOwnNetwork();

const bin = process.env.GLOWCAST_BIN;
const sourceDir = process.env.GC_SOURCE_DIR;
if (!bin || !sourceDir) throw new Error('GLOWCAST_BIN and GC_SOURCE_DIR must be set');

const scratch = mkdtempSync(join(tmpdir(), 'gc-desktop-e2e-'));
const root = join(scratch, 'root');
const home = join(scratch, 'home');
const fakeBin = join(scratch, 'bin');
for (const d of [join(root, 'overlay'), home, fakeBin]) mkdirSync(d, { recursive: true });
writeFileSync(join(root, 'overlay', 'overlay.html'), '<!doctype html>');
// The program runs from a copy, so an install could never touch the build.
const program = join(scratch, 'glowcast');
copyFileSync(bin, program);
chmodSync(program, 0o755);
const opened = join(scratch, 'opened.log');
writeFileSync(join(fakeBin, 'xdg-open'), `#!/bin/sh\nfor a in "$@"; do printf '%s\\n' "$a" >> '${opened}'; done\n`);
chmodSync(join(fakeBin, 'xdg-open'), 0o755);

// A package signed with a key of this test, not the program's.
const pub = join(scratch, 'k.pub');
const key = join(scratch, 'k.key');
const pkg = join(scratch, 'package');
writeFileSync(pkg, '#!/bin/sh\necho new\n');
for (const args of [['-G', '-W', '-p', pub, '-s', key], ['-S', '-s', key, '-m', pkg]]) {
  const r = spawnSync('minisign', args, { stdio: ['ignore', 'ignore', 'inherit'] });
  if (r.status !== 0) fail(`minisign ${args[0]} failed`);
}
const signature = Buffer.from(readFileSync(`${pkg}.minisig`)).toString('base64');
const manifest = JSON.stringify({
  version: '0.2.0', notes: 'Faster alerts',
  platforms: { 'linux-x86_64': { url: 'http://127.0.0.1:${port}/pkg', signature } },
});
const script = {
  routes: [
    { path: '/glowcast/latest.json', answer: { status: 200, headers: { 'Content-Type': 'application/json' }, body: manifest } },
    { path: '/pkg', answer: { status: 200, body: readFileSync(pkg, 'utf8') } },
  ],
};
const peer = spawn(process.execPath, [join(sourceDir, 'tests', 'peers', 'http_peer.mjs'), '--script', JSON.stringify(script)],
  { stdio: ['pipe', 'pipe', 'inherit'] });
const requests = [];
const port = await new Promise((resolve, reject) => {
  const timer = setTimeout(() => reject(new Error('the feed printed no port')), kStuckMs);
  createInterface({ input: peer.stdout }).on('line', (line) => {
    const e = JSON.parse(line);
    if (e.event === 'listening') { clearTimeout(timer); resolve(e.port); }
    if (e.event === 'request') requests.push(e.path);
  });
});
const endpoints = join(scratch, 'endpoints.json');
writeFileSync(endpoints, JSON.stringify({ update_feed: `http://127.0.0.1:${port}` }));

const env = {
  ...process.env, HOME: home, GC_ROOT: root, GLOWCAST_SHELL: 'browser', GLOWCAST_ENDPOINTS: endpoints,
  XDG_CONFIG_HOME: join(home, 'config'), PATH: `${fakeBin}:${process.env.PATH}`,
};
delete env.DISPLAY;
delete env.WAYLAND_DISPLAY;
const run = launch(program, [], { env, name: 'glowcast' });
const address = await dashboardAddress(run, 60000);
const context = await launchChromium(join(scratch, 'profile'));
let outcome;
try {
  const page = await context.newPage();
  equal((await page.goto(address)).status(), 200, 'dashboard status');
  const calls = await page.evaluate(async () => {
    const { invoke } = window.__GLOWCAST__.core;
    const settle = (p) => p.then((v) => ({ ok: v }), (e) => ({ err: e }));
    return {
      check: await settle(invoke('check_update')),
      install: await settle(invoke('install_update')),
      open: await settle(invoke('open_external', { url: 'https://www.twitch.tv/settings' })),
      mail: await settle(invoke('open_external', { url: 'mailto:me@example.org' })),
      before: await settle(invoke('autostart_status')),
      on: await settle(invoke('set_autostart', { enabled: true })),
      after: await settle(invoke('autostart_status')),
    };
  });
  equal(calls.check, { ok: { available: true, current: '0.1.76', version: '0.2.0', notes: 'Faster alerts' } },
    'check_update');
  equal(calls.install, { err: 'the update is signed with another key' }, 'install_update');
  equal(readFileSync(program).equals(readFileSync(bin)), true, 'the program file is unchanged');
  equal(calls.open, { ok: null }, 'open_external');
  equal(calls.mail, { err: 'only http(s) URLs can be opened' }, 'open_external of a mail address');
  equal([calls.before, calls.on, calls.after], [{ ok: false }, { ok: true }, { ok: true }], 'launch at login');
  const entry = readFileSync(join(home, 'config', 'autostart', 'app.glowcast.glowcast.desktop'), 'utf8');
  if (!entry.includes(`Exec="${program}"`)) fail(`autostart entry:\n${entry}`);
  await until(() => existsSync(opened) && readFileSync(opened, 'utf8') === 'https://www.twitch.tv/settings\n',
    'the browser opened');
  equal(requests.filter((p) => p === '/pkg').length, 1, 'the package was downloaded once');

  // An opener that finds nothing to open the page with ("no method available", status 3) fails the command.
  writeFileSync(join(fakeBin, 'xdg-open'), '#!/bin/sh\necho "xdg-open: no method available for opening \'$1\'" >&2\nexit 3\n');
  equal(await page.evaluate(() => window.__GLOWCAST__.core.invoke('open_external', { url: 'https://example.org/' })
    .then((v) => ({ ok: v }), (e) => ({ err: e }))),
  { err: 'could not open the browser (xdg-open found no program to open web addresses)' }, 'a failing opener');

  // A second glowcast on the same data folder says so and ends; the first runs on.
  const second = launch(program, [], { env, name: 'the second glowcast' });
  equal(await second.exited, { code: 1, signal: null }, 'the second program ends');
  check(second.stderr.includes('glowcast is already running with this data folder'), `second's message: ${second.stderr}`);
  check(!second.lines.some((l) => l.startsWith('glowcast dashboard:')), 'the second served no dashboard');
  equal(await page.evaluate(() => window.__GLOWCAST__.core.invoke('app_version')), '0.1.76', 'the first still answers');
} finally {
  await context.close();
  run.child.kill('SIGINT');
  outcome = await run.exited;
  peer.kill();
}
// A program started again by an update in the browser shell opens its new dashboard address in the browser; the
// variable that asked for it is not passed on.
const reopenedLog = join(scratch, 'reopened.log');
writeFileSync(join(fakeBin, 'xdg-open'), `#!/bin/sh\nprintf '%s %s\\n' "$1" "\${GLOWCAST_REOPEN_DASHBOARD:-unset}" >> '${reopenedLog}'\n`);
mkdirSync(join(scratch, 'root2', 'overlay'), { recursive: true });
writeFileSync(join(scratch, 'root2', 'overlay', 'overlay.html'), '<!doctype html>');
const reopened = launch(program, [], { env: { ...env, GC_ROOT: join(scratch, 'root2'), GLOWCAST_REOPEN_DASHBOARD: '1' },
  name: 'the restarted glowcast' });
const reopenedAddress = await dashboardAddress(reopened, 60000);
await until(() => existsSync(reopenedLog), 'the restarted program opened its dashboard');
equal(readFileSync(reopenedLog, 'utf8'), `${reopenedAddress} unset\n`, 'the browser is given the new address');
reopened.child.kill('SIGINT');
await reopened.exited;
try {
  equal(outcome, { code: 0, signal: null }, 'exit after Ctrl-C');
  checkNoPanics(root);
  console.log('program_desktop: ok');
} finally {
  rmSync(scratch, { recursive: true, force: true });
}
