// Shows a banner for every uncaught error and unhandled promise rejection of the page. Makes no bridge call.
(() => {
  function show(text) {
    const put = () => {
      let bar = document.getElementById('gc-watchdog');
      if (!bar) {
        bar = document.createElement('div');
        bar.id = 'gc-watchdog';
        bar.setAttribute('role', 'alert');
        document.body.appendChild(bar);
      }
      bar.textContent = text;
    };
    if (document.body) put(); else document.addEventListener('DOMContentLoaded', put, { once: true });
  }
  window.addEventListener('error', (e) => show('Error: ' + (e.message || 'unknown error')));
  window.addEventListener('unhandledrejection', (e) => {
    const r = e.reason;
    show('Error: ' + (r && r.message ? r.message : String(r)));
  });
})();
