'use strict';
// The settings panel of glowcast's keys. The Stream Deck software loads it for the selected key and calls
// connectElgatoStreamDeckSocket; each change is stored with setSettings, and the plugin reads the settings from the
// key's keyDown. The setting names are the keys of glowcast's action requests.

const kPrefix = 'app.glowcast.glowcast.';

// Per action: its fields ([setting, label, kind, choices or placeholder, the hub's list to suggest from]) and a line
// saying what the key does.
const kPanels = {
  sound: { fields: [['id', 'Sound', 'text', 'the id of a soundboard sound', 'sounds']],
    note: 'Plays the soundboard sound on the overlays.' },
  alert: { fields: [['event', 'Alert event', 'text', 'follow', 'alerts']], note: 'Fires that alert on the overlays.' },
  'obs-scene': { fields: [['scene', 'Scene', 'text', 'the OBS scene name', 'scenes']], note: 'Switches OBS to the scene.' },
  'obs-source': {
    fields: [['scene', 'Scene', 'text', 'the OBS scene name', 'scenes'], ['source', 'Source', 'text', 'the source in that scene'],
      ['visible', 'Change', 'select', [[true, 'Show the source'], [false, 'Hide the source']]],
      ['seconds', 'Undo after seconds (0: keep)', 'number', '0']],
    note: 'Shows or hides the source in OBS.' },
  counter: { fields: [['op', 'Counter', 'select', [['+1', 'Count up (+1)'], ['-1', 'Count down (-1)'], ['reset', 'Reset']]]],
    note: 'Changes the on-stream counter.' },
  rule: { fields: [['id', 'Automation rule', 'text', 'the id of a saved rule', 'rules']],
    note: 'Runs the rule\'s actions, whether the rule is switched on or not.' },
  tts: { fields: [['text', 'Text to speak', 'textarea', '']], note: 'Reads the text out on stream.' },
  discord: { fields: [['text', 'Message', 'textarea', '']], note: 'Posts the message to your Discord announcement webhook.' },
  mute: { fields: [['on', 'Alerts', 'select', [[true, 'Mute alerts'], [false, 'Unmute alerts']]]],
    note: 'Sets the alerts muted or unmuted.' },
  replay: { fields: [], note: 'Plays the last alert on the overlays again.' },
  marker: { fields: [['label', 'Marker label', 'text', 'Stream Deck marker']],
    note: 'Adds a stream marker (a Twitch stream marker too when Twitch is connected).' },
};

function fieldValue(kind, element, choices) {
  if (kind === 'number') {
    const n = Number.parseInt(element.value, 10);
    return Number.isInteger(n) && n > 0 ? n : undefined;
  }
  if (kind === 'select') return choices[element.selectedIndex][0];
  return element.value === '' ? undefined : element.value;
}

// eslint-disable-next-line no-unused-vars
function connectElgatoStreamDeckSocket(port, uuid, registerEvent, info, actionInfo) {
  const action = JSON.parse(actionInfo);
  const panel = kPanels[String(action.action).slice(kPrefix.length)];
  if (!panel) return;
  const settings = { ...((action.payload && action.payload.settings) || {}) };
  const socket = new WebSocket(`ws://127.0.0.1:${port}`);
  // A change made before the connection is open is stored once it is.
  let unsaved = false;
  const save = () => {
    unsaved = socket.readyState !== WebSocket.OPEN;
    if (!unsaved) socket.send(JSON.stringify({ event: 'setSettings', context: uuid, payload: settings }));
  };
  socket.addEventListener('open', () => {
    socket.send(JSON.stringify({ event: registerEvent, uuid }));
    if (unsaved) save();
  });
  // The plugin's answer when the panel opened: the hub's lists, offered as suggestions in the fields that name one.
  const suggestions = {};
  socket.addEventListener('message', (message) => {
    let event;
    try { event = JSON.parse(message.data); } catch { return; }
    if (!event || event.event !== 'sendToPropertyInspector' || !event.payload) return;
    const { lists, error } = event.payload;
    if (error) document.getElementById('note').textContent = `${panel.note} Start glowcast to pick from its lists.`;
    for (const [list, datalist] of Object.entries(suggestions)) {
      const items = lists && Array.isArray(lists[list]) ? lists[list] : [];
      datalist.replaceChildren(...items.map((item) => (typeof item === 'string' ? new Option(item, item)
        : new Option(item && item.name ? String(item.name) : '', String(item && item.id)))));
    }
  });

  const form = document.getElementById('fields');
  document.getElementById('note').textContent = panel.note;
  for (const [name, label, kind, extra, list] of panel.fields) {
    const id = `field-${name}`;
    const caption = document.createElement('label');
    caption.htmlFor = id;
    caption.textContent = label;
    let element;
    if (kind === 'select') {
      element = document.createElement('select');
      for (const [value, text] of extra) element.append(new Option(text, String(value)));
      const at = extra.findIndex(([value]) => value === settings[name]);
      element.selectedIndex = at < 0 ? 0 : at;
    } else {
      element = document.createElement(kind === 'textarea' ? 'textarea' : 'input');
      if (kind !== 'textarea') element.type = kind;
      if (kind === 'number') element.min = '0';
      element.placeholder = extra;
      if (settings[name] !== undefined) element.value = String(settings[name]);
    }
    element.id = id;
    if (list) {
      const datalist = document.createElement('datalist');
      datalist.id = `${id}-choices`;
      element.setAttribute('list', datalist.id);
      suggestions[list] = datalist;
      form.append(datalist);
    }
    element.addEventListener('input', () => {
      const value = fieldValue(kind, element, extra);
      if (value === undefined) delete settings[name];
      else settings[name] = value;
      save();
    });
    form.append(caption, element);
  }
}
