// Four safeguards of the real program (browser shell) as a streamer meets them through the dashboard's commands and
// the window's own file picker:
// - a logo or image the hub serves is never an SVG (one served from the hub would run script as the hub's origin):
//   the picker does not offer it, and one picked anyway is refused and never served;
// - the page's local-file previews serve files under the data root and files picked during this run, nothing else
//   (no secret of the data root, no file elsewhere on the disk);
// - a stored secret (the Discord webhook, the OBS password) never comes back to the page: the answer says whether
//   one is set, a blank field on saving keeps it, removing it is its own action;
// - a rules.json with an unreadable rule keeps the readable ones, keeps the file aside as rules.json.corrupt-<ms>,
//   says how many were left out, and set_rules refuses a body without `rules`.
import { readdirSync, readFileSync, writeFileSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';

import { check, equal, kStuckMs } from './lib/check.mjs';
import { inOwnNetwork } from './lib/own_network.mjs';
import { kHub, openProgram } from './lib/program_session.mjs';

inOwnNetwork();

const follow = (id, text) => ({ id, name: id, enabled: true, cooldownMs: 0, trigger: { type: 'follow' },
  actions: [{ type: 'tts', text }] });
const session = await openProgram('safeguards-e2e', {
  events: ['listener'],
  eventsFromStart: true,
  prepare: ({ root, home }) => {
    mkdirSync(join(root, 'imported', 'sounds'), { recursive: true });
    writeFileSync(join(root, 'imported', 'sounds', 'horn.mp3'), 'horn bytes');
    writeFileSync(join(root, 'gc-auth.json'), JSON.stringify({ access_token: 'tok-secret', refresh_token: 'ref-secret' }));
    writeFileSync(join(home, 'diary.txt'), 'not for the dashboard');
    writeFileSync(join(root, 'imported', 'rules.json'), JSON.stringify({ rules: [follow('r_one', 'one'),
      { id: 'r_bad', name: 'broken', enabled: true, trigger: { type: 'follow' }, actions: 'all of them' },
      follow('r_two', 'two')] }));
  },
});
const { root, dashboard: page, invoke } = session;
const home = join(root, '..', 'home');
let passed = false;
try {
  const pickerOf = () => page.locator('dialog.gc-file-dialog[open]');
  const ask = async (cmd, args = {}) => {
    const answer = page.evaluate(([c, a]) => window.__GLOWCAST__.core.invoke(c, a).then((ok) => ({ ok }), (err) => ({ err })),
      [cmd, args]).catch((err) => ({ lost: String(err) }));
    await pickerOf().waitFor({ timeout: kStuckMs });
    return { answer };
  };
  const pick = async (cmd, name, body) => {
    const { answer } = await ask(cmd);
    const accept = await pickerOf().locator('input[type=file]').getAttribute('accept');
    await pickerOf().locator('input[type=file]').setInputFiles({ name, mimeType: 'application/octet-stream', buffer: Buffer.from(body) });
    await pickerOf().locator('button[type=submit]').click();
    return { accept, answer: await answer };
  };

  // A rules file with one unreadable rule: the dashboard loads the rules at start and tells the streamer.
  equal((await invoke('get_rules')).ok.rules.map((r) => r.id), ['r_one', 'r_two'], 'the readable rules stay');
  const kept = readdirSync(join(root, 'imported')).filter((n) => /^rules\.json\.corrupt-\d+$/.test(n));
  equal(kept.length, 1, `the damaged file kept aside: ${readdirSync(join(root, 'imported'))}`);
  check(readFileSync(join(root, 'imported', kept[0]), 'utf8').includes('all of them'), 'the kept file is the damaged one');
  const told = await session.waitEvent((l) => l.find((e) => e.payload.kind === 'status' && /rules\.json/.test(e.payload.text)),
    'the notice of the left-out rule');
  check(told.payload.text.startsWith('1 rule in rules.json could not be read and was left out'), told.payload.text);
  await page.waitForFunction((t) => [...document.querySelectorAll('#feed .line .text')].some((l) => l.textContent.includes(t)),
    '1 rule in rules.json could not be read', { timeout: kStuckMs });
  const refused = await invoke('set_rules', {});
  check(typeof refused.err === 'string' && /rules/.test(refused.err), `set_rules without rules: ${JSON.stringify(refused)}`);
  equal((await invoke('get_rules')).ok.rules.map((r) => r.id), ['r_one', 'r_two'], 'the refused save changed nothing');
  // The logo picker: no SVG offered, none taken.
  const svg = await pick('import_overlay_asset', 'logo.svg', '<svg xmlns="http://www.w3.org/2000/svg"><script>alert(1)</script></svg>');
  check(!svg.accept.split(',').includes('.svg'), `the logo picker offers SVG: ${svg.accept}`);
  equal(svg.answer, { ok: null }, 'an SVG picked anyway is refused');
  equal((await fetch(`${kHub}/imported/overlay-assets/logo.svg`)).status, 404, 'the hub serves no picked SVG');
  const png = await pick('import_overlay_asset', 'logo.png', 'png bytes');
  equal(png.answer, { ok: '/imported/overlay-assets/logo.png' }, 'a PNG is taken');

  // Local-file previews: the data root and this run's picks, nothing else.
  const picked = await pick('pick_media_file', 'clip.mp4', 'clip bytes');
  check(typeof picked.answer.ok === 'string', `the picked media: ${JSON.stringify(picked.answer)}`);
  const preview = (path) => page.evaluate(async (p) => {
    const r = await fetch(window.__GLOWCAST__.core.convertFileSrc(p)).catch(() => null);
    return r && r.ok ? r.text() : `refused ${r ? r.status : 'error'}`;
  }, path);
  equal(await preview(join(root, 'imported', 'sounds', 'horn.mp3')), 'horn bytes', 'a file under the data root');
  equal(await preview(picked.answer.ok), 'clip bytes', 'a file picked in this run');
  for (const [what, path] of [['a secret of the data root', join(root, 'gc-auth.json')], ['a file elsewhere', join(home, 'diary.txt')],
    ['a system file', '/etc/passwd'], ['a way out of the data root', `${root}/imported/../../home/diary.txt`]]) {
    check((await preview(path)).startsWith('refused'), `${what} is previewed: ${path}`);
  }

  // Secrets stay in the program.
  const hook = 'https://discord.com/api/webhooks/123/very-secret-token';
  const announce = (extra) => invoke('set_announce', { enabled: true, discordWebhook: '', message: '{channel} is live', title: '',
    mention: '', ...extra });
  equal(await announce({ discordWebhook: hook }), { ok: null }, 'the webhook saved');
  const saved = (await invoke('get_announce')).ok;
  check(!JSON.stringify(saved).includes('very-secret-token') && saved.discord_webhook_set === true, `get_announce: ${JSON.stringify(saved)}`);
  equal(await announce({}), { ok: null }, 'a save with the field left blank');
  equal((await invoke('get_announce')).ok.discord_webhook_set, true, 'a blank field keeps the stored webhook');
  await page.click('.rnav[data-tab="setup"]');
  await page.reload();
  await page.waitForFunction(() => document.getElementById('ann-webhook-remove') && !document.getElementById('ann-webhook-remove').hidden,
    null, { timeout: kStuckMs });
  equal(await page.inputValue('#ann-webhook'), '', 'the card shows no webhook, only that one is saved');
  check(!(await page.content()).includes('very-secret-token'), 'the webhook reached the page');
  equal(await announce({ forgetWebhook: true }), { ok: null }, 'forgetWebhook');
  equal((await invoke('get_announce')).ok.discord_webhook_set, false, 'removed by its own action');

  const obs = (await invoke('get_obs_config')).ok;
  equal(await invoke('set_obs_config', { config: { ...obs, password: 'hunter2-obs' } }), { ok: null }, 'the OBS password saved');
  const obsShown = (await invoke('get_obs_config')).ok;
  check(!JSON.stringify(obsShown).includes('hunter2-obs') && obsShown.password_set === true, `get_obs_config: ${JSON.stringify(obsShown)}`);
  equal(await invoke('set_obs_config', { config: { ...obs, password: '' } }), { ok: null }, 'a save with a blank password');
  equal((await invoke('get_obs_config')).ok.password_set, true, 'a blank password keeps the stored one');
  equal(await invoke('set_obs_config', { config: { ...obs, password: '' }, forgetPassword: true }), { ok: null }, 'forgetPassword');
  equal((await invoke('get_obs_config')).ok.password_set, false, 'the password removed by its own action');

  passed = true;
} finally {
  await session.close(passed);
}
console.log('program_kept_safeguards: ok');
