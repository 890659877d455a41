// Alert imports as a streamer starts them from the dashboard: the real program with Botrix's widget API pointed at
// a loopback stand-in. The import answers at once, reports its counts in one `listener` event, writes alerts.json
// with the pictures and sounds saved under imported/media, and the imported alert plays on the overlay with them.
// A refused document leaves alerts.json byte for byte as it was. The playing alert is kept in
// <build>/e2e-artefacts/import-overlay-alert.png.
import { mkdirSync, readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';

import { check, equal, kStuckMs } from './lib/check.mjs';
import { inOwnNetwork } from './lib/own_network.mjs';
import { startPeer } from './lib/peer.mjs';
import { playImportedAlert } from './lib/imported_alert.mjs';
import { kHub, openProgram } from './lib/program_session.mjs';

inOwnNetwork();

const fixtures = join(process.env.GC_SOURCE_DIR, 'tests', 'importer', 'fixtures');
const artefacts = join(process.env.GC_BINARY_DIR, 'e2e-artefacts');
mkdirSync(artefacts, { recursive: true });

const styles = {
  alerts: [
    { platform: 'twitch', header: 'Seguidores', activo: 1, tts: 'none', transition: 'fade', disposition: 'center-view',
      theme: 'Compact', duracion: 8000, texto: '{name} just followed!', color: '#ffffff', colorUp: '#ffcc00',
      containerBg: '#1e1b4b', imagen: '${origin}/cdn/heart.png', sonido: '${origin}/cdn/ding.wav', volume: 70,
      size: 48, fuente: 'sans-serif', customEnable: 1, customCode: { language: 'html', value: '<p id="injected">x</p>' } },
    { header: 'Raid', activo: 1, texto: '{name} raided', sonido: '${origin}/cdn/ding.wav', volume: 50 },
  ],
  donationCurrency: { currency: 'EUR', currencySymbol: '€', usdRate: 1.08 },
};
const botrix = await startPeer('botrix_peer.mjs', {
  bids: {
    12345: { json: styles },
    broken: { status: 200, body: '<html>maintenance</html>' },
    // An answer that names the hub itself, directly and through a redirect.
    inward: { json: { alerts: [{ header: 'Raid', activo: 1, texto: '{name} raided', imagen: `${kHub}/imported/alerts.json`,
      sonido: '${origin}/cdn/to-hub' }] } },
  },
  media: {
    '/cdn/heart.png': { file: join(fixtures, 'heart.png'), type: 'image/png' },
    '/cdn/ding.wav': { file: join(fixtures, 'tone.wav'), type: 'audio/wav' },
    '/cdn/to-hub': { redirect: `${kHub}/imported/alerts.json` },
  },
});
// The stand-in serves the answers' media: the override file's one key lets media downloads reach it.
const session = await openProgram('import-e2e', { endpoints: { botrix_api: botrix.origin(), media_stand_in: botrix.origin() },
  events: ['listener'] });
const { invoke, waitEvent, root } = session;
const imports = (n) => waitEvent((l, count) => {
  const got = l.filter((e) => String(e.payload.kind).startsWith('import_'));
  return got.length >= count && got.map((e) => e.payload);
}, `${n} import event(s)`, n, kStuckMs);
let passed = false;
try {
  equal(await invoke('import_botrix', { input: ' \u2003 ' }), { err: 'enter a Botrix bid or alerts URL' },
    'a blank bid');
  equal(await invoke('import_botrix', { input: '  https://botrix.live/alerts?bid=12345&theme=dark ' }), { ok: null },
    'import_botrix');
  const [done] = await imports(1);
  equal(done, { alerts: 2, enabled: 2, failed: 0, kind: 'import_done', media: 2, refused: 0 }, 'the import_done event');
  const request = await botrix.waitFor((e) => e.path === '/api/widget/v2/alerts/styles', 'the styles request');
  equal(request.params.bid, '12345', 'the bid sent');

  const alertsText = readFileSync(join(root, 'imported', 'alerts.json'), 'utf8');
  const file = JSON.parse(alertsText);
  equal([file.source, file.currency], ['botrix', { code: 'EUR', symbol: '€', usd_rate: 1.08 }], 'file source and currency');
  const follow = file.alerts[0];
  equal([follow.id, follow.event, follow.media.kind, follow.sound.volume], ['follow_1', 'follow', 'image', 70],
    'the follow alert');
  equal(follow.custom.enabled, false, 'imported custom code is switched off');
  const saved = readdirSync(join(root, 'imported', 'media')).sort();
  equal(saved, [follow.media.path, follow.sound.path].map((p) => p.replace('media/', '')).sort(), 'saved media');
  equal(file.alerts[1].sound.path, follow.sound.path, 'one file for the sound both alerts use');

  // The overlay loads the new file and plays the imported follow with its picture and its sound.
  const { overlay, shown } = await playImportedAlert(session, { designs: 2, event: 'follow' });
  equal(shown, { text: 'Ann just followed!', picture: `/imported/${follow.media.path}`, size: 64,
    sound: [`/imported/${follow.sound.path}`, 0.7], injected: 0 }, 'the imported alert on the overlay');
  const sound = await fetch(`${kHub}/imported/${follow.sound.path}`);
  equal([sound.status, Buffer.from(await sound.arrayBuffer()).equals(readFileSync(join(fixtures, 'tone.wav')))],
    [200, true], 'the saved sound served by the hub');
  await overlay.screenshot({ path: join(artefacts, 'import-overlay-alert.png') });

  // A document that is not the styles format: one error event, and alerts.json stays as it was.
  equal(await invoke('import_botrix', { input: 'broken' }), { ok: null }, 'import_botrix of a broken widget');
  const events = await imports(2);
  equal(events[1], { kind: 'import_error', text: 'parsing Botrix JSON (schema may have changed)' }, 'the import_error event');
  check(readFileSync(join(root, 'imported', 'alerts.json'), 'utf8') === alertsText, 'alerts.json changed after a refusal');

  // Media on the hub's own address are never fetched, neither directly nor through the stand-in's redirect.
  equal(await invoke('import_botrix', { input: 'inward' }), { ok: null }, 'import_botrix of an inward-pointing answer');
  const inward = await imports(3);
  equal(inward[2], { alerts: 1, enabled: 1, failed: 2, kind: 'import_done', media: 0, refused: 2,
    refusedReason: '127.0.0.1 is not a public address' }, 'both media refused, and said so');
  equal(readdirSync(join(root, 'imported', 'media')).sort(), saved, 'nothing new under imported/media');
  const raid = JSON.parse(readFileSync(join(root, 'imported', 'alerts.json'), 'utf8')).alerts[0];
  equal([raid.media.path, raid.sound.path], ['', ''], 'the refused media are linked from nowhere');
  passed = true;
} finally {
  await session.close(passed);
  await botrix.close();
}
console.log('program_import: ok');
