// "Highlight a message": the recent chat (from the hub's frames) to put one message on the overlay.
import { $, drawWhenShown, make } from '../../lib/dom.js';
import { accentInput, overlayUrlRow, wireOverlayUrl } from '../../lib/overlay.js';
import { button, cardSection, field, input, numberInput, setStatus, statusLine } from '../../lib/fields.js';
import { errorText } from '../../lib/text.js';
import { hubStream } from '../../lib/hub.js';
import { invoke } from '../../lib/bridge.js';
import { str, wholeOr } from '../../lib/values.js';
import { toast } from '../../lib/notify.js';
import { tell } from '../../lib/refresh.js';

const CHAT_BUFFER_MAX = 14;
const chatBuffer = [];

// Every hub frame: per-platform activity for the cockpit, and the newest chat lines for the highlight card.
function collectChat(frame, redraw) {
  if (!frame || typeof frame !== 'object') return;
  const isChat = frame.t === 'chat';
  const platform = str(frame.platform, str(frame.source));
  if (platform && (isChat || str(frame.event))) {
    tell('platform signal', platform, {
      lastActivityAt: Number.isFinite(frame.observedAt) ? frame.observedAt : Date.now(),
      lastEventKind: isChat ? 'chat' : frame.event,
      lastActivityId: str(frame.eventId, str(frame.messageId)),
    });
  }
  if (isChat && str(frame.text)) {
    chatBuffer.unshift({ user: str(frame.user), text: frame.text, platform: str(frame.platform),
      id: str(frame.messageId), userId: str(frame.userId) });
    chatBuffer.length = Math.min(chatBuffer.length, CHAT_BUFFER_MAX);
    redraw();
  } else if (frame.t === 'chat_remove') {
    // A moderator removed one message, one viewer's lines or every line of the platform: none is offered again.
    const kept = chatBuffer.filter((line) => line.platform !== str(frame.platform)
      || (str(frame.messageId) ? line.id !== str(frame.messageId)
        : str(frame.userId) ? line.userId !== str(frame.userId) : false));
    if (kept.length === chatBuffer.length) return;
    chatBuffer.splice(0, chatBuffer.length, ...kept);
    redraw();
  }
}

export function highlightCard(grid) {
  const card = cardSection({ id: 'card-highlight', tab: 'chat', title: 'Highlight a message' });
  card.append(
    make('p', { class: 'muted', text: 'Pin one chat line on stream: a large card slides up in the highlight overlay '
      + 'and hides itself after the seconds you choose.' }),
    field('Message', input('hl-text', { placeholder: 'Type or pick a chat line to highlight…' })),
    make('div', { class: 'three-col' },
      field('from (optional)', input('hl-user')),
      field('Accent', accentInput('hl-accent', '#22d3a0')),
      field('Seconds on screen', numberInput('hl-seconds', { min: 3, value: 12 }))),
    make('div', { class: 'btn-row' }, button('hl-show', 'Highlight', 'btn primary'), button('hl-hide', 'Hide', 'btn ghost'),
      statusLine('hl-status')),
    make('div', { class: 'subhead', text: 'Recent chat' }),
    make('div', { id: 'hl-recent', class: 'recent' }),
    overlayUrlRow('hl-ov', 'Highlight'));

  const show = async (text) => {
    const line = String(text).trim();
    if (!line) { toast('Type or pick a chat line to highlight', 'err'); return; }
    $('hl-text').value = line;
    const user = $('hl-user').value.trim();
    try {
      await invoke('highlight_message', { user: user || null, text: line, platform: null, accent: $('hl-accent').value,
        seconds: wholeOr($('hl-seconds'), 12), clear: false });
      setStatus('hl-status', 'shown on stream', 'on');
      toast('Highlighted on stream');
    } catch (err) {
      toast(errorText(err), 'err');
    }
  };
  const redraw = () => {
    const box = $('hl-recent');
    box.replaceChildren();
    if (!chatBuffer.length) { box.append(make('div', { class: 'empty', text: 'No chat yet — connect a platform above.' })); return; }
    for (const line of chatBuffer) {
      box.append(make('button', { type: 'button', class: 'recent-line', onclick: () => { $('hl-user').value = line.user; show(line.text); } },
        make('b', { text: line.user || '—' }), make('span', { text: line.text })));
    }
  };
  card.querySelector('#hl-show').addEventListener('click', () => show($('hl-text').value));
  card.querySelector('#hl-text').addEventListener('keydown', (e) => { if (e.key === 'Enter') show($('hl-text').value); });
  card.querySelector('#hl-hide').addEventListener('click', () => {
    invoke('highlight_message', { text: '', clear: true }).catch(() => {});
    setStatus('hl-status', 'hidden');
  });
  const start = () => {
    redraw();
    wireOverlayUrl('hl-ov', 'highlight', 'Highlight', true);
    hubStream.subscribe((f) => collectChat(f, () => drawWhenShown(redraw)));
  };
  grid.append(card);
  return start;
}
