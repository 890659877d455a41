// The tools page: the filter that cleans donor and sub messages before they are read aloud or shown.
'use strict';

function messageFilterCard() {
  const card = cardSection({ id: 'card-filter', tab: 'tools', title: 'Message filter' });
  const mode = make('select', { id: 'mf-mode' },
    make('option', { value: 'redact', text: 'redact it (****)' }),
    make('option', { value: 'skip', text: 'skip the whole message' }));
  card.append(
    make('p', { class: 'muted', text: 'Cleans donor and sub messages before they are read aloud or shown. A built-in '
      + 'slur and profanity list always applies; your words are added to it.' }),
    checkbox('mf-enabled', 'filter donor messages'),
    field('When a message has a blocked word', mode),
    field('Extra blocked words (comma or newline separated)', make('textarea', { id: 'mf-words', rows: 3 })),
    make('div', { class: 'btn-row' }, button('mf-save', 'Save filter', 'btn primary'), statusLine('mf-status')));

  const loader = loadedCard(card, {
    load: () => invoke('get_moderation'),
    apply: (m) => {
      const f = m && typeof m === 'object' ? m : {};
      $('mf-enabled').checked = f.enabled !== false;
      $('mf-mode').value = f.mode === 'skip' ? 'skip' : 'redact';
      $('mf-words').value = Array.isArray(f.words) ? f.words.join(', ') : '';
    },
    saves: ['mf-save'],
  });
  card.querySelector('#mf-save').addEventListener('click', async () => {
    if (!loader.loaded) return;
    const enabled = $('mf-enabled').checked;
    const words = splitList($('mf-words').value, /[\n,]/);
    const chosen = $('mf-mode').value === 'skip' ? 'skip' : 'redact';
    try {
      await invoke('set_moderation', { enabled, mode: chosen, words });
      setStatus('mf-status', enabled ? `filter on · ${chosen} · +${words.length} custom` : 'filter off', 'on');
      toast('Message filter saved');
    } catch (err) {
      setStatus('mf-status', errorText(err), 'err');
      toast(errorText(err), 'err');
    }
  });
  return { card, start: loader.load };
}

registerCards(messageFilterCard);
