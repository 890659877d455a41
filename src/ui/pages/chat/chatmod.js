// "Chat moderation": the filters and the escalation ladder the bot applies, and the one-click chat lockdowns.
import { $, make } from '../../lib/dom.js';
import { bool, count, splitList, wholeOr } from '../../lib/values.js';
import { button, cardSection, checkbox, field, input, loadedCard, numberInput, setStatus, statusLine } from '../../lib/fields.js';
import { errorText } from '../../lib/text.js';
import { feed, toast } from '../../lib/notify.js';
import { invoke } from '../../lib/bridge.js';
import { ask } from '../../lib/refresh.js';

const MOD_NUMBERS = [
  ['max_caps_pct', 'cm-caps', 'Max caps %', 100, '0 = off'],
  ['caps_min_len', 'cm-caps-min', 'Caps min length', 200, ''],
  ['max_symbols_pct', 'cm-symbols', 'Max symbols %', 100, '0 = off'],
  ['max_length', 'cm-maxlen', 'Max message length', 500, '0 = off'],
  ['max_emotes', 'cm-emotes', 'Max emotes', 100, '0 = off'],
  ['max_repeat', 'cm-repeat', 'Max repeated char', 100, '0 = off'],
];
const LOCKDOWNS = [['followers', 'Followers-only'], ['subs', 'Subs-only'], ['emote', 'Emote-only'], ['off', 'Lift lockdown']];

// The escalation ladder: whole numbers ≥ 0 between commas; anything else is dropped, and nothing left is one step 0.
function parseLadder(text) {
  const steps = String(text ?? '').split(',').map((s) => s.trim()).filter((s) => /^\d+$/.test(s)).map(Number);
  return steps.length ? steps : [0];
}

export function chatModCard(grid) {
  const card = cardSection({ id: 'card-chatmod', tab: 'chat', title: 'Chat moderation',
    head: [checkbox('cm-enabled', 'On')] });
  card.append(
    make('p', { class: 'muted', text: 'The bot deletes or times out spam, links and banned words, escalating for '
      + 'repeat offenders. It never touches moderators and VIPs (and, when chosen, subscribers) and runs beside '
      + "Twitch's own AutoMod." }),
    make('p', { class: 'hint', text: 'Needs the chat bot running and one Twitch reconnect to grant the moderation '
      + 'permissions.' }),
    make('div', { class: 'checks' },
      checkbox('cm-exempt-subs', 'Subscribers bypass filters'),
      checkbox('cm-block-links', 'Block links'),
      checkbox('cm-slurs', 'Block a built-in slur list'),
      checkbox('cm-warn', 'Post a "@user — reason" note when acting')),
    field('Allowed link domains', input('cm-domains', { placeholder: 'clips.twitch.tv, youtube.com' }), 'comma-separated'),
    make('div', { class: 'num-grid' },
      MOD_NUMBERS.map(([, id, label, max, hint]) => make('label', { class: 'field' },
        make('span', { text: label }, hint ? make('small', { text: hint }) : null), numberInput(id, { max, value: 0 })))),
    field('Banned words / phrases', input('cm-banned'), 'comma-separated'),
    field('Escalation ladder', input('cm-ladder', { placeholder: '0, 600, 1800' }),
      'seconds per repeat offence, 0 = delete only'),
    make('div', { class: 'btn-row' }, button('cm-save', 'Save moderation', 'btn primary'), statusLine('cm-status')),
    make('div', { class: 'subhead', text: 'Hate-raid lockdown' }),
    field('Min follow age for followers-only (minutes)', numberInput('ld-minutes', { max: 1440, value: 10 })),
    make('div', { class: 'btn-row' },
      LOCKDOWNS.map(([mode, label]) => button(`ld-${mode}`, label, mode === 'off' ? 'btn ghost sm' : 'btn sm'))));

  let loaded = {};
  const fill = (m) => {
    loaded = m && typeof m === 'object' ? m : {};
    $('cm-enabled').checked = bool(loaded.enabled);
    $('cm-exempt-subs').checked = bool(loaded.exempt_subs);
    $('cm-block-links').checked = bool(loaded.block_links);
    $('cm-slurs').checked = bool(loaded.block_slurs);
    $('cm-warn').checked = bool(loaded.warn_in_chat);
    $('cm-domains').value = Array.isArray(loaded.permit_domains) ? loaded.permit_domains.join(', ') : '';
    $('cm-banned').value = Array.isArray(loaded.banned_words) ? loaded.banned_words.join(', ') : '';
    for (const [key, id] of MOD_NUMBERS) $(id).value = String(count(loaded[key], 0));
    $('cm-ladder').value = Array.isArray(loaded.timeouts) && loaded.timeouts.length ? loaded.timeouts.join(', ') : '0';
  };
  const loader = loadedCard(card, { load: () => invoke('get_chatmod'), apply: fill, saves: ['cm-save'] });

  const build = () => {
    const m = {
      enabled: $('cm-enabled').checked,
      exempt_subs: $('cm-exempt-subs').checked,
      block_links: $('cm-block-links').checked,
      permit_domains: splitList($('cm-domains').value),
    };
    for (const [key, id] of MOD_NUMBERS) m[key] = wholeOr($(id), 0);
    m.banned_words = splitList($('cm-banned').value);
    m.block_slurs = $('cm-slurs').checked;
    m.timeouts = parseLadder($('cm-ladder').value);
    m.strike_window_secs = count(loaded.strike_window_secs, 1800);
    m.warn_in_chat = $('cm-warn').checked;
    return m;
  };
  card.querySelector('#cm-save').addEventListener('click', async () => {
    if (!loader.loaded) return;
    const config = build();
    try {
      await invoke('set_chatmod', { config });
      loaded = config;
      setStatus('cm-status', 'saved · applies live (bot reloads it)', 'on');
      toast('Moderation saved');
    } catch (err) {
      setStatus('cm-status', errorText(err), 'err');
      toast(errorText(err), 'err');
    }
  });
  for (const [mode] of LOCKDOWNS) {
    card.querySelector(`#ld-${mode}`).addEventListener('click', async () => {
      try {
        const text = await invoke('chat_lockdown', { clientId: ask('twitch client id'), mode, minutes: wholeOr($('ld-minutes'), 0) });
        toast(String(text));
        feed(`lockdown: ${text}`, 'ok');
      } catch (err) {
        toast(errorText(err), 'err');
      }
    });
  }
  grid.append(card);
  return loader.load;
}
