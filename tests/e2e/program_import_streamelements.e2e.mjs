// A StreamElements import as a streamer starts it from the dashboard: the real program with the StreamElements API
// pointed at a loopback stand-in that checks the account token. The token goes only to the API; the alert box's
// picture, message and volume land in alerts.json and play on the overlay; a second import asked for meanwhile is
// refused; the token reaches no terminal line, event or file. The playing alert is kept in
// <build>/e2e-artefacts/import-streamelements-alert.png.
import { mkdirSync, readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';

import { check, equal, kStuckMs } from './lib/check.mjs';
import { inOwnNetwork } from './lib/own_network.mjs';
import { startPeer } from './lib/peer.mjs';
import { playImportedAlert } from './lib/imported_alert.mjs';
import { openProgram } from './lib/program_session.mjs';

inOwnNetwork();

const fixtures = join(process.env.GC_SOURCE_DIR, 'tests', 'importer', 'fixtures');
const artefacts = join(process.env.GC_BINARY_DIR, 'e2e-artefacts');
mkdirSync(artefacts, { recursive: true });

const token = 'eyJhbGciOiJIUzI1NiJ9.e2e-se-secret.sig';
const channel = '5f1e0c0ffee0000000000042';
const alertBox = {
  type: 'alertbox',
  variables: {
    follower: { enabled: true, graphics: { type: 'image', src: '${origin}/static/heart.png' },
      audio: { src: '${origin}/static/ding.ogg', volume: 0.5 }, text: { message: '{name} is now following!' } },
    tip: { enabled: true, graphics: { type: 'image', src: '' }, audio: { src: '${origin}/static/ding.ogg', volume: 1 },
      text: { message: '{name} tipped {amount}' } },
  },
};
const se = await startPeer('streamelements_peer.mjs', {
  token,
  channel: { _id: channel, username: 'streamer', provider: 'twitch' },
  overlays: [{ _id: 'ov-alerts', name: 'Alerts', type: 'regular', widgets: [alertBox] }],
  answers: { [`/kappa/v2/overlays/${channel}/ov-alerts`]: { await_stdin: 'overlay',
    json: { _id: 'ov-alerts', channel, name: 'Alerts', type: 'regular', widgets: [alertBox] } } },
  media: {
    '/static/heart.png': { file: join(fixtures, 'heart.png'), type: 'image/png' },
    '/static/ding.ogg': { file: join(fixtures, 'tone.wav'), type: 'audio/ogg' },
  },
});
const session = await openProgram('import-se-e2e', { endpoints: { streamelements_api: se.origin(), media_stand_in: se.origin() },
  events: ['listener'] });
const { invoke, waitEvent, root } = session;
let passed = false;
try {
  equal(await invoke('import_streamelements', { jwt: '\u00a0\n' }), { err: 'paste your StreamElements JWT first' },
    'a blank token');
  equal(await invoke('import_streamelements', { jwt: `  ${token}\n` }), { ok: null }, 'import_streamelements');
  // The stand-in holds the overlay: the import is running, so another one is refused.
  await se.waitFor((e) => e.path === `/kappa/v2/overlays/${channel}/ov-alerts`, 'the overlay request');
  equal(await invoke('import_botrix', { input: '12345' }), { err: 'an import is already running' }, 'a second import');
  await se.send('overlay');
  const done = await waitEvent((l) => l.find((e) => e.payload.kind && e.payload.kind.startsWith('import_')),
    'the import event', null, kStuckMs);
  equal(done.payload, { alerts: 2, enabled: 2, failed: 0, kind: 'import_done', media: 2, refused: 0 }, 'the import_done event');

  const requests = se.events.filter((e) => e.event === 'request' && e.path !== '/sentinel');
  for (const r of requests) {
    const expected = r.path.startsWith('/kappa/v2/') ? `Bearer ${token}` : undefined;
    equal(r.headers.authorization, expected, `Authorization on ${r.path}`);
  }
  equal(requests.filter((r) => r.path.startsWith('/static/')).length, 2, 'media requests');

  const alertsText = readFileSync(join(root, 'imported', 'alerts.json'), 'utf8');
  const file = JSON.parse(alertsText);
  const follow = file.alerts.find((a) => a.event === 'follow');
  equal([follow.id, follow.source_event, follow.message, follow.media.kind, follow.sound.volume],
    ['follow_1', 'se:follower', '{name} is now following!', 'image', 50], 'the follow alert');
  equal(file.alerts.find((a) => a.event === 'tip').sound.volume, 100, 'the tip volume');
  equal(readdirSync(join(root, 'imported', 'media')).length, 2, 'files saved');

  const { overlay, shown } = await playImportedAlert(session, { designs: 2, event: 'follow' });
  equal(shown, { text: 'Ann is now following!', picture: `/imported/${follow.media.path}`, size: 64,
    sound: [`/imported/${follow.sound.path}`, 0.5], injected: 0 }, 'the imported alert on the overlay');
  // OBS shows the page over the stream; a dark backdrop stands in for it (the alert has no panel of its own).
  await overlay.evaluate(() => { document.documentElement.style.background = '#1f2430'; });
  await overlay.screenshot({ path: join(artefacts, 'import-streamelements-alert.png') });

  const seen = session.program.lines.join('\n') + session.program.stderr +
    JSON.stringify(await session.dashboardEvents()) + alertsText;
  check(!seen.includes('e2e-se-secret'), 'the token reached the terminal, an event or alerts.json');
  passed = true;
} finally {
  await session.close(passed);
  await se.close();
}
console.log('program_import_streamelements: ok');
