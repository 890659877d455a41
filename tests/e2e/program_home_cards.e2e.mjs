// The home, Twitch, session and guide cards of the real program's dashboard, driven as a streamer drives them, with
// Twitch as the loopback stand-in (device sign-in, Helix, EventSub): the card shows the device code, opens the
// activation page, goes live once the streamer approves and lists the subscriptions; a follow and a gift arrive
// through EventSub and reach the feed, the home widgets and the running session; going live and offline start and
// record the session in the back end's history; a marker reaches the Twitch recording; a reload connects again by
// itself with the saved sign-in; the stream report, the cheat sheet and the diagnostics read the real commands.
// Runs in a network namespace of its own (the hub's port 4747).
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

import { check, equal, kStuckMs } from './lib/check.mjs';
import { withModules } from './lib/dashboard.mjs';
import { inOwnNetwork } from './lib/own_network.mjs';
import { startPeer } from './lib/peer.mjs';
import { openProgram } from './lib/program_session.mjs';

inOwnNetwork();

const twitch = await startPeer('twitch_peer.mjs', { device: { interval: 1, polls: ['pending'] }, live: null,
  marker_position: 61 });
const session = await openProgram('home-cards-e2e', {
  endpoints: { twitch_oauth: twitch.origin(), twitch_helix: twitch.origin(), twitch_eventsub: twitch.origin('ws') },
});
const page = session.dashboard;
const text = (sel) => page.locator(sel).first().textContent();
const waitText = (sel, want, ms = kStuckMs) => page.waitForFunction(([s, w]) => {
  const el = document.querySelector(s);
  return el && el.textContent === w;
}, [sel, want], { timeout: ms }).catch(async () => { throw new Error(`${sel}: "${await text(sel)}", not "${want}"`); });
const feedHas = (line) => page.waitForFunction((l) => [...document.querySelectorAll('#feed .line .text')]
  .some((e) => e.textContent === l), line, { timeout: kStuckMs }).catch(() => { throw new Error(`feed never said "${line}"`); });
const toastHas = (t) => page.waitForFunction((x) => [...document.querySelectorAll('#toasts .toast')]
  .some((e) => e.textContent === x), t, { timeout: kStuckMs }).catch(() => { throw new Error(`no toast "${t}"`); });
const shown = (sel) => page.locator(sel).first().isVisible();
let passed = false;
try {
  // Signed out: the card stays disconnected; the first-run checklist is open on the home page.
  await page.waitForSelector('#onboard:not([hidden])');
  equal(await text('#ob-count'), '0', 'nothing done yet');
  await page.click('.rnav[data-tab="setup"]');
  await page.waitForSelector('#tw-disconnected:not([hidden])');
  equal(twitch.events.filter((e) => e.event === 'request' && e.path === '/oauth2/device').length, 0, 'no sign-in started by itself');

  // Device-code sign-in from the card.
  await page.click('#connect');
  await waitText('#devcode', 'ABCD-EFGH');
  check(await shown('#tw-pending'), 'pending panel');
  equal(await text('#open-activate'), `Open ${new URL(twitch.origin()).host}/activate ↗`, 'the activation address on the button');
  await page.click('#open-activate');
  await page.waitForFunction(() => true);
  await twitch.send('approve');
  await waitText('#live-login', 'streamer');
  check(await shown('#tw-live'), 'live panel');
  await page.waitForFunction(() => document.querySelectorAll('#subs li').length >= 10, null, { timeout: kStuckMs });
  equal(await page.locator('#subs li.bad').count(), 0, 'every subscription made');
  equal(await page.evaluate(() => document.getElementById('pill-twitch').classList.contains('on')), true, 'pill on');
  await feedHas('authorized as streamer');
  const opened = readFileSync(session.opened, 'utf8').trim().split('\n');
  check(opened.every((u) => u === `${twitch.origin()}/activate?x=1`) && opened.length >= 1, `opened: ${opened}`);
  const device = twitch.events.find((e) => e.event === 'request' && e.path === '/oauth2/device');
  equal(new URLSearchParams(device.body).get('client_id'), 'k8dwz3ntr5ga1qxm9chj2ul6ybe4fo', 'the built-in client id');

  // Going live starts a session on the session page; a follow and a gift are counted from the hub's stream.
  await twitch.send({ notify: { type: 'stream.online', id: 'm-online', event: { type: 'live', started_at: new Date().toISOString() } } });
  await feedHas('● you went live — session started');
  await page.waitForFunction(() => document.querySelector('main.grid').className === 'grid t-session');
  await twitch.send({ notify: { type: 'channel.follow', id: 'm-f1', version: '2',
    event: { user_id: '7', user_login: 'ann', user_name: 'Ann', followed_at: new Date().toISOString() } } });
  await twitch.send({ notify: { type: 'channel.subscription.gift', id: 'm-g1', event: { user_name: 'Gus', user_login: 'gus',
    total: 5, tier: '1000', is_anonymous: false } } });
  await feedHas('⚡ fired follow');
  await feedHas('⚡ fired gift_sub');
  await waitText('#sess-followers', 'Ann');
  await withModules(page, './pages/session/session.js');
  await page.waitForFunction(() => __m.SESS.counts.gift_sub === 5, null, { timeout: kStuckMs });
  const tiles = await page.locator('#sess-tiles .stat b').allTextContents();
  equal([tiles[0], tiles[2]], ['1', '5'], 'a follow and five gifted subs');
  await page.click('.rnav[data-tab="home"]');
  equal(await page.locator('#home-events .name').allTextContents(), ['gift sub', 'follow'], 'last events');
  check((await text('#home-heartbeat')).startsWith('last event: gift sub · '), 'heartbeat');
  equal((await page.locator('#home-session .fig b').allTextContents()).slice(0, 3), ['1', '0', '5'], 'home session widget');

  // A marker reaches the Twitch recording while live.
  await twitch.send({ live: { started_at: new Date(Date.now() - 61000).toISOString(), viewer_count: 17 } });
  await page.fill('#mk-label', ' clutch ');
  await page.click('#mk-add');
  await waitText('#mk-status', 'marked ✓');
  await page.waitForFunction(() => document.querySelectorAll('#mk-list .mk-row').length === 1);
  equal(await page.locator('#mk-list .label').allTextContents(), ['clutch'], 'marker label');
  equal(await page.locator('#mk-list .tag').allTextContents(), ['in VOD'], 'in the recording');
  const markerReq = twitch.events.find((e) => e.event === 'request' && e.path === '/helix/streams/markers');
  equal(JSON.parse(markerReq.body).description, 'clutch', 'marker description');

  // Mute through the real command.
  await page.click('#home-mute');
  await waitText('#home-mute .lb', 'Muted');
  await toastHas('Alert sounds muted');

  // Going offline records the session in the back end's history.
  // Twitch stops reporting the stream too, or the session page's next look at it starts a new session.
  await twitch.send({ live: null });
  await twitch.send({ notify: { type: 'stream.offline', id: 'm-offline', event: {} } });
  await feedHas('○ stream offline — session ended');
  await page.click('.rnav[data-tab="session"]');
  await page.waitForFunction(() => document.querySelectorAll('#hist-rows .hist-row').length === 1, null, { timeout: kStuckMs });
  equal(await text('#hist-rows .figs'), '+1f · 0s · 0b', 'the history row');
  const history = (await session.invoke('get_analytics')).ok;
  equal([history.length, history[0].follow, history[0].gift_sub, history[0].revenue], [1, 1, 5, 12.5], 'stored history');
  await waitText('#sess-uptime', 'not started');  // the session ended

  // The stream report reads the listener's log.
  await page.click('#slog-refresh');
  await page.waitForFunction(() => document.querySelectorAll('#slog-list .log-row').length > 5);
  const report = await page.locator('#slog-summary div').allTextContents();
  check(report[0].startsWith('Last stream — went live '), `summary: ${report[0]}`);
  equal(report[1], 'Events fired: 1 follow · 1 gifted sub', 'fired counts');

  // A reload connects again by itself with the saved sign-in.
  const connections = twitch.events.filter((e) => e.event === 'connection').length;
  await page.reload();
  await page.waitForSelector('#card-golive', { state: 'attached' });
  await page.click('.rnav[data-tab="setup"]');
  await page.waitForSelector('#tw-live:not([hidden])', { timeout: kStuckMs });
  // The page opened after the sign-in: the program's kept link names the login.
  await waitText('#live-login', 'streamer', kStuckMs);
  await session.invoke('stop_twitch');
  await page.waitForSelector('#tw-disconnected:not([hidden])', { timeout: kStuckMs });
  await feedHas('twitch listener stopped');
  await page.reload();
  await page.click('.rnav[data-tab="setup"]');
  await waitText('#live-login', 'streamer', kStuckMs);
  check(twitch.events.filter((e) => e.event === 'connection').length > connections, 'a new EventSub connection');
  equal(twitch.events.filter((e) => e.event === 'request' && e.path === '/oauth2/device').length, 1, 'no second device code');

  // The guide: the cheat sheet from the real command set and the diagnostics.
  await page.click('.rnav[data-tab="guide"]');
  await page.waitForSelector('#guide-cmds > *');
  await page.click('#diag-copy');
  await waitText('#diag-status', 'copied — paste it in Discord');
  const diag = await page.evaluate(() => navigator.clipboard.readText()).catch(() => null);
  if (diag !== null) check(diag.includes('Twitch connected: yes') && diag.includes('overlay server: up'), `diagnostics:\n${diag}`);

  // Switch account forgets the sign-in.
  await page.click('.rnav[data-tab="setup"]');
  await page.click('#switch-acct');
  await page.waitForSelector('#tw-disconnected:not([hidden])');
  await page.waitForFunction(() => !document.getElementById('pill-twitch').classList.contains('on'));
  await page.waitForFunction(async () => (await window.__GLOWCAST__.core.invoke('twitch_has_auth')) === false, null, { timeout: kStuckMs });
  check(!existsSync(join(session.root, 'gc-auth.json')), 'the sign-in record is gone');
  passed = true;
} finally {
  await session.close(passed);
  await twitch.close();
}
console.log('program_home_cards: ok');
