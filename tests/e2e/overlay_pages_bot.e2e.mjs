// The overlay pages that show the chat bot's work, driven through the real bot against the loopback Twitch
// stand-ins (sign-in and Helix over HTTP, chat as IRC over TLS): a prediction opened, bet on by viewers, locked and
// resolved from the dashboard; a song request; a command's panel; the settings panel popped by "!sens"; giveaway
// entries relayed by the bot. Screenshots in <build>/e2e-artefacts/overlay-page-bot-<name>.png.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { equal } from './lib/check.mjs';
import { inOwnNetwork } from './lib/own_network.mjs';
import { checkSeeThrough, openOverlay, screenshotOnChecker, until, untilReceiving } from './lib/overlay_pages.mjs';
import { startPeer } from './lib/peer.mjs';
import { kHub, openProgram } from './lib/program_session.mjs';
import { makeTestCa } from './lib/test_ca.mjs';

inOwnNetwork();

const artefacts = join(process.env.GC_BINARY_DIR, 'e2e-artefacts');
mkdirSync(artefacts, { recursive: true });
const pkiDir = mkdtempSync(join(tmpdir(), 'gc-pages-bot-pki-'));
const pki = makeTestCa(pkiDir);
const twitch = await startPeer('twitch_peer.mjs', {
  user: { id: '4242', login: 'streamer', display_name: 'Streamer' }, access_tokens: ['tok-1'],
}, { args: ['--max-seconds', '900'] });
const irc = await startPeer('twitch_irc_peer.mjs', {}, { args: ['--tls-cert', pki.cert, '--tls-key', pki.key,
  '--max-seconds', '900'] });

const session = await openProgram('overlay-pages-bot', {
  endpoints: { twitch_oauth: twitch.origin(), twitch_helix: twitch.origin(), twitch_chat: `wss://localhost:${irc.port}` },
  env: { GLOWCAST_CA_FILE: pki.ca },
  prepare: ({ root }) => {
    mkdirSync(join(root, 'imported'), { recursive: true });
    writeFileSync(join(root, 'gc-auth.json'), JSON.stringify({ access_token: 'tok-1', refresh_token: 'ref-1' }));
    writeFileSync(join(root, 'imported', 'commands.json'), JSON.stringify({
      enabled: true,
      prefix: '!',
      commands: [
        { trigger: 'setup', response: '', cooldown: 0,
          panel: { title: 'My setup', lines: ['800 DPI · 0.35 in-game', 'Wooting 60HE'], seconds: 600, accent: '#7c5cff' } },
        { trigger: 'sens', response: 'on screen now', cooldown: 0 },
      ],
      loyalty: { enabled: true, name: 'gems', per_interval: 10, interval_min: 10, claim_command: '' },
      predictions: { enabled: true, bet_command: '!bet' },
      song_requests: { enabled: true, command: '!sr' },
    }));
    writeFileSync(join(root, 'imported', 'points.json'), JSON.stringify({ users: {
      ann: { name: 'Ann', points: 1000 }, bo: { name: 'Bo', points: 1000 }, cy: { name: 'Cy', points: 1000 } } }));
  },
});
const { invoke, context } = session;
const ok = async (name, args) => equal(await invoke(name, args), { ok: null }, name);
let seq = 0;
const say = (user, text) => {
  const login = user.toLowerCase();
  irc.send(JSON.stringify({ send: `@badges=;display-name=${user};id=msg-${++seq};user-id=uid-${login} ` +
    `:${login}!${login}@${login}.tmi.twitch.tv PRIVMSG #streamer :${text}` }));
};
const botSaid = (start) => irc.waitFor((e) => e.event === 'line' && e.line.startsWith(`PRIVMSG #streamer :${start}`),
  `the bot saying "${start}"`);
const show = async (page, name) => {
  await checkSeeThrough(page, name);
  await screenshotOnChecker(page, artefacts, `bot-${name}`);
  equal(page.errors, [], `${name}: page errors`);
};

let passed = false;
try {
  await ok('bot_start', { clientId: 'my-client' });
  await irc.waitFor((e) => e.event === 'joined' && e.channel === 'streamer', 'the bot joining');

  // Prediction: opened from the dashboard, bet on in chat, locked, resolved.
  const prediction = await openOverlay(context, kHub, 'prediction.html');
  await untilReceiving(prediction, kHub);
  await ok('prediction_control', { action: 'open', question: 'Do we win this round?', outcomes: ['Yes', 'No'] });
  await until(prediction, () => document.getElementById('card').dataset.state === 'open' &&
    document.getElementById('question').textContent === 'Do we win this round?', 'the prediction opening');
  say('Ann', '!bet 1 300');
  await botSaid('\u2705 Ann bet 300');
  say('Bo', '!bet 2 100');
  await botSaid('\u2705 Bo bet 100');
  say('Cy', '!bet 1 100');
  await botSaid('\u2705 Cy bet 100');
  await until(prediction, () => document.querySelector('#pot b').textContent === '500 gems', 'the pot after three bets');
  const rows = () => prediction.evaluate(() => [...document.querySelectorAll('.out')].map((r) =>
    [r.querySelector('.label .gc-clip').textContent, r.querySelector('.pct').textContent, r.querySelector('.meta').textContent]));
  equal(await rows(), [['Yes', '80%', '400 gems · 2 bettors'], ['No', '20%', '100 gems · 1 bettor']], 'the pots');
  await show(prediction, 'prediction-open');
  await ok('prediction_control', { action: 'lock' });
  await until(prediction, () => document.getElementById('card').dataset.state === 'locked', 'the bets locking');
  await ok('prediction_control', { action: 'resolve', outcome: 0 });
  await until(prediction, () => document.getElementById('card').dataset.state === 'resolved' &&
    document.querySelector('.out.win .label .gc-clip').textContent === 'Yes', 'the result');
  await show(prediction, 'prediction-result');
  // A refreshed browser source reads the bot's prediction file.
  await prediction.reload();
  await until(prediction, () => document.getElementById('card').dataset.state === 'resolved' &&
    document.querySelector('.out.win .label .gc-clip').textContent === 'Yes', 'the result after a refresh');
  await ok('prediction_control', { action: 'clear' });
  await until(prediction, () => document.getElementById('card').dataset.state === 'hidden', 'the prediction cleared');
  await prediction.close();

  // A song request from chat.
  await ok('set_overlay_config', { name: 'songs', config: { video: false } });
  const songs = await openOverlay(context, kHub, 'songs.html');
  await untilReceiving(songs, kHub);
  say('Ann', '!sr https://youtu.be/dQw4w9WgXcQ');
  await until(songs, () => document.getElementById('title').textContent === 'YouTube · dQw4w9WgXcQ' &&
    document.getElementById('by').textContent === 'requested by Ann', 'the requested song');
  await show(songs, 'songs');
  await songs.close();

  // A command's panel, and the settings panel popped by a settings word.
  const panel = await openOverlay(context, kHub, 'panel.html');
  await untilReceiving(panel, kHub);
  say('Bo', '!setup');
  await until(panel, () => document.getElementById('title').textContent === 'My setup' &&
    document.querySelectorAll('#lines li').length === 2, 'the command panel');
  await show(panel, 'panel');
  await panel.close();
  await ok('set_overlay_config', { name: 'settings', config: { mode: 'command', popSeconds: 60,
    sens: { dpi: '800', edpi: '280' }, gear: { mouse: 'G Pro X Superlight' } } });
  const settings = await openOverlay(context, kHub, 'settings.html');
  await untilReceiving(settings, kHub);
  equal(await settings.evaluate(() => document.getElementById('card').dataset.state), 'hidden', 'settings before a command');
  say('Cy', '!sens');
  await botSaid('on screen now');
  await until(settings, () => document.getElementById('card').dataset.state === 'shown', 'the settings popping in');
  await show(settings, 'settings');
  await settings.close();

  // Giveaway entries relayed by the bot (no chat feed runs here: the bot's frames alone count).
  const giveaway = await openOverlay(context, kHub, 'giveaway.html');
  await untilReceiving(giveaway, kHub);
  await ok('set_giveaway', { open: true, keyword: '!enter', prize: 'Gift card' });
  await until(giveaway, () => document.getElementById('card').dataset.state === 'open', 'the giveaway opening');
  // The bot re-reads giveaway.json at most once a second; entries before it knows of the giveaway are not relayed.
  for (let i = 0; i < 50; i++) {
    say('Ann', '!enter');
    const entered = await giveaway.waitForFunction(() => document.getElementById('count').textContent === '1', null,
      { timeout: 400 }).then(() => true, () => false);
    if (entered) break;
  }
  say('Bo', '!enter');
  await until(giveaway, () => document.getElementById('count').textContent === '2', 'two entries relayed');
  await show(giveaway, 'giveaway');
  await giveaway.close();

  await ok('bot_stop', {});
  passed = true;
} finally {
  await session.close(passed);
  await twitch.close();
  await irc.close();
  rmSync(pkiDir, { recursive: true, force: true });
}
console.log('overlay_pages_bot: ok');
