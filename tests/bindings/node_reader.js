'use strict';
// Describes the koffi module kevrad2c for compare.py, as JSON on stdout.
//
// The module is loaded natively with the koffi stand-in (standin_modules/koffi,
// found through NODE_PATH, or installed beside the package), which records
// each declaration; load() runs as on Windows. Each helper is called against
// the stand-ins with results -1 and 0 and a known text written into every
// buffer.
//   node node_reader.js <kevrad2c.js or the installed package's folder>
const path = require('path');
const { createRequire } = require('module');

const TEXT_OUT = 'out-\u00e9'; // one character outside ASCII: the text must come back decoded
const INT32 = new Set(['int32_t', 'int32', 'int']);
const TEXT_IN = new Set(['str', 'string', 'const char *', 'const uint8_t *']);
// What the module adds to the exports and their helpers.
const OWN = new Set(['initialize', 'initializeReport', 'setDriverPath', 'readDriverText', 'sharedBlock', 'allocShared',
                     'encode', 'decode', 'textBuffer', 'textOf']);
const TEXT_BUFFER = new Set(['char *', 'uint8_t *']);
const FIELD_TYPES = { uint8_t: ['u8', 1], uint16_t: ['u16', 2], uint32_t: ['u32', 4] };

const modulePath = require.resolve(path.resolve(process.argv[2]));
const koffi = createRequire(modulePath)('koffi');
const kevrad2c = require(modulePath);
koffi.textOut = TEXT_OUT;
const problems = [];
const records = {};

function describeRecord(t) {
    let at = 0;
    let align = 1;
    const fields = [];
    for (const [name, fieldType] of Object.entries(t.fields)) {
        const [kind, size] = FIELD_TYPES[fieldType] || [String(fieldType), 1];
        const fieldAlign = t.standIn === 'pack' ? 1 : size;
        at = Math.ceil(at / fieldAlign) * fieldAlign;
        fields.push([name, at, kind]);
        at += size;
        align = Math.max(align, fieldAlign);
    }
    return { size: Math.ceil(at / align) * align, fields };
}

function typeName(t, where) {
    if (typeof t === 'string') {
        if (t === 'void') return 'void';
        if (INT32.has(t)) return 'int32';
        if (TEXT_IN.has(t)) return 'text_in';
        if (TEXT_BUFFER.has(t)) return 'text_buffer';
        if (t === 'void *') return 'pointer';
    } else if (t && t.standIn === 'out' && t.ref.standIn === 'pointer' && INT32.has(t.ref.ref)) {
        return 'int32_out';
    } else if (t && t.standIn === 'out' && t.ref.standIn === 'pointer' && ['pack', 'struct'].includes(t.ref.ref.standIn)) {
        const record = t.ref.ref;
        records[record.name] = describeRecord(record);
        return `record:${record.name}`;
    }
    problems.push(`${where}: koffi type ${JSON.stringify(t)} has no counterpart in the header`);
    return JSON.stringify(t);
}

const api = kevrad2c.load('kevrad2c.dll');
const library = koffi.loaded[koffi.loaded.length - 1];
if (!library || library.path !== 'kevrad2c.dll') problems.push('load(path) did not open the path it was given');
const functions = {};
for (const fn of library.functions) {
    const name = fn.declaredName;
    if ((api[name].declared || api[name]) !== fn) problems.push(`${name}: declared, but not what load() returns under that name`);
    functions[name] = {
        convention: fn.convention === '__cdecl' ? 'cdecl' : fn.convention,
        result: typeName(fn.declaredResult, name),
        params: fn.parameters.map((t) => typeName(t, name)),
    };
}
for (const name of ['SensorSizeRecord', 'ReadStopRecord', 'FrameRecord']) {
    if (!kevrad2c[name] || kevrad2c[name].name !== name) problems.push(`the module does not export the record type ${name}`);
}

function observe(value, raw) {
    if (typeof value === 'boolean') return value === (raw !== 0) ? 'bool' : `bool ${value} for ${raw}`;
    if (typeof value === 'number') return value === raw ? 'int' : `int ${value} for ${raw}`;
    if (typeof value === 'string') return value === TEXT_OUT ? 'text' : `text ${JSON.stringify(value)}`;
    return JSON.stringify(value);
}

const helpers = {};
for (const [name, helper] of Object.entries(api)) {
    // The adapter's own functions have no helpers of this kind; sharedBlock wraps two of them.
    if (typeof helper !== 'function' || name.startsWith('KEVRA_') || name.startsWith('KEVRAD2C_')) continue;
    if (name === 'sharedBlock') {
        api.KEVRAD2C_AllocShared.result = null;
        let error = null;
        try { helper(16); } catch (e) { error = e; }
        if (!(error instanceof kevrad2c.Kevrad2cError) ||
            !['no driver', 'below 1', '1,024 live blocks', 'memory is short'].every((c) => error.message.includes(c)))
            problems.push(`sharedBlock: ${error} when the adapter makes no block, not a Kevrad2cError naming the causes`);
        continue;
    }
    if (OWN.has(name)) continue;
    const raw = api[`KEVRA_${name}`] && (api[`KEVRA_${name}`].declared || api[`KEVRA_${name}`]);
    if (!raw) {
        problems.push(`helper ${name} has no export behind it`);
        continue;
    }
    const inputs = Array.from({ length: helper.length }, (_, k) => `in${k}`);
    let returns = null;
    for (const result of [-1, 0]) {
        raw.result = result;
        const value = helper(...inputs);
        const values = Array.isArray(value) ? value : value === undefined ? [] : [value];
        const seen = values.map((v) => observe(v, result));
        returns = returns === null || JSON.stringify(returns) === JSON.stringify(seen) ? seen : returns.concat(['differs between calls']);
    }
    const forwards = raw.received.map((arg) => {
        if ('buffer' in arg) return arg.size !== 256 ? `buffer of ${arg.size} bytes` : arg.buffer === '' ? 'out' : arg.buffer;
        return inputs.includes(arg.value) ? arg.value : JSON.stringify(arg.value);
    });
    helpers[name] = { inputs: helper.length, returns, forwards };
}

// A text given as bytes reaches the export as it is, NUL-terminated.
api.KEVRA_LCDTextOut(1, 2, Buffer.from('A\u00e9', 'utf8'));
const sent = api.KEVRA_LCDTextOut.declared.received[2];
if (sent.value !== 'A\u00e9' || sent.bytes.length !== 4 || sent.bytes[3] !== 0)
    problems.push(`KEVRA_LCDTextOut with a Buffer: the export received ${JSON.stringify(sent)}`);

// The comment above each declaration in PROTOTYPES, and its @deprecated.
const docs = {};
const source = require('fs').readFileSync(modulePath, 'utf8');
for (const [, body, name] of source.matchAll(/\/\*\*\n([\s\S]*?)\*\/\n    \['(\w+)'/g)) {
    const lines = body.split('\n').map((l) => l.replace(/^\s*\* ?/, ''));
    const at = lines.findIndex((l) => l.startsWith('@deprecated'));
    docs[name] = { text: (at < 0 ? lines : lines.slice(0, at)).join(' '), deprecated: at < 0 ? null : lines.slice(at).join(' ') };
}

process.stdout.write(JSON.stringify({ language: 'Node.js', problems, functions, records, helpers, docs }, null, 1));
