// The tools page's stream-sniper tracker: a repeat-encounter report made outside the program, shown on the snipers
// overlay and copied as plain text.
import { invoke } from '../../lib/bridge.js';
import { make, within } from '../../lib/dom.js';
import { button, cardSection, loadedCard, setStatus, statusLine } from '../../lib/fields.js';
import { toast } from '../../lib/notify.js';
import { addColorEditor, overlayUrlRow, wireOverlayUrl } from '../../lib/overlay.js';
import { errorText } from '../../lib/text.js';
import { obj } from '../../lib/values.js';
import { gameTag, swatchRow, text } from './fn-settings.js';

const entryName = (e) => {
  if (text(e.name)) return text(e.name);
  if (text(e.epicId)) return `${text(e.epicId).slice(0, 10)}…`;
  return 'unknown';
};
const listOf = (cfg) => (Array.isArray(cfg.list) ? cfg.list.map(obj) : []);
const thresholdOf = (cfg) => (Number.isFinite(cfg.threshold) ? cfg.threshold : 2);
const totalOf = (cfg) => (Number.isFinite(cfg.totalMatches) ? String(cfg.totalMatches) : '?');

function renderSniperList(box, cfg0) {
  const cfg = obj(cfg0);
  const list = listOf(cfg);
  if (!list.length) {
    box.replaceChildren(make('div', { class: 'empty', text: Number.isFinite(cfg.totalMatches)
      ? `No repeat encounters across your last ${cfg.totalMatches} lobbies.` : 'No repeat encounters yet.' }));
    return;
  }
  const flagged = Number.isFinite(cfg.count) ? cfg.count : list.length;
  box.replaceChildren(
    make('div', { class: 'sniper-head',
      text: `${flagged} account(s) seen in ${thresholdOf(cfg)}+ of your last ${totalOf(cfg)} lobbies` }),
    make('ol', { class: 'sniper-list' }, list.map((e, i) => make('li', { class: 'sniper-row' },
      make('span', { class: 'rank', text: String(i + 1) }),
      make('span', { class: 'who', text: entryName(e) }),
      make('span', { class: 'seen', text: `${text(e.count) || '?'}× · ${Number.isFinite(e.pct) ? e.pct : 0}%` })))));
}

// The plain-text evidence for a report to the game's publisher.
function sniperReport(cfg) {
  const total = totalOf(cfg);
  const lines = ['Possible stream snipers — repeat-encounter analysis (glowcast)',
    `Across my last ${total} matches, these accounts showed up in ${thresholdOf(cfg)}+ of my lobbies — well above random chance:`,
    ''];
  listOf(cfg).forEach((e, i) => {
    lines.push(`${i + 1}. ${text(e.name) || '(unknown)'}  [${text(e.epicId) || '?'}]  — seen in ${text(e.count) || '?'}/${total} `
      + `(${Number.isFinite(e.pct) ? e.pct : 0}%)`);
    const ids = Array.isArray(e.matchIds) ? e.matchIds.map(text).filter(Boolean) : [];
    if (ids.length) lines.push(`   matches: ${ids.join(', ')}`);
  });
  lines.push('', 'Recurrence is a tell, not proof — flagged for review.');
  return lines.join('\n');
}

export function sniperCard(grid) {
  const card = cardSection({ id: 'card-sniper', tab: 'tools', title: 'Stream-sniper tracker', head: [gameTag()] });
  const list = make('div', { id: 'sn-list', class: 'sniper-box' });
  card.append(
    make('p', { class: 'muted', text: 'Accounts that keep turning up in your lobbies, from a report made over your '
      + 'replays, on the sniper watch overlay and ready to copy for a report.' }),
    overlayUrlRow('ov-snipers', 'Sniper watch'),
    swatchRow('sn-swatches', 'sn-accent', '#ff4d5e'),
    list,
    make('div', { class: 'btn-row' }, button('sn-load', 'Load sniper report…', 'btn primary sm'),
      button('sn-copy', 'Copy report for Epic', 'btn sm'), statusLine('sn-status')),
    make('details', { class: 'advanced' }, make('summary', { text: 'How to make a report' }),
      make('ol', { class: 'help-steps' },
        make('li', { text: 'Extract the match rosters from your replays.' }),
        make('li', { text: 'Run the detector script sniper/detect.mjs over them with a threshold of 3.' }),
        make('li', { text: 'Load the _sniper-report.json it writes here.' }))));
  grid.append(card);
  const q = within(card);
  const loader = loadedCard(card, {
    load: () => invoke('get_overlay_config', { name: 'snipers' }),
    apply: (cfg) => renderSniperList(list, cfg),
  });
  q('sn-load').addEventListener('click', async () => {
    setStatus(q('sn-status'), 'pick a _sniper-report.json…');
    try {
      const cfg = obj(await invoke('import_sniper_report'));
      renderSniperList(list, cfg);
      setStatus(q('sn-status'), `loaded · ${Number.isFinite(cfg.count) ? cfg.count : listOf(cfg).length} flagged across `
        + `${totalOf(cfg)} matches`, 'on');
      toast('Sniper report loaded → overlay updated');
    } catch (err) {
      setStatus(q('sn-status'), errorText(err), 'err');
    }
  });
  q('sn-copy').addEventListener('click', async () => {
    let cfg;
    try {
      cfg = obj(await invoke('get_overlay_config', { name: 'snipers' }));
    } catch (err) {
      toast(errorText(err), 'err');
      return;
    }
    if (!listOf(cfg).length) { toast('Load a report first', 'err'); return; }
    try {
      await navigator.clipboard.writeText(sniperReport(cfg));
      toast('Evidence copied — paste into your Epic report');
    } catch (_) {
      toast("Couldn't copy", 'err');
    }
  });
  return () => {
    wireOverlayUrl('ov-snipers', 'snipers', 'Sniper watch', true);
    addColorEditor('sn-swatches', 'sn-accent', 'snipers');
    loader.load();
  };
}
