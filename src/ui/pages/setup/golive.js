// "③ Connect your first platform", the setup page's Twitch card: device-code sign-in, the automatic connection with a
// saved sign-in, the live panel; and the Twitch listener's reports (`listener` shell event). Other cards read the
// client id field and the signed-in login through its exports; other pages ask the bus ("twitch client id",
// "twitch login").
import { $, whileShown } from '../../lib/dom.js';
import { errorText } from '../../lib/text.js';
import { feed, toast } from '../../lib/notify.js';
import { invoke, onShellEvent } from '../../lib/bridge.js';
import { activate, autoConnectTwitch, connectTwitch, refreshRenewal, refreshTwitch, setTwitchLink, showTwitch, twitchClientId } from './golive/wiring.js';

export { twitchClientId };
import { goLiveMarkup } from './golive/markup.js';
import { onListener, startHeartbeat } from './golive/listener.js';
import { replayLastAlert } from '../../lib/live-events.js';
import { answer } from '../../lib/refresh.js';

const RENEWAL_CHECK_MS = 5000;

// The login the live panel shows; the announcement card sends it with its test.
export function twitchLogin() {
  const el = $('live-login');
  const login = el ? el.textContent.trim() : '';
  return login === '—' ? '' : login;
}

answer('twitch client id', twitchClientId);
answer('twitch login', twitchLogin);

export function goLiveCard(grid) {
  const card = goLiveMarkup();
  grid.append(card);
  card.querySelector('#connect').addEventListener('click', connectTwitch);
  card.querySelector('#open-activate').addEventListener('click', () => {
    invoke('open_external', { url: activate.url }).catch((err) => toast(errorText(err), 'err'));
  });
  // Cancel, disconnect and switch account leave a refusal to the watchdog and the panel as it was.
  card.querySelector('#cancel-connect').addEventListener('click', async () => {
    await invoke('stop_twitch');
    showTwitch('disconnected');
    setTwitchLink(null);
    feed('Twitch connection canceled - click Connect again for a fresh code');
  });
  card.querySelector('#disconnect').addEventListener('click', async () => {
    await invoke('stop_twitch');
    feed('disconnecting…');
  });
  card.querySelector('#switch-acct').addEventListener('click', async () => {
    await invoke('forget_auth');
    showTwitch('disconnected');
    setTwitchLink(null);
    feed('forgot Twitch login — connect again to pick a channel');
  });
  card.querySelector('#replay-last').addEventListener('click', replayLastAlert);
  onShellEvent('listener', onListener);
  startHeartbeat();
  return () => {
    refreshTwitch().then(autoConnectTwitch);
    whileShown(refreshRenewal, RENEWAL_CHECK_MS);
  };
}

