// "Your live setup", the live operations cockpit of the home page: one bounded read of the hub, OBS, the Replay
// Buffer and the four platforms' activity paths, rendered as a verdict, badges, a readiness list with the next action
// and one card per destination; OBS stream and Replay Buffer controls; and the guarded controlled test. It reads only
// when asked (start, events, actions, Refresh, switching to the home page), never on a timer, and never claims that
// a platform accepted the broadcast. Other pages report platform signals ("platform signal") and ask for a read
// ("status changed") on the bus.

import { CONTROL_CENTER, CONTROLLED_TEST, CONTROL_PLATFORMS, PLATFORM_LAST_STATUS, controlErrorText, controlView, rememberPlatformSignal, signalAgeText } from './cockpit/state.js';
import { queueControlCenterRefresh, refreshControlCenter } from './cockpit/wiring.js';
import { obsAction, replayAction, replaySave } from './cockpit/actions.js';
import { endControlledTest, runControlledTest } from './cockpit/controlled-test.js';
import { cockpitMarkup } from './cockpit/markup.js';
import { controlFocus, onPageShown, showTab } from '../../lib/pages.js';
import { onShellEvent } from '../../lib/bridge.js';
import { on } from '../../lib/refresh.js';

export { CONTROL_CENTER, PLATFORM_LAST_STATUS, controlErrorText, controlView, rememberPlatformSignal, signalAgeText };
export { obsAction, queueControlCenterRefresh, refreshControlCenter, replayAction };

on('platform signal', rememberPlatformSignal);
on('status changed', () => queueControlCenterRefresh());

export function controlCenterCard(grid) {
  const card = cockpitMarkup();
  grid.append(card);
  const select = card.querySelector('#cc-test-platform');
  card.querySelector('#cc-refresh').addEventListener('click', () => refreshControlCenter({ manual: true }));
  card.querySelector('#cc-obs-action').addEventListener('click', obsAction);
  card.querySelector('#cc-replay-action').addEventListener('click', replayAction);
  card.querySelector('#cc-replay-save').addEventListener('click', replaySave);
  card.querySelector('#cc-chat-action').addEventListener('click', () => showTab('chat'));
  card.querySelector('#cc-controlled-test').addEventListener('click', runControlledTest);
  card.querySelector('#cc-test-end').addEventListener('click', endControlledTest);
  select.addEventListener('change', () => { CONTROLLED_TEST.target = select.value; });
  for (const p of CONTROL_PLATFORMS) {
    card.querySelector(`#cc-${p.key}-action`).addEventListener('click', () => controlFocus(p.tab, p.card));
  }
  onShellEvent('hub', () => queueControlCenterRefresh());
  return () => {
    refreshControlCenter();
    // Every showing of the home page reads again.
    onPageShown('home', () => queueControlCenterRefresh(80));
  };
}

