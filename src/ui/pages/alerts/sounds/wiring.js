// The soundboard card's handlers: previews in the dashboard only, "Send live", each pad's editor (label, hotkey,
// stream volume, reward title), imports; the whole list saved at every change.
import { invoke } from '../../../lib/bridge.js';
import { make, within } from '../../../lib/dom.js';
import { button, loadedCard, setStatus } from '../../../lib/fields.js';
import { captureCombo, prettyHotkey } from '../../../lib/hotkeys.js';
import { toast } from '../../../lib/notify.js';
import { wireOverlayUrl } from '../../../lib/overlay.js';
import { stemOf } from '../../../lib/paths.js';
import { pageStore } from '../../../lib/storage.js';
import { errorText } from '../../../lib/text.js';
import { SOUND_PREVIEW_KEY, hotkeyHolder, isRemote, soundPreviewLevel, soundPreviewSource } from './state.js';

export function wireSoundboard(card) {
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
