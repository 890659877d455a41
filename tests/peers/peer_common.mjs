// What every loopback peer shares: its command line, JSON event lines on stdout, commands from stdin, a bounded
// lifetime, and listening on 127.0.0.1 with a port the system picks.
//
// Command line: --script '<json>'  --tls-cert <pem> --tls-key <pem>  --max-seconds <n> (default 300)  --mode <word>
//               --port <n> (default: one the system picks; a peer taking over the port of one that has ended)
// stdout: one JSON object per line; the first is {"event":"listening","port":N}.
// stdin: lines the test writes (see nextStdinLine); the peer exits when stdin closes, so it never outlives its test.
import fs from 'node:fs';
import http from 'node:http';
import https from 'node:https';
import readline from 'node:readline';

// --port N listens on that port instead (a test in a network of its own gives a peer its service's usual port).
let listenPort = 0;

export function parseCommandLine(argv = process.argv.slice(2)) {
  const opts = { script: {}, tlsCert: null, tlsKey: null, maxSeconds: 300, mode: '' };
  for (let i = 0; i < argv.length; i++) {
    const value = () => {
      if (i + 1 >= argv.length) fatal(`missing value after ${argv[i]}`);
      return argv[++i];
    };
    switch (argv[i]) {
      case '--script': opts.script = JSON.parse(value()); break;
      case '--tls-cert': opts.tlsCert = value(); break;
      case '--tls-key': opts.tlsKey = value(); break;
      case '--max-seconds': opts.maxSeconds = Number(value()); break;
      case '--mode': opts.mode = value(); break;
      case '--port': listenPort = Number(value()); break;
      default: fatal(`unknown argument ${argv[i]}`);
    }
  }
  return opts;
}

export function emit(event, fields = {}) {
  process.stdout.write(JSON.stringify({ event, ...fields }) + '\n');
}

export function fatal(message) {
  process.stderr.write(`peer: ${message}\n`);
  process.exit(2);
}

const stdinLines = [];
const stdinWaiters = [];
export function startStdin() {
  const rl = readline.createInterface({ input: process.stdin });
  rl.on('line', (line) => {
    const i = stdinWaiters.findIndex((w) => w.word === line);
    if (i >= 0) stdinWaiters.splice(i, 1)[0].resolve();
    else stdinLines.push(line);
  });
  rl.on('close', () => process.exit(0));
}

// Resolves when the test has written exactly this line to stdin (also when it was written earlier).
export function nextStdinLine(word) {
  const i = stdinLines.indexOf(word);
  if (i >= 0) {
    stdinLines.splice(i, 1);
    return Promise.resolve();
  }
  return new Promise((resolve) => stdinWaiters.push({ word, resolve }));
}

export function boundLifetime(seconds) {
  setTimeout(() => {
    process.stderr.write(`peer: lifetime of ${seconds}s is over\n`);
    process.exit(3);
  }, seconds * 1000).unref();
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// An HTTP or HTTPS server (HTTPS when the command line names a certificate).
export function createServer(opts, handler) {
  if (opts.tlsCert) {
    return https.createServer({ cert: fs.readFileSync(opts.tlsCert), key: fs.readFileSync(opts.tlsKey) }, handler);
  }
  return http.createServer(handler);
}

export function listen(server) {
  server.listen(listenPort, '127.0.0.1', () => emit('listening', { port: server.address().port }));
}

// Sets up stdin, the lifetime bound and the last-resort error report for a peer.
export function start(opts) {
  startStdin();
  boundLifetime(opts.maxSeconds);
  process.on('uncaughtException', (err) => fatal(err.stack || String(err)));
}
