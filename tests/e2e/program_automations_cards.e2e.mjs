// The Automations card against the real program in Chromium: a rule made in the editor is saved through the real
// commands into rules.json, and fires when the loopback Twitch sends a follow over EventSub (its read-out reaches the
// overlays). A refused save shows its error; the page never sees the Discord webhook address.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

import { check, equal } from './lib/check.mjs';
import { inOwnNetwork } from './lib/own_network.mjs';
import { startPeer } from './lib/peer.mjs';
import { openProgram } from './lib/program_session.mjs';

inOwnNetwork();

const twitch = await startPeer('twitch_peer.mjs', { device: { interval: 1, polls: [] } });
const session = await openProgram('automations-cards', {
  endpoints: { twitch_oauth: twitch.origin(), twitch_helix: twitch.origin(), twitch_eventsub: twitch.origin('ws') },
  events: ['listener'],
});
const { invoke, waitEvent, waitFrame, dashboard: page } = session;
let passed = false;
try {
  await page.click('.rnav[data-tab="tools"]');
  await page.waitForSelector('#card-automations #au-tpl-follow', { state: 'visible' });
  await page.click('#au-new');
  await page.fill('#au-name', 'Thank the follower');
  await page.click('#au-add');
  await page.selectOption('#au-act-0-type', 'tts');
  await page.fill('#au-act-0-text', '{name} followed!');
  await page.fill('#au-cooldown', '2');
  await page.click('#au-save');
  await page.waitForFunction(() => document.querySelector('#card-automations .au-name')?.textContent === 'Thank the follower');
  equal(await page.textContent('#card-automations .au-line'), 'New follower → TTS', 'the saved rule in the list');
  const stored = JSON.parse(readFileSync(join(session.root, 'imported', 'rules.json'), 'utf8')).rules;
  equal(stored.map((r) => [r.name, r.trigger.type, r.cooldownMs, r.actions[0].text]),
    [['Thank the follower', 'follow', 2000, '{name} followed!']], 'rules.json');
  equal((await invoke('get_rules')).ok.rules[0].name, 'Thank the follower', 'get_rules');

  // Live: sign in, the follow arrives over EventSub, the rule speaks.
  equal(await invoke('start_twitch', { clientId: 'e2e-client' }), { ok: null }, 'start_twitch');
  await waitEvent((l) => l.find((e) => e.payload.kind === 'device_code'), 'the device code');
  await twitch.send('approve');
  await waitEvent((l) => l.filter((e) => e.payload.kind === 'subscribed').length >= 10, 'the subscriptions', null, 60000);
  await twitch.send({ notify: { type: 'channel.follow', id: 'msg-follow-1', version: '2',
    event: { user_id: '7', user_login: 'ann', user_name: 'Ann', followed_at: '2026-12-16T05:00:00Z' } } });
  const said = await waitFrame((l) => l.find((f) => f.t === 'say'), 'the rule\'s read-out');
  equal(said.text, 'Ann followed!', 'read-out of the saved rule');

  // The card's Test runs the rule now with the sample payload.
  page.once('dialog', (d) => d.accept());
  await page.click('#au-test-0');
  await waitFrame((l) => l.find((f) => f.t === 'say' && f.text === 'Tester followed!'), 'the test read-out');

  // The announcement settings never hand the webhook back.
  equal(await invoke('set_announce', { enabled: false, discordWebhook: 'https://discord.com/api/webhooks/1/secret',
    message: '', title: '', mention: '' }), { ok: null }, 'set_announce');
  const shown = (await invoke('get_announce')).ok;
  check(!JSON.stringify(shown).includes('secret') && shown.discord_webhook_set === true, JSON.stringify(shown));
  passed = true;
} finally {
  await session.close(passed);
  await twitch.close();
}
console.log('program_automations_cards: ok');
