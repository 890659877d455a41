// Tips as a streamer connects them from the dashboard: the real program with Streamlabs pointed at a real Socket.IO 4
// server and StreamElements at a real Socket.IO 2 server (Engine.IO 3, where the client keeps the heartbeat) on
// loopback; both stay joined through many heartbeats. `donations_start` joins each (the Streamlabs token in the socket address,
// StreamElements' in its authenticate message), a tip becomes an alert on /events and a `donations` event on the
// dashboard, a dropped socket is joined again, the token never reaches the terminal or an event, and
// `donations_stop` ends each socket.
import { check, equal, kStuckMs } from './lib/check.mjs';
import { inOwnNetwork } from './lib/own_network.mjs';
import { startPeer } from './lib/peer.mjs';
import { openProgram } from './lib/program_session.mjs';

inOwnNetwork();

const labsToken = 'labs-secret-token';
const seToken = 'se.jwt.secret';
const labs = await startPeer('socketio_peer.mjs', {
  options: { pingInterval: 300, pingTimeout: 2000 }, heartbeats: true,
  on_connect: [{ await_stdin: 'tip' }, { emit: 'event', data: { type: 'donation', message: [{ name: 'Ann',
    amount: '$12.50', message: 'great stream', currency: 'eur' }] } }, { await_stdin: 'drop' }, { disconnect: true }],
});
const elements = await startPeer('socketio_peer.mjs', {
  version: 2, options: { pingInterval: 1000, pingTimeout: 2000 }, heartbeats: true,
  on: { authenticate: [{ emit: 'authenticated', data: { channelId: 'c1' } }, { await_stdin: 'tip' },
    { emit: 'event', data: { type: 'tip', data: { username: 'Bo', amount: 3, message: 'hi', currency: 'USD' } } }] },
});
const session = await openProgram('tips-e2e', {
  endpoints: { streamlabs_socket: labs.origin('ws'), streamelements_socket: elements.origin('ws') },
  events: ['donations'],
});
const { invoke, waitEvent, waitFrame } = session;
const connected = (provider, n = 1) => waitEvent((l, [p, count]) => l.filter((e) => e.payload.provider === p &&
  e.payload.kind === 'connected').length >= count, `${provider} connected (${n})`, [provider, n]);
let passed = false;
try {
  equal(await invoke('donations_start', { provider: 'streamlabs', token: '  ' }),
    { err: 'paste your socket token first' }, 'donations_start without a token');
  equal(await invoke('donations_start', { provider: 'patreon', token: 'x' }),
    { err: 'unknown tip provider: patreon' }, 'an unknown provider');
  equal(await invoke('donations_start', { provider: 'streamlabs', token: labsToken }), { ok: null }, 'start Streamlabs');
  equal(await invoke('donations_start', { provider: 'streamelements', token: ` ${seToken} ` }), { ok: null },
    'start StreamElements');

  const labsJoin = await labs.waitFor('connection', 'the Streamlabs connection');
  equal([labsJoin.query.token, labsJoin.query.EIO], [labsToken, '4'], 'Streamlabs socket address');
  await connected('streamlabs');
  const auth = await elements.waitFor((e) => e.event === 'sio_event' && e.name === 'authenticate', 'authenticate');
  equal(auth.args, [{ method: 'jwt', token: seToken }], 'StreamElements authenticate message');
  await connected('streamelements');
  equal(await invoke('donations_running', { provider: 'streamlabs' }), { ok: true }, 'donations_running');
  // Each heartbeat is a window in which a client on the wrong side of it would be dropped.
  for (let beat = 0; beat < 6; beat++) {
    await labs.waitFor('heartbeat', `Streamlabs heartbeat ${beat}`);
    await elements.waitFor('heartbeat', `StreamElements heartbeat ${beat}`);
  }
  equal([labs, elements].map((p) => p.events.filter((e) => e.event === 'disconnect' || e.event === 'connection').length),
    [1, 1], 'one connection each, never dropped');

  await labs.send('tip');
  await elements.send('tip');
  const labsTip = await waitFrame((l) => l.find((f) => f.event === 'tip' && f.vars.name === 'Ann'), 'the Streamlabs tip');
  equal(labsTip, { event: 'tip', vars: { amount: 12.5, currency: 'EUR', message: 'great stream', name: 'Ann' } },
    'Streamlabs tip frame');
  const seTip = await waitFrame((l) => l.find((f) => f.event === 'tip' && f.vars.name === 'Bo'), 'the StreamElements tip');
  equal(seTip.vars, { amount: 3, currency: 'USD', message: 'hi', name: 'Bo' }, 'StreamElements tip frame');
  const tips = await waitEvent((l) => {
    const t = l.filter((e) => e.payload.kind === 'tip');
    return t.length >= 2 && t.map((e) => e.payload).sort((a, b) => a.name.localeCompare(b.name));
  }, 'both tips on the dashboard');
  equal(tips, [{ amount: 12.5, kind: 'tip', name: 'Ann', provider: 'streamlabs' },
    { amount: 3, kind: 'tip', name: 'Bo', provider: 'streamelements' }], 'donations events of the tips');

  // Streamlabs drops the socket: the feed says so and joins again by itself.
  await labs.send('drop');
  await labs.waitFor('connection', 'the Streamlabs reconnection', kStuckMs);
  await connected('streamlabs', 2);

  for (const provider of ['streamlabs', 'streamelements']) {
    equal(await invoke('donations_stop', { provider }), { ok: null }, `donations_stop ${provider}`);
    await waitEvent((l, p) => l.find((e) => e.payload.provider === p && e.payload.kind === 'stopped'),
      `${provider} stopped`, provider);
    equal(await invoke('donations_running', { provider }), { ok: false }, `${provider} not running`);
  }
  const seen = session.program.lines.join('\n') + session.program.stderr + JSON.stringify(await session.dashboardEvents());
  check(!seen.includes(labsToken) && !seen.includes(seToken), 'a tip token reached the terminal or an event');
  passed = true;
} finally {
  await session.close(passed);
  for (const peer of [labs, elements]) await peer.close();
}
console.log('program_chat_donations: ok');
