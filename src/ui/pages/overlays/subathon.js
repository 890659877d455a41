// The overlays page's subathon timer: a countdown that grows with every sub, gift, cheer and tip; its rules and its
// controls.
import { invoke } from '../../lib/bridge.js';
import { make, within } from '../../lib/dom.js';
import { button, cardSection, checkbox, field, input, loadedCard, numberInput, setStatus, statusLine } from '../../lib/fields.js';
import { toast } from '../../lib/notify.js';
import { accentInput, overlayUrlRow, saveOverlayConfig, wireOverlayUrl } from '../../lib/overlay.js';
import { errorText } from '../../lib/text.js';
import { hex, obj, wholeOr } from '../../lib/values.js';

const SUBATHON_RULES = [
  ['secPerSub', 'Seconds per sub', 300],
  ['secPerGift', 'Seconds per gifted sub', 300],
  ['secPer100Bits', 'Seconds per 100 bits', 60],
  ['secPerDollar', 'Seconds per 1 of tips', 60],
  ['maxHours', 'Longest run (hours, 0 = none)', 24],
  ['followSec', 'Seconds per follow', 30],
];

export function subathonCard(grid) {
  const card = cardSection({ id: 'card-subathon', tab: 'overlays', title: 'Subathon timer' });
  card.append(
    make('p', { class: 'muted', text: 'A countdown that grows with every sub, gift, cheer and tip. The overlay keeps '
      + 'the clock, even across an OBS refresh.' }),
    overlayUrlRow('ov-sub', 'subathon timer'),
    make('div', { class: 'three-col' },
      field('Title', input('sub-label', { placeholder: 'Subathon', maxlength: 40 })),
      field('Text when time is up', input('sub-ended', { placeholder: 'TIME!', maxlength: 40 })),
      field('Accent', accentInput('sub-accent', '#22d3a0'))),
    make('div', { class: 'num-grid' },
      SUBATHON_RULES.map(([key, label, dflt]) => field(label, numberInput(`sub-${key}`, { min: 0, value: dflt })))),
    make('div', { class: 'checks' }, checkbox('sub-includeFollows', 'Follows add time too')),
    make('div', { class: 'btn-row' }, button('sub-save', 'Save settings', 'btn sm')),
    make('h3', { class: 'subhead', text: 'Control' }),
    make('div', { class: 'btn-row' },
      field('Start with (minutes)', numberInput('sub-start-min', { min: 0, value: 60 })),
      button('sub-start', 'Start', 'btn primary sm'),
      button('sub-pause', 'Pause', 'btn sm'),
      button('sub-resume', 'Resume', 'btn sm')),
    make('div', { class: 'btn-row' },
      field('Add (seconds)', make('input', { id: 'sub-add-sec', type: 'number', inputmode: 'numeric', min: '0',
        step: '30', value: '60', autocomplete: 'off' })),
      button('sub-add', '+ Add', 'btn sm'),
      button('sub-reset', 'Reset', 'btn ghost sm')),
    statusLine('sub-status'));
  grid.append(card);

  const q = within(card);
  const status = q('sub-status');
  const rules = () => {
    const r = { label: q('sub-label').value.trim() || 'Subathon', accent: q('sub-accent').value };
    for (const [key, , dflt] of SUBATHON_RULES) r[key] = wholeOr(q(`sub-${key}`), dflt);
    r.endedText = q('sub-ended').value.trim() || 'TIME!';
    r.includeFollows = q('sub-includeFollows').checked;
    return r;
  };
  const ctrl = (action, seconds, message) => invoke('subathon_control', { action, seconds: seconds || 0 }).then(() => {
    setStatus(status, message, 'on');
    toast(message);
  }, (err) => {
    setStatus(status, errorText(err), 'err');
    toast(errorText(err), 'err');
  });
  q('sub-save').addEventListener('click', () => {
    if (!loader.loaded) return;
    saveOverlayConfig('subathon', rules()).then(() => { setStatus(status, 'saved — live in OBS', 'on'); toast('Subathon settings saved'); },
      (err) => setStatus(status, errorText(err), 'err'));
  });
  q('sub-start').addEventListener('click', async () => {
    if (!loader.loaded) return;
    await saveOverlayConfig('subathon', rules()).catch(() => {});
    const minutes = wholeOr(q('sub-start-min'), 60);
    await ctrl('start', minutes * 60, `subathon started — ${minutes} min on the clock`);
  });
  q('sub-pause').addEventListener('click', () => ctrl('pause', 0, 'timer paused'));
  q('sub-resume').addEventListener('click', () => ctrl('resume', 0, 'timer resumed'));
  q('sub-add').addEventListener('click', () => {
    const seconds = wholeOr(q('sub-add-sec'), 60);
    ctrl('add', seconds, `+${seconds}s added`);
  });
  q('sub-reset').addEventListener('click', () => ctrl('reset', 0, 'timer reset'));

  const loader = loadedCard(card, {
    load: () => invoke('get_overlay_config', { name: 'subathon' }),
    apply: (cfg0) => {
      const c = obj(cfg0);
      const filled = (v) => v !== null && v !== undefined && v !== '';
      if (filled(c.label)) q('sub-label').value = String(c.label);
      if (filled(c.endedText)) q('sub-ended').value = String(c.endedText);
      q('sub-accent').value = hex(c.accent, '#22d3a0');
      for (const [key] of SUBATHON_RULES) if (filled(c[key])) q(`sub-${key}`).value = String(c[key]);
      if (typeof c.includeFollows === 'boolean') q('sub-includeFollows').checked = c.includeFollows;
    },
    saves: ['sub-save', 'sub-start'],
  });
  return () => {
    wireOverlayUrl('ov-sub', 'subathon', 'Subathon timer', true,
      { copied: 'Subathon timer URL copied', shownFirst: true });
    loader.load();
  };
}
