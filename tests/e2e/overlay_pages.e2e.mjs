// The packaged overlay pages, served by the real program's hub and shown in Chromium at 1920x1080: each page loads
// its settings, takes the frames the program publishes through its real commands and routes (dashboard commands,
// POST /fire as the Twitch listener posts, POST /chat as the bot posts, chat lines from the loopback Twitch chat
// server), and shows them. Viewer text that looks like markup stays text. A screenshot of every page over a
// checkerboard is kept in <build>/e2e-artefacts/overlay-page-<name>.png.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { alertDesign } from './lib/alert_design.mjs';
import { check, equal } from './lib/check.mjs';
import { inOwnNetwork } from './lib/own_network.mjs';
import { checkDemos, kHeight, kWidth, openOverlay, postChat, postFire, postFrame, runPageCases, until, untilAlertsStreaming,
  untilReceiving } from './lib/overlay_pages.mjs';
import { startPeer } from './lib/peer.mjs';
import { kHub, openProgram } from './lib/program_session.mjs';

inOwnNetwork();

const artefacts = join(process.env.GC_BINARY_DIR, 'e2e-artefacts');
mkdirSync(artefacts, { recursive: true });
const hostile = '<img src=x onerror="window.__pwned=1">';

const twitchChat = await startPeer('twitch_chat_peer.mjs', {}, { args: ['--max-seconds', '900'] });
const session = await openProgram('overlay-pages', {
  endpoints: { twitch_chat: twitchChat.origin('ws') },
  prepare: ({ root }) => {
    mkdirSync(join(root, 'imported', 'overlay-assets'), { recursive: true });
    // A small logo the streamer imported (a 2x2 PNG).
    writeFileSync(join(root, 'imported', 'overlay-assets', 'logo.png'), Buffer.from(
      'iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAYAAABytg0kAAAAFklEQVR4nGP4z8DwHwiZGBgYGBgYGAAjLAP9nLbYVQAAAABJRU5ErkJggg==',
      'base64'));
    // Twenty seconds of silence as the soundboard clip.
    mkdirSync(join(root, 'imported', 'sounds'), { recursive: true });
    const samples = 8000 * 20;
    const wav = Buffer.alloc(44 + samples, 128);
    wav.write('RIFF', 0); wav.writeUInt32LE(36 + samples, 4); wav.write('WAVEfmt ', 8); wav.writeUInt32LE(16, 16);
    wav.writeUInt16LE(1, 20); wav.writeUInt16LE(1, 22); wav.writeUInt32LE(8000, 24); wav.writeUInt32LE(8000, 28);
    wav.writeUInt16LE(1, 32); wav.writeUInt16LE(8, 34); wav.write('data', 36); wav.writeUInt32LE(samples, 40);
    writeFileSync(join(root, 'imported', 'sounds', 'horn.wav'), wav);
  },
});
const { invoke, context } = session;
const ok = async (name, args) => equal(await invoke(name, args), { ok: null }, name);
let seq = 0;
const say = (login, text, tags = '') => twitchChat.send({ privmsg: { login, text,
  tags: `${tags ? tags + ';' : ''}display-name=${login};id=m-${++seq};user-id=u-${login}` } });

// How far the chat column as drawn is from the same column drawn with `style` added to the page's own: the
// largest difference of any channel of any pixel, 0-255.
async function drawnDifference(page, style) {
  await page.waitForFunction(() => document.getAnimations().every((a) => a.playState === 'finished'));
  const clip = await page.evaluate(() => {
    const r = document.getElementById('chat').getBoundingClientRect();
    return { x: Math.max(0, r.x - 60), y: Math.max(0, r.y - 60), width: r.width + 120, height: r.height + 120 };
  });
  const shot = async () => (await page.screenshot({ omitBackground: true, clip })).toString('base64');
  const drawn = await shot();
  const plain = await page.addStyleTag({ content: style });
  const reference = await shot();
  await plain.evaluate((node) => node.remove());
  return page.evaluate(async (pngs) => {
    const pixels = await Promise.all(pngs.map(async (png) => {
      const image = new Image();
      image.src = `data:image/png;base64,${png}`;
      await image.decode();
      const canvas = new OffscreenCanvas(image.width, image.height);
      const g = canvas.getContext('2d');
      g.drawImage(image, 0, 0);
      return g.getImageData(0, 0, image.width, image.height).data;
    }));
    let most = 0;
    for (let i = 0; i < pixels[0].length; i++) most = Math.max(most, Math.abs(pixels[0][i] - pixels[1][i]));
    return most;
  }, [drawn, reference]);
}

// The table's fields are those of runPageCases.
const cases = [
  {
    page: 'chat',
    act: async () => {
      await say('Ann', 'hello chat', 'badges=moderator/1;color=#1E90FF;first-msg=1');
      await say('Bo', hostile, 'color=#000000');
    },
    shows: [['#chat .msg[data-platform="twitch"] .name', 'Ann'], ['#chat .group:last-child .msg:last-child .text', hostile],
      ['#chat .msg:first-child .badge', 'MOD']],
    check: async (page) => {
      equal(await page.evaluate(() => [document.querySelectorAll('#chat img').length, window.__pwned]), [0, null],
        'markup in a chat line stays text');
      // A black name is lifted so it reads on the dark card.
      const colour = await page.evaluate(() => getComputedStyle(document.querySelector('#chat .group:last-child .msg:last-child .name')).color);
      check(colour !== 'rgb(0, 0, 0)', `a black name colour was kept: ${colour}`);
      // Each row's shadow against a plain box-shadow of the row (the first-time rows keep their own).
      const off = await drawnDifference(page, '.msg:not(.first) { box-shadow: 0 10px 28px rgba(0, 0, 0, 0.35); } '
        + '.msg::before, .msg::after { content: none !important; }');
      check(off <= 16, `a row's shadow differs from the same box-shadow on the row by ${off} of 255`);
      // Each row's background against its gradient laid over the padding box and repeated under the border: the same
      // but for the gradient's dithering and an anti-aliased corner pixel or two (a border's worth off is 16).
      const fill = await drawnDifference(page,
        '.msg { background: linear-gradient(180deg, rgba(22, 25, 38, 0.86), rgba(12, 14, 22, 0.86)) !important; }');
      check(fill <= 8, `a row's background differs from its gradient over the padding box by ${fill} of 255`);
    },
    // Twitch's CLEARMSG takes one message off, CLEARCHAT with a user that viewer's lines (a timeout), CLEARCHAT
    // alone every line; a line still waiting to rise in goes too.
    after: async (page) => {
      const texts = () => [...document.querySelectorAll('#chat .msg .text')].map((t) => t.textContent);
      await say('Cy', 'still here');
      await say('Ann', 'one more from Ann');
      await until(page, () => document.querySelectorAll('#chat .msg').length === 4, 'four lines on the overlay');
      await twitchChat.send({ lines: ['@login=bo;room-id=;target-msg-id=m-2;tmi-sent-ts=1642720582342 '
        + ':tmi.twitch.tv CLEARMSG #streamer :gone'] });
      await until(page, (t) => ![...document.querySelectorAll('#chat .msg .text')].some((e) => e.textContent === t),
        'the deleted message gone', hostile);
      await twitchChat.send({ lines: ['@ban-duration=600;room-id=1;target-user-id=u-Ann;tmi-sent-ts=1642719320727 '
        + ':tmi.twitch.tv CLEARCHAT #streamer :ann'] });
      await until(page, () => document.querySelectorAll('#chat .msg').length === 1, 'the timed-out viewer\'s lines gone');
      equal(await page.evaluate(texts), ['still here'], 'only the other viewer\'s line stays');
      await twitchChat.send({ lines: [`@id=m-${++seq};user-id=u-Di;display-name=Di :di!di@di.tmi.twitch.tv PRIVMSG #streamer :late`,
        '@room-id=1;tmi-sent-ts=1642715756806 :tmi.twitch.tv CLEARCHAT #streamer'] });
      await until(page, () => document.querySelectorAll('#chat .msg').length === 0, 'chat cleared');
    },
  },
  {
    page: 'alerts', open: () => openAlerts(),
    // The design picks one of the packaged fonts and stays up for the screenshot.
    before: () => ok('apply_starter_pack', { pack: 'pages', alerts: [alertDesign('f1', 'follow', '{name} just followed!', {
      durationMs: 600000, style: { font: 'Space Grotesk', size: 64, color: '#ffffff', color_secondary: '#22d3a0',
        container_bg: '#151826', extra_color: '' } })] }),
    act: () => ok('fire_alert', { event: 'follow', vars: { name: hostile, __test: 1 } }),
    shows: [['#stage .gc-alert-text', `${hostile} just followed!`]],
    check: async (page) => equal(await page.evaluate(() => document.querySelectorAll('#stage img').length), 0,
      'markup in an alert name stays text'),
  },
  {
    page: 'poll',
    act: async () => {
      await ok('poll_control', { action: 'start', question: 'Which map next?', options: ['Ascent', 'Lotus', 'Sunset'],
        accent: '#7c5cff', id: '1' });
      // One vote per viewer: Cy's second vote and a number out of range do not count.
      await say('Cy', '1');
      await say('Cy', '2');
      await say('Di', '!vote 2');
      await say('Ed', '7');
      await say('Fa', '1');
    },
    shows: [['#question', 'Which map next?'], ['#total', '3 votes in total'], ['#options .opt:nth-child(1) .pct', /^67%2 votes$/],
      ['#options .opt:nth-child(2) .pct', /^33%1 vote$/]],
    then: async (page) => {
      await ok('poll_control', { action: 'end' });
      await until(page, () => document.getElementById('card').dataset.state === 'closed', 'the poll closing');
      equal(await page.evaluate(() => [...document.querySelectorAll('.opt.win .label')].map((e) => e.textContent)),
        ['Ascent'], 'the winning option');
    },
  },
  {
    page: 'highlight',
    act: () => ok('highlight_message', { text: `look at this ${hostile}`, user: 'Gia', platform: 'twitch',
      accent: '#ffb648', seconds: 600 }),
    shows: [['#text', `look at this ${hostile}`], ['#user', 'Gia']],
    check: async (page) => equal(await page.evaluate(() => document.querySelectorAll('#card img').length), 0,
      'markup in a highlight stays text'),
    after: async (page) => {
      await ok('highlight_message', { text: '', clear: true });
      await until(page, () => document.getElementById('card').dataset.state === 'hidden', 'the highlight hiding');
    },
  },
  {
    page: 'counter',
    before: () => ok('set_overlay_config', { name: 'counter', config: { title: 'Deaths', streamLabel: 'This stream',
      allLabel: 'All-time', logo: '/imported/overlay-assets/logo.png', stream: 3, alltime: 41 } }),
    act: () => ok('set_overlay_config', { name: 'counter', config: { stream: 4, alltime: 42 } }),
    shows: [['#title', 'Deaths'], ['#stream .value', '4'], ['#alltime .value', '42'], ['#alltime .label', 'All-time']],
    check: async (page) => equal(await page.evaluate(() => document.getElementById('logo').complete &&
      document.getElementById('logo').naturalWidth), 2, 'the logo from the hub'),
  },
  {
    page: 'uptime',
    before: () => ok('set_overlay_config', { name: 'uptime', config: { label: 'Live for', corner: 'tr',
      startedAt: Date.now() - (3600 + 2 * 60 + 5) * 1000 } }),
    shows: [['#label', 'Live for'], ['#time', /^1:0\d:\d\d$/]],
    then: async (page) => {
      // The stream went offline: the file holds 0 again.
      await ok('set_overlay_config', { name: 'uptime', config: { startedAt: 0 } });
      await until(page, () => document.getElementById('time').textContent === 'Offline', 'uptime showing offline');
      await ok('set_overlay_config', { name: 'uptime', config: { startedAt: Date.now() - 65000 } });
      await until(page, () => /^1:\d\d$/.test(document.getElementById('time').textContent), 'uptime live again');
    },
  },
  {
    page: 'goals',
    before: () => ok('set_overlay_config', { name: 'goals', config: { resetAt: 1, goals: [
      { type: 'follow', label: 'Follower Goal', target: 10, start: 5, accent: '#22d3a0' },
      { type: 'subscription', label: 'Sub Goal', target: 4, start: 1, accent: '#8b5cf6' },
      { type: 'bits', label: 'Bits', target: 1000, start: 0, accent: '#ffb648' }] } }),
    act: async () => {
      await postFire(kHub, 'follow', { name: 'Ha' });
      await postFire(kHub, 'gift_sub', { name: 'Io', amount: 3 });
      await postFire(kHub, 'bits', { name: 'Jo', amount: 250 });
      // A test alert from the dashboard is not support.
      await ok('fire_alert', { event: 'follow', vars: { name: 'Test', __test: 1 } });
      await postFire(kHub, 'follow', { name: 'Ka' });
    },
    shows: [['.goal[data-type="follow"] .figures', '7/ 10'], ['.goal[data-type="subscription"] .figures', '4/ 4'],
      ['.goal[data-type="subscription"] .state', 'Goal reached'], ['.goal[data-type="bits"] .state', '25%']],
    // Each bar's fill, once its move has ended, runs from the bar's start to the goal's share, its rounded end
    // where the fill ends.
    check: async (page) => {
      await page.waitForFunction(() => [...document.querySelectorAll('.gc-bar > i')].every((i) => i.style.transform));
      equal(await page.evaluate(() => {
        for (const a of document.getAnimations()) if (a instanceof CSSTransition) a.finish();
        return [...document.querySelectorAll('.goal')].map((g) => {
          const bar = g.querySelector('.gc-bar').getBoundingClientRect();
          const end = g.querySelector('.gc-bar > i').getBoundingClientRect();
          const fill = g.querySelector('.gc-bar > i > b').getBoundingClientRect();
          return [g.dataset.type, Math.round(fill.left - bar.left), Math.round((fill.width / bar.width) * 100),
            Math.round(end.right - fill.right)];
        });
      }), [['follow', 0, 70, 0], ['subscription', 0, 100, 0], ['bits', 0, 25, 0]], 'each bar filled to its share');
    },
    after: async (page) => {
      await ok('set_overlay_config', { name: 'goals', config: { resetAt: 2 } });
      await until(page, () => document.querySelector('.goal[data-type="follow"] .figures').textContent === '5/ 10',
        'the goal counts reset');
    },
  },
  {
    page: 'chat', name: 'chat-popout', query: '?popout=1', opaque: true,
    act: () => say('Lu', 'the pop-out fills its window'),
    shows: [['#chat .group:last-child .msg:last-child .text', 'the pop-out fills its window']],
    check: async (page) => equal(await page.evaluate(() => getComputedStyle(document.body).backgroundColor),
      'rgb(13, 15, 23)', 'the pop-out has a dark background'),
  },
  {
    page: 'drops',
    act: () => postChat(kHub, { action: 'open', amount: 250, keyword: '!grab', seconds: 600, t: 'drop', unit: 'gems' }),
    shows: [['#title', 'Type !grab'], ['#sub', '250 gems for the fastest in chat'], ['#left', /^(600|599|598)$/]],
    after: async (page) => {
      await postChat(kHub, { action: 'close', t: 'drop', winners: ['Ann', 'Bo'] });
      await until(page, () => document.getElementById('title').textContent === 'Ann, Bo', 'the drop winners');
      await postChat(kHub, { action: 'close', t: 'drop' });
      await until(page, () => document.getElementById('card').dataset.state === 'hidden', 'a drop closed without winners');
    },
  },
  {
    page: 'subathon',
    before: () => ok('set_overlay_config', { name: 'subathon', config: { label: 'Subathon', secPerSub: 300,
      secPerGift: 120, maxHours: 24 } }),
    act: async () => {
      await ok('subathon_control', { action: 'start', seconds: 3600 });
      await postFire(kHub, 'subscription', { name: 'Ann', amount: 1 });
      await postFire(kHub, 'gift_sub', { name: 'Bo', amount: 2 });
    },
    // 60 min + 5 min for the sub + 2 x 2 min for the gifts.
    shows: [['#label', 'Subathon'], ['#clock', /^1:0[89]:\d\d$/], ['#adds .add:first-child', '+4:002 gifted · Bo']],
    after: async (page) => {
      await ok('subathon_control', { action: 'pause', seconds: 0 });
      await until(page, () => document.getElementById('card').dataset.state === 'paused', 'the subathon pausing');
      const paused = await page.evaluate(() => document.getElementById('clock').textContent);
      await ok('subathon_control', { action: 'add', seconds: 60 });
      await until(page, (was) => document.getElementById('clock').textContent !== was, 'a minute added while paused', paused);
      await ok('subathon_control', { action: 'reset', seconds: 0 });
      await until(page, () => document.getElementById('card').dataset.state === 'idle', 'the subathon reset');
    },
  },
  {
    page: 'nowplaying',
    before: () => ok('set_overlay_config', { name: 'nowplaying', config: { style: 'vinyl', corner: 'bl', accent: '#22d3a0' } }),
    act: () => postFrame(kHub, '/fire', { t: 'nowplaying', kind: 'track', source: 'trackglow', title: `Night Drive ${hostile}`,
      artist: 'The Midnight', album: 'Endless Summer', duration_ms: 240000, progress_ms: 60000, is_playing: true,
      art_url: 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAYAAABytg0kAAAAFklEQVR4nGP4z8DwHwiZGBgYGBgYGAAjLAP9nLbYVQAAAABJRU5ErkJggg==' }),
    shows: [['#title', `Night Drive ${hostile}`], ['#artist', 'The Midnight'], ['#source', 'Trackglow']],
    check: async (page) => {
      equal(await page.evaluate(() => [document.querySelectorAll('.info img').length,
        document.getElementById('card').dataset.state]), [0, 'playing'], 'the track as text, playing');
    },
    after: async (page) => {
      await postFrame(kHub, '/fire', { t: 'nowplaying', kind: 'idle', source: 'trackglow' });
      await until(page, () => document.getElementById('card').dataset.state === 'idle', 'the card hiding when idle');
    },
  },
  {
    page: 'sounds',
    before: () => ok('set_sounds', { sounds: [{ id: 's1', name: 'Air horn', file: '/imported/sounds/horn.wav', volume: 50,
      redeem_title: '', hotkey: '' }] }),
    act: () => ok('play_sound', { id: 's1' }),
    shows: [['.toast .name', 'Air horn']],
    check: async (page) => {
      const played = await page.evaluate(() => window.__glowcastSounds.log.find((e) => e.kind === 'play'));
      equal([played.url, played.volume], ['/imported/sounds/horn.wav', 0.4], 'the sound and its volume (master 80 %)');
    },
  },
  {
    page: 'audience',
    before: () => ok('set_overlay_config', { name: 'audience', config: { total: 1284, twitch: 902, youtube: 311, kick: 71 } }),
    act: () => ok('set_overlay_config', { name: 'audience', config: { total: 1290, twitch: 908 } }),
    shows: [['#total', '1,290'], ['.p[data-platform="twitch"] .n', '908'], ['.p[data-platform="kick"] .n', '71']],
  },
  {
    page: 'banner',
    before: () => ok('set_overlay_config', { name: 'banner', config: {
      brand: { name: 'Powered by', sub: 'our partners', logo: '/imported/overlay-assets/logo.png' },
      interval: 600, items: [{ name: 'Nebula Energy', tag: 'code GLOW for 10% off', accent: '#a855f7', glow: '#c98bff',
        logo: '/imported/overlay-assets/logo.png' }, { name: 'Orbit Peripherals', tag: '', accent: '#5b9dff', glow: '#8fc0ff', logo: '' }] } }),
    shows: [['#brand-name', 'Powered by'], ['.item.on .name', 'Nebula Energy']],
    then: async (page) => {
      await ok('set_overlay_config', { name: 'banner', config: { items: [{ name: 'Solo Sponsor', tag: 'thanks!', accent: '#22d3a0' }] } });
      await until(page, () => document.querySelector('.item.on .name')?.textContent === 'Solo Sponsor', 'the banner following its settings');
    },
  },
  {
    page: 'labels',
    before: () => ok('set_overlay_config', { name: 'labels', config: { accent: '#22d3a0', resetAt: 5, items: [
      { type: 'latest_follow' }, { type: 'latest_sub' }, { type: 'top_gifter' }, { type: 'latest_tip' }] } }),
    act: async () => {
      await postFire(kHub, 'follow', { name: 'Ann' });
      await postFire(kHub, 'subscription', { name: 'Bo', amount: 1 });
      await postFire(kHub, 'gift_sub', { name: 'Cy', amount: 5 });
      await postFire(kHub, 'gift_sub', { name: 'Di', amount: 2 });
      await postFire(kHub, 'tip', { name: 'Ed', amount: 12.5, currency: 'USD' });
    },
    shows: [['[data-type="latest_follow"] .value', 'Ann'], ['[data-type="latest_sub"] .value', 'Bo'],
      ['[data-type="top_gifter"] .value', 'Cy5 gifts'], ['[data-type="latest_tip"] .value', 'Ed$12.50']],
    // An alert draws again only the label it changed, and that one rises in.
    then: async (page) => {
      await page.evaluate(() => { window.__values = [...document.querySelectorAll('#strip .value')]; });
      await postFire(kHub, 'follow', { name: 'Fay' });
      await until(page, () => document.querySelector('[data-type="latest_follow"] .value').textContent === 'Fay',
        'the next follower');
      equal(await page.evaluate(() => [[...document.querySelectorAll('#strip .value')].map((v, i) => v === window.__values[i]),
        document.querySelector('[data-type="latest_follow"] .value').getAnimations().map((a) => a.animationName)]),
      [[false, true, true, true], ['gc-rise']], 'a follow redraws the latest follower alone');
    },
    after: async (page) => {
      await ok('set_overlay_config', { name: 'labels', config: { items: [{ type: 'latest_follow' }] } });
      await until(page, () => document.querySelectorAll('#strip .label').length === 1, 'the labels following the ticked boxes');
      await ok('set_overlay_config', { name: 'labels', config: { resetAt: 6, items: [{ type: 'latest_follow' }, { type: 'latest_tip' }] } });
      await until(page, () => document.querySelector('[data-type="latest_follow"] .value').textContent === '—', 'the labels reset');
    },
  },
  {
    page: 'social',
    before: () => ok('set_overlay_config', { name: 'social', config: { brand: 'glowcast', mode: 'all', accent: '#22d3a0',
      items: [{ platform: 'twitch', handle: 'glowcast' }, { platform: 'x', handle: '@glowcast' },
        { platform: 'discord', handle: 'https://discord.gg/glow' }] } }),
    shows: [['#brand', 'glowcast'], ['.h:nth-child(3) .t', 'discord.gg/glow']],
    after: async (page) => {
      await ok('set_overlay_config', { name: 'social', config: { mode: 'cycle', interval: 2 } });
      await until(page, () => document.getElementById('handles').className === 'cycle' &&
        document.querySelectorAll('.h.on').length === 1, 'one handle at a time');
    },
  },
  {
    page: 'cam',
    before: () => ok('set_overlay_config', { name: 'cam', config: { name: 'Nova', sub: 'LIVE', style: 'cyber',
      accent: '#38bdf8', accent2: '#f472b6', radius: 24, border: 6, ticks: true, live: true } }),
    shows: [['#name', 'Nova'], ['#sub', 'LIVE']],
    check: async (page) => equal(await page.evaluate(() => [getComputedStyle(document.getElementById('edge')).paddingTop,
      document.getElementById('frame').className]), ['6px', 'ticks live'], 'border width, ticks and live dot'),
  },
  {
    page: 'chest-counter',
    before: () => ok('set_overlay_config', { name: 'chest-counter', config: { title: '', subtitle: 'Pirate token hunt',
      stream: 3, alltime: 57 } }),
    act: () => ok('set_overlay_config', { name: 'chest-counter', config: { stream: 4, alltime: 58 } }),
    shows: [['#title', 'Treasure run'], ['#stream .value', '4'], ['#alltime .value', '58']],
  },
  {
    page: 'giveaway',
    act: async () => {
      await ok('set_giveaway', { open: true, keyword: '!enter', prize: 'Mechanical keyboard' });
      await say('Ann', '!enter');
      await say('Bo', '!ENTER please');
      await say('Ann', '!enter');
      await say('Cy', 'enter');
    },
    shows: [['#prize', 'Mechanical keyboard'], ['#count', '2'], ['#join .kw', '!enter']],
    then: async (page) => {
      const winner = await invoke('giveaway_draw', { entrants: ['Ann', 'Bo'] });
      check(['Ann', 'Bo'].includes(winner.ok), `giveaway_draw: ${JSON.stringify(winner)}`);
      await until(page, (w) => document.querySelector('#winner .name').textContent === w, 'the winner shown', winner.ok);
    },
    after: async (page) => {
      equal(await invoke('giveaway_clear', {}), { ok: null }, 'giveaway_clear');
      await until(page, () => document.getElementById('card').dataset.state === 'hidden', 'the giveaway cleared');
    },
  },
  {
    page: 'settings',
    before: () => ok('set_overlay_config', { name: 'settings', config: { title: 'My Settings', mode: 'command', popSeconds: 60,
      sens: { dpi: '800', mouse: '6.5', ads: '', scope: '', edpi: '52' }, gear: { mouse: 'G Pro X Superlight', keyboard: 'Wooting 60HE',
        monitor: '', headset: '' }, graphics: { fps: '240', res: '1920×1080', display: 'Fullscreen', vsync: 'Off' } } }),
    act: async () => ok('pop_settings_overlay', {}),
    shows: [['#title', 'My Settings'], ['.group:first-child .row:first-child .v', '800'], ['#card', /Wooting 60HE/]],
    then: async (page) => {
      equal(await page.evaluate(() => [document.getElementById('card').dataset.state,
        [...document.querySelectorAll('.group h2')].map((h) => h.textContent)]), ['shown', ['Sensitivity', 'Gear', 'Graphics']],
      'the settings popped in');
    },
  },
  {
    page: 'panel',
    act: () => postChat(kHub, { accent: '#7c5cff', lines: ['800 DPI · 0.35 in-game', hostile], seconds: 600, t: 'panel',
      title: 'My setup' }),
    shows: [['#title', 'My setup'], ['#lines li:nth-child(2)', hostile]],
    check: async (page) => equal(await page.evaluate(() => document.querySelectorAll('#lines img').length), 0,
      'markup in a panel line stays text'),
  },
  {
    page: 'songs',
    before: () => ok('set_overlay_config', { name: 'songs', config: { video: false } }),
    act: async () => {
      await postChat(kHub, { action: 'add', by: 'Ann', id: 'dQw4w9WgXcQ', t: 'song' });
      await postChat(kHub, { action: 'add', by: 'Bo', id: '<b>nope</b>', t: 'song' });
      await postChat(kHub, { action: 'add', by: 'Bo', id: 'aaaaaaaaaaa', t: 'song' });
    },
    shows: [['#title', 'YouTube · dQw4w9WgXcQ'], ['#by', 'requested by Ann'], ['#next .item .who', 'Bo']],
    then: async (page) => {
      await session.waitFrame((l) => l.find((f) => f.t === 'songqueue' && f.items.length === 1),
        'the page publishing its queue');
      const queue = (await session.hubFrames()).filter((f) => f.t === 'songqueue').pop();
      equal(queue, { t: 'songqueue', current: { by: 'Ann', id: 'dQw4w9WgXcQ', title: '' },
        items: [{ by: 'Bo', id: 'aaaaaaaaaaa', title: '' }] }, 'songqueue frame');
      // What a page publishes reaches the hub in the order it was published, even in a burst.
      await page.evaluate(() => { for (let n = 0; n < 20; n++) Glow.publish({ t: 'publishorder', n }); });
      const order = await session.waitFrame((l) => {
        const got = l.filter((f) => f.t === 'publishorder').map((f) => f.n);
        return got.length === 20 && got;
      }, 'the burst of published frames');
      equal(order, [...Array(20).keys()], 'published frames in order');
    },
    after: async (page) => {
      await ok('song_control', { action: 'skip' });
      await until(page, () => document.getElementById('title').textContent === 'YouTube · aaaaaaaaaaa', 'the next song after a skip');
      await ok('song_control', { action: 'clear' });
      await until(page, () => document.getElementById('card').dataset.state === 'empty', 'the queue cleared');
    },
  },
];

let passed = false;
try {
  await ok('chat_start', { platform: 'twitch', channel: 'streamer' });
  await twitchChat.waitFor('joined', 'the chat feed joining');
  await runPageCases(context, kHub, artefacts, cases);
  await checkDemos(context, kHub, ['chat', 'poll', 'prediction', 'giveaway', 'highlight', 'songs', 'drops', 'goals', 'counter',
    'chest-counter', 'subathon', 'uptime', 'nowplaying', 'sounds', 'audience', 'banner', 'labels', 'social', 'cam',
    'panel', 'settings']);

  // Reduced motion, from the system setting or ?motion=0: animations are cut short.
  for (const [query, media] of [['', 'reduce'], ['?motion=0', 'no-preference']]) {
    const page = await context.newPage();
    await page.emulateMedia({ reducedMotion: media });
    await page.goto(`${kHub}/overlay/poll.html${query}${query ? '&' : '?'}demo=1`);
    await until(page, () => window.__glowcastPage && window.__glowcastPage.connected, 'the poll page opening');
    equal(await page.evaluate(() => [document.documentElement.classList.contains('gc-still'),
      getComputedStyle(document.querySelector('.gc-dot')).animationDuration]), [true, '0.001s'],
    `reduced motion (${media}${query})`);
    await page.close();
  }
  const calm = await context.newPage();
  await calm.emulateMedia({ reducedMotion: 'no-preference' });
  await calm.goto(`${kHub}/overlay/poll.html?demo=1`);
  equal(await calm.evaluate(() => document.documentElement.classList.contains('gc-still')), false, 'motion by default');
  await calm.close();

  // Each packaged page names the kinds it reads: chat (written with sorted keys) reaches the chat page, and a page
  // that shows no chat never wakes for it. The probe after the chat lines reaches both, so both have had their chance.
  const chatPage = await openOverlay(context, kHub, 'chat.html');
  const counterPage = await openOverlay(context, kHub, 'counter.html');
  await untilReceiving(chatPage, kHub);
  await untilReceiving(counterPage, kHub);
  const framesOf = (p) => p.evaluate(() => window.__glowcastPage.frames);
  const before = [await framesOf(chatPage), await framesOf(counterPage)];
  for (let i = 0; i < 5; i++) await postChat(kHub, { platform: 'twitch', t: 'chat', text: `line ${i}`, user: 'Ann' });
  await postChat(kHub, { probe: 'after the chat' });
  await counterPage.waitForFunction((n) => window.__glowcastPage.frames > n, before[1]);
  await chatPage.waitForFunction((n) => window.__glowcastPage.frames >= n + 6, before[0]);
  equal([await framesOf(chatPage) - before[0], await framesOf(counterPage) - before[1]], [6, 1],
    'frames each page took: the chat page its chat, the counter page only the probe');
  await chatPage.close();
  await counterPage.close();
  passed = true;
} finally {
  await session.close(passed);
  await twitchChat.close();
}

// The alert player is the packaged overlay.js (its own log tells when it is listening).
async function openAlerts() {
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(String(e)));
  await page.setViewportSize({ width: kWidth, height: kHeight });
  equal((await page.goto(`${kHub}/overlay/alerts.html`)).status(), 200, 'alerts.html status');
  await until(page, () => window.__glowcastOverlay &&
    window.__glowcastOverlay.log.some((e) => e.kind === 'connected') && window.__glowcastOverlay.state.designs.length > 0,
  'the alerts page with its designs');
  // The page's own note of a frame, not the hub's count of streams (a page closed before may still be in that count).
  await untilAlertsStreaming(page, kHub);
  return page;
}
console.log('overlay_pages: ok');
