// Files in the browser window, through the commands that ask for them: the real program (browser shell) asks the
// dashboard's page for a file, the streamer picks one in the page's own picker, it reaches the command as the picked
// path (import_sound, pick_alert_media, import_overlay_asset, import_pack); a save (export_pack) is offered to the
// browser as a download once written; a dismissed picker is a cancel; the upload is refused without the token, from
// another origin or for a dialog that is not open. The picked files an earlier run left are gone at start, and the
// hub never serves the staging folder.
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { check, equal, fail, kStuckMs } from './lib/check.mjs';
import { inOwnNetwork } from './lib/own_network.mjs';
import { kHub, openProgram } from './lib/program_session.mjs';

inOwnNetwork();

const session = await openProgram('files-e2e', { prepare: ({ root }) => {
  mkdirSync(join(root, 'staging', 'uploads', 'earlier'), { recursive: true });
  writeFileSync(join(root, 'staging', 'uploads', 'earlier', 'big.gcpack'), 'left by an earlier run');
} });
const { root, dashboard: page, invoke } = session;
let passed = false;
try {
  check(!existsSync(join(root, 'staging', 'uploads', 'earlier')), 'the staging folder is emptied at start');
  const pickerOf = () => page.locator('dialog.gc-file-dialog[open]');
  // Starts the command without waiting for it, and waits for the picker it opens.
  const ask = async (cmd, args = {}) => {
    const answer = page.evaluate(([c, a]) => window.__GLOWCAST__.core.invoke(c, a).then((ok) => ({ ok }), (err) => ({ err })),
      [cmd, args]).catch((err) => ({ lost: String(err) }));
    await pickerOf().waitFor({ timeout: kStuckMs });
    return { answer };  // wrapped: an async function returning the promise itself would wait for it
  };

  const bytes = Buffer.from(Array.from({ length: 70000 }, (_, i) => (i * 7) % 256));
  for (const [cmd, args, name, accept, want, where] of [
    ['import_sound', {}, 'clip one.mp3', '.mp3,.wav,.ogg,.m4a,.aac,.flac,.opus,.webm', '/imported/sounds/clip one.mp3', 'imported/sounds/clip one.mp3'],
    ['pick_alert_media', { kind: 'video' }, 'Intro.MKV', '.mp4,.webm,.mov,.m4v,.mkv', { kind: 'video', path: 'media/Intro.MKV' }, 'imported/media/Intro.MKV'],
    ['import_overlay_asset', {}, 'logo.png', '.png,.jpg,.jpeg,.webp,.gif,.avif', '/imported/overlay-assets/logo.png', 'imported/overlay-assets/logo.png'],
  ]) {
    const { answer } = await ask(cmd, args);
    equal(await pickerOf().locator('input[type=file]').getAttribute('accept'), accept, `${cmd}: the picker's filter`);
    check(await pickerOf().locator('button[type=submit]').isDisabled(), `${cmd}: nothing to upload before a pick`);
    await pickerOf().locator('input[type=file]').setInputFiles({ name, mimeType: 'application/octet-stream', buffer: bytes });
    if (cmd === 'import_sound' && process.env.GC_BINARY_DIR) {
      mkdirSync(join(process.env.GC_BINARY_DIR, 'e2e-artifacts'), { recursive: true });
      await page.screenshot({ path: join(process.env.GC_BINARY_DIR, 'e2e-artifacts', 'browser-file-picker.png') });
    }
    await pickerOf().locator('button[type=submit]').click();
    equal(await answer, { ok: want }, `${cmd}: the picked file reaches the command`);
    check(readFileSync(join(root, where)).equals(bytes), `${cmd}: the file arrived whole`);
    equal(await pickerOf().count(), 0, `${cmd}: the picker closed`);
  }

  const uploads = join(root, 'staging', 'uploads');
  let picked = 0;
  for (const dialog of readdirSync(uploads)) {
    for (const name of readdirSync(join(uploads, dialog))) {
      const status = (await fetch(`${kHub}/staging/uploads/${dialog}/${encodeURIComponent(name)}`)).status;
      equal(status, 403, `the hub does not serve the picked ${name}`);
      ++picked;
    }
  }
  check(picked > 0, 'the picked files are in the staging folder');

  // A picker waiting for the streamer holds up no other command; a second picker waits for the first.
  {
    const { answer } = await ask('import_sound');
    const sounds = await invoke('get_sounds');
    check(Array.isArray(sounds.ok), `a command answered while the picker is open: ${JSON.stringify(sounds)}`);
    const second = invoke('pick_media_file');
    equal(await invoke('app_version').then((a) => typeof a.ok), 'string', 'a second command while two pickers wait');
    await pickerOf().getByRole('button', { name: 'Cancel' }).click();
    equal(await answer, { ok: null }, 'the first picker dismissed');
    await pickerOf().waitFor({ timeout: kStuckMs });
    await pickerOf().getByRole('button', { name: 'Cancel' }).click();
    equal(await second, { ok: null }, 'the second picker came after the first and was dismissed');
  }

  // Dismissed: Cancel, or Escape as in any dialog.
  for (const how of ['Cancel', 'Escape']) {
    const { answer } = await ask('import_sound');
    if (how === 'Cancel') await pickerOf().getByRole('button', { name: 'Cancel' }).click();
    else await page.keyboard.press('Escape');
    equal(await answer, { ok: null }, `${how}: a dismissed picker answers nothing picked`);
  }
  const { answer: cancelledImport } = await ask('import_pack');
  await pickerOf().getByRole('button', { name: 'Cancel' }).click();
  equal(await cancelledImport, { err: 'import cancelled' }, 'import_pack cancelled');

  // The upload route is the bridge's: token, origin and an open dialog.
  const base = page.url().slice(0, page.url().lastIndexOf('/') + 1);
  const { answer: pending } = await ask('import_sound');
  const dialogId = await pickerOf().getAttribute('data-dialog');
  const refusals = await page.evaluate(async ([b, id]) => {
    const post = (url, init = {}) => fetch(url, { method: 'POST', body: 'x', ...init }).then((r) => r.status);
    return {
      noToken: await post(`${location.origin}/__bridge/upload?dialog=${id}&name=a.mp3`),
      otherDialog: await post(`${b}__bridge/upload?dialog=${'0'.repeat(32)}&name=a.mp3`),
    };
  }, [base, dialogId]);
  equal(refusals, { noToken: 403, otherDialog: 404 }, 'uploads outside the bridge are refused');
  const u = new URL(base);
  const foreign = await fetch(`${base}__bridge/upload?dialog=${dialogId}&name=a.mp3`,
    { method: 'POST', body: 'x', headers: { Origin: 'http://evil.example' } }).then((r) => r.status);
  equal(foreign, 403, 'an upload from another origin is refused');
  check(u.hostname === '127.0.0.1', 'the bridge is on loopback');
  await pickerOf().getByRole('button', { name: 'Cancel' }).click();
  equal(await pending, { ok: null }, 'still answered after the refused uploads');

  // Export: the save picker proposes the command's name; the written pack is offered to the browser as a download.
  equal(await invoke('set_overlay_config', { name: 'counter', config: { accent: '#22d3a0', label: 'Deaths' } }), { ok: null },
    'an overlay to export');
  const { answer: exported } = await ask('export_pack', { name: 'My Look!' });
  equal(await pickerOf().locator('input[type=text]').inputValue(), 'My-Look-.gcpack', 'the proposed file name');
  await pickerOf().locator('input[type=text]').fill('night look.gcpack');
  const [download] = await Promise.all([page.waitForEvent('download', { timeout: kStuckMs }),
    pickerOf().getByRole('button', { name: 'Save' }).click()]);
  const saved = await exported;
  check(typeof saved.ok === 'string' && saved.ok.endsWith('/night look.gcpack'), `export answer ${JSON.stringify(saved)}`);
  check(saved.ok.startsWith(join(root, 'staging')), 'the pack is written in the staging folder');
  equal(download.suggestedFilename(), 'night look.gcpack', 'the download keeps the chosen name');
  const downloaded = join(root, 'downloaded.gcpack');
  await download.saveAs(downloaded);
  check(readFileSync(downloaded).equals(readFileSync(saved.ok)), 'the download is the written pack');

  // And back: the downloaded pack picked for import_pack.
  writeFileSync(join(root, 'imported', 'overlays', 'counter.json'), '{}');
  const { answer: imported } = await ask('import_pack');
  await pickerOf().locator('input[type=file]').setInputFiles(downloaded);
  await pickerOf().locator('button[type=submit]').click();
  const summary = await imported;
  check(summary.ok && summary.ok.overlays >= 1, `import_pack summary ${JSON.stringify(summary)}`);
  equal(JSON.parse(readFileSync(join(root, 'imported', 'overlays', 'counter.json'), 'utf8')).label, 'Deaths',
    'the pack put the overlay back');
  // With no dashboard page left to show a picker, one fails at once with a text that says why (asked from the chat
  // pop-out's page); a page closing mid-pick dismisses it.
  const popout = await page.context().newPage();
  await popout.goto(`${base}chat-popout.html?window=chat-popout`);
  await popout.waitForFunction(() => window.__GLOWCAST__ && window.__GLOWCAST__.core);
  await page.close();
  const askFromPopout = () => popout.evaluate(() => window.__GLOWCAST__.core.invoke('pick_media_file')
    .then((ok) => ({ ok }), (err) => ({ err })));
  let refused = await askFromPopout();
  // The server may learn of the closed dashboard page only while this first picker waits for it: then it is dismissed.
  if (refused.ok === null) refused = await askFromPopout();
  equal(refused, { err: 'no dashboard page is open to pick a file in' }, 'a picker with no dashboard page');
  passed = true;
  console.log('program_desktop_files: ok');
} catch (err) {
  fail(String(err && err.stack ? err.stack : err));
} finally {
  await session.close(passed);
}
