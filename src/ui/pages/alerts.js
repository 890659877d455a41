// The alerts page: the starter alert packs, the alert list with its editor, and the tip sockets of StreamElements
// and Streamlabs.
'use strict';

const DON_PROVIDERS = [
  { provider: 'streamelements', name: 'StreamElements', placeholder: 'account token (Account → Channels → Show secrets)' },
  { provider: 'streamlabs', name: 'Streamlabs', placeholder: 'Socket API token (Settings → API → API Tokens)' },
];

// The tokens are the streamer's credentials: they live in the page's session storage only and reach the back end
// only in the connect command.
function tipsCard() {
  const card = cardSection({ id: 'card-tips', tab: 'alerts', title: 'Tips & donations' });
  card.append(
    make('p', { class: 'muted', text: 'Tips fire a real alert, including the cloned-voice read-out and the '
      + 'subathon time-add.' }),
    make('div', { class: 'feed-rows' }, DON_PROVIDERS.map((d) => feedRow(`don-${d.provider}`, d.name,
      input(`don-in-${d.provider}`, { type: 'password', placeholder: d.placeholder, 'aria-label': `${d.name} token` }),
      'Connect'))),
    make('p', { class: 'hint', text: 'The token stays on this machine, for this run of glowcast only.' }));

  const st = (p) => $(`don-${p}-st`);
  const setBtn = (p, on) => {
    const b = $(`don-${p}-btn`);
    b.textContent = on ? 'Disconnect' : 'Connect';
    b.classList.toggle('ghost', on);
  };
  const running = (p) => invoke('donations_running', { provider: p }).then((v) => v === true, () => false);
  const toggle = async (p) => {
    if (await running(p)) {
      setStatus(st(p), 'stopping…');
      invoke('donations_stop', { provider: p }).catch(() => {});
      return;
    }
    const token = $(`don-in-${p}`).value.trim();
    if (!token) { setStatus(st(p), 'paste token', 'err'); return; }
    sessionStore.set(`gc.don.${p}`, token);
    setStatus(st(p), 'connecting…');
    try {
      await invoke('donations_start', { provider: p, token });
      setBtn(p, true);
    } catch (err) {
      setStatus(st(p), errorText(err), 'err');
    }
  };
  onShellEvent('donations', (p) => {
    const provider = p.provider;
    if (!DON_PROVIDERS.some((d) => d.provider === provider)) return;
    const text = str(p.text);
    if (p.kind === 'connected') {
      setStatus(st(provider), 'listening', 'on');
      setBtn(provider, true);
      feed(`${provider} tips connected`, 'ok');
    } else if (p.kind === 'tip') {
      setStatus(st(provider), 'tip!', 'on');
      feed(`💸 ${str(p.name, 'someone')} tipped $${p.amount ?? ''}`, 'ok');
    } else if (p.kind === 'status') {
      if (text) setStatus(st(provider), text);
    } else if (p.kind === 'stopped') {
      setStatus(st(provider), 'off');
      setBtn(provider, false);
      feed(`${provider} tips stopped`);
    } else if (p.kind === 'error') {
      setStatus(st(provider), text || 'error', 'err');
      setBtn(provider, false);
      feed(`${provider} tips: ${text}`, 'err');
    }
  });
  for (const { provider } of DON_PROVIDERS) {
    card.querySelector(`#don-${provider}-btn`).addEventListener('click', () => toggle(provider));
    card.querySelector(`#don-in-${provider}`).addEventListener('keydown', (e) => { if (e.key === 'Enter') toggle(provider); });
  }
  const start = () => {
    for (const { provider } of DON_PROVIDERS) {
      $(`don-in-${provider}`).value = sessionStore.get(`gc.don.${provider}`) || '';
      running(provider).then((on) => { if (on) setBtn(provider, true); });
    }
  };
  return { card, start };
}


// ---- Starter packs -------------------------------------------------------------------------------------------------

const ALERT_PACKS = [
  { id: 'neon', name: 'Neon Pop', description: 'Glowing magenta + cyan, shimmer text', font: 'Russo One', color: '#ff3df0',
    color2: '#22d3ff', bg: '#1a0f2e', animation: 'shine', transition: 'fade' },
  { id: 'hype', name: 'Bold Hype', description: 'Huge Anton type, bouncy entrance', font: 'Anton', color: '#ffd23f',
    color2: '#ff5a3c', bg: '#2a1505', animation: 'elastic', transition: 'fade' },
  { id: 'minimal', name: 'Minimal', description: 'Clean white text, soft fade, no panel', font: 'Inter', color: '#ffffff',
    color2: '#9d8bbf', bg: '', animation: '', transition: 'fade' },
  { id: 'arcade', name: 'Arcade', description: 'Bebas display, pop-in slide', font: 'Bebas Neue', color: '#ffe14d',
    color2: '#ff4d6d', bg: '#10202a', animation: 'text-effect', transition: 'slide' },
  { id: 'br', name: 'Battle Royale', description: 'Purple/blue wave text — comp vibe', font: 'Russo One', color: '#7c5cff',
    color2: '#22d3a0', bg: '#0d1030', animation: 'wave-text', transition: 'fade' },
];
const PACK_EVENTS = [
  { event: 'follow', message: '{name} just followed!', duration: 3000, disposition: 'external-view' },
  { event: 'subscription', message: '{name} subscribed x{amount}!', duration: 3600, disposition: 'center-view' },
  { event: 'gift_sub', message: '{name} gifted {amount} subs!', duration: 4200, disposition: 'center-view' },
  { event: 'bits', message: '{name} cheered {amount} bits!', duration: 3600, disposition: 'center-view' },
  { event: 'raid', message: '{name} raided with {amount}!', duration: 5200, disposition: 'external-view' },
  { event: 'tip', message: '{name} tipped ${amount}!', duration: 4200, disposition: 'center-view' },
];
const PACK_GLYPH = { follow: '❤', subscription: '★', gift_sub: '🎁', bits: '💎', raid: '⚔', tip: '💰' };
// The overlay reads this panel colour as "no panel behind the text".
const PACK_NO_PANEL = '#2ca865';
const PACK_SAMPLE_NAME = 'NovaRush';

function packAlert(pack, e, i) {
  return {
    custom: null, enabled: true, event: e.event, source_event: e.event, id: `${e.event}_${i + 1}`, platform: 'twitch',
    media: null, sound: null, message: e.message, tiers: [],
    layout: { animation: pack.animation, disposition: e.disposition, duration_ms: e.duration, horizontal_text_position: 0,
      text_delay: null, text_position: 0, theme: 'Compact', transition: pack.transition },
    style: { color: pack.color, color_secondary: pack.color2, container_bg: pack.bg || PACK_NO_PANEL, extra_color: '#ffffff',
      font: pack.font, size: 34 },
    tts: { enabled: e.event === 'tip' || e.event === 'bits', voice: 'en-us', volume: 80 },
  };
}

function buildPackAlerts(pack) {
  return PACK_EVENTS.map((e, i) => packAlert(pack, e, i));
}

function previewPack(pack) {
  const samples = [
    ['follow', { name: PACK_SAMPLE_NAME }],
    ['bits', { name: PACK_SAMPLE_NAME, amount: 500, message: 'insane!' }],
    ['tip', { name: PACK_SAMPLE_NAME, amount: 10, message: 'love the stream' }],
  ];
  samples.forEach(([event, vars], k) => {
    const row = PACK_EVENTS.find((e) => e.event === event);
    setTimeout(() => { invoke('preview_alert', { alert: packAlert(pack, row, 0), vars }).catch(() => {}); }, k * 1400);
  });
  toast(`Previewing "${pack.name}"`);
}

// JSON with object keys in one order, so two records compare by their content.
function canonicalJson(v) {
  if (Array.isArray(v)) return `[${v.map(canonicalJson).join(',')}]`;
  if (v && typeof v === 'object') {
    return `{${Object.keys(v).sort().map((k) => `${JSON.stringify(k)}:${canonicalJson(v[k])}`).join(',')}}`;
  }
  return JSON.stringify(v ?? null);
}

// True when the alert list is exactly one starter pack as "Use this pack" writes it: nothing edited, added or
// imported since, so replacing it loses nothing of the streamer's.
function isStarterPackList(alerts) {
  const own = canonicalJson(alerts);
  return ALERT_PACKS.some((pack) => canonicalJson(buildPackAlerts(pack)) === own);
}

// The streamer's alerts that a pack would replace: null when there are none to lose (no alert file yet, an empty
// list, or a starter pack as written), else their number (0 for a file that cannot be read).
async function alertsAtStake() {
  try {
    const answer = await invoke('list_alerts');
    const alerts = answer && Array.isArray(answer.alerts) ? answer.alerts : [];
    return alerts.length === 0 || isStarterPackList(alerts) ? null : alerts.length;
  } catch (err) {
    return /^no alerts imported yet/.test(errorText(err)) ? null : 0;
  }
}

async function applyPack(pack) {
  const stake = await alertsAtStake();
  if (stake !== null && !window.confirm(`Replace your ${stake ? plural(stake, 'alert') : 'alerts'} with ${pack.name}?`)) return;
  try {
    await invoke('apply_starter_pack', { alerts: buildPackAlerts(pack), pack: pack.id });
    toast(`"${pack.name}" alert pack applied`, 'ok');
    feed(`applied "${pack.name}" alert pack`, 'ok');
    loadAlerts();
    callPage('refreshOnboard');
  } catch (err) {
    toast(errorText(err), 'err');
  }
}

function packTile(pack) {
  const badge = make('span', { class: 'pack-badge', 'aria-hidden': 'true', text: PACK_GLYPH.follow });
  badge.style.background = `linear-gradient(135deg, ${pack.color}, ${pack.color2})`;
  const line = make('span', { class: 'pack-line', text: PACK_EVENTS[0].message.replace('{name}', PACK_SAMPLE_NAME) });
  line.style.fontFamily = `"${pack.font}", sans-serif`;
  line.style.color = pack.color;
  if (pack.bg) {
    line.classList.add('pack-pill');
    line.style.background = `color-mix(in srgb, ${pack.bg} 60%, transparent)`;
    line.style.borderColor = `color-mix(in srgb, ${pack.color2} 50%, transparent)`;
  }
  return make('div', { class: 'pack-tile', 'data-pack': pack.id },
    make('div', { class: 'pack-preview' }, badge, line),
    make('b', { text: pack.name }),
    make('small', { class: 'hint', text: pack.description }),
    make('div', { class: 'btn-row' },
      button(`pack-${pack.id}-preview`, '▶ Preview', 'btn ghost sm', { onclick: () => previewPack(pack),
        'aria-label': `Preview the ${pack.name} pack` }),
      button(`pack-${pack.id}-use`, 'Use this pack', 'btn sm', { onclick: () => applyPack(pack),
        'aria-label': `Use the ${pack.name} pack` })));
}

function initAlertCatalog() {
  const box = $('pack-picker');
  if (!box) return;
  box.replaceChildren(...ALERT_PACKS.map(packTile));
}

function packsCard() {
  const card = cardSection({ id: 'card-packs', tab: 'alerts', title: 'Starter alert packs', span2: true });
  card.append(
    make('p', { class: 'muted', text: 'One click writes a full set of six alerts (follow, sub, gift, bits, raid, tip). '
      + 'Preview fires samples on the overlay without saving.' }),
    make('div', { id: 'pack-picker', class: 'pack-picker' }));
  return { card, start: initAlertCatalog };
}

// ---- The alert list and its editor ---------------------------------------------------------------------------------

const AE_ANIMS = [['', 'Default'], ['shine', 'Shine'], ['wave-text', 'Wave text'], ['elastic', 'Elastic'], ['text-effect', 'Pop']];
const AE_TRANS = [['fade', 'Fade'], ['slide', 'Slide'], ['none', 'None']];
const AE_POS = [['center-view', 'Center'], ['external-view', 'Top']];
const AE_FONTS = ['Impact', 'Arial', 'Times New Roman', 'Georgia', 'Verdana', 'Trebuchet MS', 'Russo One', 'Anton', 'Oswald',
  'Bebas Neue'];

const isSubEvent = (event) => event === 'subscription' || event === 'subscriber';
const eventLabel = (event) => String(event ?? '').replace(/_/g, ' ');
const fileLabel = (rec) => (rec && typeof rec.path === 'string' && rec.path ? rec.path.split('/').pop() : '');

function aeMetricLabel(event) {
  if (isSubEvent(event)) return 'tier';
  return { bits: 'min bits', gift_sub: 'min gifted', tip: 'min amount', raid: 'min raiders' }[event] || 'min amount';
}

function toHexColor(value, dflt) {
  if (typeof value !== 'string') return dflt;
  const v = value.trim().toLowerCase();
  if (/^#[0-9a-f]{6}$/.test(v)) return v;
  if (/^#[0-9a-f]{3}$/.test(v)) return `#${[...v.slice(1)].map((c) => c + c).join('')}`;
  return dflt;
}

function fire(event) {
  return invoke('fire_alert', { event, vars: { ...testVars(event), __test: 1 } }).then(() => feed(`test ${event}`, 'fire'));
}

const aeSleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function testAllAlerts() {
  const btn = $('test-all');
  if (!btn || btn.disabled) return;
  const label = btn.textContent;
  btn.disabled = true;
  btn.textContent = 'Testing…';
  try {
    let data;
    try { data = await invoke('list_alerts'); } catch (_) { feed('import alerts first', 'err'); return; }
    const events = [];
    for (const a of Array.isArray(data && data.alerts) ? data.alerts : []) {
      if (a && a.enabled !== false && typeof a.event === 'string' && !events.includes(a.event)) events.push(a.event);
    }
    if (!events.length) { feed('no alerts to preview', 'err'); return; }
    feed(`previewing ${events.length} distinct alert types…`, 'fire');
    try {
      for (const event of events) {
        await invoke('fire_alert', { event, vars: { ...testVars(event), __test: 1 } });
        await aeSleep(350);
      }
    } catch (err) {
      toast(`Alert preview failed: ${errorText(err)}`, 'err');
    }
  } finally {
    btn.textContent = label;
    btn.disabled = false;
  }
}

function optionList(options, selected) {
  return options.map(([value, label]) => make('option', { value, text: label, selected: value === selected }));
}

// A picked file as the page keeps it: media whole, a sound as its path and the volume it had before.
async function pickAlertFile(kind, previousSound) {
  let rec;
  try { rec = await invoke('pick_alert_media', { kind }); } catch (_) { return null; }
  if (!rec || typeof rec !== 'object' || typeof rec.path !== 'string' || !rec.path) return null;
  if (kind === 'media') return rec;
  const v = previousSound && Number.isInteger(previousSound.volume) ? previousSound.volume : 100;
  return { path: rec.path, volume: v };
}

function aeVariationRow(v, event, n, redraw, list) {
  const label = `variation ${n + 1}`;
  let match;
  if (isSubEvent(event)) {
    match = make('select', { 'aria-label': `Tier of ${label}` },
      optionList([['', 'Any tier'], ['1', 'Tier 1'], ['2', 'Tier 2'], ['3', 'Tier 3']], v.tier == null ? '' : String(v.tier)));
    match.addEventListener('change', () => { v.tier = match.value === '' ? null : parseInt(match.value, 10); });
  } else {
    match = make('input', { type: 'number', min: '0', value: String(Number.isInteger(v.min) ? v.min : 0),
      'aria-label': `${aeMetricLabel(event)} of ${label}` });
    match.addEventListener('change', () => {
      const m = parseInt(match.value, 10);
      v.min = Number.isFinite(m) && m >= 0 ? m : 0;
    });
  }
  const msg = make('input', { type: 'text', value: str(v.message), placeholder: 'message override (optional)',
    'aria-label': `Message override of ${label}` });
  msg.addEventListener('change', () => { v.message = msg.value; });
  const mediaName = make('span', { class: 'ae-file', text: fileLabel(v.media) || '—' });
  const soundName = make('span', { class: 'ae-file', text: fileLabel(v.sound) || '—' });
  const pickMedia = button(null, '🖼 Media', 'btn ghost xs', { 'aria-label': `Media of ${label}` });
  pickMedia.addEventListener('click', async () => {
    const rec = await pickAlertFile('media');
    if (rec) { v.media = rec; mediaName.textContent = fileLabel(rec); }
  });
  const clearMedia = button(null, '✕', 'btn ghost xs', { 'aria-label': `Remove the media of ${label}` });
  clearMedia.addEventListener('click', () => { delete v.media; mediaName.textContent = '—'; });
  const pickSound = button(null, '🔊 Sound', 'btn ghost xs', { 'aria-label': `Sound of ${label}` });
  pickSound.addEventListener('click', async () => {
    const rec = await pickAlertFile('sound', v.sound);
    if (rec) { v.sound = rec; soundName.textContent = fileLabel(rec); }
  });
  const clearSound = button(null, '✕', 'btn ghost xs', { 'aria-label': `Remove the sound of ${label}` });
  clearSound.addEventListener('click', () => { delete v.sound; soundName.textContent = '—'; });
  const remove = button(null, '🗑', 'btn ghost xs', { 'aria-label': `Remove ${label}` });
  remove.addEventListener('click', () => { list.splice(n, 1); redraw(); });
  const matchWrap = isSubEvent(event) ? match
    : make('label', { class: 'inline' }, make('span', { text: `${aeMetricLabel(event)} ≥` }), match);
  return make('div', { class: 'ae-var' },
    make('div', { class: 'btn-row' }, matchWrap, msg, remove),
    make('div', { class: 'btn-row' }, pickMedia, mediaName, clearMedia, pickSound, soundName, clearSound));
}

function copyRecord(rec) {
  return rec && typeof rec === 'object' ? JSON.parse(JSON.stringify(rec)) : null;
}

// The editor of one alert; its edits live here until Save (or Test, which saves).
function alertEditor(a, n) {
  const id = (k) => `ae-${n}-${k}`;
  const style = a.style && typeof a.style === 'object' ? a.style : {};
  const layout = a.layout && typeof a.layout === 'object' ? a.layout : {};
  const ed = {
    media: copyRecord(a.media),
    sound: copyRecord(a.sound),
    variations: Array.isArray(a.variations) ? a.variations.filter((v) => v && typeof v === 'object').map(copyRecord) : [],
  };
  const hasSoundFile = !!(a.sound && typeof a.sound.path === 'string' && a.sound.path);
  const isVideo = (m) => !!(m && m.kind === 'video');
  const showVolume = hasSoundFile || isVideo(a.media);
  let vol0 = 100;
  if (hasSoundFile && Number.isInteger(a.sound.volume)) vol0 = a.sound.volume;
  else if (!hasSoundFile && isVideo(a.media) && Number.isInteger(a.media.volume)) vol0 = a.media.volume;

  const font0 = str(style.font, 'Impact');
  const fonts = AE_FONTS.includes(font0) ? AE_FONTS : [font0, ...AE_FONTS];
  const msg = input(id('msg'), { value: str(a.message) });
  const font = make('select', { id: id('font') }, fonts.map((f) => make('option', { value: f, text: f, selected: f === font0 })));
  const size = make('input', { id: id('size'), type: 'range', min: '14', max: '80',
    value: String(Number.isFinite(Number(style.size)) && style.size !== null ? Number(style.size) : 32) });
  const sizeOut = make('output', { text: `${size.value}px` });
  size.addEventListener('input', () => { sizeOut.textContent = `${size.value}px`; });
  const color = make('input', { id: id('color'), type: 'color', value: toHexColor(style.color, '#ffffff') });
  const color2 = make('input', { id: id('color2'), type: 'color', value: toHexColor(style.color_secondary, '#ffd54a') });
  const anim = make('select', { id: id('anim') }, optionList(AE_ANIMS, str(layout.animation)));
  const trans = make('select', { id: id('trans') }, optionList(AE_TRANS, str(layout.transition, 'fade')));
  const pos = make('select', { id: id('pos') }, optionList(AE_POS, str(layout.disposition, 'center-view')));
  const dur0 = Number.isFinite(Number(layout.duration_ms)) && layout.duration_ms !== null ? Number(layout.duration_ms) : 2500;
  const dur = make('input', { id: id('dur'), type: 'range', min: '800', max: '8000', step: '100', value: String(dur0) });
  const durOut = make('output', { text: `${(Number(dur.value) / 1000).toFixed(1)}s` });
  dur.addEventListener('input', () => { durOut.textContent = `${(Number(dur.value) / 1000).toFixed(1)}s`; });
  const volume = make('input', { id: id('vol'), type: 'range', min: '0', max: '100', value: String(vol0) });
  const volOut = make('output', { text: `${volume.value}%` });
  volume.addEventListener('input', () => { volOut.textContent = `${volume.value}%`; });
  const enabled = make('input', { id: id('on'), type: 'checkbox', checked: a.enabled !== false });

  const mediaName = make('span', { class: 'ae-file', id: id('media-name'), text: fileLabel(ed.media) || 'none' });
  const soundName = make('span', { class: 'ae-file', id: id('sound-name'), text: fileLabel(ed.sound) || 'none' });
  const mediaRow = make('div', { class: 'btn-row' }, make('span', { class: 'ae-label', text: 'Base media' }), mediaName,
    button(id('media-pick'), 'Replace', 'btn ghost xs', { 'aria-label': 'Replace the base media', onclick: async () => {
      const rec = await pickAlertFile('media');
      if (rec) { ed.media = rec; mediaName.textContent = fileLabel(rec); }
    } }),
    button(id('media-clear'), 'Clear', 'btn ghost xs', { 'aria-label': 'Clear the base media', onclick: () => {
      ed.media = null; mediaName.textContent = 'none';
    } }));
  const soundRow = make('div', { class: 'btn-row' }, make('span', { class: 'ae-label', text: 'Base sound' }), soundName,
    button(id('sound-pick'), 'Replace', 'btn ghost xs', { 'aria-label': 'Replace the base sound', onclick: async () => {
      const rec = await pickAlertFile('sound', ed.sound);
      if (rec) { ed.sound = rec; soundName.textContent = fileLabel(rec); }
    } }),
    button(id('sound-clear'), 'Clear', 'btn ghost xs', { 'aria-label': 'Clear the base sound', onclick: () => {
      ed.sound = null; soundName.textContent = 'none';
    } }));

  const varBox = make('div', { class: 'ae-vars', id: id('vars') });
  const redraw = () => {
    if (!ed.variations.length) {
      varBox.replaceChildren(make('div', { class: 'empty', text: `no variations — the base alert plays for every ${eventLabel(a.event)}` }));
      return;
    }
    varBox.replaceChildren(...ed.variations.map((v, i) => aeVariationRow(v, a.event, i, redraw, ed.variations)));
  };
  redraw();
  const addVar = button(id('var-add'), '+ Add variation', 'btn ghost xs', { onclick: () => {
    ed.variations.push(isSubEvent(a.event) ? { tier: null, message: '' } : { min: 0, message: '' });
    redraw();
  } });

  const status = statusLine(id('st'));
  const save = () => {
    const v = showVolume ? parseInt(volume.value, 10) : null;
    if (v !== null) {
      if (ed.sound) ed.sound.volume = v;
      else if (isVideo(ed.media)) ed.media.volume = v;
    }
    const sizeN = parseInt(size.value, 10);
    const durN = parseInt(dur.value, 10);
    return invoke('update_alert', {
      id: a.id,
      message: msg.value,
      volume: v,
      enabled: enabled.checked,
      style: { font: font.value, size: Number.isFinite(sizeN) ? sizeN : 32, color: color.value, color_secondary: color2.value },
      layout: { animation: anim.value, transition: trans.value, disposition: pos.value,
        duration_ms: Number.isFinite(durN) ? durN : 2500 },
      variations: ed.variations,
      assets: { media: ed.media, sound: ed.sound },
    });
  };
  const el = make('div', { class: 'ae-editor', id: id('editor'), hidden: true },
    field('Message (use {name} {amount} {message})', msg),
    make('div', { class: 'three-col' },
      field('Font', font),
      make('label', { class: 'field' }, make('span', { text: 'Size ' }, sizeOut), size),
      field('Text colour', color),
      field('Highlight colour', color2)),
    make('div', { class: 'three-col' }, field('Animation', anim), field('Transition', trans), field('Position', pos),
      make('label', { class: 'field' }, make('span', { text: 'Duration ' }, durOut), dur)),
    mediaRow, soundRow,
    showVolume ? make('label', { class: 'field' }, make('span', { text: 'Volume ' }, volOut), volume) : null,
    make('label', { class: 'check' }, enabled, make('span', { text: 'Enabled' })),
    make('div', { class: 'subhead' }, make('b', { text: 'Per-tier variations' }),
      make('small', { class: 'hint', text: ` — the biggest matching ${isSubEvent(a.event) ? 'tiers' : 'amounts'} win` })),
    varBox,
    make('div', { class: 'btn-row' }, addVar),
    make('div', { class: 'btn-row' },
      button(id('test'), '▶ Test', 'btn ghost sm', { onclick: async () => {
        try { await save(); } catch (err) { toast(errorText(err), 'err'); return; }
        fire(a.event).catch((err) => toast(errorText(err), 'err'));
      } }),
      button(id('save'), 'Save', 'btn sm', { onclick: async () => {
        try { await save(); } catch (err) { toast(`Save failed: ${errorText(err)}`, 'err'); return; }
        toast(`Saved “${eventLabel(a.event)}” alert`, 'ok');
        loadAlerts();
      } }),
      button(id('cancel'), 'Cancel', 'btn ghost sm', { onclick: () => { el.hidden = true; } }),
      status));
  return el;
}

function alertRow(a, n) {
  const media = a.media && typeof a.media === 'object' ? a.media : null;
  let thumb;
  if (media && (media.kind === 'image' || media.kind === 'gif') && typeof media.path === 'string') {
    thumb = make('img', { class: 'ae-thumb', alt: '', src: `${HUB}/imported/${encodeURI(media.path)}` });
  } else {
    thumb = make('span', { class: 'ae-thumb', 'aria-hidden': 'true', text: media ? '▶' : '—' });
  }
  const event = str(a.event, 'alert');
  const editor = alertEditor(a, n);
  const row = make('div', { class: a.enabled === false ? 'alert-row off' : 'alert-row', 'data-id': str(a.id) },
    thumb,
    make('div', { class: 'ae-name' }, make('b', { text: eventLabel(event) }),
      make('small', { class: 'hint', text: str(a.source_event, str(a.platform)) })),
    button(`ae-${n}-edit`, 'Edit', 'btn ghost xs', { 'aria-label': `Edit the ${eventLabel(event)} alert`,
      'aria-expanded': 'false', 'aria-controls': `ae-${n}-editor`, onclick: (e) => {
        editor.hidden = !editor.hidden;
        e.currentTarget.setAttribute('aria-expanded', String(!editor.hidden));
      } }),
    button(`ae-${n}-fire`, 'Test', 'btn xs', { 'aria-label': `Test the ${eventLabel(event)} alert`,
      onclick: () => fire(event).catch((err) => toast(errorText(err), 'err')) }));
  return [row, editor];
}

async function loadAlerts() {
  const box = $('alert-list');
  if (!box) return;
  let data;
  try {
    data = await invoke('list_alerts');
  } catch (err) {
    box.replaceChildren(make('div', { class: 'empty', text: errorText(err) }));
    return;
  }
  const alerts = (Array.isArray(data && data.alerts) ? data.alerts : []).filter((a) => a && typeof a === 'object');
  if (!alerts.length) { box.replaceChildren(make('div', { class: 'empty', text: 'no alerts found' })); return; }
  box.replaceChildren(...alerts.flatMap((a, n) => alertRow(a, n)));
}
window.loadAlerts = loadAlerts;
window.testAllAlerts = testAllAlerts;

function masterIcon(n) {
  if (n === 0) return '🔇';
  return n < 50 ? '🔉' : '🔊';
}

function initMasterVolume() {
  const slider = $('master-vol');
  if (!slider) return;
  const show = () => {
    const n = parseInt(slider.value, 10) || 0;
    $('master-vol-out').textContent = `${n}%`;
    $('master-vol-icon').textContent = masterIcon(n);
  };
  let timer = null;
  slider.addEventListener('input', () => {
    show();
    clearTimeout(timer);
    timer = setTimeout(() => {
      invoke('set_master_volume', { volume: parseInt(slider.value, 10) || 0 }).catch(() => {});
    }, 110);
  });
  invoke('get_master_volume').then((v) => {
    const n = Number(v && typeof v === 'object' ? v.master ?? v.volume : v);
    if (Number.isInteger(n) && n >= 0 && n <= 100) slider.value = String(n);
    show();
  }, show);
}

function alertsCard() {
  const card = cardSection({ id: 'card-alerts', tab: 'alerts', title: 'Alerts', span2: true,
    head: [button('test-all', '▶ Test all', 'btn sm', { onclick: testAllAlerts })] });
  card.append(
    make('div', { class: 'btn-row' },
      make('span', { id: 'master-vol-icon', class: 'ae-icon', 'aria-hidden': 'true', text: '🔊' }),
      make('label', { class: 'inline grow' }, make('span', { text: 'Master alert volume' }),
        make('input', { id: 'master-vol', type: 'range', min: '0', max: '100', value: '80' }),
        make('output', { id: 'master-vol-out', text: '80%' }))),
    make('div', { id: 'alert-list', class: 'rows alert-list' }, make('div', { class: 'empty', text: 'loading alerts…' })));
  return { card, start: () => { initMasterVolume(); loadAlerts(); } };
}

registerCards(packsCard, alertsCard, tipsCard);
