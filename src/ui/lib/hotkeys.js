// Hotkey fields: capturing a key combination from the keyboard and showing one as the keys read.

const MODIFIER_KEYS = new Set(['Control', 'Shift', 'Alt', 'Meta']);

function comboFromEvent(e) {
  const mods = [];
  if (e.ctrlKey) mods.push('Control');
  if (e.shiftKey) mods.push('Shift');
  if (e.altKey) mods.push('Alt');
  if (e.metaKey) mods.push('Super');
  const key = e.code && e.code !== 'Unidentified' ? e.code : e.key;
  return [...mods, key].join('+');
}

// One capture at a time: starting another (on the same button or a second one) ends the running one first, so a
// key press never reaches two captures and every button gets its own text back.
let runningCapture = null;
function endCapture() {
  if (!runningCapture) return;
  const { button, before, onKey } = runningCapture;
  runningCapture = null;
  window.removeEventListener('keydown', onKey, true);
  button.textContent = before;
}

// The next key press with its modifiers, in the program's form ("Control+Shift+KeyP"); Escape cancels.
export function captureCombo(button, label, callback) {
  endCapture();
  const before = button.textContent;
  button.textContent = `${label}: press keys…`;
  const onKey = (e) => {
    if (e.key !== 'Escape' && MODIFIER_KEYS.has(e.key)) return;
    e.preventDefault();
    e.stopPropagation();
    endCapture();
    if (e.key === 'Escape') return;
    const combo = comboFromEvent(e);
    button.textContent = `${label}: ${prettyHotkey(combo)}`;
    callback(combo);
  };
  runningCapture = { button, before, onKey };
  window.addEventListener('keydown', onKey, true);
}

const SHIFTED_KEYS = {
  Equal: ['=', '+'], Minus: ['-', '_'], BracketLeft: ['[', '{'], BracketRight: [']', '}'], Backslash: ['\\', '|'],
  Semicolon: [';', ':'], Quote: ["'", '"'], Backquote: ['`', '~'], Comma: [',', '<'], Period: ['.', '>'],
  Slash: ['/', '?'],
};
const SHIFTED_DIGITS = ')!@#$%^&*(';
const NAMED_KEYS = {
  Escape: 'Esc', ArrowUp: 'Up', ArrowDown: 'Down', ArrowLeft: 'Left', ArrowRight: 'Right',
  Space: 'Space', Enter: 'Enter', Tab: 'Tab', Backspace: 'Backspace', Delete: 'Delete',
};
const MODIFIER_NAMES = { Control: 'Ctrl', Super: 'Win', Shift: 'Shift', Alt: 'Alt' };

export function prettyHotkey(combo) {
  if (!combo || !String(combo).trim()) return 'not set';
  const parts = String(combo).split('+');
  // "Control+Shift+Equal" splits cleanly; a bare "+" key never occurs in a canonical combo.
  const key = parts.pop();
  const shifted = parts.includes('Shift');
  const mods = parts.map((m) => MODIFIER_NAMES[m] || m);
  let shown = key;
  if (SHIFTED_KEYS[key]) shown = SHIFTED_KEYS[key][shifted ? 1 : 0];
  else if (/^Digit[0-9]$/.test(key)) shown = shifted ? SHIFTED_DIGITS[Number(key[5])] : key[5];
  else if (NAMED_KEYS[key]) shown = NAMED_KEYS[key];
  else if (/^Key[A-Z]$/.test(key)) shown = key.slice(3);
  return [...mods, shown].join('+');
}
