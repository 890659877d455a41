// What a streamer can read on the dashboard: texts cut off by their box and controls without an accessible name, on
// every page, with every collapsed section open.

const kTabs = ['home', 'setup', 'alerts', 'overlays', 'chat', 'tools', 'session', 'guide'];

// What cannot be read whole inside the elements `rootSel` matches, as the page draws them now (run in the page):
// - a text wider than its box (a select's chosen option too);
// - a word broken inside (between two of its letters, as a too-narrow box does it: "Pan ic- mut e"); addresses, paths
//   and long tokens wrap on purpose, and a break after a hyphen or dash is a line break, not a broken word;
// - a field under 160 px (typed text and addresses need the room), or a placeholder wider than its field;
// - a text under a sticky bar: a bar of the page that stays on screen while the page scrolls covers no text at the
//   scroll position the page is at.
export function readingFaults(rootSel) {
  const out = [];
  const ruler = document.createElement('canvas').getContext('2d');
  const name = (el) => `${el.tagName.toLowerCase()}${el.id ? `#${el.id}` : ''}`;
  const shown = (el) => el.offsetParent !== null && !el.closest('.layout-orb, option, .sr-only');
  const roots = [...document.querySelectorAll(rootSel)];
  const kFieldTypes = new Set(['text', 'search', 'url', 'password', 'email', 'tel']);
  for (const root of roots) {
    for (const el of root.querySelectorAll('*')) {
      if (!shown(el)) continue;
      const cs = getComputedStyle(el);
      const what = name(el);
      if (el.tagName === 'SELECT') {
        const option = el.selectedOptions[0];
        if (!option) continue;
        ruler.font = cs.font;
        const room = el.clientWidth - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight);
        if (ruler.measureText(option.textContent).width > room + 1) out.push(`clipped ${what} "${option.textContent}"`);
        continue;
      }
      if (el.tagName === 'INPUT' || el.tagName === 'TEXTAREA') {
        const room = el.clientWidth - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight);
        // A field of a few characters (a command prefix, an icon) or of digits only needs less.
        const short = (el.maxLength > 0 && el.maxLength <= 4) || ['numeric', 'decimal'].includes(el.inputMode);
        if ((el.tagName === 'TEXTAREA' || kFieldTypes.has(el.type)) && !short && el.getBoundingClientRect().width < 160)
          out.push(`narrow ${what} (${Math.round(el.getBoundingClientRect().width)} px)`);
        if (el.placeholder && !el.value && el.tagName === 'INPUT') {
          ruler.font = cs.font;
          if (ruler.measureText(el.placeholder).width > room + 1) out.push(`cut placeholder ${what} "${el.placeholder}"`);
        }
        continue;
      }
      if (el.classList.contains('url') && el.getBoundingClientRect().width < 160)
        out.push(`narrow ${what} (${Math.round(el.getBoundingClientRect().width)} px)`);
      const ownText = [...el.childNodes].some((n) => n.nodeType === Node.TEXT_NODE && n.textContent.trim());
      if (ownText && cs.overflowX !== 'visible' && el.scrollWidth > el.clientWidth + 1)
        out.push(`clipped ${what} "${el.textContent.trim().slice(0, 60)}"`);
    }
    // Words broken inside.
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    const range = document.createRange();
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const parent = node.parentElement;
      if (!parent || !shown(parent) || parent.closest('script, style, svg, code, .url, .mono, input, textarea')) continue;
      for (const m of node.textContent.matchAll(/[^\s\-–—\/]+/g)) {
        const word = m[0];
        if (word.length < 2 || word.length > 24 || /[@\\:.]\S/.test(word)) continue;
        range.setStart(node, m.index);
        range.setEnd(node, m.index + word.length);
        const lines = new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.bottom)));
        if (lines.size > 1) out.push(`broken word "${word}" in ${name(parent)} "${parent.textContent.trim().slice(0, 40)}"`);
      }
    }
  }
  // Texts under a sticky bar (the bars themselves and what they hold excepted).
  const bars = [...document.querySelectorAll('body *')].filter((el) => {
    const pos = getComputedStyle(el).position;
    return (pos === 'sticky' || pos === 'fixed') && el.offsetParent !== null && el.getBoundingClientRect().height > 0 &&
      !el.closest('#toasts, .toasts, .palette, dialog, .layout-orb');
  });
  for (const bar of bars) {
    const b = bar.getBoundingClientRect();
    for (const root of roots) {
      for (const el of root.querySelectorAll('h2, p, label, span, b, button, code, summary, li, small')) {
        if (!shown(el) || bar.contains(el) || el.contains(bar)) continue;
        const r = el.getBoundingClientRect();
        if (r.width === 0 || r.height === 0) continue;
        const under = r.left < b.right && r.right > b.left && r.top < b.bottom - 1 && r.bottom > b.top + 1;
        if (!under) continue;
        // Only what the bar really draws over: the element's middle point belongs to the bar.
        const x = Math.min(Math.max((r.left + r.right) / 2, b.left + 1), b.right - 1);
        const y = Math.min(Math.max((r.top + r.bottom) / 2, b.top + 1), b.bottom - 1);
        const top = document.elementFromPoint(x, y);
        if (top && bar.contains(top) && !el.contains(top)) out.push(`${name(el)} "${el.textContent.trim().slice(0, 40)}" under ${name(bar)}`);
      }
    }
  }
  return [...new Set(out)];
}

// Controls of the page's accessibility tree without a name.
const kControlRoles = new Set(['button', 'textbox', 'combobox', 'checkbox', 'slider', 'spinbutton', 'radio', 'switch',
  'searchbox', 'listbox', 'link', 'menuitem', 'tab']);
async function unnamedControls(context, page) {
  const cdp = await context.newCDPSession(page);
  const { nodes } = await cdp.send('Accessibility.getFullAXTree');
  const out = [];
  for (const n of nodes) {
    if (n.ignored || !kControlRoles.has(n.role?.value) || String(n.name?.value ?? '').trim()) continue;
    const { node } = await cdp.send('DOM.describeNode', { backendNodeId: n.backendDOMNodeId });
    const attrs = node.attributes || [];
    const id = attrs[attrs.indexOf('id') + 1];
    out.push(`${n.role.value} ${node.nodeName.toLowerCase()}${attrs.includes('id') ? `#${id}` : ''}`);
  }
  await cdp.detach();
  return out;
}


// Every page in turn: "<page>: <fault>" (readingFaults) and "<page>: no name for <role> <element>"; then each card
// as a jump lands on it (the palette, a card's own link): its heading is not under a sticky bar. With pictures asked
// for (GC_SCREENSHOTS=1), each page whole as `<shots>-<page>.png`.
export async function readingProblems(context, page, settle, shots = '') {
  const problems = [];
  for (const tab of kTabs) {
    await page.evaluate(async (t) => {
      (await import('./lib/pages.js')).showTab(t);
      for (const det of document.querySelectorAll(`main.grid > section.card[data-tab="${t}"] details`)) det.open = true;
    }, tab);
    await settle();
    for (const p of await page.evaluate(readingFaults, 'main.grid')) problems.push(`${tab}: ${p}`);
    for (const p of await unnamedControls(context, page)) problems.push(`${tab}: no name for ${p}`);
    if (shots && process.env.GC_SCREENSHOTS === '1') await page.screenshot({ path: `${shots}-${tab}.png`, fullPage: true });
    const cards = await page.evaluate((t) => [...document.querySelectorAll(`main.grid > section.card[data-tab="${t}"]`)]
      .filter((c) => c.offsetParent !== null && c.id).map((c) => c.id), tab);
    for (const id of cards) {
      await page.evaluate(async ([t, c]) => (await import('./lib/pages.js')).controlFocus(t, c), [tab, id]);
      await page.waitForFunction(() => new Promise((r) => {
        let last = scrollY;
        let still = 0;
        const look = () => { still = scrollY === last ? still + 1 : 0; last = scrollY; if (still >= 5) r(true); else requestAnimationFrame(look); };
        requestAnimationFrame(look);
      }));
      const covered = await page.evaluate((c) => {
        const head = document.getElementById(c).querySelector('h2, .card-head, summary') || document.getElementById(c);
        const r = head.getBoundingClientRect();
        const bars = [...document.querySelectorAll('body *')].filter((el) => ['sticky', 'fixed'].includes(getComputedStyle(el).position) &&
          el.offsetParent !== null && !el.closest('#toasts, .palette, dialog, .layout-orb, nav, .rail'));
        return bars.filter((b) => { const q = b.getBoundingClientRect(); return r.top < q.bottom - 1 && r.bottom > q.top && r.left < q.right && r.right > q.left; })
          .map((b) => `${b.tagName.toLowerCase()}${b.id ? `#${b.id}` : ''}.${[...b.classList].join('.')}`);
      }, id);
      for (const bar of covered) problems.push(`${tab}: #${id} lands under ${bar} after a jump`);
    }
  }
  return problems;
}
