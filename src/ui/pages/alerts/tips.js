// "Tips & donations": the StreamElements and Streamlabs tip sockets; the tokens are the streamer's credentials and
// live in session storage only.
import { $, make } from '../../lib/dom.js';
import { cardSection, feedRow, input, setStatus } from '../../lib/fields.js';
import { errorText } from '../../lib/text.js';
import { feed } from '../../lib/notify.js';
import { invoke, onShellEvent } from '../../lib/bridge.js';
import { sessionStore } from '../../lib/storage.js';
import { str } from '../../lib/values.js';

const DON_PROVIDERS = [
  { provider: 'streamelements', name: 'StreamElements', placeholder: 'account token (Account → Channels → Show secrets)' },
  { provider: 'streamlabs', name: 'Streamlabs', placeholder: 'Socket API token (Settings → API → API Tokens)' },
];

// The tokens are the streamer's credentials: they live in the page's session storage only and reach the back end
// only in the connect command.
export function tipsCard(grid) {
  const card = cardSection({ id: 'card-tips', tab: 'alerts', title: 'Tips & donations' });
  card.append(
    make('p', { class: 'muted', text: 'Tips fire a real alert, including the cloned-voice read-out and the '
      + 'subathon time-add.' }),
    make('div', { class: 'feed-rows' }, DON_PROVIDERS.map((d) => feedRow(`don-${d.provider}`, d.name,
      input(`don-in-${d.provider}`, { type: 'password', placeholder: d.placeholder, 'aria-label': `${d.name} token` }),
      'Connect'))),
    make('p', { class: 'hint', text: 'The token stays on this machine: while connected, glowcast keeps it protected so '
      + 'the socket comes back at its next start.' }));

  const st = (p) => $(`don-${p}-st`);
  const setBtn = (p, on) => {
    const b = $(`don-${p}-btn`);
    b.textContent = on ? 'Disconnect' : 'Connect';
    b.classList.toggle('ghost', on);
  };
  const running = (p) => invoke('donations_running', { provider: p }).then((v) => v === true, () => false);
  const toggle = async (p) => {
    if (await running(p)) {
      setStatus(st(p), 'stopping…');
      invoke('donations_stop', { provider: p }).catch(() => {});
      return;
    }
    const token = $(`don-in-${p}`).value.trim();
    if (!token) { setStatus(st(p), 'paste token', 'err'); return; }
    sessionStore.set(`gc.don.${p}`, token);
    setStatus(st(p), 'connecting…');
    try {
      await invoke('donations_start', { provider: p, token });
      setBtn(p, true);
    } catch (err) {
      setStatus(st(p), errorText(err), 'err');
    }
  };
  onShellEvent('donations', (p) => {
    const provider = p.provider;
    if (!DON_PROVIDERS.some((d) => d.provider === provider)) return;
    const text = str(p.text);
    if (p.kind === 'connected') {
      setStatus(st(provider), 'listening', 'on');
      setBtn(provider, true);
      feed(`${provider} tips connected`, 'ok');
    } else if (p.kind === 'tip') {
      setStatus(st(provider), 'tip!', 'on');
      feed(`💸 ${str(p.name, 'someone')} tipped $${p.amount ?? ''}`, 'ok');
    } else if (p.kind === 'status') {
      if (text) setStatus(st(provider), text);
    } else if (p.kind === 'stopped') {
      setStatus(st(provider), 'off');
      setBtn(provider, false);
      feed(`${provider} tips stopped`);
    } else if (p.kind === 'error') {
      setStatus(st(provider), text || 'error', 'err');
      setBtn(provider, false);
      feed(`${provider} tips: ${text}`, 'err');
    }
  });
  for (const { provider } of DON_PROVIDERS) {
    card.querySelector(`#don-${provider}-btn`).addEventListener('click', () => toggle(provider));
    card.querySelector(`#don-in-${provider}`).addEventListener('keydown', (e) => { if (e.key === 'Enter') toggle(provider); });
  }
  const start = () => {
    for (const { provider } of DON_PROVIDERS) {
      $(`don-in-${provider}`).value = sessionStore.get(`gc.don.${provider}`) || '';
      running(provider).then((on) => {
        if (!on) return;
        setBtn(provider, true);
        if (!st(provider).textContent) setStatus(st(provider), 'listening', 'on');
      });
    }
  };
  grid.append(card);
  return start;
}
