// An "↗ OBS" button on every overlay address row of the page (the overlay made into a browser source of the current
// scene) and an in-app preview under each row. Run once every card is built.
import { icon, make } from '../../../lib/dom.js';
import { button } from '../../../lib/fields.js';
import { invoke } from '../../../lib/bridge.js';
import { toast } from '../../../lib/notify.js';
import { errorText } from '../../../lib/text.js';
import { markOverlaysInObs, obsCanvasSize } from './quick-setup.js';

const OVERLAY_PAGE = /\/overlay\/([a-z0-9_-]+)\.html/i;

function addObsButtons(root) {
  for (const code of root.querySelectorAll('code[id$="-url"]')) {
    const row = code.closest('.url-row');
    if (!row || row.querySelector('.obs-add')) continue;
    const b = button(null, '↗ OBS', 'btn ghost sm obs-add', { title: 'Add this overlay to OBS as a browser source' });
    b.addEventListener('click', async () => {
      b.disabled = true;
      try {
        const url = code.textContent.trim();
        const m = OVERLAY_PAGE.exec(url);
        if (!m) throw new Error('This overlay URL is not ready yet');
        const page = m[1].toLowerCase();
        const key = page === 'overlay' ? 'alerts' : page;
        const size = obsCanvasSize();
        const answer = await invoke('obs_add_source', { name: `glowcast · ${key}`, url, width: size.width,
          height: size.height });
        toast(`${key} → ${answer} · ${size.label}`);
        markOverlaysInObs();
      } catch (err) {
        toast(errorText(err), 'err');
      } finally {
        b.disabled = false;
      }
    });
    row.append(b);
  }
}

// The overlay's own 1920 x 1080 page, scaled into the box; `demo` gives data-driven overlays sample content.
function previewAddress(text) {
  const u = new URL(text);
  u.searchParams.set('demo', '1');
  if (u.pathname.endsWith('/overlay.html')) u.searchParams.set('preview', '1');
  return u.href;
}

function addPreviews(root) {
  for (const code of root.querySelectorAll('code[id$="-url"]')) {
    const row = code.closest('.url-row') || code.parentElement;
    if (!row || (row.nextElementSibling && row.nextElementSibling.classList.contains('ov-thumb-wrap'))) continue;
    const nowPlaying = code.id.startsWith('ov-np');
    const label = nowPlaying ? 'Preview sample tracks' : 'Preview in app';
    const box = make('div', { class: nowPlaying ? 'ov-thumb wide' : 'ov-thumb', id: `${code.id}-preview`, hidden: true });
    const toggle = button(null, '', 'btn ghost xs preview-toggle', { 'aria-expanded': 'false', 'aria-controls': box.id });
    const toggleText = make('span', { text: label });
    toggle.append(icon('eye'), toggleText);
    const wrap = make('div', { class: nowPlaying ? 'ov-thumb-wrap nowplaying-preview' : 'ov-thumb-wrap' }, toggle, box);
    row.after(wrap);
    let frame = null;
    const fit = () => {
      if (frame) frame.style.transform = `scale(${Math.min(box.clientWidth / 1920, box.clientHeight / 1080) || 0.2})`;
    };
    toggle.addEventListener('click', () => {
      if (!box.hidden) {
        box.hidden = true;
        toggleText.textContent = label;
        toggle.setAttribute('aria-expanded', 'false');
        return;
      }
      if (!frame) {
        const text = code.textContent.trim();
        let src = null;
        try { if (OVERLAY_PAGE.test(text)) src = previewAddress(text); } catch (_) { /* not an address */ }
        if (!src) {
          toggleText.textContent = 'Preview unavailable';
          return;
        }
        frame = make('iframe', { src, scrolling: 'no', tabindex: '-1',
          title: nowPlaying ? 'Now playing vinyl preview with sample tracks' : 'Overlay preview' });
        frame.style.transform = 'scale(0.2)';
        box.append(frame);
        new ResizeObserver(fit).observe(box);
      }
      box.hidden = false;
      toggleText.textContent = 'Hide preview';
      toggle.setAttribute('aria-expanded', 'true');
      requestAnimationFrame(fit);
    });
  }
}

export function decorateOverlayRows(grid) {
  if (!grid) return;
  addObsButtons(grid);
  addPreviews(grid);
}
