// The one-click OBS set-up against the real program and the OBS WebSocket stand-in (Debian's OBS has no browser
// source plug-in) on OBS's own port 4455, in a network of the test's own: the program finds OBS at start, the ticked
// overlays become browser sources of the current scene (a second run updates them), an overlay row's "↗ OBS" adds
// its overlay, the two read-only checks read the scene and the audio inputs, and a preview frames the real overlay
// page from the hub.
import { check, equal, kStuckMs } from './lib/check.mjs';
import { inOwnNetwork } from './lib/own_network.mjs';
import { startPeer } from './lib/peer.mjs';
import { openProgram } from './lib/program_session.mjs';

inOwnNetwork();

const obs = await startPeer('obs_peer.mjs', {
  scenes: [{ name: 'Gameplay', items: [] }], current: 'Gameplay',
  inputs: [{ name: 'Mic/Aux', kind: 'pulse_input_capture', volumeDb: -6, volumeMul: 0.5 },
    { name: 'Desktop Audio', kind: 'pulse_output_capture', muted: true }],
}, { args: ['--port', '4455'] });
const s = await openProgram('obs-setup');
let passed = false;
try {
  const d = s.dashboard;
  const created = () => obs.events.filter((e) => e.event === 'request' && e.type === 'CreateInput').map((e) => e.data)
    .slice(0, 3);
  await d.click('.rnav[data-tab="setup"]');
  await d.waitForFunction(() => document.getElementById('obs-quick-state').textContent === '● OBS connected — ready',
    null, { timeout: kStuckMs });

  await d.click('#obs-add-selected');
  await d.waitForFunction(() => document.getElementById('obs-add-status').textContent.startsWith('Added'), null,
    { timeout: kStuckMs });
  equal(await d.textContent('#obs-add-status'), 'Added 3 sources to OBS · landscape 1920 × 1080 ✓', 'status');
  equal(created().map((c) => [c.sceneName, c.inputName, c.inputKind, c.inputSettings.width, c.inputSettings.height]), [
    ['Gameplay', 'glowcast · Alerts', 'browser_source', 1920, 1080],
    ['Gameplay', 'glowcast · Chat', 'browser_source', 1920, 1080],
    ['Gameplay', 'glowcast · Goal bars', 'browser_source', 1920, 1080],
  ], 'the browser sources made in OBS');
  check(created().every((c) => /^http:\/\/gc-[0-9a-f]{16}\.localhost:4747\/overlay\/(overlay|chat|goals)\.html$/
    .test(c.inputSettings.url)), `each on its own hub host: ${created().map((c) => c.inputSettings.url)}`);

  await d.evaluate(() => { document.getElementById('obs-add-status').textContent = ''; });
  await d.click('#obs-add-selected');
  await d.waitForFunction(() => document.getElementById('obs-add-status').textContent.startsWith('Added'), null,
    { timeout: kStuckMs });
  const updated = obs.events.filter((e) => e.event === 'request' && e.type === 'SetInputSettings').map((e) => e.data.inputName);
  equal(updated, ['glowcast · Alerts', 'glowcast · Chat', 'glowcast · Goal bars'], 'a second run updates the sources');

  await d.click('#obs-check-sources');
  await d.waitForFunction(() => document.getElementById('obs-health-status').textContent === 'checked “Gameplay” · read-only',
    null, { timeout: kStuckMs });
  equal(await d.$$eval('#obs-source-health .health-row b', (els) => els.map((e) => e.textContent)),
    ['glowcast · Alerts · Ready', 'glowcast · Chat · Ready', 'glowcast · Goal bars · Ready'],
    'the scene reads healthy, with no copies');
  equal(await d.textContent('#obs-source-health .health-chip'), 'looks healthy', 'summary');

  await d.click('#obs-check-audio');
  await d.waitForFunction(() => document.getElementById('obs-audio-status').textContent.startsWith('checked'), null,
    { timeout: kStuckMs });
  equal(await d.$$eval('#obs-audio-health .health-row b', (els) => els.map((e) => e.textContent)),
    ['Mic/Aux · Readable', 'Desktop Audio · Muted', 'glowcast · Alerts · Readable', 'glowcast · Chat · Readable',
      'glowcast · Goal bars · Readable'], 'audio inputs (browser sources carry audio too)');

  await d.click('.rnav[data-tab="overlays"]');
  await d.waitForFunction(() => document.getElementById('ov-counter-url').textContent.endsWith('/overlay/counter.html'));
  await d.click('#ov-counter-url ~ .obs-add');
  await obs.waitFor((e) => e.event === 'request' && e.type === 'CreateInput' && e.data.inputName === 'glowcast · counter',
    'the counter source');

  await d.click('#ov-counter-url-preview >> xpath=preceding-sibling::button');
  const frame = await d.waitForSelector('#ov-counter-url-preview iframe');
  equal(await frame.getAttribute('src'), 'http://127.0.0.1:4747/overlay/counter.html?demo=1', 'preview address');
  const overlay = await frame.contentFrame();
  await overlay.waitForSelector('#title', { timeout: kStuckMs });
  passed = true;
} finally {
  await s.close(passed);
  await obs.close();
}
