// The tools page's "Message read-outs": the local voice engine, every voice with a play and a Use button, the
// read-out settings, cloning a voice and a custom test. The Power-up card reads the voices through TTS and
// onVoicesChanged; tests read TTS, computeGain, auditionVoice and offerSetup (the set-up box shown).
import { readoutMarkup } from './tts/markup.js';
import { bindView } from './tts/view.js';
import { wireReadout } from './tts/wiring.js';

export { TTS, computeGain, onVoicesChanged } from './tts/state.js';
export { offerSetup } from './tts/engine.js';
export { auditionVoice } from './tts/voices.js';

export function readoutCard(grid) {
  const card = readoutMarkup();
  grid.append(card);
  bindView(card);
  return wireReadout();
}
