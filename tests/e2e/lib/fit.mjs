// What a streamer can read on the dashboard: texts cut off by their box and controls without an accessible name, on
// every page, with every collapsed section open.

const kTabs = ['home', 'setup', 'alerts', 'overlays', 'chat', 'tools', 'session', 'guide'];

// Elements whose own text (or chosen option) is wider than the box that shows it.
const clippedTexts = (page) => page.evaluate(() => {
  const out = [];
  const ruler = document.createElement('canvas').getContext('2d');
  for (const el of document.querySelectorAll('main.grid *')) {
    if (el.offsetParent === null || el.closest('.layout-orb')) continue;
    const cs = getComputedStyle(el);
    const what = `${el.tagName.toLowerCase()}${el.id ? `#${el.id}` : ''}`;
    if (el.tagName === 'SELECT') {
      const option = el.selectedOptions[0];
      if (!option) continue;
      ruler.font = cs.font;
      const room = el.clientWidth - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight);
      if (ruler.measureText(option.textContent).width > room + 1) out.push(`${what} "${option.textContent}"`);
      continue;
    }
    if (el.tagName === 'INPUT' || el.tagName === 'TEXTAREA') continue;  // typed text scrolls in its field
    const ownText = [...el.childNodes].some((n) => n.nodeType === Node.TEXT_NODE && n.textContent.trim());
    if (!ownText || cs.overflowX === 'visible') continue;
    if (el.scrollWidth > el.clientWidth + 1) out.push(`${what} "${el.textContent.trim().slice(0, 60)}"`);
  }
  return out;
});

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


// Every page in turn: "<page>: clipped <element> "<text>"" and "<page>: no name for <role> <element>".
export async function readingProblems(context, page, settle) {
  const problems = [];
  for (const tab of kTabs) {
    await page.evaluate(async (t) => {
      (await import('./lib/pages.js')).showTab(t);
      for (const det of document.querySelectorAll(`main.grid > section.card[data-tab="${t}"] details`)) det.open = true;
    }, tab);
    await settle();
    for (const p of await clippedTexts(page)) problems.push(`${tab}: clipped ${p}`);
    for (const p of await unnamedControls(context, page)) problems.push(`${tab}: no name for ${p}`);
  }
  return problems;
}
