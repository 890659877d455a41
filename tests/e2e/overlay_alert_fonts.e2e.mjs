// The alert overlay draws every font the starter packs and the alert editor offer in a face it ships (the editor's
// system font names in free faces of their kind), and every pack's tip shows its amount with one currency symbol.
// Against the real program in a network of the test's own; the designs are the dashboard's own (its pack table and
// font list). GC_SCREENSHOTS=1 keeps a picture per font in <build>/e2e-artefacts/alert-font-<font>.png.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';

import { alertDesign } from './lib/alert_design.mjs';
import { check, equal } from './lib/check.mjs';
import { inOwnNetwork } from './lib/own_network.mjs';
import { heldAlert, until, untilAlertsStreaming } from './lib/overlay_pages.mjs';
import { kHub, openProgram } from './lib/program_session.mjs';

inOwnNetwork();

const shots = process.env.GC_SCREENSHOTS === '1' ? join(process.env.GC_BINARY_DIR, 'e2e-artefacts') : null;
if (shots) mkdirSync(shots, { recursive: true });

const s = await openProgram('alert-fonts');
let passed = false;
try {
  const d = s.dashboard;
  const packs = await d.evaluate(async () => {
    const { ALERT_PACKS, buildPackAlerts } = await import('./pages/alerts/packs.js');
    return ALERT_PACKS.map((p) => ({ id: p.id, font: p.font, alerts: buildPackAlerts(p) }));
  });
  const editorFonts = await d.evaluate(async () => (await import('./pages/alerts/alerts.js')).AE_FONTS);
  equal(editorFonts, ['Impact', 'Arial', 'Times New Roman', 'Georgia', 'Verdana', 'Trebuchet MS', 'Russo One', 'Anton',
    'Oswald', 'Bebas Neue'], 'the editor\'s fonts');
  // A pack applied: alerts.json now has the default currency, US dollars.
  equal(await s.invoke('apply_starter_pack', { alerts: packs[0].alerts, pack: packs[0].id }), { ok: null }, 'apply a pack');

  const overlay = await s.context.newPage();
  await overlay.setViewportSize({ width: 1280, height: 720 });
  await overlay.clock.install();
  equal((await overlay.goto(`${kHub}/overlay/overlay.html`)).status(), 200, 'overlay status');
  await until(overlay, () => window.__glowcastOverlay && window.__glowcastOverlay.state.designs.length === 6 &&
    window.__glowcastOverlay.state.currency?.symbol === '$', 'the overlay with the pack\'s designs');
  await untilAlertsStreaming(overlay, kHub);

  // Previews one design on the overlay and answers once it is on screen, where it stays while the test reads it.
  let played = 0;
  async function play(alert, vars) {
    played++;
    await heldAlert(overlay, async () => equal(await s.invoke('preview_alert', { alert, vars }), { ok: null }, 'preview_alert'),
      (n) => window.__glowcastOverlay.log.filter((e) => e.kind === 'start').length >= n &&
        document.querySelector('#stage .gc-alert:not(.before) .gc-alert-text'), `alert ${played} on screen`, played);
  }

  const fonts = [...new Set([...packs.map((p) => p.font), ...editorFonts])];
  for (const font of fonts) {
    await play(alertDesign('font', 'font-test', 'Glowcast {name}', { durationMs: 800,
      style: { font, size: 48, color: '#ffffff', color_secondary: '#ffcc00', container_bg: '#1e1b4b', extra_color: '' } }),
    { name: 'Ann' });
    const drawn = await overlay.evaluate(async (f) => {
      await document.fonts.ready;
      const text = document.querySelector('#stage .gc-alert-text');
      const faces = [...document.fonts].filter((face) => face.family.replace(/"/g, '') === f);
      return { family: getComputedStyle(text).fontFamily.replace(/"/g, ''), text: text.textContent,
        loaded: faces.some((face) => face.status === 'loaded'), usable: document.fonts.check(`700 48px "${f}"`) };
    }, font);
    equal(drawn, { family: `${font}, sans-serif`, text: 'Glowcast Ann', loaded: true, usable: true },
      `${font} drawn in a shipped face`);
    if (shots) await overlay.screenshot({ path: join(shots, `alert-font-${font.replace(/ /g, '-')}.png`) });
  }

  // Each pack's tip, and tips whose text writes no symbol or another currency's.
  const tips = packs.map((p) => [p.id, p.alerts.find((a) => a.event === 'tip')]);
  check(tips.every(([, a]) => a && a.message === '{name} tipped ${amount}!'), 'every pack has its tip');
  const base = tips[0][1];
  tips.push(['no symbol', { ...base, message: '{name} tipped {amount}!' }],
    ['another currency', { ...base, message: '{name} tipped €{amount}!' }],
    ['a symbol after the amount', { ...base, message: '{name} tipped {amount} €!' }]);
  const shown = [];
  for (const [what, alert] of tips) {
    await play(alert, { name: 'Ann', amount: 10, message: 'love the stream' });
    shown.push([what, await overlay.evaluate(() => document.querySelector('#stage .gc-alert-text').textContent)]);
  }
  equal(shown, [...packs.map((p) => [p.id, 'Ann tipped $10.00!']), ['no symbol', 'Ann tipped $10.00!'],
    ['another currency', 'Ann tipped €10.00!'], ['a symbol after the amount', 'Ann tipped 10.00 €!']],
  'tip texts on the overlay');
  await overlay.clock.resume();
  passed = true;
} finally {
  await s.close(passed);
}
console.log('overlay_alert_fonts: ok');
