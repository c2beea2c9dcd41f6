// A 64-bit Node.js host of kevrad2c.dll through the JavaScript declarations
// (bindings/node/kevrad2c.js, load(path) with the DLL in KEVRA_DLL_DIR): it
// binds the stand-in driver through the helper, calls every shape of export
// and checks what came back.
//   node kevrad2c_host.js [--package]
// --package: the declarations are the installed npm package's
// (require('kevrad2c')), and load() without a path must open the package's
// own 64-bit DLL.
// Part one: the stand-in's own demo session (pads, capture, frames, sensor
// size), then the values without a driver after KEVRA_uninitialize. Part two:
// a second binding with the stand-in scripted through its hook DLL
// (kevra_standin_hook.dll, looked up on PATH) and the shared memory the hook
// reads its script from and records each call into: exact bool and int32
// results, arguments and texts as the driver received them, texts and the
// three records as the driver wrote them; then an image to the pad and the
// signature image back through shared blocks (allocShared), the blocks'
// guards (bytes outside a block, a freed block), and the biometric data
// string read back from the driver's memory. Then texts in the process's
// code page (the hook records the bytes the driver receives; the table in
// code_page_texts.txt is the C# host's too), and initialize() without a
// driver, whose error carries the adapter's report.
//   --code-page <n>: the ANSI code page the test set for the process.
// Exit code: the number of failed checks.
'use strict';
const fs = require('fs');
const path = require('path');
const koffi = require('koffi');
const { check, counts } = require('./checks.js');
const fromPackage = process.argv.includes('--package');
const kevrad2c = fromPackage ? require('kevrad2c') : require(path.join(__dirname, '..', '..', 'bindings', 'node', 'kevrad2c.js'));


check('64-bit process (arch)', 'x64', process.arch);
const api = fromPackage ? kevrad2c.load() : kevrad2c.load(path.join(process.env.KEVRA_DLL_DIR, 'kevrad2c.dll'));
if (fromPackage) {
    // The kevrad2c.dll in the process is the package's, from its x64 folder.
    const loaded = process.report.getReport().sharedObjects.filter((f) => /[\\/]kevrad2c\.dll$/i.test(f));
    check('kevrad2c.dll loaded', JSON.stringify([path.join(path.dirname(require.resolve('kevrad2c')), 'win32-x64', 'kevrad2c.dll')]),
          JSON.stringify(loaded));
}

// The stand-in's demo answers, through the raw exports and the helpers.
function demoSession() {
    check('KEVRA_initialize', 1, api.KEVRA_initialize());

    const buffer = kevrad2c.textBuffer();
    check('KEVRA_EnumeratePadsFirst result', 1, api.KEVRA_EnumeratePadsFirst(buffer));
    check('KEVRA_EnumeratePadsFirst text', 'USB\\STANDIN-PAD-0001', buffer.toString('latin1', 0, buffer.indexOf(0)));
    check('EnumeratePadsNext', '[true,"COM3"]', JSON.stringify(api.EnumeratePadsNext()));
    check('EnumeratePadsNext past the last pad', '[false,""]', JSON.stringify(api.EnumeratePadsNext()));

    check('checkConnectedPad', '[true,"STANDIN-PAD-0001 connected"]',
          JSON.stringify(api.checkConnectedPad('USB\\STANDIN-PAD-0001', 0, 0, 0, 'USB\\STANDIN-PAD-0001')));
    check('getOEMType', 7, api.KEVRA_getOEMType());
    check('is256Pad', true, api.is256Pad());
    check('LCDTextOut', true, api.LCDTextOut(10, 10, 'Please sign'));

    const size = {};
    api.KEVRA_getSensorSize(size);
    check('getSensorSize', '0 0 320 160 4096 1024',
          [size.word1, size.word2, size.word3, size.word4, size.word5, size.word6].join(' '));

    check('startCapture', '[true,"capture started"]', JSON.stringify(api.startCapture('Please sign', 0, 0, 0, 0, '')));
    // The demo capture holds five frames, the k-th at x = 100 + 40k, time 1000 + 10k.
    let frames = '';
    for (let guard = 0; api.framesAvailable() && guard < 10; ++guard) {
        const f = {};
        api.KEVRA_getFrame(f);
        frames += `(${f.word1} ${f.word2} ${f.byte1} ${f.dword1} ${f.byte2} ${f.dword2})`;
    }
    check("getFrame, the demo capture's frames",
          '(140 80 1 1010 0 210)(180 80 1 1020 0 220)(220 80 1 1030 0 230)(260 80 1 1040 0 240)(300 80 1 1050 0 250)',
          frames);
    check('stopCapture', true, api.stopCapture(0, 0, 0));
    api.KEVRA_uninitialize();
}

// After KEVRA_uninitialize every export answers locally.
function withoutDriver() {
    check('without driver: EnumeratePadsFirst', '[false,""]', JSON.stringify(api.EnumeratePadsFirst()));
    check('without driver: getOEMType', 0, api.KEVRA_getOEMType());
    check('without driver: LCDTextOut', false, api.LCDTextOut(1, 2, 'x'));
    check('without driver: DownloadPromoImage', -1, api.KEVRA_DownloadPromoImage(0, 0));
    check('without driver: GetConfigurationVariable', -1, api.KEVRA_GetConfigurationVariable('Mode', 1));
    check('without driver: GetConfigurationVariableString', '[-1,""]',
          JSON.stringify(api.GetConfigurationVariableString('Mode')));
}

// The hook's shared memory (one layout in the 32-bit hook and here): the
// script, the count of calls, the helper's process id, the calls per entry,
// then the calls recorded.
const SCRIPT = { eax: 0, writeText: 4, text: 8, writeRecord: 264, record: 268 };
const COUNT = 300, HELPER_PROCESS_ID = 304, CALLS = 820;
const CALL = { args: 20, text: 56, entryName: 2104 };
const CALL_SIZE = 2144, RECORDED_CALLS = 16;
// After the calls: what the driver found behind an address it read (one per
// call), then what it does with addresses (kind: 1 fills the argument's
// address with a pattern, 2 reads from it, 3 returns its own copy of the
// script's text).
const CAPTURES = CALLS + RECORDED_CALLS * CALL_SIZE, CAPTURE = { bytes: 0, hashLow: 4, hashHigh: 8 }, CAPTURE_SIZE = 268;
const ADDRESS = CAPTURES + RECORDED_CALLS * CAPTURE_SIZE, ADDRESS_SIZE = 20;

function hookDll() {
    for (const dir of (process.env.PATH || '').split(';')) {
        const file = dir && path.join(dir, 'kevra_standin_hook.dll');
        if (file && fs.existsSync(file)) return file;
    }
    return null;
}

const codePageArg = process.argv.indexOf('--code-page');
const expectedCodePage = codePageArg < 0 ? null : Number(process.argv[codePageArg + 1]);

function scriptedSession() {
    const dll = hookDll();
    check('kevra_standin_hook.dll on PATH', true, dll !== null);
    if (dll === null) return;
    const kernel32 = koffi.load('kernel32.dll');
    const createFileMapping = kernel32.func('void *__stdcall CreateFileMappingA(intptr_t file, void *attributes, ' +
                                            'uint32_t protect, uint32_t sizeHigh, uint32_t sizeLow, str name)');
    const mapViewOfFile = kernel32.func('void *__stdcall MapViewOfFile(void *mapping, uint32_t access, ' +
                                        'uint32_t offsetHigh, uint32_t offsetLow, size_t bytes)');
    const size = ADDRESS + ADDRESS_SIZE;
    const name = `kevra-node-host-${process.pid}`;
    const PAGE_READWRITE = 4, FILE_MAP_ALL_ACCESS = 0xf001f;
    const mapping = createFileMapping(-1, null, PAGE_READWRITE, 0, size, name);
    const view = mapping && mapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, size);
    check('hook memory mapped', true, !!view);
    if (!view) return;
    memory = new DataView(koffi.view(view, size));
    process.env.KEVRA_STANDIN_HOOK_DLL = dll;
    process.env.KEVRA_STANDIN_HOOK_MAPPING = name;
    check('scripted: KEVRA_initialize', 1, api.KEVRA_initialize());
    const hooked = memory.getUint32(HELPER_PROCESS_ID, true) !== 0;
    check('scripted: the hook runs in the helper', true, hooked);
    if (hooked) scriptedCalls();
    if (hooked) sharedBlocks();
    api.KEVRA_uninitialize();
    if (hooked) return abortDriver().finally(() => {
        delete process.env.KEVRA_STANDIN_HOOK_DLL;
        delete process.env.KEVRA_STANDIN_HOOK_MAPPING;
    });
    delete process.env.KEVRA_STANDIN_HOOK_DLL;
    delete process.env.KEVRA_STANDIN_HOOK_MAPPING;
    return Promise.resolve();
}

// KEVRAD2C_AbortDriver: a call held in the driver (made on koffi's worker
// thread) returns at once with its value without a driver when the helper is
// ended; the binding is gone, and a new KEVRA_initialize binds again.
async function abortDriver() {
    const ACTION_ENTRY = 288, ACTION = 292, WAIT_FOR = 296, PER_ENTRY = 308;
    const DIALOG_EXECUTE_SCRIPT = 83, GET_OEM_TYPE = 46, WAIT_FOR_ENTRY = 2;
    check('abort without a helper', 0, api.KEVRAD2C_AbortDriver());
    check('abort: KEVRA_initialize', 1, api.KEVRA_initialize());
    script(7);
    // The hook counts calls per entry: the entry waited for must not have been called yet.
    for (const entry of [DIALOG_EXECUTE_SCRIPT, GET_OEM_TYPE]) memory.setUint32(PER_ENTRY + 4 * entry, 0, true);
    memory.setUint32(ACTION_ENTRY, DIALOG_EXECUTE_SCRIPT, true);
    memory.setUint32(ACTION, WAIT_FOR_ENTRY, true);
    memory.setUint32(WAIT_FOR, GET_OEM_TYPE, true);  // never called meanwhile: held for 30 s
    const held = new Promise((resolve) => api.KEVRA_DialogExecuteScript.async((err, r) => resolve({ err, r, at: Date.now() })));
    for (let i = 0; i < 600 && memory.getUint32(PER_ENTRY + 4 * DIALOG_EXECUTE_SCRIPT, true) === 0; i++)
        await new Promise((r) => setTimeout(r, 50));
    check('abort: the call reached the driver', 1, memory.getUint32(PER_ENTRY + 4 * DIALOG_EXECUTE_SCRIPT, true));
    const start = Date.now();
    check('KEVRAD2C_AbortDriver ends the helper', 1, api.KEVRAD2C_AbortDriver());
    const done = await held;
    check('abort: the held call returns its value without a driver', 0, done.r);
    check('abort: the held call returns at once', true, done.at - start < 2000);
    check('abort: a second abort finds nothing', 0, api.KEVRAD2C_AbortDriver());
    check('abort: calls answer without a driver', 0, api.KEVRA_getOEMType());
    [ACTION_ENTRY, ACTION, WAIT_FOR].forEach((at) => memory.setUint32(at, 0, true));
    check('abort: KEVRA_initialize binds again', 1, api.KEVRA_initialize());
    script(5);
    check('abort: the new helper serves calls', 5, api.KEVRA_getOEMType());
    api.KEVRA_uninitialize();
}

// The hook's shared memory, mapped by scriptedSession.
let memory = null;
const bytesAt = (at, n) => new Uint8Array(memory.buffer, memory.byteOffset + at, n);
// Scripts the stand-in's next answers and forgets the calls recorded so far.
function script(eax, text, record) {
    memory.setUint32(SCRIPT.eax, eax >>> 0, true);
    memory.setUint32(SCRIPT.writeText, text === undefined ? 0 : 1, true);
    if (text !== undefined) {
        const bytes = Buffer.isBuffer(text) ? text : Buffer.from(text, 'latin1');
        memory.setUint8(SCRIPT.text, bytes.length);
        bytesAt(SCRIPT.text + 1, bytes.length).set(bytes);
    }
    memory.setUint32(SCRIPT.writeRecord, record === undefined ? 0 : 1, true);
    if (record !== undefined) bytesAt(SCRIPT.record, 20).set(record);
    memory.setInt32(COUNT, 0, true);
}

// The one call recorded since script(), with its entry's name: its
// arguments, and the short string the driver found behind argument i.
function onlyCall(what, entry) {
    check(`${what}: calls reaching the driver`, 1, memory.getInt32(COUNT, true));
    const name = Buffer.from(bytesAt(CALLS + CALL.entryName, 40));
    check(`${what}: entry`, entry, name.toString('latin1', 0, name.indexOf(0)));
    return {
        arg: (i) => memory.getUint32(CALLS + CALL.args + 4 * i, true),
        text: (i) => {
            const at = CALLS + CALL.text + 256 * i;
            return Buffer.from(bytesAt(at + 1, memory.getUint8(at))).toString('latin1');
        },
    };
}

function scriptedCalls() {
    const hex = (v) => (v >>> 0).toString(16).toUpperCase().padStart(8, '0');

    // A bool is the entry's AL, sign-extended; the rest of EAX does not count.
    for (const [eax, raw] of [[0x000000ff, -1], [0x12345601, 1], [0xffffff00, 0], [0x00000080, -128]]) {
        const what = `LCDTextOut with AL of EAX 0x${hex(eax)}`;
        script(eax);
        check(what, raw, api.KEVRA_LCDTextOut(1, 2, 'x'));
        script(eax);
        check(`${what}, helper`, raw !== 0, api.LCDTextOut(1, 2, 'x'));
    }
    // An int32 result: all of EAX.
    for (const eax of [0x89abcdef, 0xffffffff, 0x7fffffff]) {
        script(eax);
        check(`getOEMType with EAX 0x${hex(eax)}`, eax | 0, api.KEVRA_getOEMType());
    }

    // Ints in: each reaches its register or stack slot unchanged.
    script(0);
    api.KEVRA_setSignImageEx(1, -1, -0x80000000, 0x7fffffff, 0x12345678, -0x12345678);
    let c = onlyCall('setSignImageEx', 'SetSignImageEx');
    check('setSignImageEx: driver arguments', '00000001 FFFFFFFF 80000000 7FFFFFFF 12345678 EDCBA988',
          [0, 1, 2, 3, 4, 5].map((i) => hex(c.arg(i))).join(' '));

    // A text in, as a short string; one over 255 characters is cut to 255.
    for (const text of ['Please sign', '', 'x'.repeat(300)]) {
        const what = `LCDTextOut(${text.length} chars)`;
        script(1);
        check(what, true, api.LCDTextOut(-5, 0x7fffffff, text));
        c = onlyCall(what, 'LCDTextOut');
        check(`${what}: driver's x, y`, 'FFFFFFFB 7FFFFFFF', `${hex(c.arg(0))} ${hex(c.arg(1))}`);
        check(`${what}: driver's text`, text.slice(0, 255), c.text(2));
    }

    // A text out, into the 256-byte buffer, up to the full 255 characters;
    // the bytes after its NUL stay as the host left them.
    for (const text of ['scripted pad', 'p'.repeat(255)]) {
        const what = `EnumeratePadsFirst(${text.length} chars)`;
        script(1, text);
        check(what, JSON.stringify([true, text]), JSON.stringify(api.EnumeratePadsFirst()));
        script(1, text);
        const buffer = Buffer.alloc(256, 0x7e);
        check(`KEVRA_${what}`, 1, api.KEVRA_EnumeratePadsFirst(buffer));
        check(`KEVRA_${what} bytes`, text + '\0' + '~'.repeat(255 - text.length), buffer.toString('latin1'));
    }
    script(0, 'driver string');
    check('GetDriverString text', 'driver string', api.GetDriverString(3));
    check("GetDriverString: driver's number", 3, onlyCall('GetDriverString', 'GetDriverString').arg(0));

    // A text in and out: the driver reads the host's text and writes its own back.
    script(0xff, 'pad replies');
    check('checkConnectedPad', '[true,"pad replies"]',
          JSON.stringify(api.checkConnectedPad('USB\\PAD', 11, 22, 33, 'host asks')));
    c = onlyCall('checkConnectedPad', 'checkConnectedPad');
    check("checkConnectedPad: driver's texts", 'USB\\PAD|host asks', `${c.text(0)}|${c.text(4)}`);
    check("checkConnectedPad: driver's numbers", '11 22 33 255', [1, 2, 3, 5].map(c.arg).join(' '));

    // The records: the driver writes its own layout (the frame aligned,
    // 20 bytes), the host gets its packed one field by field.
    const bytes = Buffer.from(Array.from({ length: 20 }, (_, i) => (0x81 + 7 * i) & 0xff));
    const word = (at) => bytes.readUInt16LE(at), dword = (at) => bytes.readUInt32LE(at);

    script(0, undefined, bytes);
    const size = {};
    api.KEVRA_getSensorSize(size);
    check('getSensorSize', [0, 2, 4, 6, 8, 10].map(word).join(' '),
          [size.word1, size.word2, size.word3, size.word4, size.word5, size.word6].join(' '));

    script(0, undefined, bytes);
    const stop = {};
    api.KEVRA_stopRead(-2, stop);
    check('stopRead', [...bytes.subarray(0, 6)].join(' '),
          [stop.byte1, stop.byte2, stop.byte3, stop.byte4, stop.byte5, stop.byte6].join(' '));
    check("stopRead: driver's number", 0xfffffffe, onlyCall('stopRead', 'stopRead').arg(0));

    script(0, undefined, bytes);
    const frame = {};
    api.KEVRA_getFrame(frame);
    check('FrameRecord size', 14, koffi.sizeof(kevrad2c.FrameRecord));
    check('getFrame', [word(0), word(2), bytes[4], dword(8), bytes[12], dword(16)].join(' '),
          [frame.word1, frame.word2, frame.byte1, frame.dword1, frame.byte2, frame.dword2].join(' '));
    codePageTexts();
}

// Texts in the code page of the process: as bytes the driver receives, and back from the driver.
function codePageTexts() {
    const codePage = api.codePage;
    if (expectedCodePage !== null) check('the code page texts cross in', expectedCodePage, codePage);
    const rows = fs.readFileSync(path.join(__dirname, 'code_page_texts.txt'), 'utf8').split('\n')
        .filter((l) => l && !l.startsWith('#')).map((l) => l.match(/^(\d+) (\S+) (.*)$/))
        .filter((m) => Number(m[1]) === codePage);
    check(`texts of code page ${codePage} in the table`, true, rows.length > 0);
    // The short string the driver found behind argument `arg` of the call, in hex.
    const received = (arg) => {
        const at = CALLS + CALL.text + 256 * arg;
        return Buffer.from(bytesAt(at + 1, memory.getUint8(at))).toString('hex');
    };
    for (const [, , kind, text] of rows) {
        const what = `cp${codePage} ${JSON.stringify(text.length > 20 ? `${text.slice(0, 20)}...` : text)}`;
        if (kind === 'unmappable') {
            script(1);
            check(`${what}: LCDTextOut`, 'Kevrad2cError', thrown(() => api.LCDTextOut(1, 2, text)));
            check(`${what}: KEVRA_setSignText`, 'Kevrad2cError', thrown(() => api.KEVRA_setSignText(1, text)));
            check(`${what}: calls reaching the driver`, 0, memory.getInt32(COUNT, true));
            continue;
        }
        const expected = kind;
        script(1);
        check(`${what}: LCDTextOut`, true, api.LCDTextOut(1, 2, text));
        onlyCall(`${what}: LCDTextOut`, 'LCDTextOut');
        check(`${what}: bytes the driver received`, expected, received(2));
        // The text as the first of configurePad's, with the route suffix, and in the buffer.
        script(1);
        check(`${what}: configurePad, routed`, true, api.configurePad(`${text};use_checkconnectedpad`, 1, 2, 3, text)[0]);
        onlyCall(`${what}: configurePad, routed`, 'checkConnectedPad');
        check(`${what}: bytes the driver received, routed`, expected, received(0));
        check(`${what}: bytes the driver received in the buffer`, expected, received(4));
        const whole = api.encode(text);
        script(1);
        api.KEVRA_LCDTextOut(1, 2, whole);
        check(`${what}: bytes the driver received, given as a Buffer`, whole.subarray(0, 255).toString('hex'), received(2));
        if (whole.toString('hex') === expected) {
            script(1, whole);
            check(`${what}: the driver's text back`, JSON.stringify([true, text]), JSON.stringify(api.EnumeratePadsFirst()));
        }
    }
}

// Byte i of the stand-in's pattern of `seed`, and the hash it reports of what it read (64-bit FNV-1a).
function patternByte(seed, i) {
    let x = (seed + Math.imul(i, 0x9e3779b1)) >>> 0;
    x = (x ^ (x >>> 15)) >>> 0;
    x = Math.imul(x, 0x2c1b3c6d) >>> 0;
    return x >>> 24;
}
function hash(bytes) {
    let h = 0xcbf29ce484222325n;
    for (const b of bytes) h = BigInt.asUintN(64, (h ^ BigInt(b)) * 0x100000001b3n);
    return h;
}

// Scripts what the driver does with an address (see ADDRESS).
function scriptAddress(entry, kind, arg, bytes, seed = 0) {
    script(0);
    [entry, kind, arg, bytes, seed].forEach((v, i) => memory.setUint32(ADDRESS + 4 * i, v, true));
}
// The hash of what the driver read behind an address in the first call since the script, in hex.
const hashRead = () => ((BigInt(memory.getUint32(CAPTURES + CAPTURE.hashHigh, true)) << 32n) |
                        BigInt(memory.getUint32(CAPTURES + CAPTURE.hashLow, true))).toString(16);

function thrown(action) {
    try {
        action();
    } catch (e) {
        return e.constructor.name;
    }
    return 'nothing';
}

// Nothing a block hands out reaches its memory: its properties are numbers
// and functions, read and write refuse bytes outside it, and once it is freed
// they refuse everything, while a new block may have taken the freed one's place.
function blockGuards() {
    const BYTES = 64;
    const block = api.allocShared(BYTES);
    check('allocShared(64)', true, block !== null);
    if (block === null) return;
    const pattern = Buffer.from(Array.from({ length: BYTES }, (_, i) => 0xa0 + i));
    block.write(0, pattern);
    check("read at the block's end", 'dddedf', block.read(BYTES - 3, 3).toString('hex'));
    check("read of no bytes at the block's end", 0, block.read(BYTES, 0).length);
    for (const [offset, count] of [[-1, 1], [0, BYTES + 1], [BYTES, 1], [BYTES + 1, 0], [1, BYTES], [0, -1],
                                   [0.5, 1], [0, 1.5], [NaN, 1], [2 ** 32, 1]]) {
        check(`read(${offset}, ${count})`, 'RangeError', thrown(() => block.read(offset, count)));
        if (Number.isInteger(count) && count >= 0)
            check(`write(${offset}, ${count} bytes)`, 'RangeError', thrown(() => block.write(offset, Buffer.alloc(count, 0xee))));
    }
    check('write(0, a string)', 'TypeError', thrown(() => block.write(0, 'text')));
    check('write(0, an array)', 'TypeError', thrown(() => block.write(0, [1, 2, 3])));
    check('refused reads and writes leave the block as it was', pattern.toString('hex'), block.read(0, BYTES).toString('hex'));
    check('block properties that may reach its memory', '',
          Object.entries(block).filter(([, v]) => typeof v !== 'number' && typeof v !== 'function').map(([k]) => k).join(' '));

    const driverAddress = block.driverAddress;
    block.free();
    const next = api.allocShared(BYTES);
    check('allocShared(64) after a free', true, next !== null);
    if (next === null) return;
    check('after free: read(0, 1)', 'Error', thrown(() => block.read(0, 1)));
    check('after free: write(0, 64 bytes)', 'Error', thrown(() => block.write(0, Buffer.alloc(BYTES, 0xee))));
    check('after free: write(0, no bytes)', 'Error', thrown(() => block.write(0, Buffer.alloc(0))));
    const zeros = Buffer.alloc(BYTES);
    check('the next block: nothing written through the freed one', zeros.toString('hex'), next.read(0, BYTES).toString('hex'));
    scriptAddress(19, 2, 0, BYTES);
    api.KEVRA_setSignImage(next.driverAddress, BYTES);
    check('the next block as the driver reads it', hash(zeros).toString(16), hashRead());
    check('after free: a second free', 'nothing', thrown(() => block.free()));
    check('after free: driverAddress, size', `${driverAddress} ${BYTES}`, `${block.driverAddress} ${block.size}`);
    check('the next block after the second free', BYTES, next.read(0, BYTES).length);
    next.free();
}

// Entries by their place in the entry list: SetSignImage 19, GetBioDataString 73, ReadHighResBitmap 79.
function sharedBlocks() {
    // An image to the pad: the host fills a block, the driver reads it through its driver address.
    const IMAGE_BYTES = 1 << 20;
    const image = api.allocShared(IMAGE_BYTES);
    check('allocShared(1 MB)', true, image !== null);
    if (image === null) return;
    check('a new block is zero-filled', -1, image.read(0, IMAGE_BYTES).findIndex((b) => b !== 0));
    const picture = Buffer.alloc(IMAGE_BYTES);
    for (let i = 0; i < IMAGE_BYTES; ++i) picture[i] = (i * 7 + Math.floor(i / 4093)) & 0xff;
    image.write(0, picture);
    check('read gives what write put there', true, picture.equals(image.read(0, IMAGE_BYTES)));
    image.read(0, IMAGE_BYTES).fill(0);  // a copy: clearing it leaves the block alone
    scriptAddress(19, 2, 0, IMAGE_BYTES);
    api.KEVRA_setSignImage(image.driverAddress, IMAGE_BYTES);
    check('setSignImage: bytes the driver read', IMAGE_BYTES, memory.getUint32(CAPTURES + CAPTURE.bytes, true));
    check('setSignImage: the driver read the image byte for byte', hash(picture).toString(16), hashRead());
    image.free();
    image.free();  // a second free is ignored

    // The signature image back: the driver fills the block.
    const SIGNATURE_BYTES = 300000;
    const signature = api.allocShared(SIGNATURE_BYTES);
    check('allocShared(300000)', true, signature !== null);
    if (signature === null) return;
    scriptAddress(79, 1, 0, SIGNATURE_BYTES, 77);
    check('ReadHighResBitmap', 0, api.KEVRA_ReadHighResBitmap(signature.driverAddress, SIGNATURE_BYTES));
    const got = signature.read(0, SIGNATURE_BYTES);
    let same = 0;
    while (same < SIGNATURE_BYTES && got[same] === patternByte(77, same)) ++same;
    check("ReadHighResBitmap: the driver's bitmap reached the host, bytes alike", SIGNATURE_BYTES, same);
    signature.free();
    blockGuards();

    // The biometric data: the driver returns the address of its own text.
    const bio = 'bio:v2;points=312;device=STANDIN-PAD-0001';
    scriptAddress(73, 3, 0, 0);
    memory.setUint8(SCRIPT.text, bio.length);
    Buffer.from(bio, 'latin1').forEach((b, i) => memory.setUint8(SCRIPT.text + 1 + i, b));
    const at = api.KEVRA_GetBioDataString();
    const text = kevrad2c.textBuffer();
    check('KEVRAD2C_ReadDriverText(GetBioDataString())', bio.length, api.KEVRAD2C_ReadDriverText(at, text, 256));
    check('KEVRAD2C_ReadDriverText text', bio, text.toString('latin1', 0, text.indexOf(0)));
    const raw = Buffer.alloc(bio.length + 1, 0x7e);
    check('KEVRAD2C_ReadDriverMemory(GetBioDataString())', bio.length + 1, api.KEVRAD2C_ReadDriverMemory(at, raw, raw.length));
    check('KEVRAD2C_ReadDriverMemory bytes', bio + '\0', raw.toString('latin1'));
    check('readDriverText(GetBioDataString())', bio, api.readDriverText(at));
    // A text of 255 characters fills the first buffer: readDriverText grows it and reads it whole.
    const long = 'L'.repeat(254) + 'x';
    scriptAddress(73, 3, 0, 0);
    memory.setUint8(SCRIPT.text, long.length);
    Buffer.from(long, 'latin1').forEach((b, i) => memory.setUint8(SCRIPT.text + 1 + i, b));
    check('readDriverText, 255 characters', long, api.readDriverText(api.KEVRA_GetBioDataString()));
    [0, 0, 0, 0, 0].forEach((v, i) => memory.setUint32(ADDRESS + 4 * i, v, true));
    api.KEVRA_uninitialize();
    let error = null;
    try { api.sharedBlock(16); } catch (e) { error = e; }
    check('sharedBlock without a driver', 'Kevrad2cError no driver is bound',
          error && `${error.name} ${error.message.includes('no driver is bound') ? 'no driver is bound' : error.message}`);
}

// initialize() with no driver to be found (the stand-in's folder taken off PATH) throws an
// error that carries the adapter's report; with it, it binds.
function initializeErrors() {
    const pathBefore = process.env.PATH;
    process.env.PATH = pathBefore.split(';').filter((d) => !d || !fs.existsSync(path.join(d, 'kevra.dll'))).join(';');
    let error = null;
    try { api.initialize(); } catch (e) { error = e; }
    // The report works out where a search would find kevra.dll when it is asked
    // for, so it is compared before PATH gets the stand-in's folder back.
    const report = api.initializeReport();
    process.env.PATH = pathBefore;
    check('initialize() without a driver throws', 'Kevrad2cError', error && error.name);
    if (error) {
        check('the error carries the report', report, error.report);
        check('the report says no driver bound', true, report.includes('returned 0: no driver bound'));
        check('the message holds the report', true, error.message.endsWith(error.report));
    }
    check('initialize() with the stand-in', 'nothing', thrown(() => api.initialize()));
    api.KEVRA_uninitialize();
}

demoSession();
withoutDriver();
scriptedSession().then(() => {
    initializeErrors();
    console.log(`node kevrad2c host: ${counts.passed} passed, ${counts.failed} failed`);
    process.exitCode = counts.failed;
});
