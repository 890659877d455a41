// Game tool cards of the tools page: "My settings & gear" (sensitivity and gear typed once, graphics read from the
// game's own settings file, shown by the settings overlay always or when chat asks) and the stream-sniper tracker
// (a repeat-encounter report made outside the program, shown on the snipers overlay and copied as plain text).
'use strict';

(() => {
  const isObj = (v) => (v && typeof v === 'object' && !Array.isArray(v) ? v : {});
  const text = (v) => (typeof v === 'string' ? v : (typeof v === 'number' && Number.isFinite(v) ? String(v) : ''));
  const saveConfig = (name, config) => invoke('set_overlay_config', { name, config });
  const gameTag = () => make('span', { class: 'tag', text: 'Fortnite' });
  const swatchRow = (swatchesId, colourId, dflt) => make('div', { class: 'btn-row swatch-row' },
    field('Accent', make('input', { id: colourId, type: 'color', class: 'accent', value: dflt })),
    make('div', { id: swatchesId, class: 'swatches', role: 'group', 'aria-label': 'Accent swatches' }));

  // ---- My settings & gear ---------------------------------------------------------------------------------------

  const SENS = [['dpi', 'DPI'], ['mouse', 'Mouse %'], ['ads', 'ADS'], ['scope', 'Scope'], ['edpi', 'eDPI']];
  const GEAR = [['mouse', 'Mouse'], ['keyboard', 'Keyboard'], ['monitor', 'Monitor'], ['headset', 'Headset']];
  const MODES = [['always', 'Always on screen'], ['command', 'Pop in on command (!sens / !gear / !settings)']];

  // "240 FPS · 2560×1440 · Windowed Fullscreen · V-Sync Off"; "read" when the game told nothing.
  function gfxSummary(g) {
    const parts = [];
    if (g.fps) parts.push(`${g.fps} FPS`);
    if (g.res) parts.push(g.res);
    if (g.display) parts.push(g.display);
    if (g.vsync) parts.push(`V-Sync ${g.vsync}`);
    return parts.length ? parts.join(' · ') : 'read';
  }

  // The answer of the graphics read as the overlay keeps it.
  function graphicsFrom(a) {
    const v = isObj(a);
    const resX = text(v.resX);
    const resY = text(v.resY);
    return { fps: text(v.fpsCap) || null, res: resX && resY ? `${resX}×${resY}` : null, display: text(v.fullscreen) || null,
      vsync: v.vsync === true ? 'On' : (v.vsync === false ? 'Off' : null) };
  }

  // Whole seconds, 8 when the field is empty or unreadable.
  function popSeconds(el) {
    const n = parseInt(String(el.value), 10);
    return Number.isFinite(n) ? n : 8;
  }

  function initFortniteSettings() {
    const card = cardSection({ id: 'card-fn-settings', tab: 'tools', title: 'My settings & gear', head: [gameTag()] });
    card.append(
      make('p', { class: 'muted', text: 'Answers chat\'s "what\'s your sens / gear / FPS?" on stream. Graphics come from '
        + 'the game\'s own settings on this PC; type the rest once.' }),
      overlayUrlRow('ov-settings', 'Settings'),
      swatchRow('fs-swatches', 'fs-accent', '#22d3a0'),
      make('h3', { class: 'subhead', text: 'Sensitivity' }),
      make('div', { class: 'num-grid' }, SENS.map(([k, label]) => field(label, input(`fs-sens-${k}`)))),
      make('h3', { class: 'subhead', text: 'Gear' }),
      make('div', { class: 'two-col' }, GEAR.map(([k, label]) => field(label, input(`fs-gear-${k}`)))),
      make('h3', { class: 'subhead', text: 'Graphics' }),
      make('div', { class: 'btn-row' }, button('fs-read', 'Read my graphics from Fortnite', 'btn sm'),
        statusLine('fs-gfx', 'not read yet')),
      make('h3', { class: 'subhead', text: 'On stream' }),
      make('div', { class: 'btn-row fs-display' },
        make('label', { class: 'field grow' }, make('span', { text: 'Display' }), make('select', { id: 'fs-mode' },
          MODES.map(([value, label]) => make('option', { value, text: label })))),
        make('label', { id: 'fs-pop-wrap', class: 'field narrow' }, make('span', { text: 'Seconds' }),
          numberInput('fs-pop', { min: 2, max: 60, value: 8 })),
        button('fs-test', 'Test pop', 'btn ghost sm')),
      make('div', { class: 'btn-row' }, button('fs-save', 'Save & show on stream', 'btn primary sm'), statusLine('fs-status')));
    const q = (id) => card.querySelector(`#${id}`);
    // The graphics values as last read (or stored), until the next read or reload.
    let FSG = { fps: null, res: null, display: null, vsync: null };
    const showDisplay = () => {
      const onCommand = q('fs-mode').value === 'command';
      q('fs-pop-wrap').hidden = !onCommand;
      q('fs-test').hidden = !onCommand;
    };
    const loader = loadedCard(card, {
      load: () => invoke('get_overlay_config', { name: 'settings' }),
      apply: (c0) => {
        const c = isObj(c0);
        const sens = isObj(c.sens);
        const gear = isObj(c.gear);
        for (const [k] of SENS) q(`fs-sens-${k}`).value = text(sens[k]);
        for (const [k] of GEAR) q(`fs-gear-${k}`).value = text(gear[k]);
        if (c.graphics && typeof c.graphics === 'object') {
          const g = isObj(c.graphics);
          FSG = { fps: text(g.fps) || null, res: text(g.res) || null, display: text(g.display) || null,
            vsync: g.vsync === 'On' || g.vsync === 'Off' ? g.vsync : null };
          setStatus(q('fs-gfx'), gfxSummary(FSG));
        }
        q('fs-mode').value = c.mode === 'command' ? 'command' : 'always';
        if (Number.isFinite(c.popSeconds)) q('fs-pop').value = String(c.popSeconds);
        showDisplay();
      },
      saves: ['fs-save'],
    });
    q('fs-read').addEventListener('click', async () => {
      try {
        FSG = graphicsFrom(await invoke('read_fortnite_graphics'));
        setStatus(q('fs-gfx'), gfxSummary(FSG), 'on');
      } catch (err) {
        setStatus(q('fs-gfx'), errorText(err), 'err');
      }
    });
    const pushDisplay = () => {
      showDisplay();
      saveConfig('settings', { mode: q('fs-mode').value, popSeconds: popSeconds(q('fs-pop')) }).catch(() => {});
    };
    q('fs-mode').addEventListener('change', pushDisplay);
    q('fs-pop').addEventListener('change', pushDisplay);
    q('fs-test').addEventListener('click', async () => {
      await invoke('pop_settings_overlay').catch(() => {});
      toast('Popped the settings overlay');
    });
    q('fs-save').addEventListener('click', () => {
      if (!loader.loaded) return;
      const trimmed = (list, prefix) => Object.fromEntries(list.map(([k]) => [k, q(`${prefix}${k}`).value.trim()]));
      const config = { title: 'My Settings', sens: trimmed(SENS, 'fs-sens-'), gear: trimmed(GEAR, 'fs-gear-'),
        graphics: { ...FSG }, mode: q('fs-mode').value, popSeconds: popSeconds(q('fs-pop')) };
      saveConfig('settings', config).then(() => {
        setStatus(q('fs-status'), 'saved · live on the overlay', 'on');
        toast('Settings updated');
      }, (err) => setStatus(q('fs-status'), errorText(err), 'err'));
    });
    const start = () => {
      showDisplay();
      wireOverlayUrl('ov-settings', 'settings', 'Settings', true);
      addColorEditor('fs-swatches', 'fs-accent', 'settings');
      loader.load();
    };
    return { card, start };
  }

  // ---- Stream-sniper tracker ------------------------------------------------------------------------------------

  const entryName = (e) => {
    if (text(e.name)) return text(e.name);
    if (text(e.epicId)) return `${text(e.epicId).slice(0, 10)}…`;
    return 'unknown';
  };
  const listOf = (cfg) => (Array.isArray(cfg.list) ? cfg.list.map(isObj) : []);
  const thresholdOf = (cfg) => (Number.isFinite(cfg.threshold) ? cfg.threshold : 2);
  const totalOf = (cfg) => (Number.isFinite(cfg.totalMatches) ? String(cfg.totalMatches) : '?');

  function renderSniperList(box, cfg0) {
    const cfg = isObj(cfg0);
    const list = listOf(cfg);
    if (!list.length) {
      box.replaceChildren(make('div', { class: 'empty', text: Number.isFinite(cfg.totalMatches)
        ? `No repeat encounters across your last ${cfg.totalMatches} lobbies.` : 'No repeat encounters yet.' }));
      return;
    }
    const flagged = Number.isFinite(cfg.count) ? cfg.count : list.length;
    box.replaceChildren(
      make('div', { class: 'sniper-head',
        text: `${flagged} account(s) seen in ${thresholdOf(cfg)}+ of your last ${totalOf(cfg)} lobbies` }),
      make('ol', { class: 'sniper-list' }, list.map((e, i) => make('li', { class: 'sniper-row' },
        make('span', { class: 'rank', text: String(i + 1) }),
        make('span', { class: 'who', text: entryName(e) }),
        make('span', { class: 'seen', text: `${text(e.count) || '?'}× · ${Number.isFinite(e.pct) ? e.pct : 0}%` })))));
  }

  // The plain-text evidence for a report to the game's publisher.
  function sniperReport(cfg) {
    const total = totalOf(cfg);
    const lines = ['Possible stream snipers — repeat-encounter analysis (glowcast)',
      `Across my last ${total} matches, these accounts showed up in ${thresholdOf(cfg)}+ of my lobbies — well above random chance:`,
      ''];
    listOf(cfg).forEach((e, i) => {
      lines.push(`${i + 1}. ${text(e.name) || '(unknown)'}  [${text(e.epicId) || '?'}]  — seen in ${text(e.count) || '?'}/${total} `
        + `(${Number.isFinite(e.pct) ? e.pct : 0}%)`);
      const ids = Array.isArray(e.matchIds) ? e.matchIds.map(text).filter(Boolean) : [];
      if (ids.length) lines.push(`   matches: ${ids.join(', ')}`);
    });
    lines.push('', 'Recurrence is a tell, not proof — flagged for review.');
    return lines.join('\n');
  }

  function initSniper() {
    const card = cardSection({ id: 'card-sniper', tab: 'tools', title: 'Stream-sniper tracker', head: [gameTag()] });
    const list = make('div', { id: 'sn-list', class: 'sniper-box' });
    card.append(
      make('p', { class: 'muted', text: 'Accounts that keep turning up in your lobbies, from a report made over your '
        + 'replays, on the sniper watch overlay and ready to copy for a report.' }),
      overlayUrlRow('ov-snipers', 'Sniper watch'),
      swatchRow('sn-swatches', 'sn-accent', '#ff4d5e'),
      list,
      make('div', { class: 'btn-row' }, button('sn-load', 'Load sniper report…', 'btn primary sm'),
        button('sn-copy', 'Copy report for Epic', 'btn sm'), statusLine('sn-status')),
      make('details', { class: 'advanced' }, make('summary', { text: 'How to make a report' }),
        make('ol', { class: 'help-steps' },
          make('li', { text: 'Extract the match rosters from your replays.' }),
          make('li', { text: 'Run the detector script sniper/detect.mjs over them with a threshold of 3.' }),
          make('li', { text: 'Load the _sniper-report.json it writes here.' }))));
    const q = (id) => card.querySelector(`#${id}`);
    const loader = loadedCard(card, {
      load: () => invoke('get_overlay_config', { name: 'snipers' }),
      apply: (cfg) => renderSniperList(list, cfg),
    });
    q('sn-load').addEventListener('click', async () => {
      setStatus(q('sn-status'), 'pick a _sniper-report.json…');
      try {
        const cfg = isObj(await invoke('import_sniper_report'));
        renderSniperList(list, cfg);
        setStatus(q('sn-status'), `loaded · ${Number.isFinite(cfg.count) ? cfg.count : listOf(cfg).length} flagged across `
          + `${totalOf(cfg)} matches`, 'on');
        toast('Sniper report loaded → overlay updated');
      } catch (err) {
        setStatus(q('sn-status'), errorText(err), 'err');
      }
    });
    q('sn-copy').addEventListener('click', async () => {
      let cfg;
      try {
        cfg = isObj(await invoke('get_overlay_config', { name: 'snipers' }));
      } catch (err) {
        toast(errorText(err), 'err');
        return;
      }
      if (!listOf(cfg).length) { toast('Load a report first', 'err'); return; }
      try {
        await navigator.clipboard.writeText(sniperReport(cfg));
        toast('Evidence copied — paste into your Epic report');
      } catch (_) {
        toast("Couldn't copy", 'err');
      }
    });
    const start = () => {
      wireOverlayUrl('ov-snipers', 'snipers', 'Sniper watch', true);
      addColorEditor('sn-swatches', 'sn-accent', 'snipers');
      loader.load();
    };
    return { card, start };
  }

  registerCards(initFortniteSettings, initSniper);
})();
