// Headless Chromium for the browser tests.
import { createRequire } from 'node:module';

// ES modules do not search NODE_PATH; require does.
const { chromium } = createRequire(import.meta.url)('playwright-core');

const kOptions = {
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync'],
};

// On a profile folder of the caller's (a fresh one per run): the persistent context is how a user-data folder is given.
export function launchChromium(profile) {
  return chromium.launchPersistentContext(profile, kOptions);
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
      current = await browser.newContext();
      await prepare(current);
    },
    close: () => browser.close(),
  };
}
