// A link opened through an opener that stays up (as xdg-open does while the browser it started runs) keeps nothing
// of the program's: once glowcast has ended, a new start at once takes the data folder and serves port 4747.
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { check, equal, until } from './lib/check.mjs';
import { launchChromium } from './lib/chromium.mjs';
import { inOwnNetwork } from './lib/own_network.mjs';
import { checkNoPanics, dashboardAddress, launch } from './lib/program.mjs';

inOwnNetwork();
const bin = process.env.GLOWCAST_BIN;
if (!bin) throw new Error('GLOWCAST_BIN must be set');

const scratch = mkdtempSync(join(tmpdir(), 'gc-restart-e2e-'));
const root = join(scratch, 'root');
const home = join(scratch, 'home');
const fakeBin = join(scratch, 'bin');
for (const d of [join(root, 'overlay'), home, fakeBin]) mkdirSync(d, { recursive: true });
writeFileSync(join(root, 'overlay', 'overlay.html'), '<!doctype html>');
const openerPid = join(scratch, 'opener.pid');
writeFileSync(join(fakeBin, 'xdg-open'), `#!/bin/sh\necho $$ > '${openerPid}.tmp'\nmv '${openerPid}.tmp' '${openerPid}'\nexec sleep 600\n`);
chmodSync(join(fakeBin, 'xdg-open'), 0o755);
const env = { ...process.env, HOME: home, GC_ROOT: root, GLOWCAST_SHELL: 'browser', PATH: `${fakeBin}:${process.env.PATH}`,
  XDG_CONFIG_HOME: join(home, 'config') };
delete env.DISPLAY;
delete env.WAYLAND_DISPLAY;

const hubAnswers = () => fetch('http://127.0.0.1:4747/hub-status', { signal: AbortSignal.timeout(5000) })
  .then((r) => r.status, () => 0);

let opener = 0;
let second;
try {
  const first = launch(bin, [], { env, name: 'glowcast' });
  const address = await dashboardAddress(first, 60000);
  await until(async () => (await hubAnswers()) === 200, 'the first hub answers');
  const context = await launchChromium(join(scratch, 'profile'));
  try {
    const page = await context.newPage();
    equal((await page.goto(address)).status(), 200, 'dashboard status');
    equal(await page.evaluate(() => window.__GLOWCAST__.core.invoke('open_external', { url: 'https://www.twitch.tv/' })
      .then((v) => ({ ok: v }), (e) => ({ err: e }))), { ok: null }, 'open_external');
  } finally {
    await context.close();
  }
  await until(() => existsSync(openerPid), 'the opener started');
  opener = Number(readFileSync(openerPid, 'utf8'));
  first.child.kill('SIGINT');
  equal(await first.exited, { code: 0, signal: null }, 'exit after Ctrl-C');
  check(existsSync(`/proc/${opener}`), 'the opener still runs');

  second = launch(bin, [], { env, name: 'the second glowcast' });
  await dashboardAddress(second, 60000);
  await until(async () => (await hubAnswers()) === 200, 'the new start serves 4747');
  check(!second.stderr.includes('already running'), `second's message: ${second.stderr}`);
  second.child.kill('SIGINT');
  equal(await second.exited, { code: 0, signal: null }, 'the second exits after Ctrl-C');
  checkNoPanics(root);
  console.log('program_restart: ok');
} finally {
  if (second) second.child.kill('SIGKILL');
  if (opener > 0) try { process.kill(opener, 'SIGKILL'); } catch { /* ended already */ }
  rmSync(scratch, { recursive: true, force: true });
}
