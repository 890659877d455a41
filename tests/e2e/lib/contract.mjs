// The contract between the dashboard's command calls and the program's command table: names, argument keys and
// integer types. The table comes from the command-table test's export, written to a file of the caller's.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

// Commands the frame calls whose bodies come with other parts of the program; a call to one of them is checked as
// soon as the table has it.
export const kNotYetBuilt = new Set([
  'check_update', 'install_update', 'open_external', 'switch_profile', 'create_profile', 'fire_alert',
  'obs_ensure_running', 'overlay_url', 'get_overlay_config', 'set_overlay_config',
  'tts_running', 'test_announce', 'tweet_intent_url', 'discord_configured', 'discord_connect',
]);

export function exportCommandTable(binaryDir) {
  const out = join(mkdtempSync(join(tmpdir(), 'gc-command-table-')), 'command-table.json');
  execFileSync(join(binaryDir, 'tests', 'commands', 'commands_tests'),
    ['--gtest_filter=CommandTable.exports_names_argument_keys_and_type_words_as_json'],
    { env: { ...process.env, GC_COMMAND_TABLE_JSON: out }, stdio: 'pipe' });
  const table = new Map();
  for (const c of JSON.parse(readFileSync(out, 'utf8')).commands) table.set(c.name, c);
  return table;
}

const kIntegerTypes = new Set(['u16', 'u32', 'u64', 'i64']);

// `value` is what the page sends: a JSON value, or undefined when only the key is known (a static call site).
function checkValue(where, key, type, value) {
  if (value === undefined || value === null) return [];
  const t = type.replace(/\?$/, '');
  if (kIntegerTypes.has(t) && !(typeof value === 'number' && Number.isInteger(value)))
    return [`${where}: "${key}" is ${t} but the page sends ${JSON.stringify(value)}`];
  if ((t === 'f32' || t === 'f64') && typeof value !== 'number') return [`${where}: "${key}" is ${t}, sent ${JSON.stringify(value)}`];
  if (t === 'bool' && typeof value !== 'boolean') return [`${where}: "${key}" is bool, sent ${JSON.stringify(value)}`];
  if (t === 'string' && typeof value !== 'string') return [`${where}: "${key}" is string, sent ${JSON.stringify(value)}`];
  return [];
}

// calls: [{cmd, args, where, complete}] — `complete` false for a call site whose argument object is not a literal.
export function contractProblems(calls, table) {
  const problems = [];
  const pending = new Set();
  for (const { cmd, args, where, complete = true } of calls) {
    if (cmd.startsWith('plugin:')) continue;
    const entry = table.get(cmd);
    if (!entry) {
      if (kNotYetBuilt.has(cmd)) pending.add(cmd);
      else problems.push(`${where}: "${cmd}" is not a command of the program`);
      continue;
    }
    const declared = new Map(entry.args.map((a) => [a.key, a.type]));
    for (const [key, value] of Object.entries(args)) {
      if (!declared.has(key)) problems.push(`${where}: "${cmd}" has no argument "${key}"`);
      else problems.push(...checkValue(where, key, declared.get(key), value));
    }
    if (complete) {
      for (const [key, type] of declared)
        if (!type.endsWith('?') && !(key in args)) problems.push(`${where}: "${cmd}" needs "${key}" (${type})`);
    }
  }
  return { problems, pending: [...pending].sort() };
}

// Call sites in page script: invoke('name', { ... }) and boundedInvoke('name', { ... }). Keys at the top level of a
// literal object, with their literal values where they are literals.
export function staticCalls(source, file) {
  const calls = [];
  const re = /\b(?:invoke|boundedInvoke)\(\s*'([a-z0-9_:|]+)'\s*(\)|,)/g;
  let m;
  while ((m = re.exec(source))) {
    const line = source.slice(0, m.index).split('\n').length;
    const where = `${file}:${line}`;
    if (m[2] === ')') { calls.push({ cmd: m[1], args: {}, where }); continue; }
    let i = re.lastIndex;
    while (/\s/.test(source[i])) i++;
    if (source[i] !== '{') { calls.push({ cmd: m[1], args: {}, where, complete: false }); continue; }
    const args = {};
    let depth = 0, j = i, token = '';
    const parts = [];
    for (; j < source.length; j++) {
      const ch = source[j];
      if (ch === '{' || ch === '[' || ch === '(') { depth++; if (depth === 1) continue; }
      if (ch === '}' || ch === ']' || ch === ')') { depth--; if (depth === 0) break; }
      if (ch === ',' && depth === 1) { parts.push(token); token = ''; continue; }
      token += ch;
    }
    parts.push(token);
    for (const part of parts.map((p) => p.trim()).filter(Boolean)) {
      const kv = /^([A-Za-z_$][\w$]*)\s*(?::\s*([\s\S]*))?$/.exec(part);
      if (!kv) continue;
      const raw = kv[2] === undefined ? undefined : kv[2].trim();
      let value;
      if (raw !== undefined && /^-?\d+(\.\d+)?$/.test(raw)) value = Number(raw);
      else if (raw !== undefined && /^'[^']*'$/.test(raw)) value = raw.slice(1, -1);
      else if (raw === 'true' || raw === 'false') value = raw === 'true';
      args[kv[1]] = value;
    }
    calls.push({ cmd: m[1], args, where });
  }
  return calls;
}
