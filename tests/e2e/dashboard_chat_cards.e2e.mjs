// The chat, tip, moderation and message-filter cards in Chromium on a scripted bridge: what each card sends for what
// the streamer typed, how it reads the feed events, the credentials kept in session storage only, and the "not
// loaded" state of a card whose load failed. Screenshots of each card with data and in its error state are kept.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';

import { check, equal } from './lib/check.mjs';
import { sectionBrowser } from './lib/chromium.mjs';
import { cardShots, keyboardCheck, openCards, runSections } from './lib/cards.mjs';
import { serveUi } from './lib/dashboard.mjs';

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

const kFeeds = {
  chat_overlay_url: { ok: 'http://127.0.0.1:4747/overlay/chat.html' },
  chat_running: { ok: false },
  chat_start: { ok: null },
  chat_stop: { ok: null },
  youtube_oauth_status: { ok: { linked: false, configured: true, channel_title: '' } },
  youtube_oauth_connect: { ok: null },
  youtube_oauth_forget: { ok: null },
  open_chat_popout: { ok: null },
  donations_running: { ok: false },
  donations_start: { ok: null },
  donations_stop: { ok: null },
};
const kModeration = {
  enabled: true, exempt_subs: false, block_links: true, permit_domains: ['clips.twitch.tv'], max_caps_pct: 70,
  caps_min_len: 8, max_symbols_pct: 0, max_length: 400, max_emotes: 0, max_repeat: 0, banned_words: ['spoiler'],
  block_slurs: true, timeouts: [0, 600], strike_window_secs: 900, warn_in_chat: true,
};
const kAnswers = {
  ...kFeeds,
  get_chatmod: { ok: kModeration },
  set_chatmod: { ok: null },
  chat_lockdown: { ok: 'followers-only chat on' },
  get_moderation: { ok: { enabled: true, mode: 'skip', words: ['loud'] } },
  set_moderation: { ok: null },
};

section('chat feeds: connect, refuse an empty handle, start errors, stop, YouTube link states', async () => {
  const d = await open({ answers: kAnswers, tab: 'chat' });
  const p = d.page;
  await p.waitForFunction(() => document.getElementById('chat-url').textContent.includes('chat.html'));
  equal(await d.texts('#chat-twitch-btn, #chat-kick-btn, #chat-tiktok-btn, #yt-connect'),
    ['Connect', 'Connect', 'Connect', 'Connect YouTube'], 'buttons of a stopped page');
  check(!(await p.locator('#yt-connect').isDisabled()), 'Connect YouTube is enabled when Google is configured');

  await p.click('#chat-kick-btn');
  await d.settle();
  equal(await d.text('#chat-kick-st'), 'enter handle', 'empty Kick slug');
  check(await p.locator('#chat-kick-st.err').count() === 1, 'empty handle shown as an error');
  equal((await d.calls('chat_start')).length, 0, 'an empty handle starts nothing');

  await p.fill('#chat-in-kick', '  streamer  ');
  await p.click('#chat-kick-btn');
  await d.until(() => d.calls('chat_start').then((c) => c.length === 1), 'chat_start');
  equal((await d.calls('chat_start'))[0].args, { platform: 'kick', channel: 'streamer', key: null }, 'Kick start');
  equal(await p.evaluate(() => localStorage.getItem('gc.chat.kick')), 'streamer', 'the slug is remembered');
  await d.until(async () => (await d.text('#chat-kick-btn')) === 'Disconnect', 'button to connected');

  // Events: connected, status, error, stopped, each with its status text, button and feed line.
  const cases = [
    [{ platform: 'twitch', kind: 'connected' }, 'connected', 'on', 'Disconnect', 'twitch chat connected'],
    [{ platform: 'twitch', kind: 'status', text: 'poll healthy' }, 'poll healthy', '', 'Disconnect', null],
    [{ platform: 'twitch', kind: 'error', text: 'login refused' }, 'login refused', 'err', 'Connect', 'twitch chat: login refused'],
    [{ platform: 'twitch', kind: 'stopped' }, 'off', '', 'Connect', 'twitch chat stopped'],
    // A feed that ended by itself keeps its reason on the row.
    [{ platform: 'twitch', kind: 'stopped', text: 'YouTube stream ended' }, 'YouTube stream ended', '', 'Connect',
      'twitch chat stopped'],
  ];
  for (const [payload, status, style, btn, line] of cases) {
    await d.emit('chat', payload);
    equal(await d.text('#chat-twitch-st'), status, `status after ${payload.kind}`);
    equal(await p.evaluate(() => document.getElementById('chat-twitch-st').className), `status${style ? ` ${style}` : ''}`,
      `status style after ${payload.kind}`);
    equal(await d.text('#chat-twitch-btn'), btn, `button after ${payload.kind}`);
    if (line) equal((await d.feedLines())[0], line, `feed after ${payload.kind}`);
  }
  await d.emit('chat', { platform: 'youtube', kind: 'account', text: 'Connected as Streamer Channel' });
  equal(await d.text('#yt-account'), 'Streamer Channel', 'account line without "Connected as "');
  equal(await d.text('#yt-note'), 'Google linked securely on this Linux account.', 'linked note');
  check(!(await p.locator('#yt-forget').isDisabled()), 'forget enabled once linked');

  // A refused start keeps its text in the row, as an error, and the button at connect.
  await p.evaluate(() => { window.__mock.answers.chat_start = { err: 'enter your channel / handle first' }; });
  await p.fill('#chat-in-tiktok', 'someone');
  await p.click('#chat-tiktok-btn');
  await d.until(async () => (await d.text('#chat-tiktok-st')) === 'enter your channel / handle first', 'refusal text');
  equal(await d.text('#chat-tiktok-btn'), 'Connect', 'button stays at connect');

  // A running feed is stopped by its button: "stopping…" until the stopped event.
  await p.evaluate(() => { window.__mock.answers.chat_running = { ok: true }; });
  await p.click('#chat-kick-btn');
  await d.until(() => d.calls('chat_stop').then((c) => c.length === 1), 'chat_stop');
  equal(await d.text('#chat-kick-st'), 'stopping…', 'stopping text');
  equal((await d.calls('chat_stop'))[0].args, { platform: 'kick' }, 'stop args');

  // When Kick refuses the channel look-up, the chatroom id beside the channel goes to the feed as its key.
  check((await d.text('#chat-kick-room-hint')).includes('kick.com/api/v2/channels/'), 'where to find the chatroom id');
  await p.evaluate(() => { window.__mock.answers.chat_running = { ok: false }; });
  await p.fill('#chat-kick-room', ' 4242 ');
  await p.click('#chat-kick-btn');
  await d.until(() => d.calls('chat_start').then((c) => c.filter((x) => x.args.platform === 'kick').length === 2),
    'Kick start with a chatroom id');
  equal((await d.calls('chat_start')).filter((x) => x.args.platform === 'kick')[1].args,
    { platform: 'kick', channel: 'streamer', key: '4242' }, 'the chatroom id is the key');
  equal(await p.evaluate(() => localStorage.getItem('gc.chat.kick.chatroom')), '4242', 'the chatroom id is remembered');

  // YouTube with a key: both fields needed; the key goes to session storage only.
  await p.evaluate(() => { window.__mock.answers.chat_running = { ok: false }; window.__mock.answers.chat_start = { ok: null }; });
  await p.click('#card-chat details summary');
  for (const [channel, key, want] of [['', 'k', 'enter channel or @handle'], ['@me', ' ', 'enter Data API key']]) {
    await p.fill('#yt-channel', channel);
    await p.fill('#yt-key', key);
    await p.click('#yt-key-btn');
    await d.until(async () => (await d.text('#chat-youtube-st')) === want, want);
  }
  await p.fill('#yt-key', ' AIza-key ');
  await p.click('#yt-key-btn');
  await d.until(() => d.calls('chat_start').then((c) => c.some((x) => x.args.platform === 'youtube')), 'YouTube start');
  equal((await d.calls('chat_start')).find((x) => x.args.platform === 'youtube').args,
    { platform: 'youtube', channel: '@me', key: 'AIza-key' }, 'YouTube key start');
  equal(await p.evaluate(() => [localStorage.getItem('gc.chat.youtube.key'), sessionStorage.getItem('gc.chat.youtube.key'),
    localStorage.getItem('gc.chat.youtube')]), [null, 'AIza-key', '@me'], 'key in session storage only');
  await d.done();

  // Google link states.
  for (const [status, account, forget, connect] of [
    [{ linked: true, configured: true, channel_title: '' }, 'YouTube connected', true, true],
    [{ linked: false, configured: false }, 'Google sign-in setup pending', false, false],
  ]) {
    const y = await open({ answers: { ...kAnswers, youtube_oauth_status: { ok: status } }, tab: 'chat' });
    await y.until(async () => (await y.text('#yt-account')) === account, account);
    equal([!(await y.page.locator('#yt-forget').isDisabled()), !(await y.page.locator('#yt-connect').isDisabled())],
      [forget, connect], `forget and connect for ${JSON.stringify(status)}`);
    await y.done();
  }
});

// A running feed's field shows the channel the back end reads (glowcast brought it back, or another page started
// it), not the one this page stored; a feed the back end names no channel for keeps the stored one.
section('chat feeds: stored channels, a running feed after a reload, the popout and copy', async () => {
  const d = await open({ answers: { ...kAnswers, chat_running: { ok: true }, open_chat_popout: { err: 'no window' },
    chat_channel: { arg: 'platform', per: { twitch: { ok: 'restored' }, '*': { ok: null } } } },
  tab: 'chat', storage: { 'gc.chat.twitch': 'streamer', 'gc.chat.kick': 'kicker' } });
  const p = d.page;
  await d.until(async () => (await d.text('#chat-twitch-btn')) === 'Disconnect', 'running feed shown');
  await d.until(async () => (await p.inputValue('#chat-in-twitch')) === 'restored', 'the running channel in the field');
  equal(await p.inputValue('#chat-in-kick'), 'kicker', 'prefill where the back end names no channel');
  await p.click('#chat-copy');
  equal(await p.evaluate(() => window.__mock.clipboard), ['http://127.0.0.1:4747/overlay/chat.html'], 'copied');
  await p.click('#chat-popout');
  await d.until(async () => (await d.toasts()).includes('no window'), 'popout refusal toast');
  await d.done();
});

section('tips: the token only in session storage, a tip without a name, events', async () => {
  const d = await open({ answers: kAnswers, tab: 'alerts' });
  const p = d.page;
  await p.click('#don-streamlabs-btn');
  await d.until(async () => (await d.text('#don-streamlabs-st')) === 'paste token', 'paste token');
  equal((await d.calls('donations_start')).length, 0, 'no start without a token');
  await p.fill('#don-in-streamlabs', ' labs-token ');
  await p.click('#don-streamlabs-btn');
  await d.until(() => d.calls('donations_start').then((c) => c.length === 1), 'donations_start');
  equal((await d.calls('donations_start'))[0].args, { provider: 'streamlabs', token: 'labs-token' }, 'start args');
  equal(await p.evaluate(() => [sessionStorage.getItem('gc.don.streamlabs'),
    Object.keys(localStorage).filter((k) => k.startsWith('gc.don'))]), ['labs-token', []], 'session storage only');
  check(await p.locator('#don-in-streamlabs[type="password"]').count() === 1, 'the token field is masked');

  const cases = [
    [{ provider: 'streamlabs', kind: 'connected' }, 'listening', 'streamlabs tips connected'],
    [{ provider: 'streamlabs', kind: 'tip', name: 'Ann', amount: 12.5 }, 'tip!', '💸 Ann tipped $12.5'],
    [{ provider: 'streamlabs', kind: 'tip', amount: 5 }, 'tip!', '💸 someone tipped $5'],
    [{ provider: 'streamlabs', kind: 'error', text: 'socket refused' }, 'socket refused', 'streamlabs tips: socket refused'],
    [{ provider: 'streamlabs', kind: 'stopped' }, 'off', 'streamlabs tips stopped'],
  ];
  for (const [payload, status, line] of cases) {
    await d.emit('donations', payload);
    equal(await d.text('#don-streamlabs-st'), status, `status after ${JSON.stringify(payload)}`);
    equal((await d.feedLines())[0], line, `feed after ${JSON.stringify(payload)}`);
  }
  const before = (await d.feedLines()).length;
  await d.emit('donations', { kind: 'tip', name: 'Nobody' });
  equal((await d.feedLines()).length, before, 'a payload without a provider is ignored');

  // A reload inside the running application keeps the token; a new session (an application restart) does not.
  await p.reload();
  await p.waitForSelector('#don-in-streamlabs');
  await d.until(async () => (await p.inputValue('#don-in-streamlabs')) === 'labs-token', 'token after a reload');
  await d.done();
  const fresh = await open({ answers: kAnswers, tab: 'alerts' });
  await fresh.settle();
  equal(await fresh.page.inputValue('#don-in-streamlabs'), '', 'token after a restart');
  await fresh.done();
});

section('moderation: what Save writes for what was typed, the strike window, lockdown', async () => {
  const d = await open({ answers: kAnswers, tab: 'chat' });
  const p = d.page;
  await d.until(async () => (await p.inputValue('#cm-ladder')) === '0, 600', 'loaded ladder');
  equal([await p.inputValue('#cm-domains'), await p.inputValue('#cm-caps'), await p.isChecked('#cm-enabled')],
    ['clips.twitch.tv', '70', true], 'loaded fields');
  const ladders = [
    ['0, abc, 600', [0, 600]], ['', [0]], ['  ', [0]], ['-5, 30', [30]], ['1.5, 60', [60]], ['10,20,,30', [10, 20, 30]],
  ];
  for (const [typed, want] of ladders) {
    await p.fill('#cm-ladder', typed);
    await p.click('#cm-save');
    await d.until(async () => (await d.calls('set_chatmod')).length > 0 && (await d.text('#cm-status')).startsWith('saved'), 'save');
    equal((await d.calls('set_chatmod')).at(-1).args.config.timeouts, want, `ladder "${typed}"`);
  }
  await p.fill('#cm-domains', ' a.tv, ,b.tv ');
  await p.fill('#cm-caps', '');
  await p.fill('#cm-maxlen', '250');
  await p.click('#cm-save');
  await d.settle();
  const saved = (await d.calls('set_chatmod')).at(-1).args.config;
  equal(saved, { ...kModeration, permit_domains: ['a.tv', 'b.tv'], max_caps_pct: 0, max_length: 250, timeouts: [10, 20, 30] },
    'the whole settings object, in its order');
  equal(Object.keys(saved), Object.keys(kModeration), 'every key written');
  check((await d.toasts()).includes('Moderation saved'), 'saved toast');

  await p.fill('#ld-minutes', '30');
  await p.click('#ld-followers');
  await d.until(async () => (await d.toasts()).includes('followers-only chat on'), 'lockdown toast');
  equal((await d.calls('chat_lockdown'))[0].args, { clientId: 'k8dwz3ntr5ga1qxm9chj2ul6ybe4fo', mode: 'followers', minutes: 30 }, 'lockdown args');
  equal((await d.feedLines())[0], 'lockdown: followers-only chat on', 'lockdown feed');
  await p.evaluate(() => { window.__mock.answers.chat_lockdown = { err: 'connect Twitch first: not signed in' }; });
  await p.click('#ld-off');
  await d.until(async () => (await d.toasts()).includes('connect Twitch first: not signed in'), 'refusal toast');
  await d.done();

  // No stored strike window: 1800, kept over two saves.
  const bare = await open({ answers: { ...kAnswers, get_chatmod: { ok: { enabled: false } } }, tab: 'chat' });
  await bare.until(async () => !(await bare.page.locator('#cm-save').isDisabled()), 'loaded');
  equal(await bare.page.inputValue('#cm-ladder'), '0', 'missing ladder shown as 0');
  for (let i = 0; i < 2; i++) {
    await bare.page.click('#cm-save');
    await bare.until(() => bare.calls('set_chatmod').then((c) => c.length === i + 1), `save ${i + 1}`);
  }
  equal((await bare.calls('set_chatmod')).map((c) => c.args.config.strike_window_secs), [1800, 1800], 'default window');
  await bare.done();
});

section('not loaded: a failed load disables the save until a retry loads', async () => {
  for (const [tab, getter, save, card] of [['chat', 'get_chatmod', '#cm-save', '#card-chatmod'],
    ['tools', 'get_moderation', '#mf-save', '#card-filter']]) {
    const d = await open({ answers: { ...kAnswers, [getter]: { err: 'settings unreadable: Bearer abcdefghijklmnopqrstuvwx' } }, tab });
    const p = d.page;
    await p.waitForSelector(`${card} .load-failed:not([hidden])`);
    check(await p.locator(save).isDisabled(), `${save} disabled after a failed load`);
    const shown = await d.text(`${card} .load-failed`);
    check(shown.startsWith('not loaded') && !shown.includes('abcdefghijklmnopqrstuvwx'), `notice: ${shown}`);
    await p.locator(save).click({ force: true });
    equal((await d.calls(save === '#cm-save' ? 'set_chatmod' : 'set_moderation')).length, 0, 'nothing saved');
    await p.evaluate(([g, a]) => { window.__mock.answers[g] = a; }, [getter, kAnswers[getter]]);
    await p.click(`${card} .load-failed button`);
    await p.waitForSelector(`${card} .load-failed[hidden]`, { state: 'attached' });
    check(!(await p.locator(save).isDisabled()), `${save} enabled after the retry`);
    await d.done();
  }
});

section('message filter: load, words split at commas and newlines, refusals', async () => {
  const d = await open({ answers: kAnswers, tab: 'tools' });
  const p = d.page;
  await d.until(async () => (await p.inputValue('#mf-words')) === 'loud', 'loaded words');
  equal([await p.isChecked('#mf-enabled'), await p.inputValue('#mf-mode')], [true, 'skip'], 'loaded filter');
  await p.fill('#mf-words', 'one,\n two \n\n,three');
  await p.selectOption('#mf-mode', 'redact');
  await p.click('#mf-save');
  await d.until(async () => (await d.text('#mf-status')) === 'filter on · redact · +3 custom', 'status');
  equal((await d.calls('set_moderation'))[0].args, { enabled: true, mode: 'redact', words: ['one', 'two', 'three'] }, 'save');
  await p.uncheck('#mf-enabled');
  await p.click('#mf-save');
  await d.until(async () => (await d.text('#mf-status')) === 'filter off', 'off status');
  await p.evaluate(() => { window.__mock.answers.set_moderation = { err: 'disk full' }; });
  await p.click('#mf-save');
  await d.until(async () => (await d.text('#mf-status')) === 'disk full', 'refusal status');
  check((await d.toasts()).includes('disk full'), 'refusal toast');
  await d.done();
  for (const [stored, enabled, mode] of [[{}, true, 'redact'], [{ enabled: false, mode: 'other' }, false, 'redact']]) {
    const f = await open({ answers: { ...kAnswers, get_moderation: { ok: stored } }, tab: 'tools' });
    await f.until(async () => !(await f.page.locator('#mf-save').isDisabled()), 'loaded');
    equal([await f.page.isChecked('#mf-enabled'), await f.page.inputValue('#mf-mode')], [enabled, mode], JSON.stringify(stored));
    await f.done();
  }
});

section('keyboard: every input labelled, tab order, visible focus', async () => {
  for (const [tab, cards] of [['chat', ['#card-chat', '#card-chatmod']], ['alerts', ['#card-tips']], ['tools', ['#card-filter']]]) {
    const d = await open({ answers: kAnswers, tab });
    for (const card of cards) await keyboardCheck(d.page, card);
    await d.done();
  }
});

section('layout: each card with data and in its error state, 1280x800 and 800x600', async () => {
  const states = {
    data: { answers: kAnswers, after: async (d) => {
      await d.emit('chat', { platform: 'twitch', kind: 'connected' });
      await d.emit('chat', { platform: 'kick', kind: 'error', text: 'channel not found' });
      await d.emit('donations', { provider: 'streamlabs', kind: 'connected' });
    }, storage: { 'gc.chat.twitch': 'streamer' } },
    error: { answers: { ...kAnswers, get_chatmod: { err: 'settings unreadable' }, get_moderation: { err: 'settings unreadable' },
      youtube_oauth_status: { ok: { linked: false, configured: false } } } },
  };
  await cardShots(open, artefacts, states, [['chat', '#card-chat'], ['chat', '#card-chatmod'], ['alerts', '#card-tips'],
    ['tools', '#card-filter']]);
});

await runSections(sections, allCalls, binaryDir, async () => {
  await context.close();
  server.close();
}, [context]);
