// Readers of stored values, answers and fields: each gives a value of the type asked for, or the default.
import { $ } from './dom.js';

// An object or {}.
export const obj = (v) => (v && typeof v === 'object' && !Array.isArray(v) ? v : {});
// A #rrggbb colour or the default.
export const hex = (v, dflt) => (typeof v === 'string' && /^#[0-9a-f]{6}$/i.test(v) ? v : dflt);
// A number held to a range.
export const clamp = (v, lo, hi) => Math.min(Math.max(v, lo), hi);
// A field's text as a number (an empty field is not a number).
export function numberOr(value, dflt) {
  const text = String(value ?? '').trim();
  const n = text === '' ? NaN : Number(text);
  return Number.isFinite(n) ? n : dflt;
}
export const str = (v, dflt = '') => (typeof v === 'string' && v !== '' ? v : dflt);
export const bool = (v) => v === true;
export const count = (v, dflt) => (Number.isInteger(v) && v >= 0 ? v : dflt);

// Whole number ≥ 0 from a field's leading digits, else the default.
export function wholeOr(el, dflt) {
  const n = el ? parseInt(String(el.value ?? el.textContent), 10) : NaN;
  return Number.isFinite(n) && n >= 0 ? n : dflt;
}

// The same with a zero also replaced by the default.
export function positiveOr(el, dflt) {
  const n = wholeOr(el, dflt);
  return n === 0 ? dflt : n;
}

// The same for the field of that id.
export const num = (id, dflt) => wholeOr($(id), dflt);

// Text split at any of the separators, parts trimmed, empty ones dropped.
export function splitList(text, separators = /,/) {
  return String(text ?? '').split(separators).map((s) => s.trim()).filter(Boolean);
}

// A chat trigger without one leading command character.
export function stripTrigger(text) {
  return String(text ?? '').trim().replace(/^[!?./]/, '');
}

// A number, or 0 for anything that is not one.
export const numOr0 = (v) => { const n = Number(v); return Number.isFinite(n) ? n : 0; };
