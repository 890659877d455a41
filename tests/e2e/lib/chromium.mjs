// Headless Chromium for the browser tests.
import { createRequire } from 'node:module';

// ES modules do not search NODE_PATH; require does.
const { chromium } = createRequire(import.meta.url)('playwright-core');

// The tests drive Chromium's headless shell: the same engine without the browser's own window, tabs and UI pages,
// which cost the full browser about twice the processor time per test on a small machine. The page-cost benchmark
// keeps the full browser (`kFullBrowser`), nearer to what a streamer's OBS runs.
export const kHeadlessShell = '/usr/bin/chromium-headless-shell';
export const kFullBrowser = '/usr/bin/chromium';
export const kChromiumArgs = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync'];
const kOptions = { executablePath: kHeadlessShell, headless: true, args: kChromiumArgs };

// The clipboard is granted as the full browser allows it to a page in front; the shell refuses it otherwise.
const kPermissions = ['clipboard-read', 'clipboard-write'];

// On a profile folder of the caller's (a fresh one per run): the persistent context is how a user-data folder is given.
export function launchChromium(profile, executablePath = kHeadlessShell) {
  return chromium.launchPersistentContext(profile, { ...kOptions, executablePath, permissions: kPermissions });
}

// One browser for a whole test file, and a fresh context of it for each of its sections (`fresh`, which
// `runSections` calls): what a section leaves behind (storage, routes, an installed clock) never reaches the next,
// and no section pays for starting a browser. It stands in for a context: `newPage` opens a page in the current one.
// `prepare(context)` runs on every new context, for routes and scripts that every section needs.
export async function sectionBrowser(prepare = async () => {}) {
  const browser = await chromium.launch(kOptions);
  let current = null;
  return {
    get context() { return current; },
    newPage: () => current.newPage(),
    async fresh() {
      if (current) await current.close();
      current = await browser.newContext({ permissions: kPermissions });
      await prepare(current);
    },
    close: () => browser.close(),
  };
}
