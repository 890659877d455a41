// The overlays page: giveaways, drawn among the viewers who typed the entry keyword.
'use strict';

// Entries live in the page only, keyed by the lower-cased name with the name as first seen.
function giveawayState() {
  return {
    open: false,
    keyword: '!enter',
    entries: new Map(),
    // A relayed entry or a chat line whose first word is the keyword adds its user once; a closed giveaway adds nobody.
    take(frame) {
      if (!this.open || !frame || typeof frame !== 'object') return false;
      let user = '';
      if (frame.t === 'giveaway' && frame.action === 'entry') user = str(frame.user);
      else if (frame.t === 'chat') {
        const first = String(frame.text ?? '').trim().split(/\s+/)[0] || '';
        if (first.toLowerCase() === this.keyword.toLowerCase()) user = str(frame.user);
      }
      const key = user.trim().toLowerCase();
      if (!key || this.entries.has(key)) return false;
      this.entries.set(key, user.trim());
      return true;
    },
  };
}

function giveawayCard() {
  const card = cardSection({ id: 'card-giveaway', tab: 'overlays', title: 'Giveaways' });
  card.append(
    make('p', { class: 'muted', text: 'Open a giveaway, viewers type the keyword in chat, then draw a winner on stream.' }),
    make('div', { class: 'three-col' },
      field('Entry keyword', input('gv-keyword', { placeholder: '!enter' })),
      field('Prize (optional)', input('gv-prize')),
      field('Accent', accentInput('gv-accent', '#22d3a0'))),
    make('div', { class: 'btn-row' }, button('gv-open', 'Open giveaway', 'btn primary'), button('gv-draw', '🎉 Draw winner', 'btn'),
      button('gv-clear', 'Clear', 'btn ghost'), make('span', { id: 'gv-count', class: 'tag', text: 'Entries: 0' })),
    statusLine('gv-status', 'Closed.'),
    overlayUrlRow('gv-ov', 'giveaway'));

  const GV = giveawayState();
  const reflect = () => {
    const b = $('gv-open');
    b.textContent = GV.open ? 'Close giveaway' : 'Open giveaway';
    b.classList.toggle('primary', !GV.open);
    $('gv-count').textContent = `Entries: ${GV.entries.size}`;
    if (GV.open) setStatus('gv-status', `open — type ${GV.keyword} in chat to enter`, 'on');
    else if (!$('gv-status').textContent.startsWith('🎉')) setStatus('gv-status', 'Closed.');
  };
  const loader = loadedCard(card, {
    load: () => invoke('get_giveaway'),
    apply: (v0) => {
      const v = v0 || {};
      GV.open = v.open === true;
      GV.keyword = str(v.keyword, '!enter').toLowerCase();
      $('gv-keyword').value = str(v.keyword, '!enter');
      $('gv-prize').value = str(v.prize);
      reflect();
    },
    saves: ['gv-open'],
  });
  card.querySelector('#gv-open').addEventListener('click', async () => {
    if (!loader.loaded) return;
    const open = !GV.open;
    const keyword = ($('gv-keyword').value.trim() || '!enter').toLowerCase();
    const prize = $('gv-prize').value.trim();
    await saveAccent('giveaway', $('gv-accent').value);
    try {
      await invoke('set_giveaway', { open, keyword, prize });
      GV.open = open;
      GV.keyword = keyword;
      if (open) GV.entries.clear();
      toast(open ? 'Giveaway open — entries collecting' : 'Giveaway closed');
      reflect();
    } catch (err) {
      setStatus('gv-status', errorText(err), 'err');
    }
  });
  card.querySelector('#gv-draw').addEventListener('click', async () => {
    if (!GV.entries.size) {
      setStatus('gv-status', 'no entries yet', 'warn');
      toast('No entries yet', 'err');
      return;
    }
    try {
      const winner = String(await invoke('giveaway_draw', { entrants: [...GV.entries.values()] }));
      GV.open = false;
      setStatus('gv-status', `🎉 winner: ${winner}`, 'on');
      toast(`Winner: ${winner}`);
      reflect();
    } catch (err) {
      setStatus('gv-status', errorText(err), 'err');
      toast(errorText(err), 'err');
    }
  });
  card.querySelector('#gv-clear').addEventListener('click', async () => {
    try {
      await invoke('giveaway_clear');
      GV.open = false;
      GV.entries.clear();
      setStatus('gv-status', 'Closed.');
      reflect();
    } catch (err) {
      setStatus('gv-status', errorText(err), 'err');
    }
  });
  const start = () => {
    reflect();
    loadAccent($('gv-accent'), 'giveaway');
    wireOverlayUrl('gv-ov', 'giveaway', 'giveaway', true);
    hubStream.subscribe((f) => { if (GV.take(f)) reflect(); });
    loader.load();
  };
  return { card, start };
}

registerCards(giveawayCard);
