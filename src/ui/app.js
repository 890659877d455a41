// Placeholder dashboard script: one command call and one shell event through the bridge.
(() => {
  const $ = (id) => document.getElementById(id);
  const bridge = window.__GLOWCAST__;
  if (!bridge) {
    $('status').textContent = 'The desktop bridge is not available on this page.';
    return;
  }
  const { invoke } = bridge.core;
  const { listen } = bridge.event;

  async function start() {
    // Listen first, so reports sent in answer to the first call are not missed.
    await listen('listener', (e) => {
      const p = e.payload || {};
      $('last-event').textContent = p.text !== undefined ? String(p.text) : JSON.stringify(p);
    });
    try {
      $('version').textContent = 'v' + (await invoke('app_version'));
    } catch (err) {
      $('status').textContent = String(err);
    }
  }
  start();
})();
