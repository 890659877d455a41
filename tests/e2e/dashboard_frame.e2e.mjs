// The dashboard frame in Chromium on a scripted bridge: pages, the hub pill, updates, profiles, the watchdog, the
// shared page functions, the layout manager and the palette. Timers run on Playwright's clock, never the wall's.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';

import { check, equal, fail, kStuckMs } from './lib/check.mjs';
import { sectionBrowser } from './lib/chromium.mjs';
import { keepPicture, layoutProblems } from './lib/cards.mjs';
import { contractProblems, exportCommandTable, kNotYetBuilt } from './lib/contract.mjs';
import { openMockDashboard, serveUi, setHidden, showPage, withModules } from './lib/dashboard.mjs';

const sourceDir = process.env.GC_SOURCE_DIR;
const binaryDir = process.env.GC_BINARY_DIR;
if (!sourceDir || !binaryDir) throw new Error('GC_SOURCE_DIR and GC_BINARY_DIR must be set');

// Three alerts-page cards, two of them with the same heading, so reordering and key suffixes can be seen.
const extraCards = `
  <section class="card" data-tab="alerts"><h2>Sound check</h2><button id="fx-a">a</button></section>
  <section class="card" data-tab="alerts"><h2>Sound check</h2></section>
  <section class="card" data-tab="alerts"><p>no heading</p></section>`;
const { server, url } = await serveUi(sourceDir, { extraCards, pageModules: false });
const context = await sectionBrowser();
const allCalls = [];
const sections = [];
const section = (name, fn) => sections.push({ name, fn });

async function open(opts) {
  const d = await openMockDashboard(context, url, opts);
  d.done = async () => { allCalls.push(...(await d.calls())); await d.page.close(); };
  return d;
}
// Paused, the page's time moves only by runFor.
async function pauseClock(page) {
  for (;;) {
    try {
      await page.clock.pauseAt(await page.evaluate(() => Date.now() + 20));
      return;
    } catch (err) {
      if (!/past/.test(String(err))) throw err;  // the page's clock passed the mark before it arrived: once more
    }
  }
}
const text = (page, sel) => page.locator(sel).textContent();
const visible = (page, sel) => page.locator(sel).isVisible();
const toasts = (page) => page.locator('#toasts .toast').allTextContents();
const feedLines = (page) => page.locator('#feed .line .text').allTextContents();

section('pages: stored key, unknown key, rail click', async () => {
  for (const [stored, shown] of [[undefined, 'home'], ['bogus', 'home'], ['alerts', 'alerts'], ['guide', 'guide']]) {
    const d = await open({ storage: stored === undefined ? {} : { 'gc.tab': stored } });
    equal(await d.page.evaluate(() => document.querySelector('main').className), `grid t-${shown}`, `grid for ${stored}`);
    await d.done();
  }
  const d = await open();
  await d.page.click('.rnav[data-tab="setup"]');
  equal(await text(d.page, '#sect-title'), 'Go live & setup', 'title after click');
  equal(await d.page.evaluate(() => localStorage.getItem('gc.tab')), 'setup', 'stored page');
  check(await visible(d.page, '#card-obs'), 'setup card shown');
  check(!(await visible(d.page, '#activity')), 'home card hidden on setup');
  equal(await d.page.locator('.rnav.active').getAttribute('data-tab'), 'setup', 'active rail button');
  equal(await d.page.evaluate(() => [...document.querySelectorAll('.rnav[aria-current]')]
    .map((b) => [b.dataset.tab, b.getAttribute('aria-current')])), [['setup', 'page']], 'only the active button is the current page');
  await d.page.click('#rail-home');
  equal(await text(d.page, '#sect-title'), 'Command Center', 'brand button goes home');
  equal(await text(d.page, '#obs-url'), 'http://127.0.0.1:4747/overlay/overlay.html', 'obs-url from hub_url');
  equal(await text(d.page, '#version'), 'v0.1.76', 'version text');
  await d.done();
});

section('hub pill: healthy, unreachable, back, time-out, hub event', async () => {
  let mode = 'ok';
  let checks = 0;
  const hub = (route) => {
    if (route.request().url().includes('/overlay/overlay.html')) checks += 1;
    if (mode === 'ok') return route.fulfill({ status: 200, body: 'ok' });
    if (mode === 'down') return route.fulfill({ status: 503, body: 'no' });
    return undefined;  // hang: never answered; the page's time limit must win
  };
  // The page's own count of the checks it started: a check starts in the timer that the clock runs, at once.
  const countChecks = () => {
    window.__hubChecks = 0;
    const real = window.fetch;
    window.fetch = (input, ...rest) => {
      if (String(input).includes('/overlay/overlay.html')) window.__hubChecks += 1;
      return real(input, ...rest);
    };
  };
  const d = await open({ hub, clock: true, init: countChecks });
  // Paused, the page's time moves only by runFor: a slow machine cannot let the check's time limit pass by itself.
  await pauseClock(d.page);
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const cls = () => d.page.evaluate(() => document.getElementById('pill-hub').className);
  // The check's request settles on the network, in real time: wait for the pill to change. Polled from here, since
  // the page's own timers and frames stand still while its clock is paused.
  const pill = async (want, what) => {
    for (const until = Date.now() + kStuckMs; Date.now() < until; await sleep(20)) if (await cls() === want) return;
    fail(`${what}: pill stayed away from "${want}"`);
  };
  // Moves the page's clock on in small steps until it starts its next check, and no further: a clock run past the
  // check would also run past its time limit before the answer arrives. Then waits for the check on the network.
  const started = () => d.page.evaluate(() => window.__hubChecks);
  const nextCheck = async (what) => {
    const before = checks;
    const mark = await started();
    for (let step = 0; step < 70 && (await started()) === mark; step += 1) await d.page.clock.runFor(100);
    if ((await started()) === mark) fail(`${what}: no check within 7 s of the page's time`);
    for (const until = Date.now() + kStuckMs; Date.now() < until && checks === before;) await sleep(5);
    if (checks === before) fail(`${what}: the check never reached the hub`);
  };
  await pill('pill on', 'first check healthy');
  const said = () => d.page.evaluate(() => ['pill-hub', 'pill-twitch'].map((id) => document.getElementById(id).textContent));
  equal(await said(), ['hub: running', 'twitch: not connected'], 'the pills say their state in text');
  equal(await feedLines(d.page), [], 'no feed line on the first check');
  mode = 'down';
  await nextCheck('unhealthy check');
  await pill('pill warn', 'unhealthy check');
  equal((await said())[0], 'hub: unreachable', 'an amber hub pill says so');
  equal((await feedLines(d.page))[0], 'overlay hub is unreachable — overlays may be stale', 'down line');
  mode = 'ok';
  await nextCheck('healthy again');
  await pill('pill on', 'healthy again');
  equal((await feedLines(d.page))[0], 'overlay hub is back — browser sources can reconnect', 'back line');
  check((await toasts(d.page)).includes('Overlay hub back online'), 'back toast');
  mode = 'hang';
  await nextCheck('hanging check');
  await sleep(100);
  equal(await cls(), 'pill on', 'a pending check changes nothing yet');
  await d.page.clock.runFor(2600);
  await pill('pill warn', 'a check that times out counts as unreachable');
  mode = 'ok';
  await nextCheck('healthy after the time-out');
  await pill('pill on', 'healthy after the time-out');
  await d.page.evaluate(() => window.__mock.emit('hub', { kind: 'error', addrInUse: true }));
  equal(await cls(), 'pill warn', 'hub event sets warn');
  check((await toasts(d.page)).includes('Overlay hub is waiting for port 4747 - another glowcast may be open'),
    'port message wins over the error kind');
  await d.page.evaluate(() => window.__mock.emit('hub', { kind: 'panic' }));
  check((await toasts(d.page)).includes('Overlay hub hiccuped - retrying automatically'), 'panic toast');
  await d.page.clock.resume();  // a page closed with its clock paused takes the browser with it
  await d.done();
});

section('at rest: a hub pill check that finds nothing changed writes nothing to the page', async () => {
  // Checks started and answered, and every change under the pill once the first answer is drawn.
  const watch = () => {
    window.__hubAnswers = 0;
    window.__pillChanges = 0;
    const real = window.fetch;
    window.fetch = (input, ...rest) => {
      const answer = real(input, ...rest);
      if (String(input).includes('/overlay/overlay.html')) answer.finally(() => { window.__hubAnswers += 1; });
      return answer;
    };
  };
  const d = await open({ hub: (route) => route.fulfill({ status: 200, body: 'ok' }), clock: true, init: watch });
  await pauseClock(d.page);
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  // The answer arrives on the network in real time; the pill is drawn in the same turn, before the next evaluate.
  const answered = async (n, what) => {
    for (const until = Date.now() + kStuckMs; Date.now() < until; await sleep(20))
      if (await d.page.evaluate(() => window.__hubAnswers) >= n) return;
    fail(`${what}: no answer`);
  };
  await answered(1, 'the first check');
  equal(await d.page.evaluate(() => document.getElementById('pill-hub').className), 'pill on', 'the first check drawn');
  await d.page.evaluate(() => {
    new MutationObserver((records) => { window.__pillChanges += records.length; })
      .observe(document.getElementById('pill-hub'), { attributes: true, childList: true, characterData: true, subtree: true });
  });
  for (const n of [2, 3, 4]) {
    await d.page.clock.runFor(5000);
    await answered(n, `check ${n}`);
  }
  equal(await d.page.evaluate(() => window.__pillChanges), 0, 'three healthy checks after a healthy one: no change');
  await d.page.clock.resume();
  await d.done();
});

section('hidden: the hub pill asks nothing while the dashboard is hidden and asks at once when it shows again', async () => {
  const countChecks = () => {
    window.__hubChecks = 0;
    const real = window.fetch;
    window.fetch = (input, ...rest) => {
      if (String(input).includes('/overlay/overlay.html')) window.__hubChecks += 1;
      return real(input, ...rest);
    };
  };
  const d = await open({ hub: (route) => route.fulfill({ status: 200, body: 'ok' }), clock: true, init: countChecks });
  await pauseClock(d.page);
  const checks = () => d.page.evaluate(() => window.__hubChecks);
  const hidden = (h) => setHidden(d.page, h);
  equal(await checks(), 1, 'the first check at start');
  await d.page.clock.runFor(5000);
  equal(await checks(), 2, 'a check every 5 s while shown');
  await hidden(true);
  await d.page.clock.runFor(60000);
  equal(await checks(), 2, 'no check in a minute hidden');
  await hidden(false);
  equal(await checks(), 3, 'a check as soon as it shows again');
  await d.page.clock.runFor(5000);
  equal(await checks(), 4, 'and every 5 s again');
  await d.page.clock.resume();
  await d.done();
});

section('hidden: a drawing asked for while hidden waits, runs once however often it was asked, when shown again', async () => {
  const d = await open({});
  const p = d.page;
  await withModules(p, './lib/dom.js');
  await p.evaluate(() => {
    window.__draws = [];
    window.__drawA = () => window.__draws.push('a');
    window.__drawB = () => window.__draws.push('b');
  });
  const draws = () => p.evaluate(() => window.__draws.join(''));
  await p.evaluate(() => __m.drawWhenShown(__drawA));
  equal(await draws(), 'a', 'shown: drawn at once');
  await setHidden(p, true);
  await p.evaluate(() => { for (let i = 0; i < 3; i++) { __m.drawWhenShown(__drawA); __m.drawWhenShown(__drawB); } });
  await setHidden(p, true);  // told again (a background tab minimised)
  equal(await draws(), 'a', 'nothing drawn while hidden');
  await setHidden(p, false);
  equal(await draws(), 'aab', 'each drawing once, at once when shown again');
  await setHidden(p, true);
  await setHidden(p, false);
  equal(await draws(), 'aab', 'nothing is drawn again at the next showing');
  await setHidden(p, true);
  await p.evaluate(() => __m.drawWhenShown(__drawB));
  await setHidden(p, false);
  equal(await draws(), 'aabb', 'asked again while hidden: drawn at the next showing');
  await d.done();
});

section('at rest: a once-a-second text whose time does not move keeps no timer, and ticks again once it moves', async () => {
  const d = await open({ clock: true });
  const p = d.page;
  await withModules(p, './lib/dom.js');
  // The text moves on with time only while __moving is set (an event seen, a session running).
  await p.evaluate(() => {
    window.__ticks = 0;
    window.__moving = false;
    window.__tick = __m.everySecondWhileShown(() => { window.__ticks++; return window.__moving; });
  });
  const ticks = () => p.evaluate(() => window.__ticks);
  equal(await ticks(), 1, 'drawn once at the start');
  await p.clock.runFor(10000);
  equal(await ticks(), 1, 'nothing to count: no tick in ten seconds');
  await p.evaluate(() => { window.__moving = true; window.__tick(); });
  await p.clock.runFor(3000);
  equal(await ticks(), 5, 'called when it moves: drawn at once, then each second');
  await setHidden(p, true);
  await p.clock.runFor(10000);
  equal(await ticks(), 5, 'hidden: no tick');
  await setHidden(p, false);
  equal(await ticks(), 6, 'shown again: drawn at once');
  await p.evaluate(() => { window.__moving = false; });
  await p.clock.runFor(10000);
  equal(await ticks(), 7, 'its time stopped moving: the next tick was the last');
  await p.clock.resume();
  await d.done();
});

section('updates: offer rules, install failure, controls disabled while installing', async () => {
  const offers = [
    [{ available: true, version: '0.2.0', current: '0.1.76', notes: '' }, true],
    [{ available: true, version: '0.1.76', current: '0.1.76' }, false],
    [{ available: true, current: '0.1.76' }, false],
    [{ available: false, version: '0.2.0', current: '0.1.76' }, false],
  ];
  for (const [answer, shown] of offers) {
    const d = await open({ answers: { check_update: { ok: answer } } });
    await d.page.waitForFunction(() => window.__mock.calls.some((c) => c.cmd === 'check_update'));
    await d.page.evaluate(() => new Promise((r) => setTimeout(r, 50)));
    equal(await visible(d.page, '#update-banner'), shown, `banner for ${JSON.stringify(answer)}`);
    equal(await visible(d.page, '#update-chip'), shown, `chip for ${JSON.stringify(answer)}`);
    if (shown) equal(await text(d.page, '#update-banner-text'), "v0.2.0 is available (you're on v0.1.76).", 'offer text');
    await d.done();
  }
  const offer = { ok: { available: true, version: '0.2.0', current: '0.1.76' } };
  const hanging = await open({ answers: { check_update: offer, install_update: { hang: true } } });
  await hanging.page.click('#update-install');
  check(await hanging.page.locator('#update-install').isDisabled(), 'install button disabled while installing');
  check(await hanging.page.locator('#update-chip').isDisabled(), 'chip disabled while installing');
  await hanging.page.click('#update-chip', { force: true });
  equal((await hanging.calls()).filter((c) => c.cmd === 'install_update').length, 1, 'one install at a time');
  await hanging.done();

  const failing = await open({ answers: { check_update: offer, install_update: { err: 'signature mismatch' } } });
  await failing.page.click('#update-install');
  await failing.page.waitForFunction(() => document.getElementById('update-banner-text').textContent.startsWith('Update failed'));
  equal(await text(failing.page, '#update-banner-text'), 'Update failed: signature mismatch', 'failure text');
  const bannerLook = () => failing.page.evaluate(() => {
    const b = document.getElementById('update-banner');
    return { err: b.classList.contains('err'), border: getComputedStyle(b).borderTopColor };
  });
  equal(await bannerLook(), { err: true, border: 'rgb(240, 85, 107)' }, 'a failure wears the error colour, not the offer green');
  check(!(await failing.page.locator('#update-install').isDisabled()), 'enabled again after a failure');
  equal((await feedLines(failing.page))[0], 'update failed: signature mismatch', 'failure feed line');
  await failing.page.click('#update-dismiss');
  check(!(await visible(failing.page, '#update-banner')), 'Later hides the banner');
  check(await visible(failing.page, '#update-chip'), 'the chip stays');
  await failing.page.click('#update-chip');
  await failing.page.waitForFunction(() => window.__mock.calls.filter((c) => c.cmd === 'install_update').length === 2);
  check(await visible(failing.page, '#update-banner'), 'an install from the chip shows the banner again to report on it');
  equal((await bannerLook()).err, true, 'the second failure is an error too');
  await failing.done();
});

section('profiles: default disc, listed discs, create, switch failure', async () => {
  const failing = await open({ answers: { list_profiles: { err: 'broken' } } });
  await failing.page.waitForSelector('#rail-profiles .profile-disc');
  equal(await failing.page.locator('#rail-profiles .profile-disc').allTextContents(), ['★', '+'], 'fallback discs');
  await failing.done();

  const d = await open({
    answers: {
      list_profiles: { ok: { active: 'b', profiles: [{ id: 'a', name: ' alice ', color: '#ff0000' }, { id: 'b', name: '', color: '' }] } },
      switch_profile: { err: 'a feed is still stopping' },
      create_profile: { ok: { id: 'c', name: 'Cy', color: '' } },
    },
  });
  await d.page.waitForSelector('#rail-profiles .profile-disc');
  equal(await d.page.locator('#rail-profiles .profile-disc').allTextContents(), ['A', '?', '+'], 'profile discs');
  equal(await d.page.locator('#rail-profiles .profile-disc.active').textContent(), '?', 'active disc');
  equal(await d.page.locator('#rail-profiles .profile-disc').nth(1).getAttribute('title'), 'b', 'nameless tooltip is the id');
  await d.page.locator('#rail-profiles .profile-disc').first().click();
  await d.page.waitForFunction(() => document.querySelector('#toasts .toast.err'));
  check((await toasts(d.page)).includes('a feed is still stopping'), 'switch failure toast');

  const answers = ['   ', 'Cy'];
  d.page.on('dialog', (dialog) => dialog.accept(answers.shift()));
  await d.page.locator('#rail-profiles .profile-disc.add').click();
  await d.page.locator('#rail-profiles .profile-disc.add').click();
  await d.page.waitForFunction(() => [...document.querySelectorAll('#toasts .toast')].some((t) => t.textContent.includes('created')));
  const creates = (await d.calls()).filter((c) => c.cmd === 'create_profile');
  equal(creates, [{ cmd: 'create_profile', args: { name: 'Cy' } }], 'blank name makes no call');
  check((await toasts(d.page)).includes('Profile "Cy" created'), 'created toast');
  await d.done();
});

section('watchdog: burst rule, rejections, count, dismissal, report', async () => {
  const d = await open({ clock: true });
  const p = d.page;
  const banner = () => p.locator('.gc-wd').count();
  // A script that throws raises the window's error event, as an uncaught error in card code does.
  const throwError = (msg) => p.evaluate((m) => {
    const s = document.createElement('script');
    s.textContent = `throw new Error(${JSON.stringify(m)});`;
    document.head.appendChild(s);
    s.remove();
  }, msg);
  const reject = (msg) => p.evaluate((m) => { Promise.reject(new Error(m)); }, msg).then(() => p.clock.runFor(1));

  await throwError('first');
  equal(await banner(), 0, 'one error shows nothing');
  await p.clock.runFor(15001);
  await throwError('second, 15001 ms later');
  equal(await banner(), 0, 'errors further apart than the window show nothing');
  await p.clock.runFor(14000);
  await throwError('third, within the window');
  equal(await banner(), 1, 'two errors within 15000 ms show the banner');
  equal(await text(p, '#gc-wd-count'), '', 'no count on the first trigger');
  await reject('later');
  equal(await text(p, '#gc-wd-count'), ' (2)', 'count after the second trigger');
  await reject('latest');
  equal(await text(p, '#gc-wd-count'), ' (3)', 'count after the third trigger');
  await p.click('#gc-wd-x');
  equal(await banner(), 0, 'dismissed');
  await throwError('after dismissal');
  equal(await banner(), 0, 'burst memory cleared by the dismissal');
  await reject({ toString: () => 'x' }.toString());
  equal(await banner(), 1, 'one rejection shows a fresh banner');
  equal(await text(p, '#gc-wd-count'), '', 'fresh banner has no count');

  for (let i = 0; i < 45; i++) await reject(`bulk ${i} ${i === 44 ? 'y'.repeat(500) : ''}`);
  await p.click('#gc-wd-copy');
  await p.clock.runFor(1);
  equal(await text(p, '#gc-wd-copy'), 'Copied — paste in Discord', 'copy feedback');
  await p.clock.runFor(3000);
  equal(await text(p, '#gc-wd-copy'), 'Copy report', 'feedback ends');
  const report = (await p.evaluate(() => window.__mock.clipboard.at(-1))).split('\n');
  equal(report.slice(0, 1), ['glowcast — error report'], 'report heading');
  check(report[1].startsWith('captured: ') && report[2].startsWith('ua: '), 'report header lines');
  equal(report.slice(3, 5), ['', 'recent errors:'], 'report separator');
  const lines = report.slice(5);
  equal(lines.length, 20, 'the last 20 lines');
  check(lines[0].endsWith('unhandledrejection: bulk 25 '), `oldest line kept: ${lines[0]}`);
  equal(lines[19].length, 400, 'long line cut to 400 characters');
  await d.done();

  const quiet = await open();
  await quiet.page.evaluate(() => { Promise.reject(new Error('only one')); });
  await quiet.page.waitForSelector('.gc-wd');
  await quiet.page.evaluate(() => { window.__mock.clipboard.length = 0; });
  await quiet.done();
});

section('shared functions: time limits, hotkeys, text stays text, redaction, one hub stream', async () => {
  const d = await open({ clock: true, answers: { slow_status: { hang: true }, obs_ensure_running: { hang: true } } });
  const p = d.page;
  await withModules(p, ['./lib/bridge.js', './lib/obs.js', './lib/hotkeys.js', './lib/notify.js', './lib/text.js',
    './lib/values.js', './lib/hub.js']);
  const timedOut = p.evaluate(() => __m.boundedInvoke('slow_status').then(() => 'answered', (e) => e.message));
  await p.clock.runFor(5001);
  equal(await timedOut, 'slow_status timed out', 'bounded call rejects with the command name');
  const fetchOut = p.evaluate(() => __m.withTimeout(new Promise(() => {}), 2500, 'overlay hub request').catch((e) => e.message));
  await p.clock.runFor(2501);
  equal(await fetchOut, 'overlay hub request timed out', 'withTimeout label');
  equal(await p.evaluate(() => __m.ensureObsRunning() === __m.ensureObsRunning()), true, 'one OBS start in flight');
  equal((await d.calls()).filter((c) => c.cmd === 'obs_ensure_running').length, 1, 'shared OBS start call');

  const pretty = [
    ['', 'not set'], ['   ', 'not set'], ['Control+Shift+KeyM', 'Ctrl+Shift+M'], ['Control+Shift+Equal', 'Ctrl+Shift++'],
    ['Equal', '='], ['Shift+Digit1', 'Shift+!'], ['Digit1', '1'], ['Super+Escape', 'Win+Esc'],
    ['Alt+ArrowUp', 'Alt+Up'], ['Shift+Quote', 'Shift+"'], ['Slash', '/'], ['F13', 'F13'], ['Space', 'Space'],
  ];
  const got = await p.evaluate((cases) => cases.map(([c]) => __m.prettyHotkey(c)), pretty);
  equal(got, pretty.map(([, want]) => want), 'prettyHotkey table');

  await p.evaluate(() => {
    const b = document.getElementById('fx-a');
    window.__combos = [];
    __m.captureCombo(b, '+1', (c) => window.__combos.push(c));
  });
  await p.keyboard.down('Control');
  await p.keyboard.down('Shift');
  await p.keyboard.press('KeyP');
  await p.keyboard.up('Shift');
  await p.keyboard.up('Control');
  equal(await p.evaluate(() => window.__combos), ['Control+Shift+KeyP'], 'captured combo');
  equal(await text(p, '#fx-a'), '+1: Ctrl+Shift+P', 'button shows the readable combo');
  await p.evaluate(() => __m.captureCombo(document.getElementById('fx-a'), 'x', () => window.__combos.push('no')));
  await p.keyboard.press('Escape');
  equal(await text(p, '#fx-a'), '+1: Ctrl+Shift+P', 'Escape restores the text');

  const hostile = '<img src=x onerror="window.__owned=1">';
  await p.evaluate((h) => { __m.feed(h, 'err'); __m.toast(h); }, hostile);
  await p.clock.runFor(10);
  equal(await p.evaluate(() => window.__owned), undefined, 'no markup ran');
  equal((await feedLines(p))[0], hostile, 'feed keeps the text');
  equal(await p.evaluate(() => __m.escAttr('a"b<c')), 'a&quot;b&lt;c', 'escAttr');
  equal(await p.evaluate(() => __m.escapeHtml('<a href="x">&</a>')), '&lt;a href="x"&gt;&amp;&lt;/a&gt;', 'escapeHtml keeps quotes');
  equal(await p.evaluate(() => [__m.num('nope', 7), (() => { const i = document.createElement('input'); i.id = 'n1'; i.value = '12px'; document.body.append(i); return __m.num('n1', 0); })()]),
    [7, 12], 'num');

  await p.evaluate(() => __m.toast('helix: Authorization: Bearer abcdefghijklmnopqrstuvwxyz0123 refused; url?token=s3cr3t&x=1', 'err'));
  const shown = (await toasts(p)).at(-1);
  check(!shown.includes('abcdefghijklmnopqrstuvwxyz0123') && !shown.includes('s3cr3t'), `token shown: ${shown}`);

  let streams = 0;
  const streamUrls = [];
  await p.route(/^http:\/\/localhost:4747\/events(\?|$)/, (route) => { streams += 1; streamUrls.push(route.request().url()); route.fulfill({ status: 200, headers: { 'content-type': 'text/event-stream' }, body: 'data: {"t":"chat","text":"hi"}\n\n' }); });
  await p.evaluate(() => { window.__frames = []; __m.hubStream.subscribe((f) => window.__frames.push(f)); __m.hubStream.subscribe(() => {}); });
  await p.clock.runFor(200);
  await p.waitForFunction(() => window.__frames.length > 0);
  equal(streams, 1, 'two subscribers share one event stream');
  // No card reads the audio level or raw input: the hub leaves them out.
  equal(streamUrls, ['http://localhost:4747/events?skip=loud,input'], 'the stream asks for what the cards read');
  equal(await p.evaluate(() => window.__frames[0]), { t: 'chat', text: 'hi' }, 'frame reaches the subscriber');
  await d.done();
});

section('layout manager: keys, keyboard moves, stored order, reset', async () => {
  const d = await open({ storage: { 'gc.tab': 'alerts' } });
  const p = d.page;
  const keys = () => p.evaluate(() => [...document.querySelectorAll('main > .card[data-tab="alerts"]')]
    .sort((a, b) => Number(a.style.order) - Number(b.style.order)).map((c) => c.dataset.layoutKey));
  equal(await keys(), ['alert-tests', 'sound-check', 'sound-check-2', 'card-4'], 'layout keys and document order');
  check(!(await visible(p, '#layout-reset')), 'reset hidden for the document order');
  const orb = (i) => p.locator('main > .card[data-tab="alerts"] .layout-orb').nth(i);
  await orb(0).focus();
  await p.keyboard.press('ArrowUp');
  equal(await keys(), ['alert-tests', 'sound-check', 'sound-check-2', 'card-4'], 'Arrow Up on the first card does nothing');
  await p.keyboard.press('End');
  equal(await keys(), ['sound-check', 'sound-check-2', 'card-4', 'alert-tests'], 'End moves to the last place');
  check(await p.evaluate(() => document.activeElement.classList.contains('layout-orb')), 'the handle keeps the focus');
  check(await visible(p, '#layout-reset'), 'reset shown for a custom order');
  equal(await p.locator('#layout-reset').getAttribute('aria-label'), 'Reset Alerts card layout', 'reset name');
  await p.keyboard.press('Home');
  equal(await keys(), ['alert-tests', 'sound-check', 'sound-check-2', 'card-4'], 'Home moves to the first place');
  check(!(await visible(p, '#layout-reset')), 'reset hidden again when the order is back');
  await p.keyboard.press('ArrowDown');
  const stored = JSON.parse(await p.evaluate(() => localStorage.getItem('gc.layout.v1')));
  equal(stored.tabs.alerts, ['sound-check', 'alert-tests', 'sound-check-2', 'card-4'], 'stored order');
  await p.reload();
  await p.waitForSelector('.layout-orb', { state: 'attached' });
  equal(await keys(), ['sound-check', 'alert-tests', 'sound-check-2', 'card-4'], 'order survives a reload');
  await p.click('#layout-reset');
  equal(await keys(), ['alert-tests', 'sound-check', 'sound-check-2', 'card-4'], 'reset restores the default');
  check((await toasts(p)).includes('Alerts layout reset'), 'reset toast');
  await d.done();

  for (const [storedValue, want] of [
    ['{"version":2,"tabs":{"alerts":["card-4"]}}', ['alert-tests', 'sound-check', 'sound-check-2', 'card-4']],
    ['not json', ['alert-tests', 'sound-check', 'sound-check-2', 'card-4']],
    ['{"version":1,"tabs":{"alerts":["card-4","gone","card-4","sound-check-2"]}}', ['card-4', 'sound-check-2', 'alert-tests', 'sound-check']],
  ]) {
    const s = await open({ storage: { 'gc.tab': 'alerts', 'gc.layout.v1': storedValue } });
    const order = await s.page.evaluate(() => [...document.querySelectorAll('main > .card[data-tab="alerts"]')]
      .sort((a, b) => Number(a.style.order) - Number(b.style.order)).map((c) => c.dataset.layoutKey));
    equal(order, want, `stored ${storedValue}`);
    await s.done();
  }

  const drag = await open({ storage: { 'gc.tab': 'alerts' } });
  await drag.page.locator('main > .card[data-tab="alerts"] .layout-orb').first()
    .dragTo(drag.page.locator('main > .card[data-tab="alerts"]').nth(2), { targetPosition: { x: 40, y: 60 } });
  const dragged = await drag.page.evaluate(() => JSON.parse(localStorage.getItem('gc.layout.v1')).tabs.alerts);
  equal(dragged, ['sound-check', 'sound-check-2', 'alert-tests', 'card-4'], 'drag drops after the lower half of the target');
  equal(await drag.page.locator('.layout-dragging, .layout-drop-target').count(), 0, 'drag classes cleared');
  await drag.done();
});

section('palette: queries, keys, jump', async () => {
  const d = await open();
  const p = d.page;
  const results = () => p.locator('#palette-results .pal-label').allTextContents();
  await p.keyboard.press('Control+k');
  check(await visible(p, '#palette'), 'Ctrl+K opens');
  const roles = await p.evaluate(() => {
    const box = document.querySelector('#palette [role="dialog"]');
    const list = document.getElementById('palette-results');
    const input = document.getElementById('palette-input');
    const options = [...list.querySelectorAll('[role="option"]')];
    return {
      modal: box.getAttribute('aria-modal'), dialogName: box.getAttribute('aria-label'),
      listRole: list.getAttribute('role'), listName: list.getAttribute('aria-label'),
      selected: options.map((o) => o.getAttribute('aria-selected')).slice(0, 3),
      active: input.getAttribute('aria-activedescendant') === options[0].id,
      inertBehind: ['rail', 'main'].map((id) => (id === 'main' ? document.querySelector('main') : document.getElementById(id)).inert),
    };
  });
  equal(roles, { modal: 'true', dialogName: 'Search', listRole: 'listbox', listName: 'Search results',
    selected: ['true', 'false', 'false'], active: true, inertBehind: [true, true] }, 'the palette is a named modal dialog with a named list');
  const focused = () => p.evaluate(() => document.activeElement && (document.activeElement.id || document.activeElement.className));
  for (const key of ['Tab', 'Shift+Tab', 'Tab']) {
    await p.keyboard.press(key);
    equal(await focused(), 'palette-input', `${key} keeps the focus inside the open palette`);
  }
  await p.mouse.click(40, 300);  // on the dimmed backdrop, over the rail
  check(!(await visible(p, '#palette')), 'a click on the backdrop closes');
  equal(await p.evaluate(() => document.querySelector('main').inert), false, 'the page takes focus again');
  await p.focus('#search-open');
  await p.keyboard.press('Enter');
  check(await visible(p, '#palette'), 'the trigger opens');
  await p.keyboard.press('ArrowDown');
  equal(await p.evaluate(() => [...document.querySelectorAll('#palette-results [role="option"]')].slice(0, 2)
    .map((o) => o.getAttribute('aria-selected'))), ['false', 'true'], 'aria-selected follows the selection');
  await p.keyboard.press('Escape');
  equal(await focused(), 'search-open', 'closing gives the focus back to the trigger');
  await p.focus('.rnav[data-tab="chat"]');
  await p.keyboard.press('Control+k');
  await p.keyboard.press('Control+k');
  equal(await p.evaluate(() => document.activeElement.dataset.tab), 'chat', 'back to what had the focus before Ctrl+K');
  await p.keyboard.press('Control+k');
  equal((await results()).length, 35, 'every entry for an empty query');
  for (const [q, want] of [
    ['obs', ['OBS overlay source URL', 'OBS control']],
    ['clip', ['Clips (!clip)', 'Trim a clip', 'OBS control', 'Stream markers']],
    ['  SUB', ['Go live (Twitch)', 'Alerts · test, edit look & per-tier variations', 'Subathon timer']],
  ]) {
    await p.fill('#palette-input', q);
    equal(await results(), want, `query ${q}`);
  }
  await p.fill('#palette-input', 'kick');
  equal(await text(p, '#palette-results'), 'no matches', 'no match text');
  await p.fill('#palette-input', 'guide');
  await p.keyboard.press('Enter');
  check(!(await visible(p, '#palette')), 'opening an entry closes the palette');
  equal(await text(p, '#sect-title'), 'Guide & cheat sheet', 'jumped to the page');
  await p.click('#search-open');
  await p.keyboard.press('Control+k');
  check(!(await visible(p, '#palette')), 'Ctrl+K while open closes');
  await p.click('#search-open');
  await p.fill('#palette-input', 'o');
  await p.keyboard.press('ArrowDown');
  await p.keyboard.press('ArrowDown');
  equal(await p.locator('#palette-results .pal-item.sel .pal-label').textContent(), (await results())[2], 'arrow selection');
  await p.keyboard.press('Escape');
  check(!(await visible(p, '#palette')), 'Escape closes');
  await d.done();
});

section('wired buttons: copy, preview, external links, flood test', async () => {
  const d = await open({ answers: { open_external: { ok: null }, fire_alert: { ok: null } }, storage: { 'gc.tab': 'setup' } });
  const p = d.page;
  await p.click('#copy-url');
  equal(await p.evaluate(() => window.__mock.clipboard), ['http://127.0.0.1:4747/overlay/overlay.html'], 'copied address');
  equal(await p.evaluate(() => localStorage.getItem('gc.obsCopied')), '1', 'copy remembered');
  await p.click('#open-preview');
  await p.evaluate(() => { const a = document.createElement('a'); a.href = '#'; a.dataset.ext = 'https://example.invalid/help'; a.id = 'ext'; a.textContent = 'help'; document.getElementById('card-obs').append(a); });
  await p.click('#ext');
  await p.click('.rnav[data-tab="alerts"]');
  await p.click('#flood');
  await p.waitForFunction(() => window.__mock.calls.filter((c) => c.cmd === 'fire_alert').length === 12);
  const calls = await d.calls();
  equal(calls.filter((c) => c.cmd === 'open_external').map((c) => c.args.url),
    ['http://127.0.0.1:4747/overlay/overlay.html', 'https://example.invalid/help'], 'external opens');
  equal(calls.filter((c) => c.cmd === 'fire_alert').at(-1).args, { event: 'follow', vars: { name: 'Floodr12', __test: 1 } }, 'flood fire');
  await p.waitForFunction(() => document.querySelector('#feed .line'));
  await d.done();
});

section('frame sizes: top bar and rail keep their sizes from 1280x800 down to 720x480', async () => {
  const d = await open({ answers: { check_update: { ok: { available: true, version: '0.2.0', current: '0.1.76' } } } });
  const p = d.page;
  await p.waitForSelector('#update-chip:not([hidden])');
  await p.evaluate(() => { document.getElementById('layout-reset').hidden = false; });  // the widest top bar
  const measure = () => p.evaluate(() => {
    const size = (el) => { const r = el.getBoundingClientRect(); return `${Math.round(r.width)}x${Math.round(r.height)}`; };
    const bar = document.querySelector('.topbar');
    const title = document.getElementById('sect-title');
    const right = Math.max(...[...document.querySelectorAll('.pills > *:not([hidden])')].map((e) => e.getBoundingClientRect().right));
    return {
      bar: Math.round(bar.getBoundingClientRect().height),
      titleLines: Math.round(title.getBoundingClientRect().height / parseFloat(getComputedStyle(title).lineHeight || '27')),
      titleHeight: Math.round(title.getBoundingClientRect().height),
      pillsInside: right <= window.innerWidth - 10,
      pillHeights: [...document.querySelectorAll('.pills > *:not([hidden])')].map((e) => Math.round(e.getBoundingClientRect().height)),
      rail: [...document.querySelectorAll('#rail > :not(.rail-spacer)')].map(size),
    };
  });
  await p.setViewportSize({ width: 1280, height: 800 });
  const want = await measure();
  equal(want.bar, 65, 'top bar height at 1280x800');
  for (const tab of ['home', 'setup', 'guide']) {
    await showPage(p, tab);
    await p.evaluate(() => { document.getElementById('layout-reset').hidden = false; });
    for (const [w, h] of [[1280, 800], [1024, 700], [800, 600], [760, 520], [720, 480]]) {
      await p.setViewportSize({ width: w, height: h });
      const got = await measure();
      equal({ ...got, titleLines: undefined }, { ...want, titleLines: undefined }, `${tab} at ${w}x${h}`);
    }
  }
  await d.done();
});

section('icons: the rail draws the page\'s own SVG icons, never emoji', async () => {
  const d = await open();
  const icons = await d.page.evaluate(() => [...document.querySelectorAll('#rail .rnav, #rail-home')].map((b) => {
    const svg = b.querySelector('svg.ic use');
    const ref = svg && svg.getAttribute('href');
    const symbol = ref && document.querySelector(ref);
    const r = b.querySelector('svg.ic').getBoundingClientRect();
    return { tab: b.dataset.tab || 'brand', drawn: Boolean(symbol && symbol.querySelector('path, circle, rect')) && r.width >= 16,
      emoji: /\p{Extended_Pictographic}/u.test(b.textContent) };
  }));
  equal(icons.map((i) => i.tab), ['brand', 'home', 'setup', 'alerts', 'overlays', 'chat', 'tools', 'session', 'guide'], 'rail buttons');
  for (const i of icons) {
    check(i.drawn, `${i.tab}: an inline SVG icon`);
    check(!i.emoji, `${i.tab}: no emoji in the button`);
  }
  equal(await d.page.evaluate(async () => (await import('./lib/dom.js')).icon('live').querySelector('use').getAttribute('href')),
    '#i-live', 'cards get the same icons through icon(name)');
  await d.done();
});

// WCAG contrast of every piece of text the frame shows, against the surface under it (colours and gradients
// composited from the page background up).
section('contrast: the frame\'s text reaches 4.5:1', async () => {
  const d = await open({ answers: { check_update: { ok: { available: true, version: '0.2.0', current: '0.1.76' } } } });
  const p = d.page;
  await p.waitForSelector('#update-chip:not([hidden])');
  const low = async () => p.evaluate(() => {
    const parse = (c) => { const m = c.match(/rgba?\(([^)]+)\)/); if (!m) return null; const v = m[1].split(/[ ,/]+/).filter(Boolean).map(Number); return [v[0], v[1], v[2], v.length > 3 ? v[3] : 1]; };
    const over = (top, under) => [0, 1, 2].map((i) => top[i] * top[3] + under[i] * (1 - top[3])).concat(1);
    const lum = (c) => { const f = (v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; }; return 0.2126 * f(c[0]) + 0.7152 * f(c[1]) + 0.0722 * f(c[2]); };
    const ratio = (a, b) => { const x = lum(a); const y = lum(b); return (Math.max(x, y) + 0.05) / (Math.min(x, y) + 0.05); };
    const surfaces = (el) => {
      const chain = [];
      for (let e = el; e && e.nodeType === 1; e = e.parentElement) chain.unshift(e);
      let under = [[10, 10, 26, 1]];  // --bg under everything
      for (const e of chain) {
        const cs = getComputedStyle(e);
        const stops = (cs.backgroundImage.match(/rgba?\([^)]+\)/g) || []).map(parse);
        const colour = parse(cs.backgroundColor);
        const layers = stops.length && !cs.backgroundImage.includes('radial') ? stops : colour && colour[3] > 0 ? [colour] : [];
        if (layers.length) under = under.flatMap((u) => layers.map((l) => over(l, u)));
      }
      return under;
    };
    const out = [];
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      const el = n.parentElement;
      if (!n.textContent.trim() || !el || el.closest('[hidden], .sr-only, .icon-sprite, script, style, .gc-wd, .layout-orb-hint')) continue;
      if (el.closest('button:disabled') || !el.getClientRects().length) continue;
      const fg = parse(getComputedStyle(el).color);
      const worst = Math.min(...surfaces(el).map((bg) => ratio(over(fg, bg), bg)));
      if (worst < 4.5) out.push(`${el.id || el.className || el.tagName} "${n.textContent.trim().slice(0, 30)}" ${worst.toFixed(2)}`);
    }
    return out;
  });
  for (const tab of ['home', 'setup', 'alerts', 'guide']) {
    await showPage(p, tab);
    equal(await low(), [], `text below 4.5:1 on ${tab}`);
  }
  await p.evaluate(async () => (await import('./lib/notify.js')).feed('a line with a time stamp'));
  await showPage(p, 'home');
  equal(await low(), [], 'feed lines and their time stamps');
  await p.keyboard.press('Control+k');
  await p.fill('#palette-input', 'kick');
  equal(await low(), [], 'the palette and its empty text');
  await d.done();
});

section('chat pop-out: fallback while the chat overlay is missing, the chat once it is a page', async () => {
  const popout = url.replace('index.html', 'chat-popout.html');
  for (const [what, answer, shown] of [
    // The hub's error answers carry no Access-Control-Allow-Origin; its files do, for local origins.
    ['a 404', (route) => route.fulfill({ status: 404, contentType: 'text/plain', body: 'not found' }), false],
    ['a page', (route) => route.fulfill({ status: 200, contentType: 'text/html', headers: { 'access-control-allow-origin': new URL(url).origin },
      body: '<!doctype html><body style="background:#0a0a12;color:#fff">chat lines</body>' }), true],
    ['no hub', (route) => route.abort('connectionrefused'), false],
  ]) {
    const page = await context.newPage();
    await page.route('http://localhost:4747/**', answer);
    await page.goto(popout);
    // Set by the frame's load handler once it has told a page from an error.
    await page.waitForFunction(() => document.body.dataset.chat !== undefined, null, { timeout: kStuckMs });
    equal(await page.evaluate(() => document.body.classList.contains('loaded')), shown, `${what}: chat shown`);
    equal(await page.locator('#fallback').isVisible(), !shown, `${what}: fallback visible`);
    if (!shown) {
      equal(await page.locator('#fallback b').textContent(), 'Loading glowcast chat...', `${what}: fallback text`);
      equal(await page.evaluate(() => getComputedStyle(document.getElementById('fallback')).backgroundColor), 'rgb(10, 10, 18)',
        `${what}: the fallback covers whatever the frame shows`);
      equal(await page.evaluate(() => getComputedStyle(document.getElementById('chat')).visibility), 'hidden', `${what}: frame hidden`);
    }
    if (what === 'a 404') {
      mkdirSync(join(binaryDir, 'e2e-artifacts'), { recursive: true });
      await page.setViewportSize({ width: 360, height: 480 });
      await keepPicture(page, join(binaryDir, 'e2e-artifacts', 'chat-popout-missing.png'));
    }
    await page.close();
  }
});

// Every page at 1400x800 and the setup page at 800x600 and 720x480, with the palette open at the smallest: nothing
// of the frame cut off, nothing sticking out of the window. With pictures asked for, each is kept beside the build.
section('every page: nothing clipped or sticking out', async () => {
  const dir = join(binaryDir, 'e2e-artifacts');
  mkdirSync(dir, { recursive: true });
  const d = await open({ answers: { check_update: { ok: { available: true, version: '0.2.0', current: '0.1.76' } } } });
  const look = async (what, picture) => {
    const problems = [...await layoutProblems(d.page, '.topbar'), ...await d.page.evaluate(() => {
      const width = document.documentElement.clientWidth;
      const out = [];
      if (document.documentElement.scrollWidth > width + 1) out.push('the page scrolls sideways');
      for (const el of document.querySelectorAll('#rail, .topbar, main > .card, #palette .palette-box')) {
        const r = el.getBoundingClientRect();
        if (el.offsetParent !== null && r.width > 0 && r.right > width + 1) out.push(`${el.id || el.className} sticks out of the window`);
      }
      return out;
    })];
    equal(problems, [], what);
    await keepPicture(d.page, join(dir, picture));
  };
  await d.page.setViewportSize({ width: 1400, height: 800 });
  for (const tab of ['home', 'setup', 'alerts', 'overlays', 'chat', 'tools', 'session', 'guide']) {
    await d.page.click(`.rnav[data-tab="${tab}"]`);
    await look(`${tab} at 1400x800`, `dashboard-${tab}.png`);
  }
  await d.page.click('.rnav[data-tab="setup"]');
  for (const [w, h] of [[800, 600], [720, 480]]) {
    await d.page.setViewportSize({ width: w, height: h });
    await look(`setup at ${w}x${h}`, `dashboard-setup-${w}x${h}.png`);
  }
  await d.page.keyboard.press('Control+k');
  await d.page.fill('#palette-input', 'ob');
  await look('the palette at 720x480', 'dashboard-palette-720x480.png');
  await d.done();
});

let failed = 0;
try {
  for (const s of sections) {
    await context.fresh();
    const start = Date.now();
    const took = () => `(${((Date.now() - start) / 1000).toFixed(1)} s)`;
    try {
      await s.fn();
      console.log(`ok   ${s.name} ${took()}`);
    } catch (err) {
      failed += 1;
      console.log(`FAIL ${s.name} ${took()}: ${err.stack || err}`);
    }
  }
  // Every call the page made here, with its real values, against the command table (the test's own stand-in
  // commands, such as slow_status, are not the page's and are left out).
  const table = exportCommandTable(binaryDir);
  const pageCalls = allCalls.filter((c) => table.has(c.cmd) || kNotYetBuilt.has(c.cmd))
    .map((c) => ({ ...c, where: `runtime ${c.cmd}` }));
  const { problems } = contractProblems(pageCalls, table);
  if (problems.length) { failed += 1; console.log(`FAIL contract:\n${problems.join('\n')}`); }
} finally {
  await context.close();
  server.close();
}
if (failed) fail(`${failed} of ${sections.length} sections failed`);
