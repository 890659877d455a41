// The read-out card's own elements, for the engine, voice and clone parts that draw into it.
import { within } from '../../../lib/dom.js';

let find = () => null;
export const q = (id) => find(id);
export function bindView(card) { find = within(card); }
