// Helpers for the packaged overlay pages in Chromium: open one at the stream's size, know when its event stream
// takes frames, check it is see-through and in the packaged fonts, and keep a screenshot of it over a
// checkerboard (what OBS composites it over is the stream's picture; the checkerboard shows where it is clear).
import { join } from 'node:path';

import { kScreenshots } from './cards.mjs';
import { equal, fail, kStuckMs } from './check.mjs';

export const kWidth = 1920;
export const kHeight = 1080;

// Posts one frame as a local producer does: POST /chat as the bot and the chat feeds, /fire as the music player.
export async function postFrame(hub, path, frame) {
  const res = await fetch(`${hub}${path}`, { method: 'POST', headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(frame) });
  equal(res.status, 204, `POST ${path} ${JSON.stringify(frame).slice(0, 80)}`);
}

export const postChat = (hub, frame) => postFrame(hub, '/chat', frame);

// Posts an alert the way the Twitch listener does (POST /fire).
export async function postFire(hub, event, vars, extra = {}) {
  const res = await fetch(`${hub}/fire`, { method: 'POST', headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ capability: 'alert', event, source: 'twitch', vars, ...extra }) });
  equal(res.status, 204, `POST /fire ${event}`);
}

// An alert's time on screen runs on the page's clock (Playwright's, installed before the page loaded), so a busy
// machine never lets it end before the test has read it: the clock is paused, `fire()` sends the alert, and the clock
// is stepped only until `entered(arg)` holds in the page. The alert stays on screen until the clock moves on again
// (`resume`, or the next held alert's steps).
export async function heldAlert(page, fire, entered, what, arg = null) {
  await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
  await fire();
  for (const end = Date.now() + kStuckMs; !(await page.evaluate(entered, arg));) {
    if (Date.now() > end) fail(`${what} never happened`);
    await page.clock.runFor(50);
  }
}

// Opens `path` (under /overlay/) at 1920x1080 and waits until the page's own stream is open; page errors are kept
// in `page.errors`. `init` runs in the page before its own scripts (a stand-in for a browser device, say).
export async function openOverlay(context, hub, path, { init = null } = {}) {
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(String(e)));
  await page.setViewportSize({ width: kWidth, height: kHeight });
  if (init) await page.addInitScript(init);
  equal((await page.goto(`${hub}/overlay/${path}`)).status(), 200, `${path} status`);
  await page.waitForFunction(() => window.__glowcastPage && window.__glowcastPage.connected, null, { timeout: kStuckMs });
  return page;
}

// The stream is open once the page takes a new frame: probes go out until one arrives, so nothing published after
// this can be missed, however long the hub takes to register the stream.
export async function untilReceiving(page, hub) {
  const before = await page.evaluate(() => window.__glowcastPage.frames);
  for (let i = 0; i < 300; i++) {
    // Without a kind, as alerts are: it reaches every page whatever kinds the page reads.
    await postChat(hub, { probe: i });
    const seen = await page.waitForFunction((n) => window.__glowcastPage.frames > n, before, { timeout: 200 })
      .then(() => true, () => false);
    if (seen) return;
  }
  fail('the page never received a frame');
}

// The alert overlay page (overlay.js, not the kit) takes frames once an "unmuted" control it notes arrives: probes
// go out until one does.
export async function untilAlertsStreaming(page, hub) {
  const noted = () => page.evaluate(() => window.__glowcastOverlay.log.filter((e) => e.kind === 'unmuted').length);
  const before = await noted();
  for (let i = 0; i < 300; i++) {
    await postChat(hub, { t: 'control', mute: false });
    const seen = await page.waitForFunction((n) => window.__glowcastOverlay.log.filter((e) => e.kind === 'unmuted').length > n,
      before, { timeout: 200 }).then(() => true, () => false);
    if (seen) return;
  }
  fail('the alert overlay never received a frame');
}

// Waits until `fn` (run in the page) is truthy; on failure says what the page shows.
export async function until(page, fn, what, arg = null, ms = kStuckMs) {
  const handle = await page.waitForFunction(fn, arg, { timeout: ms }).catch(async () => {
    const text = await page.evaluate(() => document.body.innerText).catch(() => '?');
    fail(`${what} never happened; the page shows:\n${text.slice(0, 2000)}`);
  });
  return handle.jsonValue();
}

export async function checkSeeThrough(page, what) {
  const backgrounds = await page.evaluate(() => [getComputedStyle(document.documentElement).backgroundColor,
    getComputedStyle(document.body).backgroundColor]);
  equal(backgrounds, ['rgba(0, 0, 0, 0)', 'rgba(0, 0, 0, 0)'], `${what}: page background`);
}

// The packaged fonts were fetched from the hub and are in use.
export async function checkFonts(page, what) {
  const loaded = await page.evaluate(async () => {
    await document.fonts.ready;
    return [...document.fonts].filter((f) => f.status === 'loaded').map((f) => f.family.replace(/"/g, '')).sort();
  });
  if (!loaded.includes('Inter') && !loaded.includes('Space Grotesk')) fail(`${what}: packaged fonts not loaded (${loaded})`);
}

// Only when pictures are asked for (GC_SCREENSHOTS=1).
export async function screenshotOnChecker(page, dir, name) {
  if (!kScreenshots) return;
  await page.addStyleTag({ content: 'html { background: repeating-conic-gradient(#8a8f98 0% 25%, #c9ccd2 0% 50%) ' +
    '0 0 / 48px 48px !important; }' });
  // Entrance animations have run their course before the picture is taken.
  await page.evaluate(() => Promise.all(document.getAnimations().filter((a) => {
    const t = a.effect && a.effect.getComputedTiming();
    return t && Number.isFinite(t.endTime) && t.endTime <= 2500;
  }).map((a) => a.finished.catch(() => {}))));
  await page.screenshot({ path: join(dir, `overlay-page-${name}.png`) });
}

const describe = (shows) => shows.map(([sel, want]) => [sel, typeof want === 'string' ? want : { source: want.source }]);

// Runs a table of page cases. page: the file; name: the screenshot's name (default the page); query; init: runs in
// the page before its scripts; open: opens the page itself; before: runs before the page opens; act: publishes after
// the page takes frames; shows: what must be on the page ([selector, text], text matched exactly, or a RegExp);
// check, then: more checks (then before the screenshot); after: after it; opaque: the page paints its own background.
export async function runPageCases(context, hub, artefacts, cases) {
  for (const c of cases) {
    if (c.before) await c.before();
    const page = c.open ? await c.open(c) : await openOverlay(context, hub, `${c.page}.html${c.query || ''}`, { init: c.init });
    if (!c.open) await untilReceiving(page, hub);
    if (c.act) await c.act(page);
    const shows = describe(c.shows);
    await page.waitForFunction(([s]) => s.every(([sel, want]) => {
      const node = document.querySelector(sel);
      if (!node) return false;
      return typeof want === 'string' ? node.textContent === want : new RegExp(want.source).test(node.textContent);
    }), [shows], { timeout: kStuckMs }).catch(async () => {
      const seen = await page.evaluate((s) => s.map(([sel]) => [sel, document.querySelector(sel)?.textContent ?? null]), shows);
      fail(`${c.name || c.page}: expected ${JSON.stringify(shows)}\n  shown ${JSON.stringify(seen)}`);
    });
    if (c.check) await c.check(page);
    if (!c.opaque) await checkSeeThrough(page, c.page);
    await checkFonts(page, c.page);
    if (c.then) await c.then(page);
    await screenshotOnChecker(page, artefacts, c.name || c.page);
    if (c.after) await c.after(page);
    equal(page.errors, [], `${c.name || c.page}: page errors`);
    await page.close();
  }
}

// The dashboard's previews open each page with ?demo=1: sample content, no errors.
export async function checkDemos(context, hub, names) {
  for (const name of names) {
    const page = await openOverlay(context, hub, `${name}.html?demo=1`);
    await until(page, () => document.body.innerText.trim() !== '', `${name}?demo=1 showing sample content`);
    equal(page.errors, [], `${name}?demo=1: page errors`);
    await page.close();
  }
}
