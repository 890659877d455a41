// The browser shell keeps its address per data folder: after a restart the dashboard is served at the same address,
// so the tab left open starts again by itself with its stored state and nothing new is opened. When the port has
// been taken meanwhile, the program serves the dashboard at a new port (same token), opens it, and the old tab names
// the new address; a glowcast of another data folder serving the hub meanwhile is not followed. Runs in a network
// namespace of its own (the hub's port is fixed).
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { check, equal, kStuckMs } from './lib/check.mjs';
import { launchChromium } from './lib/chromium.mjs';
import { inOwnNetwork } from './lib/own_network.mjs';
import { checkNoPanics, copyPackagedOverlay, dashboardAddress, launch } from './lib/program.mjs';

inOwnNetwork();
const bin = process.env.GLOWCAST_BIN;
if (!bin) throw new Error('GLOWCAST_BIN must be set');

const scratch = mkdtempSync(join(tmpdir(), 'gc-dashboard-address-'));
const root = join(scratch, 'root');
const home = join(scratch, 'home');
const tools = join(scratch, 'bin');
for (const d of [root, home, tools]) mkdirSync(d, { recursive: true });
copyPackagedOverlay(join(root, 'overlay'));
const opened = join(scratch, 'opened.txt');
writeFileSync(join(tools, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`);
chmodSync(join(tools, 'xdg-open'), 0o755);
const env = { ...process.env, HOME: home, GC_ROOT: root, GLOWCAST_SHELL: 'browser', PATH: `${tools}:${process.env.PATH}` };
delete env.DISPLAY;
delete env.WAYLAND_DISPLAY;
const openedLines = () => (existsSync(opened) ? readFileSync(opened, 'utf8').split('\n').filter(Boolean) : []);

async function stop(program) {
  program.child.kill('SIGINT');
  equal(await program.exited, { code: 0, signal: null }, 'exit after Ctrl-C');
}

const context = await launchChromium(join(scratch, 'profile'));
let program;
let holder;
let passed = false;
try {
  program = launch(bin, [], { env, name: 'glowcast' });
  const first = await dashboardAddress(program, 60000);
  const tab = await context.newPage();
  equal((await tab.goto(first)).status(), 200, 'dashboard status');
  await tab.waitForFunction(() => window.__GLOWCAST__ !== undefined, null, { timeout: kStuckMs });
  await tab.evaluate(() => {
    localStorage.setItem('glowcast.e2e.kept', 'yes');
    window.__firstRun = true;
  });
  await stop(program);

  // The same address; the tab loads again by itself (its listeners were the first run's) and keeps its storage.
  program = launch(bin, [], { env, name: 'the second glowcast' });
  equal(await dashboardAddress(program, 60000), first, 'the address after a restart');
  await tab.waitForFunction(() => window.__firstRun === undefined && window.__GLOWCAST__ !== undefined, null,
    { timeout: 60000 });
  const after = await tab.evaluate(async () => ({
    kept: localStorage.getItem('glowcast.e2e.kept'),
    version: await window.__GLOWCAST__.core.invoke('app_version', {}).then((v) => typeof v, (e) => `refused: ${e}`),
  }));
  equal(after, { kept: 'yes', version: 'string' }, 'the tab after the restart');
  equal(openedLines(), [], 'nothing opened when the address stayed');
  await stop(program);

  // Another web server takes the port; the next start moves, opens the dashboard there, and the old tab says where.
  const port = Number(new URL(first).port);
  holder = createServer((req, res) => { res.statusCode = 404; res.end('not here'); });
  await new Promise((resolve, reject) => { holder.once('error', reject); holder.listen(port, '127.0.0.1', resolve); });
  // Meanwhile a glowcast of another data folder serves the hub: the old tab asks it where the dashboard runs and does
  // not follow, since the move it names is not for this tab's folder.
  const otherRoot = join(scratch, 'other-root');
  mkdirSync(otherRoot);
  copyPackagedOverlay(join(otherRoot, 'overlay'));
  const asked = [];
  tab.on('response', (r) => { if (r.url() === 'http://127.0.0.1:4747/dashboard') asked.push(r.status()); });
  const other = launch(bin, [], { env: { ...env, GC_ROOT: otherRoot }, name: 'glowcast of another data folder' });
  const otherAddress = await dashboardAddress(other, 60000);
  for (let i = 0; asked.filter((s) => s === 200).length < 2; i++) {
    check(i < 600, `the old tab never asked the other glowcast: ${JSON.stringify(asked)}`);
    await new Promise((r) => setTimeout(r, 100));
  }
  check(await tab.evaluate(() => document.getElementById('gc-restarted') === null),
    "the old tab followed another data folder's address");
  equal(openedLines(), [], `nothing opened by the other glowcast (${otherAddress})`);
  other.child.kill('SIGINT');
  equal(await other.exited, { code: 0, signal: null }, 'the other glowcast exits after Ctrl-C');

  program = launch(bin, [], { env, name: 'the third glowcast' });
  const moved = await dashboardAddress(program, 60000);
  const m = new URL(moved);
  check(Number(m.port) !== port && m.pathname === new URL(first).pathname, `the moved address ${moved} keeps its token`);
  await tab.waitForFunction(() => document.getElementById('gc-restarted') !== null, null, { timeout: 60000 });
  const notice = await tab.evaluate(() => ({ text: document.getElementById('gc-restarted').innerText,
    link: document.querySelector('#gc-restarted a')?.href }));
  equal(notice.link, moved, 'the old tab links the new address');
  check(notice.text.startsWith('glowcast moved to a new address') && notice.text.includes(`now runs at ${moved}`),
    `the old tab's notice: ${notice.text}`);
  equal(openedLines(), [moved], 'the program opened the new address');
  await stop(program);
  program = null;
  checkNoPanics(root);
  passed = true;
} finally {
  await context.close();
  if (holder) holder.close();
  if (program) program.child.kill('SIGKILL');
  if (passed) rmSync(scratch, { recursive: true, force: true });
}
console.log('program_dashboard_address: ok');
