// The overlays page's loading / BRB screen: a full-screen slideshow of the streamer's own art with a colour grade,
// film grain, a loading ring and music.
import { invoke } from '../../lib/bridge.js';
import { debounce, make, within } from '../../lib/dom.js';
import { button, cardSection, checkbox, field, input, loadedCard, numberInput, setStatus, statusLine } from '../../lib/fields.js';
import { pushLive } from '../../lib/look.js';
import { toast } from '../../lib/notify.js';
import { accentInput, overlayUrlRow, wireOverlayUrl } from '../../lib/overlay.js';
import { fileName } from '../../lib/paths.js';
import { percent, setSlider, slider } from '../../lib/slider.js';
import { errorText, plural } from '../../lib/text.js';
import { clamp, count, hex, numberOr, obj, str } from '../../lib/values.js';

// Seconds per image: 2 to 60, 8 when empty, unreadable or 0.
const loadingSeconds = (value) => {
  const n = numberOr(value, 8);
  return clamp(n === 0 ? 8 : n, 2, 60);
};
const grade = (n) => String(Math.round(n));

export function loadingCard(grid) {
  const card = cardSection({ id: 'card-loading', tab: 'overlays', title: 'Loading / BRB screen',
    head: [make('span', { id: 'ld-count', class: 'tag', text: '0 images' })] });
  card.append(
    make('p', { class: 'muted', text: 'A full-screen slideshow of your own art with a colour grade, film grain and '
      + 'a loading ring. Put .jpg, .png, .webp or .gif images in the loading folder, then rescan.' }),
    overlayUrlRow('ov-load', 'loading'),
    make('div', { class: 'three-col' },
      field('Break text', input('ld-brb', { placeholder: 'BE RIGHT BACK', maxlength: 40 })),
      field('Loading text', input('ld-load', { placeholder: 'LOADING', maxlength: 40 })),
      field('Seconds per image', numberInput('ld-seconds', { min: 2, max: 60, value: 8 })),
      field('Accent', accentInput('ld-accent', '#ffffff'))),
    make('div', { class: 'brk-media' },
      slider('ld-grade', 'Colour grade', { min: 0, max: 100, step: 1, value: 85 }, grade),
      make('div', { class: 'brk-pick' }, checkbox('ld-grain', 'Film grain', { checked: true })),
      make('div', { class: 'brk-pick' }, button('ld-music', 'Add music…', 'btn sm'),
        make('span', { id: 'ld-music-name', class: 'brk-file', text: 'none' }),
        button('ld-music-clear', '✕', 'btn ghost xs', { 'aria-label': 'Remove the music' })),
      slider('ld-music-vol', 'Music volume', { min: 0, max: 100, step: 1, value: 50 }, percent)),
    make('p', { class: 'hint brk-note', text: 'Grade 0 shows your art clean, 100 fully graded. Use stream-safe, '
      + 'royalty-free music.' }),
    make('div', { class: 'btn-row' }, button('ld-folder', 'Open images folder', 'btn sm'),
      button('ld-rescan', 'Rescan images', 'btn ghost sm'), statusLine('ld-status')));
  grid.append(card);

  const q = within(card);
  const state = { music: '', loaded: false };
  const status = q('ld-status');
  const showMusic = () => {
    q('ld-music-name').textContent = state.music ? fileName(state.music) : 'none';
    q('ld-music-clear').hidden = !state.music;
  };
  const look = () => ({
    brb: q('ld-brb').value,
    load: q('ld-load').value,
    accent: q('ld-accent').value,
    seconds: loadingSeconds(q('ld-seconds').value),
    grain: q('ld-grain').checked,
    grade: numberOr(q('ld-grade').value, 85),
    music: state.music || '',
    musicVolume: numberOr(q('ld-music-vol').value, 0),
  });
  const push = () => { if (state.loaded) pushLive(status, 'loading', look()); };
  const typed = debounce(push, 300);
  for (const id of ['ld-brb', 'ld-load']) q(id).addEventListener('input', typed);
  for (const id of ['ld-seconds', 'ld-accent', 'ld-grain', 'ld-grade', 'ld-music-vol']) q(id).addEventListener('change', push);
  q('ld-music').addEventListener('click', async () => {
    try {
      const got = obj(await invoke('pick_alert_media', { kind: 'sound' }));
      if (typeof got.path !== 'string' || !got.path) return;
      state.music = got.path;
      showMusic();
      push();
    } catch (err) {
      setStatus(status, errorText(err), 'err');
    }
  });
  q('ld-music-clear').addEventListener('click', () => { state.music = ''; showMusic(); push(); q('ld-music').focus(); });
  const showCount = (answer) => {
    const n = count(obj(answer).count, 0);
    q('ld-count').textContent = plural(n, 'image');
    return n;
  };
  q('ld-folder').addEventListener('click', () => { invoke('open_loading_folder').catch(() => {}); });
  q('ld-rescan').addEventListener('click', () => invoke('loading_scan').then((answer) => {
    const n = showCount(answer);
    toast(`Found ${plural(n, 'image')}`);
    setStatus(status, 'manifest updated — overlay will refresh', 'on');
  }, (err) => setStatus(status, errorText(err), 'err')));

  const loader = loadedCard(card, {
    load: () => invoke('get_overlay_config', { name: 'loading' }),
    apply: (cfg0) => {
      const c = obj(cfg0);
      if (typeof c.brb === 'string') q('ld-brb').value = c.brb;
      if (typeof c.load === 'string') q('ld-load').value = c.load;
      q('ld-accent').value = hex(c.accent, '#ffffff');
      if (Number.isFinite(c.seconds)) q('ld-seconds').value = String(loadingSeconds(c.seconds));
      if (typeof c.grain === 'boolean') q('ld-grain').checked = c.grain;
      if (Number.isFinite(c.grade)) setSlider(q('ld-grade'), clamp(c.grade, 0, 100), grade);
      if (Number.isFinite(c.musicVolume)) setSlider(q('ld-music-vol'), clamp(c.musicVolume, 0, 100), percent);
      state.music = str(c.music);
      showMusic();
      state.loaded = true;
    },
  });
  return () => {
    showMusic();
    wireOverlayUrl('ov-load', 'loading', 'Loading', false, { shownFirst: true });
    loader.load();
    invoke('loading_scan').then(showCount, () => {});
  };
}
