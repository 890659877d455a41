// Whether glowcast answers this page. The browser shell's bridge says so (the window event "gc-link"): its stream
// went silent or was lost, so glowcast has stopped or is frozen. The pills and the cockpit then go grey and say so
// instead of showing the last state they knew, which may no longer be true. The overlays are not touched. (The
// desktop window freezes with the program, and needs no such sign.)

let answering = true;
const followers = [];

export const glowcastAnswering = () => answering;

// `fn(answering)` on every change.
export function onGlowcastLink(fn) { followers.push(fn); }

function setAnswering(ok) {
  if (ok === answering) return;
  answering = ok;
  if (ok) delete document.body.dataset.glowcast;
  else document.body.dataset.glowcast = 'lost';
  for (const fn of followers) {
    try { fn(ok); } catch (err) { setTimeout(() => { throw err; }); }
  }
}

export function watchGlowcastLink() {
  window.addEventListener('gc-link', (e) => setAnswering(!(e.detail && e.detail.answering === false)));
}
