// Sounds and clips on the streamer's machine: the soundboard and the loudness card of the alerts page, the clip
// trimmer and the vertical clip card of the tools page. Probing and cutting are the program's (ffmpeg); the page
// only picks files and times.
'use strict';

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

function baseName(path) {
  return String(path).split(/[\\/]/).pop() || '';
}
function stemOf(path) {
  const b = baseName(path);
  const dot = b.lastIndexOf('.');
  return dot > 0 ? b.slice(0, dot) : b;
}
function extOf(path) {
  const b = baseName(path);
  const dot = b.lastIndexOf('.');
  return dot > 0 ? b.slice(dot + 1).toLowerCase() : '';
}
// A file in the media folder, joined with the folder's own separator ("/" on Linux).
function inMediaDir(dir, name) {
  if (!dir) return name;
  const sep = dir.includes('\\') ? '\\' : '/';
  return dir.endsWith(sep) ? `${dir}${name}` : `${dir}${sep}${name}`;
}

// A field that takes the rest of its row.
function grow(el) {
  el.classList.add('grow');
  return el;
}

// ---- Soundboard ----------------------------------------------------------------------------------------------------

function soundboardCard() {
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

  const q = (id) => card.querySelector(`#${id}`);
  let SND = [];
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
  const save = () => invoke('set_sounds', { sounds: SND })
    .then(() => setStatus(q('snd-status'), 'saved.', 'on'), (err) => setStatus(q('snd-status'), errorText(err), 'err'));

  const render = () => {
    stopPreview();
    const board = q('snd-board');
    if (!SND.length) {
      board.replaceChildren(make('div', { class: 'empty' }, make('b', { text: 'Your sound crate is empty' }),
        ' ', 'Import a clip to audition it here.'));
      return;
    }
    board.replaceChildren(...SND.map((s, i) => {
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
      const edit = make('div', { class: 'snd-edit', hidden: true });
      gear.addEventListener('click', () => {
        edit.hidden = !edit.hidden;
        gear.setAttribute('aria-expanded', String(!edit.hidden));
      });

      const nameField = make('input', { type: 'text', value: s.name, 'aria-label': 'Pad label' });
      nameField.addEventListener('change', () => { s.name = nameField.value; save(); render(); });
      const hk = button(null, s.hotkey ? 'change hotkey' : 'set hotkey', 'btn ghost xs', { 'aria-label': `Hotkey of ${name}` });
      hk.addEventListener('click', () => captureCombo(hk, 'hotkey', (combo) => {
        const holder = hotkeyHolder(SND, combo, s);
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
      remove.addEventListener('click', () => { SND.splice(i, 1); save(); render(); });
      edit.append(nameField, make('div', { class: 'btn-row' }, hk, clearHk),
        make('label', { class: 'inline' }, make('span', { text: 'stream volume' }), vol, volOut), reward, remove);
      return make('div', { class: 'snd-item' }, pad, make('div', { class: 'snd-actions' }, live, chip, gear), edit);
    }));
  };

  const loader = loadedCard(card, {
    load: () => invoke('get_sounds'),
    apply: (list) => {
      SND = Array.isArray(list) ? list.filter((x) => x && typeof x === 'object') : [];
      render();
    },
    saves: ['snd-import'],
  });
  q('snd-import').addEventListener('click', async () => {
    if (!loader.loaded) return;
    let path;
    try { path = await invoke('import_sound'); } catch (_) { return; }
    if (!path) return;
    SND.push({ id: `s${Date.now()}`, name: stemOf(path), file: String(path), volume: 80, redeem_title: '', hotkey: '' });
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
  const start = () => {
    wireOverlayUrl('ov-snd', 'sounds', 'sound alerts', true);
    render();
    loader.load();
  };
  return { card, start };
}

function loudnessCard() {
  const card = cardSection({ id: 'card-loudness', tab: 'alerts', title: 'Normalize loudness' });
  card.append(
    make('p', { class: 'muted', text: 'Evens out every alert sound to −16 LUFS, so no alert is much louder than the next. The untouched files are kept, so this can be undone or run again.' }),
    make('div', { class: 'btn-row' }, button('normalize', 'Normalize all alert sounds', 'btn primary sm'),
      button('restore-sounds', 'Restore originals', 'btn ghost sm')),
    statusLine('normalize-status'));
  const q = (id) => card.querySelector(`#${id}`);
  q('normalize').addEventListener('click', async () => {
    q('normalize').disabled = true;
    setStatus(q('normalize-status'), 'measuring + normalizing…');
    if (!(await ensureMediaTools('normalize-status'))) {
      q('normalize').disabled = false;
      return;
    }
    // The tools step may have left its own text in the line.
    setStatus(q('normalize-status'), 'measuring + normalizing…');
    try {
      await invoke('normalize_alert_sounds');
    } catch (err) {
      setStatus(q('normalize-status'), errorText(err), 'err');
      q('normalize').disabled = false;
    }
  });
  q('restore-sounds').addEventListener('click', async () => {
    try {
      const said = String(await invoke('restore_original_sounds'));
      setStatus(q('normalize-status'), said, 'on');
      feed(said, 'ok');
      callPage('loadAlerts');
    } catch (err) {
      setStatus(q('normalize-status'), errorText(err), 'err');
    }
  });
  return { card };
}

// ---- Clip trimmer -------------------------------------------------------------------------------------------------

const TRIM_GAP = 0.05;
const secs = (t) => `${Number(t).toFixed(2)}s`;

// The selection after one end moved: both ends inside 0..dur, at least TRIM_GAP apart, the other end kept.
function clampPair(inT, outT, dur, moved) {
  let a = Math.min(Math.max(0, inT), dur);
  let b = Math.min(Math.max(0, outT), dur);
  if (moved === 'in' && a > b - TRIM_GAP) a = Math.max(0, b - TRIM_GAP);
  if (moved === 'out' && b < a + TRIM_GAP) b = Math.min(dur, a + TRIM_GAP);
  return [a, b];
}

function trimOutputPath(dir, info, path) {
  const ext = str(info && info.format) || extOf(path) || 'mp4';
  return inMediaDir(dir, `${stemOf(path)}-trim.${ext}`);
}

function fileAddress(path) {
  try {
    const core = window.__GLOWCAST__ && window.__GLOWCAST__.core;
    return core && typeof core.convertFileSrc === 'function' ? core.convertFileSrc(path) : '';
  } catch (_) {
    return '';
  }
}

function trimmerCard() {
  const card = cardSection({ id: 'card-trim', tab: 'tools', title: 'Trim a clip', span2: true,
    head: [make('span', { id: 'trim-tag', class: 'tag', hidden: true })] });
  const range = (id, label) => make('input', { id, type: 'range', min: '0', max: '1', step: '0.01', value: '0', 'aria-label': label });
  card.append(
    make('p', { class: 'muted', text: 'Cut a video, GIF or sound on this machine and save it beside your alert media.' }),
    make('div', { id: 'trim-empty', class: 'empty drop' }, make('span', { text: 'No file open. ' }),
      button('trim-open', 'Open a file…', 'btn sm')),
    make('div', { id: 'trim-editor', class: 'trim-editor', hidden: true },
      make('div', { id: 'trim-info', class: 'trim-info' }),
      make('div', { id: 'trim-preview', class: 'trim-preview' }),
      make('div', { class: 'trim-bar', id: 'trim-bar' }, make('div', { id: 'trim-band', class: 'band' }),
        make('div', { id: 'trim-head', class: 'head' })),
      make('div', { class: 'trim-handles' }, range('trim-in-range', 'In point'), range('trim-out-range', 'Out point')),
      make('div', { class: 'btn-row' },
        field('In (s)', input('trim-in', { type: 'number', min: '0', step: '0.01' })),
        button('trim-in-now', '⇤', 'btn ghost xs', { 'aria-label': 'In point at the play position', title: 'in at the play position' }),
        field('Out (s)', input('trim-out', { type: 'number', min: '0', step: '0.01' })),
        button('trim-out-now', '⇥', 'btn ghost xs', { 'aria-label': 'Out point at the play position', title: 'out at the play position' }),
        make('span', { id: 'trim-len', class: 'tag' }),
        button('trim-play', '▶ Play selection', 'btn ghost sm')),
      make('div', { class: 'checks' }, make('span', { id: 'trim-mute-wrap' }, checkbox('trim-mute', 'Mute audio')),
        checkbox('trim-fast', 'Fast (stream copy)')),
      make('div', { class: 'btn-row' }, grow(field('Save as', input('trim-output'), 'stream copy is instant but cuts at key frames')),
        button('trim-pick-out', '…', 'btn ghost sm', { 'aria-label': 'Choose where to save' })),
      make('div', { class: 'btn-row' }, button('trim-run', 'Trim & save', 'btn primary sm'),
        button('trim-close', 'Close', 'btn ghost sm'))),
    make('div', { id: 'trim-status', class: 'status', role: 'status', 'aria-live': 'polite' }));

  const q = (id) => card.querySelector(`#${id}`);
  const T = { info: null, dur: 0, inT: 0, outT: 0, el: null, outDir: '', busy: false };
  const status = (text, style = '') => setStatus(q('trim-status'), text, style);

  const redraw = () => {
    q('trim-in-range').value = String(T.inT);
    q('trim-out-range').value = String(T.outT);
    q('trim-in').value = T.inT.toFixed(2);
    q('trim-out').value = T.outT.toFixed(2);
    q('trim-len').textContent = `selection ${secs(T.outT - T.inT)}`;
    const band = q('trim-band');
    const d = T.dur || 1;
    band.style.left = `${(T.inT / d) * 100}%`;
    band.style.width = `${((T.outT - T.inT) / d) * 100}%`;
  };
  const setEnd = (which, value) => {
    // An emptied field is no time: the end keeps its value.
    const v = cardValues.numberOr(value, NaN);
    if (!Number.isFinite(v)) { redraw(); return; }
    [T.inT, T.outT] = clampPair(which === 'in' ? v : T.inT, which === 'out' ? v : T.outT, T.dur, which);
    redraw();
  };
  for (const [id, which] of [['trim-in-range', 'in'], ['trim-out-range', 'out']]) q(id).addEventListener('input', () => setEnd(which, q(id).value));
  for (const [id, which] of [['trim-in', 'in'], ['trim-out', 'out']]) q(id).addEventListener('change', () => setEnd(which, q(id).value));
  q('trim-in-now').addEventListener('click', () => { if (T.el) setEnd('in', T.el.currentTime); });
  q('trim-out-now').addEventListener('click', () => { if (T.el) setEnd('out', T.el.currentTime); });
  q('trim-play').addEventListener('click', () => {
    if (!T.el) return;
    T.el.currentTime = T.inT;
    T.el.play().catch(() => {});
  });

  const unload = () => {
    if (T.el) { T.el.pause(); T.el.removeAttribute('src'); T.el.load(); }
    T.el = null;
    q('trim-preview').replaceChildren();
  };
  const load = async (path) => {
    status('reading…');
    if (!(await ensureMediaTools('trim-status'))) return;
    let info;
    try {
      info = await invoke('probe_media', { path });
    } catch (err) {
      status('');
      feed(`probe failed: ${errorText(err)}`, 'err');
      return;
    }
    unload();
    T.info = info || {};
    T.dur = Number(T.info.duration) > 0 ? Number(T.info.duration) : 0;
    T.inT = 0;
    T.outT = T.dur;
    q('trim-empty').hidden = true;
    q('trim-editor').hidden = false;
    const tag = q('trim-tag');
    tag.hidden = false;
    tag.textContent = `${str(T.info.class, 'file')}${T.info.width ? ` · ${T.info.width}×${T.info.height}` : ''}`;
    const size = Number(T.info.size_bytes);
    q('trim-info').replaceChildren(make('b', { text: str(T.info.name, baseName(path)) }),
      make('span', { text: `${T.dur ? secs(T.dur) : 'no duration'} · ${Number.isFinite(size) && size > 0 ? `${Math.round(size / 1024)} KB` : '—'}` }),
      T.info.has_video ? make('span', { text: `video: ${str(T.info.vcodec, '?')}` }) : null,
      make('span', { text: T.info.has_audio ? `audio: ${str(T.info.acodec, '?')}` : 'no audio' }));
    const address = fileAddress(T.info.path || path);
    const kind = T.info.class;
    if (address && (kind === 'video' || kind === 'audio')) {
      const el = make(kind === 'video' ? 'video' : 'audio', { controls: true, preload: 'metadata', src: address });
      // Unloading a player still fires its events: one that is no longer the trimmer's is left alone.
      el.addEventListener('timeupdate', () => {
        if (T.el !== el) return;
        q('trim-head').style.left = `${(el.currentTime / (T.dur || 1)) * 100}%`;
        if (!el.paused && el.currentTime >= T.outT) el.pause();
      });
      T.el = el;
      q('trim-preview').append(el);
    } else if (address && (kind === 'gif' || kind === 'image')) {
      q('trim-preview').append(make('img', { src: address, alt: `Preview of ${baseName(path)}` }));
    } else {
      q('trim-preview').append(make('div', { class: 'muted', text: 'no inline preview for this format' }));
    }
    q('trim-head').hidden = !T.el;
    q('trim-play').hidden = !T.el;
    q('trim-mute-wrap').hidden = !(kind === 'video' && T.info.has_audio);
    q('trim-mute').checked = false;
    q('trim-fast').checked = false;
    const max = T.dur || 1;
    const step = Math.max(0.01, Number((max / 1000).toFixed(3)));
    for (const id of ['trim-in-range', 'trim-out-range']) { q(id).max = String(max); q(id).step = String(step); }
    for (const id of ['trim-in', 'trim-out']) q(id).max = String(max);
    q('trim-output').value = trimOutputPath(T.outDir, T.info, path);
    redraw();
    q('trim-run').disabled = T.dur === 0;
    if (T.dur === 0) status('this format has no timeline to trim — pick a video, GIF, or sound.', 'warn');
    else status('');
  };
  T.load = load;

  q('trim-open').addEventListener('click', async () => {
    try {
      const path = await invoke('pick_media_file');
      if (path) await load(String(path));
    } catch (err) {
      feed(errorText(err), 'err');
    }
  });
  q('trim-pick-out').addEventListener('click', async () => {
    const name = baseName(q('trim-output').value) || 'clip-trim.mp4';
    try {
      const path = await invoke('pick_save_path', { defaultName: name, ext: extOf(name), dir: T.outDir });
      if (path) q('trim-output').value = String(path);
    } catch (err) {
      feed(errorText(err), 'err');
    }
  });
  q('trim-run').addEventListener('click', async () => {
    if (T.busy) return;
    const output = q('trim-output').value.trim();
    if (!output) { status('pick a save path first.', 'warn'); return; }
    if (T.outT - T.inT < TRIM_GAP - 1e-9) { status('selection is too short.', 'warn'); return; }
    T.busy = true;
    const run = q('trim-run');
    run.disabled = true;
    run.textContent = 'Trimming…';
    status('running ffmpeg…');
    try {
      const saved = String(await invoke('trim_media', { input: str(T.info.path), output, start: T.inT, end: T.outT,
        mute: q('trim-mute').checked, reencode: !q('trim-fast').checked }));
      const link = button(null, saved, 'linkish', { 'aria-label': `Show ${saved} in the file manager` });
      link.addEventListener('click', () => invoke('reveal_file', { path: saved }).catch((err) => toast(errorText(err), 'err')));
      feed(`trimmed → ${baseName(saved)} (${(T.outT - T.inT).toFixed(2)}s)`, 'ok');
      await load(saved);
      q('trim-status').replaceChildren('saved → ', link);
      q('trim-status').className = 'status on';
      invoke('reveal_file', { path: saved }).catch(() => {});
      callPage('loadAlerts');
    } catch (err) {
      status(errorText(err), 'err');
      feed(`trim failed: ${errorText(err)}`, 'err');
    } finally {
      T.busy = false;
      run.disabled = T.dur === 0;
      run.textContent = 'Trim & save';
    }
  });
  q('trim-close').addEventListener('click', () => {
    unload();
    T.info = null;
    T.dur = 0;
    q('trim-editor').hidden = true;
    q('trim-tag').hidden = true;
    q('trim-empty').hidden = false;
    status('');
  });
  const start = () => invoke('media_dir').then((d) => { T.outDir = str(d); }).catch(() => {});
  return { card, start };
}

// ---- Vertical clip ------------------------------------------------------------------------------------------------

function cropSide(pos) {
  const n = Number(pos);
  if (n < 34) return 'left';
  if (n > 66) return 'right';
  return 'center';
}

function verticalCard() {
  const card = cardSection({ id: 'card-vertical', tab: 'tools', title: 'Vertical clip (9:16)' });
  const layout = make('select', { id: 'vt-layout' }, make('option', { value: 'crop', text: 'Crop (positionable)' }),
    make('option', { value: 'blur', text: 'Blur fill (keep all)' }));
  card.append(
    make('p', { class: 'muted', text: 'Turn a clip into a 9:16 video for Shorts, Reels and TikTok.' }),
    make('div', { class: 'btn-row' }, button('vt-pick', 'Pick a clip…', 'btn sm'), make('span', { id: 'vt-name', class: 'muted', text: 'no clip chosen' })),
    make('video', { id: 'vt-preview', class: 'vt-preview', controls: true, hidden: true }),
    field('Layout', layout),
    make('label', { id: 'vt-pos-wrap', class: 'inline' }, make('span', { text: 'crop position' }),
      make('input', { id: 'vt-pos', type: 'range', min: '0', max: '100', value: '50', 'aria-label': 'Crop position' }),
      make('output', { id: 'vt-pos-out', text: 'center' })),
    make('div', { class: 'checks' }, checkbox('vt-mute', 'Mute audio')),
    make('div', { class: 'btn-row' }, grow(field('Output', input('vt-output'))), button('vt-save-as', 'Save as…', 'btn ghost sm')),
    make('div', { class: 'btn-row' }, button('vt-run', 'Make vertical clip', 'btn primary sm'), statusLine('vt-status')));
  const q = (id) => card.querySelector(`#${id}`);
  const VT = { src: '', outDir: '' };
  const preview = (path) => {
    const address = fileAddress(path);
    const v = q('vt-preview');
    v.hidden = !address;
    if (address) v.src = address;
  };
  q('vt-layout').addEventListener('change', () => { q('vt-pos-wrap').hidden = q('vt-layout').value !== 'crop'; });
  q('vt-pos').addEventListener('input', () => { q('vt-pos-out').textContent = cropSide(q('vt-pos').value); });
  q('vt-pick').addEventListener('click', async () => {
    try {
      const path = await invoke('pick_media_file');
      if (!path) return;
      VT.src = String(path);
      q('vt-name').textContent = baseName(VT.src);
      preview(VT.src);
      q('vt-output').value = inMediaDir(VT.outDir, `${stemOf(VT.src) || 'clip'}-vertical.mp4`);
    } catch (err) {
      setStatus(q('vt-status'), errorText(err), 'err');
    }
  });
  q('vt-save-as').addEventListener('click', async () => {
    try {
      const path = await invoke('pick_save_path', { defaultName: baseName(q('vt-output').value) || 'clip-vertical.mp4',
        ext: 'mp4', dir: VT.outDir });
      if (path) q('vt-output').value = String(path);
    } catch (err) {
      setStatus(q('vt-status'), errorText(err), 'err');
    }
  });
  q('vt-run').addEventListener('click', async () => {
    if (!VT.src) { setStatus(q('vt-status'), 'pick a clip first', 'warn'); return; }
    const output = q('vt-output').value.trim();
    if (!output) { setStatus(q('vt-status'), 'set an output path', 'warn'); return; }
    setStatus(q('vt-status'), 'rendering…');
    try {
      const saved = String(await invoke('make_vertical', { input: VT.src, output, layout: q('vt-layout').value,
        xFrac: Number(q('vt-pos').value) / 100, mute: q('vt-mute').checked }));
      setStatus(q('vt-status'), `done → ${baseName(saved)}`, 'on');
      const address = fileAddress(saved);
      if (address) { q('vt-preview').hidden = false; q('vt-preview').src = `${address}${address.includes('?') ? '&' : '?'}t=${Date.now()}`; }
      invoke('reveal_file', { path: saved }).catch(() => {});
      toast('Vertical clip saved');
    } catch (err) {
      setStatus(q('vt-status'), errorText(err), 'err');
    }
  });
  const start = () => invoke('media_dir').then((d) => { VT.outDir = str(d); }).catch(() => {});
  return { card, start };
}

registerCards(soundboardCard, loudnessCard, trimmerCard, verticalCard);
