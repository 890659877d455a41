// The live operations cockpit and the setup page's cards of the real program's dashboard against a real OBS Studio
// that streams to a local RTMP sink (ffmpeg listening on loopback) and the loopback Twitch stand-in: the cockpit
// reads OBS, starts and stops the Replay Buffer, saves a clip that lands on disk, starts and ends the stream (the
// shared reading of OBS's stream status says "live" while OBS sends) and runs the controlled test to its passing end;
// the health check, stream info, the stream delay readout and sync, the announcement (its webhook stays with the back
// end), start-up and the import load and save through the real commands. Runs in a network namespace of its own.
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { check, equal, fail, kStuckMs } from './lib/check.mjs';
import { inOwnNetwork } from './lib/own_network.mjs';
import { startPeer } from './lib/peer.mjs';
import { openProgram } from './lib/program_session.mjs';
import { addBackdrop, freePort, openObsSession, startRealObs } from './lib/real_obs.mjs';

inOwnNetwork();

const kPassword = 'obs-setup-23';
const scratch = mkdtempSync(join(tmpdir(), 'gc-setup-cards-e2e-'));
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The stream's destination: ffmpeg as a one-connection RTMP server writing what OBS sends into a file.
const rtmpPort = await freePort();
// It takes one connection: each stream OBS starts gets a sink of its own.
let ffmpeg = null;
let ffmpegErr = '';
const listen = (file) => {
  ffmpeg = spawn('ffmpeg', ['-loglevel', 'error', '-listen', '1', '-i', `rtmp://127.0.0.1:${rtmpPort}/live/test`, '-c', 'copy',
    '-f', 'flv', file], { stdio: ['ignore', 'ignore', 'pipe'] });
  ffmpeg.stderr.on('data', (d) => { ffmpegErr += d; });
};
const sink = join(scratch, 'sink.flv');
listen(sink);
const real = await startRealObs(scratch, kPassword, { rtmp: { server: `rtmp://127.0.0.1:${rtmpPort}/live`, key: 'test' } });
process.on('exit', () => { if (!real.skipped) real.stop(); if (ffmpeg) ffmpeg.kill('SIGKILL'); });
if (real.skipped) {
  console.log(`program_setup_cards: skipped: ${real.skipped}`);
  process.exit(0);
}
await addBackdrop(real.port, kPassword);
// Debian's OBS has no browser plug-in: whether this one has is asked of OBS itself.
const hasBrowser = await (async () => {
  const obs = await openObsSession(real.port, kPassword);
  try { return (await obs.request('GetInputKindList')).inputKinds.includes('browser_source'); } finally { obs.close(); }
})();
const kNoBrowser = "This OBS can't show overlays because it has no browser source: install OBS from Flatpak or the OBS "
  + "project's own packages, then run Set up OBS for me again.";

// Discord's webhook endpoint with Discord's own checks of a post.
const discord = await startPeer('discord_peer.mjs', { webhooks: ['1/ok'] });
const twitch = await startPeer('twitch_peer.mjs', { device: { interval: 1, polls: ['pending'] }, channel: { delay: 30 }, keepalive_every_ms: 2000,
  live: null });
// The streamer's own OBS settings on this PC: a five-second stream delay in the profile "E2E".
const obsSettings = ({ home }) => {
  const obs = join(home, '.config', 'obs-studio');
  mkdirSync(join(obs, 'basic', 'profiles', 'E2E'), { recursive: true });
  writeFileSync(join(obs, 'global.ini'), '[Basic]\nProfileDir=E2E\n');
  writeFileSync(join(obs, 'basic', 'profiles', 'E2E', 'basic.ini'), '[Output]\nDelayEnable=true\nDelaySec=5\n');
};
const session = await openProgram('setup-cards-e2e', {
  endpoints: { twitch_oauth: twitch.origin(), twitch_helix: twitch.origin(), twitch_eventsub: twitch.origin('ws') },
  prepare: obsSettings, clock: true,
});
const page = session.dashboard;
const text = (sel) => page.locator(sel).first().textContent();
const waitText = (sel, want, ms = kStuckMs) => page.waitForFunction(([s, w]) => {
  const el = document.querySelector(s);
  return el && el.textContent === w;
}, [sel, want], { timeout: ms }).catch(async () => { throw new Error(`${sel}: "${await text(sel)}", not "${want}"`); });
const toastHas = (t) => page.waitForFunction((x) => [...document.querySelectorAll('#toasts .toast')]
  .some((e) => e.textContent.startsWith(x)), t, { timeout: kStuckMs }).catch(() => { throw new Error(`no toast "${t}"`); });
const badge = (id) => page.evaluate((x) => { const el = document.getElementById(x); return [el.getAttribute('data-state'), el.textContent]; }, id);
const waitBadge = (id, want, ms = kStuckMs) => page.waitForFunction(([x, w]) => document.getElementById(x).textContent === w, [id, want],
  { timeout: ms }).catch(async () => { throw new Error(`${id}: ${JSON.stringify(await badge(id))}, not "${want}"`); });
page.on('dialog', (d) => d.accept());
let passed = false;
try {
  await page.evaluate(() => localStorage.setItem('gc.onboardDone', '1'));
  // Without OBS: the cockpit says so.
  await page.click('.rnav[data-tab="home"]');
  await waitBadge('cc-obs', 'OBS · connect');
  equal(await text('#cc-obs-action'), 'Connect OBS', 'connect button');

  // Twitch through the card, then OBS through its real command.
  await page.click('.rnav[data-tab="setup"]');
  await page.click('#connect');
  await waitText('#devcode', 'ABCD-EFGH');
  await twitch.send('approve');
  await waitText('#live-login', 'streamer');
  equal(await session.invoke('obs_connect', { host: '127.0.0.1', port: real.port, password: kPassword }), { ok: null }, 'obs_connect');

  // Stream info: prefilled from Helix, saved back.
  await page.waitForSelector('#si-form:not([hidden])');
  await page.waitForFunction(() => document.getElementById('si-cat-name').textContent !== '—', null, { timeout: kStuckMs });
  await page.fill('#si-title', ' Cockpit test ');
  await page.click('#si-save');
  await waitText('#si-status', 'Saved to Twitch.');
  const patch = twitch.events.find((e) => e.event === 'request' && e.method === 'PATCH' && e.path === '/helix/channels');
  equal(JSON.parse(patch.body).title, 'Cockpit test', 'title sent to Twitch');

  // The one-click set-up: an OBS without browser sources is named in one sentence, and each failed source with why.
  // (Opening the setup page reads OBS again.)
  await page.click('.rnav[data-tab="setup"]');
  await waitText('#obs-quick-state', hasBrowser ? '● OBS connected — ready' : `○ ${kNoBrowser}`);
  await page.click('#obs-add-selected');
  await page.waitForFunction(() => document.getElementById('obs-add-status').textContent.startsWith('Added'), null,
    { timeout: kStuckMs });
  if (hasBrowser) {
    equal(await text('#obs-add-status'), 'Added 3 sources to OBS · landscape 1920 × 1080 ✓', 'the batch');
  } else {
    equal(await text('#obs-add-status'), 'Added 0 sources to OBS · landscape 1920 × 1080 · 3 failed · Alerts, Chat, '
      + "Goal bars: this OBS has no browser source; OBS from Flatpak or the OBS project's own packages has it",
    'the count line names why each source failed, with no tick');
    await toastHas(`No overlay was added to OBS: ${kNoBrowser}`);
    mkdirSync(join(process.env.GC_BINARY_DIR, 'e2e-artifacts'), { recursive: true });
    await page.locator('#card-obs').screenshot({ path: join(process.env.GC_BINARY_DIR, 'e2e-artifacts', 'setup-obs-no-browser.png') });
  }

  // The cockpit with OBS connected and Twitch live; the Replay Buffer through its buttons, a clip on disk.
  await page.click('.rnav[data-tab="home"]');
  await waitBadge('cc-obs', 'OBS · connected');
  await waitBadge('cc-replay', 'Replay · stopped');
  if (hasBrowser) {
    equal(await text('#cc-overall'), 'Ready for a controlled stream test', `verdict (Twitch: ${await text('#cc-twitch-detail')})`);
    equal(await text('#cc-next-step'), 'Start Replay Buffer if you want clips during the stream; otherwise the local cockpit is ready for a controlled test.',
      'next action');
  } else {
    await waitText('#cc-overall', "OBS can't show your overlays");
    equal([await text('#cc-summary'), await text('#cc-next-step')], ['OBS is connected, but it has no browser source, so '
      + 'none of your overlays can appear on stream.', kNoBrowser], 'the cockpit says why and what to do');
  }
  equal(await badge('cc-twitch-status'), ['ready', 'Connected'], 'Twitch destination');
  await page.click('#cc-replay-action');
  await toastHas('Replay Buffer started');
  await waitBadge('cc-replay', 'Replay · running');
  await sleep(1500);  // something in the buffer to write
  await page.waitForFunction(() => !document.getElementById('cc-replay-save').disabled);
  await page.click('#cc-replay-save');
  await toastHas('Replay clip saved to ');
  const saved = await page.evaluate(() => [...document.querySelectorAll('#toasts .toast')].map((t) => t.textContent)
    .find((t) => t.startsWith('Replay clip saved to ')).slice('Replay clip saved to '.length));
  check(saved.startsWith(real.recordings) && statSync(saved).isFile(), `the clip is on disk: ${saved}`);

  // The stream: started from the cockpit, live by OBS's own status, ended again.
  await page.click('#cc-obs-action');
  await toastHas('OBS stream started');
  let raw = null;
  for (let i = 0; i < 60 && !(raw && raw.outputActive === true && raw.outputReconnecting === false); i++) {
    if (i) await sleep(500);
    raw = (await session.invoke('obs_stream_status')).ok;
  }
  check(raw && raw.outputActive === true, `OBS never went live (${JSON.stringify(raw)}):\n${real.tail()}\n${ffmpegErr}`);
  equal([raw.outputActive, raw.outputReconnecting, typeof raw.outputDuration], [true, false, 'number'], 'what OBS answers');
  check(!('streaming' in raw) && !('totalStreamTime' in raw), 'OBS carries no streaming or totalStreamTime fields');
  await page.click('#cc-refresh');
  await waitBadge('cc-obs', 'OBS · live locally').catch(async (e) => { throw new Error(`${e.message}\n${real.tail()}\n${ffmpegErr}`); });
  equal(await badge('cc-overall'), hasBrowser ? ['live', 'OBS reports live locally'] : ['needs', "OBS can't show your overlays"],
    'verdict while live');
  equal(await text('#cc-obs-action'), 'End stream in OBS', 'end button');
  // OBS's encoder and ffmpeg's sink on a busy machine: the other real-peer waits' five minutes, ended by the first bytes.
  for (let i = 0; i < 1500 && !(existsSync(sink) && statSync(sink).size > 0); i++) await sleep(200);
  check(existsSync(sink) && statSync(sink).size > 0, `the RTMP sink receives the stream (${existsSync(sink) ? statSync(sink).size : 'no file'}): ${ffmpegErr}`);

  // The health check while live.
  await page.click('.rnav[data-tab="setup"]');
  await page.click('#health-run');
  await page.waitForFunction(() => !document.getElementById('health-run').disabled && document.getElementById('health-status').textContent !== 'checking…');
  const rows = await page.evaluate(() => Object.fromEntries([...document.querySelectorAll('#health-list .health-row')]
    .map((r) => [r.querySelector('b').textContent, r.querySelector('.hint')?.textContent ?? ''])));
  equal(rows['OBS output'], 'OBS reports streaming locally — platform acceptance still needs a manual test', 'OBS output row');
  equal([rows['Alerts set up'], rows['Chat platform connected']], ['pick a starter pack or import your alerts',
    'connect Twitch, Kick, YouTube, or TikTok in Chat & bot'], 'a fresh data folder has no alerts and no chat feed runs');
  if (hasBrowser) {
    equal(await text('#health-status'), '2/4 ready', `two of the four essentials: ${JSON.stringify(rows)}`);
  } else {
    equal(rows['OBS browser sources'], kNoBrowser, 'the health check says why OBS shows no overlay, and what to do');
    check(!('OBS connected' in rows), 'no "OBS connected" tick for an OBS that cannot show overlays');
    equal(await text('#health-status'), '1/4 ready', `only the overlay server of the four essentials: ${JSON.stringify(rows)}`);
  }

  await page.click('.rnav[data-tab="home"]');
  await page.click('#cc-obs-action');
  await toastHas('OBS stream ended');
  await waitBadge('cc-obs', 'OBS · connected');

  // The controlled test, confirmed: OBS streams again, the test passes and ends it.
  ffmpeg.kill('SIGKILL');
  listen(join(scratch, 'sink-test.flv'));
  await sleep(500);
  // The cockpit gives OBS 12 s on the page's clock to confirm its output, and OBS on a busy machine can take longer:
  // the page's clock waits while the test asks OBS itself, and runs on once OBS streams.
  await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
  await page.click('#cc-controlled-test');
  for (const end = Date.now() + kStuckMs; (await session.invoke('obs_stream_status')).ok?.outputActive !== true; await sleep(200)) {
    if (Date.now() > end) fail('OBS never streamed for the controlled test');
  }
  await page.clock.resume();
  await waitText('#cc-test-title', 'Local test passed', kStuckMs).catch(async (e) => { throw new Error(`${e.message}: ${await page.locator('#cc-test-panel').textContent()}`); });
  await page.waitForSelector('#cc-test-end:not([hidden])');
  await page.click('#cc-test-end');
  await toastHas('Controlled test ended in OBS');
  for (let i = 0; i < 60 && (await session.invoke('obs_stream_status')).ok?.outputActive !== false; i++) await sleep(500);
  equal((await session.invoke('obs_stream_status')).ok?.outputActive, false, 'the controlled test ended the stream');
  await page.click('#cc-replay-action');
  await toastHas('Replay Buffer stopped');

  // Stream delay: OBS's own setting and the channel's delay; the sync saved and read back.
  await page.click('.rnav[data-tab="alerts"]');
  await page.click('#delay-detect');
  await waitText('#delay-total', '35 seconds');
  equal([await text('#delay-obs'), await text('#delay-twitch')], ['on · 5 seconds (E2E)', 'on · 30 seconds'], 'delay readout');
  await page.check('#delay-sync');
  await waitText('#delay-status', 'Alerts held 35s to match your broadcast.');
  equal(await session.invoke('get_alert_sync'), { ok: { enabled: true, seconds: 35 } }, 'alert sync stored');

  // The announcement: saved whole, the webhook protected on disk and never handed back.
  await page.click('.rnav[data-tab="setup"]');
  await page.waitForFunction(() => !document.getElementById('ann-save').disabled);
  await page.check('#ann-enabled');
  await page.fill('#ann-webhook', 'https://discord.example/api/webhooks/9/very-secret');
  await page.fill('#ann-message', 'live now {url}');
  await page.click('#ann-save');
  await waitText('#ann-status', 'saved.');
  const stored = readFileSync(join(session.root, 'imported', 'announce.json'), 'utf8');
  check(!stored.includes('very-secret'), 'the webhook is not in announce.json');
  await page.reload();
  await page.click('.rnav[data-tab="setup"]');
  await page.waitForFunction(() => !document.getElementById('ann-save').disabled);
  equal([await page.inputValue('#ann-webhook'), await page.getAttribute('#ann-webhook', 'placeholder'), await page.inputValue('#ann-message')],
    ['', 'saved — leave empty to keep it', 'live now {url}'], 'reloaded');
  check(!(await page.content()).includes('very-secret'), 'the page never holds the webhook');
  await page.fill('#ann-message', 'changed');
  await page.click('#ann-save');
  await waitText('#ann-status', 'saved.');
  equal(await page.evaluate(() => window.__GLOWCAST__.core.invoke('get_announce')).then((a) => [a.discord_webhook_set, a.message]),
    [true, 'changed'], 'an empty field kept the webhook');

  // The test post as Discord takes it (its mention types), and a refusal in Discord's own words on the card.
  await page.fill('#ann-webhook', `${discord.origin()}/api/webhooks/1/ok`);
  await page.click('#ann-test');
  await waitText('#ann-status', 'posted to Discord');
  const posted = await discord.waitFor('message', 'the test post');
  equal([posted.content, posted.allowed_mentions], ['changed', { parse: ['everyone', 'roles'] }], 'the post Discord took');
  await page.fill('#ann-webhook', `${discord.origin()}/api/webhooks/2/deleted`);
  await page.click('#ann-test');
  await waitText('#ann-status', 'Discord rejected the webhook (404): Unknown Webhook');

  // Start-up and the import through their real commands; the start-up card names the system glowcast runs on.
  equal(await page.locator('label:has(#autostart-toggle) span').textContent(), 'Launch on Linux login', 'start-up box');
  await page.click('#autostart-toggle');
  await page.waitForFunction(() => document.getElementById('startup-status').textContent !== '', null, { timeout: kStuckMs })
    .catch(() => {});
  const autostart = await session.invoke('autostart_status');
  equal(await page.isChecked('#autostart-toggle'), autostart.ok === true, 'the box shows the stored state');
  await page.fill('#import-input', 'not a bid');
  await page.click('#import');
  await page.waitForFunction(() => !['', 'importing…'].includes(document.getElementById('import-status').textContent), null,
    { timeout: kStuckMs });
  check((await text('#import-status')).length > 0, 'the import reports');
  passed = true;
} finally {
  await session.close(passed);
  await twitch.close();
  await discord.close();
  real.stop();
  ffmpeg.kill('SIGKILL');
  rmSync(scratch, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 });
}
console.log('program_setup_cards: ok');
