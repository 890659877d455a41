// The rail: the profile switcher and the eight page buttons.
import { $ } from '../lib/dom.js';
import { invoke } from '../lib/bridge.js';
import { toast } from '../lib/notify.js';
import { currentTab, showTab } from '../lib/pages.js';
import { errorText } from '../lib/text.js';

export function initTabs() {
  for (const b of document.querySelectorAll('.rnav')) b.addEventListener('click', () => showTab(b.dataset.tab));
  const home = $('rail-home');
  if (home) home.addEventListener('click', () => showTab('home'));
  showTab(currentTab());
}

function profileDisc(label, title) {
  const d = document.createElement('button');
  d.type = 'button';
  d.className = 'profile-disc';
  d.textContent = label;
  d.title = title;
  return d;
}

export async function initProfiles() {
  const box = $('rail-profiles');
  if (!box) return;
  let answer = null;
  try { answer = await invoke('list_profiles'); } catch (_) { answer = null; }
  const profiles = answer && Array.isArray(answer.profiles) ? answer.profiles : [];
  box.replaceChildren();
  if (!profiles.length) {
    const d = profileDisc('★', 'default profile');
    d.classList.add('active', 'grad');
    box.appendChild(d);
  }
  for (const p of profiles) {
    const name = String(p.name ?? '').trim();
    const d = profileDisc(name ? [...name][0].toUpperCase() : '?', name || String(p.id));
    if (p.color) d.style.background = String(p.color);
    else d.classList.add('grad');
    if (answer && p.id === answer.active) d.classList.add('active');
    d.addEventListener('click', async () => {
      try {
        await invoke('switch_profile', { id: String(p.id) });
        toast(`Switched to ${name || p.id}`);
        location.reload();
      } catch (err) {
        toast(errorText(err), 'err');
      }
    });
    box.appendChild(d);
  }
  const add = profileDisc('+', 'Add a profile');
  add.classList.add('add');
  add.addEventListener('click', async () => {
    const raw = window.prompt('Name this profile (e.g. the streamer\'s name):');
    const name = raw === null ? '' : raw.trim();
    if (!name) return;
    try {
      await invoke('create_profile', { name });
      toast(`Profile "${name}" created`);
      initProfiles();
    } catch (err) {
      toast(errorText(err), 'err');
    }
  });
  box.appendChild(add);
}

