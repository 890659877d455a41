// The live operations cockpit and the setup page's cards in Chromium on a scripted bridge: the cockpit rendered from
// check records (verdicts, badges, readiness, next action, redaction), its refresh coalescing, its OBS actions and
// the controlled test's blocked, declined, unconfirmed and passing paths on a paused clock; the health check, stream
// info with its category search, the import, start-up and hotkeys, the announcement and the stream delay card;
// keyboard use, and a screenshot of each card with data and in its empty or error state.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';

import { check, equal } from './lib/check.mjs';
import { sectionBrowser } from './lib/chromium.mjs';
import { cardShots, keyboardCheck, openCards, runSections, shownCards } from './lib/cards.mjs';
import { serveUi, setHidden, showPage, watchDrawing, withModules } from './lib/dashboard.mjs';

const sourceDir = process.env.GC_SOURCE_DIR;
const binaryDir = process.env.GC_BINARY_DIR;
if (!sourceDir || !binaryDir) throw new Error('GC_SOURCE_DIR and GC_BINARY_DIR must be set');
const artefacts = join(binaryDir, 'e2e-artifacts');
mkdirSync(artefacts, { recursive: true });

const { server, url } = await serveUi(sourceDir);
const context = await sectionBrowser();
const allCalls = [];
const sections = [];
const section = (name, fn) => sections.push({ name, fn });
const open = (opts) => openCards(context, url, allCalls, opts);
// Playwright's clock belongs to a whole browser context: a section that pauses it opens no page on the wall's clock.
const openClocked = (opts) => openCards(context, url, allCalls, { ...opts, clock: true });
const kBuiltIn = 'k8dwz3ntr5ga1qxm9chj2ul6ybe4fo';

const hubStatus = (body, status = 200) => (route) => {
  const u = route.request().url();
  if (u.endsWith('/hub-status')) return route.fulfill({ status, contentType: 'application/json', body: JSON.stringify(body) });
  return route.fulfill({ status: 200, body: 'ok' });
};
const kAnswers = {
  obs_status: { ok: true }, twitch_running: { ok: true }, twitch_has_auth: { ok: true },
  youtube_oauth_status: { ok: { linked: false, configured: true } }, chat_running: { ok: false },
  obs_stream_status: { ok: { outputActive: false, outputReconnecting: false, outputDuration: 0 } },
  obs_replay_status: { ok: { outputActive: false } }, obs_start_stream: { ok: null }, obs_stop_stream: { ok: null },
  obs_start_replay: { ok: null }, obs_stop_replay: { ok: null }, obs_save_replay: { ok: '/clips/r.mkv' },
  obs_ensure_running: { ok: { running: true, launched: false, connected: true } },
  list_alerts: { ok: { alerts: [{ id: 'a' }] } }, tts_running: { ok: false }, get_markers: { ok: [] },
  start_twitch: { ok: null }, get_stream_info: { ok: { title: 'Ranked grind', game_id: '33214', game_name: 'Fortnite' } },
  search_stream_categories: { ok: [] }, update_stream_title: { ok: null }, import_botrix: { ok: null },
  import_streamelements: { ok: null }, autostart_status: { ok: false }, set_autostart: { ok: true },
  set_action_hotkeys: { ok: null }, get_announce: { ok: { enabled: true, discord_webhook: '', discord_webhook_set: true,
    message: 'live! {url}', title: '', mention: '@here' } }, set_announce: { ok: null },
  test_announce: { ok: 'posted to Discord' }, tweet_intent_url: { ok: 'https://x.example/intent?text=live' },
  discord_configured: { ok: false }, open_external: { ok: null },
  get_alert_sync: { ok: { enabled: false, seconds: 0 } }, set_alert_sync: { ok: null },
  detect_stream_delay: { ok: { obs_found: true, obs_enabled: true, obs_sec: 5, obs_profile: 'Main', twitch_connected: true,
    twitch_sec: 0, twitch_note: '', total_sec: 5 } },
  read_session_log: { ok: [] }, get_analytics: { ok: [] },
};
const kHealthy = { ok: true, clients: 2, droppedFrames: 0, maxQueuedFrames: 0 };
const kNoBrowser = "this OBS has no browser source; OBS from Flatpak or the OBS project's own packages has it";
const kNoBrowserSentence = "This OBS can't show overlays because it has no browser source: install OBS from Flatpak or "
  + "the OBS project's own packages, then run Set up OBS for me again.";
const lastArgs = async (d, cmd) => (await d.calls(cmd)).at(-1)?.args;
const state = (d, id) => d.page.evaluate((x) => { const el = document.getElementById(x); return [el.getAttribute('data-state'), el.textContent]; }, id);

// A check record as readControlCenter builds it; `over` replaces fields.
const record = (over = {}) => ({ checkedAt: 0, hub: true, hubStatus: kHealthy, hubError: '', obs: true, obsError: '',
  twitchListener: true, twitchListenerError: '', twitchAuth: true, twitchAuthError: '', youtube: { linked: false, configured: true },
  youtubeError: '', chat: { twitch: false, kick: false, youtube: false, tiktok: false },
  chatErrors: { twitch: '', kick: '', youtube: '', tiktok: '' },
  obsStream: { outputActive: false, outputReconnecting: false }, obsStreamError: '', obsReplay: { outputActive: true }, obsReplayError: '',
  ...over });

section('cockpit: the view of a check record, rule by rule', async () => {
  const d = await open({ answers: kAnswers, tab: 'home', hub: hubStatus(kHealthy) });
  await withModules(d.page, './pages/home/cockpit.js');
  const view = (rec, memory = {}) => d.page.evaluate(([r, m]) => {
    const { PLATFORM_LAST_STATUS, controlView } = __m;
    for (const k of Object.keys(PLATFORM_LAST_STATUS)) delete PLATFORM_LAST_STATUS[k];
    Object.assign(PLATFORM_LAST_STATUS, m);
    const v = controlView(r, 10000);
    return { overall: v.overall, badges: v.badges, next: v.next, rows: v.rows, obsAction: v.obsAction, replayAction: v.replayAction,
      states: Object.fromEntries(Object.entries(v.states).map(([k, s]) => [k, [s.state, s.label, s.detail]])) };
  }, [rec, memory]);
  // [name, record, memory, overall [state, text], next [state, text]]
  const cases = [
    ['hub unreadable', record({ hub: null, hubStatus: null, hubError: 'overlay hub request timed out' }), {},
      ['unknown', 'Hub status unknown'], ['unknown', 'Refresh the check to read the local overlay hub before changing anything else.']],
    ['hub 503', record({ hub: false, hubStatus: null, hubError: 'HTTP 503' }), {},
      ['offline', 'Hub needs attention'], ['offline', 'Restore the local overlay hub first; browser sources and live overlay updates depend on it.']],
    ['OBS closed', record({ obs: false, obsStream: null, obsReplay: null }), {},
      ['needs', 'Connect OBS to control the encoder'], ['needs', 'Connect OBS if you want Glowcast to control the encoder, replay buffer, or stream state.']],
    ['OBS unread', record({ obs: null, obsError: 'obs_status timed out', obsStream: null, obsReplay: null }), {},
      ['unknown', 'OBS status unknown'], ['unknown', 'Refresh the check or reconnect OBS so the local encoder state can be read.']],
    ['nothing active', record({ twitchListener: false, twitchAuth: false }), {},
      ['needs', 'Connect a platform activity path'], ['needs', 'Connect one platform activity path in Unified chat; OBS alone does not confirm that a destination is receiving the broadcast.']],
    ['nothing active, one unread', record({ twitchListener: false, twitchAuth: false, chat: { twitch: false, kick: null, youtube: false, tiktok: false },
      chatErrors: { twitch: '', kick: '', youtube: '', tiktok: '' } }), {},
    ['unknown', 'Platform status needs a refresh'], ['needs', 'Connect one platform activity path in Unified chat; OBS alone does not confirm that a destination is receiving the broadcast.']],
    ['Twitch closed', record(), { twitch: { kind: 'status', text: 'EventSub socket closed (4003)', at: 9000 } },
      ['warn', 'Platform connection needs attention'], ['warn', 'Twitch is connected but needs attention. Reconnect or retry it before relying on this destination during a broadcast.']],
    ['live', record({ obsStream: { outputActive: true, outputReconnecting: false, outputDuration: 61000 } }), {},
      ['live', 'OBS reports live locally'], ['warn', 'OBS reports a local live output. Check the destination dashboard now; this panel cannot claim platform acceptance.']],
    ['reconnecting', record({ obsStream: { outputActive: true, outputReconnecting: true } }), {},
      ['warn', 'OBS output is active — stream not confirmed'], ['ready', 'Local pieces are connected. Run a short real test when you are ready, then verify the destination accepted it.']],
    ['OBS without browser sources', record({ obsBrowser: false }), {},
      ['needs', "OBS can't show your overlays"], ['needs', kNoBrowserSentence]],
    ['replay stopped', record({ obsReplay: { outputActive: false } }), {},
      ['ready', 'Ready for a controlled stream test'], ['needs', 'Start Replay Buffer if you want clips during the stream; otherwise the local cockpit is ready for a controlled test.']],
    ['ready', record(), {}, ['ready', 'Ready for a controlled stream test'],
      ['ready', 'Local pieces are connected. Run a short real test when you are ready, then verify the destination accepted it.']],
  ];
  for (const [name, rec, memory, overall, next] of cases) {
    const v = await view(rec, memory);
    equal(v.overall.slice(0, 2), overall, `${name}: overall`);
    equal(v.next.slice(0, 2), next, `${name}: next action`);
  }
  // The stream going offline is no connection problem, though its kind holds the word.
  equal((await view(record(), { twitch: { kind: 'stream_offline', text: 'stream_offline', at: 9000 } })).states.twitch[0], 'ready',
    'an offline stream');
  const closed = await view(record(), { twitch: { kind: 'status', text: 'EventSub socket closed (4003)', at: 9000 } });
  equal(closed.states.twitch, ['warn', 'Needs attention',
    'Last update: EventSub socket closed (4003) Reconnect or retry Twitch before relying on this path.'], 'Twitch needs attention');
  equal(closed.next[2], 'Verify destination', 'next-action label');
  // The listener's own connection reports decide what Twitch is called: connected, reconnecting, sign in again.
  const linked = async (link, text) => (await view(record(), { twitch: { kind: 'connection', link, text, at: 9000 } }))
    .states.twitch.slice(0, 2);
  equal(await linked('connected', 'connected — 10 subscriptions enabled'), ['ready', 'Connected'], 'connected');
  equal(await linked('reconnecting', 'connection lost: reset'), ['warn', 'Reconnecting'], 'reconnecting');
  equal(await linked('sign in again', 'Twitch refused the saved sign-in — sign in again'), ['warn', 'Sign in again'],
    'sign in again');
  // Badges: hub counts, dropped and queued frames, OBS, replay, chat.
  const badges = [
    [{ ok: true, clients: 0, droppedFrames: 0, maxQueuedFrames: 0 }, ['ready', 'Hub · online · no overlays']],
    [{ ok: true, clients: 1, droppedFrames: 0, maxQueuedFrames: 0 }, ['ready', 'Hub · online · 1 overlay']],
    [{ ok: true, clients: 2, droppedFrames: 3, maxQueuedFrames: 9 }, ['warn', 'Hub · 2 overlays · 3 dropped']],
    [{ ok: true, clients: 2, droppedFrames: 0, maxQueuedFrames: 4 }, ['warn', 'Hub · 2 overlays · 4 queued']],
    [{ ok: true }, ['ready', 'Hub · online · overlay count unknown']],
    [null, ['ready', 'Hub · online']],
  ];
  for (const [status, want] of badges) equal((await view(record({ hubStatus: status }))).badges.hub, want, `hub badge ${JSON.stringify(status)}`);
  const dropped = await view(record({ hubStatus: { ok: true, clients: 2, droppedFrames: 3, maxQueuedFrames: 0 } }));
  equal(dropped.rows[0], ['warn', 'Overlay hub', 'Local overlay routes are serving, but the hub has dropped 3 slow-client frames; check the affected browser source.'], 'hub row');
  const hub503 = await view(record({ hub: false, hubStatus: null, hubError: 'HTTP 503' }));
  equal([hub503.badges.hub, hub503.rows[0]], [['offline', 'Hub · offline'], ['offline', 'Overlay hub', 'The local route did not respond: HTTP 503']], '503');
  const ready = await view(record());
  equal(ready.badges, { hub: ['ready', 'Hub · online · 2 overlays'], obs: ['ready', 'OBS · connected'], replay: ['ready', 'Replay · running'],
    chat: ['needs', 'Chat · none active'] }, 'ready badges: the listener alone is no chat');
  const chatting = await view(record({ chat: { twitch: true, kick: false, youtube: true, tiktok: false } }));
  equal(chatting.badges.chat, ['ready', 'Chat · 2 active'], 'the chat badge counts the feeds that run');
  equal([ready.obsAction, ready.replayAction], ['Start stream in OBS', 'Stop replay buffer'], 'button texts');
  const off = await view(record({ obs: false, obsStream: null, obsReplay: null, twitchListener: false, twitchAuth: false }));
  equal([off.badges.obs, off.badges.replay, off.badges.chat, off.obsAction, off.replayAction],
    [['needs', 'OBS · connect'], ['needs', 'Replay · connect OBS'], ['needs', 'Chat · none active'], 'Connect OBS', 'Connect OBS for replay'], 'off badges');
  equal(off.rows.map((r) => r[0]), ['ready', 'needs', 'info', 'needs', 'info'], 'readiness states');
  equal(off.states.twitch.slice(0, 2), ['needs', 'Needs setup'], 'Twitch needs setup');
  const saved = await view(record({ twitchListener: false }));
  equal(saved.states.twitch, ['saved', 'Saved login', 'Your Twitch login is saved, but the listener is not running yet.'], 'saved login');
  const yt = await view(record({ youtube: { linked: false, configured: false } }));
  equal(yt.states.youtube.slice(0, 2), ['needs', 'Needs client setup'], 'YouTube without a client');
  await d.done();
});

section('cockpit: redaction, signal ages, the rendered card, its buttons', async () => {
  const d = await open({ answers: { ...kAnswers, obs_replay_status: { ok: { outputActive: true } } }, tab: 'home', hub: hubStatus(kHealthy) });
  const p = d.page;
  await withModules(p, './pages/home/cockpit.js');
  const cases = [
    ['helix: access_token=abc123def refused', 'helix: access_token=[redacted] refused'],
    ['Authorization: Bearer abc.def ghi', 'Authorization=[redacted] ghi'],
    ['refresh-token = r1; client secret:s2, ok', 'refresh-token=[redacted]; client secret=[redacted], ok'],
    ['google said ya29.a0AfH6SM-x_y~z. then', 'google said [token redacted] then'],
    ['  two\n\tlines  ', 'two lines'],
    ['', 'fallback'],
    ['x'.repeat(300), `${'x'.repeat(177)}…`],
  ];
  for (const [input, want] of cases) equal(await p.evaluate((t) => __m.controlErrorText(t, 'fallback'), input), want, `redact ${input.slice(0, 30)}`);
  equal(await p.evaluate(() => [0, 4999, 5000, 59000, 60000, 3599999, 3600000].map((a) => __m.signalAgeText(1e9 - a, 1e9))),
    ['just now', 'just now', '5s ago', '59s ago', '1m ago', '60m ago', '1h ago'], 'ages');
  equal(await p.evaluate(() => __m.signalAgeText(0)), '', 'no time');

  await d.until(async () => (await state(d, 'cc-overall'))[1] === 'Ready for a controlled stream test', 'first read');
  equal(await state(d, 'cc-hub'), ['ready', 'Hub · online · 2 overlays'], 'hub badge');
  equal(await d.text('#cc-twitch-meta'), 'official chat/events · awaiting first signal', 'Twitch meta');
  await d.emit('listener', { kind: 'connection', state: 'connected', text: 'connected — 10 subscriptions enabled, keepalive every 10s' });
  await d.until(async () => (await d.text('#cc-twitch-meta')) === 'official chat/events · last API check just now', 'meta once connected');
  check((await d.text('#cc-last-checked')).startsWith('Last checked '), 'last checked');
  equal(await p.evaluate(() => [...document.querySelectorAll('#cc-test-platform option')].map((o) => [o.value, o.textContent, o.disabled])),
    [['auto', 'Any active destination (Twitch)', false], ['twitch', 'Twitch — connected', false], ['youtube', 'YouTube — not connected', true],
      ['kick', 'Kick — not connected', true], ['tiktok', 'TikTok — not connected', true]], 'destination choices');
  equal(await p.locator('#cc-readiness-list li').count(), 5, 'readiness rows');
  // Save a clip; a stopped buffer refuses with a toast.
  await p.click('#cc-replay-save');
  await d.until(async () => (await d.toasts()).includes('Replay clip saved to /clips/r.mkv'), 'clip saved');
  // Start the stream (confirmed), then stop the Replay Buffer (declined, nothing sent).
  p.once('dialog', (dlg) => dlg.accept());
  await p.click('#cc-obs-action');
  await d.until(async () => (await d.calls('obs_start_stream')).length === 1, 'stream started');
  await d.until(async () => (await d.toasts()).includes('OBS stream started'), 'start toast');
  p.once('dialog', (dlg) => dlg.dismiss());
  await p.click('#cc-replay-action');
  await d.settle();
  equal((await d.calls('obs_stop_replay')).length, 0, 'declined: nothing sent');
  // A refused start shows the back end's text, redacted.
  await p.evaluate(() => { window.__mock.answers.obs_start_stream = { err: 'StartStream failed: authorization: hunter2' }; });
  p.once('dialog', (dlg) => dlg.accept());
  await p.click('#cc-obs-action');
  await d.until(async () => (await d.toasts()).includes('StartStream failed: authorization=[redacted]'), 'refusal toast');
  // Without OBS the button starts it through the shared call and jumps to the Add to OBS card.
  await p.evaluate(() => { window.__mock.answers.obs_status = { ok: false }; });
  await p.click('#cc-refresh');
  await d.until(async () => (await d.text('#cc-obs-action')) === 'Connect OBS', 'connect button');
  check(await p.locator('#cc-replay-action').isDisabled() && await p.locator('#cc-replay-save').isDisabled(), 'replay buttons off');
  const ensured = (await d.calls('obs_ensure_running')).length;  // the OBS card starts OBS on its own too
  await p.click('#cc-obs-action');
  await d.until(async () => (await d.calls('obs_ensure_running')).length === ensured + 1, 'ensure running');
  await d.until(async () => (await p.evaluate(() => document.querySelector('main.grid').className)) === 'grid t-setup', 'jump to setup');
  await showPage(p, 'home');
  await p.click('#cc-twitch-action');
  equal(await p.evaluate(() => document.querySelector('main.grid').className), 'grid t-setup', 'Twitch card jump');
  await d.done();

  const down = await open({ answers: kAnswers, tab: 'home', hub: hubStatus({ ok: false }, 503) });
  await down.until(async () => (await state(down, 'cc-overall'))[1] === 'Hub needs attention', 'hub 503');
  equal(await state(down, 'cc-hub'), ['offline', 'Hub · offline'], 'offline badge');
  equal(await down.text('#cc-readiness-list li div span'), 'The local route did not respond: HTTP 503', 'hub row');
  await down.done();
});

section('cockpit: refreshes coalesce while one runs, on a paused clock', async () => {
  // Without OBS: the OBS card's status poll every five seconds would queue refreshes of its own.
  const d = await openClocked({ answers: { ...kAnswers, obs_status: { ok: false },
    obs_ensure_running: { ok: { running: false, launched: false, connected: false } } }, tab: 'home', hub: hubStatus(kHealthy) });
  const p = d.page;
  await withModules(p, './pages/home/cockpit.js');
  await d.until(async () => (await state(d, 'cc-overall'))[1] !== 'Checking', 'first read');
  // Reads the page queued at its start (a hub frame, the tab) are over before the manual one.
  await d.until(() => p.evaluate(() => !__m.CONTROL_CENTER.refreshing && !__m.CONTROL_CENTER.timer), 'page start reads done');
  // From here the page's timers run only as far as the test moves its clock.
  await p.clock.pauseAt(await p.evaluate(() => Date.now() + 1000));
  await p.evaluate(() => {
    window.__reads = [];
    const real = __m.CONTROL_CENTER.read;
    __m.CONTROL_CENTER.read = () => new Promise((resolve) => window.__reads.push(() => real().then(resolve)));
  });
  await p.evaluate(() => { __m.refreshControlCenter({ manual: true }); });
  equal(await p.evaluate(() => [document.getElementById('cc-refresh').getAttribute('aria-busy'),
    document.getElementById('cc-refresh').classList.contains('is-refreshing')]), ['true', true], 'busy look on a manual refresh');
  await p.evaluate(() => { for (let i = 0; i < 5; i++) __m.refreshControlCenter(); __m.queueControlCenterRefresh(10); });
  await p.clock.runFor(300);
  equal(await p.evaluate(() => window.__reads.length), 1, 'one read while one runs');
  await p.evaluate(() => window.__reads[0]());
  // The follow-up waits 60 ms after the read that ran.
  await d.until(() => p.evaluate(() => !__m.CONTROL_CENTER.refreshing && __m.CONTROL_CENTER.timer !== null), 'a follow-up queued');
  await p.clock.runFor(59);
  equal(await p.evaluate(() => window.__reads.length), 1, 'the follow-up waits');
  await p.clock.runFor(1);
  equal(await p.evaluate(() => window.__reads.length), 2, 'one follow-up read');
  await p.evaluate(() => window.__reads[1]());
  await d.until(() => p.evaluate(() => !__m.CONTROL_CENTER.refreshing), 'the follow-up read done');
  await p.clock.runFor(5000);
  equal(await p.evaluate(() => window.__reads.length), 2, 'and no more');
  equal(await p.evaluate(() => document.getElementById('cc-refresh').hasAttribute('aria-busy')), false, 'busy look gone');
  // Events queue a refresh 220 ms on; several in a row make one.
  await p.evaluate(() => { window.__count = 0; __m.CONTROL_CENTER.read = () => { window.__count += 1; return Promise.resolve(__m.CONTROL_CENTER.data); }; });
  await p.evaluate(() => { for (let i = 0; i < 4; i++) window.__mock.emit('listener', { kind: 'status', text: `tick ${i}` }); });
  await p.clock.runFor(219);
  equal(await p.evaluate(() => window.__count), 0, 'not before its time');
  await p.clock.runFor(1);
  equal(await p.evaluate(() => window.__count), 1, 'one refresh for four events');
  await p.clock.runFor(5000);
  equal(await p.evaluate(() => window.__count), 1, 'debounced');
  await p.clock.resume();  // a page closed with its clock paused takes the browser with it
  await d.done();
});

section('cockpit hidden: events read nothing while the dashboard is hidden, one read when it shows again', async () => {
  const d = await openClocked({ answers: { ...kAnswers, obs_status: { ok: false },
    obs_ensure_running: { ok: { running: false, launched: false, connected: false } } }, tab: 'home', hub: hubStatus(kHealthy) });
  const p = d.page;
  await withModules(p, './pages/home/cockpit.js');
  await d.until(async () => (await state(d, 'cc-overall'))[1] !== 'Checking', 'first read');
  await d.until(() => p.evaluate(() => !__m.CONTROL_CENTER.refreshing && !__m.CONTROL_CENTER.timer), 'page start reads done');
  await p.clock.pauseAt(await p.evaluate(() => Date.now() + 1000));
  await p.evaluate(() => {
    window.__reads = 0;
    const real = __m.CONTROL_CENTER.read;
    __m.CONTROL_CENTER.read = () => { window.__reads += 1; return real(); };
  });
  const reads = () => p.evaluate(() => window.__reads);
  const before = [await d.text('#cc-last-checked'), await state(d, 'cc-twitch-status')];
  // One refresh queued while shown, hidden before its time comes; more events while hidden.
  await p.evaluate(() => window.__mock.emit('listener', { kind: 'status', text: 'tick' }));
  await setHidden(p, true);
  const drawn = await watchDrawing(p, '#control-center');
  await p.evaluate(() => {
    for (let i = 0; i < 4; i++) window.__mock.emit('listener', { kind: 'status', text: `tick ${i}` });
    window.__mock.emit('hub', { kind: 'running' });
    window.__mock.answers.twitch_running = { ok: false };
  });
  await p.clock.runFor(5000);
  equal([await reads(), await drawn()], [0, 0], 'nothing read or drawn while hidden');
  await setHidden(p, false);
  await d.until(async () => (await reads()) === 1 && !(await p.evaluate(() => __m.CONTROL_CENTER.refreshing)), 'one read when shown');
  const after = [await d.text('#cc-last-checked'), await state(d, 'cc-twitch-status')];
  check(after[0] !== before[0] && after[1][0] !== before[1][0], `the current state drawn: ${JSON.stringify([before, after])}`);
  await p.clock.runFor(5000);
  equal(await reads(), 1, 'and no other read for the events of the hidden time');
  await p.clock.resume();  // a page closed with its clock paused takes the browser with it
  await d.done();
});

section('cockpit: the controlled test on a paused clock', async () => {
  // Blocked: Twitch is the only destination and its last status speaks of a closed connection.
  const b = await openClocked({ answers: kAnswers, tab: 'home', hub: hubStatus(kHealthy) });
  await b.page.clock.runFor(500);
  await b.emit('listener', { kind: 'status', text: 'EventSub connection closed' });
  await b.page.clock.runFor(500);
  await b.page.click('#cc-controlled-test');
  await b.page.clock.runFor(500);
  await b.until(async () => (await b.text('#cc-test-title')) === 'Test not started', 'blocked');
  equal(await b.text('#cc-test-result'), 'Twitch is connected but needs attention first. Reconnect it, refresh status, then try again.', 'blocked result');
  equal((await b.calls('obs_start_stream')).length, 0, 'nothing started');
  await b.done();

  // Declined.
  const n = await openClocked({ answers: kAnswers, tab: 'home', hub: hubStatus(kHealthy) });
  await n.page.clock.runFor(500);
  n.page.once('dialog', (dlg) => dlg.dismiss());
  await n.page.click('#cc-controlled-test');
  await n.page.clock.runFor(500);
  await n.until(async () => (await n.text('#cc-test-result')) === 'No broadcast was changed.', 'declined');
  equal([await state(n, 'cc-test-state'), (await n.calls('obs_start_stream')).length], [['info', 'Manual check'], 0], 'declined state');
  await n.done();

  // Unconfirmed: OBS never reports an output within 12 seconds.
  const u = await openClocked({ answers: kAnswers, tab: 'home', hub: hubStatus(kHealthy) });
  await u.page.clock.runFor(500);
  u.page.once('dialog', (dlg) => dlg.accept());
  await u.page.click('#cc-controlled-test');
  await u.page.clock.runFor(200);
  await u.until(async () => (await u.text('#cc-test-title')) === 'Checking Twitch', 'checking');
  check(await u.page.locator('#cc-controlled-test').isDisabled(), 'no second test meanwhile');
  equal(await u.text('#cc-controlled-test'), 'Running controlled test…', 'running label');
  for (let i = 0; i < 20; i++) await u.page.clock.runFor(750);
  await u.until(async () => (await u.text('#cc-test-title')) === 'Local test needs attention', 'unconfirmed');
  equal((await u.page.locator('#cc-test-steps li span').allTextContents())[3], 'OBS did not confirm a local stream output within 12 seconds.', 'output step');
  const polls = (await u.calls('obs_stream_status')).length;
  check(polls >= 10, `polled ${polls} times`);
  equal(await u.text('#cc-test-result'), 'The stream was requested, but OBS did not provide a local confirmation in time. Do not treat the destination as live yet.', 'result');
  await u.done();

  // Passed: OBS confirms the output; the end button shows and ends the test.
  const ok = await openClocked({ answers: kAnswers, tab: 'home', hub: hubStatus(kHealthy) });
  await ok.page.clock.runFor(500);
  await ok.page.evaluate(() => { window.__mock.answers.obs_start_stream = { ok: null }; });
  ok.page.once('dialog', (dlg) => dlg.accept());
  await ok.page.click('#cc-controlled-test');
  await ok.page.clock.runFor(100);
  await ok.page.evaluate(() => { window.__mock.answers.obs_stream_status = { ok: { outputActive: true, outputReconnecting: false } }; });
  for (let i = 0; i < 3; i++) await ok.page.clock.runFor(750);
  await ok.until(async () => (await ok.text('#cc-test-title')) === 'Local test passed', 'passed');
  equal(await ok.text('#cc-test-result'), 'OBS confirmed the local output for Twitch. Now verify that Twitch accepted it on its own dashboard; that is the remaining human proof.', 'passed result');
  check(await ok.page.locator('#cc-test-end').isVisible(), 'end button shown');
  ok.page.once('dialog', (dlg) => dlg.accept());
  await ok.page.click('#cc-test-end');
  await ok.page.clock.runFor(100);
  await ok.until(async () => (await ok.calls('obs_stop_stream')).length === 1, 'ended');
  // A refused start.
  await ok.page.evaluate(() => {
    window.__mock.answers.obs_stream_status = { ok: { outputActive: false } };
    window.__mock.answers.obs_start_stream = { err: 'OBS is not ready' };
  });
  ok.page.once('dialog', (dlg) => dlg.accept());
  await ok.page.click('#cc-controlled-test');
  await ok.page.clock.runFor(500);
  await ok.until(async () => (await ok.text('#cc-test-title')) === 'Test could not start', 'refused start');
  equal(await ok.text('#cc-test-result'), 'OBS is not ready', 'refusal text');
  await ok.done();
});

section('health check: all passing collapses, hub down and OBS closed, the chat names', async () => {
  const all = { ...kAnswers, chat_running: { ok: true } };
  const d = await open({ answers: all, tab: 'setup', hub: hubStatus(kHealthy) });
  await d.page.click('#health-run');
  await d.until(async () => (await d.text('#health-status')) === 'local setup ready — manual test next ✓', 'all passing');
  equal(await d.texts('#health-list .health-row b'), ["Everything's wired locally — do a manual test before going live"], 'one row');
  equal(await d.page.evaluate(() => document.getElementById('health-status').className), 'hint ok', 'ok hint');
  equal((await d.calls('chat_running')).slice(-4).map((c) => c.args.platform), ['twitch', 'kick', 'youtube', 'tiktok'], 'platform order');
  await d.done();

  const bad = await open({ answers: { ...kAnswers, obs_status: { ok: false }, list_alerts: { ok: { alerts: [1, 2, 3] } },
    chat_running: { ok: false } }, tab: 'setup', hub: (route) => route.abort('connectionrefused') });
  const p = bad.page;
  await p.click('#health-run');
  await bad.until(async () => (await bad.text('#health-status')) === '1/4 ready', 'ready count');
  equal(await bad.texts('#health-list .health-row b'), ['Overlay server running', 'Alerts set up (3)', 'OBS connected', 'Chat platform connected',
    'Unified chat', 'Voice engine'], 'rows without an OBS output row');
  equal(await p.evaluate(() => [...document.querySelectorAll('#health-list .health-row')].map((r) => r.className.replace('health-row ', ''))),
    ['bad', 'ok', 'warn', 'bad', 'info', 'info'], 'row classes');
  equal(await bad.texts('#health-list .health-row .icon'), ['✗', '✓', '✗', '✗', '•', '•'], 'icons');
  equal(await p.locator('#health-list button').count(), 2, 'fix buttons for OBS and chat');
  await p.locator('#health-list .health-row.warn button').click();
  await bad.settle();
  equal(await p.evaluate(() => document.getElementById('card-obs').classList.contains('gc-flash')), true, 'fix flashes the OBS card');
  await bad.done();

  const live = await open({ answers: { ...kAnswers, chat_running: { ok: true }, obs_stream_status: { err: 'request timed out' } },
    tab: 'setup', hub: (route) => route.fulfill({ status: 500, body: 'x' }) });
  await live.page.click('#health-run');
  await live.until(async () => (await live.text('#health-status')) === '3/4 ready', 'three ready');
  const hints = await live.page.evaluate(() => Object.fromEntries([...document.querySelectorAll('#health-list .health-row')]
    .map((r) => [r.querySelector('b').textContent, r.querySelector('.hint')?.textContent ?? ''])));
  equal([hints['Chat platform connected'], hints['Unified chat'], hints['OBS output']],
    ['Twitch, Kick, YouTube, TikTok chat is running — local event ingestion is ready', 'Twitch, Kick, YouTube, TikTok are feeding the shared chat bus',
      'OBS is connected; local output state is unavailable'], 'names, "are" for several, an unread output');
  await live.done();

  // OBS connected, but built without browser sources: no tick for OBS, the row says why and what to do.
  const plain = await open({ answers: { ...kAnswers, chat_running: { ok: true }, obs_browser_source_health: { err: kNoBrowser, kind: 'unsupported' } },
    tab: 'setup', hub: hubStatus(kHealthy) });
  await plain.page.click('#health-run');
  await plain.until(async () => (await plain.text('#health-status')) === '3/4 ready', 'OBS does not pass');
  const row = await plain.page.evaluate(() => [...document.querySelectorAll('#health-list .health-row')].map((r) => [r.className,
    r.querySelector('.icon').textContent, r.querySelector('b').textContent, r.querySelector('.hint')?.textContent ?? '',
    !!r.querySelector('button')]).find((r) => r[2].startsWith('OBS')));
  equal(row, ['health-row warn', '✗', 'OBS browser sources', kNoBrowserSentence, true], 'the OBS row');
  await plain.done();
});

section('stream info: prefill once, category search debounce, save', async () => {
  const results = [{ id: '1', name: 'Chess', box_art_url: 'https://static.example/{width}x{height}.jpg' },
    ...Array.from({ length: 9 }, (_, i) => ({ id: `g${i}`, name: `<b>Game ${i}</b>`, box_art_url: 'javascript:alert(1)' }))];
  const d = await openClocked({ answers: { ...kAnswers, twitch_running: { ok: false }, search_stream_categories: { ok: results } }, tab: 'setup' });
  const p = d.page;
  await p.clock.runFor(200);
  equal(await d.text('#si-offline'), 'Connect Twitch first (above) to edit your title & category.', 'offline hint');
  check(!(await p.locator('#si-form').isVisible()), 'no form offline');
  await d.emit('listener', { kind: 'authorized', login: 'me' });
  await p.clock.runFor(50);
  await d.until(async () => (await p.inputValue('#si-title')) === 'Ranked grind', 'prefilled');
  equal(await d.text('#si-cat-name'), 'Fortnite', 'category name');
  await d.emit('listener', { kind: 'stopped' });
  await d.emit('listener', { kind: 'authorized', login: 'me' });
  await p.clock.runFor(50);
  equal((await d.calls('get_stream_info')).length, 1, 'prefilled once per page load');
  equal(await d.text('#si-status'), '', 'no complaint after a read');
  await p.fill('#si-title', '  New title  ');
  await p.click('#si-save');
  await p.clock.runFor(50);
  await d.until(async () => (await d.text('#si-status')) === 'Saved to Twitch.', 'saved');
  equal(await lastArgs(d, 'update_stream_title'), { title: 'New title', gameId: '33214' }, 'the remembered category');
  // One character never searches; four quick keys search once, 300 ms after the last (the page's time paused).
  await p.clock.pauseAt(Date.now() + 60000);
  await p.type('#si-cat-search', 'c');
  await p.clock.runFor(1000);
  equal((await d.calls('search_stream_categories')).length, 0, 'one character');
  await p.fill('#si-cat-search', '');
  for (const ch of 'ches') { await p.type('#si-cat-search', ch); await p.clock.runFor(100); }
  equal((await d.calls('search_stream_categories')).length, 0, 'not while typing');
  await p.clock.runFor(250);
  await d.until(async () => (await d.calls('search_stream_categories')).length === 1, 'one search');
  equal(await lastArgs(d, 'search_stream_categories'), { query: 'ches' }, 'query');
  await p.clock.resume();
  await d.until(async () => (await p.locator('#si-results .si-result').count()) === 8, 'at most eight');
  equal(await p.evaluate(() => [...document.querySelectorAll('#si-results img')].map((i) => i.getAttribute('src'))).then((s) => s.slice(0, 2)),
    ['https://static.example/36x48.jpg', null], 'box art, never a script address');
  equal((await d.texts('#si-results .si-result span'))[1], '<b>Game 0</b>', 'names as text');
  await p.locator('#si-results .si-result').first().click();
  equal([await d.text('#si-cat-name'), await p.inputValue('#si-cat-search'), await p.locator('#si-results').isVisible()], ['Chess', '', false], 'chosen');
  await p.evaluate(() => { window.__mock.answers.update_stream_title = { err: 'missing scope channel:manage:broadcast' }; });
  await p.click('#si-save');
  await p.clock.runFor(50);
  await d.until(async () => (await d.text('#si-status')) === 'missing scope channel:manage:broadcast', 'refusal');
  equal(await lastArgs(d, 'update_stream_title'), { title: 'New title', gameId: '1' }, 'the chosen category');
  await d.done();
  // Twitch refuses the read: the card says so rather than showing empty fields as the channel's own.
  const refused = await open({ answers: { ...kAnswers, twitch_running: { ok: true },
    get_stream_info: { err: 'Twitch refused: missing scope' } }, tab: 'setup' });
  await refused.until(async () => (await refused.text('#si-status')) ===
    "Couldn't read the channel's title and category: Twitch refused: missing scope", 'the refused read said');
  await refused.done();
});

section('import, start-up and hotkeys', async () => {
  const d = await open({ answers: { ...kAnswers, set_autostart: { err: 'registry locked' } }, tab: 'setup',
    storage: { 'gc.act.hk.mute': 'Control+Shift+KeyM', 'gc.act.hk.clip': 'F9' } });
  const p = d.page;
  await d.until(async () => (await d.calls('set_action_hotkeys')).length === 1, 'stored hotkeys applied at start');
  equal(await lastArgs(d, 'set_action_hotkeys'), { mute: 'Control+Shift+KeyM', replay: null, clip: 'F9', panic: null, marker: null, skiptts: null },
    'applied');
  equal([await d.text('#hk-mute'), await d.text('#hk-clip'), await d.text('#hk-replay')],
    ['Panic-mute alerts: Ctrl+Shift+M', 'Save replay clip: F9', 'not set'], 'buttons');
  await p.click('#hk-mute-clear');
  await d.settle();
  equal(await lastArgs(d, 'set_action_hotkeys'), { mute: null, replay: null, clip: 'F9', panic: null, marker: null, skiptts: null }, 'cleared');
  equal(await p.evaluate(() => localStorage.getItem('gc.act.hk.mute')), null, 'key removed');
  await p.click('#hk-marker');
  await p.keyboard.press('Control+Alt+KeyK');
  await d.settle();
  equal((await lastArgs(d, 'set_action_hotkeys')).marker, 'Control+Alt+KeyK', 'captured');
  equal(await d.text('#hk-marker'), 'Mark a moment: Ctrl+Alt+K', 'display form');
  // Capturing twice over: Escape gives the button back its text, and a combination is taken and saved once.
  await p.click('#hk-marker');
  await p.click('#hk-marker');
  await p.keyboard.press('Escape');
  equal(await d.text('#hk-marker'), 'Mark a moment: Ctrl+Alt+K', 'Escape after capturing twice');
  const saves = (await d.calls('set_action_hotkeys')).length;
  await p.click('#hk-marker');
  await p.click('#hk-marker');
  await p.keyboard.press('Control+Shift+Digit9');
  await d.settle();
  equal((await d.calls('set_action_hotkeys')).length, saves + 1, 'one save for one combination');
  equal(await d.text('#hk-marker'), 'Mark a moment: Ctrl+Shift+(', 'the new combination');
  // A capture on another button ends the first one, whose button reads as before.
  await p.click('#hk-skiptts');
  await p.click('#hk-panic');
  equal(await d.text('#hk-skiptts'), 'not set', 'the abandoned capture\'s button');
  await p.keyboard.press('Escape');
  equal(await d.text('#hk-panic'), 'not set', 'Escape on the second capture');
  // After a reload the stored combination reads the same way.
  await p.reload();
  await d.until(async () => (await d.text('#hk-marker')) === 'Mark a moment: Ctrl+Shift+(', 'the combination after a reload');
  await p.evaluate(() => { window.__mock.answers.set_action_hotkeys = { err: 'Ctrl+Alt+K is taken' }; });
  await p.click('#hk-replay');
  await p.keyboard.press('F8');
  await d.until(async () => (await d.toasts()).includes('Hotkey error: Ctrl+Alt+K is taken'), 'hotkey refusal');
  // Auto-start: a refusal flips the box back.
  await p.click('#autostart-toggle');
  await d.until(async () => (await d.toasts()).includes('registry locked'), 'refusal');
  equal(await p.isChecked('#autostart-toggle'), false, 'flipped back');
  await p.evaluate(() => { window.__mock.answers.set_autostart = { ok: true }; });
  await p.check('#autostart-toggle');
  await d.until(async () => (await d.text('#startup-status')) === 'will launch with Linux', 'on');
  await p.evaluate(() => { window.__mock.answers.set_autostart = { ok: false }; });
  await p.uncheck('#autostart-toggle');
  await d.until(async () => (await d.text('#startup-status')) === "won't launch on login", 'off');

  // Import: Botrix by default; StreamElements prefilled from the tips token; an empty token stops.
  await p.fill('#import-input', ' https://botrix.example/alerts?bid=99 ');
  await p.click('#import');
  await d.settle();
  equal(await lastArgs(d, 'import_botrix'), { input: 'https://botrix.example/alerts?bid=99' }, 'botrix');
  equal(await d.text('#import-status'), 'importing…', 'importing');
  await p.selectOption('#import-source', 'streamelements');
  equal(await p.inputValue('#import-se-jwt'), '', 'no stored tips token');
  await p.click('#import');
  await d.until(async () => (await d.text('#import-status')) === 'paste your StreamElements JWT first', 'empty token');
  equal((await d.calls('import_streamelements')).length, 0, 'nothing sent');
  await p.evaluate(() => { sessionStorage.setItem('gc.don.streamelements', 'se-token'); window.__mock.answers.import_streamelements = { err: 'token refused (401)' }; });
  await p.selectOption('#import-source', 'botrix');
  await p.selectOption('#import-source', 'streamelements');
  equal(await p.inputValue('#import-se-jwt'), 'se-token', 'prefilled from the tips token');
  await p.click('#import');
  await d.until(async () => (await d.text('#import-status')) === 'token refused (401)', 'refusal');
  equal(await lastArgs(d, 'import_streamelements'), { jwt: 'se-token' }, 'jwt');
  await d.done();
});

section('announcement: the stored webhook stays with the back end, save, test, tweet, not loaded', async () => {
  const d = await open({ answers: kAnswers, tab: 'setup' });
  const p = d.page;
  await d.until(async () => !(await p.locator('#ann-save').isDisabled()), 'loaded');
  equal([await p.isChecked('#ann-enabled'), await p.inputValue('#ann-webhook'), await p.getAttribute('#ann-webhook', 'placeholder'),
    await p.inputValue('#ann-message'), await p.inputValue('#ann-mention')],
  [true, '', 'saved — leave empty to keep it', 'live! {url}', '@here'], 'loaded fields');
  check(!(await p.locator('#ann-connect-row').isVisible()), 'one-click row hidden');
  await p.fill('#ann-title', ' Big day ');
  await p.fill('#ann-mention', ' @everyone ');
  await p.click('#ann-save');
  await d.until(async () => (await d.text('#ann-status')) === 'saved.', 'saved');
  equal(await lastArgs(d, 'set_announce'), { enabled: true, discordWebhook: '', message: 'live! {url}', title: ' Big day ', mention: '@everyone' },
    'save: an empty webhook keeps the stored one');
  await p.fill('#ann-webhook', ' https://discord.example/api/webhooks/1/abc ');
  await p.click('#ann-test');
  await d.until(async () => (await d.text('#ann-status')) === 'posted to Discord', 'test sent');
  equal((await lastArgs(d, 'set_announce')).discordWebhook, 'https://discord.example/api/webhooks/1/abc', 'saved before the test');
  equal([await lastArgs(d, 'test_announce'), await p.inputValue('#ann-webhook')], [{ login: '' }, ''], 'test without a login; field emptied');
  await d.emit('listener', { kind: 'authorized', login: 'streamer_one' });
  await p.click('#ann-tweet');
  await d.until(async () => (await d.calls('open_external')).length === 1, 'tweet opened');
  equal([await lastArgs(d, 'tweet_intent_url'), await lastArgs(d, 'open_external')],
    [{ login: 'streamer_one' }, { url: 'https://x.example/intent?text=live' }], 'tweet');
  await p.evaluate(() => { window.__mock.answers.test_announce = { err: 'Discord answered 404' }; });
  await p.click('#ann-test');
  await d.until(async () => (await d.text('#ann-status')) === 'Discord answered 404', 'test refusal');
  // A refused test never leaves the field saying "saved"; a new address or a passing test does.
  for (const [typed, answer, status, placeholder] of [
    ['', { err: 'Discord answered 404' }, 'Discord answered 404', 'the test failed — paste a working webhook URL'],
    ['https://discord.example/api/webhooks/3/bad', { err: 'Discord answered 401' }, 'Discord answered 401',
      'the test failed — paste a working webhook URL'],
    ['', { ok: 'posted to Discord' }, 'posted to Discord', 'saved — leave empty to keep it'],
    ['', { err: 'Discord answered 404' }, 'Discord answered 404', 'the test failed — paste a working webhook URL'],
  ]) {
    await p.evaluate((a) => { window.__mock.answers.test_announce = a; }, answer);
    await p.evaluate(() => { document.getElementById('ann-status').textContent = ''; });
    if (typed) await p.fill('#ann-webhook', typed);
    await p.click('#ann-test');
    await d.until(async () => (await d.text('#ann-status')) === status, `test: ${status}`);
    equal(await p.getAttribute('#ann-webhook', 'placeholder'), placeholder, `the field after: ${status}`);
  }
  await p.click('#card-announce summary');
  await p.click('#ann-guide');
  equal(await lastArgs(d, 'open_external'), { url: 'https://support.discord.com/hc/en-us/articles/228383668-Intro-to-Webhooks' }, 'guide');
  // "Remove" beside the saved webhook: an explicit removal, whatever the field holds.
  check(await p.locator('#ann-webhook-remove').isVisible(), 'Remove offered for a saved webhook');
  await p.fill('#ann-webhook', 'https://discord.example/api/webhooks/typed');
  await p.click('#ann-webhook-remove');
  await d.until(async () => (await d.text('#ann-status')) === 'webhook removed.', 'removed');
  equal(await lastArgs(d, 'set_announce'), { enabled: true, discordWebhook: '', message: 'live! {url}', title: ' Big day ',
    mention: '@everyone', forgetWebhook: true }, 'the removal');
  equal([await p.locator('#ann-webhook-remove').isVisible(), await p.getAttribute('#ann-webhook', 'placeholder'),
    await p.inputValue('#ann-webhook')], [false, 'https://discord.com/api/webhooks/…', ''], 'after the removal');
  await d.done();

  // One-click connection when the build has it, and its events.
  const c = await open({ answers: { ...kAnswers, discord_configured: { ok: true }, discord_connect: { ok: null } }, tab: 'setup' });
  await c.until(async () => c.page.locator('#ann-connect-row').isVisible(), 'row shown');
  await c.page.click('#ann-connect');
  await c.until(async () => (await c.text('#ann-connect-status')) === 'opening Discord…', 'opening');
  await c.emit('discord', { kind: 'status', text: 'waiting for Discord…' });
  equal(await c.text('#ann-connect-status'), 'waiting for Discord…', 'status');
  await c.emit('discord', { kind: 'connected', url: 'https://discord.example/api/webhooks/2/x' });
  await c.until(async () => (await c.text('#ann-connect-status')) === '✓ connected — webhook saved', 'connected');
  await c.until(async () => (await lastArgs(c, 'set_announce'))?.discordWebhook === 'https://discord.example/api/webhooks/2/x', 'saved');
  await c.emit('discord', { kind: 'error' });
  equal(await c.text('#ann-connect-status'), "couldn't connect", 'error');
  await c.done();

  const bad = await open({ answers: { ...kAnswers, get_announce: { err: 'announce.json: bad JSON' } }, tab: 'setup' });
  await bad.page.waitForSelector('#card-announce .load-failed:not([hidden])');
  check(await bad.page.locator('#ann-save').isDisabled() && await bad.page.locator('#ann-test').isDisabled(), 'saves disabled');
  await bad.page.evaluate(() => { window.__mock.answers.get_announce = { ok: { enabled: false } }; });
  await bad.page.click('#card-announce .load-failed button');
  await bad.until(async () => !(await bad.page.locator('#ann-save').isDisabled()), 'retry loads');
  await bad.done();
});

section('stream delay: readout, the sync box, refusals', async () => {
  const d = await open({ answers: kAnswers, tab: 'alerts' });
  const p = d.page;
  await d.until(async () => !(await p.locator('#delay-sync').isDisabled()), 'loaded');
  check(!(await p.locator('#delay-sync-wrap').isVisible()), 'sync row hidden at first');
  const cases = [
    // Neither read: nothing is known, and the card does not claim the alerts are in sync.
    [{ obs_found: false, twitch_connected: false, total_sec: 0 }, ['OBS not detected', 'connect Twitch to read', 'not known'],
      "Couldn't read a stream delay: open OBS or connect Twitch, then check again.", false],
    [{ obs_found: true, obs_enabled: false, twitch_connected: true, twitch_sec: 0, total_sec: 0 }, ['off', 'off / not a Partner', 'no delay detected'],
      'No stream delay detected — alerts already fire in sync with your broadcast.', false],
    [{ obs_found: true, obs_enabled: true, obs_sec: 1, obs_profile: '', twitch_connected: true, twitch_sec: 0, total_sec: 1 },
      ['on · 1 second', 'off / not a Partner', '1 second'], '', true],
    [{ obs_found: true, obs_enabled: true, obs_sec: 5, obs_profile: 'Main', twitch_connected: true, twitch_sec: 30,
      twitch_note: 'Twitch Partner delay: 30s', total_sec: 35 }, ['on · 5 seconds (Main)', 'on · 30 seconds', '35 seconds'], 'Twitch Partner delay: 30s', true],
  ];
  for (const [report, rows, status, sync] of cases) {
    await p.evaluate((r) => { window.__mock.answers.detect_stream_delay = { ok: r }; }, report);
    await p.click('#delay-detect');
    await d.until(async () => (await d.text('#delay-total')) === rows[2], `readout ${rows[2]}`);
    equal([await d.text('#delay-obs'), await d.text('#delay-twitch'), await d.text('#delay-status'), await p.locator('#delay-sync-wrap').isVisible()],
      [rows[0], rows[1], status, sync], `report ${JSON.stringify(report).slice(0, 60)}`);
    if (report.total_sec === 1) equal(await d.text('#delay-sync-amt'), '(+1s)', 'one second amount');
  }
  equal(await lastArgs(d, 'detect_stream_delay'), { clientId: kBuiltIn }, 'the client id field');
  await p.check('#delay-sync');
  await d.until(async () => (await d.text('#delay-status')) === 'Alerts held 35s to match your broadcast.', 'sync on');
  equal([await lastArgs(d, 'set_alert_sync'), await d.text('#delay-tag'), (await d.feedLines())[0]],
    [{ enabled: true, seconds: 35 }, 'syncing +35s', 'alert sync on · +35s'], 'sync on');
  await p.uncheck('#delay-sync');
  await d.until(async () => (await d.text('#delay-status')) === 'Alerts fire instantly (no hold).', 'sync off');
  equal([await lastArgs(d, 'set_alert_sync'), await p.locator('#delay-tag').isVisible()], [{ enabled: false, seconds: 0 }, false], 'unticking sends 0');
  await p.evaluate(() => { window.__mock.answers.set_alert_sync = { err: 'disk full' }; window.__mock.answers.detect_stream_delay = { err: 'no OBS' }; });
  await p.check('#delay-sync');
  await d.until(async () => (await d.text('#delay-status')) === "couldn't save: disk full", 'save refusal');
  await p.click('#delay-detect');
  await d.until(async () => (await d.text('#delay-status')) === "couldn't check: no OBS", 'check refusal');
  await d.done();

  const on = await open({ answers: { ...kAnswers, get_alert_sync: { ok: { enabled: true, seconds: 12 } } }, tab: 'alerts' });
  await on.until(async () => (await on.text('#delay-tag')) === 'syncing +12s', 'stored sync');
  equal([await on.page.isChecked('#delay-sync'), await on.text('#delay-sync-amt')], [true, '(+12s)'], 'restored');
  await on.done();
});

section('keyboard: the cockpit and the setup cards', async () => {
  const d = await open({ answers: { ...kAnswers, twitch_running: { ok: true } }, tab: 'home', hub: hubStatus(kHealthy) });
  await d.until(async () => (await state(d, 'cc-overall'))[1] !== 'Checking', 'read');
  await keyboardCheck(d.page, '#control-center');
  await showPage(d.page, 'setup');
  await d.settle();
  for (const sel of ['#card-health', '#card-streaminfo', '#card-import', '#card-startup', '#card-announce']) await keyboardCheck(d.page, sel);
  await showPage(d.page, 'alerts');
  await keyboardCheck(d.page, '#card-delay');
  await d.done();
});

section('layout of the cockpit and the setup cards', async () => {
  const withData = {
    answers: { ...kAnswers, chat_running: { ok: true }, obs_stream_status: { ok: { outputActive: true, outputReconnecting: false, outputDuration: 125000 } },
      search_stream_categories: { ok: [{ id: '1', name: 'Chess', box_art_url: '' }, { id: '2', name: 'Chess Ultra', box_art_url: '' }] } },
    after: async (d) => {
      await d.page.route('http://localhost:4747/**', hubStatus({ ok: true, clients: 3, droppedFrames: 0, maxQueuedFrames: 2 }));
      await d.emit('listener', { kind: 'authorized', login: 'streamer_one' });
      await d.page.evaluate(async () => (await import('./pages/home/cockpit.js')).refreshControlCenter());
      await d.page.evaluate(() => { document.getElementById('health-run').click(); document.getElementById('delay-detect').click(); });
      await d.page.evaluate(() => { const s = document.getElementById('si-cat-search'); s.value = 'ches'; s.dispatchEvent(new Event('input')); });
      await d.until(async () => (await d.page.locator('#si-results .si-result').count()) === 2 &&
        !['', 'checking…'].includes(await d.text('#health-status')) && (await d.text('#delay-status')) !== 'checking…',
      'the check, the delay readout and the category results');
      await d.settle();
    },
  };
  const failing = {
    answers: { ...kAnswers, obs_status: { ok: false }, twitch_running: { ok: false }, twitch_has_auth: { err: 'token file damaged' },
      get_announce: { err: 'announce.json: bad JSON' }, get_alert_sync: { err: 'alert_sync.json unreadable' } },
    after: async (d) => {
      await d.page.route('http://localhost:4747/**', (route) => route.abort('connectionrefused'));
      await d.page.evaluate(async () => (await import('./pages/home/cockpit.js')).refreshControlCenter());
      await d.page.evaluate(() => { document.getElementById('health-run').click(); });
      await d.until(async () => !['', 'checking…'].includes(await d.text('#health-status')), 'the check');
      await d.settle();
    },
  };
  const setup = await open({ answers: kAnswers, tab: 'setup' });
  equal(await shownCards(setup.page, 'setup'), ['card-health', 'card-golive', 'card-streaminfo', 'card-obs', 'card-import',
    'card-pack', 'card-startup', 'card-announce'], 'the setup page\'s cards in their order');
  await setup.done();
  await cardShots(open, artefacts, { data: withData, failing }, [['home', '#control-center'], ['setup', '#card-health'],
    ['setup', '#card-golive'], ['setup', '#card-streaminfo'], ['setup', '#card-import'], ['setup', '#card-startup'],
    ['setup', '#card-announce'], ['alerts', '#card-delay']]);
});

await runSections(sections, allCalls, binaryDir, async () => {
  await context.close();
  server.close();
}, [context]);
console.log('dashboard_setup_cards: ok');
