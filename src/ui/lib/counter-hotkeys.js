// A counter's +1 and -1 global hotkeys: captured on their two buttons, kept in page storage and registered again at
// every start.
import { invoke } from './bridge.js';
import { captureCombo, prettyHotkey } from './hotkeys.js';
import { toast } from './notify.js';
import { pageStore } from './storage.js';
import { errorText } from './text.js';

// `key`: the storage key's stem ("<key>.plus", "<key>.minus"); `command` registers the pair; `minusLabel` is how
// the minus button reads; `active` and `failed` the toasts of a registration.
export function counterHotkeys(plusButton, minusButton, { key, command, minusLabel, active, failed }) {
  const hk = { plus: pageStore.get(`${key}.plus`) || '', minus: pageStore.get(`${key}.minus`) || '' };
  const register = () => invoke(command, { plus: hk.plus || null, minus: hk.minus || null })
    .then(() => toast(active), (err) => toast(`${failed}: ${errorText(err)}`, 'err'));
  for (const [b, action, label] of [[plusButton, 'plus', '+1'], [minusButton, 'minus', minusLabel]]) {
    b.addEventListener('click', () => captureCombo(b, label, (combo) => {
      hk[action] = combo;
      pageStore.set(`${key}.${action}`, combo);
      register();
    }));
  }
  return {
    show() {
      plusButton.textContent = `+1: ${prettyHotkey(hk.plus)}`;
      minusButton.textContent = `${minusLabel}: ${prettyHotkey(hk.minus)}`;
    },
    registerStored() { if (hk.plus || hk.minus) register(); },
  };
}
