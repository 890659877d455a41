// "Quick poll": a chat poll of two to six options on the overlay.
import { $, make } from '../../lib/dom.js';
import { accentInput, overlayUrlRow, wireOverlayUrl } from '../../lib/overlay.js';
import { button, cardSection, field, input, setStatus, statusLine } from '../../lib/fields.js';
import { errorText } from '../../lib/text.js';
import { invoke } from '../../lib/bridge.js';
import { toast } from '../../lib/notify.js';

const POLL_MAX = 6;

export function pollCard(grid) {
  const card = cardSection({ id: 'card-poll', tab: 'chat', title: 'Quick poll' });
  card.append(
    make('p', { class: 'muted', text: 'Viewers vote in chat by typing an option\'s number (or "!vote 2"); the poll '
      + 'overlay counts one vote per viewer.' }),
    field('Question', input('poll-question', { placeholder: 'Next game?' })),
    make('div', { id: 'poll-options', class: 'rows' }),
    make('div', { class: 'btn-row' }, button('poll-add', '+ Add option', 'btn sm'),
      make('label', { class: 'inline' }, make('span', { text: 'Accent' }), accentInput('poll-accent', '#22d3a0'))),
    make('div', { class: 'btn-row' }, button('poll-start', 'Start poll', 'btn primary'), button('poll-close', 'Close', 'btn'),
      button('poll-clear', 'Clear', 'btn ghost'), statusLine('poll-status')),
    overlayUrlRow('poll-ov', 'Poll'));

  let options = ['Yes', 'No'];
  const render = () => {
    const box = $('poll-options');
    box.replaceChildren(...options.map((text, i) => make('div', { class: 'option-row' },
      make('span', { class: 'num', text: String(i + 1) }),
      input('', { value: text, 'aria-label': `Option ${i + 1}`, oninput: (e) => { options[i] = e.target.value; } }),
      make('button', { type: 'button', class: 'btn ghost xs', text: '✕', 'aria-label': `Remove option ${i + 1}`,
        onclick: () => { if (options.length > 2) { options.splice(i, 1); render(); } } }))));
    $('poll-add').disabled = options.length >= POLL_MAX;
  };
  card.querySelector('#poll-add').addEventListener('click', () => {
    if (options.length >= POLL_MAX) return;
    options.push('');
    render();
    const inputs = $('poll-options').querySelectorAll('input');
    inputs[inputs.length - 1].focus();
  });
  card.querySelector('#poll-start').addEventListener('click', async () => {
    const picked = options.map((o) => o.trim()).filter(Boolean);
    if (picked.length < 2) { toast('Add at least 2 options', 'err'); return; }
    try {
      await invoke('poll_control', { action: 'start', question: $('poll-question').value.trim(), options: picked,
        accent: $('poll-accent').value, id: String(Date.now()) });
      setStatus('poll-status', 'poll live — viewers vote in chat', 'on');
      toast('Poll started');
    } catch (err) {
      toast(errorText(err), 'err');
    }
  });
  card.querySelector('#poll-close').addEventListener('click', () => {
    invoke('poll_control', { action: 'end' }).then(() => { setStatus('poll-status', 'poll closed'); toast('Poll closed'); }, () => {});
  });
  card.querySelector('#poll-clear').addEventListener('click', () => {
    invoke('poll_control', { action: 'clear' }).then(() => setStatus('poll-status', 'cleared'), () => {});
  });
  const start = () => {
    render();
    wireOverlayUrl('poll-ov', 'poll', 'Poll', true);
  };
  grid.append(card);
  return start;
}
