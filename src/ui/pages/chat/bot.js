// "Chat commands & bot": the bot's on/off and prefix, its commands (with on-screen panels), timers, greeting and
// quotes, saved as one command set.
import { $, make } from '../../lib/dom.js';
import { button, cardSection, checkbox, field, input, loadedCard, setStatus, statusLine } from '../../lib/fields.js';
import { count, splitList, str, stripTrigger, wholeOr } from '../../lib/values.js';
import { errorText } from '../../lib/text.js';
import { feed, toast } from '../../lib/notify.js';
import { invoke, onShellEvent } from '../../lib/bridge.js';
import { overlayUrlRow } from '../../lib/overlay.js';
import { twitchClientId } from '../setup/golive.js';

const PANEL_ACCENT = '#22d3a0';
const SAVED_LIVE = 'saved — the bot picks it up live.';

function newPanel(title, linesText) {
  return { title: title.trim() || 'SETTINGS', lines: splitList(linesText, /\n/), seconds: 10, accent: PANEL_ACCENT };
}
const hasPanel = (panel) => !!panel && (str(panel.title) !== '' || (Array.isArray(panel.lines) && panel.lines.length > 0));

// What Save writes: the bot's own keys of the command set; set_commands merges them, so the other cards' sections
// stay as stored.
function commandSetToSave({ enabled, prefix, cmds, timers, greetOn, greetMsg, quotes }) {
  return {
    enabled,
    prefix: prefix.trim() || '!',
    commands: cmds.map((c) => ({
      trigger: stripTrigger(c.trigger),
      aliases: c.aliases.map(stripTrigger).filter(Boolean),
      response: c.response,
      cooldown: c.cooldown > 0 ? c.cooldown : 5,
      enabled: c.enabled !== false,
      mod_only: c.mod_only === true,
      action: str(c.action),
      panel: hasPanel(c.panel) ? c.panel : null,
    })),
    timers: timers.filter((t) => String(t.message).trim() !== '').map((t) => ({
      message: t.message, minutes: t.minutes > 0 ? t.minutes : 10, enabled: t.enabled !== false,
    })),
    greet: { enabled: greetOn, message: greetMsg },
    quotes,
  };
}

export function botCard(grid) {
  const card = cardSection({ id: 'card-bot', tab: 'chat', title: 'Chat commands & bot', span2: true,
    head: [statusLine('bot-status'), button('bot-toggle', 'Start bot', 'btn primary sm')] });
  card.append(
    make('p', { class: 'muted', text: 'Your Twitch chat bot: custom commands with an optional on-screen panel, '
      + 'auto-timers, a first-time greeting and quotes. The running bot picks up every save live.' }),
    make('div', { class: 'btn-row' },
      checkbox('bot-enabled', 'respond to commands', { checked: true }),
      field('Prefix', input('bot-prefix', { maxlength: 3, value: '!', class: 'prefix' }))),
    make('div', { class: 'subhead', text: 'Commands' }),
    make('div', { id: 'bot-cmds', class: 'rows' }),
    button('bot-add-cmd', '+ Add command', 'btn sm'),
    make('div', { class: 'subhead', text: 'Auto-timers' }),
    make('div', { id: 'bot-timers', class: 'rows' }),
    button('bot-add-timer', '+ Add timer', 'btn sm'),
    make('div', { class: 'subhead', text: 'Greeting & quotes' }),
    checkbox('bot-greet-on', 'Greet first-time chatters'),
    field('Greeting', input('bot-greet-msg', { placeholder: '👋 Welcome in, {user}!' })),
    checkbox('bot-quotes', '!quote — anyone gets a random quote, moderators add one'),
    make('div', { class: 'subhead', text: 'Settings panel (OBS source):' }),
    overlayUrlRow('panel', 'settings panel'),
    make('div', { class: 'btn-row' }, button('bot-save', 'Save commands', 'btn primary'), statusLine('cmd-status')));

  let botCmds = [];
  let botTimers = [];
  const cmdRow = (c) => {
    const row = make('div', { class: c.enabled === false ? 'cmd-row off' : 'cmd-row' });
    const panelBox = make('div', { class: 'panel-edit', hidden: !c.panel });
    const title = input('', { placeholder: 'panel title', 'aria-label': 'Panel title', value: c.panel ? str(c.panel.title) : '' });
    const lines = make('textarea', { rows: 3, placeholder: 'panel lines — one per row', 'aria-label': 'Panel lines' });
    lines.value = c.panel && Array.isArray(c.panel.lines) ? c.panel.lines.join('\n') : '';
    title.addEventListener('input', () => { if (c.panel) { c.panel.title = title.value.trim() || 'SETTINGS'; } });
    lines.addEventListener('input', () => { if (c.panel) c.panel.lines = splitList(lines.value, /\n/); });
    const on = make('input', { type: 'checkbox', checked: c.enabled !== false, 'aria-label': 'Command enabled',
      onchange: (e) => { c.enabled = e.target.checked; row.classList.toggle('off', !c.enabled); } });
    const panelOn = make('input', { type: 'checkbox', checked: !!c.panel, onchange: (e) => {
      c.panel = e.target.checked ? newPanel(title.value, lines.value) : null;
      panelBox.hidden = !e.target.checked;
    } });
    row.append(
      make('div', { class: 'cmd-line' }, on,
        input('', { class: 'trigger', value: c.trigger, 'aria-label': 'Trigger', oninput: (e) => { c.trigger = e.target.value; } }),
        input('', { class: 'aliases', value: c.aliases.join(', '), placeholder: 'aliases', 'aria-label': 'Aliases',
          oninput: (e) => { c.aliases = splitList(e.target.value); } }),
        make('button', { type: 'button', class: 'btn ghost xs', text: '✕', 'aria-label': `Delete command ${c.trigger}`,
          onclick: () => { botCmds = botCmds.filter((x) => x !== c); renderCmds(); } })),
      input('', { class: 'reply', value: c.response, placeholder: 'reply text — supports {user}', 'aria-label': 'Reply text',
        oninput: (e) => { c.response = e.target.value; } }),
      make('div', { class: 'cmd-opts' },
        make('label', { class: 'inline' }, make('span', { text: 'cooldown' }),
          make('input', { type: 'number', min: 0, value: String(c.cooldown), 'aria-label': 'Cooldown in seconds',
            oninput: (e) => { c.cooldown = wholeOr(e.target, 0); } }), make('span', { text: 's' })),
        make('label', { class: 'check' }, make('input', { type: 'checkbox', checked: c.mod_only === true,
          onchange: (e) => { c.mod_only = e.target.checked; } }), make('span', { text: 'mods only' })),
        c.action ? make('span', { class: 'tag', title: 'built-in action', text: `⚙ ${c.action}` }) : null,
        make('label', { class: 'check' }, panelOn, make('span', { text: 'on-screen panel' }))),
      panelBox);
    panelBox.append(title, lines);
    return row;
  };
  const renderCmds = () => {
    const box = $('bot-cmds');
    box.replaceChildren(...botCmds.map(cmdRow));
    if (!botCmds.length) box.append(make('div', { class: 'empty', text: 'No commands yet — add one viewers can type.' }));
  };
  const timerRow = (t) => {
    const row = make('div', { class: t.enabled === false ? 'timer-row off' : 'timer-row' });
    row.append(
      make('input', { type: 'checkbox', checked: t.enabled !== false, 'aria-label': 'Timer enabled',
        onchange: (e) => { t.enabled = e.target.checked; row.classList.toggle('off', !t.enabled); } }),
      input('', { value: t.message, placeholder: 'message to auto-post', 'aria-label': 'Timer message',
        oninput: (e) => { t.message = e.target.value; } }),
      make('label', { class: 'inline' }, make('span', { text: 'every' }),
        make('input', { type: 'number', min: 1, value: String(t.minutes), 'aria-label': 'Minutes between posts',
          oninput: (e) => { const n = wholeOr(e.target, 15); t.minutes = n >= 1 ? n : 15; } }), make('span', { text: 'min' })),
      make('button', { type: 'button', class: 'btn ghost xs', text: '✕', 'aria-label': 'Delete timer',
        onclick: () => { botTimers = botTimers.filter((x) => x !== t); renderTimers(); } }));
    return row;
  };
  const renderTimers = () => {
    const box = $('bot-timers');
    box.replaceChildren(...botTimers.map(timerRow));
    if (!botTimers.length) box.append(make('div', { class: 'empty', text: 'No timers — add a message to post every few minutes.' }));
  };
  const apply = (cs) => {
    const set = cs && typeof cs === 'object' ? cs : {};
    $('bot-enabled').checked = set.enabled !== false;
    $('bot-prefix').value = str(set.prefix, '!');
    botCmds = (Array.isArray(set.commands) ? set.commands : []).map((c) => ({
      trigger: str(c.trigger), aliases: Array.isArray(c.aliases) ? c.aliases.map(String) : [], response: str(c.response),
      cooldown: count(c.cooldown, 0), enabled: c.enabled !== false, mod_only: c.mod_only === true, action: str(c.action),
      panel: hasPanel(c.panel) ? { title: str(c.panel.title), lines: Array.isArray(c.panel.lines) ? c.panel.lines.map(String) : [],
        seconds: count(c.panel.seconds, 10), accent: str(c.panel.accent, PANEL_ACCENT) } : null,
    }));
    botTimers = (Array.isArray(set.timers) ? set.timers : []).map((t) => ({
      message: str(t.message), minutes: count(t.minutes, 0), enabled: t.enabled !== false }));
    const greet = set.greet && typeof set.greet === 'object' ? set.greet : {};
    $('bot-greet-on').checked = greet.enabled === true;
    $('bot-greet-msg').value = str(greet.message);
    $('bot-quotes').checked = set.quotes === true;
    renderCmds();
    renderTimers();
  };
  const loader = loadedCard(card, {
    load: () => invoke('get_commands').catch((err) => { feed(`commands: ${errorText(err)}`, 'err'); throw err; }),
    apply, saves: ['bot-save', 'bot-add-cmd', 'bot-add-timer'],
  });

  const saveCommands = async () => {
    if (!loader.loaded) return false;
    const config = commandSetToSave({ enabled: $('bot-enabled').checked, prefix: $('bot-prefix').value, cmds: botCmds,
      timers: botTimers, greetOn: $('bot-greet-on').checked, greetMsg: $('bot-greet-msg').value, quotes: $('bot-quotes').checked });
    try {
      await invoke('set_commands', { config });
      setStatus('cmd-status', `saved ${config.commands.length} commands ✓`, 'on');
      toast('Chat commands saved');
      return true;
    } catch (err) {
      setStatus('cmd-status', errorText(err), 'err');
      toast(errorText(err), 'err');
      return false;
    }
  };
  const setBotBtn = (on) => {
    const b = $('bot-toggle');
    b.textContent = on ? 'Stop bot' : 'Start bot';
    b.classList.toggle('primary', !on);
    if (on) setStatus('bot-status', 'live', 'on');
    else if (['', 'off', 'live'].includes($('bot-status').textContent)) setStatus('bot-status', 'off');
  };
  const toggleBot = async () => {
    const running = await invoke('bot_running').then((v) => v === true, () => false);
    if (running) {
      invoke('bot_stop').catch(() => {});
      setStatus('bot-status', 'stopping…');
      return;
    }
    await saveCommands();
    setStatus('bot-status', 'starting…');
    try {
      await invoke('bot_start', { clientId: twitchClientId() });
      setBotBtn(true);
    } catch (err) {
      setStatus('bot-status', errorText(err), 'err');
    }
  };
  onShellEvent('bot', (p) => {
    const kind = p.kind;
    if (kind === 'connected') {
      setBotBtn(true);
      setStatus('bot-status', `live as ${str(p.login)}`, 'on');
      feed(`chat bot live as ${str(p.login)}`, 'ok');
    } else if (kind === 'replied') {
      feed(`bot answered !${str(p.trigger)}`, 'ok');
    } else if (kind === 'clip') {
      feed(`📎 clip created — ${str(p.url)}`, 'ok');
      toast('Clip created');
    } else if (kind === 'status') {
      if (str(p.text)) setStatus('bot-status', p.text);
    } else if (kind === 'stopped') {
      setStatus('bot-status', 'off');
      setBotBtn(false);
      feed('chat bot stopped');
    } else if (kind === 'error') {
      setStatus('bot-status', str(p.text, 'error'), 'err');
      setBotBtn(false);
      feed(`chat bot: ${str(p.text)}`, 'err');
    }
  });
  card.querySelector('#bot-toggle').addEventListener('click', toggleBot);
  card.querySelector('#bot-save').addEventListener('click', saveCommands);
  card.querySelector('#bot-add-cmd').addEventListener('click', () => {
    botCmds.push({ trigger: 'newcmd', aliases: [], response: '', cooldown: 5, enabled: true, mod_only: false, action: '', panel: null });
    renderCmds();
  });
  card.querySelector('#bot-add-timer').addEventListener('click', () => {
    botTimers.push({ message: '', minutes: 15, enabled: true });
    renderTimers();
  });
  card.querySelector('#panel-copy').addEventListener('click', async () => {
    try {
      await navigator.clipboard.writeText($('panel-url').textContent);
      toast('Panel overlay URL copied');
    } catch (_) {
      toast("Couldn't copy — select the URL manually", 'err');
    }
  });
  card.querySelector('#panel-open').addEventListener('click', () => {
    invoke('open_external', { url: `${$('panel-url').textContent}?demo=1` }).catch(() => {});
  });
  const start = () => {
    invoke('overlay_url', { name: 'panel' }).then((u) => { $('panel-url').textContent = String(u); }).catch(() => {});
    invoke('bot_running').then((v) => setBotBtn(v === true), () => setBotBtn(false));
    loader.load();
  };
  grid.append(card);
  return start;
}
