// "Go-live announcement": the Discord post when the stream starts, with a test and a ready-made tweet.
import { $, make } from '../../lib/dom.js';
import { button, cardSection, checkbox, field, input, loadedCard, setStatus, statusLine } from '../../lib/fields.js';
import { errorText } from '../../lib/text.js';
import { invoke, onShellEvent } from '../../lib/bridge.js';
import { str } from '../../lib/values.js';
import { toast } from '../../lib/notify.js';
import { twitchLogin } from './golive.js';

const DISCORD_WEBHOOK_GUIDE = 'https://support.discord.com/hc/en-us/articles/228383668-Intro-to-Webhooks';
const ANN_DEFAULT_MESSAGE = "🔴 We're LIVE now! Come hang → {url}";

export function announceCard(grid) {
  const card = cardSection({ id: 'card-announce', tab: 'setup', title: 'Go-live announcement' });
  card.append(
    make('p', { class: 'muted', text: 'When your Twitch stream goes live, glowcast posts to your Discord channel and '
      + 'gets a tweet ready.' }),
    checkbox('ann-enabled', 'Auto-announce when I go live (Twitch)'),
    make('div', { class: 'secret-field' },
      field('Discord webhook URL', input('ann-webhook', { type: 'password', placeholder: 'https://discord.com/api/webhooks/…' })),
      button('ann-webhook-remove', 'Remove', 'btn ghost sm', { hidden: true, 'aria-label': 'Remove the saved Discord webhook' })),
    field('Message — {channel}, {url} and {title} are filled in', make('textarea', { id: 'ann-message', rows: 2,
      placeholder: ANN_DEFAULT_MESSAGE })),
    make('div', { class: 'two-col' }, field('Stream title (optional)', input('ann-title')),
      field('Mention (optional)', input('ann-mention', { placeholder: '@everyone or a role' }))),
    make('div', { class: 'btn-row' }, button('ann-save', 'Save', 'btn primary'), button('ann-test', 'Send test to Discord', 'btn'),
      button('ann-tweet', 'Tweet it ↗', 'btn ghost'), statusLine('ann-status')),
    make('div', { id: 'ann-connect-row', class: 'btn-row', hidden: true },
      button('ann-connect', '⚡ Connect Discord (set it up for me)', 'btn'), statusLine('ann-connect-status')),
    make('details', { class: 'advanced' }, make('summary', { text: 'How do I get a Discord webhook?' }),
      make('ol', { class: 'guide-steps' },
        make('li', { text: 'In Discord open Server Settings → Integrations → Webhooks.' }),
        make('li', { text: 'Create a webhook, name it "glowcast" and pick the channel for your announcements.' }),
        make('li', { text: 'Copy its address, paste it above, then send a test.' })),
      button('ann-guide', "Open Discord's webhook guide ↗", 'btn sm')));

  let webhookStored = false;
  // A stored address Discord refused in the last test is not called "saved" as if it worked.
  let testFailed = false;
  const showStored = () => {
    $('ann-webhook').placeholder = !webhookStored ? 'https://discord.com/api/webhooks/…'
      : testFailed ? 'the test failed — paste a working webhook URL' : 'saved — leave empty to keep it';
    $('ann-webhook-remove').hidden = !webhookStored;
  };
  const loader = loadedCard(card, {
    load: () => invoke('get_announce'),
    apply: (v0) => {
      const v = v0 && typeof v0 === 'object' ? v0 : {};
      $('ann-enabled').checked = v.enabled === true;
      // The stored address stays with the back end; the page only knows that one is there.
      webhookStored = v.discord_webhook_set === true || str(v.discord_webhook) !== '';
      $('ann-webhook').value = '';
      showStored();
      $('ann-message').value = str(v.message);
      $('ann-title').value = str(v.title);
      $('ann-mention').value = str(v.mention);
    },
    saves: ['ann-save', 'ann-test', 'ann-tweet', 'ann-webhook-remove'],
  });
  const save = async (forgetWebhook = false) => {
    const discordWebhook = forgetWebhook ? '' : $('ann-webhook').value.trim();
    await invoke('set_announce', { enabled: $('ann-enabled').checked, discordWebhook, message: $('ann-message').value,
      title: $('ann-title').value, mention: $('ann-mention').value.trim(), ...(forgetWebhook ? { forgetWebhook } : {}) });
    if (discordWebhook || forgetWebhook) {
      webhookStored = !forgetWebhook;
      testFailed = false;
      $('ann-webhook').value = '';
      showStored();
    }
  };
  card.querySelector('#ann-webhook-remove').addEventListener('click', async () => {
    if (!loader.loaded) return;
    try {
      await save(true);
      setStatus('ann-status', 'webhook removed.', 'on');
      toast('Discord webhook removed');
    } catch (err) {
      setStatus('ann-status', errorText(err), 'err');
    }
  });
  card.querySelector('#ann-save').addEventListener('click', async () => {
    if (!loader.loaded) return;
    try {
      await save();
      setStatus('ann-status', 'saved.', 'on');
      toast('Go-live announce saved');
    } catch (err) {
      setStatus('ann-status', errorText(err), 'err');
    }
  });
  card.querySelector('#ann-test').addEventListener('click', async () => {
    if (!loader.loaded) return;
    await save().catch(() => {});
    setStatus('ann-status', 'sending test…');
    try {
      const answer = await invoke('test_announce', { login: twitchLogin() });
      testFailed = false;
      showStored();
      setStatus('ann-status', str(answer, 'sent'), 'on');
      toast('Test announcement sent');
    } catch (err) {
      testFailed = true;
      showStored();
      setStatus('ann-status', errorText(err), 'err');
      toast(errorText(err), 'err');
    }
  });
  card.querySelector('#ann-tweet').addEventListener('click', async () => {
    if (!loader.loaded) return;
    await save().catch(() => {});
    try {
      const url = await invoke('tweet_intent_url', { login: twitchLogin() });
      await invoke('open_external', { url: String(url) });
    } catch (err) {
      setStatus('ann-status', errorText(err), 'err');
    }
  });
  card.querySelector('#ann-guide').addEventListener('click', () => {
    invoke('open_external', { url: DISCORD_WEBHOOK_GUIDE }).catch((err) => toast(errorText(err), 'err'));
  });
  card.querySelector('#ann-connect').addEventListener('click', async () => {
    const b = $('ann-connect');
    setStatus('ann-connect-status', 'opening Discord…');
    b.disabled = true;
    try {
      await invoke('discord_connect');
    } catch (err) {
      setStatus('ann-connect-status', errorText(err), 'err');
      b.disabled = false;
    }
  });
  onShellEvent('discord', (p) => {
    const b = $('ann-connect');
    // A rule's post that Discord refused (a second 429 included): said here, not only in the crash log.
    if (p.kind === 'post_failed') setStatus('ann-status', str(p.text), 'err');
    else if (p.kind === 'status') setStatus('ann-connect-status', str(p.text));
    else if (p.kind === 'connected') {
      $('ann-webhook').value = str(p.url);
      setStatus('ann-connect-status', '✓ connected — webhook saved', 'on');
      b.disabled = false;
      toast('Discord connected — webhook set');
      save().catch((err) => setStatus('ann-status', errorText(err), 'err'));
    } else if (p.kind === 'error') {
      setStatus('ann-connect-status', str(p.text, "couldn't connect"), 'err');
      b.disabled = false;
    }
  });
  const start = () => {
    loader.load();
    invoke('discord_configured').then((v) => { $('ann-connect-row').hidden = v !== true; }, () => {});
  };
  grid.append(card);
  return start;
}
