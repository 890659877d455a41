// "Predictions": a prediction of two to four outcomes, its pots as the hub's frames report them, and its result.
import { $, make } from '../../lib/dom.js';
import { accentInput, loadAccent, overlayUrlRow, saveAccent, wireOverlayUrl } from '../../lib/overlay.js';
import { bool, str } from '../../lib/values.js';
import { button, cardSection, checkbox, field, input, loadedCard, setStatus, statusLine } from '../../lib/fields.js';
import { errorText } from '../../lib/text.js';
import { hubStream } from '../../lib/hub.js';
import { invoke } from '../../lib/bridge.js';
import { toast } from '../../lib/notify.js';

const PRED_MIN = 2;
const PRED_MAX = 4;

export function predictionsCard(grid) {
  const card = cardSection({ id: 'card-predictions', tab: 'chat', title: 'Predictions' });
  card.append(
    make('p', { class: 'muted', text: 'Viewers bet points with the bet command, the outcome number and the amount; '
      + 'once you resolve it the whole pot is split among the winners.' }),
    make('div', { class: 'btn-row' }, checkbox('pr-enabled', 'Viewer predictions'),
      field('Bet command', input('pr-bet', { placeholder: '!bet' })),
      field('Accent', accentInput('pr-accent', '#9d5cff')),
      button('pr-save', 'Save settings', 'btn sm')),
    make('div', { class: 'subhead', text: 'Run a prediction' }),
    field('Question', input('pr-question', { placeholder: 'Will we win this round?' })),
    make('div', { id: 'pr-outcomes', class: 'rows' }),
    make('div', { class: 'btn-row' }, button('pr-add', '+ Outcome', 'btn sm'), button('pr-open', 'Open prediction', 'btn primary'),
      button('pr-lock', 'Lock betting', 'btn'), button('pr-clear', 'Clear', 'btn ghost')),
    statusLine('pr-status', 'No prediction running.'),
    make('div', { id: 'pr-resolve', class: 'resolve', hidden: true },
      make('span', { class: 'muted', text: 'Resolve — pick the winning outcome:' }), make('div', { id: 'pr-resolve-btns', class: 'btn-row' })),
    make('div', { id: 'pr-pots', class: 'pots' }),
    overlayUrlRow('pr-ov', 'Prediction'));

  let predOutcomes = ['', ''];
  const fail = (err) => { setStatus('pr-status', errorText(err), 'err'); toast(errorText(err), 'err'); };
  const render = () => {
    $('pr-outcomes').replaceChildren(...predOutcomes.map((text, i) => make('div', { class: 'option-row' },
      make('span', { class: 'num', text: String(i + 1) }),
      input('', { value: text, placeholder: `Outcome ${i + 1}`, 'aria-label': `Outcome ${i + 1}`,
        oninput: (e) => { predOutcomes[i] = e.target.value; } }),
      predOutcomes.length > PRED_MIN ? make('button', { type: 'button', class: 'btn ghost xs', text: '✕',
        'aria-label': `Remove outcome ${i + 1}`, onclick: () => { predOutcomes.splice(i, 1); render(); } }) : null)));
  };
  const showResolve = (outcomes) => {
    $('pr-resolve-btns').replaceChildren(...outcomes.map((label, i) => make('button', { type: 'button', class: 'btn sm',
      text: label, onclick: async () => {
        try {
          await invoke('prediction_control', { action: 'resolve', question: null, outcomes: null, outcome: i });
          setStatus('pr-status', `resolved — "${label}" won.`, 'on');
          $('pr-resolve').hidden = true;
        } catch (err) { fail(err); }
      } })));
    $('pr-resolve').hidden = false;
  };
  card.querySelector('#pr-add').addEventListener('click', () => {
    if (predOutcomes.length >= PRED_MAX) { toast('Up to 4 outcomes', 'err'); return; }
    predOutcomes.push('');
    render();
  });
  card.querySelector('#pr-open').addEventListener('click', async () => {
    const question = $('pr-question').value.trim();
    if (!question) { toast('Add a question', 'err'); return; }
    const outcomes = predOutcomes.map((o) => o.trim()).filter(Boolean);
    if (outcomes.length < PRED_MIN) { toast('Need at least 2 outcomes', 'err'); return; }
    await saveAccent('prediction', $('pr-accent').value);
    try {
      await invoke('prediction_control', { action: 'open', question, outcomes, outcome: null });
      setStatus('pr-status', 'open — viewers are betting.', 'on');
      showResolve(outcomes);
      toast('Prediction opened');
    } catch (err) { fail(err); }
  });
  for (const action of ['lock', 'clear']) {
    card.querySelector(`#pr-${action}`).addEventListener('click', () => {
      invoke('prediction_control', { action, question: null, outcomes: null, outcome: null }).catch(fail);
    });
  }
  const loader = loadedCard(card, {
    load: () => invoke('get_predictions'),
    apply: (v0) => {
      const v = v0 || {};
      $('pr-enabled').checked = bool(v.enabled);
      $('pr-bet').value = str(v.bet_command, '!bet');
    },
    saves: ['pr-save'],
  });
  card.querySelector('#pr-save').addEventListener('click', async () => {
    if (!loader.loaded) return;
    const betCommand = $('pr-bet').value.trim() || '!bet';
    await invoke('set_overlay_config', { name: 'prediction', config: { accent: $('pr-accent').value, betCommand } }).catch(() => {});
    try {
      await invoke('set_predictions', { enabled: $('pr-enabled').checked, betCommand });
      setStatus('pr-status', 'saved.', 'on');
      toast('Prediction settings saved');
    } catch (err) { fail(err); }
  });
  const renderPots = (f) => {
    const box = $('pr-pots');
    if (f.action === 'clear') {
      box.replaceChildren();
      setStatus('pr-status', 'No prediction running.');
      $('pr-resolve').hidden = true;
      return;
    }
    const pots = Array.isArray(f.pots) ? f.pots.filter((x) => x && typeof x === 'object') : [];
    const sum = pots.reduce((a, x) => a + (Number(x.total) || 0), 0);
    const total = Number(f.total) ? Number(f.total) : sum;
    box.replaceChildren(...pots.map((pot) => {
      const pct = total ? Math.round(((Number(pot.total) || 0) / total) * 100) : 0;
      const bar = make('div', { class: 'bar' });
      bar.style.width = `${pct}%`;
      return make('div', { class: 'pot' },
        make('div', { class: 'pot-head' }, make('b', { text: str(pot.label) }), make('span', { class: 'pct', text: `${pct}%` })),
        make('div', { class: 'track' }, bar),
        make('span', { class: 'hint', text: `${Number(pot.total) || 0} pts · ${Number(pot.bettors) || 0} bettors` }));
    }));
    if (Number.isInteger(f.winner) && pots[f.winner]) setStatus('pr-status', `resolved — "${str(pots[f.winner].label)}" won.`, 'on');
    else if (f.locked === true) setStatus('pr-status', 'betting locked.');
    else setStatus('pr-status', 'open — viewers are betting.', 'on');
  };
  const start = () => {
    render();
    loadAccent($('pr-accent'), 'prediction');
    wireOverlayUrl('pr-ov', 'prediction', 'Prediction', true);
    hubStream.subscribe((f) => { if (f && f.t === 'prediction') renderPots(f); });
    loader.load();
  };
  grid.append(card);
  return start;
}
