// The OBS control, source colour-coding and Stream Deck cards of the tools page in Chromium on a scripted bridge:
// settings saved cleaned, the stream and replay states read from OBS's own answers, clips and their history, the
// capture record, the colour snippet, and the plugin hand-over. Screenshots with data and offline are kept.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';

import { check, equal, fail, kStuckMs } from './lib/check.mjs';
import { sectionBrowser } from './lib/chromium.mjs';
import { cardShots, keyboardCheck, openCards, runSections } from './lib/cards.mjs';
import { serveUi, setHidden } from './lib/dashboard.mjs';

const sourceDir = process.env.GC_SOURCE_DIR;
const binaryDir = process.env.GC_BINARY_DIR;
if (!sourceDir || !binaryDir) throw new Error('GC_SOURCE_DIR and GC_BINARY_DIR must be set');
const artefacts = join(binaryDir, 'e2e-artifacts');
mkdirSync(artefacts, { recursive: true });

const { server, url } = await serveUi(sourceDir);
const context = await sectionBrowser();
// Waits for the page's own answer handlers (a status line, a toast): they run a moment after the call is seen.
async function settles(read, want, what) {
  for (const end = Date.now() + kStuckMs; Date.now() < end; await new Promise((r) => setTimeout(r, 25))) {
    if (await read()) return;
  }
  fail(`${what}: ${want}`);
}
const allCalls = [];
const sections = [];
const section = (name, fn) => sections.push({ name, fn });

const kConfig = { host: '10.0.0.5', port: 4456, password: '', privacy_scene: 'Privacy', main_scene: '',
  mic_input: 'Yeti', clip_on_raid: true, clip_on_tip_min: 5, password_set: true };
const kAnswers = {
  obs_ensure_running: { ok: { running: true, launched: false, connected: true, error: null } },
  obs_status: { ok: true },
  obs_autoconnect: { ok: true },
  get_obs_config: { ok: kConfig },
  set_obs_config: { ok: null },
  obs_connect: { ok: null },
  obs_disconnect: { ok: null },
  obs_scenes: { ok: { scenes: ['Gameplay', 'Privacy', 'BRB'], current: 'Gameplay' } },
  obs_set_scene: { ok: null },
  obs_mute_input: { ok: null },
  obs_stream_status: { ok: { outputActive: true, outputReconnecting: false, outputDuration: 3725000 } },
  obs_start_stream: { ok: null },
  obs_stop_stream: { ok: null },
  obs_replay_status: { ok: { outputActive: true } },
  obs_start_replay: { ok: null },
  obs_stop_replay: { ok: null },
  obs_save_replay: { ok: '/home/me/Videos/Replay 1.mkv' },
  obs_retry_capture: { ok: '/home/me/Videos/Replay 2.mkv' },
  obs_capture_status: { ok: { session_id: null, trigger: null, state: 'idle', started_at: null, updated_at: null,
    last_error: null, retry_count: 0 } },
  reveal_file: { ok: null },
  open_external: { ok: null },
  obs_browser_source_health: { ok: { scene: 'Gameplay', sources: [] } },
  obs_audio_health: { ok: { inputs: [], unreadableInputs: 0 } },
  overlay_url: { ok: 'http://127.0.0.1:4747/overlay/x.html' },
  get_overlay_config: { ok: {} },
};
const offline = { ...kAnswers, obs_status: { ok: false }, obs_autoconnect: { ok: false },
  obs_ensure_running: { ok: { running: false, launched: false, connected: false, error: "can't reach OBS at ws://10.0.0.5:4456" } } };
const open = (opts) => openCards(context, url, allCalls, { tab: 'tools', answers: kAnswers, ...opts });
const text = (d, id) => d.text(`#${id}`);

section('settings: loaded, saved cleaned, the stored password kept out of the page', async () => {
  const d = await open();
  const p = d.page;
  await d.until(async () => (await p.inputValue('#obs-host')) === '10.0.0.5', 'settings loaded');
  equal([await p.inputValue('#obs-port'), await p.inputValue('#obs-password'), await p.inputValue('#obs-mic'),
    await p.isChecked('#obs-clip-raid'), await p.inputValue('#obs-clip-tip')], ['4456', '', 'Yeti', true, '5'], 'fields');
  equal(await p.getAttribute('#obs-password', 'placeholder'), 'saved — type to replace', 'placeholder');
  await d.until(async () => (await p.locator('#obs-main-scene option').count()) === 4, 'scenes in the pickers');
  equal([await p.inputValue('#obs-privacy-scene'), await p.inputValue('#obs-main-scene'), await p.inputValue('#obs-scene')],
    ['Privacy', 'Gameplay', 'Gameplay'], 'stored privacy scene; return scene falls back to the current one');
  await p.fill('#obs-host', '   ');
  await p.fill('#obs-port', '0');
  await p.fill('#obs-mic', ' ');
  await p.fill('#obs-clip-tip', '');
  await p.click('#obs-save');
  await d.until(async () => (await d.calls('set_obs_config')).length === 1, 'saved');
  equal((await d.calls('set_obs_config'))[0].args.config, { host: '127.0.0.1', port: 4455, password: '',
    privacy_scene: 'Privacy', main_scene: 'Gameplay', mic_input: 'Mic/Aux', clip_on_raid: true, clip_on_tip_min: 0 },
  'cleaned settings; an empty password keeps the stored one');
  await settles(async () => (await d.toasts()).includes('OBS settings saved'), 'OBS settings saved', 'toast');
  // "Remove" beside the saved password asks the back end to forget it; the field's text is never sent.
  check(await p.locator('#obs-password-remove').isVisible(), 'Remove offered for a saved password');
  await p.fill('#obs-password', 'typed but not wanted');
  await p.click('#obs-password-remove');
  await d.until(async () => (await d.calls('set_obs_config')).length === 2, 'removed');
  const removal = (await d.calls('set_obs_config'))[1].args;
  equal([removal.forgetPassword, removal.config.password], [true, ''], 'the removal');
  await settles(async () => !(await p.locator('#obs-password-remove').isVisible()), 'Remove hidden', 'after the removal');
  equal([await p.inputValue('#obs-password'), await p.getAttribute('#obs-password', 'placeholder')], ['', 'WebSocket password'],
    'the field after the removal');
  await d.done();

  const unsaved = await open({ answers: { ...kAnswers, get_obs_config: { ok: { ...kConfig, password_set: false } } } });
  await unsaved.until(async () => (await unsaved.page.inputValue('#obs-host')) === '10.0.0.5', 'settings loaded');
  check(!(await unsaved.page.locator('#obs-password-remove').isVisible()), 'no Remove without a saved password');
  await unsaved.done();

  const failed = await open({ answers: { ...kAnswers, get_obs_config: { err: 'read obs.json: denied' } } });
  await failed.until(async () => failed.page.locator('#card-obs-control .load-failed').isVisible(), 'not loaded');
  check(await failed.page.locator('#obs-save').isDisabled(), 'no save before a load');
  await failed.done();
});

section('connection: start-up report, connect and disconnect, scenes and mic', async () => {
  const d = await open({ answers: offline });
  const p = d.page;
  await d.until(async () => (await text(d, 'obs-status')) === "can't reach OBS at ws://10.0.0.5:4456", 'start-up error');
  check(!(await p.locator('#obs-controls').isVisible()) && !(await p.locator('#card-obs-control .tag').isVisible()),
    'controls and tag hidden while not connected');
  equal([await text(d, 'obs-stream-st'), await text(d, 'obs-replay-st')],
    ['connect OBS to control the stream', 'connect OBS to control Replay Buffer'], 'offline texts');
  for (const id of ['obs-replay-start', 'obs-replay-stop', 'obs-replay-save']) check(await p.locator(`#${id}`).isDisabled(), id);

  await p.evaluate(() => { window.__mock.answers.obs_connect = { err: 'OBS refused the password' }; });
  await p.fill('#obs-password', 'pw');
  await p.click('#obs-connect');
  await d.until(async () => (await d.toasts()).includes('OBS refused the password'), 'refusal toast');
  await settles(async () => (await text(d, 'obs-status')) === 'not connected', 'not connected', 'back to not connected');
  await p.evaluate(() => { window.__mock.answers.obs_connect = { ok: null }; });
  await p.click('#obs-connect');
  await d.until(async () => (await text(d, 'obs-status')) === 'connected ✓', 'connected');
  equal((await d.calls('obs_connect')).at(-1).args, { host: '10.0.0.5', port: 4456, password: 'pw' }, 'connect args');
  check(await p.locator('#obs-controls').isVisible() && await p.locator('#card-obs-control .tag').isVisible(), 'controls shown');
  await d.until(async () => (await text(d, 'obs-stream-st')) === 'live in OBS · 1:02:05', 'stream status after connect');

  await p.selectOption('#obs-scene', 'BRB');
  await p.click('#obs-go-scene');
  await d.until(async () => (await d.calls('obs_set_scene')).length === 1, 'scene');
  equal((await d.calls('obs_set_scene'))[0].args, { name: 'BRB' }, 'scene switch');
  await p.click('#obs-mute');
  await d.until(async () => (await d.calls('obs_mute_input')).length === 1, 'mute');
  equal((await d.calls('obs_mute_input'))[0].args, { input: 'Yeti', muted: true }, 'mute the configured mic');
  await settles(async () => (await d.toasts()).includes('Mic muted'), 'Mic muted', 'mute toast');
  await p.click('#obs-disconnect');
  await d.until(async () => (await text(d, 'obs-status')) === 'not connected', 'disconnected');
  await d.done();
});

// OBS connected from the set-up page's card shows on the tools card too, and OBS gone while connected shows on both:
// one OBS state, drawn the same everywhere.
section('one OBS state on every card', async () => {
  const d = await open({ answers: offline });
  const p = d.page;
  await d.until(async () => (await text(d, 'obs-status')) === "can't reach OBS at ws://10.0.0.5:4456", 'start-up error');
  await p.evaluate(() => {
    Object.assign(window.__mock.answers, { obs_status: { ok: true } });
    document.getElementById('obs-quick-connect').click();
  });
  await d.until(async () => (await text(d, 'obs-status')) === 'connected ✓' &&
    (await text(d, 'obs-quick-state')) === '● OBS connected — ready', 'connected on both cards');
  await d.until(async () => (await text(d, 'obs-stream-st')) === 'live in OBS · 1:02:05', 'the tools card reads the stream');
  // OBS is closed: the next read fails and OBS says it is not connected.
  await p.evaluate(() => Object.assign(window.__mock.answers, { obs_status: { ok: false },
    obs_stream_status: { err: "can't reach OBS at ws://10.0.0.5:4456: Connection refused" } }));
  await d.until(async () => (await text(d, 'obs-status')) === "can't reach OBS at ws://10.0.0.5:4456: Connection refused" &&
    (await text(d, 'obs-quick-state')) === "○ can't reach OBS at ws://10.0.0.5:4456: Connection refused" &&
    !(await p.locator('#card-obs-control .tag').isVisible()), 'not connected on both cards, with the reason', 20000);
  await d.done();
});

section('stream and replay states from OBS answers; start needs a yes', async () => {
  const d = await open();
  const p = d.page;
  await d.until(async () => (await text(d, 'obs-stream-st')) === 'live in OBS · 1:02:05', 'live');
  check(await p.locator('#obs-stream-start').isDisabled() && !(await p.locator('#obs-stream-stop').isDisabled()), 'buttons live');
  const cases = [
    [{ ok: { outputActive: true, outputReconnecting: false, outputDuration: 65000 } }, 'live in OBS · 1:05'],
    [{ ok: { outputActive: true, outputReconnecting: true, outputDuration: 9000 } }, 'OBS output active — stream not confirmed'],
    [{ ok: { outputActive: false, outputReconnecting: false, outputDuration: 0 } }, 'offline in OBS'],
    [{ err: 'OBS is not connected' }, 'stream status unavailable'],
  ];
  for (const [answer, expected] of cases) {
    await p.evaluate((a) => { window.__mock.answers.obs_stream_status = a; }, answer);
    await p.click('#obs-stream-refresh');
    await d.until(async () => (await text(d, 'obs-stream-st')) === expected, expected);
  }
  await settles(async () => (await text(d, 'obs-stream-note')) === 'OBS is not connected', 'OBS is not connected', 'the refusal in the note');
  check(!(await p.locator('#obs-stream-start').isDisabled()) && !(await p.locator('#obs-stream-stop').isDisabled()),
    'both buttons after a refusal');

  p.once('dialog', (dialog) => dialog.dismiss());
  await p.click('#obs-stream-start');
  await d.settle();
  equal((await d.calls('obs_start_stream')).length, 0, 'declined: nothing started');
  p.once('dialog', (dialog) => { check(dialog.message().startsWith('Start the stream through OBS?'), 'the question');
    dialog.accept(); });
  await p.click('#obs-stream-start');
  await d.until(async () => (await d.calls('obs_start_stream')).length === 1, 'started');
  await d.until(async () => (await d.toasts()).includes('OBS stream started'), 'start toast');

  await d.until(async () => (await text(d, 'obs-replay-st')) === 'running in OBS', 'replay running');
  await p.evaluate(() => { window.__mock.answers.obs_replay_status = { ok: { outputActive: false } }; });
  await p.click('#obs-replay-refresh');
  await d.until(async () => (await text(d, 'obs-replay-st')) === 'stopped in OBS', 'replay stopped');
  check(await p.locator('#obs-replay-save').isDisabled() && await p.locator('#obs-replay-stop').isDisabled() &&
    !(await p.locator('#obs-replay-start').isDisabled()), 'buttons of a stopped buffer');
  await settles(async () => (await text(d, 'obs-replay-note')) === 'Start Replay Buffer before saving a local clip.', 'Start Replay Buffer before saving a local clip.', 'stopped note');
  await d.done();
});

section('hidden: no OBS status request while the dashboard is hidden, the current state at once when shown', async () => {
  const d = await open({ clock: true });
  const p = d.page;
  await d.until(async () => (await text(d, 'obs-stream-st')) === 'live in OBS · 1:02:05', 'connected and live');
  // From here the page's timers run only as far as the test moves its clock.
  await p.clock.pauseAt(await p.evaluate(() => Date.now() + 1000));
  const asks = async () => (await d.calls()).filter((c) => c.cmd === 'obs_stream_status' || c.cmd === 'obs_replay_status').length;
  let seen = await asks();
  await p.clock.runFor(5000);
  await d.until(async () => (await asks()) >= seen + 2, 'the stream and the replay asked every 5 s while shown');
  await setHidden(p, true);
  seen = await asks();
  await p.evaluate(() => {
    window.__mock.answers.obs_stream_status = { ok: { outputActive: false, outputReconnecting: false, outputDuration: 0 } };
    window.__mock.answers.obs_replay_status = { ok: { outputActive: false } };
  });
  await p.clock.runFor(60000);
  equal(await asks(), seen, 'nothing asked in a minute hidden');
  equal(await text(d, 'obs-stream-st'), 'live in OBS · 1:02:05', 'nor drawn');
  await setHidden(p, false);
  await d.until(async () => (await text(d, 'obs-stream-st')) === 'offline in OBS' && (await text(d, 'obs-replay-st')) === 'stopped in OBS',
    'asked and drawn as soon as it shows again, before the next 5 s');
  await p.clock.resume();  // a page closed with its clock paused takes the browser with it
  await d.done();
});

section('clips: saved, history without copies and at most 12, reveal, capture record', async () => {
  const stored = JSON.stringify([...Array(12)].map((_, i) => `/clips/${i}.mkv`).concat(['  ', 7]));
  const d = await open({ storage: { 'gc.replayHistory': stored } });
  const p = d.page;
  await d.until(async () => (await text(d, 'obs-history-count')) === '12 recent clips', 'stored history');
  await d.until(async () => !(await p.locator('#obs-replay-save').isDisabled()), 'save enabled');
  equal(await d.text('#obs-replay-save'), '📎 Save replay clip', 'the save button');
  await p.click('#obs-replay-save');
  await d.until(async () => (await text(d, 'obs-replay-note')) === 'Saved to /home/me/Videos/Replay 1.mkv', 'saved');
  const list = async () => p.$$eval('#obs-history code', (els) => els.map((e) => e.textContent));
  equal((await list()).length, 12, 'a thirteenth clip drops the oldest');
  equal([(await list())[0], (await list()).at(-1)], ['/home/me/Videos/Replay 1.mkv', '/clips/10.mkv'], 'newest first');
  await p.evaluate(() => { window.__mock.answers.obs_save_replay = { ok: '/clips/5.mkv' }; });
  await p.click('#obs-replay-save');
  await d.until(async () => (await list())[0] === '/clips/5.mkv', 'the same path again');
  equal((await list()).filter((x) => x === '/clips/5.mkv').length, 1, 'one entry, moved to the top');
  equal(JSON.parse(await p.evaluate(() => localStorage.getItem('gc.replayHistory')))[0], '/clips/5.mkv', 'stored');
  await p.click('#obs-replay-show');
  await d.until(async () => (await d.calls('reveal_file')).length === 1, 'reveal');
  equal((await d.calls('reveal_file'))[0].args, { path: '/clips/5.mkv' }, 'the newest clip');

  const capture = [
    [{ state: 'requested', trigger: 'raid', retry_count: 0, session_id: 'capture-1-1' }, 'requesting clip…',
      'raid trigger · capture-1-1', false],
    [{ state: 'recovering', trigger: 'manual', retry_count: 1, session_id: 'capture-1-2' }, 'retrying capture…',
      'manual trigger · 1 retry · capture-1-2', false],
    [{ state: 'failed', trigger: 'tip', retry_count: 2, session_id: 'c', last_error: null }, 'capture failed',
      'tip trigger · 2 retries · c', true],
    [{ state: 'saved' }, 'clip confirmed', 'OBS confirms the file before glowcast calls it saved.', false],
    [{ state: 'odd' }, 'capture status unknown', 'OBS confirms the file before glowcast calls it saved.', false],
  ];
  for (const [rec, status, detail, retry] of capture) {
    await d.emit('capture', rec);
    equal([await text(d, 'obs-capture-st'), await text(d, 'obs-capture-detail'),
      !(await p.locator('#obs-capture-retry').isDisabled())], [status, detail, retry], `capture ${rec.state}`);
  }
  await d.emit('capture', { state: 'failed', last_error: null });
  equal(await text(d, 'obs-capture-note'),
    'Could not confirm the clip. Retry after checking that OBS Replay Buffer is running.', 'failed without an error');
  await p.click('#obs-capture-retry');
  await d.until(async () => (await list())[0] === '/home/me/Videos/Replay 2.mkv', 'retry saved');
  await settles(async () => (await d.toasts()).includes('Replay clip saved after retry'), 'Replay clip saved after retry', 'retry toast');
  await d.done();
});

section('colour-coding snippets and presets; the Stream Deck plugin only when the hub has it', async () => {
  const d = await open({ hub: (route) => route.fulfill({ status: 404, body: '' }) });
  const p = d.page;
  await d.settle();
  await settles(async () => (await text(d, 'sc-code')) === '<span style="color:#e25bff;">✦ Overlays</span>', '<span style="color:#e25bff;">✦ Overlays</span>', 'the starting snippet');
  await p.fill('#sc-icon', '');
  await p.fill('#sc-text', ' Mic ');
  await settles(async () => (await text(d, 'sc-code')) === '<span style="color:#e25bff;">Mic</span>', '<span style="color:#e25bff;">Mic</span>', 'no leading space without an icon');
  await p.fill('#sc-text', 'Q&A <live>');
  await settles(async () => (await text(d, 'sc-code')) === '<span style="color:#e25bff;">Q&amp;A &lt;live&gt;</span>', '<span style="color:#e25bff;">Q&amp;A &lt;live&gt;</span>', 'markup escaped');
  await p.fill('#sc-text', '');
  await settles(async () => (await text(d, 'sc-preview')) === 'your source', 'your source', 'empty label preview');
  await p.click('#sc-preset-4');
  equal(await p.evaluate(() => window.__mock.clipboard.at(-1)), '<span style="color:#ff5f1f;">🎤 Mic</span>', 'preset copied');
  await settles(async () => (await d.toasts()).includes('Copied "Mic" — in OBS: right-click source, Rename, paste'), 'Copied "Mic" — in OBS: right-click source, Rename, paste', 'preset toast');
  equal([await p.inputValue('#sc-icon'), await p.inputValue('#sc-text'), await p.inputValue('#sc-color')],
    ['🎤', 'Mic', '#ff5f1f'], 'the preset is in the builder');

  await p.click('#sd-install');
  await d.until(async () => (await text(d, 'sd-status')).startsWith('Plugin file not found'), 'missing plugin');
  equal((await d.calls('open_external')).length, 0, 'nothing handed to the system');
  await d.done();

  const e = await open({ hub: (route) => route.fulfill({ status: 200, body: '' }) });
  await e.settle();
  await e.page.click('#sd-install');
  await e.until(async () => (await e.calls('open_external')).length === 1, 'opened');
  equal((await e.calls('open_external'))[0].args, { url: 'http://localhost:4747/streamdeck/glowcast.streamDeckPlugin' },
    'the plugin address');
  await settles(async () => (await e.text('#sd-status')) === 'Downloading — open glowcast.streamDeckPlugin to install it.', 'Downloading — open glowcast.streamDeckPlugin to install it.', 'status');
  await keyboardCheck(e.page, '#card-obs-control');
  await keyboardCheck(e.page, '#card-obs-colors');
  await e.done();
});

section('layout of the cards in their states at 1280x800 and 800x600', async () => {
  await cardShots(open, artefacts, {
    connected: { answers: kAnswers, storage: { 'gc.replayHistory': '["/home/me/Videos/Replay 2026-12-16 17-40-02.mkv"]' } },
    offline: { answers: offline },
  }, [['tools', '#card-obs-control'], ['tools', '#card-obs-colors'], ['tools', '#card-streamdeck']]);
});

await runSections(sections, allCalls, binaryDir, async () => {
  await context.close();
  server.close();
}, [context]);
