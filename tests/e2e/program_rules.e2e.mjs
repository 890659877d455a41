// Automation rules in the real program: rules saved through the dashboard's bridge fire on a raid that the
// loopback Twitch sends over EventSub, and run their actions in order (read-out, alert, counter, Discord post,
// OBS scene and a timed source change) against a loopback Discord webhook and a real OBS Studio. Going live posts
// the announcement once; the webhook address never comes back to the page; POST /action runs a saved rule, answers
// its errors as JSON and refuses a page of another site. Where OBS cannot start here the OBS checks are skipped.
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { request } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { check, equal } from './lib/check.mjs';
import { inOwnNetwork } from './lib/own_network.mjs';
import { startPeer } from './lib/peer.mjs';
import { kHub, openProgram } from './lib/program_session.mjs';
import { addBackdrop, openObsSession, startRealObs } from './lib/real_obs.mjs';

inOwnNetwork();

const kPassword = 'obs-rules-5';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const scratch = mkdtempSync(join(tmpdir(), 'gc-rules-e2e-'));
const real = await startRealObs(scratch, kPassword);
process.on('exit', () => { if (!real.skipped) real.stop(); });
let obs = null;
if (!real.skipped) {
  try {
    await addBackdrop(real.port, kPassword);
    obs = await openObsSession(real.port, kPassword);
    await obs.request('CreateScene', { sceneName: 'GC Raid' });
    await obs.request('CreateInput', { sceneName: 'GC Raid', inputName: 'GC Banner', inputKind: 'color_source_v3',
      inputSettings: { width: 32, height: 32 }, sceneItemEnabled: true });
  } catch (e) { real.stop(); throw e; }
}
const bannerShown = async () => {
  const { sceneItemId } = await obs.request('GetSceneItemId', { sceneName: 'GC Raid', sourceName: 'GC Banner' });
  return (await obs.request('GetSceneItemEnabled', { sceneName: 'GC Raid', sceneItemId })).sceneItemEnabled;
};

const twitch = await startPeer('twitch_peer.mjs', { device: { interval: 1, polls: [] },
  users: [{ id: '77', login: 'raider', display_name: 'Raider', profile_image_url: '' }] });
const webhook = await startPeer('http_peer.mjs', { routes: [{ method: 'POST', path: '/api/webhooks/9/hook-token',
  answer: { status: 204 } }] });
const session = await openProgram('rules-e2e', {
  endpoints: { twitch_oauth: twitch.origin(), twitch_helix: twitch.origin(), twitch_eventsub: twitch.origin('ws') },
  events: ['listener'],
});
const { invoke, waitEvent, waitFrame } = session;

// POST /action as a Stream Deck plug-in or a local script sends it (optionally with a page's Origin).
const postAction = (body, origin) => new Promise((resolve, reject) => {
  const data = Buffer.from(JSON.stringify(body));
  const headers = { 'Content-Type': 'application/json', 'Content-Length': data.length, ...(origin ? { Origin: origin } : {}) };
  const req = request({ host: '127.0.0.1', port: 4747, path: '/action', method: 'POST', headers }, (res) => {
    let text = '';
    res.on('data', (d) => { text += d; });
    res.on('end', () => resolve({ status: res.statusCode, text }));
  });
  req.on('error', reject);
  req.end(data);
});
const posts = async (n, what) => {
  const seen = [];
  while (seen.length < n) seen.push(JSON.parse((await webhook.waitFor('request', what)).body));
  return seen;
};

let passed = false;
try {
  const hookAddress = `${webhook.origin()}/api/webhooks/9/hook-token`;
  equal(await invoke('set_announce', { enabled: true, discordWebhook: ` ${hookAddress} `.trim(), message: '{channel} is live: {url}',
    title: '', mention: '' }), { ok: null }, 'set_announce');
  const shown = (await invoke('get_announce')).ok;
  equal([shown.discord_webhook, shown.discord_webhook_set], ['', true], 'the webhook stays out of the page');
  equal(await invoke('set_announce', { enabled: true, discordWebhook: '', message: '{channel} is live: {url}',
    title: '', mention: '' }), { ok: null }, 'a save with the field left empty');
  check(!readFileSync(join(session.root, 'imported', 'announce.json'), 'utf8').includes('hook-token'),
    'announce.json holds no webhook address');
  equal((await invoke('tweet_intent_url', { login: 'streamer' })).ok,
    'https://x.com/intent/tweet?text=streamer%20is%20live%3A%20https%3A%2F%2Fwww.twitch.tv%2Fstreamer', 'tweet_intent_url');
  equal(await invoke('discord_configured'), { ok: false }, 'discord_configured');

  if (!real.skipped) {
    equal(await invoke('obs_connect', { host: '127.0.0.1', port: real.port, password: kPassword }), { ok: null }, 'obs_connect');
  }
  const raidRule = { id: 'r_raid', name: 'Big raid', enabled: true, cooldownMs: 60000,
    trigger: { type: 'raid', minViewers: 10 },
    actions: [
      { type: 'tts', text: '{name} raided with {viewers}!' },
      { type: 'alert', event: 'raid' },
      { type: 'counter', op: '+1' },
      { type: 'discord', text: '{name} brought {viewers} viewers @everyone' },
      { type: 'obs_scene', scene: 'GC Raid' },
      { type: 'obs_source', scene: 'GC Raid', source: 'GC Banner', visible: false, seconds: 2 },
    ] };
  const hugeRaid = { id: 'r_huge', name: 'Huge raid', enabled: true, cooldownMs: 0, trigger: { type: 'raid', minViewers: 1000 },
    actions: [{ type: 'tts', text: 'huge' }] };
  equal(await invoke('set_rules', { rules: [raidRule, hugeRaid] }), { ok: null }, 'set_rules');
  equal(await invoke('set_rules', { rules: { list: [] } }), { err: 'bad rules: expected a list of rules or {"rules": [...]}' },
    'set_rules refuses a value of neither form');
  const stored = (await invoke('get_rules')).ok;
  equal(stored.rules.map((r) => r.id), ['r_raid', 'r_huge'], 'get_rules');
  equal(JSON.parse(readFileSync(join(session.root, 'imported', 'rules.json'), 'utf8')).rules.length, 2, 'rules.json');
  // Options the rules leave unset are not written at all, in the file or the answer.
  check(!JSON.stringify(stored).includes('null') && !readFileSync(join(session.root, 'imported', 'rules.json'), 'utf8')
    .includes('null'), `no null options: ${JSON.stringify(stored)}`);

  // Sign in, the listener subscribes.
  equal(await invoke('start_twitch', { clientId: 'e2e-client' }), { ok: null }, 'start_twitch');
  await waitEvent((l) => l.find((e) => e.payload.kind === 'device_code'), 'the device code');
  await twitch.send('approve');
  await waitEvent((l) => l.filter((e) => e.payload.kind === 'subscribed').length >= 10, 'the subscriptions', null, 60000);

  // Going live: the announcement, once.
  await twitch.send({ notify: { type: 'stream.online', id: 'msg-online', event: { type: 'live', started_at: '2026-12-16T05:00:00Z' } } });
  const [announced] = await posts(1, 'the announcement');
  equal(announced, { allowed_mentions: { parse: ['everyone', 'roles'] }, content: 'streamer is live: https://www.twitch.tv/streamer' },
    'announcement body');
  await waitEvent((l) => l.find((e) => e.payload.kind === 'status' && e.payload.text === 'go-live announce: posted to Discord'),
    'the announcement status');

  // A raid of 50: the rule's actions in order; the huge-raid rule stays quiet.
  await twitch.send({ notify: { type: 'channel.raid', id: 'msg-raid', event: { from_broadcaster_user_id: '77',
    from_broadcaster_user_login: 'raider', from_broadcaster_user_name: 'Raider', viewers: 50 } } });
  const [rulePost] = await posts(1, 'the rule\'s Discord post');
  equal(rulePost, { allowed_mentions: { parse: ['everyone'] }, content: 'Raider brought 50 viewers @everyone' }, 'rule post');
  const ours = await waitFrame((l) => {
    const picked = l.filter((f) => f.t === 'say' || (f.event === 'raid' && !f.source && f.vars && f.vars.viewers === 50) ||
      (f.t === 'overlay' && f.name === 'counter'));
    return picked.length >= 3 && picked;
  }, 'the rule\'s frames');
  equal(ours.map((f) => f.t || f.event), ['say', 'raid', 'overlay'], 'frames in the rule\'s order');
  equal(ours[0].text, 'Raider raided with 50!', 'read-out text');
  equal(ours[1].vars, { name: 'Raider', viewers: 50 }, 'alert variables');
  equal(ours[2].config.stream, 1, 'counter bumped');
  check(!(await session.hubFrames()).some((f) => f.t === 'say' && f.text === 'huge'), 'the 1000-viewer rule did not fire');

  if (!real.skipped) {
    let scene = '';
    for (let i = 0; i < 100 && scene !== 'GC Raid'; i++) {
      scene = (await invoke('obs_scenes')).ok.current;
      if (scene !== 'GC Raid') await sleep(100);
    }
    equal(scene, 'GC Raid', 'OBS switched to the raid scene');
    let back = false;
    for (let i = 0; i < 200 && !back; i++) { back = await bannerShown(); if (!back) await sleep(100); }
    check(back, 'the banner is shown again after its seconds');
  } else {
    console.log(`program_rules: OBS checks skipped: ${real.skipped}`);
  }

  // Within its cooldown the rule does not fire again; by request it runs anyway.
  await twitch.send({ notify: { type: 'channel.raid', id: 'msg-raid-2', event: { from_broadcaster_user_id: '77',
    from_broadcaster_user_login: 'raider', from_broadcaster_user_name: 'Raider', viewers: 60 } } });
  await waitEvent((l) => l.filter((e) => e.payload.kind === 'fired' && e.payload.event === 'raid').length >= 2, 'the second raid');
  equal(await postAction({ type: 'rule', id: 'r_raid' }), { status: 200, text: '{"ok":true}' }, '/action rule');
  const [byRequest] = await posts(1, 'the post of the rule run by request');
  equal(byRequest.content, ' brought  viewers @everyone', 'a request runs with an empty payload (not the second raid)');
  equal(await postAction({ type: 'rule' }), { status: 200, text: '{"ok":false,"error":"rule action needs an id"}' }, '/action error');
  equal(await postAction({ type: 'nope' }), { status: 200, text: '{"ok":false,"error":"unknown action type: nope"}' },
    '/action unknown type');
  const foreign = await postAction({ type: 'mute' }, 'https://evil.example');
  equal(foreign.status, 403, 'a page of another site cannot run an action');
  equal((await invoke('get_rules')).ok.rules.length, 2, 'get_rules still answers');
  const lists = await new Promise((resolve, reject) => {
    request(`${kHub}/lists`, (res) => { let t = ''; res.on('data', (d) => { t += d; }); res.on('end', () => resolve(JSON.parse(t))); })
      .on('error', reject).end();
  });
  equal(lists.rules, [{ id: 'r_raid', name: 'Big raid' }, { id: 'r_huge', name: 'Huge raid' }], '/lists rules');
  passed = true;
} finally {
  await session.close(passed);
  await twitch.close();
  await webhook.close();
  if (obs) obs.close();
  if (!real.skipped) real.stop();
  rmSync(scratch, { recursive: true, force: true });
}
console.log('program_rules: ok');
