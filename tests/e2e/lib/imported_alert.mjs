// An imported alert played on the alert overlay: a fresh overlay page on the hub waits for `designs` alert designs,
// the dashboard fires `event` for a viewer named Ann, and once the alert's picture has loaded and the alert is
// fully shown, what a viewer sees and hears is read off the page. The page is returned for a screenshot.
import { equal, kStuckMs } from './check.mjs';
import { kHub } from './program_session.mjs';

export async function playImportedAlert(session, { designs, event }) {
  const overlay = await session.context.newPage();
  await overlay.setViewportSize({ width: 1280, height: 720 });
  equal((await overlay.goto(`${kHub}/overlay/overlay.html`)).status(), 200, 'overlay page status');
  await overlay.waitForFunction((n) => window.__glowcastOverlay && window.__glowcastOverlay.state.designs.length === n &&
    window.__glowcastOverlay.log.some((e) => e.kind === 'connected'), designs, { timeout: kStuckMs });
  equal(await session.invoke('fire_alert', { event, vars: { name: 'Ann', __test: 1 } }), { ok: null }, 'fire_alert');
  await overlay.waitForFunction(() => {
    const img = document.querySelector('#stage .gc-alert img.gc-media');
    return img && img.complete && img.naturalWidth > 0 &&
      getComputedStyle(document.querySelector('#stage .gc-alert')).opacity === '1';
  }, null, { timeout: kStuckMs });
  const shown = await overlay.evaluate(() => {
    const cur = window.__glowcastOverlay.state.current;
    const img = document.querySelector('#stage img.gc-media');
    return {
      text: document.querySelector('#stage .gc-alert-text').textContent,
      picture: new URL(img.src).pathname,
      size: img.naturalWidth,
      sound: cur && cur.audio ? [new URL(cur.audio.src).pathname, cur.audio.volume] : null,
      injected: document.querySelectorAll('#injected, #stage iframe').length,
    };
  });
  return { overlay, shown };
}
