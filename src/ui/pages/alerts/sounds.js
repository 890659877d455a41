// The alerts page's soundboard: short clips to audition in the dashboard (never on stream), send live to the sounds
// overlay, bind to a global hotkey or a channel-point reward.
import { invoke } from '../../lib/bridge.js';
import { make, within } from '../../lib/dom.js';
import { button, cardSection, loadedCard, setStatus, statusLine } from '../../lib/fields.js';
import { captureCombo, prettyHotkey } from '../../lib/hotkeys.js';
import { toast } from '../../lib/notify.js';
import { overlayUrlRow, wireOverlayUrl } from '../../lib/overlay.js';
import { stemOf } from '../../lib/paths.js';
import { pageStore } from '../../lib/storage.js';
import { errorText } from '../../lib/text.js';

const SOUND_PREVIEW_KEY = 'glowcast.soundPreviewVolume';
const HUB_ORIGIN = 'http://127.0.0.1:4747';
const isRemote = (file) => /^https?:\/\//i.test(String(file));

// The dashboard-only listening level, 0-60 (never the stream's).
function soundPreviewLevel(stored) {
  if (stored === null || stored === undefined || stored === '') return 25;
  const n = Number(stored);
  return Number.isFinite(n) ? Math.min(60, Math.max(0, Math.round(n))) : 25;
}

// Where a sound is listened to in the dashboard: its own address when remote, else the hub's copy.
function soundPreviewSource(file) {
  const f = String(file ?? '');
  if (!f) return '';
  if (isRemote(f)) return f;
  return `${HUB_ORIGIN}${f.startsWith('/') ? '' : '/'}${f}`;
}

// The first other sound already bound to `combo`, or null.
function hotkeyHolder(sounds, combo, self) {
  return sounds.find((s) => s !== self && s.hotkey && s.hotkey === combo) || null;
}

export function soundboardCard(grid) {
  const card = cardSection({ id: 'card-sounds', tab: 'alerts', title: 'Soundboard', span2: true,
    head: [make('span', { class: 'tag', text: 'Sound gallery' })] });
  const level = soundPreviewLevel(pageStore.get(SOUND_PREVIEW_KEY));
  card.append(
    make('p', { class: 'muted', text: 'Short clips to audition here, send live to the sounds overlay, bind to a global hotkey or a channel-point reward.' }),
    overlayUrlRow('ov-snd', 'sound alerts'),
    make('div', { class: 'btn-row' }, button('snd-import', '+ Import sound', 'btn primary sm'),
      button('snd-stop', 'Stop preview', 'btn ghost sm'),
      make('label', { class: 'inline' }, make('span', { text: 'preview volume' }),
        make('input', { id: 'snd-preview-vol', type: 'range', min: '0', max: '60', value: String(level),
          'aria-label': 'Preview volume (this app only)' }),
        make('output', { id: 'snd-preview-out', text: `${level}%` })),
      statusLine('snd-status')),
    make('div', { id: 'snd-board', class: 'snd-board' }),
    make('details', { class: 'advanced' }, make('summary', { text: 'How sounds fire' }),
      make('ul', { class: 'guide-list' },
        make('li', { text: 'A channel-point redemption whose reward title equals the sound’s reward title (letter case ignored). Redemptions need the Twitch scope channel:read:redemptions: older sign-ins reconnect once.' }),
        make('li', { text: 'The pad’s "Send live" button, or a chat command of the bot.' }),
        make('li', { text: 'A global hotkey: a single key such as P is taken from every other program while glowcast runs, so use a combination (Ctrl+P, Alt+P, Shift+P). Parentheses capture as Shift+9 and Shift+0; Esc cancels a capture.' }))));
  grid.append(card);

  const q = within(card);
  let sounds = [];
  const preview = { audio: null, button: null };
  const stopPreview = () => {
    if (preview.audio) {
      preview.audio.pause();
      preview.audio.removeAttribute('src');
      preview.audio.load();
    }
    if (preview.button) preview.button.classList.remove('playing');
    preview.audio = null;
    preview.button = null;
  };
  const previewSound = (sound, pad) => {
    stopPreview();
    const src = soundPreviewSource(sound.file);
    if (!src) return;
    const audio = new Audio(src);
    audio.volume = soundPreviewLevel(q('snd-preview-vol').value) / 100;
    preview.audio = audio;
    preview.button = pad;
    pad.classList.add('playing');
    const clear = () => { if (preview.audio === audio) stopPreview(); };
    audio.addEventListener('ended', clear);
    audio.addEventListener('error', () => { if (preview.audio === audio) { toast('Could not preview this sound', 'err'); clear(); } });
    audio.play().catch(() => { if (preview.audio === audio) { toast('Preview was blocked', 'err'); clear(); } });
  };
  const save = () => invoke('set_sounds', { sounds })
    .then(() => setStatus(q('snd-status'), 'saved.', 'on'), (err) => setStatus(q('snd-status'), errorText(err), 'err'));

  // A pad's editor: label, hotkey, stream volume, reward title, removal.
  const padEditor = (s, i, name) => {
    const nameField = make('input', { type: 'text', value: s.name, 'aria-label': 'Pad label' });
    nameField.addEventListener('change', () => { s.name = nameField.value; save(); render(); });
    const hk = button(null, s.hotkey ? 'change hotkey' : 'set hotkey', 'btn ghost xs', { 'aria-label': `Hotkey of ${name}` });
    hk.addEventListener('click', () => captureCombo(hk, 'hotkey', (combo) => {
      const holder = hotkeyHolder(sounds, combo, s);
      if (holder) {
        toast(`${prettyHotkey(combo)} is already on "${holder.name}"`, 'err');
        render();
        return;
      }
      s.hotkey = combo;
      save();
      toast(`Hotkey ${prettyHotkey(combo)} → ${name}`);
      render();
    }));
    const clearHk = s.hotkey ? button(null, '✕', 'btn ghost xs', { 'aria-label': `Clear the hotkey of ${name}` }) : null;
    if (clearHk) clearHk.addEventListener('click', () => { s.hotkey = ''; save(); render(); });
    const vol = make('input', { type: 'range', min: '0', max: '100', value: String(Number.isInteger(s.volume) ? s.volume : 80),
      'aria-label': `Stream volume of ${name}` });
    const volOut = make('output', { text: vol.value });
    vol.addEventListener('input', () => { volOut.textContent = vol.value; });
    vol.addEventListener('change', () => {
      const n = parseInt(vol.value, 10);
      s.volume = Number.isFinite(n) ? Math.min(100, Math.max(0, n)) : 0;
      save();
    });
    const reward = make('input', { type: 'text', value: s.redeem_title || '', placeholder: 'channel-point reward title (optional)',
      'aria-label': `Reward title of ${name}` });
    reward.addEventListener('change', () => { s.redeem_title = reward.value; save(); });
    const remove = button(null, 'remove', 'btn ghost xs', { 'aria-label': `Remove ${name}` });
    remove.addEventListener('click', () => { sounds.splice(i, 1); save(); render(); });
    return make('div', { class: 'snd-edit', hidden: true }, nameField, make('div', { class: 'btn-row' }, hk, clearHk),
      make('label', { class: 'inline' }, make('span', { text: 'stream volume' }), vol, volOut), reward, remove);
  };

  const render = () => {
    stopPreview();
    const board = q('snd-board');
    if (!sounds.length) {
      board.replaceChildren(make('div', { class: 'empty' }, make('b', { text: 'Your sound crate is empty' }),
        ' ', 'Import a clip to audition it here.'));
      return;
    }
    board.replaceChildren(...sounds.map((s, i) => {
      const name = s.name || 'sound';
      const pad = make('button', { type: 'button', class: 'snd-pad', title: 'preview quietly in this app',
        'aria-label': `Preview ${name}` },
      make('span', { class: 'wave', 'aria-hidden': 'true' }, make('i'), make('i'), make('i'), make('i')),
      make('b', { text: name }), make('small', { text: isRemote(s.file) ? 'Local preview · remote file' : 'Local preview' }));
      pad.addEventListener('click', () => previewSound(s, pad));
      const live = button(null, 'Send live', 'btn sm', { 'aria-label': `Send ${name} live` });
      live.addEventListener('click', () => invoke('play_sound', { id: s.id }).catch((err) => toast(errorText(err), 'err')));
      const chip = make('span', { class: s.hotkey ? 'tag' : 'tag off', text: s.hotkey ? prettyHotkey(s.hotkey) : 'no hotkey' });
      const gear = button(null, '⚙', 'btn ghost xs', { 'aria-label': `Edit ${name}`, 'aria-expanded': 'false' });
      const edit = padEditor(s, i, name);
      gear.addEventListener('click', () => {
        edit.hidden = !edit.hidden;
        gear.setAttribute('aria-expanded', String(!edit.hidden));
      });
      return make('div', { class: 'snd-item' }, pad, make('div', { class: 'snd-actions' }, live, chip, gear), edit);
    }));
  };

  const loader = loadedCard(card, {
    load: () => invoke('get_sounds'),
    apply: (list) => {
      sounds = Array.isArray(list) ? list.filter((x) => x && typeof x === 'object') : [];
      render();
    },
    saves: ['snd-import'],
  });
  q('snd-import').addEventListener('click', async () => {
    if (!loader.loaded) return;
    let path;
    try { path = await invoke('import_sound'); } catch (_) { return; }
    if (!path) return;
    sounds.push({ id: `s${Date.now()}`, name: stemOf(path), file: String(path), volume: 80, redeem_title: '', hotkey: '' });
    save();
    render();
    toast('Sound added');
  });
  q('snd-stop').addEventListener('click', stopPreview);
  q('snd-preview-vol').addEventListener('input', () => {
    const n = soundPreviewLevel(q('snd-preview-vol').value);
    pageStore.set(SOUND_PREVIEW_KEY, String(n));
    q('snd-preview-out').textContent = `${n}%`;
    if (preview.audio) preview.audio.volume = n / 100;
  });
  return () => {
    wireOverlayUrl('ov-snd', 'sounds', 'sound alerts', true);
    render();
    loader.load();
  };
}
