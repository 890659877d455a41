// The read-out card's own elements, for the engine, voice and clone parts that draw into it.
import { cardLookup } from '../../../lib/dom.js';

const view = cardLookup();
export const q = view.q;
export const bindView = view.bind;
