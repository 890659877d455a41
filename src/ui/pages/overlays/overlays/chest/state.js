// The chest tracker's rules as plain functions, so their edges read (and test) apart from the page, and the block's
// state.
import { str } from '../../../../lib/values.js';

export const RECOMMENDED_CHEST_REGION = Object.freeze({ x: 0.34, y: 0.24, w: 0.40, h: 0.48 });
export const CHEST_LIVE_FRAME_MS = 600;
export const CHEST_DEFAULTS = { title: 'TREASURE RUN', subtitle: 'Pirate token hunt', accent: '#e6ae5d', accent2: '#49d5c4' };

// The picker's source and snapshot, the watch's state as last reported, the watch area (exact fractions), a drag in
// progress, the live frame timer and whether the look loaded.
export const chestState = () => ({
  pickerSource: '', pickerLoaded: false, watcherActive: false, pickerRegionCustomized: false,
  region: { ...RECOMMENDED_CHEST_REGION }, drag: null, liveTimer: null, frameInFlight: false, busy: false,
  pickerLastCapturedAt: 0, lookLoaded: false,
});

export const chestRules = {
  clamp: (v, lo, hi) => Math.min(Math.max(v, lo), hi),
  finite: (v) => typeof v === 'number' && Number.isFinite(v),

  // The region the four percent fields describe, each field falling back to the recommended value.
  regionFromFields(left, top, width, height) {
    const read = (v, dflt) => { const n = parseFloat(String(v)); return Number.isFinite(n) ? n : dflt; };
    const l = this.clamp(read(left, 34), 0, 98);
    const t = this.clamp(read(top, 24), 0, 98);
    const w = this.clamp(read(width, 40), 2, 100 - l);
    const h = this.clamp(read(height, 48), 2, 100 - t);
    return { x: l / 100, y: t / 100, w: w / 100, h: h / 100 };
  },

  // A region kept inside the picture: never narrower or lower than 2 %, never past an edge.
  clampRegion({ x, y, w, h }) {
    const cx = this.finite(x) ? this.clamp(x, 0, 0.98) : 0;
    const cy = this.finite(y) ? this.clamp(y, 0, 0.98) : 0;
    const cw = this.finite(w) && w !== 0 ? this.clamp(w, 0.02, 1 - cx) : 0.02;
    const ch = this.finite(h) && h !== 0 ? this.clamp(h, 0.02, 1 - cy) : 0.02;
    return { x: cx, y: cy, w: cw, h: ch };
  },

  // The fields' percentages for a region.
  regionPercents(r) {
    return [Math.round(r.x * 100), Math.round(r.y * 100), Math.max(2, Math.round(r.w * 100)), Math.max(2, Math.round(r.h * 100))];
  },

  // The sensitivity field (percent) as the 0..1 the watch takes; anything but a number is the middle.
  sensitivity(text) {
    const n = parseFloat(String(text));
    return Number.isFinite(n) ? this.clamp(n, 0, 100) / 100 : 0.5;
  },

  // OBS source names may carry colour markup: the name as the streamer reads it.
  readableName(name) {
    const entities = { nbsp: ' ', amp: '&', lt: '<', gt: '>', quot: '"', '#39': "'" };
    const text = String(name ?? '').replace(/<[^>]*>/g, '')
      .replace(/&(nbsp|amp|lt|gt|quot|#39);/gi, (_, e) => entities[e.toLowerCase()])
      .replace(/\s+/g, ' ').trim().replace(/^\u{1F3AE}\s*/u, '');
    return text || 'Game Capture';
  },

  // One drag step from the region at the drag's start: "move" keeps the size, a corner moves its two edges.
  dragRegion(kind, start, point, region0) {
    if (kind === 'move') {
      return { x: this.clamp(region0.x + point.x - start.x, 0, 1 - region0.w),
        y: this.clamp(region0.y + point.y - start.y, 0, 1 - region0.h), w: region0.w, h: region0.h };
    }
    let left = region0.x;
    let top = region0.y;
    let right = region0.x + region0.w;
    let bottom = region0.y + region0.h;
    if (kind.includes('w')) left = this.clamp(point.x, 0, right - 0.02);
    if (kind.includes('e')) right = this.clamp(point.x, left + 0.02, 1);
    if (kind.includes('n')) top = this.clamp(point.y, 0, bottom - 0.02);
    if (kind.includes('s')) bottom = this.clamp(point.y, top + 0.02, 1);
    return { x: left, y: top, w: right - left, h: bottom - top };
  },

  pill(status) {
    if (status.active === true) return ['watching', 'active'];
    if (status.error) return ['needs attention', 'error'];
    return ['off', ''];
  },

  detail(status) {
    const active = status.active === true;
    let text = str(status.message, active ? 'watching locally' : 'manual controls remain available');
    if (active && this.finite(status.score)) text += ` · cue ${Math.round(status.score * 100)}%`;
    if (this.finite(status.detections) && status.detections !== 0) text += ` · ${status.detections} counted`;
    return text;
  },

  clockTime(ms) {
    const d = new Date(ms);
    const two = (n) => String(n).padStart(2, '0');
    return `${d.getHours()}:${two(d.getMinutes())}:${two(d.getSeconds())}`;
  },
};
