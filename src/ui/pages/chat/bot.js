// "Chat commands & bot": the bot's on/off and prefix, its commands (with on-screen panels), timers, greeting and
// quotes, saved as one command set.
import { $, make } from '../../lib/dom.js';
import { loadedCard, setStatus } from '../../lib/fields.js';
import { count, str } from '../../lib/values.js';
import { errorText } from '../../lib/text.js';
import { feed, toast } from '../../lib/notify.js';
import { invoke, onShellEvent } from '../../lib/bridge.js';
import { ask } from '../../lib/refresh.js';
import { PANEL_ACCENT, commandSetToSave, hasPanel } from './bot/state.js';
import { botMarkup, cmdRow, timerRow } from './bot/markup.js';
import { fillRows } from './bot/row_window.js';

export function botCard(grid) {
  const card = botMarkup();

  let botCmds = [];
  let botTimers = [];
  let releaseCmds = () => {};
  const renderCmds = () => {
    const box = $('bot-cmds');
    releaseCmds();
    // Thousands of commands are drawn only where the streamer can see them.
    releaseCmds = fillRows(box, botCmds, (c) => cmdRow(c, (gone) => { botCmds = botCmds.filter((x) => x !== gone); renderCmds(); }));
    if (!botCmds.length) box.append(make('div', { class: 'empty', text: 'No commands yet — add one viewers can type.' }));
  };
  const renderTimers = () => {
    const box = $('bot-timers');
    box.replaceChildren(...botTimers.map((t) => timerRow(t, (gone) => { botTimers = botTimers.filter((x) => x !== gone); renderTimers(); })));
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
    // The "connected" event can come before bot_start's answer: keep the login it named.
    const shown = $('bot-status').textContent;
    const live = shown === 'live' || shown.startsWith('live as ');
    if (on && !live) setStatus('bot-status', 'live', 'on');
    else if (!on && (live || ['', 'off'].includes(shown))) setStatus('bot-status', 'off');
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
      await invoke('bot_start', { clientId: ask('twitch client id') });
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
