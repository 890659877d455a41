// The break-screen cards of the overlays page (scene screens, loading slideshow, arcade showcase, subathon timer) in
// Chromium on a scripted bridge: what each button and field sends, the countdown's end time on the page's own clock,
// the number rules (seconds per image, subathon seconds), the showcase address, media picks, and the "not loaded"
// state that keeps saves off. Screenshots with data and in the error state are kept.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';

import { check, equal } from './lib/check.mjs';
import { sectionBrowser } from './lib/chromium.mjs';
import { cardShots, keyboardCheck, openCards, runSections } from './lib/cards.mjs';
import { serveUi } from './lib/dashboard.mjs';

const sourceDir = process.env.GC_SOURCE_DIR;
const binaryDir = process.env.GC_BINARY_DIR;
if (!sourceDir || !binaryDir) throw new Error('GC_SOURCE_DIR and GC_BINARY_DIR must be set');
const artefacts = join(binaryDir, 'e2e-artifacts');
mkdirSync(artefacts, { recursive: true });

const { server, url } = await serveUi(sourceDir);
const context = await sectionBrowser();
const allCalls = [];
const sections = [];
const section = (name, fn) => sections.push({ name, fn });
const open = (opts) => openCards(context, url, allCalls, { tab: 'overlays', ...opts });

const kScene = { heading: '', subheading: 'Back after this match', countdownLabel: 'Live in', accent: '#ff4d5e',
  bg: '#101010', logo: '/imported/overlay-assets/me.png', socials: [{ icon: 'kick', handle: 'novaplays' }],
  music: 'C:\\Users\\nova\\Music\\lofi loop.mp3', musicVolume: 35, video: '', videoLoop: false, videoVolume: 80,
  videoMuted: true, countdownTo: 1900000000000 };
const kConfigs = {
  scene: kScene,
  loading: { brb: 'AFK', load: '', accent: '#ffb648', seconds: 12, grain: false, grade: 40, music: '', musicVolume: 20 },
  pixelcatapult: { accent: '#7c5cff', power: 30, gravity: 0.5, flaps: 2, flapPower: 10.5 },
  subathon: { label: 'Nova-thon', secPerSub: 600, secPerGift: '', maxHours: null, endedText: 'GG', includeFollows: true },
};
const configAnswers = (configs) => ({ arg: 'name', per: { ...Object.fromEntries(Object.entries(configs)
  .map(([k, v]) => [k, { ok: v }])), '*': { ok: {} } } });
const kAnswers = {
  overlay_url: { arg: 'name', per: { pixelcatapult: { ok: 'http://127.0.0.1:4747/overlay/pixelcatapult.html' },
    '*': { ok: 'http://127.0.0.1:4747/overlay/x.html' } } },
  get_overlay_config: configAnswers(kConfigs),
  set_overlay_config: { ok: null },
  import_overlay_asset: { ok: '/imported/overlay-assets/logo.png' },
  pick_alert_media: { arg: 'kind', per: { sound: { ok: { kind: 'sound', path: '/home/nova/Music/chill.ogg' } },
    video: { ok: { kind: 'video', path: '/home/nova/Videos/intro.webm' } } } },
  loading_scan: { ok: { count: 7 } },
  open_loading_folder: { ok: null },
  pixelcatapult_scan: { ok: { skins: 4, backgrounds: 1 } },
  open_pixelcatapult_folder: { ok: null },
  subathon_control: { ok: null },
  open_external: { ok: null },
  get_giveaway: { ok: { open: false, keyword: '!enter', prize: '' } },
};
const saves = async (d, name) => (await d.calls('set_overlay_config')).filter((c) => c.args.name === name)
  .map((c) => c.args.config);
const waitSaves = (d, name, n) => d.until(async () => (await saves(d, name)).length === n, `${n} saves of ${name}`);
const untilText = (d, sel, want) => d.until(async () => (await d.text(sel)) === want, `${sel} reads "${want}"`);
const untilToast = (d, want) => d.until(async () => (await d.toasts()).includes(want), `toast "${want}"`);

section('scene: load, presets and waiting, save without the countdown, countdown end on the page clock', async () => {
  const d = await open({ answers: kAnswers, clock: true });
  const p = d.page;
  await d.until(async () => !(await p.locator('#sc-save').isDisabled()), 'scene loaded');
  equal([await p.inputValue('#sc-heading'), await p.inputValue('#sc-sub'), await p.inputValue('#sc-count-label')],
    ['', 'Back after this match', 'Live in'], 'a stored empty heading stays empty');
  equal([await d.text('#sc-music-name'), await d.text('#sc-video-name'), await d.text('#sc-logo'),
    await d.text('#sc-music-vol-val'), await d.text('#sc-video-vol-val')],
  ['lofi loop.mp3', 'animated scene', 'Logo set ✓', '35%', '80%'], 'media names and slider values');
  const base = { heading: '', subheading: 'Back after this match', countdownLabel: 'Live in', accent: '#ff4d5e',
    bg: '#101010', logo: '/imported/overlay-assets/me.png', socials: [{ icon: 'kick', handle: 'novaplays' }],
    music: kScene.music, musicVolume: 35, video: '', videoLoop: false, videoVolume: 80, videoMuted: true };

  // A blank handle is not saved; the save carries no countdown, so a running one stays.
  await p.click('#sc-social-add');
  await p.click('#sc-save');
  await waitSaves(d, 'scene', 1);
  equal((await saves(d, 'scene'))[0], base, 'Save scene: the base object alone');
  await untilText(d, '#sc-status', 'saved — live in OBS');
  await untilToast(d, 'Scene saved');

  await p.clock.pauseAt(Date.now() + 60000);
  const now = await p.evaluate(() => Date.now());
  for (const [typed, countdownTo, statusText, toastText] of [
    ['10', now + 600000, 'counting down 10 min — live in OBS', 'Countdown started (10 min)'],
    ['0', 0, 'no countdown set', 'Countdown cleared'],
    ['', 0, 'no countdown set', 'Countdown cleared'],
    ['-4', 0, 'no countdown set', 'Countdown cleared']]) {
    const before = (await saves(d, 'scene')).length;
    await p.fill('#sc-minutes', typed);
    await p.click('#sc-count-start');
    await waitSaves(d, 'scene', before + 1);
    equal((await saves(d, 'scene')).at(-1), { ...base, countdownTo }, `Start countdown with "${typed}"`);
    await untilText(d, '#sc-status', statusText);
    await untilToast(d, toastText);
  }
  await p.click('#sc-count-clear');
  await waitSaves(d, 'scene', 6);
  equal((await saves(d, 'scene'))[5], { countdownTo: 0 }, 'Clear sends the countdown alone');
  await untilText(d, '#sc-status', 'countdown cleared');

  await p.click('#sc-preset-brb');
  await waitSaves(d, 'scene', 7);
  equal((await saves(d, 'scene'))[6], { ...base, heading: 'Be Right Back', subheading: 'Grabbing a drink — back in a moment.',
    countdownLabel: 'Back in', countdownTo: 0 }, 'a preset fills the texts and saves at once');
  await untilText(d, '#sc-status', 'Be Right Back applied — live in Preview and OBS');
  await untilToast(d, 'Be Right Back ready');
  await p.fill('#sc-minutes', '15');
  await p.click('#sc-waiting');
  await waitSaves(d, 'scene', 8);
  equal((await saves(d, 'scene'))[7], { ...base, heading: 'Waiting for Next Game',
    subheading: 'Reset, hydrate, and get ready for the next one.', countdownLabel: '', countdownTo: 0 }, 'waiting screen');
  equal(await p.inputValue('#sc-minutes'), '0', 'the waiting screen sets the minutes to 0');
  await untilText(d, '#sc-status', 'Waiting screen updated — switch to your OBS break scene');

  await p.evaluate(() => { window.__mock.answers.set_overlay_config = { err: 'write overlays/scene.json: disk full' }; });
  await p.click('#sc-preset-ending');
  await untilText(d, '#sc-status', 'write overlays/scene.json: disk full');
  await untilToast(d, "Couldn't apply scene preset");
  await p.click('#sc-waiting');
  await untilToast(d, "Couldn't update waiting screen");
  await p.clock.resume();
  await d.done();
});

section('scene: socials, music, video and logo stay in the page until a save', async () => {
  const d = await open({ answers: { ...kAnswers, get_overlay_config: configAnswers({}) } });
  const p = d.page;
  await d.until(async () => !(await p.locator('#sc-save').isDisabled()), 'scene loaded');
  equal([await p.inputValue('#sc-count-label'), await d.text('#sc-music-name'), await d.text('#sc-video-name')],
    ['Starting in', 'none', 'animated scene'], 'page defaults with nothing stored');
  await p.click('#sc-social-add');
  await p.click('#sc-social-add');
  await p.click('#sc-social-add');
  const row = (i) => p.locator('#sc-socials .brk-social').nth(i);
  await row(0).locator('select').selectOption('discord');
  await row(0).locator('input').fill('  nova.gg  ');
  await row(2).locator('input').fill('@nova');
  await row(1).locator('button').click();
  await p.click('#sc-music');
  await untilText(d, '#sc-music-name', 'chill.ogg');
  await p.click('#sc-video');
  await untilText(d, '#sc-video-name', 'intro.webm');
  await p.click('#sc-logo');
  await untilText(d, '#sc-logo', 'Logo set ✓');
  equal(await saves(d, 'scene'), [], 'picks and rows save nothing by themselves');

  // A video pick that answers another kind is ignored; ✕ clears the music.
  await p.evaluate(() => { window.__mock.answers.pick_alert_media = { ok: { kind: 'sound', path: '/x/song.mp3' } }; });
  await p.click('#sc-video');
  await d.settle();
  equal(await d.text('#sc-video-name'), 'intro.webm', 'a non-video answer leaves the video');
  await p.click('#sc-music-clear');
  equal(await d.text('#sc-music-name'), 'none', 'cleared music');
  await p.click('#sc-save');
  await waitSaves(d, 'scene', 1);
  const sent = (await saves(d, 'scene'))[0];
  equal([sent.socials, sent.music, sent.video, sent.logo, sent.musicVolume, sent.videoLoop],
    [[{ icon: 'discord', handle: 'nova.gg' }, { icon: 'twitch', handle: '@nova' }], '', '/home/nova/Videos/intro.webm',
      '/imported/overlay-assets/logo.png', 60, true], 'what the save carries');
  await keyboardCheck(p, '#card-scene');
  await d.done();
});

section('loading: seconds per image clamps, typed pushes wait 300 ms, sliders push on release, scans', async () => {
  const d = await open({ answers: kAnswers, clock: true });
  const p = d.page;
  await d.until(async () => (await p.inputValue('#ld-brb')) === 'AFK', 'loading loaded');
  equal([await p.inputValue('#ld-seconds'), await p.isChecked('#ld-grain'), await d.text('#ld-grade-val'),
    await d.text('#ld-music-vol-val'), await d.text('#ld-music-name'), await p.inputValue('#ld-accent')],
  ['12', false, '40', '20%', 'none', '#ffb648'], 'stored look');
  await untilText(d, '#ld-count', '7 images');
  const look = { brb: 'AFK', load: '', accent: '#ffb648', seconds: 12, grain: false, grade: 40, music: '', musicVolume: 20 };

  for (const [typed, seconds] of [['1', 2], ['90', 60], ['', 8], ['0', 8], ['30', 30]]) {
    const before = (await saves(d, 'loading')).length;
    await p.fill('#ld-seconds', typed);
    await p.dispatchEvent('#ld-seconds', 'change');
    await waitSaves(d, 'loading', before + 1);
    equal((await saves(d, 'loading')).at(-1), { ...look, seconds }, `seconds typed as "${typed}"`);
  }
  await untilText(d, '#ld-status', 'live in OBS ✓');

  await p.clock.pauseAt(Date.now() + 1000);
  await p.focus('#ld-load');
  const before = (await saves(d, 'loading')).length;
  await p.locator('#ld-load').pressSequentially('WAIT');
  await p.clock.runFor(299);
  equal((await saves(d, 'loading')).length, before, 'no push before 300 ms');
  await p.clock.runFor(2);
  await waitSaves(d, 'loading', before + 1);
  equal((await saves(d, 'loading')).at(-1).load, 'WAIT', 'one push with the whole word');

  // Dragging shows the value; the push waits for the release.
  await p.locator('#ld-grade').evaluate((el) => { el.value = '70'; el.dispatchEvent(new Event('input')); });
  equal(await d.text('#ld-grade-val'), '70', 'the grade while dragging');
  equal((await saves(d, 'loading')).length, before + 1, 'no push while dragging');
  await p.dispatchEvent('#ld-grade', 'change');
  await waitSaves(d, 'loading', before + 2);
  equal((await saves(d, 'loading')).at(-1).grade, 70, 'pushed on release');
  await p.click('#ld-music');
  await waitSaves(d, 'loading', before + 3);
  equal([(await saves(d, 'loading')).at(-1).music, await d.text('#ld-music-name')],
    ['/home/nova/Music/chill.ogg', 'chill.ogg'], 'a picked track pushes at once');
  await p.click('#ld-music-clear');
  await waitSaves(d, 'loading', before + 4);
  equal((await saves(d, 'loading')).at(-1).music, '', 'clearing the track pushes at once');

  await p.evaluate(() => { window.__mock.answers.loading_scan = { ok: { count: 1 } }; });
  await p.click('#ld-rescan');
  await untilText(d, '#ld-count', '1 image');
  await untilToast(d, 'Found 1 image');
  await untilText(d, '#ld-status', 'manifest updated — overlay will refresh');
  await p.click('#ld-folder');
  await d.until(async () => (await d.calls('open_loading_folder')).length === 1, 'folder opened');
  await p.evaluate(() => { window.__mock.answers.set_overlay_config = { err: 'write overlays/loading.json: read-only' }; });
  await p.click('#ld-grain');
  await untilText(d, '#ld-status', 'write overlays/loading.json: read-only');
  await p.clock.resume();
  await keyboardCheck(p, '#card-loading');
  await d.done();
});

section('arcade: game and showcase addresses, tuning pushes 200 ms after the last slider, folders and scans', async () => {
  for (const [answer, showcase] of [
    ['http://127.0.0.1:4747/overlay/pixelcatapult.html', 'http://127.0.0.1:4747/overlay/pixelcatapult.html?mode=showcase'],
    ['http://127.0.0.1:4747/overlay/pixelcatapult.html?ch=nova', 'http://127.0.0.1:4747/overlay/pixelcatapult.html?ch=nova&mode=showcase']]) {
    const d = await open({ answers: { ...kAnswers, overlay_url: { ok: answer } } });
    await untilText(d, '#ov-sc-showcase-url', showcase);
    equal(await d.text('#ov-sc-url'), answer, 'the game address');
    await d.page.click('#ov-sc-showcase-copy');
    await untilToast(d, 'Showcase URL copied');
    equal(await d.page.evaluate(() => window.__mock.clipboard), [showcase], 'copied showcase address');
    await d.page.click('#ov-sc-showcase-open');
    await d.until(async () => (await d.calls('open_external')).length === 1, 'preview');
    equal((await d.calls('open_external'))[0].args, { url: showcase }, 'the preview opens the bare address');
    await d.done();
  }

  const d = await open({ answers: kAnswers, clock: true });
  const p = d.page;
  await d.until(async () => (await d.text('#ac-power-val')) === '30', 'tuning loaded');
  equal([await d.text('#ac-gravity-val'), await d.text('#ac-flaps-val'), await d.text('#ac-flapPower-val'),
    await p.inputValue('#ac-accent')], ['0.50', '2', '10.5', '#7c5cff'], 'label formats');
  await untilText(d, '#ac-counts', '4 skins · 1 background');

  await p.clock.pauseAt(Date.now() + 1000);
  const move = (id, value) => p.locator(id).evaluate((el, v) => { el.value = v; el.dispatchEvent(new Event('input')); }, value);
  await move('#ac-power', '35');
  await p.clock.runFor(150);
  await move('#ac-gravity', '0.3');
  equal(await d.text('#ac-gravity-val'), '0.30', 'the label follows at once');
  await p.clock.runFor(199);
  equal(await saves(d, 'pixelcatapult'), [], 'no push while the sliders move');
  await p.clock.runFor(2);
  await waitSaves(d, 'pixelcatapult', 1);
  equal((await saves(d, 'pixelcatapult'))[0], { accent: '#7c5cff', power: 35, gravity: 0.3, flaps: 2, flapPower: 10.5 },
    'one push with both sliders');
  await p.clock.resume();
  await untilText(d, '#ac-status', 'live in OBS ✓');

  for (const which of ['skins', 'backgrounds', 'music', 'sfx']) await p.click(`#ac-${which}`);
  await d.until(async () => (await d.calls('open_pixelcatapult_folder')).length === 4, 'folders');
  equal((await d.calls('open_pixelcatapult_folder')).map((c) => c.args.which), ['skins', 'backgrounds', 'music', 'sfx'],
    'folder names');
  await p.evaluate(() => { window.__mock.answers.pixelcatapult_scan = { ok: { skins: 1, backgrounds: 0 } }; });
  await p.click('#ac-rescan');
  await untilToast(d, 'Found 1 skin · 0 backgrounds');
  await untilText(d, '#ac-status', 'manifests updated — overlay will refresh');
  await keyboardCheck(p, '#card-arcade');
  await d.done();
});

section('subathon: stored rules, save, start saves first, the control seconds and their fallbacks', async () => {
  const d = await open({ answers: kAnswers });
  const p = d.page;
  await d.until(async () => (await p.inputValue('#sub-label')) === 'Nova-thon', 'rules loaded');
  equal([await p.inputValue('#sub-secPerSub'), await p.inputValue('#sub-secPerGift'), await p.inputValue('#sub-maxHours'),
    await p.inputValue('#sub-ended'), await p.isChecked('#sub-includeFollows')], ['600', '300', '24', 'GG', true],
  'empty and null rules keep the page values');
  await p.fill('#sub-label', '  ');
  await p.fill('#sub-secPer100Bits', '');
  await p.click('#sub-save');
  await waitSaves(d, 'subathon', 1);
  const rules = { label: 'Subathon', accent: '#22d3a0', secPerSub: 600, secPerGift: 300, secPer100Bits: 60,
    secPerDollar: 60, maxHours: 24, followSec: 30, endedText: 'GG', includeFollows: true };
  equal((await saves(d, 'subathon'))[0], rules, 'the rules object');
  await untilText(d, '#sub-status', 'saved — live in OBS');
  await untilToast(d, 'Subathon settings saved');

  await p.fill('#sub-start-min', '90');
  await p.click('#sub-start');
  await d.until(async () => (await d.calls('subathon_control')).length === 1, 'start');
  const log = (await d.calls()).filter((c) => c.cmd === 'set_overlay_config' || c.cmd === 'subathon_control').slice(-2);
  equal(log.map((c) => c.cmd), ['set_overlay_config', 'subathon_control'], 'the rules are saved before the start');
  equal(log[1].args, { action: 'start', seconds: 5400 }, 'start seconds');
  await untilText(d, '#sub-status', 'subathon started — 90 min on the clock');

  for (const [button, typed, args, message] of [
    ['#sub-add', '', { action: 'add', seconds: 60 }, '+60s added'],
    ['#sub-add', '-30', { action: 'add', seconds: 60 }, '+60s added'],
    ['#sub-add', '150', { action: 'add', seconds: 150 }, '+150s added'],
    ['#sub-pause', null, { action: 'pause', seconds: 0 }, 'timer paused'],
    ['#sub-resume', null, { action: 'resume', seconds: 0 }, 'timer resumed'],
    ['#sub-reset', null, { action: 'reset', seconds: 0 }, 'timer reset']]) {
    if (typed !== null) await p.fill('#sub-add-sec', typed);
    const before = (await d.calls('subathon_control')).length;
    await p.click(button);
    await d.until(async () => (await d.calls('subathon_control')).length === before + 1, button);
    equal((await d.calls('subathon_control')).at(-1).args, args, `${button} with "${typed}"`);
    await untilText(d, '#sub-status', message);
    await untilToast(d, message);
  }
  await p.evaluate(() => { window.__mock.answers.subathon_control = { err: 'the hub is not running' }; });
  await p.click('#sub-pause');
  await untilText(d, '#sub-status', 'the hub is not running');
  check(await p.locator('#toasts .toast.err', { hasText: 'the hub is not running' }).count() === 1, 'an error toast');
  await p.click('#ov-sub-open');
  await d.until(async () => (await d.calls('open_external')).length === 1, 'preview');
  equal((await d.calls('open_external'))[0].args.url, 'http://127.0.0.1:4747/overlay/x.html?demo=1', 'preview adds demo');
  await keyboardCheck(p, '#card-subathon');
  await d.done();
});

section('a failed load: not loaded, saves off, nothing pushed; a retry brings them back', async () => {
  const d = await open({ answers: { ...kAnswers, get_overlay_config: { err: 'read overlays/scene.json: denied' },
    overlay_url: { err: 'no hub' } }, clock: true });
  const p = d.page;
  for (const id of ['card-scene', 'card-loading', 'card-arcade', 'card-subathon']) {
    await d.until(async () => p.locator(`#${id} .load-failed`).isVisible(), `${id} not loaded`);
  }
  for (const id of ['sc-save', 'sc-preset-soon', 'sc-waiting', 'sc-count-start', 'sub-save', 'sub-start']) {
    check(await p.locator(`#${id}`).isDisabled(), `${id} disabled`);
  }
  equal(await d.text('#ov-scene-url'), 'http://127.0.0.1:4747/overlay/scene.html', 'the written address stays');
  equal([await d.text('#ac-flapPower-val'), await p.inputValue('#ac-flapPower')], ['8.0', '8'],
    'a page default between the slider\'s steps shows the value the slider sends');
  // The typed text's 300 ms wait runs out on the page's clock: a push it would make is in the call log by then.
  await p.clock.pauseAt(Date.now() + 1000);
  await p.fill('#ld-brb', 'x');
  await p.dispatchEvent('#ac-accent', 'change');
  await p.clock.runFor(1000);
  equal((await d.calls('set_overlay_config')).length, 0, 'no push before a load');
  await p.clock.resume();
  await p.evaluate(() => { window.__mock.answers.get_overlay_config = { ok: {} }; });
  await p.click('#card-scene .load-failed button');
  await d.until(async () => !(await p.locator('#sc-save').isDisabled()), 'saves on after the retry');
  await d.done();
});

section('layout of the cards in their states at 1280x800 and 800x600', async () => {
  const cards = [['overlays', '#card-scene'], ['overlays', '#card-loading'], ['overlays', '#card-arcade'],
    ['overlays', '#card-subathon']];
  await cardShots(open, artefacts, {
    data: { answers: kAnswers },
    error: { answers: { ...kAnswers, get_overlay_config: { err: 'read overlays/scene.json: permission denied' } } },
  }, cards);
});

await runSections(sections, allCalls, binaryDir, async () => {
  await context.close();
  server.close();
}, [context]);
