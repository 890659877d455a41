// A range slider with the value it holds shown beside its label.
import { make } from './dom.js';

export const percent = (n) => `${Math.round(n)}%`;

// `show` writes the value as the label shows it. The range is named outright: the label holds the value's output,
// which would otherwise take the label's name.
export function slider(id, label, { min, max, step, value }, show) {
  const range = make('input', { id, type: 'range', min: String(min), max: String(max), step: String(step),
    value: String(value), 'aria-label': label });
  // The value the slider holds (a default off its steps snaps to one), so the label never shows what is not sent.
  const out = make('output', { id: `${id}-val`, for: id, class: 'range-val', text: show(Number(range.value)) });
  range.addEventListener('input', () => { out.textContent = show(Number(range.value)); });
  return make('label', { class: 'field range-field' }, make('span', {}, label, ' ', out), range);
}

// Sets a slider built by `slider` and its shown value.
export function setSlider(range, value, show) {
  range.value = String(value);
  range.closest('label').querySelector('output').textContent = show(Number(range.value));
}
