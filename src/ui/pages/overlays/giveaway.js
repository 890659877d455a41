// The overlays page's giveaways: open one, viewers type the entry keyword in chat (or an entry is relayed), then a
// winner is drawn among them on stream.
import { invoke } from '../../lib/bridge.js';
import { drawWhenShown, make, within } from '../../lib/dom.js';
import { button, cardSection, field, input, loadedCard, setStatus, statusLine } from '../../lib/fields.js';
import { hubStream } from '../../lib/hub.js';
import { toast } from '../../lib/notify.js';
import { accentInput, loadAccent, overlayUrlRow, saveAccent, wireOverlayUrl } from '../../lib/overlay.js';
import { errorText } from '../../lib/text.js';
import { str } from '../../lib/values.js';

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

export function giveawayCard(grid) {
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
  grid.append(card);

  const q = within(card);
  const status = q('gv-status');
  const giveaway = giveawayState();
  const reflect = () => {
    const b = q('gv-open');
    b.textContent = giveaway.open ? 'Close giveaway' : 'Open giveaway';
    b.classList.toggle('primary', !giveaway.open);
    q('gv-count').textContent = `Entries: ${giveaway.entries.size}`;
    if (giveaway.open) setStatus(status, `open — type ${giveaway.keyword} in chat to enter`, 'on');
    else if (!status.textContent.startsWith('🎉')) setStatus(status, 'Closed.');
  };
  const loader = loadedCard(card, {
    load: () => invoke('get_giveaway'),
    apply: (v0) => {
      const v = v0 || {};
      giveaway.open = v.open === true;
      giveaway.keyword = str(v.keyword, '!enter').toLowerCase();
      q('gv-keyword').value = str(v.keyword, '!enter');
      q('gv-prize').value = str(v.prize);
      reflect();
    },
    saves: ['gv-open'],
  });
  q('gv-open').addEventListener('click', async () => {
    if (!loader.loaded) return;
    const open = !giveaway.open;
    const keyword = (q('gv-keyword').value.trim() || '!enter').toLowerCase();
    const prize = q('gv-prize').value.trim();
    await saveAccent('giveaway', q('gv-accent').value);
    try {
      await invoke('set_giveaway', { open, keyword, prize });
      giveaway.open = open;
      giveaway.keyword = keyword;
      if (open) giveaway.entries.clear();
      toast(open ? 'Giveaway open — entries collecting' : 'Giveaway closed');
      reflect();
    } catch (err) {
      setStatus(status, errorText(err), 'err');
    }
  });
  q('gv-draw').addEventListener('click', async () => {
    if (!giveaway.entries.size) {
      setStatus(status, 'no entries yet', 'warn');
      toast('No entries yet', 'err');
      return;
    }
    try {
      const winner = String(await invoke('giveaway_draw', { entrants: [...giveaway.entries.values()] }));
      giveaway.open = false;
      setStatus(status, `🎉 winner: ${winner}`, 'on');
      toast(`Winner: ${winner}`);
      reflect();
    } catch (err) {
      setStatus(status, errorText(err), 'err');
      toast(errorText(err), 'err');
    }
  });
  q('gv-clear').addEventListener('click', async () => {
    try {
      await invoke('giveaway_clear');
      giveaway.open = false;
      giveaway.entries.clear();
      reflect();
    } catch (err) {
      setStatus(status, errorText(err), 'err');
    }
  });
  return () => {
    reflect();
    loadAccent(q('gv-accent'), 'giveaway');
    wireOverlayUrl('gv-ov', 'giveaway', 'giveaway', true);
    hubStream.subscribe((f) => { if (giveaway.take(f)) drawWhenShown(reflect); });
    loader.load();
  };
}
