// Without a display the shell serves the dashboard to a browser: the program prints the address (with its per-run
// token), and Chromium drives the same pages and bridge through it.
import { copyFileSync, mkdtempSync, rmSync } from 'node:fs';
import { request } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { check, equal, fail, kStuckMs } from './lib/check.mjs';
import { launchChromium } from './lib/chromium.mjs';
import { startPongServer } from './lib/loopback.mjs';
import { dashboardAddress, launch } from './lib/program.mjs';

const binaryDir = process.env.GC_BINARY_DIR;
const sourceDir = process.env.GC_SOURCE_DIR;
if (!binaryDir || !sourceDir) throw new Error('GC_BINARY_DIR and GC_SOURCE_DIR must be set');
const demo = join(binaryDir, 'tests', 'platform', 'shell', 'gc_shell_demo');

const home = mkdtempSync(join(tmpdir(), 'gc-shell-browser-'));
const profile = mkdtempSync(join(tmpdir(), 'gc-shell-browser-profile-'));
const picture = join(home, 'red pic #1.png');
copyFileSync(join(sourceDir, 'tests/platform/shell/fixtures/pages/nested/red.png'), picture);

const { server: hub, url: hubUrl } = await startPongServer();

// No display at all: the automatic choice must pick the browser backend.
const env = { ...process.env, HOME: home };
delete env.DISPLAY;
delete env.WAYLAND_DISPLAY;
delete env.GLOWCAST_SHELL;
const program = launch(demo, [], { env, name: 'the demo' });
const { lines, exited } = program;
const address = await dashboardAddress(program, kStuckMs);
const base = address.slice(0, address.lastIndexOf('/') + 1);
const token = base.split('/')[3];

const context = await launchChromium(profile);

try {
  check(lines.includes('READY browser'), `backend line missing: ${lines.join(' | ')}`);
  check(!program.stderr.includes(token), 'the token appeared in the log');
  const page = await context.newPage();
  const pageErrors = [];
  page.on('pageerror', (e) => pageErrors.push(String(e)));

  // The embedded dashboard page: one command, one event.
  const res = await page.goto(address);
  equal(res.status(), 200, 'dashboard status');
  check(!('content-security-policy' in res.headers()), 'the shell added a content-security policy');
  await page.waitForFunction(() => document.getElementById('version').textContent === 'v0.1.76', null,
    { timeout: kStuckMs });
  // Listener status lines reach the dashboard's activity feed, newest first.
  // Other lines (the hub pill's reachability notes) may interleave; among the worker's lines the newest is first.
  await page.waitForFunction(() => [...document.querySelectorAll('#feed .line .text')]
    .map((e) => e.textContent).find((t) => t.startsWith('worker report')) === 'worker report 5', null,
    { timeout: kStuckMs });
  equal(await page.title(), 'glowcast', 'page title');

  // The bridge test page, through the same address.
  const q = new URLSearchParams({ file: picture, hub: hubUrl });
  await page.goto(`${base}bridge-test.html?${q}`);
  await page.waitForFunction(() => document.body.className !== '', null, { timeout: kStuckMs });
  const report = JSON.parse(await page.locator('#log').textContent());
  check(!report.error, `page failed: ${report.error}`);
  equal(await page.evaluate(() => document.body.className), 'pass', 'page outcome');
  equal(report.closeRefused, 'Command plugin:window|close not allowed by ACL', 'current-window close');
  equal(report.failText, 'demo failure: boom', 'rejection text');
  equal(report.failType, 'string', 'rejection is a plain string');
  equal(report.notFound, 'Command no_such_command not found', 'unknown command');
  equal(report.echo, { a: 1, s: 'x\u00e9' }, 'echo');
  equal(report.appName, 'glowcast', 'app name');
  equal(report.title, 'glowcast', 'window title');
  equal(report.ticks, Array.from({ length: 20 }, (_, i) => i + 1), 'worker events in order');
  equal(report.fileWidth, 8, 'local picture through the file address');
  equal(report.hub, 'pong', 'loopback fetch');
  equal(report.prototypeExtensible, true, 'prototype extension');
  equal(report.windowLabel, 'main', 'window label');

  // The pop-out opens as a second browser window whose page gets no grants.
  const [popup] = await Promise.all([page.waitForEvent('popup', { timeout: kStuckMs }), page.click('#popout')]);
  await popup.waitForLoadState('domcontentloaded');
  check(popup.url().startsWith(`${base}chat-popout.html`), `pop-out address ${popup.url()}`);
  equal(await page.locator('#popout').getAttribute('data-result'), 'ok', 'open_chat_popout answer');
  const refused = await popup.evaluate(() => window.__GLOWCAST__.event.listen('listener', () => {})
    .then(() => 'listening', (e) => e));
  equal(refused, 'Command plugin:event|listen not allowed by ACL', 'listen from the pop-out');
  const ownCommand = await popup.evaluate(() => window.__GLOWCAST__.core.invoke('echo', { from: 'popout' }));
  equal(ownCommand, { from: 'popout' }, 'application command from the pop-out');

  // Without the token, or with another one, nothing is served.
  const wrong = token.replace(/^./, (c) => (c === 'a' ? 'b' : 'a'));
  for (const url of [address.replace(`/${token}/`, '/'), address.replace(token, wrong)]) {
    const r = await fetch(url);
    equal(r.status, 403, `status of ${url.replace(token, '<token>')}`);
  }
  // A page of another site reaching the port through its own DNS name (rebinding) names that site in Host.
  const u = new URL(address);
  const foreignStatus = await new Promise((resolve, reject) => {
    const req = request({ host: '127.0.0.1', port: u.port, path: u.pathname, headers: { Host: 'evil.example' } },
      (r) => { r.resume(); resolve(r.statusCode); });
    req.on('error', reject);
    req.end();
  });
  equal(foreignStatus, 403, 'foreign Host');
  equal(pageErrors, [], 'page errors');

  // A page that stops reading (frozen, as a browser freezes a tab it keeps in the background) while events pour in
  // falls too far behind and loses its stream. Its listeners went with that stream, and so did the events that did not
  // fit: when it reads again it loads again, registers anew, and gets what comes after.
  {
    await page.goto('about:blank');  // the bridge test page listens to the ticks too
    const driver = await context.newPage();
    await driver.goto(`${base}stream-test.html?quiet=1`);
    const lagging = await context.newPage();
    await lagging.goto(`${base}stream-test.html`);
    equal(await lagging.evaluate(() => window.listening), true, 'the stream page listens');
    const loadedAt = await lagging.evaluate(() => window.loadedAt);
    const cdp = await context.newCDPSession(lagging);
    await cdp.send('Page.setWebLifecycleState', { state: 'frozen' });
    // Far more than the stream holds (4,096 messages, 16 MiB) and what the sockets buffer between.
    await driver.evaluate(() => window.__GLOWCAST__.core.invoke('start_worker', { count: 12000, pad: 4000, wait: true }));
    const reloaded = lagging.waitForEvent('load', { timeout: kStuckMs });
    await cdp.send('Page.setWebLifecycleState', { state: 'active' });
    await reloaded;
    await lagging.waitForFunction(() => window.listening, null, { timeout: kStuckMs });
    check(await lagging.evaluate(() => window.loadedAt) !== loadedAt, 'the page loaded again');
    equal(await lagging.evaluate(() => window.listening), true, 'and listens again');
    await driver.evaluate(() => window.__GLOWCAST__.core.invoke('start_worker', { count: 3 }));
    await lagging.waitForFunction(() => window.ticks.filter((n) => n <= 3).join() === '1,2,3', null,
      { timeout: kStuckMs });
    await lagging.close();
    await driver.close();
  }

  // The program starts again (an update): the tab, which cannot follow it to its new address, says so.
  await page.goto(address);
  await page.waitForFunction(() => document.getElementById('version').textContent === 'v0.1.76', null,
    { timeout: kStuckMs });
  await page.evaluate(() => window.__GLOWCAST__.core.invoke('restart'));
  await page.locator('#gc-restarted').waitFor({ timeout: kStuckMs });
  equal(await page.locator('#gc-restarted b').textContent(), 'glowcast restarted', 'the old tab after a restart');
  equal(await exited, { code: 0, signal: null }, 'the demo ended after telling its pages');
  console.log('shell_browser: ok');
} finally {
  await context.close();
  program.child.kill('SIGTERM');  // already gone after a passing run
  const { code } = await exited;
  hub.close();
  rmSync(home, { recursive: true, force: true });
  rmSync(profile, { recursive: true, force: true });
  if (code !== 0) fail(`demo exit status ${code}`);
}
