// Every command call in the dashboard's scripts names a command of the program with keys it declares and values of
// the declared types; the checker itself is tried on calls that break each rule.
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

import { check, equal, fail } from './lib/check.mjs';
import { contractProblems, exportCommandTable, staticCalls } from './lib/contract.mjs';

const sourceDir = process.env.GC_SOURCE_DIR;
const binaryDir = process.env.GC_BINARY_DIR;
if (!sourceDir || !binaryDir) throw new Error('GC_SOURCE_DIR and GC_BINARY_DIR must be set');

const table = exportCommandTable(binaryDir);
check(table.has('app_version') && table.has('hub_url'), 'the exported table lacks the shell commands');

// The checker: one call per rule it enforces.
const fake = new Map([['set_x', { name: 'set_x', args: [{ key: 'count', type: 'u32' }, { key: 'label', type: 'string?' }] }]]);
const cases = [
  [{ cmd: 'set_x', args: { count: 3 } }, []],
  [{ cmd: 'set_x', args: { count: 3, label: 'a' } }, []],
  [{ cmd: 'set_x', args: { count: 1.5 } }, ['t: "count" is u32 but the page sends 1.5']],
  [{ cmd: 'set_x', args: { count: '3' } }, ['t: "count" is u32 but the page sends "3"']],
  [{ cmd: 'set_x', args: {} }, ['t: "set_x" needs "count" (u32)']],
  [{ cmd: 'set_x', args: { count: 1, lable: 'a' } }, ['t: "set_x" has no argument "lable"']],
  [{ cmd: 'set_y', args: {} }, ['t: "set_y" is not a command of the program']],
];
for (const [call, want] of cases) equal(contractProblems([{ ...call, where: 't' }], fake).problems, want, JSON.stringify(call));
equal(staticCalls("invoke('a_b', { name, vars: { x: `${i}` }, n: 2, s: 'q' })", 'f').map((c) => c.args),
  [{ name: undefined, vars: undefined, n: 2, s: 'q' }], 'call-site reader');

const calls = [];
// Every module of the page (the entry, the frame, the library and the cards) and the two pages' own markup.
const uiRoot = join(sourceDir, 'src', 'ui');
const modules = readdirSync(uiRoot, { recursive: true }).map(String)
  .filter((f) => f.endsWith('.js') && !f.startsWith('tools/'));
check(modules.includes('app.js') && modules.includes('pages/chat/chat.js') && modules.includes('lib/bridge.js'),
  'the page modules were not found');
for (const file of ['index.html', 'chat-popout.html', ...modules]) {
  calls.push(...staticCalls(readFileSync(join(uiRoot, file), 'utf8'), file));
}
check(calls.length >= 10, `only ${calls.length} call sites found`);
const { problems, pending } = contractProblems(calls, table);
if (pending.length) console.log(`not in the table yet: ${pending.join(', ')}`);
if (problems.length) fail(`dashboard calls that break the command table:\n${problems.join('\n')}`);
console.log(`ok: ${calls.length} call sites match the command table`);
