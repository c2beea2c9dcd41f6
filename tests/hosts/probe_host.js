// Calls hostprobe.dll through koffi the way the JavaScript declarations call
// kevrad2c.dll (cdecl prototypes, Buffer text outputs, a packed record) and
// checks every result. Exit code 0 when all checks pass.
//   node probe_host.js [--unpacked-frame]
// --unpacked-frame declares the record with the default alignment instead, a
// mistake these checks must catch.
'use strict';
const koffi = require('koffi');
const path = require('path');
const { check, counts } = require('./checks.js');


const unpacked = process.argv[2] === '--unpacked-frame';
check('64-bit process (arch)', 'x64', process.arch);

const lib = koffi.load(path.join(process.env.KEVRA_DLL_DIR, 'hostprobe.dll'));
const fields = { word1: 'uint16_t', word2: 'uint16_t', byte1: 'uint8_t', dword1: 'uint32_t',
                 byte2: 'uint8_t', dword2: 'uint32_t' };
const Frame = unpacked ? koffi.struct('UnpackedFrame', fields) : koffi.pack('Frame', fields);
const combine = lib.func('int32_t __cdecl probe_combine(int32_t a, int32_t b, int32_t c)');
const flip = lib.func('int32_t __cdecl probe_flip(_Inout_ int32_t *value)');
const echo = lib.func('int32_t __cdecl probe_echo(const char *text, _Out_ uint8_t *out)');
const frame = lib.func('void __cdecl probe_frame(uint8_t seed, _Out_ ' + (unpacked ? 'UnpackedFrame' : 'Frame') + ' *frame)');

// Ints in: edge values keep their 32 bits both ways.
for (const [a, b, c, want] of [[1, 2, 3, 2], [-1, 0, 0, -3], [0x7fffffff, 0, 0, 2147483645],
                               [0, -0x80000000, 1, 0x7fffffff]])
    check(`probe_combine(${a}, ${b}, ${c})`, want, combine(a, b, c));

// An int in and out through a pointer.
const value = [0x12345678];
check('probe_flip result', 0x12345678, flip(value));
check('probe_flip value', ~0x12345678, value[0]);

// Texts in and out: empty, ordinary, and one cut at 255 characters. The
// buffer's bytes after the NUL must stay as the host left them.
for (const [text, want] of [['', 'echo:'], ['Please sign', 'echo:Please sign'],
                            ['x'.repeat(300), 'echo:' + 'x'.repeat(250)]]) {
    const buffer = Buffer.alloc(256, 0x7e);
    const n = echo(text, buffer);
    const end = buffer.indexOf(0);
    check(`probe_echo(${text.length} chars) text`, want, buffer.toString('latin1', 0, end < 0 ? 256 : end));
    check(`probe_echo(${text.length} chars) length`, want.length, n);
    check(`probe_echo(${text.length} chars) bytes after the NUL untouched`, 256 - want.length - 1,
          buffer.subarray(want.length + 1).filter((byte) => byte === 0x7e).length);
}

// A packed record out: each field at its own offset.
if (!unpacked) check('record size', 14, koffi.sizeof(Frame));
const f = {};
frame(0x2b, f);
for (const [name, want] of [['word1', 0x812b], ['word2', 0x422b], ['byte1', 0xab],
                            ['dword1', 0xc3002b44], ['byte2', 0x5b], ['dword2', 0xf62b0707]])
    check(`frame.${name}`, want, f[name]);

console.log(`node probe: ${counts.passed} passed, ${counts.failed} failed`);
process.exitCode = counts.failed === 0 ? 0 : 1;
