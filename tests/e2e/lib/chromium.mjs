// Headless Chromium for the browser tests, on a profile folder of the caller's (a fresh one per run).
import { createRequire } from 'node:module';

// ES modules do not search NODE_PATH; require does.
const { chromium } = createRequire(import.meta.url)('playwright-core');

// The persistent context is how a user-data folder is given.
export function launchChromium(profile) {
  return chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
}
