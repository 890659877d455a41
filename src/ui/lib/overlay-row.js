// An overlay address row ("<prefix>-url", "-copy", "-open") that shows the hub's usual address until the program
// answers `overlay_url` (and keeps it when that fails), with a Copy toast of the card's own words. `derive` turns the
// answer into the row's address (an address with a flag joined on); `demo` previews with sample data.
import { $ } from './dom.js';
import { invoke } from './bridge.js';
import { toast } from './notify.js';
import { errorText } from './text.js';

const defaultUrl = (name) => `http://127.0.0.1:4747/overlay/${name}.html`;

export function wireAddressRow(prefix, name, copied, { demo = false, derive = (u) => u } = {}) {
  const url = $(`${prefix}-url`);
  url.textContent = derive(defaultUrl(name));
  invoke('overlay_url', { name }).then((u) => { url.textContent = derive(String(u)); }).catch(() => {});
  $(`${prefix}-copy`).addEventListener('click', async () => {
    try {
      await navigator.clipboard.writeText(url.textContent);
      toast(copied);
    } catch (_) {
      toast("Couldn't copy", 'err');
    }
  });
  $(`${prefix}-open`).addEventListener('click', () => {
    const address = demo ? `${url.textContent}?demo=1` : url.textContent;
    invoke('open_external', { url: address }).catch((err) => toast(errorText(err), 'err'));
  });
}
