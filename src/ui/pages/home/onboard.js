// The first-run checklist: three steps, each done by the action it asks for and each a jump to the card that does
// it; it hides itself once all three are done (or dismissed).
import { $, make } from '../../lib/dom.js';
import { button, cardSection } from '../../lib/fields.js';
import { controlFocus, showTab } from '../../lib/pages.js';
import { invoke } from '../../lib/bridge.js';
import { pageStore } from '../../lib/storage.js';
import { on } from '../../lib/refresh.js';

// Each step jumps to the card that does what it asks.
const ONBOARD_STEPS = [
  { id: 'ob-import', tab: 'alerts', card: 'card-packs', title: 'Get your alerts',
    text: 'New? Pick a starter pack in one click. Already have alerts elsewhere? Import them.' },
  { id: 'ob-obs', tab: 'setup', card: 'card-obs', title: 'Add to OBS',
    text: 'Use Set up OBS for me — it adds your overlays to OBS in one click.' },
  { id: 'ob-live', tab: 'setup', card: 'card-golive', title: 'Connect your first platform',
    text: 'Start with Twitch, or connect YouTube, Kick, or TikTok in Chat below — then run the setup check before you go live.' },
];
const ONBOARD_CHAT = ['twitch', 'kick', 'youtube', 'tiktok'];

// Each step is done by the action it asks for: alerts in the list (a starter pack or an import); overlays added to
// OBS by the one-click set-up (or its address copied, the manual way); Twitch or any chat platform connected.
export async function refreshOnboard() {
  const card = $('onboard');
  if (!card || card.hidden) return;
  const flag = (cmd, args) => invoke(cmd, args).then((v) => v === true, () => false);
  const [alerts, running, ...chats] = await Promise.all([
    invoke('list_alerts').then((a) => (a && Array.isArray(a.alerts) ? a.alerts.length : 0), () => 0),
    flag('twitch_running'), ...ONBOARD_CHAT.map((platform) => flag('chat_running', { platform }))]);
  const inObs = pageStore.get('gc.obsAdded') === '1' || pageStore.get('gc.obsCopied') === '1';
  const done = [alerts > 0, inObs, running || chats.some(Boolean)];
  done.forEach((ok, i) => {
    const step = $(ONBOARD_STEPS[i].id);
    step.classList.toggle('done', ok);
    step.querySelector('.mark').textContent = ok ? '✓' : '○';
  });
  const n = done.filter(Boolean).length;
  $('ob-count').textContent = String(n);
  if (n === 3) {
    pageStore.set('gc.onboardDone', '1');
    setTimeout(() => { card.hidden = true; }, 1500);
  }
}

// Other pages say when one of the steps may be done.
on('setup changed', refreshOnboard);

export function onboardCard(grid) {
  const card = cardSection({ id: 'onboard', tab: 'home', title: '⚡ Welcome to glowcast', span2: true,
    head: [make('span', { class: 'ob-ring', 'aria-label': 'steps done' }, make('b', { id: 'ob-count', text: '0' }), '/3'),
      button('ob-dismiss', 'Dismiss', 'btn ghost xs')] });
  card.hidden = true;
  const steps = make('ol', { class: 'ob-steps' });
  for (const s of ONBOARD_STEPS) {
    const b = make('button', { type: 'button', id: s.id, class: 'ob-step' },
      make('span', { class: 'mark', 'aria-hidden': 'true', text: '○' }),
      make('span', { class: 'ob-text' }, make('b', { text: s.title }), make('span', { class: 'muted', text: s.text })));
    b.addEventListener('click', () => controlFocus(s.tab, s.card));
    steps.append(make('li', {}, b));
  }
  card.append(make('p', { class: 'muted', text: 'Get streaming in 3 steps' }), steps,
    make('p', { class: 'hint', text: 'Click any step to jump to it. This guide hides itself once all three are done.' }));
  grid.append(card);
  card.querySelector('#ob-dismiss').addEventListener('click', () => {
    pageStore.set('gc.onboardDone', '1');
    card.hidden = true;
  });
  const start = () => {
    if (pageStore.get('gc.onboardDone') === '1') return;
    card.hidden = false;
    showTab('home');
    refreshOnboard();
  };
  return start;
}
