// The home page, the Twitch card with the page's `listener` handler, and the session and guide pages in Chromium on
// a scripted bridge: every listener kind against the card, the pill, the feed and the status lines; the automatic
// connection's rules; the tiles, the first-run checklist and the markers; the session counted from hub frames with
// its recap, history and CSV; the stream report, the audience card, the cheat sheet and diagnostics; keyboard use,
// and a screenshot of each card with data and in its empty or error state.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';

import { check, equal } from './lib/check.mjs';
import { sectionBrowser } from './lib/chromium.mjs';
import { cardShots, keepPicture, keyboardCheck, layoutProblems, openCards, runSections, shownCards } from './lib/cards.mjs';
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
const kBuiltIn = 'k8dwz3ntr5ga1qxm9chj2ul6ybe4fo';

const kAnswers = {
  twitch_running: { ok: false }, twitch_link: { ok: null }, twitch_has_auth: { ok: false }, start_twitch: { ok: null }, stop_twitch: { ok: null },
  forget_auth: { ok: null }, open_external: { ok: null }, replay_last_alert: { ok: 'gift_sub' },
  set_alerts_muted: { ok: null }, obs_save_replay: { ok: '/clips/replay 1.mkv' }, counter_bump: { ok: { stream: 4, alltime: 90 } },
  list_alerts: { ok: { alerts: [] } }, get_markers: { ok: [] }, add_marker: { ok: null }, clear_markers: { ok: null },
  read_session_log: { ok: [] }, clear_session_log: { ok: null }, session_start: { ok: 1700000000000 }, session_stop: { ok: null },
  record_session: { ok: null }, get_analytics: { ok: [] }, get_session: { ok: { startedAt: 0 } }, live_viewers: { ok: { twitch: null, kick: null, youtube: null, total: 0 } },
  set_overlay_config: { ok: null }, get_overlay_config: { ok: {} }, overlay_url: { ok: 'http://127.0.0.1:4747/overlay/audience.html' },
  get_commands: { ok: { prefix: '!', commands: [] } }, get_loyalty: { ok: {} }, get_songrequests: { ok: {} }, get_clips: { ok: {} },
  bot_running: { ok: false }, obs_status: { ok: false }, tts_running: { ok: false },
  shoutout_now: { ok: null }, get_shoutout: { ok: {} },
};
const lastArgs = async (d, cmd) => (await d.calls(cmd)).at(-1)?.args;
const visible = (d, sel) => d.page.locator(sel).first().isVisible();
const panel = async (d) => {
  for (const s of ['disconnected', 'pending', 'live']) if (await visible(d, `#tw-${s}`)) return s;
  return 'none';
};
const pill = (d) => d.page.evaluate(() => {
  const c = document.getElementById('pill-twitch').classList;
  return c.contains('on') ? 'on' : c.contains('warn') ? 'warn' : 'none';
});

section('listener events: every kind against the card, the pill, the feed and the status lines', async () => {
  const d = await open({ answers: kAnswers, tab: 'setup' });
  const p = d.page;
  await d.until(async () => (await panel(d)) === 'disconnected', 'the disconnected panel');
  // The elements of the cards that started the long jobs (alert import, normalise, voice engine set-up).
  await p.evaluate(() => {
    const grid = document.querySelector('main.grid');
    const extra = document.createElement('section');
    extra.className = 'card';
    extra.dataset.tab = 'setup';
    for (const [tag, id] of [['div', 'normalize-status'], ['button', 'normalize']]) {
      if (document.getElementById(id)) continue;  // the loudness card's own, when it is on the page
      const el = document.createElement(tag); el.id = id; extra.append(el);
    }
    if (!document.getElementById('import-status')) { const s = document.createElement('div'); s.id = 'import-status'; extra.append(s); }
    grid.append(extra);
    document.getElementById('normalize').disabled = true;
  });
  await withModules(p, ['./pages/session/session.js', './pages/home/cockpit.js']);
  // What the other cards do when they are told: the session starts (and the session page shows) and ends, the
  // markers and the alert list are read again (the list drawn anew).
  const told = { sessionAutoStart: false, sessionAutoStop: false, loadMarkers: false, loadAlerts: false };
  const sentinel = () => p.evaluate(() => {
    const list = document.getElementById('alert-list');
    if (list && !document.getElementById('list-sentinel')) list.append(Object.assign(document.createElement('i'), { id: 'list-sentinel' }));
  });
  const long = 'listener dropped: connection closed by peer ' + 'x'.repeat(200);
  const kConnected = 'connected — 10 subscriptions enabled, keepalive every 10s';
  const kSignInAgain = 'Twitch refused the saved sign-in — sign in again';
  const pillSaid = () => p.evaluate(() => document.querySelector('#pill-twitch .sr-only').textContent);
  const kRefused = '10.0.0.5 is not a public address';
  // [payload, panel, pill, feed line (class), what else]
  const cases = [
    [{ kind: 'device_code', code: 'ABCD-EFGH', uri: 'https://id.example/activate?x=1' }, 'pending', 'warn',
      ['device code issued — authorize in browser', '']],
    // Authorized is not yet connected: only the listener's connection report says that.
    [{ kind: 'authorized', login: 'streamer' }, 'live', 'warn', ['authorized as streamer', 'ok']],
    [{ kind: 'subscribed', event: 'channel.follow', ok: true }, 'live', 'warn', null],
    [{ kind: 'subscribed', event: 'channel.raid', ok: false, detail: '<b>403</b> missing scope' }, 'live', 'warn', null],
    [{ kind: 'status', text: 'websocket connected, waiting for welcome…' }, 'live', 'warn',
      ['websocket connected, waiting for welcome…', '']],
    [{ kind: 'connection', state: 'connected', text: kConnected }, 'live', 'on', [kConnected, 'ok']],
    [{ kind: 'status', text: long }, 'live', 'warn', [long, '']],
    [{ kind: 'connection', state: 'connected', text: kConnected }, 'live', 'on', [kConnected, 'ok']],
    [{ kind: 'connection', state: 'reconnecting', text: 'connection lost: reset' }, 'live', 'warn',
      ['reconnecting: connection lost: reset', '']],
    [{ kind: 'fired', event: 'gift_sub' }, 'live', 'warn', ['⚡ fired gift_sub', 'fire']],
    [{ kind: 'stream_online' }, 'live', 'warn', ['● you went live — session started', 'ok']],
    [{ kind: 'stream_offline' }, 'live', 'warn', ['○ stream offline — session ended', '']],
    [{ kind: 'redeem', user: 'ann', reward: 'Hydrate' }, 'live', 'warn', ['★ ann redeemed "Hydrate"', 'ok']],
    [{ kind: 'powerup', user: 'bo', title: 'Big', bits: 50 }, 'live', 'warn', ['🎁 bo used Power-up "Big" (50 bits)', 'ok']],
    [{ kind: 'powerup', user: 'bo' }, 'live', 'warn', ['🎁 bo used Power-up "" (0 bits)', 'ok']],
    [{ kind: 'powerup', user: 'bo', title: 'Tiny', bits: 1 }, 'live', 'warn', ['🎁 bo used Power-up "Tiny" (1 bit)', 'ok']],
    [{ kind: 'powerup_spoke', user: 'cy', text: 'hello <i>there</i>' }, 'live', 'warn', ['🔊 cy: "hello <i>there</i>"', 'fire']],
    [{ kind: 'powerup_skip', user: 'cy', reason: 'cooldown' }, 'live', 'warn', ['Power-up from cy not read (cooldown)', '']],
    [{ kind: 'marker' }, 'live', 'warn', ['⚑ marker saved', 'ok']],
    [{ kind: 'error', text: 'helix: access_token=abc123 refused' }, 'live', 'warn', ['helix: access_token=[redacted] refused', 'err']],
    [{ kind: 'import_done', alerts: 12, enabled: 9, media: 30, failed: 0 }, 'live', 'warn', ['import complete — 12 alerts', 'ok']],
    [{ kind: 'import_done', alerts: 3, enabled: 3, media: 2, failed: 1 }, 'live', 'warn', ['import complete — 3 alerts', 'ok']],
    [{ kind: 'import_done', alerts: 4, enabled: 4, media: 1, failed: 2, refused: 2, refusedReason: kRefused }, 'live', 'warn',
      [`import: 2 media refused (${kRefused})`, 'warn']],
    [{ kind: 'import_error', text: 'bad bid' }, 'live', 'warn', ['import failed: bad bid', 'err']],
    [{ kind: 'normalize_start', total: 1, target: -16 }, 'live', 'warn', ['normalizing 1 sounds → -16 LUFS', '']],
    [{ kind: 'normalize_start', total: 4, target: -16 }, 'live', 'warn', ['normalizing 4 sounds → -16 LUFS', '']],
    [{ kind: 'normalize_progress', done: 1, total: 4, name: 'horn', before: -23.456, target: -16 }, 'live', 'warn',
      ['✓ horn: -23.5 → -16 LUFS', 'ok']],
    [{ kind: 'normalize_progress', done: 2, total: 4, name: 'bell', target: -16 }, 'live', 'warn', ['✓ bell: ? → -16 LUFS', 'ok']],
    [{ kind: 'normalize_progress', done: 3, total: 4, name: 'drum', error: 'ffmpeg exited 1', target: -16 }, 'live', 'warn',
      ['normalize drum: ffmpeg exited 1', 'err']],
    [{ kind: 'normalize_done', normalized: 3, failed: 1, target: -16 }, 'live', 'warn', ['loudness normalized — 3 sounds @ -16 LUFS', 'ok']],
    [{ kind: 'normalize_error', text: 'no ffmpeg' }, 'live', 'warn', ['normalize failed: no ffmpeg', 'err']],
    [{ kind: 'tts_setup_start' }, 'live', 'warn', ['setting up voice engine runtime', '']],
    [{ kind: 'tts_setup_progress', pct: 40, stage: 'installing torch', detail: '2.6.0 cpu' }, 'live', 'warn', null],
    [{ kind: 'tts_setup_error', text: 'uv download failed' }, 'live', 'warn', ['voice engine setup failed: uv download failed', 'err']],
    [{ kind: 'media_setup_start' }, 'live', 'warn', ['downloading media tools (ffmpeg)…', '']],
    [{ kind: 'media_setup_done' }, 'live', 'warn', ['media tools ready', 'ok']],
    [{ kind: 'media_setup_error', text: 'disk full' }, 'live', 'warn', ['media tools failed: disk full', 'err']],
    [{ kind: 'something_new', text: 'ignored' }, 'live', 'warn', null],
    [{ kind: 'connection', state: 'sign in again', text: kSignInAgain }, 'disconnected', 'warn', [kSignInAgain, 'err']],
    [{ kind: 'reauth_required', text: '' }, 'disconnected', 'warn', ['Twitch login expired - click Connect to reconnect (auth failed)', 'err']],
    [{ kind: 'authorized', login: 'again' }, 'live', 'warn', ['authorized as again', 'ok']],
    [{ kind: 'stopped' }, 'disconnected', 'none', ['twitch listener stopped', '']],
  ];
  const firstLine = () => p.evaluate(() => {
    const l = document.querySelector('#feed .line');
    return l ? [l.querySelector('.text').textContent, [...l.classList].filter((c) => c !== 'line').join(' ')] : null;
  });
  for (const [payload, wantPanel, wantPill, wantLine] of cases) {
    const before = await firstLine();
    const markerReads = (await d.calls('get_markers')).length;
    const sessionReads = (await d.calls('get_session')).length;
    if (payload.kind === 'import_done' || payload.kind === 'normalize_done') await sentinel();
    await d.emit('listener', payload);
    if (payload.kind === 'stream_online') {
      // The session page shows, and the new session's figures are asked of the back end, which counts them.
      told.sessionAutoStart = await p.evaluate(() => document.querySelector('main.grid').className === 'grid t-session')
        && (await d.calls('get_session')).length > sessionReads;
    }
    if (payload.kind === 'stream_offline') told.sessionAutoStop = await p.evaluate(() => __m.SESS.startedAt === 0);
    if (payload.kind === 'marker') {
      await d.until(async () => (await d.calls('get_markers')).length > markerReads, 'the markers read again');
      told.loadMarkers = true;
    }
    if (payload.kind === 'import_done' || payload.kind === 'normalize_done') {
      await d.until(() => p.evaluate(() => !document.getElementById('list-sentinel')), 'the alert list drawn anew');
      told.loadAlerts = true;
    }
    await showPage(p, 'setup');  // going live opens the session page
    const what = JSON.stringify(payload).slice(0, 80);
    equal([await panel(d), await pill(d)], [wantPanel, wantPill], `panel and pill after ${what}`);
    const line = await firstLine();
    if (wantLine) equal(line, wantLine, `feed after ${what}`);
    else equal(line, before, `no feed line after ${what}`);
    if (payload.kind === 'device_code') {
      equal([await d.text('#devcode'), await p.locator('#devcode.is-waiting').count(), await d.text('#open-activate')],
        ['ABCD-EFGH', 0, 'Open id.example/activate ↗'], 'code and activation address');
      await p.click('#open-activate');
      equal(await lastArgs(d, 'open_external'), { url: 'https://id.example/activate?x=1' }, 'the event\'s address opened');
    }
    if (payload.kind === 'authorized') equal(await d.text('#live-login'), payload.login, 'login shown');
    if (payload.kind === 'status' && payload.text === long) {
      const tag = await d.text('#reconnect-tag');
      equal(tag, `reconnecting: ${long.slice(0, 96)}`, 'the reason cut to 96 characters');
      check(await visible(d, '#reconnect-tag'), 'tag shown');
    }
    if (payload.kind === 'connection') {
      equal(await pillSaid(), `: ${payload.state}`, `the pill says ${payload.state}`);
      if (payload.state === 'connected') check(!(await visible(d, '#reconnect-tag')), 'tag hidden once connected');
      if (payload.state === 'reconnecting') equal(await d.text('#reconnect-tag'), `reconnecting: ${payload.text}`, 'tag');
    }
    if (payload.kind === 'fired') check(!(await visible(d, '#reconnect-tag')), 'a fired alert hides the tag');
    if (payload.kind === 'import_done') {
      check((await d.toasts()).includes(`Imported ${payload.alerts} alerts`), 'import toast');
      const said = {
        12: 'imported 12 alerts (9 on), 30 media.',
        3: 'imported 3 alerts (3 on), 2 media, 1 failed.',
        4: `imported 4 alerts (4 on), 1 media, 2 failed — 2 media refused (${kRefused}).`,
      };
      equal(await d.text('#import-status'), said[payload.alerts], 'import status');
    }
    if (payload.kind === 'import_error') equal(await d.text('#import-status'), 'import failed: bad bid', 'import error status');
    if (payload.kind === 'normalize_start') {
      equal(await d.text('#normalize-status'), payload.total === 1 ? 'normalizing 1 sound → -16 LUFS…' : 'normalizing 4 sounds → -16 LUFS…', 'normalize start');
    }
    if (payload.kind === 'normalize_progress') {
      equal(await d.text('#normalize-status'), { horn: '1/4 — horn (-23.5 → -16 LUFS)', bell: '2/4 — bell (? → -16 LUFS)',
        drum: '3/4 — drum failed' }[payload.name], `normalize progress ${payload.name}`);
    }
    if (payload.kind === 'normalize_done') {
      equal([await d.text('#normalize-status'), await p.locator('#normalize').isDisabled()],
        ['normalized 3 sounds to -16 LUFS, 1 failed.', false], 'normalize done');
    }
    if (payload.kind === 'normalize_error') equal(await d.text('#normalize-status'), 'failed: no ffmpeg', 'normalize error');
    if (payload.kind === 'tts_setup_progress') {
      // The voice card's set-up box (voice.js) follows the same event.
      equal([await p.evaluate(() => document.getElementById('tts-bar').style.width), await d.text('#tts-stage'),
        await d.text('#tts-detail'), await p.locator('#tts-setup-btn').isDisabled()], ['40%', 'installing torch', '2.6.0 cpu', true], 'tts progress');
    }
    if (payload.kind === 'tts_setup_error') {
      equal([await d.text('#tts-stage'), await p.locator('#tts-setup-btn').isDisabled()], ['setup failed: uv download failed', false], 'tts error');
    }
    if (payload.kind === 'reauth_required') {
      check((await d.toasts()).includes('Twitch login expired - reconnect to resume alerts'), 'expired toast');
      check(!(await visible(d, '#reconnect-tag')), 'tag hidden on re-auth');
    }
  }
  equal(await d.texts('#subs li'), [], 'a new authorization empties the subscription list');
  await d.emit('listener', { kind: 'subscribed', event: 'channel.follow', ok: true });
  await d.emit('listener', { kind: 'subscribed', event: 'channel.raid', ok: false, detail: '<b>403</b>' });
  equal(await d.texts('#subs li'), ['follows', 'raids — <b>403</b>'], 'subscription rows as text, in words');
  equal(await p.locator('#subs li.bad').count(), 1, 'the refused one is red');
  equal(['sessionAutoStart', 'sessionAutoStop', 'loadMarkers', 'loadAlerts'].map((n) => told[n]), [true, true, true, true],
    'the other cards are told');
  // The cockpit's memory of Twitch: the last event's kind and redacted text.
  await d.emit('listener', { kind: 'error', text: 'refresh_token=zzz expired', observedAt: 1234 });
  // The connection state is kept apart: the last report of it was the listener's stop (none now).
  equal(await p.evaluate(() => __m.PLATFORM_LAST_STATUS.twitch), { kind: 'error', text: 'refresh_token=[redacted] expired', at: 1234,
    link: '', lastHealthyAt: await p.evaluate(() => __m.PLATFORM_LAST_STATUS.twitch.lastHealthyAt) }, 'signal memory');
  await d.done();
});

section('Twitch card: automatic connection rules and the buttons', async () => {
  // [answers, storage, start_twitch calls, panel, pill]
  const cases = [
    ['switched off', { twitch_has_auth: { ok: true } }, { 'gc.twitch.autoconnect': '0' }, 0, 'disconnected', 'none'],
    ['no saved login', {}, {}, 0, 'disconnected', 'none'],
    ['login unreadable', { twitch_has_auth: { err: 'token file damaged' } }, {}, 0, 'disconnected', 'none'],
    ['saved login', { twitch_has_auth: { ok: true } }, {}, 1, 'pending', 'warn'],
    ['a failure is silent', { twitch_has_auth: { ok: true }, start_twitch: { err: 'Twitch listener is already running' } }, {}, 1,
      'disconnected', 'none'],
    // Running is not yet connected: the pill waits for the listener's connection report.
    ['already running', { twitch_running: { ok: true }, twitch_has_auth: { ok: true } }, {}, 0, 'live', 'warn'],
    // Opened mid-stream: the program's last connection report, with no new one from the listener.
    ...[['connected', 'live', 'on'], ['reconnecting', 'live', 'warn'], ['sign in again', 'disconnected', 'warn']].map(
      ([state, wantPanel, wantPill]) => [`running, last report ${state}`, { twitch_running: { ok: true },
        twitch_has_auth: { ok: true }, twitch_link: { ok: { kind: 'connection', state, text: `${state} text` } } }, {}, 0,
      wantPanel, wantPill]),
  ];
  for (const [name, answers, storage, starts, wantPanel, wantPill] of cases) {
    const d = await open({ answers: { ...kAnswers, ...answers }, tab: 'setup', storage });
    await d.until(async () => (await d.calls('twitch_running')).length >= 1 && (await panel(d)) !== 'none', `${name}: refresh`);
    await d.settle();
    await d.settle();
    const calls = await d.calls('start_twitch');
    equal(calls.length, starts, `${name}: start_twitch calls`);
    if (starts) equal(calls[0].args, { clientId: kBuiltIn }, `${name}: the built-in client id`);
    equal([await panel(d), await pill(d)], [wantPanel, wantPill], `${name}: panel and pill`);
    if (name === 'saved login') {
      equal((await d.feedLines())[0], 'auto-connecting to Twitch with your saved login…', 'auto-connect feed');
      equal(await d.text('#devcode'), 'Waiting for Twitch to issue a code...', 'waiting prompt');
      // Twitch refuses the code request: the card says so instead of waiting on.
      await d.emit('listener', { kind: 'status', text: 'listener dropped: HTTP 403 from id.twitch.tv - reconnecting in 5s' });
      equal([await d.text('#devcode'), await d.page.locator('#devcode.is-waiting').count()],
        ['No code from Twitch: listener dropped: HTTP 403 from id.twitch.tv - reconnecting in 5s', 0], 'the refusal on the card');
    }
    if (name === 'a failure is silent') {
      equal((await d.page.locator('#feed .line.err').count()) + (await d.page.locator('#toasts .toast.err').count()), 0, 'nothing said');
    }
    if (name === 'already running') equal(await d.text('#live-login'), '—', 'LIVE as — until an authorization arrives');
    if (name.startsWith('running, last report')) {
      const state = name.slice('running, last report '.length);
      equal(await d.page.evaluate(() => document.getElementById('pill-twitch').dataset.link), state, `${name}: pill state`);
      equal(await d.page.evaluate(async () => { const { PLATFORM_LAST_STATUS } = await import('./pages/home/cockpit.js'); return PLATFORM_LAST_STATUS.twitch && PLATFORM_LAST_STATUS.twitch.link; }), state,
        `${name}: the cockpit's memory`);
      if (state === 'connected') {
        // Twitch's token host stops answering the renewal: the card and the pill say so until it answers again.
        await d.page.evaluate(() => { window.__mock.answers.twitch_link = { ok: { kind: 'connection', state: 'connected',
          text: 'connected text', renewal: 'retrying' } }; });
        await d.until(async () => (await pill(d)) === 'warn' && (await d.text('#reconnect-tag')) ===
          'reconnecting: Twitch is not answering — retrying', 'the renewal outage on the card and the pill');
        await d.page.evaluate(() => { window.__mock.answers.twitch_link = { ok: { kind: 'connection', state: 'connected',
          text: 'connected text' } }; });
        await d.until(async () => (await pill(d)) === 'on', 'the pill back once Twitch answers');
      }
      const tag = await d.page.evaluate(() => { const t = document.getElementById('reconnect-tag'); return t && !t.hidden ? t.textContent : null; });
      equal(tag, state === 'reconnecting' ? 'reconnecting: reconnecting text' : null, `${name}: reconnect tag`);
      equal(await d.feedLines(), [], `${name}: an old report is not news in the feed`);
    }
    await d.done();
  }

  const d = await open({ answers: { ...kAnswers, start_twitch: { err: 'enter your Twitch Client ID first' } }, tab: 'setup' });
  const p = d.page;
  await d.until(async () => (await panel(d)) === 'disconnected', 'disconnected');
  await p.click('#tw-disconnected summary');
  equal(await p.inputValue('#client-id'), kBuiltIn, 'the field starts with the built-in id');
  await p.fill('#client-id', '  ');
  await p.click('#connect');
  await d.until(async () => (await d.feedLines())[0] === 'enter your Twitch Client ID first', 'refusal in the feed');
  equal(await lastArgs(d, 'start_twitch'), { clientId: '' }, 'the typed field, trimmed, also when empty');
  equal([await panel(d), await pill(d), await d.page.locator('#feed .line.err').count()], ['disconnected', 'none', 1], 'back to disconnected');
  await p.evaluate(() => { window.__mock.answers.start_twitch = { ok: null }; });
  await p.fill('#client-id', ' my-app ');
  await p.click('#connect');
  await d.until(async () => (await panel(d)) === 'pending', 'pending');
  equal(await lastArgs(d, 'start_twitch'), { clientId: 'my-app' }, 'own client id');
  equal((await d.feedLines())[0], 'connecting to Twitch…', 'connecting feed');
  await p.click('#open-activate');
  equal(await lastArgs(d, 'open_external'), { url: 'https://www.twitch.tv/activate' }, 'standard activation page');
  await p.click('#cancel-connect');
  await d.until(async () => (await panel(d)) === 'disconnected', 'cancelled');
  equal((await d.feedLines())[0], 'Twitch connection canceled - click Connect again for a fresh code', 'cancel feed');
  await d.emit('listener', { kind: 'authorized', login: 'me' });
  await p.click('#replay-last');
  await d.until(async () => (await d.toasts()).includes('Replayed last alert: gift sub'), 'replay toast');
  equal((await d.feedLines())[0], '↻ replayed gift sub', 'replay feed');
  await p.click('#disconnect');
  await d.until(async () => (await d.feedLines())[0] === 'disconnecting…', 'disconnecting');
  equal(await panel(d), 'live', 'the panel waits for the listener\'s stopped');
  await p.click('#switch-acct');
  await d.until(async () => (await panel(d)) === 'disconnected', 'forgotten');
  equal((await d.feedLines())[0], 'forgot Twitch login — connect again to pick a channel', 'switch feed');
  equal((await d.calls()).filter((c) => ['stop_twitch', 'forget_auth'].includes(c.cmd)).map((c) => c.cmd),
    ['stop_twitch', 'stop_twitch', 'forget_auth'], 'stop and forget calls');
  // The manual shout-out row lives on the live panel.
  check(await p.locator('#tw-live #so-now-login').count() === 1, 'shout-out row in the live panel');
  await d.done();
});

section('home: tiles, mute state, last events, heartbeat, counter', async () => {
  const d = await open({ answers: { ...kAnswers, set_alerts_muted: { err: 'hub not ready' } }, tab: 'home' });
  const p = d.page;
  await p.click('#home-mute');
  await d.until(async () => (await d.toasts()).includes('hub not ready'), 'mute refusal');
  equal([await d.text('#home-mute .lb'), await p.locator('#home-mute.muted-on').count()], ['Mute alerts', 0], 'a refused mute changes nothing');
  await p.evaluate(() => { window.__mock.answers.set_alerts_muted = { ok: null }; });
  await p.click('#home-mute');
  await d.until(async () => (await d.text('#home-mute .lb')) === 'Muted', 'muted');
  equal([await lastArgs(d, 'set_alerts_muted'), (await d.feedLines())[0]], [{ muted: true }, 'alerts muted'], 'mute call and feed');
  check((await d.toasts()).includes('Alert sounds muted'), 'muted toast');
  await d.emit('control', { mute: false });
  equal([await d.text('#home-mute .lb'), await p.locator('#home-mute.muted-on').count()], ['Mute alerts', 0], 'the control event unmutes the tile');
  await p.click('#home-mute');
  await d.until(async () => (await d.text('#home-mute .lb')) === 'Muted', 'muted again from the event\'s state');
  equal(await lastArgs(d, 'set_alerts_muted'), { muted: true }, 'flip from the synced state');

  await p.click('#home-clip');
  await d.until(async () => (await d.toasts()).includes('Replay clip saved to /clips/replay 1.mkv'), 'clip toast');
  await p.evaluate(() => { window.__mock.answers.obs_save_replay = { ok: '' }; });
  await p.click('#home-clip');
  await d.until(async () => (await d.toasts()).includes('Replay clip saved'), 'clip toast without a path');
  await p.evaluate(() => {
    for (const id of ['ov-c-stream', 'ov-c-alltime']) { const s = document.createElement('span'); s.id = id; document.body.append(s); }
  });
  await p.click('#home-cplus');
  await d.until(async () => (await d.text('#ov-c-stream')) === '4', 'counter display');
  await p.click('#home-cminus');
  await d.settle();
  equal((await d.calls('counter_bump')).map((c) => c.args.delta), [1, -1], 'bumps');
  await p.click('#home-golive');
  equal(await p.evaluate(() => document.querySelector('main.grid').className), 'grid t-setup', 'Go Live opens the setup page');
  await showPage(p, 'home');

  equal([await d.text('#home-heartbeat'), await d.text('#home-events .empty')], ['listening — no events yet', 'waiting for your first alert…'],
    'before any alert');
  for (let i = 1; i <= 21; i++) await d.emit('listener', { kind: 'fired', event: i === 21 ? 'gift_sub' : `e${i}` });
  const names = await d.texts('#home-events .name');
  equal([names.length, names[0], names.at(-1)], [20, 'gift sub', 'e2'], 'the 21st pushes the oldest out');
  equal(await d.text('#home-heartbeat'), 'last event: gift sub · just now', 'heartbeat');
  equal(await d.text('#heartbeat'), 'last event: gift sub · just now', 'the Twitch card\'s heartbeat too');
  await p.click('#home-events-clear');
  equal(await d.text('#home-events .empty'), 'waiting for your first alert…', 'view cleared');
  check((await d.toasts()).includes('Event view cleared — saved session history is unchanged'), 'clear toast');

  // The heartbeat's age.
  equal(await p.evaluate(async () => { const { heartbeatText, lastLiveEvent } = await import('./pages/home/quick-actions.js'); return [999, 1000, 45900, 59999, 60000, 150000].map((age) => heartbeatText(lastLiveEvent().at + age).text); }),
    ['just now', '1s', '45s', '59s', '1m', '3m'].map((a) => `last event: gift sub · ${a === 'just now' ? a : `${a} ago`}`), 'ages');
  // A tip (or another feed's alert) on the hub is a live event too; Twitch's alerts come through the listener, and
  // tests are none.
  await d.frame({ event: 'follow', source: 'twitch', vars: { name: 'Bo' } });
  await d.frame({ event: 'raid', vars: { name: 'Cy', __test: true } });
  await d.frame({ event: 'tip', vars: { name: 'Ann', amount: 5 } });
  await d.until(async () => (await d.text('#home-heartbeat')) === 'last event: tip · just now', 'the tip as the last event');
  equal((await d.texts('#home-events .name')).filter((n) => n !== 'gift sub'), ['tip'], 'only the tip added');
  await d.done();
});

section('first-run checklist', async () => {
  const all = { ...kAnswers, list_alerts: { ok: { alerts: [{ id: 'a' }] } }, twitch_running: { ok: true } };
  const d = await open({ answers: all, tab: 'setup', storage: { 'gc.obsCopied': '1', 'gc.onboardDone': null } });
  const p = d.page;
  equal(await p.evaluate(() => document.querySelector('main.grid').className), 'grid t-home', 'the card switches to the home page');
  await d.until(async () => (await d.text('#ob-count')) === '3', 'three done');
  equal(await p.locator('.ob-step.done').count(), 3, 'three ticks');
  equal(await p.evaluate(() => localStorage.getItem('gc.onboardDone')), '1', 'finished');
  await d.until(async () => !(await visible(d, '#onboard')), 'hidden 1.5 s later');
  await d.done();

  const some = await open({ answers: { ...kAnswers, list_alerts: { err: 'alerts.json damaged' } }, tab: 'home',
    storage: { 'gc.onboardDone': null } });
  await some.until(async () => (await some.calls('twitch_running')).length >= 2, 'evaluated');
  await some.settle();
  equal([await some.text('#ob-count'), await some.texts('.ob-step .mark')], ['0', ['○', '○', '○']], 'nothing done; a failure counts as none');
  await some.page.click('#ob-import');
  equal(await some.page.evaluate(() => document.querySelector('main.grid').className), 'grid t-alerts', 'step 1 jumps to alerts');
  await showPage(some.page, 'setup');
  await some.page.click('#copy-url');
  await some.settle();
  equal(await some.texts('.ob-step .mark'), ['○', '✓', '○'], 'copying the OBS address ticks step 2 at once');
  // Step 3 asks for any platform: a chat connection ticks it as Twitch does.
  await some.page.evaluate(() => { window.__mock.answers.chat_running = { ok: true }; });
  await some.emit('chat', { platform: 'kick', kind: 'connected' });
  await some.settle();
  equal(await some.texts('.ob-step .mark'), ['○', '✓', '✓'], 'a Kick chat connection ticks step 3');
  await showPage(some.page, 'home');
  await some.page.click('#ob-dismiss');
  check(!(await visible(some, '#onboard')), 'dismissed');
  await some.done();
  const done = await open({ answers: kAnswers, tab: 'home', storage: { 'gc.onboardDone': '1' } });
  await done.settle();
  check(!(await visible(done, '#onboard')), 'stays hidden once done');
  await done.done();
});

section('stream markers: times, add, clear, copy', async () => {
  const now = Date.now();
  const start = now - 2 * 3600 * 1000;
  const markers = [{ at: start - 60000, label: 'before' }, { at: start + 90 * 60000, label: '' },
    { at: start + 5 * 60000 + 7000, label: '<i>clutch</i>', twitch_sec: 300 }];
  const d = await open({ answers: { ...kAnswers, get_markers: { ok: markers }, add_marker: { err: 'Twitch refused: 401' },
    get_session: { ok: { startedAt: start, counts: {}, followers: [] } } }, tab: 'home' });
  const p = d.page;
  await d.until(async () => (await p.locator('#mk-list .mk-row').count()) === 3, 'three rows');
  const wall = await p.evaluate((t) => { const d = new Date(t); const z = (n) => String(n).padStart(2, '0');
    return `${z(d.getHours())}:${z(d.getMinutes())}:${z(d.getSeconds())}`; }, start - 60000);
  equal(await d.texts('#mk-list .time'), ['5:07', '1:30:00', wall], 'newest first; session times; wall clock before the start');
  equal(await d.texts('#mk-list .label'), ['<i>clutch</i>', 'marker', 'before'], 'labels as text');
  equal(await d.texts('#mk-list .tag'), ['in VOD'], 'in VOD tag');
  await p.fill('#mk-label', ' big play ');
  await p.click('#mk-add');
  await d.until(async () => (await d.text('#mk-status')) === 'Twitch refused: 401', 'refusal');
  equal(await lastArgs(d, 'add_marker'), { clientId: kBuiltIn, label: 'big play' }, 'marker call');
  await p.evaluate(() => { window.__mock.answers.add_marker = { ok: null }; });
  await p.click('#mk-add');
  await d.until(async () => (await d.text('#mk-status')) === 'marked ✓', 'marked');
  equal(await p.inputValue('#mk-label'), '', 'label cleared');
  await p.click('#mk-export');
  await d.settle();
  equal((await p.evaluate(() => window.__mock.clipboard)).at(-1),
    `glowcast — stream markers\n\n${wall}  before\n1:30:00  marker\n5:07  <i>clutch</i>`, 'marker text, oldest first');
  await p.evaluate(() => { window.__mock.answers.get_markers = { ok: [] }; });
  await p.click('#mk-clear');
  await d.until(async () => (await d.text('#mk-list .empty')) === 'no markers yet', 'cleared');
  await p.click('#mk-export');
  await d.settle();
  equal((await p.evaluate(() => window.__mock.clipboard)).at(-1), 'No markers.', 'empty text');
  await p.evaluate((m) => { window.__mock.answers.get_markers = { ok: m }; }, markers.slice(0, 1));
  await d.emit('listener', { kind: 'marker' });
  await d.until(async () => (await p.locator('#mk-list .mk-row').count()) === 1, 'a hotkey marker reloads the list');
  await d.done();
});

section('session: the back end\'s figures, asked again on each frame that moves them; recap and CSV', async () => {
  const d = await open({ answers: kAnswers, tab: 'session' });
  const p = d.page;
  await withModules(p, './pages/session/session.js');
  await p.click('#sess-start');
  await d.until(async () => (await d.toasts()).includes('Session started'), 'started');
  equal(await p.evaluate(() => __m.SESS.startedAt), 1700000000000, 'the start time the back end answers');
  // What the back end answers next: the figures it counted.
  const counted = { startedAt: 1700000000000, counts: { follow: 1, subscription: '1', gift_sub: 6, bits: 1, raid: 1, tip: 2, chat: 10 },
    bitsAmt: 250, tipAmt: 7.5, diamondAmt: 100, followers: ['Ann', 42], lastSeenAt: 1700000100000 };
  await p.evaluate((s) => { window.__mock.answers.get_session = { ok: s }; }, counted);
  const asked = async () => (await d.calls('get_session')).length;
  // [frame, whether it may move the figures]
  const frames = [
    [{ event: 'gift_sub', vars: { name: 'g', amount: 5 } }, true],
    [{ t: 'chat', platform: 'twitch', user: 'u', text: 'hi' }, true],
    [{ event: 'follow', vars: { name: 'Bob', __test: 1 } }, true],  // the back end leaves a test out
    [{ t: 'nowplaying', title: 'x' }, false],
    [{ t: 'loud', event: 'follow' }, false],
    [{ event: 'hype_train' }, false],
    ['not json', false],
  ];
  for (const [frame, moves] of frames) {
    const before = await asked();
    await d.frame(frame);
    await d.settle();
    equal((await asked()) > before, moves, `${JSON.stringify(frame)}: asked`);
  }
  equal(await d.texts('#sess-tiles .stat b'), ['1', '1', '6', '250', '1', '2 ($7.5)', '10'], 'tiles');
  equal(await d.texts('#sess-tiles .stat span'), ['follow', 'sub', 'gifted', 'bits', 'raid', 'tips', 'chat msgs'],
    'labels: one follow, one sub, one raid');
  equal(await d.text('#sess-followers'), 'Ann, 42', 'followers');
  equal(await d.text('#xp-revenue'), '$28.00', 'estimate: 2.50 bits, 7.50 tips, 0.50 diamonds, 7 subs at 2.50');
  equal(await d.text('#xp-breakdown'), '7 subs · 250 bits · $8 tips · 100 💎', 'breakdown');
  const recap = await p.evaluate(() => __m.recapText(__m.SESS.startedAt + 42 * 60000));
  const started = await p.evaluate(() => new Date(__m.SESS.startedAt).toLocaleString());
  equal(recap, ['glowcast — stream recap', `Live for ~42 min (started ${started})`, '',
    'Follows:       1', 'Subs:          1', 'Gifted subs:   6', 'Bits:          250', 'Raids:         1', 'Tips:          2 ($7.5)',
    'Chat messages: 10', '', 'New followers (2):', 'Ann, 42'].join('\n'), 'recap');
  await p.click('#sess-copy');
  await d.settle();
  check((await p.evaluate(() => window.__mock.clipboard)).at(-1).startsWith('glowcast — stream recap\nLive for ~'), 'recap copied');

  // A burst of frames asks once while an answer is out, and once more after it.
  await p.evaluate(() => { window.__mock.answers.get_session = { hang: true }; });
  const before = await asked();
  for (let i = 0; i < 5; i++) await d.frame({ t: 'chat', platform: 'twitch', user: 'u', text: `burst ${i}` });
  equal((await asked()) - before, 1, 'one question out at a time');
  await d.done();

  // Ending: the back end records the session (no record from the page) and the history is read again.
  const e = await open({ answers: { ...kAnswers, get_session: { ok: counted } }, tab: 'session' });
  await withModules(e.page, './pages/session/session.js');
  await e.until(async () => (await e.texts('#sess-tiles .stat b')).at(-1) === '10', 'the running session drawn at load');
  const histories = (await e.calls('get_analytics')).length;
  await e.page.click('#sess-stop');
  await e.until(async () => (await e.toasts()).includes('Session ended'), 'ended');
  equal([(await e.calls('session_stop')).length, (await e.calls('record_session')).length, (await e.calls('get_analytics')).length > histories],
    [1, 0, true], 'stopped in the back end, which records it; the history read again');
  equal([await e.page.evaluate(() => __m.SESS.startedAt), await e.text('#sess-uptime')], [0, 'not started'], 'no session');
  equal(await e.page.evaluate(() => __m.recapText().split('\n')[1]), '(no active session)', 'recap without a session');
  await e.done();

  // Going live: a new stream opens the session page with a fresh session; the same stream reported again (a restart
  // of glowcast, a reconnect, a wake) carries on quietly, even when the figures were asked for in between.
  const o = await open({ answers: { ...kAnswers, get_session: { ok: { startedAt: Date.parse('2026-12-16T20:00:00Z'), counts: { chat: 3 } } } },
    tab: 'home' });
  await withModules(o.page, ['./lib/pages.js', './pages/session/session.js']);
  await o.until(async () => (await o.page.evaluate(() => __m.SESS.counts.chat)) === 3, 'the running session known');
  const wentLive = '2026-12-16T22:34:00Z';
  // The back end has begun the new stream's session before the page hears of it, and a chat line asked already.
  await o.page.evaluate((at) => { window.__mock.answers.get_session = { ok: { startedAt: at, counts: { chat: 1 } } }; }, Date.parse(wentLive));
  await o.frame({ t: 'chat', platform: 'twitch', user: 'u', text: 'first' });
  await o.until(async () => (await o.page.evaluate(() => __m.SESS.startedAt)) === Date.parse(wentLive), 'asked');
  await o.emit('listener', { kind: 'stream_online', started_at: wentLive });
  await o.until(async () => (await o.page.evaluate(() => document.querySelector('main.grid').className)) === 'grid t-session',
    'a new stream opens the session page');
  check((await o.feedLines()).includes('● you went live — session started'), 'and says so');
  await o.page.evaluate(() => { __m.showTab('home'); });
  const lines = await o.page.evaluate(() => document.querySelectorAll('#feed .line').length);
  await o.emit('listener', { kind: 'stream_online', started_at: wentLive });
  await o.settle();
  equal(await o.page.evaluate(() => [__m.SESS.startedAt, document.querySelector('main.grid').className,
    document.querySelectorAll('#feed .line').length]), [Date.parse(wentLive), 'grid t-home', lines],
  'the running stream continues: no reset, no jump, no second notice');
  await o.emit('listener', { kind: 'stream_offline' });
  await o.settle();
  equal([await o.page.evaluate(() => __m.SESS.startedAt), (await o.calls('record_session')).length], [0, 0], 'offline ends it');
  await o.done();
  // An answer that is no session draws none.
  const bad = await open({ answers: { ...kAnswers, get_session: { ok: 'oops' } }, tab: 'session' });
  await bad.settle();
  equal(await bad.text('#sess-uptime'), 'not started', 'unreadable answer ignored');
  await bad.done();
});

section('session hidden: asked but not drawn, drawn when the dashboard shows again; asked again when the stream reopens', async () => {
  const d = await open({ answers: kAnswers, tab: 'session' });
  const p = d.page;
  await withModules(p, './pages/session/session.js');
  await p.click('#sess-start');
  await d.until(async () => (await d.toasts()).includes('Session started'), 'started');
  await setHidden(p, true);
  const drawn = await watchDrawing(p, '#card-session, #card-audience, #home-session');
  await p.evaluate(() => { window.__mock.answers.get_session = { ok: { startedAt: 1700000000000,
    counts: { follow: 1, bits: 1, chat: 5 }, bitsAmt: 300, followers: ['Ann'] } }; });
  for (let i = 1; i <= 5; i++) await d.frame({ t: 'chat', platform: 'twitch', user: 'u', text: `hi ${i}` });
  await d.frame({ event: 'follow', vars: { name: 'Ann' } });
  await d.until(async () => (await p.evaluate(() => __m.SESS.counts.chat)) === 5, 'the figures taken while hidden');
  equal(await drawn(), 0, 'nothing drawn while hidden');
  await setHidden(p, false);
  equal([await d.texts('#sess-tiles .stat b'), await d.text('#sess-followers'), await d.text('#xp-revenue')],
    [['1', '0', '0', '300', '0', '0 ($0)', '5'], 'Ann', '$3.00'], 'the session card and the audience estimate at once');
  equal(await d.texts('#home-session .fig b'), ['1', '0', '0', '300', '0', '$0', '5'], 'the home tiles too');
  // glowcast restarted, the page's stream opens again: what was counted while it was away is asked for.
  await p.evaluate(() => { window.__mock.answers.get_session = { ok: { startedAt: 1700000000000, counts: { follow: 1, bits: 1, chat: 9 },
    bitsAmt: 300, followers: ['Ann'] } }; });
  await p.evaluate(() => { for (const s of window.__sources || []) s.onopen?.(); });
  await d.until(async () => (await d.texts('#sess-tiles .stat b')).at(-1) === '9', 'the tallies after a reopen');
  await d.done();
});

section('stream history, CSV, last stream report, audience', async () => {
  const hour = { durationMin: 60, follow: 3, subscription: 1, gift_sub: 0, bits: 1, bitsAmt: 500, raid: 0, tip: 1, tipAmt: 5,
    chat: 40, peakViewers: 1200, revenue: 12.5 };
  const history = [{ date: '2026-01-02T20:00:00.000Z', startedAt: Date.parse('2026-01-02T20:00:00Z'), ...hour },
    { date: '2026-01-05T20:00:00.000Z', startedAt: Date.parse('2026-01-05T20:00:00Z'), ...hour, tipAmt: 0, follow: 9 },
    { startedAt: Date.parse('2026-01-07T20:00:00Z'), ...hour, peakViewers: 80 }];
  const now = Date.now();
  const log = [
    { kind: 'powerup_raw', ts: now - 4 * 3600000, event: { id: 'x' } },
    { kind: 'authorized', ts: now - 7200000, login: 'me' },
    { kind: 'stream_offline', ts: now - 3 * 3600000 },
    // Logged half an hour ago, for a stream that began ten minutes before (a report after a restart).
    { kind: 'stream_online', ts: now - 30 * 60000, started_at: new Date(now - 40 * 60000).toISOString() },
    { kind: 'fired', ts: now - 20 * 60000, event: 'follow' }, { kind: 'fired', ts: now - 19 * 60000, event: 'follow' },
    { kind: 'fired', ts: now - 18 * 60000, event: '<b>bits</b>' }, { kind: 'fired', ts: now - 17 * 60000 },
    { kind: 'subscribed', ts: now - 16 * 60000, event: 'channel.raid', ok: false, detail: 'scope' },
    { kind: 'error', ts: now - 60000, text: 'socket closed' },
  ];
  const d = await open({ answers: { ...kAnswers, get_analytics: { ok: history }, read_session_log: { ok: log },
    live_viewers: { ok: { twitch: 1200, kick: 34, youtube: null, total: 1234 } } }, tab: 'session' });
  const p = d.page;
  await d.until(async () => (await d.text('#hist-lifetime')) !== '', 'history');
  equal(await d.text('#hist-lifetime'), '3 sessions · 3h 0m streamed · peak 1,200 viewers · ~$38 earned (est.)', 'lifetime line');
  equal(await d.texts('#hist-totals .stat b'), ['15', '3', '0', '1500', '0', '3 ($10)', '120'], 'totals');
  equal(await d.texts('#hist-rows .figs'), ['+3f · 1s · 500b · $5', '+9f · 1s · 500b', '+3f · 1s · 500b · $5'], 'rows newest first');
  equal(await p.evaluate(() => [...document.querySelectorAll('#hist-rows .trend i')].map((i) => i.style.width)), ['60%', '100%', '60%'],
    'trend bars against the best session');
  equal(await d.texts('#hist-rows .dur'), ['1h 0m', '1h 0m', '1h 0m'], 'durations');
  await p.click('#hist-copy');
  await d.settle();
  equal((await p.evaluate(() => window.__mock.clipboard)).at(-1), [
    'date,durationMin,follow,subscription,gift_sub,bits,bitsAmt,raid,tip,tipAmt,chat',
    '"2026-01-02T20:00:00.000Z",60,3,1,0,1,500,0,1,5,40',
    '"2026-01-05T20:00:00.000Z",60,9,1,0,1,500,0,1,0,40',
    '"",60,3,1,0,1,500,0,1,5,40'].join('\n'), 'CSV');
  check((await d.toasts()).includes('History copied (CSV)'), 'CSV toast');

  const summary = await d.texts('#slog-summary div');
  check(summary[0].startsWith('● LIVE now — went live ') && summary[0].endsWith(' · 40 min and counting'), `live summary: ${summary[0]}`);
  equal(summary.slice(1), ['Events fired: 2 follows · 1 <b>bits</b> · 1 alert', '1 error — see the list below'], 'summary lines');
  const rows = await d.texts('#slog-list .log-row span:last-child');
  equal(rows.slice(0, 3), ['error: socket closed', 'subscribed to raids ✗ scope', 'alert fired: alert'], 'log rows newest first');
  equal(rows.slice(-2), ['authorized as me', 'power-up received'], 'oldest last; a record of the listener in words');
  equal(await d.texts('#slog-list .log-row .mark'), ['⚠️', '🔌', '✨', '✨', '✨', '✨', '🟢', '⚪', '🔑', '·'], 'a mark per kind');
  // During the stream the report follows the listener's reports, with no Refresh.
  const reads = (await d.calls('read_session_log')).length;
  await d.emit('listener', { kind: 'fired', event: 'follow', vars: {} });
  await d.until(async () => (await d.calls('read_session_log')).length > reads, 'the report read again after a live event');
  equal(await p.locator('#slog-list .log-row.bad').count(), 1, 'the error row is red');

  await p.click('#xp-refresh');
  await d.until(async () => (await d.text('#xp-total')) === '1,234', 'viewers');
  equal(await d.texts('#xp-chips .chip'), ['Twitch 1,200', 'Kick 34'], 'chips');
  equal(await lastArgs(d, 'live_viewers'), { clientId: kBuiltIn, kickSlug: '', youtubeInput: '', youtubeKey: '' }, 'viewer call');
  equal(await lastArgs(d, 'set_overlay_config'), { name: 'audience', config: { total: 1234, twitch: 1200, kick: 34, youtube: null } },
    'mirrored to the audience overlay');
  await p.evaluate(() => { window.__mock.answers.live_viewers = { err: 'Helix <b>down</b>' }; });
  await p.click('#xp-refresh');
  await d.until(async () => (await d.text('#xp-chips')) === 'Helix <b>down</b>', 'refusal as text');
  await p.evaluate(() => { window.__mock.answers.read_session_log = { ok: [] }; });
  await p.click('#slog-clear');
  await d.until(async () => (await d.text('#slog-summary')).startsWith('No events logged yet.'), 'cleared log');
  check((await d.toasts()).includes('Session log cleared'), 'clear toast');
  await d.done();

  const off = await open({ answers: { ...kAnswers, read_session_log: { ok: [{ kind: 'fired', ts: now, event: 'raid' }] } }, tab: 'session' });
  await off.until(async () => (await off.texts('#slog-summary div')).length === 2, 'summary');
  check((await off.text('#slog-summary div')).startsWith('⚠️ No go-live recorded'), 'no go-live warning');
  equal(await off.text('#hist-rows .empty'), 'no past sessions yet — end a session to log it', 'empty history');
  await off.page.click('#hist-copy');
  await off.settle();
  equal((await off.page.evaluate(() => window.__mock.clipboard)).at(-1), 'No session history yet.', 'CSV without history');
  await off.done();
});

section('guide: cheat sheet from the command set, diagnostics', async () => {
  const cmds = { prefix: '?', quotes: true, commands: [
    { trigger: 'sens', aliases: ['dpi', ''], response: '800 <dpi>', enabled: true, mod_only: false },
    { trigger: 'gear', aliases: [], response: '', panel: { title: 'GEAR' }, enabled: true, mod_only: true },
    { trigger: 'off', aliases: [], response: 'x', enabled: false }] };
  const d = await open({ answers: { ...kAnswers, get_commands: { ok: cmds }, get_loyalty: { ok: { enabled: true, name: 'gems' } },
    get_songrequests: { ok: { enabled: true } }, get_clips: { ok: { enabled: true, command: '!snip' } }, app_version: { ok: '0.3.1' },
    obs_status: { ok: true }, twitch_running: { ok: true }, list_alerts: { ok: { alerts: [1, 2] } } }, tab: 'guide',
  hub: (route) => route.fulfill({ status: 503, body: 'down' }) });
  const p = d.page;
  await d.until(async () => (await p.locator('#guide-cmds .cmd-sheet-row').count()) === 6, 'six rows');
  equal(await d.texts('#guide-cmds code'), ['?sens', '?gear', '?quote', '?points', '!sr', '!snip'], 'commands');
  equal(await d.texts('#guide-cmds .what'), ['800 <dpi>', '(on-screen panel)', 'random quote · ?quote add <text> (mods)',
    'check your gems · ?points top for the top 3', 'request a song (YouTube link) · mods !skip / !songclear',
    'clip the stream — anyone gets an instant shareable Twitch clip link'], 'what they do');
  equal([await d.texts('#guide-cmds .tag'), await d.texts('#guide-cmds .hint')], [['mods'], ['?dpi']], 'mods badge and aliases');
  equal(await p.locator('#guide-body .guide-sec').count(), 13, 'eleven how-tos, the cheat sheet and help');
  equal(await p.locator('#guide-body ol.guide-steps').count(), 3, 'three numbered step lists');
  await p.click('#diag-copy');
  await d.until(async () => (await d.text('#diag-status')) === 'copied — paste it in Discord', 'copied');
  const diag = (await p.evaluate(() => window.__mock.clipboard)).at(-1).split('\n');
  equal(diag.slice(0, 8), ['glowcast diagnostics', 'version: 0.3.1', 'overlay server: DOWN', 'alerts configured: 2',
    'OBS connected: yes', 'Twitch connected: yes', 'bot running: no', 'voice engine: off'], 'diagnostics');
  check(diag[8].startsWith('platform: Mozilla/'), 'user agent');
  await p.click('#guide-community');
  equal((await lastArgs(d, 'open_external')).url, 'https://glowcast.app/community', 'community address');
  await d.done();

  const none = await open({ answers: { ...kAnswers, get_commands: { err: 'x' } }, tab: 'guide' });
  await none.until(async () => (await none.text('#guide-cmds')) === 'No commands yet — add some in the Chat tab.', 'empty sheet');
  await none.done();
});

section('keyboard: every card is labelled and walks in order with a focus mark', async () => {
  const d = await open({ answers: { ...kAnswers, twitch_running: { ok: false } }, tab: 'home' });
  for (const sel of ['#home', '#card-markers']) await keyboardCheck(d.page, sel);
  for (const [tab, sels] of [['setup', ['#card-golive']], ['session', ['#card-slog', '#card-audience', '#card-session']], ['guide', ['#card-guide']]]) {
    await showPage(d.page, tab);
    for (const sel of sels) await keyboardCheck(d.page, sel);
  }
  await d.emit('listener', { kind: 'device_code', code: 'WXYZ-1234' });
  await showPage(d.page, 'setup');
  await keyboardCheck(d.page, '#card-golive');
  await d.emit('listener', { kind: 'authorized', login: 'me' });
  await keyboardCheck(d.page, '#card-golive');
  await d.done();
  const o = await open({ answers: kAnswers, tab: 'home', storage: { 'gc.onboardDone': null } });
  await keyboardCheck(o.page, '#onboard');
  await o.done();
});

section('layout of the cards with data and empty or failing', async () => {
  const now = Date.now();
  const withData = {
    answers: { ...kAnswers, twitch_running: { ok: true }, get_markers: { ok: [{ at: now - 600000, label: 'clutch 1v4' },
      { at: now - 60000, label: '', twitch_sec: 3 }] },
    get_analytics: { ok: [{ date: '2026-01-02T20:00:00.000Z', startedAt: now - 86400000 * 3, durationMin: 134, follow: 12, subscription: 3,
      gift_sub: 5, bitsAmt: 1200, tip: 2, tipAmt: 15, chat: 420, peakViewers: 88, revenue: 47 }, { date: '2026-01-04T20:00:00.000Z',
      startedAt: now - 86400000, durationMin: 95, follow: 4, subscription: 1, bitsAmt: 0, chat: 150, peakViewers: 40, revenue: 2.5 }] },
    read_session_log: { ok: [{ kind: 'stream_online', ts: now - 3600000 }, { kind: 'fired', ts: now - 1800000, event: 'follow' },
      { kind: 'redeem', ts: now - 900000, reward: 'Hydrate' }, { kind: 'error', ts: now - 60000, text: 'EventSub socket closed' }] },
    live_viewers: { ok: { twitch: 71, kick: 12, youtube: null, total: 83 } },
    get_commands: { ok: { prefix: '!', quotes: true, commands: [{ trigger: 'sens', aliases: ['dpi'], response: '800 dpi, 0.35 in game', enabled: true },
      { trigger: 'so', aliases: [], response: 'go follow {target}', enabled: true, mod_only: true }] } },
      get_session: { ok: { startedAt: now - 3723000, counts: { follow: 4, subscription: 2, gift_sub: 5, bits: 2,
        raid: 1, tip: 1, chat: 212 }, bitsAmt: 700, tipAmt: 10, diamondAmt: 0, followers: ['NightOwl', 'pixel_pal', 'Zed'], lastSeenAt: now } } },
    after: async (d) => {
      await d.emit('listener', { kind: 'authorized', login: 'streamer_one' });
      for (const e of ['channel.follow', 'channel.subscribe', 'channel.cheer']) await d.emit('listener', { kind: 'subscribed', event: e, ok: true });
      await d.emit('listener', { kind: 'subscribed', event: 'channel.raid', ok: false, detail: 'missing scope' });
      await d.emit('listener', { kind: 'status', text: 'EventSub closed (4002) — retry in 5s' });
      for (const e of ['follow', 'gift_sub', 'bits']) await d.emit('listener', { kind: 'fired', event: e });
      await d.page.evaluate(() => document.getElementById('xp-refresh').click());
      await d.settle();
    },
  };
  const empty = {
    answers: { ...kAnswers, get_markers: { err: 'x' }, live_viewers: { err: 'connect Twitch first (Setup → Go live)' } },
    after: async (d) => {
      await d.emit('listener', { kind: 'device_code', code: 'QWER-TYUI' });
      await d.page.evaluate(() => document.getElementById('xp-refresh').click());
      await d.settle();
    },
  };
  const ob = await open({ answers: { ...kAnswers, list_alerts: { ok: { alerts: [1] } } }, tab: 'home', storage: { 'gc.onboardDone': null } });
  for (const [w, h] of [[1280, 800], [800, 600]]) {
    await ob.page.setViewportSize({ width: w, height: h });
    await ob.settle();
    equal(await layoutProblems(ob.page, '#onboard'), [], `the checklist at ${w}x${h}`);
    await keepPicture(ob.page.locator('#onboard'), join(artefacts, `card-onboard-data-${w}x${h}.png`));
  }
  // The home page's cards in their order, the first-run card leading while it is not done; the session page's in
  // theirs.
  equal(await shownCards(ob.page, 'home'), ['onboard', 'home', 'control-center', 'activity', 'card-markers'], 'the home page\'s cards');
  await ob.done();
  const session = await open({ answers: kAnswers, tab: 'session' });
  equal(await shownCards(session.page, 'session'), ['card-slog', 'card-audience', 'card-session'], 'the session page\'s cards');
  await session.done();
  await cardShots(open, artefacts, { data: withData, empty }, [['home', '#home'], ['home', '#activity'],
    ['home', '#card-markers'], ['setup', '#card-golive'], ['session', '#card-slog'], ['session', '#card-audience'],
    ['session', '#card-session'], ['guide', '#card-guide']]);
});

await runSections(sections, allCalls, binaryDir, async () => {
  await context.close();
  server.close();
}, [context]);
console.log('dashboard_home_cards: ok');
