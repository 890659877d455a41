// The read-out card's handlers, its `listener` events (the engine's and the media tools' set-up reports, the stream
// going live) and its start: the engine's port, the stored read-out voice, the system voices, a running engine.
import { invoke, onShellEvent } from '../../../lib/bridge.js';
import { onMediaSetup } from '../../../lib/media-tools.js';
import { toast } from '../../../lib/notify.js';
import { onPageShown } from '../../../lib/pages.js';
import { pageStore } from '../../../lib/storage.js';
import { autostartTtsForLive, engineRunning, maybeAutostartTts, onTtsSetup, runSetup, showEngine, startEngine, startPoll,
  stopEngine } from './engine.js';
import { TTS, voicesChanged } from './state.js';
import { q } from './view.js';
import { loadSystemVoices, openClone, pickSample, renderVoiceList, saveReadout, saveVoice, testSpeak,
  updateCloneSave } from './voices.js';

export function wireReadout() {
  const on = (id, ev, fn) => q(id).addEventListener(ev, fn);
  on('tts-start', 'click', startEngine);
  on('tts-stop', 'click', stopEngine);
  on('tts-setup-btn', 'click', runSetup);
  on('tts-enabled', 'change', saveReadout);
  on('tts-volume', 'input', () => { q('tts-volume-val').textContent = `${q('tts-volume').value}%`; });
  on('tts-volume', 'change', saveReadout);
  on('tts-autolive', 'change', () => {
    const v = q('tts-autolive').checked;
    pageStore.set('gc.tts.autolive', v ? '1' : '0');
    toast(v ? 'Voice engine will start when you go live' : 'Auto-start on go-live off');
  });
  on('tts-clone-open', 'click', openClone);
  on('tts-clone-cancel', 'click', () => { q('tts-clone').hidden = true; });
  on('tts-clone-pick', 'click', pickSample);
  on('tts-clone-name', 'input', updateCloneSave);
  on('tts-consent', 'change', updateCloneSave);
  on('tts-clone-save', 'click', saveVoice);
  on('tts-test', 'click', testSpeak);

  onShellEvent('listener', (p) => {
    if (typeof p.kind !== 'string') return;
    if (p.kind.startsWith('tts_setup_')) onTtsSetup(p);
    else if (p.kind.startsWith('media_setup_')) onMediaSetup(p);
    else if (p.kind === 'stream_online') autostartTtsForLive();
  });

  return async () => {
    try {
      const port = await invoke('tts_port');
      if (Number.isInteger(port) && port > 0) TTS.base = `http://127.0.0.1:${port}`;
    } catch (_) { /* keeps 4748 */ }
    q('tts-autolive').checked = pageStore.get('gc.tts.autolive') !== '0';
    try {
      const r = await invoke('get_readout_voice');
      if (r && typeof r === 'object') {
        TTS.readoutVoice = typeof r.voice_id === 'string' ? r.voice_id : '';
        q('tts-enabled').checked = r.enabled !== false;
        const v = Number.isInteger(r.volume) ? Math.min(100, Math.max(0, r.volume)) : 80;
        q('tts-volume').value = String(v);
        q('tts-volume-val').textContent = `${v}%`;
      }
    } catch (_) { /* the defaults stay: on, 80, default clone */ }
    loadSystemVoices();
    if (window.speechSynthesis) {
      window.speechSynthesis.addEventListener('voiceschanged', () => { loadSystemVoices(); renderVoiceList(); voicesChanged(); });
    }
    renderVoiceList();
    voicesChanged();
    if (await engineRunning()) {
      TTS.engineLoading = true;
      showEngine(true);
      startPoll();
    }
    // The tools page starts the engine on its showing when the runtime is ready.
    onPageShown('tools', maybeAutostartTts);
    if (document.querySelector('main.grid.t-tools')) maybeAutostartTts();
  };
}
