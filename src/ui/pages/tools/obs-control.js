// The tools page's OBS control card: connection, settings, scenes, mic, stream, replay buffer and clips with their
// capture record. Shared through the bus: the clip history the home page and the cockpit add to ("replay saved"), and
// the connection the one-click set-up reads and fills ("obs connection", "obs password").
import { cardLookup } from '../../lib/dom.js';
import { pageStore } from '../../lib/storage.js';
import { answer, on } from '../../lib/refresh.js';
import { obsControlMarkup } from './obs-control/markup.js';
import { REPLAY_HISTORY_KEY, replay, withReplayPath } from './obs-control/state.js';
import { wireObsControl } from './obs-control/wiring.js';

export { replaySavedMessage } from './obs-control/state.js';

const view = cardLookup();
const { q } = view;

// A confirmed clip joins the history.
export function rememberReplayPath(path) {
  const next = withReplayPath(replay.history, path);
  if (next === replay.history) return;
  replay.history = next;
  replay.last = replay.history[0];
  pageStore.set(REPLAY_HISTORY_KEY, JSON.stringify(replay.history));
  replay.draw();
}

const fieldText = (id) => { const el = q(id); return el ? String(el.value).trim() : ''; };

// The connection typed in the card: host, port and mic input as the fields hold them ('' without the card).
export function obsConnection() {
  return { host: fieldText('obs-host'), port: fieldText('obs-port'), mic: fieldText('obs-mic') };
}

// The one-click set-up connected with this password: the card's field takes it.
export function setObsPassword(text) {
  const el = q('obs-password');
  if (el) el.value = text;
}

on('replay saved', rememberReplayPath);
answer('obs connection', obsConnection);
on('obs password', setObsPassword);

export function obsControlCard(grid) {
  const card = obsControlMarkup();
  grid.append(card);
  view.bind(card);
  return wireObsControl(card, rememberReplayPath);
}
