// The command palette (Ctrl+K): a modal dialog whose input is a combobox over the list of pages and cards it jumps
// to; the page behind it is inert while it is open, and closing gives the focus back to what had it.
import { $ } from '../lib/dom.js';
import { controlFocus } from '../lib/pages.js';

const PALETTE_ITEMS = [
  ['Home · Command Center', 'home', '', 'dashboard tiles quick'],
  ['Go live (Twitch)', 'setup', '', 'connect twitch start eventsub'],
  ['OBS overlay source URL', 'setup', '', 'browser source obs url copy'],
  ['Import alerts (Botrix / StreamElements)', 'setup', '', 'alerts import bid streamelements jwt'],
  ['Share your setup (.gcpack)', 'setup', '', 'pack export import'],
  ['Go-live announcement (Discord)', 'setup', '', 'discord webhook tweet announce'],
  ['Startup & hotkeys', 'setup', '', 'autostart login panic marker hotkey'],
  ['Alerts · test, edit look & per-tier variations', 'alerts', '',
    'test fire edit font colour color animation tier variation t3 sub bits threshold'],
  ['Master volume', 'alerts', '', 'loud sound volume blast ears'],
  ['Normalize loudness', 'alerts', '', 'loudnorm even level lufs'],
  ['Stream delay sync', 'alerts', '', 'delay sync viewers offset'],
  ['Tips & donations', 'alerts', '', 'streamlabs streamelements tip donate'],
  ['Sound alerts & redeems', 'alerts', '', 'soundboard channel points redeem'],
  ['Overlays', 'overlays', '', 'counter banner goals labels'],
  ['Chest tracker', 'overlays', 'chest-tracker', 'chest counter fortnite pirate automatic watch progress treasure'],
  ['Subathon timer', 'overlays', '', 'subathon countdown'],
  ['Scene screens (Starting / BRB / Waiting)', 'overlays', '',
    'scene brb starting soon ending waiting next game break'],
  ['Fortnite tournament tracker', 'overlays', '', 'tournament cup cutoff score points epic ign region auto refresh'],
  ['Chat popout & layout', 'chat', '', 'chat floating pop out resize maximize full screen'],
  ['Leaderboard overlay', 'overlays', '', 'points top viewers leaderboard'],
  ['Giveaways', 'overlays', '', 'enter winner draw giveaway'],
  ['Now playing (Spotify)', 'overlays', '', 'spotify music now playing'],
  ['Chat overlay', 'chat', '', 'unified chat overlay popout'],
  ['Chat bot & commands', 'chat', '', 'bot commands sens gear keybinds'],
  ['Channel points / loyalty', 'chat', '', 'points watch time loyalty'],
  ['Song requests', 'chat', '', 'sr song request youtube music queue'],
  ['Clips (!clip)', 'chat', '', 'clip clips twitch viewer chat'],
  ['Raid shoutout (auto)', 'chat', '', 'raid shoutout so welcome auto follow raider'],
  ['Message read-outs (preset & cloned voices)', 'tools', '',
    'voice clone read donations tts preset system ready-made pick'],
  ['Message filter', 'tools', '', 'profanity slur moderation filter'],
  ['Trim a clip', 'tools', '', 'ffmpeg cut trim clip'],
  ['OBS control', 'setup', '', 'start stop end stream scene mic mute clip replay obs websocket'],
  ['Stream markers', 'home', '', 'mark moment editor vod marker clip'],
  ['Session stats & stream history', 'session', '', 'recap analytics totals session history trend lifetime past'],
  ['Guide & cheat sheet', 'guide', '', 'help guide commands how to'],
].map(([label, tab, card, keywords]) => ({ label, tab, card, keywords }));

function paletteMatches(query) {
  const q = String(query).toLowerCase().trim();
  if (!q) return PALETTE_ITEMS.slice();
  return PALETTE_ITEMS.filter((it) => it.label.toLowerCase().includes(q) || it.keywords.includes(q));
}

export function initPalette() {
  const box = $('palette');
  const input = $('palette-input');
  const results = $('palette-results');
  if (!box || !input || !results) return;
  let matches = [];
  let sel = 0;
  let returnFocus = null;
  // While the palette is open the rest of the page takes neither focus nor clicks.
  const behind = () => [...document.body.children].filter((el) => el !== box && el.tagName !== 'SCRIPT');

  const render = () => {
    results.replaceChildren();
    input.removeAttribute('aria-activedescendant');
    if (!matches.length) {
      const empty = document.createElement('div');
      empty.className = 'pal-empty';
      empty.setAttribute('role', 'status');
      empty.textContent = 'no matches';
      results.appendChild(empty);
      return;
    }
    matches.forEach((it, i) => {
      const row = document.createElement('div');
      row.className = i === sel ? 'pal-item sel' : 'pal-item';
      row.id = `pal-opt-${i}`;
      row.setAttribute('role', 'option');
      row.setAttribute('aria-selected', i === sel ? 'true' : 'false');
      if (i === sel) input.setAttribute('aria-activedescendant', row.id);
      const label = document.createElement('span');
      label.className = 'pal-label';
      label.textContent = it.label;
      const tab = document.createElement('kbd');
      tab.textContent = it.tab;
      row.append(label, tab);
      row.addEventListener('mousemove', () => { if (sel !== i) { sel = i; render(); } });
      row.addEventListener('click', () => choose(i));
      results.appendChild(row);
    });
  };
  const update = () => {
    matches = paletteMatches(input.value);
    sel = 0;
    render();
  };
  const open = () => {
    if (!box.hidden) return;
    const active = document.activeElement;
    returnFocus = active && active !== document.body ? active : $('search-open');
    for (const el of behind()) el.inert = true;
    box.hidden = false;
    input.value = '';
    update();
    input.focus();
  };
  const close = () => {
    if (box.hidden) return;
    box.hidden = true;
    for (const el of behind()) el.inert = false;
    const back = returnFocus;
    returnFocus = null;
    if (back && back.isConnected && typeof back.focus === 'function') back.focus();
  };
  const choose = (i) => {
    const it = matches[i];
    if (!it) return;
    close();
    controlFocus(it.tab, it.card);
  };

  const trigger = $('search-open');
  if (trigger) trigger.addEventListener('click', open);
  document.addEventListener('keydown', (e) => {
    if ((e.ctrlKey || e.metaKey) && (e.key === 'k' || e.key === 'K')) {
      e.preventDefault();
      if (box.hidden) open(); else close();
    }
  });
  input.addEventListener('input', update);
  input.addEventListener('keydown', (e) => {
    if (e.key === 'ArrowDown') { e.preventDefault(); sel = Math.min(sel + 1, Math.max(matches.length - 1, 0)); render(); }
    else if (e.key === 'ArrowUp') { e.preventDefault(); sel = Math.max(sel - 1, 0); render(); }
    else if (e.key === 'Enter') { e.preventDefault(); choose(sel); }
    else if (e.key === 'Escape') { e.preventDefault(); close(); }
    else if (e.key === 'Tab') e.preventDefault();  // the input is the dialog's one stop: focus stays inside
  });
  box.addEventListener('focusout', (e) => {
    if (!box.hidden && !(e.relatedTarget instanceof Node && box.contains(e.relatedTarget))) input.focus();
  });
  box.addEventListener('click', (e) => { if (e.target === box) close(); });
}

