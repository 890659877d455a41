// The one-click OBS set-up of the "Add to OBS" card, the "↗ OBS" buttons of the overlay address rows and the in-app
// previews, in Chromium on a scripted bridge: the sources added for each pick and canvas, the connect box, the two
// read-only checks read from their reports, and the preview frames. Screenshots of the card are kept.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';

import { check, equal, fail, kStuckMs } from './lib/check.mjs';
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

const kSources = { scene: 'Gameplay', sources: [
  { name: 'glowcast · Alerts', url: 'http://gc-0123abcd.localhost:4747/overlay/overlay.html', enabled: true },
  { name: 'glowcast · Chat', url: 'https://example.com/chat', enabled: true },
  { name: 'glowcast · Goal bars', url: 'http://127.0.0.1:4747/overlay/goals.html', enabled: false },
  { name: 'Goals copy', url: 'http://localhost:4747/overlay/labels.html?x=1', enabled: true },
  { name: 'Labels', url: 'http://127.0.0.1:4747/overlay/labels.html?x=1', enabled: true },
  { name: 'Browser', url: 'https://twitch.tv/popout', enabled: true },
  { name: 'glowcast · Empty', enabled: true, error: 'GetInputSettings failed' },
  { name: 'Someone else', enabled: true },
  { name: '', url: 'http://127.0.0.1:4747/overlay/counter.html', enabled: true },
] };
const kAudio = { inputs: [
  { name: 'mic/aux', muted: false, volumeDb: -10, volumeMul: 0.316 },
  { name: 'Desktop Audio', muted: true, volumeDb: 0, volumeMul: 1 },
  { name: 'Music', muted: false, volumeDb: -72.5, volumeMul: 0.0002 },
  { muted: false, volumeMul: 0.5 },
], unreadableInputs: 2 };
const kAnswers = {
  obs_ensure_running: { ok: { running: true, launched: false, connected: true, error: null } },
  obs_status: { ok: true },
  obs_autoconnect: { ok: true },
  get_obs_config: { ok: { host: '127.0.0.1', port: 4455, password: '', privacy_scene: '', main_scene: '',
    mic_input: 'Mic/Aux', clip_on_raid: false, clip_on_tip_min: 0, password_set: true } },
  obs_connect: { ok: null },
  obs_add_source: { ok: 'added to "Gameplay"' },
  obs_browser_source_health: { ok: kSources },
  obs_audio_health: { ok: kAudio },
  overlay_url: { ok: 'http://127.0.0.1:4747/overlay/labels.html' },
  get_overlay_config: { ok: {} },
  open_external: { ok: null },
};
const offline = { ...kAnswers, obs_status: { ok: false }, obs_autoconnect: { ok: false },
  obs_ensure_running: { ok: { running: false, launched: false, connected: false, error: 'OBS is not installed' } } };
const open = (opts) => openCards(context, url, allCalls, { tab: 'setup', answers: kAnswers, ...opts });
const added = async (d) => (await d.calls('obs_add_source')).map((c) => c.args);

section('an OBS without browser sources: one sentence with what to do, each failure with its reason', async () => {
  const noBrowser = "this OBS has no browser source; OBS from Flatpak or the OBS project's own packages has it";
  const sentence = "This OBS can't show overlays because it has no browser source: install OBS from Flatpak or the OBS "
    + "project's own packages, then run Set up OBS for me again.";
  const refusal = { err: noBrowser, kind: 'unsupported' };
  const d = await open({ answers: { ...kAnswers, obs_browser_source_health: refusal,
    obs_add_source: { arg: 'name', per: { 'glowcast · Chat': { err: 'OBS timed out' }, '*': refusal } } } });
  const p = d.page;
  await d.until(async () => (await d.text('#obs-quick-state')) === `○ ${sentence}`, 'the state line says it');
  await p.click('#obs-add-selected');
  await d.until(async () => (await d.text('#obs-add-status')).startsWith('Added'), 'the batch ends');
  equal(await d.text('#obs-add-status'), `Added 0 sources to OBS · landscape 1920 × 1080 · 3 failed · Alerts, Goal bars: ${noBrowser} · `
    + 'Chat: OBS timed out', 'failures grouped by reason, no tick');
  await d.until(async () => (await d.toasts()).includes(`No overlay was added to OBS: ${noBrowser}`), 'a refusal toast');
  equal(await p.evaluate(() => localStorage.getItem('gc.obsAdded')), null, 'the guide step stays open');
  await p.evaluate((answer) => { window.__mock.answers.obs_add_source = answer; }, refusal);
  await p.click('#obs-pick-none');
  await p.check('#obs-pick-0');
  await p.click('#obs-add-selected');
  await d.until(async () => (await d.toasts()).includes(`No overlay was added to OBS: ${sentence}`), 'all alike: the sentence');
  await d.done();
});

section('add selected: essentials, portrait, a failure in the batch, nothing ticked', async () => {
  const d = await open();
  const p = d.page;
  await d.until(async () => (await d.text('#obs-quick-state')) === '● OBS connected — ready', 'connected state');
  check(!(await p.locator('#obs-connect-box').isVisible()), 'no connect box while connected');
  await p.click('#obs-add-selected');
  await d.until(async () => (await d.text('#obs-add-status')).startsWith('Added'), 'essentials added');
  equal(await added(d), [
    { name: 'glowcast · Alerts', url: 'http://localhost:4747/overlay/overlay.html', width: 1920, height: 1080 },
    { name: 'glowcast · Chat', url: 'http://localhost:4747/overlay/chat.html', width: 1920, height: 1080 },
    { name: 'glowcast · Goal bars', url: 'http://localhost:4747/overlay/goals.html', width: 1920, height: 1080 },
  ], 'three sources, in table order');
  await settles(async () => (await d.text('#obs-add-status')) === 'Added 3 sources to OBS · landscape 1920 × 1080 ✓', 'Added 3 sources to OBS · landscape 1920 × 1080 ✓', 'status');
  await settles(async () => (await d.toasts()).includes('Added 3 overlays to OBS'), 'Added 3 overlays to OBS', 'toast');

  await p.selectOption('#obs-canvas', 'portrait');
  await p.click('#obs-pick-none');
  await p.check('#obs-pick-9');
  await p.evaluate(() => { window.__mock.answers.obs_add_source = { arg: 'name', per: { 'glowcast · Counter':
    { err: 'OBS has no active scene' }, '*': { ok: 'already in OBS' } } }; });
  await p.check('#obs-pick-23');
  await p.click('#obs-add-selected');
  await d.until(async () => (await d.text('#obs-add-status')).includes('failed'), 'second batch');
  const second = (await added(d)).slice(3);
  equal(second.map((a) => [a.name, a.width, a.height]), [['glowcast · Counter', 1080, 1920],
    ['glowcast · Settings panel', 1080, 1920]], 'portrait sizes; a failure does not stop the batch');
  const counts = 'Added 1 source to OBS · portrait 1080 × 1920 · 1 failed · Counter: OBS has no active scene';
  await settles(async () => (await d.text('#obs-add-status')) === counts, counts, 'counts, the failure with its reason, no tick');
  equal(await p.evaluate(() => localStorage.getItem('gc.obs.canvas')), 'portrait', 'canvas stored');

  await p.click('#obs-pick-none');
  await p.click('#obs-add-selected');
  await d.until(async () => (await d.toasts()).includes('Tick at least one overlay'), 'nothing ticked');
  equal((await added(d)).length, 5, 'nothing sent without a tick');
  await p.click('#obs-pick-all');
  equal(await p.locator('.obs-checklist input:checked').count(), 24, 'All ticks every row');
  await p.click('#obs-pick-ess');
  equal(await p.locator('.obs-checklist input:checked').count(), 3, 'Essentials ticks three');
  await d.done();

  const again = await open({ storage: { 'gc.obs.canvas': 'portrait' } });
  equal(await again.page.inputValue('#obs-canvas'), 'portrait', 'the canvas choice is restored');
  await again.done();
});

section('not connected: state, the connect box, Add refused, inline connect', async () => {
  const d = await open({ answers: offline });
  const p = d.page;
  await d.until(async () => (await d.text('#obs-quick-state')) === '○ OBS is not installed', 'the start-up error');
  check(await p.locator('#obs-connect-box').isVisible(), 'the connect box shows');
  equal(await p.getAttribute('#obs-quick-pass', 'placeholder'), 'saved — type to replace',
    'a stored password is announced, not shown');
  equal(await p.inputValue('#obs-quick-pass'), '', 'the field stays empty');
  await p.click('#obs-add-selected');
  await d.until(async () => (await d.toasts()).includes('Connect OBS first — use the Connect OBS box above'), 'refused');
  equal(await added(d), [], 'nothing added');
  equal(await p.evaluate(() => document.activeElement.id), 'obs-quick-pass', 'the password field has the focus');
  await settles(async () => (await d.text('#obs-quick-state')) === '○ OBS not connected — enable WebSocket below', '○ OBS not connected — enable WebSocket below', 'state after a refresh');

  await p.evaluate(() => { window.__mock.answers.obs_connect = { err: 'OBS refused the password' }; });
  await p.click('#obs-quick-connect');
  await d.until(async () => (await d.text('#obs-quick-connect-st')) === 'OBS refused the password', 'refusal shown');
  await p.fill('#obs-quick-pass', 'pw 1');
  await p.evaluate(() => { window.__mock.answers.obs_status = { ok: true }; window.__mock.answers.obs_connect = { ok: null }; });
  await p.click('#obs-quick-connect');
  await d.until(async () => (await d.text('#obs-quick-connect-st')) === 'connected ✓', 'connected');
  equal((await d.calls('obs_connect')).map((c) => c.args.password), ['', 'pw 1'],
    'an empty field asks for the stored password, a typed one replaces it');
  equal((await d.calls('obs_connect'))[1].args, { host: '127.0.0.1', port: 4455, password: 'pw 1' }, 'connect args');
  await d.until(async () => (await d.text('#obs-quick-state')) === '● OBS connected — ready', 'state refreshed');
  check(!(await p.locator('#obs-connect-box').isVisible()), 'the connect box hides once connected');
  await d.done();
});

section('↗ OBS buttons: names from the page, the address as shown, an address not ready', async () => {
  const d = await open({ tab: 'setup' });
  const p = d.page;
  await d.settle();
  await p.click('#obs-url ~ .obs-add');
  await d.until(async () => (await added(d)).length === 1, 'alerts row');
  equal((await added(d))[0], { name: 'glowcast · alerts', url: 'http://127.0.0.1:4747/overlay/overlay.html',
    width: 1920, height: 1080 }, 'the alerts overlay row');
  await settles(async () => (await d.toasts()).includes('alerts → added to "Gameplay" · landscape 1920 × 1080'), 'alerts → added to "Gameplay" · landscape 1920 × 1080', 'its toast');
  await p.evaluate(() => { document.getElementById('obs-url').textContent = ' http://127.0.0.1:4747/overlay/Label.html?text=Hi%20there&c1=%23ff0000 '; });
  await p.click('#obs-url ~ .obs-add');
  await d.until(async () => (await added(d)).length === 2, 'label row');
  equal((await added(d))[1].name, 'glowcast · label', 'lower-cased page name');
  equal((await added(d))[1].url, 'http://127.0.0.1:4747/overlay/Label.html?text=Hi%20there&c1=%23ff0000', 'query kept');
  await p.evaluate(() => { document.getElementById('obs-url').textContent = '…'; });
  await p.click('#obs-url ~ .obs-add');
  await d.until(async () => (await d.toasts()).includes('This overlay URL is not ready yet'), 'not ready');
  equal((await added(d)).length, 2, 'nothing sent for an address that is not ready');
  check(!(await p.locator('#obs-url ~ .obs-add').isDisabled()), 'the button is enabled again');
  equal(await p.locator('.url-row .obs-add').count(), await p.locator('.url-row code[id$="-url"]').count(),
    'every overlay address row has one');
  await d.done();
});

section('source health: each row kind and the summary', async () => {
  const d = await open();
  const p = d.page;
  await p.click('#obs-check-sources');
  await d.until(async () => (await d.text('#obs-health-status')) === 'checked “Gameplay” · read-only', 'checked');
  const rows = await p.$$eval('#obs-source-health .health-row', (els) => els.map((e) => [e.className.split(' ')[1],
    e.querySelector('b').textContent, e.querySelector('small').textContent]));
  equal(rows, [
    ['ok', 'glowcast · Alerts · Ready', '/overlay/overlay.html'],
    ['bad', 'glowcast · Chat · Wrong URL', 'expected the local glowcast hub'],
    ['bad', 'glowcast · Goal bars · Disabled', 'scene item is hidden in OBS'],
    ['warn', 'Goals copy · Duplicate overlay', '/overlay/labels.html?x=1 appears more than once in this scene'],
    ['warn', 'Labels · Duplicate overlay', '/overlay/labels.html?x=1 appears more than once in this scene'],
    ['info', 'Browser · Other browser source', '/popout'],
    ['bad', 'glowcast · Empty · Missing URL', 'GetInputSettings failed'],
    ['info', 'Someone else · Missing URL', 'OBS returned no browser URL'],
    ['ok', 'Unnamed browser source · Ready', '/overlay/counter.html'],
  ], 'rows');
  equal(await d.texts('#obs-source-health .health-summary > span'), ['needs attention', '7 Glowcast', '3 problems',
    '2 duplicates', '2 other browser sources'], 'summary');

  await p.evaluate(() => { window.__mock.answers.obs_browser_source_health = { ok: { scene: 'Just Chatting', sources: [] } }; });
  await p.click('#obs-check-sources');
  await d.until(async () => (await d.text('#obs-health-status')) === 'checked “Just Chatting” · read-only', 'empty');
  equal(await d.texts('#obs-source-health .health-row b, #obs-source-health .health-row small'),
    ['No Browser Sources in “Just Chatting”', 'Use the checklist above to add an overlay.'], 'empty scene');
  await settles(async () => (await d.text('#obs-source-health .health-chip')) === 'nothing managed yet', 'nothing managed yet', 'empty chip');
  await p.evaluate(() => { window.__mock.answers.obs_browser_source_health = { err: 'OBS is not connected' }; });
  await p.click('#obs-check-sources');
  await d.until(async () => (await d.text('#obs-health-status')) === "couldn't check OBS: OBS is not connected", 'refusal');
  check(await p.locator('#obs-source-health').isVisible(), 'the previous report stays');
  await d.done();
});

section('audio health: muted, quiet, readable, the configured mic', async () => {
  const d = await open();
  const p = d.page;
  // The OBS control card's mic field, as that card has it.
  await p.evaluate(() => { const i = document.createElement('input'); i.id = 'obs-mic'; i.value = ' Mic/Aux ';
    i.hidden = true; document.body.append(i); });
  await p.click('#obs-check-audio');
  await d.until(async () => (await d.text('#obs-audio-status')) === 'checked 4 readable audio inputs · read-only', 'checked');
  const rows = async () => p.$$eval('#obs-audio-health .health-row', (els) => els.map((e) => [e.className.split(' ')[1],
    e.querySelector('b').textContent, e.querySelector('small').textContent]));
  equal(await rows(), [
    ['ok', 'mic/aux · Readable', 'volume -10.0 dB'],
    ['bad', 'Desktop Audio · Muted', 'input is muted in OBS'],
    ['warn', 'Music · Very low volume', 'volume -72.5 dB'],
    ['ok', 'Unnamed input · Readable', 'mute/volume values readable'],
  ], 'rows; the configured mic is found ignoring case');
  equal(await d.texts('#obs-audio-health .health-summary > span'), ['needs attention', '4 readable inputs', '1 problem',
    '2 non-audio inputs skipped'], 'summary');
  await p.evaluate(() => { document.getElementById('obs-mic').value = 'Yeti'; });
  await p.click('#obs-check-audio');
  await d.until(async () => (await rows())[0]?.[1] === 'Yeti · Configured mic not found', 'missing mic first');
  await p.evaluate(() => { window.__mock.answers.obs_audio_health = { ok: { inputs: [], unreadableInputs: 0 } };
    document.getElementById('obs-mic').value = ''; });
  await p.click('#obs-check-audio');
  await d.until(async () => (await d.text('#obs-audio-health .health-chip')) === 'no audio inputs found', 'no inputs');
  equal(await d.texts('#obs-audio-health .health-row b'), ['No readable OBS audio inputs'], 'empty row');
  await d.done();
});

section('previews: scaled overlay frames with sample data, one frame per row, unavailable addresses', async () => {
  const d = await open({ tab: 'setup' });
  const p = d.page;
  const hubPages = [];
  await p.route('http://127.0.0.1:4747/**', (route) => {
    hubPages.push(route.request().url());
    route.fulfill({ status: 200, contentType: 'text/html', body: '<body style="background:#e25bff">overlay</body>' });
  });
  await d.settle();
  const toggle = p.locator('#obs-url-preview').locator('xpath=preceding-sibling::button');
  equal(await toggle.textContent(), 'Preview in app', 'toggle text');
  await toggle.click();
  await d.until(async () => (await p.locator('#obs-url-preview iframe').count()) === 1, 'frame');
  equal(await p.getAttribute('#obs-url-preview iframe', 'src'), 'http://127.0.0.1:4747/overlay/overlay.html?demo=1&preview=1',
    'the alerts overlay in its preview mode');
  equal([await toggle.textContent(), await toggle.getAttribute('aria-expanded')], ['Hide preview', 'true'], 'open');
  await d.until(async () => (await p.$eval('#obs-url-preview iframe', (f) => f.style.transform)) !== 'scale(0.2)', 'scaled');
  const box = await p.$eval('#obs-url-preview', (b) => [b.clientWidth, b.clientHeight]);
  const scale = Number((await p.$eval('#obs-url-preview iframe', (f) => f.style.transform)).match(/[\d.]+/)[0]);
  check(Math.abs(scale - Math.min(box[0] / 1920, box[1] / 1080)) < 1e-6 && box[0] <= 384, `scale ${scale} for ${box}`);
  await toggle.click();
  equal(await toggle.textContent(), 'Preview in app', 'closed');
  await toggle.click();
  equal(await p.locator('#obs-url-preview iframe').count(), 1, 'reopening keeps the same frame');
  equal(hubPages.length, 1, 'the overlay page loaded once');

  await p.click('.rnav[data-tab="overlays"]');
  await d.settle();
  await p.evaluate(() => { document.getElementById('ov-counter-url').textContent = 'not an overlay'; });
  const broken = p.locator('#ov-counter-url-preview').locator('xpath=preceding-sibling::button');
  await broken.click();
  equal(await broken.textContent(), 'Preview unavailable', 'no overlay page in the address');
  check(!(await p.locator('#ov-counter-url-preview').isVisible()), 'the box stays hidden');
  equal(await p.locator('.ov-thumb-wrap').count(), await p.locator('code[id$="-url"]').count(), 'one preview per row');
  await d.done();
});

section('keyboard and layout', async () => {
  const d = await open();
  await d.settle();
  await keyboardCheck(d.page, '#card-obs');
  await d.done();
  const health = async (x) => {
    await x.page.click('#obs-check-sources');
    await x.page.click('#obs-check-audio');
    await x.until(async () => (await x.text('#obs-audio-status')).startsWith('checked'), 'checks shown');
  };
  await cardShots(open, artefacts, {
    connected: { answers: kAnswers, after: health },
    offline: { answers: offline },
  }, [['setup', '#card-obs']]);
});

await runSections(sections, allCalls, binaryDir, async () => {
  await context.close();
  server.close();
}, [context]);
