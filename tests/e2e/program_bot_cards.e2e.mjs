// The chat bot and points-economy cards of the real program's dashboard, with the real bot on loopback stand-ins
// for Twitch (sign-in and Helix over HTTP, chat as IRC over a WebSocket with TLS and the test's own CA): the bot card
// saves into the command set and keeps the other cards' sections, starts the bot and follows its events; a viewer's
// bet reaches the prediction card's live pots through the hub and stays taken when the prediction is cleared or the
// bot stops; the giveaway card collects the bot's relayed entries and draws a winner, highlight and poll frames reach
// the hub; the section cards save through the real commands; the bot stops from its button. Runs in a network namespace of its own, so the hub's port 4747 is this program's.
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { check, equal, fail, kStuckMs } from './lib/check.mjs';
import { inOwnNetwork } from './lib/own_network.mjs';
import { startPeer } from './lib/peer.mjs';
import { openProgram } from './lib/program_session.mjs';
import { makeTestCa } from './lib/test_ca.mjs';

inOwnNetwork();

const pkiDir = mkdtempSync(join(tmpdir(), 'gc-bot-cards-pki-'));
const pki = makeTestCa(pkiDir);
const twitch = await startPeer('twitch_peer.mjs', {
  user: { id: '4242', login: 'streamer', display_name: 'Streamer' }, access_tokens: ['tok-1'],
});
const irc = await startPeer('twitch_irc_peer.mjs', {}, { args: ['--tls-cert', pki.cert, '--tls-key', pki.key] });
const session = await openProgram('bot-cards-e2e', {
  endpoints: { twitch_oauth: twitch.origin(), twitch_helix: twitch.origin(), twitch_chat: `wss://localhost:${irc.port}` },
  env: { GLOWCAST_CA_FILE: pki.ca },
  prepare: ({ root }) => {
    mkdirSync(join(root, 'imported'), { recursive: true });
    writeFileSync(join(root, 'gc-auth.json'), JSON.stringify({ access_token: 'tok-1', refresh_token: 'ref-1' }));
    writeFileSync(join(root, 'imported', 'commands.json'), JSON.stringify({
      enabled: true, prefix: '!',
      commands: [{ trigger: 'hello', aliases: [], response: 'Hi {user}!', cooldown: 0 }],
      loyalty: { enabled: true, name: 'gems', per_interval: 10, interval_min: 10, claim_command: '!gems' },
      predictions: { enabled: true, bet_command: '!bet' },
    }));
    writeFileSync(join(root, 'imported', 'points.json'), JSON.stringify({ users: { viewer: { name: 'Viewer', points: 500 } } }));
  },
});
const page = session.dashboard;
const commandsFile = () => JSON.parse(readFileSync(join(session.root, 'imported', 'commands.json'), 'utf8'));
const text = (sel) => page.locator(sel).first().textContent();
const waitText = (sel, want, ms = kStuckMs) => page.waitForFunction(([s, w]) => {
  const el = document.querySelector(s);
  return el && el.textContent === w;
}, [sel, want], { timeout: ms }).catch(async () => { fail(`${sel}: "${await text(sel)}", not "${want}"`); });
const enabled = (sel) => page.waitForFunction((s) => !document.querySelector(s).disabled, sel, { timeout: kStuckMs });
const feedHas = (line) => page.waitForFunction((l) => [...document.querySelectorAll('#feed .line .text')]
  .some((e) => e.textContent === l), line, { timeout: kStuckMs });
let seq = 0;
const say = (user, line) => {
  const login = user.toLowerCase();
  irc.send(JSON.stringify({ send: `@badges=;display-name=${user};id=m-${++seq};user-id=uid-${login} ` +
    `:${login}!${login}@${login}.tmi.twitch.tv PRIVMSG #streamer :${line}` }));
};
const botSaid = (line) => irc.waitFor((e) => e.event === 'line' && e.line === `PRIVMSG #streamer :${line}`, `"${line}"`);
let passed = false;
try {
  await page.click('.rnav[data-tab="chat"]');
  await enabled('#bot-save');
  equal(await page.locator('#bot-cmds .trigger').evaluateAll((e) => e.map((x) => x.value)), ['hello'], 'loaded commands');

  // A new command typed with its prefix; the save keeps the loyalty section as stored.
  await page.click('#bot-add-cmd');
  const row = page.locator('#bot-cmds .cmd-row').nth(1);
  await row.locator('.trigger').fill('!discord');
  await row.locator('.reply').fill('join us at example.invalid');
  await page.click('#bot-save');
  await waitText('#cmd-status', 'saved 2 commands ✓');
  const saved = commandsFile();
  equal(saved.commands.map((c) => [c.trigger, c.cooldown]), [['hello', 5], ['discord', 5]], 'saved commands');
  equal(saved.loyalty.name, 'gems', 'the loyalty section kept');

  // No client id (the go-live card's field emptied): the back end's refusal stays readable; with one the bot starts
  // (after saving) and joins.
  await page.evaluate(() => { document.getElementById('client-id').value = ''; });
  await page.click('#bot-toggle');
  await waitText('#bot-status', 'enter your Twitch Client ID first');
  equal(await text('#bot-toggle'), 'Start bot', 'still stopped');
  await page.evaluate(() => { document.getElementById('client-id').value = ' my-client '; });
  await page.click('#bot-toggle');
  await irc.waitFor((e) => e.event === 'joined' && e.channel === 'streamer', 'JOIN');
  await waitText('#bot-status', 'live as streamer');
  await waitText('#bot-toggle', 'Stop bot');
  say('Viewer', '!discord');
  await botSaid('join us at example.invalid');
  await feedHas('bot answered !discord');

  // Loyalty and the store save through the real commands; the bot reads them.
  await enabled('#ly-save');
  equal(await page.inputValue('#ly-name'), 'gems', 'loaded loyalty');
  await page.fill('#ly-per', '0');
  await page.click('#ly-save');
  await waitText('#ly-status', 'saved — the bot picks it up live.');
  equal(commandsFile().loyalty.per_interval, 10, 'per interval 0 saved as 10');
  await page.click('#st-add');
  await page.locator('#st-items .store-row input').first().fill('!airhorn');
  await page.click('#st-save');
  await waitText('#st-status', 'saved 1 item ✓');
  equal(commandsFile().store.map((i) => i.command), ['airhorn'], 'store item');

  // A prediction opened from the card; a viewer's bet comes back as live pots.
  await enabled('#pr-save');
  check(await page.isChecked('#pr-enabled'), 'loaded prediction settings');
  await page.fill('#pr-question', 'Win this round?');
  const outs = page.locator('#pr-outcomes input');
  await outs.nth(0).fill('Yes');
  await outs.nth(1).fill('No');
  await page.click('#pr-open');
  await waitText('#pr-status', 'open — viewers are betting.');
  await session.waitFrame((l) => l.find((f) => f.t === 'prediction' && f.action === 'open'), 'the open frame');
  await botSaid('🔮 PREDICTION: Win this round? — !bet 1 = Yes · !bet 2 = No');
  say('Viewer', '!bet 1 50');
  await page.waitForFunction(() => document.querySelector('#pr-pots .hint')?.textContent === '50 pts · 1 bettors', null,
    { timeout: kStuckMs });
  equal(await page.locator('#pr-pots .pct').allTextContents(), ['100%', '0%'], 'pot shares');
  await page.click('#pr-lock');
  await waitText('#pr-status', 'betting locked.');
  await page.locator('#pr-resolve-btns button').first().click();
  await waitText('#pr-status', 'resolved — "Yes" won.');
  await botSaid('🏆 "Yes" wins! 50 points paid out → Viewer (+50)');

  // A stake stays taken when the prediction is cleared: the bot's own answer tells the balance.
  const predictionFrames = (action, n) => session.waitFrame(
    (l, [a, k]) => l.filter((f) => f.t === 'prediction' && f.action === a).length >= k, `${n} "${action}" frames`,
    [action, n]);
  await page.click('#pr-open');
  await predictionFrames('open', 2);
  say('Viewer', '!bet 1 50');
  await botSaid('✅ Viewer bet 50 gems on "Yes" (total 50).');
  await page.click('#pr-clear');
  await predictionFrames('clear', 1);
  say('Viewer', '!gems');
  await botSaid('Viewer, you have 450 gems. 💰');
  // One more stake is open when the bot stops (below): it is not given back either.
  await page.click('#pr-open');
  await predictionFrames('open', 3);
  say('Viewer', '!bet 2 50');
  await botSaid('✅ Viewer bet 50 gems on "No" (total 50).');

  // Highlight and poll reach the hub.
  await page.fill('#hl-text', 'what a play');
  await page.click('#hl-show');
  await waitText('#hl-status', 'shown on stream');
  const hl = await session.waitFrame((l) => l.find((f) => f.t === 'highlight' && f.text === 'what a play'), 'highlight frame');
  equal([hl.seconds, hl.accent], [12, '#22d3a0'], 'highlight frame');
  await page.fill('#poll-question', 'Next map?');
  await page.click('#poll-start');
  await waitText('#poll-status', 'poll live — viewers vote in chat');
  const poll = await session.waitFrame((l) => l.find((f) => f.t === 'poll'), 'poll frame');
  equal([poll.action, poll.question, poll.options], ['start', 'Next map?', ['Yes', 'No']], 'poll frame');

  // Giveaway: opened from the overlays page, the bot relays entries, one per viewer.
  await page.click('.rnav[data-tab="overlays"]');
  await enabled('#gv-open');
  await page.fill('#gv-keyword', '!Join');
  await page.click('#gv-open');
  await waitText('#gv-status', 'open — type !join in chat to enter');
  equal(JSON.parse(readFileSync(join(session.root, 'imported', 'giveaway.json'), 'utf8')).open, true, 'stored open');
  // The bot notices the giveaway when it next reads its file: the viewer types until the entry shows.
  for (let i = 0; i < 40 && (await text('#gv-count')) !== 'Entries: 1'; i++) {
    say(i % 2 ? 'Viewer' : 'VIEWER', '!JOIN me');
    await page.waitForFunction(() => document.getElementById('gv-count').textContent === 'Entries: 1', null,
      { timeout: 1000 }).catch(() => {});
  }
  equal(await text('#gv-count'), 'Entries: 1', 'one entry for one viewer');
  await page.click('#gv-draw');
  await page.waitForFunction(() => /^🎉 winner: viewer$/i.test(document.getElementById('gv-status').textContent), null,
    { timeout: kStuckMs });
  await session.waitFrame((l) => l.find((f) => f.t === 'giveaway' && f.action === 'winner'), 'winner frame');

  // Stop from the card.
  await page.click('.rnav[data-tab="chat"]');
  await page.click('#bot-toggle');
  await waitText('#bot-status', 'off');
  await waitText('#bot-toggle', 'Start bot');
  await feedHas('chat bot stopped');
  check(await session.invoke('bot_running').then((r) => r.ok === false), 'bot stopped');
  equal(JSON.parse(readFileSync(join(session.root, 'imported', 'points.json'), 'utf8')).users.viewer.points, 400,
    'the open stake stays taken after the stop');
  passed = true;
} finally {
  await session.close(passed);
  await twitch.close();
  await irc.close();
  rmSync(pkiDir, { recursive: true, force: true });
}
console.log('program_bot_cards: ok');
