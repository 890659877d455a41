// The look cards in Chromium on a scripted bridge: the overlays page's leaderboard, social bar, webcam frame, source
// labels, now playing and uptime; the tools page's input overlays with the capture switch; the setup page's packs.
// What each card sends for what the streamer did, the addresses built in the page, the now-playing events, cancelled
// dialogs, and the "not loaded" state. Screenshots with data and in the error state are kept.
import { mkdirSync, readFileSync } from 'node:fs';
import { extname, join, normalize } from 'node:path';

import { check, equal, kStuckMs } from './lib/check.mjs';
import { sectionBrowser } from './lib/chromium.mjs';
import { cardShots, keyboardCheck, kScreenshots, openCards, runSections } from './lib/cards.mjs';
import { serveUi, watchDrawing } from './lib/dashboard.mjs';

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
// The hub serves the packaged overlay pages (the label preview shows the real label page); the rest answers "ok".
const kTypes = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.woff2': 'font/woff2' };
const hub = (route) => {
  const path = normalize(new URL(route.request().url()).pathname);
  if (path.startsWith('/overlay/') && !path.includes('..')) {
    try {
      const body = readFileSync(join(sourceDir, 'resources', path));
      // A preview that moved on before its answer came cancels the request; that is not an error.
      return route.fulfill({ status: 200, body, contentType: kTypes[extname(path)] || 'application/octet-stream' })
        .catch(() => {});
    } catch (_) { /* not a packaged file */ }
  }
  return route.fulfill({ status: 200, body: 'ok' }).catch(() => {});
};
const open = (opts) => openCards(context, url, allCalls, { tab: 'overlays', hub, ...opts });

const kConfigs = {
  leaderboard: { title: 'RICHEST', count: 7, unit: 'coins', accent: '#ff4d5e' },
  social: { brand: 'NovaTV', accent: '#00d4ff', mode: 'all', interval: 9,
    items: [{ platform: 'youtube', handle: '@nova' }, { platform: 'discord', handle: 'discord.gg/nova' }] },
  cam: { name: 'Nova', sub: 'CAM', style: 'cyber', accent: '#38bdf8', accent2: '#f472b6', radius: 10, border: 3,
    ticks: false, live: true },
  label: { text: 'Gameplay', sub: 'ranked', icon: 'GG', c1: '#ff6b35', c2: '#ffd166', style: 'pill', align: 'right',
    size: 'lg' },
  nowplaying: { accent: '#ff3df0', corner: 'tr', style: 'neon' },
  uptime: { mode: 'clock', label: 'LOCAL', accent: '#ffb648', corner: 'bl', startedAt: 5 },
  keyboard: { frame: 'ornate', skin: '/imported/overlay-assets/skin.png' },
};
const configAnswers = (configs) => ({ arg: 'name', per: { ...Object.fromEntries(Object.entries(configs)
  .map(([k, v]) => [k, { ok: v }])), '*': { ok: {} } } });
const kAnswers = {
  overlay_url: { ok: 'http://127.0.0.1:4747/overlay/x.html' },
  get_overlay_config: configAnswers(kConfigs),
  set_overlay_config: { ok: null },
  open_external: { ok: null },
  import_overlay_asset: { ok: '/imported/overlay-assets/keys.png' },
  spotify_cached_client_id: { ok: null },
  spotify_default_client_id: { ok: '0123456789abcdef0123456789abcdef' },
  spotify_running: { ok: false },
  smtc_last_error: { ok: null },
  smtc_running: { ok: true },
  spotify_connect: { ok: null },
  spotify_disconnect: { ok: null },
  spotify_forget: { ok: null },
  input_running: { ok: false },
  input_start: { ok: null },
  input_stop_cmd: { ok: null },
  export_pack: { ok: '/home/nova/Downloads/neon.gcpack' },
  import_pack: { ok: { name: 'Neon', alerts: 3, overlays: 1, commands: true, assets: 2 } },
  list_alerts: { ok: { alerts: [] } },
  get_giveaway: { ok: { open: false, keyword: '!enter', prize: '' } },
};
const saves = async (d, name) => (await d.calls('set_overlay_config')).filter((c) => c.args.name === name)
  .map((c) => c.args.config);
const statusIs = (d, sel, text) => d.until(async () => (await d.text(sel)) === text, `${sel} reads "${text}"`);
const toastShown = (d, text) => d.until(async () => (await d.toasts()).includes(text), `toast "${text}"`);
const loaded = (d, saveId) => d.until(async () => !(await d.page.locator(`#${saveId}`).isDisabled()), `${saveId} enabled`);

// An event on a paused page clock: its handlers run at once, with no page timer to wait on.
const emitPaused = (d, event, payload) => d.page.evaluate(([e, pl]) => window.__mock.emit(e, pl), [event, payload]);

section('leaderboard: stored look, blanks and a zero count saved as the defaults, a refusal in the status line', async () => {
  const d = await open({ answers: kAnswers });
  const p = d.page;
  await loaded(d, 'lb-save');
  equal([await p.inputValue('#lb-title'), await p.inputValue('#lb-count'), await p.inputValue('#lb-unit'),
    await p.inputValue('#lb-accent')], ['RICHEST', '7', 'coins', '#ff4d5e'], 'the stored look');
  await p.fill('#lb-title', '  ');
  await p.fill('#lb-count', '0');
  await p.fill('#lb-unit', '');
  await p.click('#lb-save');
  await d.until(async () => (await saves(d, 'leaderboard')).length === 1, 'Save look');
  equal((await saves(d, 'leaderboard'))[0], { title: 'TOP POINTS', count: 5, unit: 'pts', accent: '#ff4d5e' },
    'blanks and 0 give the defaults');
  await statusIs(d, '#lb-status', 'saved.');
  await toastShown(d, 'Leaderboard look saved');
  await p.evaluate(() => { window.__mock.answers.set_overlay_config = { err: 'write leaderboard.json: disk full' }; });
  await p.fill('#lb-count', '3');
  await p.click('#lb-save');
  await statusIs(d, '#lb-status', 'write leaderboard.json: disk full');
  await d.page.click('#ov-lb-copy');
  await toastShown(d, 'leaderboard overlay URL copied');
  await d.done();
});

section('social bar: stored handles, blank handles left out, the two starting rows, rows added and removed', async () => {
  const d = await open({ answers: kAnswers });
  const p = d.page;
  await loaded(d, 'soc-save');
  const rows = () => p.evaluate(() => [...document.querySelectorAll('#soc-rows .social-row')]
    .map((r) => [r.querySelector('select').value, r.querySelector('input').value]));
  equal(await rows(), [['youtube', '@nova'], ['discord', 'discord.gg/nova']], 'stored rows');
  equal([await p.inputValue('#soc-brand'), await p.inputValue('#soc-mode'), await p.inputValue('#soc-interval')],
    ['NovaTV', 'all', '9'], 'stored brand, mode and interval');
  await p.click('#soc-add');
  const row = (i) => p.locator('#soc-rows .social-row').nth(i);
  await row(2).locator('select').selectOption('kick');
  await row(2).locator('input').fill('  nova_kick  ');
  await row(0).locator('input').fill('   ');
  await p.fill('#soc-brand', ' Nova ');
  await p.fill('#soc-interval', '');
  await p.click('#soc-save');
  await d.until(async () => (await saves(d, 'social')).length === 1, 'Save');
  equal((await saves(d, 'social'))[0], { brand: 'Nova', accent: '#00d4ff', mode: 'all', interval: 5,
    items: [{ platform: 'discord', handle: 'discord.gg/nova' }, { platform: 'kick', handle: 'nova_kick' }] },
  'a blank handle is left out, handles trimmed, an empty interval is 5');
  await statusIs(d, '#soc-status', 'saved — live in OBS');
  await toastShown(d, 'Social bar saved');
  await row(1).locator('button').click();
  equal((await rows()).map(([pl]) => pl), ['youtube', 'kick'], 'a removed row');
  await p.evaluate(() => { window.__mock.answers.set_overlay_config = { err: 'write social.json: read-only' }; });
  await p.click('#soc-save');
  await toastShown(d, 'write social.json: read-only');
  await d.done();

  for (const [answer, what] of [[{ ok: {} }, 'nothing stored'], [{ err: 'read social.json: denied' }, 'a failed read']]) {
    const e = await open({ answers: { ...kAnswers, get_overlay_config: { arg: 'name', per: { social: answer, '*': { ok: {} } } } } });
    await e.settle();
    equal(await e.page.evaluate(() => [...document.querySelectorAll('#soc-rows .social-row')]
      .map((r) => [r.querySelector('select').value, r.querySelector('input').value])), [['twitch', ''], ['x', '']],
    `${what}: two empty rows`);
    if (answer.ok) {
      await e.page.click('#soc-save');
      await e.until(async () => (await saves(e, 'social')).length === 1, 'save of blanks');
      equal((await saves(e, 'social'))[0].items, [], 'every handle blank: an empty list');
    } else {
      check(await e.page.locator('#soc-save').isDisabled(), 'no save after a failed read');
    }
    await e.done();
  }
});

section('webcam frame: presets fill the fields without saving, a stored unknown style shows custom, the save', async () => {
  const d = await open({ answers: kAnswers });
  const p = d.page;
  await loaded(d, 'cam-save');
  const fields = () => p.evaluate(() => ['cam-accent', 'cam-accent2', 'cam-radius', 'cam-border']
    .map((id) => document.getElementById(id).value).concat(['cam-ticks', 'cam-live']
      .map((id) => document.getElementById(id).checked)));
  equal([await p.inputValue('#cam-style'), ...(await fields())], ['cyber', '#38bdf8', '#f472b6', '10', '3', false, true],
    'stored look, ticks off only because stored false');
  for (const [style, want] of [['ember', ['#ff6b35', '#ffd166', '14', '5', false, true]],
    ['frost', ['#e0f2fe', '#60a5fa', '22', '3', true, false]], ['arcade', ['#a855f7', '#f43f5e', '26', '6', true, true]]]) {
    await p.selectOption('#cam-style', style);
    equal(await fields(), want, `preset ${style}`);
  }
  await p.selectOption('#cam-style', 'custom');
  equal(await fields(), ['#a855f7', '#f43f5e', '26', '6', true, true], 'custom changes nothing');
  equal(await saves(d, 'cam'), [], 'choosing a preset saves nothing');
  await p.fill('#cam-name', '  Nova ');
  await p.fill('#cam-radius', '');
  await p.fill('#cam-border', '');
  await p.click('#cam-save');
  await d.until(async () => (await saves(d, 'cam')).length === 1, 'Save');
  equal((await saves(d, 'cam'))[0], { name: 'Nova', sub: 'CAM', style: 'custom', accent: '#a855f7', accent2: '#f43f5e',
    radius: 18, border: 4, ticks: true, live: true }, 'the frame sent, unreadable numbers as the defaults');
  await statusIs(d, '#cam-status', 'saved — live in OBS');
  await toastShown(d, 'Webcam frame saved');
  await d.done();

  for (const [stored, style, ticks] of [[{ style: 'neon-dream' }, 'custom', true], [{}, 'aurora', true],
    [{ style: 'minimal', ticks: true }, 'minimal', true]]) {
    const e = await open({ answers: { ...kAnswers, get_overlay_config: configAnswers({ cam: stored }) } });
    await loaded(e, 'cam-save');
    equal([await e.page.inputValue('#cam-style'), await e.page.isChecked('#cam-ticks')], [style, ticks],
      `stored ${JSON.stringify(stored)}`);
    await e.done();
  }
});

section('source labels: the address in the page, the preview follows each edit, copy, open, save as default', async () => {
  const d = await open({ answers: kAnswers });
  const p = d.page;
  await loaded(d, 'lab-save');
  const hub = 'http://127.0.0.1:4747/overlay/label.html?';
  await d.until(async () => (await d.text('#ov-label-url')).includes('text=Gameplay'), 'address from the stored label');
  equal(await d.text('#ov-label-url'), `${hub}text=Gameplay&sub=ranked&icon=GG&c1=ff6b35&c2=ffd166&style=pill&align=right&size=lg`,
    'the stored label as an address');
  const cases = [
    [{ text: '', sub: '', icon: '' }, 'c1=ff6b35&c2=ffd166&style=pill&align=right&size=lg', 'no text or sub: colours and look stay'],
    [{ text: '  Main cam ', sub: 'Día 2 & más', icon: '' }, 'text=Main+cam&sub=D%C3%ADa+2+%26+m%C3%A1s&c1=ff6b35&c2=ffd166&style=pill&align=right&size=lg',
      'form encoding, trimmed'],
  ];
  for (const [fields, query, what] of cases) {
    for (const [k, v] of Object.entries(fields)) await p.fill(`#lab-${k}`, v);
    equal(await d.text('#ov-label-url'), hub + query, what);
    equal(await p.getAttribute('#lab-frame', 'src'), hub + query, `${what}: the preview frame`);
  }
  await p.selectOption('#lab-style', 'bracket');
  await p.selectOption('#lab-size', 'sm');
  await p.fill('#lab-c1', '#112233');
  const address = `${hub}text=Main+cam&sub=D%C3%ADa+2+%26+m%C3%A1s&c1=112233&c2=ffd166&style=bracket&align=right&size=sm`;
  equal(await d.text('#ov-label-url'), address, 'drop-downs and colours rebuild it');
  await p.click('#ov-label-copy');
  await toastShown(d, 'Label URL copied — add it as an OBS Browser source');
  equal(await p.evaluate(() => window.__mock.clipboard.at(-1)), address, 'copied address');
  await p.click('#ov-label-open');
  await d.until(async () => (await d.calls('open_external')).length === 1, 'Open');
  equal((await d.calls('open_external'))[0].args, { url: address }, 'opened address');
  await p.click('#lab-save');
  await d.until(async () => (await saves(d, 'label')).length === 1, 'Save as default');
  equal((await saves(d, 'label'))[0], { text: 'Main cam', sub: 'Día 2 & más', icon: '', c1: '#112233', c2: '#ffd166',
    style: 'bracket', align: 'right', size: 'sm' }, 'all eight fields');
  await statusIs(d, '#lab-status', 'saved — a plain label.html now shows this');
  await toastShown(d, 'Label saved as default');
  equal(await p.locator('#card-label .ov-thumb-wrap').count(), 1, 'one preview: the card\'s own');
  // The preview navigates once per edit: waited for through the card's frame element with the stuck limit, as a read
  // of a frame whose document never arrives would otherwise wait for good.
  const preview = p.frameLocator('#lab-frame');
  const showing = preview.locator('#label[class="bracket"] #text', { hasText: /^Main cam$/ });
  await showing.waitFor({ state: 'attached', timeout: kStuckMs }).catch(async (err) => {
    const read = (sel, get) => get(preview.locator(sel)).catch(() => '(unread)');
    const now = [await read('#text', (l) => l.textContent({ timeout: 5000 })),
      await read('#label', (l) => l.getAttribute('class', { timeout: 5000 }))];
    throw new Error(`the preview showing the label page with this look never happened: ${JSON.stringify(now)} in `
      + `${await p.getAttribute('#lab-frame', 'src')}; frames ${p.frames().map((f) => f.url()).join(' ')}\n${err.message}`);
  });
  if (kScreenshots) {
    await preview.locator('#text').evaluate(() => document.fonts.ready, null, { timeout: kStuckMs });
    await p.locator('#card-label').screenshot({ path: join(artefacts, 'label-card-preview.png') });
  }
  await d.done();

  for (const [stored, query, what] of [
    [{}, 'text=Webcam&c1=22d3a0&c2=9d5cff&style=bar&align=left&size=md', 'nothing stored: the page defaults'],
    [{ text: '', c2: '#000000' }, 'c1=22d3a0&c2=000000&style=bar&align=left&size=md', 'a stored empty text still fills'],
    [{ sub: 'ignored' }, 'text=Webcam&c1=22d3a0&c2=9d5cff&style=bar&align=left&size=md', 'without text the store is not read']]) {
    const e = await open({ answers: { ...kAnswers, get_overlay_config: configAnswers({ label: stored }) } });
    await loaded(e, 'lab-save');
    equal(await e.text('#ov-label-url'), hub + query, what);
    await e.done();
  }
});

section('now playing: the auto-detect badge follows the media-session watcher', async () => {
  const cases = [[{ ok: true }, ['auto-detect: on', 'tag ok']], [{ ok: false }, ['auto-detect: off', 'tag warn-tag']],
    [{ err: 'not answered' }, ['auto-detect: on', 'tag ok']]];
  for (const [answer, want] of cases) {
    const d = await open({ answers: { ...kAnswers, smtc_running: answer } });
    await d.until(async () => (await d.calls('smtc_running')).length === 1, 'the watcher asked about');
    await d.settle();
    equal(await d.page.evaluate(() => { const b = document.getElementById('np-smtc'); return [b.textContent, b.className]; }),
      want, `badge for ${JSON.stringify(answer)}`);
    await d.done();
  }
});

section('now playing: a Spotify approval that never comes ends after 5 minutes with the reason', async () => {
  const d = await open({ answers: kAnswers, clock: true });
  const p = d.page;
  await loaded(d, 'np-save');
  await d.until(async () => (await p.inputValue('#np-client')) !== '', 'the client id');
  await p.clock.pauseAt(Date.now() + 1000);
  const reason = 'no approval from Spotify in 5 minutes — click Connect to try again';
  try {
    await p.click('#np-connect');
    await statusIs(d, '#np-status', 'connecting…');
    await emitPaused(d, 'nowplaying', { kind: 'status', text: 'approve in your browser…' });
    await p.clock.runFor(5 * 60 * 1000 - 200);
    equal([await d.text('#np-status'), (await d.calls('spotify_disconnect')).length], ['approve in your browser…', 0],
      'still waiting before the limit');
    await p.clock.runFor(400);
    await statusIs(d, '#np-status', reason);
    await d.until(async () => (await d.calls('spotify_disconnect')).length === 1, 'the wait is stopped');
    // The stopped wait's own reports say nothing over the reason.
    for (const payload of [{ kind: 'error', text: 'cancelled' }, { kind: 'stopped' }]) {
      await emitPaused(d, 'nowplaying', payload);
      equal(await d.text('#np-status'), reason, `after ${payload.kind}`);
    }
    // A connect that is answered in time leaves no limit behind.
    await p.click('#np-connect');
    await statusIs(d, '#np-status', 'connecting…');
    await emitPaused(d, 'nowplaying', { kind: 'connected' });
    await statusIs(d, '#np-status', 'live');
    await p.clock.runFor(6 * 60 * 1000);
    equal(await d.text('#np-status'), 'live', 'no late time-out');
  } finally {
    await p.clock.resume();
  }
  await d.done();
});

section('now playing: client id, Spotify connect, the nowplaying events, style saved at once, forget', async () => {
  const d = await open({ answers: kAnswers });
  const p = d.page;
  await loaded(d, 'np-save');
  await d.until(async () => (await p.inputValue('#np-client')) === '0123456789abcdef0123456789abcdef', 'the shared client id');
  equal([await p.inputValue('#np-style'), await p.inputValue('#np-corner'), await p.inputValue('#np-accent'),
    await d.text('#np-status')], ['neon', 'tr', '#ff3df0', 'off'], 'stored look and state');
  await p.fill('#np-client', ' ');
  await p.click('#np-connect');
  await statusIs(d, '#np-status', 'enter client ID');
  check(await p.locator('#np-status.err').count() === 1, 'an empty client id is an error');
  equal((await d.calls('spotify_connect')).length, 0, 'nothing sent without a client id');
  await p.fill('#np-client', ' my-own-app ');
  await p.click('#np-connect');
  await d.until(async () => (await d.calls('spotify_connect')).length === 1, 'connect');
  equal((await d.calls('spotify_connect'))[0].args, { clientId: 'my-own-app' }, 'connect args');
  await statusIs(d, '#np-status', 'connecting…');

  const kEvents = [
    [{ kind: 'status', text: 'approve in your browser…' }, 'approve in your browser…', '', null],
    [{ kind: 'connected' }, 'live', 'on', null],
    [{ kind: 'track', title: 'Midnight', artist: 'Neon Arc', playing: true }, 'playing', 'on', '♪ Midnight — Neon Arc'],
    [{ kind: 'track', title: 'Interlude', artist: '', playing: false }, 'paused', 'on', '♪ Interlude'],
    [{ kind: 'idle' }, 'nothing playing', 'on', ''],
    [{ kind: 'fallback' }, 'PC auto-detect active', 'on', 'Spotify API access is restricted; automatic PC detection is active.'],
    [{ kind: 'fallback', text: 'Spotify linked, but Spotify denied playback access (403).' }, 'PC auto-detect active', 'on',
      'Spotify linked, but Spotify denied playback access (403).'],
    [{ kind: 'error', text: 'token refresh failed' }, 'token refresh failed', 'err', null],
    [{ kind: 'error' }, 'error', 'err', null],
    [{ kind: 'stopped' }, 'off', '', null],
  ];
  for (const [payload, status, cls, trackLine] of kEvents) {
    await d.emit('nowplaying', payload);
    equal([await d.text('#np-status'), await p.getAttribute('#np-status', 'class')],
      [status, cls ? `status ${cls}` : 'status'], `event ${JSON.stringify(payload)}`);
    if (trackLine !== null) equal(await d.text('#np-track'), trackLine, `track line after ${payload.kind}`);
  }
  // The media watcher repeats its report every second: the same report again writes nothing.
  const drawn = await watchDrawing(p, '#card-nowplaying');
  for (let i = 0; i < 3; i++) await d.emit('nowplaying', { kind: 'stopped' });
  equal(await drawn(), 0, 'a repeated report draws nothing');

  await p.evaluate(() => { window.__mock.answers.spotify_connect = { err: 'port 4749 is in use' }; });
  await p.click('#np-connect');
  await statusIs(d, '#np-status', 'port 4749 is in use');

  await p.selectOption('#np-style', 'spectrum');
  await d.until(async () => (await saves(d, 'nowplaying')).length === 1, 'style saved');
  equal((await saves(d, 'nowplaying'))[0], { style: 'spectrum' }, 'only the style');
  await toastShown(d, 'Now-playing style: Spectrum bars');
  await p.selectOption('#np-corner', 'bl');
  await p.click('#np-save');
  await d.until(async () => (await saves(d, 'nowplaying')).length === 2, 'Save look');
  equal((await saves(d, 'nowplaying'))[1], { accent: '#ff3df0', corner: 'bl', style: 'spectrum' }, 'the look');
  await toastShown(d, 'Now-playing look saved');
  await p.click('#np-disconnect');
  await d.until(async () => (await d.calls('spotify_disconnect')).length === 1, 'disconnect');
  await d.emit('nowplaying', { kind: 'track', title: 'Midnight', artist: 'Neon Arc', playing: true });
  await p.click('#np-forget');
  await statusIs(d, '#np-status', 'forgotten');
  equal(await d.text('#np-track'), '', 'the track line cleared');
  await toastShown(d, 'Spotify link forgotten');
  await d.done();

  const e = await open({ answers: { ...kAnswers, spotify_cached_client_id: { ok: 'stored-id' }, spotify_running: { ok: true } } });
  await e.until(async () => (await e.page.inputValue('#np-client')) === 'stored-id', 'the stored client id');
  await statusIs(e, '#np-status', 'live');
  equal((await e.calls('spotify_default_client_id')).length, 0, 'the shared id is not asked for');
  equal((await e.calls('smtc_last_error')).length, 0, 'with Spotify live the automatic detection is not asked');
  await e.done();

  // A card opened while the automatic detection keeps failing says why at once.
  const f = await open({ answers: { ...kAnswers, smtc_last_error: { ok: 'no session D-Bus' } } });
  await statusIs(f, '#np-status', 'no session D-Bus');
  check(await f.page.locator('#np-status.err').count() === 1, 'shown as an error');
  await f.done();
});

section('uptime: stored look, save, start / reset sends the start time and uptime mode', async () => {
  const d = await open({ answers: kAnswers });
  const p = d.page;
  await loaded(d, 'up-save');
  equal([await p.inputValue('#up-mode'), await p.inputValue('#up-label'), await p.inputValue('#up-accent'),
    await p.inputValue('#up-corner')], ['clock', 'LOCAL', '#ffb648', 'bl'], 'stored look');
  await p.fill('#up-label', '  ON AIR ');
  await p.click('#up-save');
  await d.until(async () => (await saves(d, 'uptime')).length === 1, 'Save look');
  equal((await saves(d, 'uptime'))[0], { mode: 'clock', label: 'ON AIR', accent: '#ffb648', corner: 'bl' }, 'the look');
  await statusIs(d, '#up-status', 'saved');
  await toastShown(d, 'Uptime look saved');
  await p.click('#up-start');
  await d.until(async () => (await saves(d, 'uptime')).length === 2, 'start');
  const started = (await saves(d, 'uptime'))[1];
  equal(Object.keys(started), ['startedAt', 'mode'], 'the start sends two keys');
  check(started.mode === 'uptime' && Math.abs(started.startedAt - Date.now()) < 60000, `started now: ${JSON.stringify(started)}`);
  equal(await p.inputValue('#up-mode'), 'uptime', 'the mode follows');
  await statusIs(d, '#up-status', 'uptime started now');
  await toastShown(d, 'Uptime reset to 0');
  await d.done();
});

section('input overlays: addresses for each look, stored choices, frame pushed alone, skin, copy and preview', async () => {
  const d = await open({ answers: kAnswers, tab: 'tools' });
  const p = d.page;
  await loaded(d, 'in-skin');
  const urls = () => p.evaluate(() => ['in-kb-url', 'in-mouse-url', 'in-pad-url'].map((id) => document.getElementById(id).textContent));
  const base = 'http://127.0.0.1:4747/overlay/';
  equal(await urls(), [`${base}keyboard.html?accent=22d3a0`, `${base}mouse.html?accent=22d3a0`,
    `${base}controller.html?accent=22d3a0`], 'defaults: the accent only');
  await p.selectOption('#in-layout', 'wasd');
  await p.selectOption('#in-frame', 'minimal');
  await p.fill('#in-accent', '#ff4d5e');
  equal(await urls(), [`${base}keyboard.html?accent=ff4d5e&full=0&frame=minimal`, `${base}mouse.html?accent=ff4d5e`,
    `${base}controller.html?accent=ff4d5e`], 'wasd and minimal on the keyboard only');
  equal(await saves(d, 'keyboard'), [{ frame: 'minimal' }], 'a frame change pushes the frame alone');
  equal(await p.evaluate(() => ['gc-input-accent', 'gc-input-layout', 'gc-input-frame'].map((k) => localStorage.getItem(k))),
    ['#ff4d5e', 'wasd', 'minimal'], 'stored choices');
  equal(await d.text('#in-skin-status'), 'skin set ✓', 'a stored skin');

  for (const [prefix, toastText] of [['in-kb', 'Keyboard cam overlay URL copied'], ['in-mouse', 'Mouse cam overlay URL copied'],
    ['in-pad', 'Controller cam overlay URL copied']]) {
    await p.click(`#${prefix}-copy`);
    await toastShown(d, toastText);
  }
  equal(await p.evaluate(() => window.__mock.clipboard.slice(-3)), await urls(), 'copied addresses stay bare');
  await p.click('#in-kb-open');
  await d.until(async () => (await d.calls('open_external')).length === 1, 'preview');
  equal((await d.calls('open_external'))[0].args.url, `${base}keyboard.html?accent=ff4d5e&full=0&frame=minimal&demo=1`,
    'preview adds demo with &');

  await p.click('#in-skin-clear');
  await statusIs(d, '#in-skin-status', 'no skin');
  await toastShown(d, 'Keyboard skin cleared');
  await p.click('#in-skin');
  await statusIs(d, '#in-skin-status', 'skin set ✓ — live in OBS');
  await toastShown(d, 'Keyboard skin set');
  equal((await saves(d, 'keyboard')).slice(1), [{ skin: '' }, { skin: '/imported/overlay-assets/keys.png' }], 'skin saves');
  await p.evaluate(() => { window.__mock.answers.import_overlay_asset = { ok: null }; });
  await p.click('#in-skin');
  await d.settle();
  equal((await saves(d, 'keyboard')).length, 3, 'a cancelled picker saves nothing');
  await d.done();

  // Stored choices come back, with a bare preview that joins demo with "?".
  const e = await open({ answers: { ...kAnswers, get_overlay_config: configAnswers({}) }, tab: 'tools',
    storage: { 'gc-input-layout': 'wasd', 'gc-input-frame': 'ornate', 'gc-input-accent': '#00d4ff' } });
  await loaded(e, 'in-skin');
  equal([await e.page.inputValue('#in-layout'), await e.page.inputValue('#in-frame'), await e.page.inputValue('#in-accent'),
    await e.text('#in-kb-url'), await e.text('#in-skin-status')],
  ['wasd', 'ornate', '#00d4ff', `${base}keyboard.html?accent=00d4ff&full=0`, 'no skin'], 'restored from storage');
  await e.done();
});

section('input capture: off at start, the stored wish applied, switching on and off, a refusal reverts', async () => {
  const d = await open({ answers: kAnswers, tab: 'tools', storage: { 'gc-input-capture': '1' } });
  const p = d.page;
  await d.until(async () => (await d.calls('input_start')).length === 1, 'the stored wish starts capture');
  await statusIs(d, '#in-capture-status', 'capturing');
  check(await p.isChecked('#in-capture'), 'box ticked');
  await p.click('#in-capture');
  await d.until(async () => (await d.calls('input_stop_cmd')).length === 1, 'stop');
  await statusIs(d, '#in-capture-status', 'off');
  await toastShown(d, 'Capture stopped');
  equal(await p.evaluate(() => localStorage.getItem('gc-input-capture')), '0', 'the wish stored');
  await p.evaluate(() => { window.__mock.answers.input_start = { err: 'no X display for raw input' }; });
  await p.click('#in-capture');
  await toastShown(d, 'no X display for raw input');
  check(!(await p.isChecked('#in-capture')), 'the box reverts');
  equal([await d.text('#in-capture-status'), await p.evaluate(() => localStorage.getItem('gc-input-capture'))], ['off', '0'],
    'status and wish unchanged');
  await p.evaluate(() => { window.__mock.answers.input_start = { ok: null }; });
  await p.click('#in-capture');
  await toastShown(d, 'Keyboard & mouse capture on');
  await statusIs(d, '#in-capture-status', 'capturing');
  await d.done();

  for (const [storage, running, starts, status] of [[{}, false, 0, 'off'], [{ 'gc-input-capture': '0' }, false, 0, 'off'],
    [{ 'gc-input-capture': '1' }, true, 0, 'capturing']]) {
    const e = await open({ answers: { ...kAnswers, input_running: { ok: running } }, tab: 'tools', storage });
    await e.until(async () => (await e.calls('input_running')).length === 1, 'asked');
    await statusIs(e, '#in-capture-status', status);
    equal((await e.calls('input_start')).length, starts, `starts with ${JSON.stringify(storage)}, running ${running}`);
    await e.done();
  }
});

section('share your setup: export with and without a name, import summaries, cancelled dialogs say nothing', async () => {
  const d = await open({ answers: kAnswers, tab: 'setup' });
  const p = d.page;
  await p.fill('#pk-name', '  Neon Night ');
  await p.click('#pk-export');
  await statusIs(d, '#pk-status', 'exported → /home/nova/Downloads/neon.gcpack');
  await toastShown(d, 'Pack exported');
  await p.fill('#pk-name', '');
  await p.click('#pk-export');
  await d.until(async () => (await d.calls('export_pack')).length === 2, 'second export');
  equal((await d.calls('export_pack')).map((c) => c.args), [{ name: 'Neon Night' }, { name: null }], 'export names');

  const summaries = [
    [{ name: 'Neon', alerts: 3, overlays: 1, commands: true, assets: 2 }, 'imported "Neon" — 3 alerts, 1 overlay, commands, 2 media files'],
    [{ name: 'Solo', alerts: 1, overlays: 0, commands: false, assets: 1 }, 'imported "Solo" — 1 alert, 1 media file'],
    [{ name: 'Empty', alerts: 0, overlays: 0, commands: false, assets: 0 }, 'imported "Empty" — nothing'],
  ];
  for (const [summary, want] of summaries) {
    const before = (await d.calls('list_alerts')).length;
    await p.evaluate((s) => { window.__mock.answers.import_pack = { ok: s }; }, summary);
    await p.click('#pk-import');
    await statusIs(d, '#pk-status', want);
    await toastShown(d, `Imported pack "${summary.name}"`);
    await d.until(async () => (await d.calls('list_alerts')).length === before + 1, 'the alert list reloaded');
  }

  for (const [cmd, button] of [['export_pack', '#pk-export'], ['import_pack', '#pk-import']]) {
    await p.evaluate((c) => { window.__mock.answers[c] = { err: c === 'export_pack' ? 'export cancelled' : 'Import Cancelled',
      kind: 'cancelled' }; }, cmd);
    const toasts = (await d.toasts()).length;
    await p.click(button);
    await statusIs(d, '#pk-status', '');
    equal((await d.toasts()).length <= toasts, true, `${cmd}: a cancel shows no toast`);
  }
  await p.evaluate(() => { window.__mock.answers.import_pack = { err: 'not a valid glowcast pack (.gcpack)' }; });
  await p.click('#pk-import');
  await statusIs(d, '#pk-status', 'not a valid glowcast pack (.gcpack)');
  await toastShown(d, 'not a valid glowcast pack (.gcpack)');
  check(await p.locator('#pk-status.err').count() === 1, 'an error status');
  await d.done();
});

section('failed loads: each card shows "not loaded" and keeps its saves off until a retry succeeds', async () => {
  const d = await open({ answers: { ...kAnswers, get_overlay_config: { err: 'read overlays: permission denied' } } });
  const p = d.page;
  for (const id of ['card-leaderboard', 'card-social', 'card-cam', 'card-label', 'card-nowplaying', 'card-uptime']) {
    await d.until(async () => p.locator(`#${id} .load-failed`).isVisible(), `${id} not loaded`);
  }
  for (const id of ['lb-save', 'soc-save', 'cam-save', 'lab-save', 'np-save', 'np-style', 'up-save', 'up-start']) {
    check(await p.locator(`#${id}`).isDisabled(), `${id} disabled`);
  }
  equal(await d.text('#ov-label-url'), 'http://127.0.0.1:4747/overlay/label.html?text=Webcam&c1=22d3a0&c2=9d5cff&style=bar&align=left&size=md',
    'the label address is built anyway');
  await p.evaluate(() => { window.__mock.answers.get_overlay_config = { ok: { accent: '#7c5cff' } }; });
  await p.click('#card-cam .load-failed button');
  await loaded(d, 'cam-save');
  equal(await p.inputValue('#cam-accent'), '#7c5cff', 'the retry loads');
  await d.done();
});

section('sub-list and keyboard use', async () => {
  const d = await open({ answers: kAnswers });
  await d.settle();
  const chips = await d.texts('#ov-sublist .chip');
  for (const title of ['Points leaderboard', 'Social bar', 'Webcam frame', 'Source labels', 'Now playing', 'Uptime & clock']) {
    check(chips.includes(title), `a chip for ${title}: ${chips.join(', ')}`);
  }
  await d.page.click('#ov-sublist .chip:has-text("Source labels")');
  check(await d.page.locator('#card-label').isVisible() && !(await d.page.locator('#card-cam').isVisible()), 'one card alone');
  await d.page.click('#ov-sublist .chip:has-text("All")');
  for (const sel of ['#card-leaderboard', '#card-social', '#card-cam', '#card-label', '#card-nowplaying', '#card-uptime']) {
    await keyboardCheck(d.page, sel);
  }
  await d.done();
  const t = await open({ answers: kAnswers, tab: 'tools' });
  await t.settle();
  await keyboardCheck(t.page, '#card-input');
  await t.done();
  const s = await open({ answers: kAnswers, tab: 'setup' });
  await s.settle();
  await keyboardCheck(s.page, '#card-pack');
  await s.done();
});

section('layout of the cards in their states at 1280x800 and 800x600', async () => {
  const importDone = async (d) => {
    await d.page.click('#pk-import');
    await d.until(async () => (await d.text('#pk-status')).startsWith('imported'), 'an import shown');
  };
  await cardShots(open, artefacts, {
    data: { answers: { ...kAnswers, input_running: { ok: true } }, after: async (d) => {
      if (await d.page.locator('#pk-import').isVisible()) await importDone(d);
      if (await d.page.locator('#lab-frame').isVisible()) {
        const frame = d.page.frame({ url: /label\.html/ });
        if (frame) await frame.waitForFunction(() => document.fonts.status === 'loaded' && document.getElementById('text').textContent);
      }
      if (await d.page.locator('#np-status').isVisible()) {
        await d.emit('nowplaying', { kind: 'track', title: 'Midnight City', artist: 'Neon Arc', playing: true });
      }
    } },
    error: { answers: { ...kAnswers, get_overlay_config: { err: 'read overlays/cam.json: permission denied' },
      input_running: { err: 'raw input is not available on this display' },
      import_pack: { err: 'this pack needs a newer glowcast (pack v3 > v2)' } },
    after: async (d) => { if (await d.page.locator('#pk-import').isVisible()) await d.page.click('#pk-import'); } },
  }, [['overlays', '#card-leaderboard'], ['overlays', '#card-social'], ['overlays', '#card-cam'], ['overlays', '#card-label'],
    ['overlays', '#card-nowplaying'], ['overlays', '#card-uptime'], ['tools', '#card-input'], ['setup', '#card-pack']]);
});

await runSections(sections, allCalls, binaryDir, async () => {
  await context.close();
  server.close();
}, [context]);
