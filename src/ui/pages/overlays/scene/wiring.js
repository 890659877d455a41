// The scene screens card's handlers: presets, countdown, socials, picked media and the stored configuration
// (shallow-merge saves; the open overlay pages follow every save).
import { invoke } from '../../../lib/bridge.js';
import { make, within } from '../../../lib/dom.js';
import { button, loadedCard, setStatus } from '../../../lib/fields.js';
import { toast } from '../../../lib/notify.js';
import { saveOverlayConfig, wireOverlayUrl } from '../../../lib/overlay.js';
import { fileName } from '../../../lib/paths.js';
import { percent, setSlider } from '../../../lib/slider.js';
import { errorText } from '../../../lib/text.js';
import { clamp, hex, numberOr, obj, str } from '../../../lib/values.js';
import { PLAT_NAMES, SCENE_PLATS, SCENE_PRESETS, savedSocials, sceneState } from './state.js';

export function wireScene(card) {
  const q = within(card);
  const state = sceneState();
  const status = q('sc-status');
  const save = (config) => saveOverlayConfig('scene', config);

  const renderSocials = () => {
    q('sc-socials').replaceChildren(...state.socials.map((s, i) => {
      const platform = make('select', { 'aria-label': `Social ${i + 1} platform` },
        SCENE_PLATS.map((p) => make('option', { value: p, text: PLAT_NAMES[p] })));
      platform.value = SCENE_PLATS.includes(s.icon) ? s.icon : 'twitch';
      const handle = make('input', { type: 'text', placeholder: '@handle or name', value: s.handle, maxlength: 60,
        'aria-label': `Social ${i + 1} handle` });
      const remove = button(null, '✕', 'btn ghost xs', { 'aria-label': `Remove social ${i + 1}` });
      platform.addEventListener('change', () => { s.icon = platform.value; });
      handle.addEventListener('input', () => { s.handle = handle.value; });
      remove.addEventListener('click', () => { state.socials.splice(i, 1); renderSocials(); });
      return make('div', { class: 'brk-social' }, platform, handle, remove);
    }));
  };
  const showMedia = () => {
    q('sc-music-name').textContent = state.music ? fileName(state.music) : 'none';
    q('sc-video-name').textContent = state.video ? fileName(state.video) : 'animated scene';
    q('sc-music-clear').hidden = !state.music;
    q('sc-video-clear').hidden = !state.video;
    q('sc-logo').textContent = state.logo ? 'Logo set ✓' : 'Insert logo…';
  };

  // Everything but the countdown: a save of it leaves a running countdown alone.
  const baseCfg = () => ({
    heading: q('sc-heading').value,
    subheading: q('sc-sub').value,
    countdownLabel: q('sc-count-label').value,
    accent: q('sc-accent').value,
    bg: q('sc-bg').value,
    logo: state.logo || '',
    socials: savedSocials(state.socials),
    music: state.music,
    musicVolume: numberOr(q('sc-music-vol').value, 0),
    video: state.video,
    videoLoop: q('sc-video-loop').checked,
    videoVolume: numberOr(q('sc-video-vol').value, 0),
    videoMuted: q('sc-video-muted').checked,
  });
  const fillPreset = (mode) => {
    const [heading, sub, label] = SCENE_PRESETS[mode];
    q('sc-heading').value = heading;
    q('sc-sub').value = sub;
    q('sc-count-label').value = label;
    return heading;
  };

  for (const mode of ['soon', 'brb', 'ending']) {
    q(`sc-preset-${mode}`).addEventListener('click', async () => {
      if (!loader.loaded) return;
      const heading = fillPreset(mode);
      try {
        await save({ ...baseCfg(), countdownTo: 0 });
        setStatus(status, `${heading} applied — live in Preview and OBS`, 'on');
        toast(`${heading} ready`);
      } catch (err) {
        setStatus(status, errorText(err), 'err');
        toast("Couldn't apply scene preset", 'err');
      }
    });
  }
  q('sc-waiting').addEventListener('click', async () => {
    if (!loader.loaded) return;
    fillPreset('waiting');
    q('sc-minutes').value = '0';
    try {
      await save({ ...baseCfg(), countdownTo: 0 });
      setStatus(status, 'Waiting screen updated — switch to your OBS break scene', 'on');
      toast('Waiting screen ready');
    } catch (err) {
      setStatus(status, errorText(err), 'err');
      toast("Couldn't update waiting screen", 'err');
    }
  });
  q('sc-save').addEventListener('click', () => {
    if (!loader.loaded) return;
    save(baseCfg()).then(() => { setStatus(status, 'saved — live in OBS', 'on'); toast('Scene saved'); },
      (err) => setStatus(status, errorText(err), 'err'));
  });
  q('sc-count-start').addEventListener('click', () => {
    if (!loader.loaded) return;
    const minutes = numberOr(q('sc-minutes').value, 0);
    const countdownTo = minutes > 0 ? Date.now() + Math.round(minutes * 60000) : 0;
    save({ ...baseCfg(), countdownTo }).then(() => {
      setStatus(status, countdownTo ? `counting down ${minutes} min — live in OBS` : 'no countdown set', countdownTo ? 'on' : '');
      toast(countdownTo ? `Countdown started (${minutes} min)` : 'Countdown cleared');
    }, (err) => setStatus(status, errorText(err), 'err'));
  });
  q('sc-count-clear').addEventListener('click', () => {
    save({ countdownTo: 0 }).then(() => { setStatus(status, 'countdown cleared'); toast('Countdown cleared'); },
      (err) => setStatus(status, errorText(err), 'err'));
  });
  q('sc-social-add').addEventListener('click', () => {
    state.socials.push({ icon: 'twitch', handle: '' });
    renderSocials();
    q('sc-socials').lastElementChild.querySelector('input').focus();
  });
  const pick = async (kind) => {
    try {
      return obj(await invoke('pick_alert_media', { kind }));
    } catch (err) {
      setStatus(status, errorText(err), 'err');
      return {};
    }
  };
  q('sc-music').addEventListener('click', async () => {
    const got = await pick('sound');
    if (typeof got.path !== 'string' || !got.path) return;
    state.music = got.path;
    showMedia();
  });
  q('sc-video').addEventListener('click', async () => {
    const got = await pick('video');
    if (got.kind !== 'video' || typeof got.path !== 'string' || !got.path) return;
    state.video = got.path;
    showMedia();
  });
  q('sc-music-clear').addEventListener('click', () => { state.music = ''; showMedia(); q('sc-music').focus(); });
  q('sc-video-clear').addEventListener('click', () => { state.video = ''; showMedia(); q('sc-video').focus(); });
  q('sc-logo').addEventListener('click', async () => {
    try {
      const path = await invoke('import_overlay_asset');
      if (!path) return;
      state.logo = String(path);
      showMedia();
    } catch (err) {
      setStatus(status, errorText(err), 'err');
    }
  });

  const loader = loadedCard(card, {
    load: () => invoke('get_overlay_config', { name: 'scene' }),
    apply: (cfg0) => {
      const c = obj(cfg0);
      if (typeof c.heading === 'string') q('sc-heading').value = c.heading;
      if (typeof c.subheading === 'string') q('sc-sub').value = c.subheading;
      if (typeof c.countdownLabel === 'string') q('sc-count-label').value = c.countdownLabel;
      q('sc-accent').value = hex(c.accent, q('sc-accent').value);
      q('sc-bg').value = hex(c.bg, q('sc-bg').value);
      state.logo = str(c.logo);
      state.music = str(c.music);
      state.video = str(c.video);
      if (Number.isFinite(c.musicVolume)) setSlider(q('sc-music-vol'), clamp(c.musicVolume, 0, 100), percent);
      if (Number.isFinite(c.videoVolume)) setSlider(q('sc-video-vol'), clamp(c.videoVolume, 0, 100), percent);
      if (typeof c.videoLoop === 'boolean') q('sc-video-loop').checked = c.videoLoop;
      if (typeof c.videoMuted === 'boolean') q('sc-video-muted').checked = c.videoMuted;
      state.socials = Array.isArray(c.socials) ? c.socials.map(obj).map((s) => ({ icon: str(s.icon, 'twitch'),
        handle: str(s.handle) })) : [];
      renderSocials();
      showMedia();
    },
    saves: ['sc-preset-soon', 'sc-preset-brb', 'sc-preset-ending', 'sc-waiting', 'sc-save', 'sc-count-start'],
  });
  return () => {
    showMedia();
    wireOverlayUrl('ov-scene', 'scene', 'Scene', false, { shownFirst: true });
    loader.load();
  };
}
