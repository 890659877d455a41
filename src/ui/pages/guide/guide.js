// "How-tos": short guides by topic, the chat command cheat sheet (read again at every showing of the page) and a
// diagnostics copy for asking for help.
import { $, make } from '../../lib/dom.js';
import { HUB } from '../../lib/hub.js';
import { button, cardSection, setStatus, statusLine } from '../../lib/fields.js';
import { errorText } from '../../lib/text.js';
import { fetchWithTimeout } from '../../lib/net.js';
import { invoke } from '../../lib/bridge.js';
import { onPageShown } from '../../lib/pages.js';
import { str } from '../../lib/values.js';
import { toast } from '../../lib/notify.js';

const GUIDE_COMMUNITY_URL = 'https://glowcast.app/community';

const GUIDE_SECTIONS = [
  ['Get set up', false, [
    'Get alerts: pick a starter pack in one click, or import your alerts from another service.',
    'Add to OBS: use the one-click set-up, or copy a browser-source address into OBS.',
    'Go live: connect Twitch (no developer account needed); alerts fire on this PC without a cloud delay.',
    'Run "Test my setup" before your first stream.']],
  ['Alerts', false, [
    'Test any alert: the preview shows it here and OBS plays its sound once.',
    "Edit each alert's look: font, colours, animation and sound.",
    'Per-tier variations: the biggest matching variation wins, else the base alert plays.',
    'Normalize loudness so every alert sound plays at the same level.',
    'Stream delay sync: live alerts follow your broadcast delay; set-up tests stay immediate.',
    'Connect tips in "Tips & donations".']],
  ['Overlays', false, [
    'Add each overlay address once as a 1920 × 1080 browser source; saved changes reach it live while glowcast is open.',
    'The scene screens source (Starting soon, BRB, Ending) goes in its own scene.',
    'Other overlays: counter, goals, chat, now playing, leaderboard, giveaway, subathon timer and more.',
    '"Share your setup" exports everything as one .gcpack file.']],
  ['Waiting for Next Game', true, [
    'Add the scene address once as a browser source in your break scene.',
    "Show the waiting screen, then switch OBS to that scene yourself (the button doesn't switch scenes).",
    "The scene's look stays as you set it.",
    'Save after every change.']],
  ['Fortnite tournament tracker', true, [
    'Choose your region, fetch the live cutoff and pick the exact event window.',
    'Choose the day, enter your exact display name and fetch your points (this replaces that day\'s total).',
    'Add games by hand meanwhile.',
    'Add the tracker source to OBS; it refreshes about every 75 seconds while glowcast is open.']],
  ['Chat popout & layout', false, [
    'The pop-out window is for your own viewing: always on top, resizable, its content scales with the window.',
    'Chat on stream is the transparent 1920 × 1080 chat source; its widget starts at 360 × 480 near the upper left — '
      + "move it with OBS's Interact."]],
  ['A simple stream growth loop', true, [
    'Before: set your title and category.',
    'During: greet people by name and mark the moments worth clipping.',
    "After: review the session and the history; change one thing per stream. Growth isn't guaranteed."]],
  ['Chat bot, sounds & songs', false, [
    'Connecting Twitch authorises the bot.',
    'Commands, timers, greetings and quotes live in the Chat tab.',
    'Channel points and !points reward your regulars.',
    'Sound alerts can be redeemed with channel points.',
    'Song requests with !sr; moderators use !skip and !songclear.']],
  ['Going live', false, [
    'The go-live announcement posts to Discord when your stream starts.',
    'Session tallies, the recap and the history are on the Session page.',
    'Raid shout-out needs the listener and the bot.',
    'Stream markers drop moments into your Twitch recording.',
    'OBS control: starting or ending affects every destination configured in OBS.',
    'Global hotkeys are in "Startup & hotkeys".']],
  ['Agency / multiple streamers', false, [
    'Each profile is a full set-up; "+" adds one.',
    'Clicking a disc switches: live producers stop and the data swaps.',
    'Hand a look to a client as a .gcpack export.']],
  ['Fixing problems', false, [
    'Overlays missing: run the setup test, check the source address, keep glowcast open.',
    'No alerts on follows: check Twitch; Switch account refreshes the permissions.',
    'Bot or moderation silent: start the bot; new permissions need a reconnect.',
    'Silent read-outs: the system voice needs nothing; cloned and preset voices need the voice engine.',
    "OBS won't connect: enable OBS's WebSocket server and paste its password.",
    'The unknown-publisher warning on install: the updater is signed.']],
];

async function refreshGuideCommands() {
  const box = $('guide-cmds');
  if (!box) return;
  const [cmds, loyalty, songs, clips] = await Promise.all([
    invoke('get_commands').catch(() => null), invoke('get_loyalty').catch(() => null),
    invoke('get_songrequests').catch(() => null), invoke('get_clips').catch(() => null)]);
  const set = cmds && typeof cmds === 'object' ? cmds : {};
  const prefix = str(set.prefix, '!');
  const rows = [];
  for (const c of Array.isArray(set.commands) ? set.commands : []) {
    if (!c || c.enabled === false) continue;
    const what = str(c.response) || (c.panel ? '(on-screen panel)' : '');
    const aliases = Array.isArray(c.aliases) ? c.aliases.filter((a) => str(a)).map((a) => `${prefix}${a}`).join(', ') : '';
    rows.push([`${prefix}${str(c.trigger)}`, what, c.mod_only === true, aliases]);
  }
  if (set.quotes) rows.push([`${prefix}quote`, `random quote · ${prefix}quote add <text> (mods)`]);
  if (loyalty && loyalty.enabled) {
    const claim = str(loyalty.claim_command, `${prefix}points`);
    rows.push([claim, `check your ${str(loyalty.name, 'points')} · ${claim} top for the top 3`]);
  }
  if (songs && songs.enabled) rows.push([str(songs.command, '!sr'), 'request a song (YouTube link) · mods !skip / !songclear']);
  if (clips && clips.enabled) rows.push([str(clips.command, '!clip'), 'clip the stream — anyone gets an instant shareable Twitch clip link']);
  box.replaceChildren();
  if (!rows.length) { box.append(make('div', { class: 'empty', text: 'No commands yet — add some in the Chat tab.' })); return; }
  for (const [cmd, what, mods, aliases] of rows) {
    box.append(make('div', { class: 'cmd-sheet-row' },
      make('code', { text: cmd }), mods ? make('span', { class: 'tag', text: 'mods' }) : null,
      make('span', { class: 'what', text: what }), aliases ? make('span', { class: 'hint', text: aliases }) : null));
  }
}

async function copyDiagnostics() {
  const yes = (v) => (v === true ? 'yes' : 'no');
  const flag = (cmd) => invoke(cmd).then((v) => v === true, () => false);
  const version = await invoke('app_version').catch(() => '?');
  const hubUp = await fetchWithTimeout(`${HUB}/overlay/overlay.html`, { cache: 'no-store' }).then((r) => r.ok, () => false);
  const [obs, twitch, bot, tts] = await Promise.all(['obs_status', 'twitch_running', 'bot_running', 'tts_running'].map(flag));
  const alerts = await invoke('list_alerts').then((a) => (a && Array.isArray(a.alerts) ? a.alerts.length : 0), () => 0);
  const text = ['glowcast diagnostics', `version: ${version}`, `overlay server: ${hubUp ? 'up' : 'DOWN'}`,
    `alerts configured: ${alerts}`, `OBS connected: ${yes(obs)}`, `Twitch connected: ${yes(twitch)}`,
    `bot running: ${yes(bot)}`, `voice engine: ${tts ? 'on' : 'off'}`, `platform: ${navigator.userAgent}`].join('\n');
  try {
    await navigator.clipboard.writeText(text);
    setStatus('diag-status', 'copied — paste it in Discord', 'on');
  } catch (_) {
    setStatus('diag-status', 'copy failed', 'err');
  }
  setTimeout(() => setStatus('diag-status', ''), 4000);
}

export function guideCard(grid) {
  const card = cardSection({ id: 'card-guide', tab: 'guide', title: 'How-tos', span2: true });
  const body = make('div', { id: 'guide-body', class: 'guide-body' });
  for (const [title, numbered, items] of GUIDE_SECTIONS) {
    body.append(make('section', { class: 'guide-sec' }, make('h3', { text: title }),
      make(numbered ? 'ol' : 'ul', { class: numbered ? 'guide-steps' : 'guide-list' }, items.map((t) => make('li', { text: t })))));
  }
  body.append(
    make('section', { class: 'guide-sec wide' }, make('h3', { text: 'Chat command cheat sheet' }),
      make('div', { id: 'guide-cmds', class: 'guide-cmds' })),
    make('section', { class: 'guide-sec wide' }, make('h3', { text: 'Still stuck?' }),
      make('p', { class: 'muted', text: 'Ask in the community — we\'re happy to help.' }),
      make('div', { class: 'btn-row' }, button('guide-community', 'Open the Brightmoor Discord', 'btn'),
        button('diag-copy', 'Copy diagnostics', 'btn ghost'), statusLine('diag-status')),
      make('p', { class: 'hint', text: 'Diagnostics hold the version and the connection status — no personal data.' })));
  card.append(body);
  grid.append(card);
  card.querySelector('#guide-community').addEventListener('click', () => {
    invoke('open_external', { url: GUIDE_COMMUNITY_URL }).catch((err) => toast(errorText(err), 'err'));
  });
  card.querySelector('#diag-copy').addEventListener('click', copyDiagnostics);
  const start = () => {
    refreshGuideCommands();
    // Every showing of the guide page reads the command set again.
    onPageShown('guide', refreshGuideCommands);
  };
  return start;
}

