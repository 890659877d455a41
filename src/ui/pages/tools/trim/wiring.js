// The clip trimmer card's handlers: a file picked and probed (the program's ffprobe), its preview, the selection's
// ends by slider, field or play position, and the cut (the program's ffmpeg) saved beside the alert media.
import { invoke } from '../../../lib/bridge.js';
import { make, within } from '../../../lib/dom.js';
import { button, setStatus } from '../../../lib/fields.js';
import { ensureMediaTools } from '../../../lib/media-tools.js';
import { feed, toast } from '../../../lib/notify.js';
import { baseName, extOf, fileAddress } from '../../../lib/paths.js';
import { errorText } from '../../../lib/text.js';
import { numberOr, str } from '../../../lib/values.js';
import { tell } from '../../../lib/refresh.js';
import { TRIM_GAP, clampPair, secs, trimOutputPath, trimState } from './state.js';

export function wireTrimmer(card) {
  const q = within(card);
  const T = trimState();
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
    const v = numberOr(value, NaN);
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
  const showPreview = (path) => {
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
    // replaceChildren writes a null as the text "null": the video part is left out, not passed empty.
    q('trim-info').replaceChildren(...[make('b', { text: str(T.info.name, baseName(path)) }),
      make('span', { text: `${T.dur ? secs(T.dur) : 'no duration'} · ${Number.isFinite(size) && size > 0 ? `${Math.round(size / 1024)} KB` : '—'}` }),
      T.info.has_video ? make('span', { text: `video: ${str(T.info.vcodec, '?')}` }) : null,
      make('span', { text: T.info.has_audio ? `audio: ${str(T.info.acodec, '?')}` : 'no audio' })].filter(Boolean));
    showPreview(path);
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
      tell('alerts changed');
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
  return () => invoke('media_dir').then((d) => { T.outDir = str(d); }).catch(() => {});
}
