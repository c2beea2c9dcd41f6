// kevrad2c-server.exe under wine64, driven from Linux with Node.js and the
// ws client: who is let in, what calls do and return, bad input of every kind
// (each answered, the connection and the service serving on), one owner of
// the pad, a connection closed during a call held in the driver, the port's
// exclusive use.
//   node server_tests.js <folder with the service, the DLL, the helper, the stand-in and launch_server.exe>
'use strict';
const { spawn } = require('child_process');
const fs = require('fs');
const net = require('net');
const path = require('path');
const crypto = require('crypto');
const WebSocket = require('ws');

const dir = path.resolve(process.argv[2]);
const root = path.resolve(__dirname, '../..');
const wineRun = path.join(root, 'tools/wine-run.sh');
const prefix = process.env.KEVRA_WINEPREFIX || path.join(root, 'build/wineprefix');
const PORT = 47911;
const ORIGIN = 'http://app.test:8080';

let failures = 0;
function check(ok, what) {
    if (!ok) {
        failures++;
        console.log('FAIL: ' + what);
    }
    return ok;
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const toWindows = (p) => 'Z:' + p.replace(/\//g, '\\');

function writeMachineConfig(config) {
    const folder = path.join(prefix, 'drive_c/ProgramData/kevrad2c');
    fs.mkdirSync(folder, { recursive: true });
    fs.writeFileSync(path.join(folder, 'server.json'), JSON.stringify(config));
}

// The service, started through the launcher (which scripts the stand-in's hook).
class Service {
    constructor(hold = '-', args = []) {
        this.log = '';
        this.trace = path.join(dir, 'trace-' + Date.now() + '.txt');
        this.proc = spawn(wineRun, [path.join(dir, 'launch_server.exe'), hold, '--port', String(PORT), ...args], {
            cwd: dir,
            detached: true,
            env: { ...process.env, KEVRA_STANDIN_TRACE: toWindows(this.trace) },
        });
        this.proc.stdout.on('data', (d) => (this.log += d));
        this.proc.stderr.on('data', (d) => (this.log += d));
        this.exited = new Promise((r) => this.proc.on('exit', (code) => r(code)));
    }
    async ready() {
        for (let i = 0; i < 600; i++) {
            if (/listening on 127\.0\.0\.1/.test(this.log)) return true;
            if (this.proc.exitCode !== null) return false;
            await sleep(100);
        }
        return false;
    }
    traceText() {
        return fs.existsSync(this.trace) ? fs.readFileSync(this.trace, 'latin1') : '';
    }
    async stop() {
        try {
            process.kill(-this.proc.pid, 'SIGKILL');
        } catch (e) {}
        await this.exited;
    }
}

// Opens a connection; resolves to { ws } or { status } when the handshake is refused.
function open(options = {}) {
    const host = options.host === undefined ? `127.0.0.1:${PORT}` : options.host;
    const opts = { headers: { Host: host } };
    if (options.origin !== undefined) opts.origin = options.origin;
    return new Promise((resolve) => {
        const ws = new WebSocket(options.url || `ws://127.0.0.1:${PORT}/`, opts);
        ws.on('open', () => resolve({ ws }));
        ws.on('unexpected-response', (req, res) => resolve({ status: res.statusCode }));
        ws.on('error', (e) => resolve({ error: e.message }));
    });
}

// A client that sends one request at a time and reads its reply.
class Client {
    constructor(ws) {
        this.ws = ws;
        this.id = 0;
        this.waiting = [];
        this.closed = new Promise((r) => ws.on('close', (code) => r(code)));
        ws.on('message', (data) => {
            const w = this.waiting.shift();
            if (w) w(JSON.parse(data.toString()));
        });
    }
    raw(text) {
        return new Promise((resolve) => {
            this.waiting.push(resolve);
            this.ws.send(text);
        });
    }
    call(name, args) {
        const request = { id: ++this.id, call: name };
        if (args !== undefined) request.args = args;
        return this.raw(JSON.stringify(request));
    }
}
async function connect() {
    const r = await open({ origin: ORIGIN });
    if (!check(r.ws, 'an allowed origin connects: ' + JSON.stringify(r))) throw new Error('no connection');
    return new Client(r.ws);
}
const b64 = (bytes) => ({ base64: Buffer.from(bytes, 'latin1').toString('base64') });  // a string stands for its bytes

// ---- who is let in ------------------------------------------------------------
async function testHandshakes(service) {
    const cases = [
        { what: 'a listed origin', origin: ORIGIN, open: true },
        { what: 'a listed origin through [::1]', origin: ORIGIN, url: `ws://[::1]:${PORT}/`, host: `[::1]:${PORT}`, open: true },
        { what: 'a listed origin through localhost', origin: ORIGIN, host: `localhost:${PORT}`, open: true },
        { what: 'an origin not listed', origin: 'http://evil.test:8080', log: 'not on the allowlist' },
        { what: 'the listed host on another port', origin: 'http://app.test:8081', log: 'not on the allowlist' },
        { what: 'the listed host by another scheme', origin: 'https://app.test:8080', log: 'not on the allowlist' },
        { what: 'a listed origin with a path', origin: ORIGIN + '/', log: 'not on the allowlist' },
        { what: 'origin null', origin: 'null', log: 'always refused' },
        { what: 'no Origin', origin: undefined, log: 'no Origin' },
        { what: 'another Host (DNS rebinding)', origin: ORIGIN, host: `evil.test:${PORT}`, log: 'Host "evil.test' },
        { what: 'a loopback Host with another port', origin: ORIGIN, host: '127.0.0.1:80', log: 'Host "127.0.0.1:80"' },
    ];
    for (const c of cases) {
        const before = service.log.length;
        const r = await open(c);
        if (c.open) {
            check(r.ws, `${c.what}: accepted (${JSON.stringify(r)})`);
            if (r.ws) r.ws.close();
        } else {
            check(r.status === 403, `${c.what}: refused with 403 (${JSON.stringify(r)})`);
            await sleep(50);
            const said = service.log.slice(before);
            check(/refused: /.test(said) && said.includes(c.log), `${c.what}: the log says why ("${c.log}"): ${said.trim()}`);
        }
    }
    const health = await fetch(`http://127.0.0.1:${PORT}/health`).then((r) => r.status).catch((e) => e.message);
    check(health === 200, `the health answer: ${health}`);
    const other = await fetch(`http://127.0.0.1:${PORT}/anything`).then((r) => r.status).catch((e) => e.message);
    check(other === 404, `nothing else is served over HTTP: ${other}`);
}

// ---- calls ------------------------------------------------------------------------
async function testCalls(service) {
    const c = await connect();
    const d = await c.call('describe');
    const fns = d.result && d.result.functions;
    const byName = (n) => fns && fns.find((f) => f.name === n);
    check(JSON.stringify(byName('KEVRA_LCDTextOut')) ===
              JSON.stringify({ name: 'KEVRA_LCDTextOut', params: ['address', 'address', 'text'], result: 'bool32' }),
          'describe: LCDTextOut ' + JSON.stringify(byName('KEVRA_LCDTextOut')));
    check(byName('KEVRA_checkCom') && byName('KEVRA_checkCom').params[0] === 'byte', 'describe: a byte parameter');
    check(fns && fns.length === 123 - 8 + 2 + 5 + 3 && !byName('KEVRA_registerBigButtonHandler') && !byName('KEVRAD2C_AbortDriver'),
          'describe: the served calls only, ' + (fns && fns.length));
    check(d.result && Object.keys(d.result.refused).length === 11 && /paths/.test(d.result.refused.KEVRAD2C_GetInitializeReport),
          'describe: the refused calls, with why');
    check(d.result && d.result.records.FrameRecord.join() === 'word1,word2,byte1,dword1,byte2,dword2', 'describe: record fields');

    const init = await c.call('KEVRA_initialize');
    check(init.result === 1, 'initialize binds the stand-in: ' + JSON.stringify(init));
    const text = await c.call('KEVRA_LCDTextOut', [10, 4294967295, 'Grüße']);
    check(typeof text.result === 'number' && JSON.stringify(text.out) === '[null,null,null]', 'LCDTextOut: ' + JSON.stringify(text));
    const bytesText = await c.call('KEVRA_LCDTextOut', [-2147483648, 0, b64('raw\xA4')]);
    check(bytesText.result !== undefined, 'LCDTextOut with a text as bytes: ' + JSON.stringify(bytesText));
    await sleep(200);
    const trace = service.traceText();
    check(/LCDTextOut\(0x0000000A, 0xFFFFFFFF, 0x[0-9A-F]+ "Gr\xFC\xDFe"\)/.test(trace),
          'the driver received the integers as 32 bits and the text in its code page: ' + trace.split('\n').filter((l) => /LCD/.test(l)).join(' | '));
    check(/LCDTextOut\(0x80000000, 0x00000000, 0x[0-9A-F]+ "raw\xA4"\)/.test(trace), 'the driver received the bytes as given');

    const sensor = await c.call('KEVRA_getSensorSize', [null]);
    check(sensor.result === null && sensor.out[0] && Object.keys(sensor.out[0]).join() === 'word1,word2,word3,word4,word5,word6',
          'a record comes back with its field names: ' + JSON.stringify(sensor));
    const pads = await c.call('KEVRA_EnumeratePadsFirst', [null]);
    check(typeof pads.out[0] === 'string', 'a text buffer comes back as a string: ' + JSON.stringify(pads));

    const block = await c.call('KEVRAD2C_AllocShared', [64]);
    const b = block.result;
    check(b && b.size === 64 && b.driverAddress > 0, 'a block: ' + JSON.stringify(block));
    const data = crypto.randomBytes(40);
    const w = await c.call('writeBlock', [{ block: b.block, offset: 24 }, b64(data)]);
    const r = await c.call('readBlock', [{ block: b.block, offset: 20 }, 44]);
    check(w.result === null && r.result && Buffer.from(r.result.base64, 'base64').equals(Buffer.concat([Buffer.alloc(4), data])),
          'a block round trip: ' + JSON.stringify(r));
    const viaRead = await c.call('KEVRAD2C_ReadDriverMemory', [{ block: b.block, offset: 24 }, 40]);
    check(viaRead.result && Buffer.from(viaRead.result.base64, 'base64').equals(data), 'a read within the block');
    // Memory the driver hands back: readable by this connection at that address only, bounded.
    const bio = await c.call('KEVRA_GetBioDataString');
    const at = bio.result >>> 0;
    const textBack = await c.call('KEVRAD2C_ReadDriverText', [at, 256]);
    check(textBack.result === 'bio:service-test;points=42', 'the text at an address the driver returned: ' + JSON.stringify(textBack));
    const bytesBack = await c.call('KEVRAD2C_ReadDriverMemory', [at, 4]);
    check(bytesBack.result && Buffer.from(bytesBack.result.base64, 'base64').toString() === 'bio:', 'bytes at that address');
    const beside = await c.call('KEVRAD2C_ReadDriverMemory', [at + 4, 4]);
    check(beside.error && beside.error.code === 'bad_args', 'a read beside that address is refused: ' + JSON.stringify(beside));
    const tooLong = await c.call('KEVRAD2C_ReadDriverMemory', [at, 1048577]);
    check(tooLong.error && tooLong.error.code === 'too_large', 'a read past the bound: ' + JSON.stringify(tooLong));
    const passed = await c.call('KEVRA_setSignImage', [{ block: b.block, offset: 0 }, 64]);
    await sleep(200);
    check(passed.error === undefined && new RegExp('SetSignImage\\(0x' + b.driverAddress.toString(16).toUpperCase().padStart(8, '0')).test(service.traceText()),
          'a block reference reaches the driver as its driver address: ' + JSON.stringify(passed));
    return { c, b, at };
}

// ---- bad input ---------------------------------------------------------------
async function testBadInput(service, c, b) {
    const deep = '{"id":1,"call":"describe","args":' + '['.repeat(20) + ']'.repeat(20) + '}';
    const req = (call, args) => JSON.stringify({ id: 5, call, args });
    const cases = [
        ['not JSON', '{"id": 1, "call": ', 'bad_json'],
        ['JSON nested too deep', deep, 'bad_json'],
        ['not an object', '[1, 2]', 'bad_request'],
        ['no id', '{"call": "describe"}', 'bad_request'],
        ['an unknown member', '{"id": 1, "call": "describe", "extra": 1}', 'bad_request'],
        ['an unknown call', req('KEVRA_noSuchCall', []), 'unknown_call'],
        ['too few arguments', req('KEVRA_LCDTextOut', [1, 2]), 'bad_args'],
        ['too many arguments', req('KEVRA_LCDTextOut', [1, 2, 'x', 4]), 'bad_args'],
        ['a text where an integer goes', req('KEVRA_LCDTextOut', ['1', 2, 'x']), 'bad_args'],
        ['a fraction', req('KEVRA_LCDTextOut', [1.5, 2, 'x']), 'bad_args'],
        ['an integer past 32 bits', req('KEVRA_LCDTextOut', [4294967296, 2, 'x']), 'bad_args'],
        ['an integer below 32 bits', req('KEVRA_LCDTextOut', [-2147483649, 2, 'x']), 'bad_args'],
        ['a record buffer that is not null', req('KEVRA_getSensorSize', [{}]), 'bad_args'],
        ['bad base64', req('KEVRA_LCDTextOut', [1, 2, { base64: 'abc' }]), 'bad_args'],
        ['base64 with a stray character', req('writeBlock', [{ block: b.block, offset: 0 }, { base64: 'ab!d' }]), 'bad_args'],
        ['a text of 256 characters', req('KEVRA_LCDTextOut', [1, 2, 'a'.repeat(256)]), 'bad_args'],
        ['a character the code page lacks', req('KEVRA_LCDTextOut', [1, 2, 'Unterschrift 署名']), 'bad_args'],
        ['a block reference past its block', req('KEVRA_setSignImage', [{ block: b.block, offset: 64 }, 1]), 'bad_args'],
        ['a block that is not the connection\'s', req('KEVRA_setSignImage', [{ block: 999, offset: 0 }, 1]), 'bad_args'],
        ['a block read past its end', req('readBlock', [{ block: b.block, offset: 60 }, 5]), 'bad_args'],
        ['a block write past its end', req('writeBlock', [{ block: b.block, offset: 62 }, b64('abc')]), 'bad_args'],
        ['a plain integer that is a block\'s driver address', req('KEVRA_setSignImage', [b.driverAddress, 64]), 'bad_args'],
        ['a plain integer inside the helper\'s image', req('KEVRA_setSignImage', [0x00401000, 64]), 'bad_args'],
        ['a read at an address the driver did not give', req('KEVRAD2C_ReadDriverMemory', [0x00401000, 16]), 'bad_args'],
        ['a read too long', req('KEVRAD2C_ReadDriverMemory', [{ block: b.block, offset: 0 }, 2000000]), 'too_large'],
        ['the driver path', req('KEVRAD2C_SetDriverPath', ['C:\\x']), 'refused'],
        ['the initialize report', req('KEVRAD2C_GetInitializeReport', []), 'refused'],
        ['the abort', req('KEVRAD2C_AbortDriver', []), 'refused'],
        ['a handler registration', req('KEVRA_registerBigButtonHandler', [0]), 'refused'],
        ['too large a block', req('KEVRAD2C_AllocShared', [16777217]), 'bad_args'],
    ];
    // What the refusals protect: no refused request reaches a driver entry, and the block keeps its bytes.
    const driverCalls = () => service.traceText().split('\n').filter((l) => /^\[\d+\] \w+\(/.test(l) && !/getOEMType/i.test(l)).length;
    const blockBytes = async () => (await c.call('readBlock', [{ block: b.block, offset: 0 }, 64])).result.base64;
    await sleep(200);
    const callsBefore = driverCalls();
    const bytesBefore = await blockBytes();
    for (const [what, text, code] of cases) {
        const reply = await c.raw(text);
        check(reply.error && reply.error.code === code && typeof reply.error.message === 'string' && reply.error.message.length > 0,
              `${what}: ${code} expected, got ${JSON.stringify(reply)}`);
        const after = await c.call('KEVRA_getOEMType');
        check(after.error === undefined, `${what}: the connection serves on: ${JSON.stringify(after)}`);
    }
    await sleep(200);
    check(driverCalls() === callsBefore, `the refused requests reached no driver entry: ${driverCalls()} calls after, ${callsBefore} before`);
    check(await blockBytes() === bytesBefore, 'the refused writes and references left the block\'s bytes as they were');
    // A plain integer that is no address in the helper reaches the driver.
    const plain = await c.call('KEVRA_setSignImage', [16, 64]);
    check(plain.error === undefined, 'a plain small integer is passed: ' + JSON.stringify(plain));
    // A binary frame: refused, the connection serves on.
    const bin = await new Promise((resolve) => {
        c.waiting.push(resolve);
        c.ws.send(Buffer.from('{"id":1,"call":"describe"}'));
    });
    check(bin.error && bin.error.code === 'bad_request' && bin.id === null, 'a binary frame: ' + JSON.stringify(bin));
}

// ---- limits that close the connection, and frames after close --------------
async function testClosing() {
    const big = await connect();
    big.ws.send(JSON.stringify({ id: 1, call: 'describe', args: ['x'.repeat(1100000)] }));
    const code = await big.closed;
    check(code === 1009, 'a message over 1 MiB closes the connection with 1009: ' + code);

    // A close frame, then a text frame: the service answers the close, reads nothing after it.
    const raw = await new Promise((resolve) => {
        const s = net.connect(PORT, '127.0.0.1');
        let got = Buffer.alloc(0);
        s.on('data', (d) => {
            got = Buffer.concat([got, d]);
            if (got.includes('\r\n\r\n') && !s.sentFrames) {
                s.sentFrames = true;
                const mask = Buffer.from([1, 2, 3, 4]);
                const frame = (op, payload) => {
                    const p = Buffer.from(payload);
                    const masked = Buffer.from(p.map((x, i) => x ^ mask[i % 4]));
                    return Buffer.concat([Buffer.from([0x80 | op, 0x80 | p.length]), mask, masked]);
                };
                s.write(Buffer.concat([frame(8, Buffer.from([0x03, 0xE8])), frame(1, '{"id":1,"call":"describe"}')]));
            }
        });
        s.on('close', () => resolve(got));
        s.on('error', () => {});
        s.write(`GET / HTTP/1.1\r\nHost: 127.0.0.1:${PORT}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n` +
                `Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\nOrigin: ${ORIGIN}\r\n\r\n`);
        setTimeout(() => s.destroy(), 10000);
    });
    const body = raw.slice(raw.indexOf('\r\n\r\n') + 4);
    check(/^HTTP\/1\.1 101/.test(raw.toString('latin1')) && body.length >= 2 && body[0] === 0x88 && !body.includes('"functions"'),
          'a frame after close: the close is answered and nothing after it: ' + body.toString('hex').slice(0, 40));
    const again = await connect();
    const d = await again.call('describe');
    check(d.result && d.result.functions, 'the service serves on after both');
    again.ws.close();
    await again.closed;
}

// ---- idle connections ---------------------------------------------------------
// A raw client that completes the handshake and then answers nothing, not even
// the service's pings, is closed after the idle limit (4 s here); a ws client,
// which answers pings, stays open past it without sending a thing.
async function testIdle() {
    const quiet = await connect();
    const start = Date.now();
    const silentClosed = await new Promise((resolve) => {
        const s = net.connect(PORT, '127.0.0.1');
        s.resume();  // reads what comes (the ping), so that the close is seen
        s.on('close', () => resolve(Date.now() - start));
        s.on('error', () => {});
        s.write(`GET / HTTP/1.1\r\nHost: 127.0.0.1:${PORT}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n` +
                `Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\nOrigin: ${ORIGIN}\r\n\r\n`);
        setTimeout(() => { s.destroy(); resolve(null); }, 20000);
    });
    check(silentClosed !== null && silentClosed >= 3000 && silentClosed < 12000,
          `a peer that answers no ping is closed after the idle limit: ${silentClosed} ms`);
    const d = await quiet.call('describe');
    check(Date.now() - start > 4000 && d.result !== undefined, 'a peer that answers pings stays open past the idle limit');
    quiet.ws.close();
    await quiet.closed;
}

// Round trips of a call through the service (a figure, not a check).
async function measure(c) {
    const n = 300;
    const start = process.hrtime.bigint();
    for (let i = 0; i < n; i++) await c.call('KEVRA_getOEMType');
    const ms = Number(process.hrtime.bigint() - start) / 1e6;
    console.log(`round trip of KEVRA_getOEMType through the service: ${(ms / n).toFixed(2)} ms, ${Math.round(n / (ms / 1000))} calls/s`);
}

// ---- one owner ------------------------------------------------------------------
async function testBusy(owner, driverAddress) {
    const other = await connect();
    const d = await other.call('describe');
    check(d.result !== undefined, 'another connection may describe');
    const r = await other.call('KEVRA_getOEMType');
    check(r.error && r.error.code === 'busy' && r.error.message === 'the pad is in use', 'another connection gets busy: ' + JSON.stringify(r));
    owner.ws.close();
    await owner.closed;
    let freed = null;
    for (let i = 0; i < 100 && !freed; i++) {
        const t = await other.call('KEVRA_getOEMType');
        if (!t.error) freed = t;
        else await sleep(50);
    }
    check(freed, 'the pad is the other connection\'s once the owner closes');
    const read = await other.call('readBlock', [{ block: 1, offset: 0 }, 1]);
    check(read.error && read.error.code === 'bad_args', 'the first owner\'s blocks are not the next one\'s: ' + JSON.stringify(read));
    const text = await other.call('KEVRAD2C_ReadDriverText', [driverAddress, 256]);
    check(text.error && text.error.code === 'bad_args', 'nor the addresses the driver returned to it: ' + JSON.stringify(text));
    other.ws.close();
    await other.closed;
}

// ---- a connection closed during a call held in the driver ---------------------
async function testHeldCall() {
    const service = new Service('DialogExecuteScript');
    if (!check(await service.ready(), 'the service with a held entry starts: ' + service.log)) return service.stop();
    const a = await connect();
    check((await a.call('KEVRA_initialize')).result === 1, 'held: initialize binds');
    a.ws.send(JSON.stringify({ id: 99, call: 'KEVRA_DialogExecuteScript', args: [] }));
    await sleep(1500);
    const second = await a.call('KEVRA_getOEMType');
    check(second.error && second.error.code === 'too_many', 'a second call while one is in flight: ' + JSON.stringify(second));
    const b = await connect();
    const busy = await b.call('KEVRA_getOEMType');
    check(busy.error && busy.error.code === 'busy', 'held: another connection gets busy meanwhile');
    const start = Date.now();
    a.ws.terminate();
    let bound = null;
    while (!bound && Date.now() - start < 20000) {
        const r = await b.call('KEVRA_initialize');
        if (!r.error) bound = r;
        else await sleep(50);
    }
    const took = Date.now() - start;
    check(bound && bound.result === 1 && took < 10000, `the pad is free at once and the next page binds (${took} ms; the driver would hold 30 s): ${JSON.stringify(bound)}`);
    check(/ending its call in flight/.test(service.log), 'the log says the call in flight was ended');
    check(!/GetOEMType/.test(service.traceText().split('DialogExecuteScript')[0] || ''), 'the held call was not let go by the driver');
    b.ws.close();
    await b.closed;
    await service.stop();
}

// ---- the port ------------------------------------------------------------------
// A service that finds its port taken stops with a message: by the running
// service (both addresses), or by another program on ::1 alone, where a page
// that names localhost could reach that program instead.
async function testPortTaken() {
    const other = net.createServer();
    const squatted = await new Promise((r) => other.listen(PORT + 1, '::1', () => r(true)).on('error', () => r(false)));
    const cases = [
        { what: 'by the running service', port: PORT, message: `port ${PORT} on 127.0.0.1 is taken` },
        { what: 'on ::1 by another program', port: PORT + 1, message: `port ${PORT + 1} on ::1 is taken`, skip: !squatted },
    ];
    for (const k of cases) {
        if (k.skip) {
            console.log(`no IPv6 loopback here: the port taken ${k.what} is not tried`);
            continue;
        }
        const second = new Service('-', ['--port', String(k.port)]);
        const code = await Promise.race([second.exited, sleep(60000).then(() => 'running')]);
        check(code === 2 && second.log.includes(k.message), `the port taken ${k.what}: the service stops (${code}): ${second.log.trim()}`);
        if (code === 'running') await second.stop();
    }
    other.close();
}

async function main() {
    writeMachineConfig({ origins: [ORIGIN, 'http://other.test'], allowUnattributedPeer: true, port: PORT });
    const service = new Service('-', ['--idle-seconds', '4']);
    if (!check(await service.ready(), 'the service starts: ' + service.log)) process.exit(1);
    try {
        await testHandshakes(service);
        const { c, b, at } = await testCalls(service);
        await testBadInput(service, c, b);
        await measure(c);
        await testClosing();
        await testIdle();
        await testPortTaken();
        await testBusy(c, at);
        check(!/arguments|Gr\xFC|base64/.test(service.log), 'the log holds no arguments or results');
    } finally {
        await service.stop();
    }
    await testHeldCall();
    // The machine's configuration decides: without one nothing is allowed, and a
    // peer the system cannot attribute (this Linux client) only when it says so.
    const userFile = path.join(dir, 'user-config.json');
    fs.writeFileSync(userFile, JSON.stringify({ allowNoOrigin: false, origins: [ORIGIN, 'http://not-in-machine.test'] }));
    const all = { origins: [ORIGIN, 'http://other.test'], allowUnattributedPeer: true, allowNoOrigin: true };
    const configs = [
        { what: 'no configuration', config: {}, origin: ORIGIN, log: 'not on the allowlist' },
        { what: 'unattributed peers not allowed', config: { origins: [ORIGIN] }, origin: ORIGIN, log: "does not name the peer's process" },
        { what: 'no Origin allowed by the machine', config: all, origin: undefined, open: true },
        { what: 'no Origin allowed, then refused by the user\'s file', config: all, args: ['--config', toWindows(userFile)],
          origin: undefined, log: 'no Origin' },
        { what: 'the user\'s file cannot add an origin', config: all, args: ['--config', toWindows(userFile)],
          origin: 'http://not-in-machine.test', log: 'not on the allowlist' },
        { what: 'origins narrowed by the command line', config: all, args: ['--origin', 'http://other.test'], origin: ORIGIN,
          log: 'not on the allowlist' },
        { what: 'the origin the command line keeps', config: all, args: ['--origin', 'http://other.test'],
          origin: 'http://other.test', open: true },
    ];
    // With the Windows Node.js at hand, a client the system can attribute: the
    // same user's process, let in without allowing unattributed peers.
    const windowsNode = process.env.KEVRA_WINDOWS_NODE;
    if (windowsNode) configs.push({ what: "a peer of the service's own user", config: { origins: [ORIGIN] }, windowsPeer: true });
    else console.log('no Windows Node.js: the attributed peer is not tried');
    for (const k of configs) {
        writeMachineConfig(k.config);
        const s = new Service('-', k.args || []);
        if (k.windowsPeer && check(await s.ready(), `${k.what}: the service starts`)) {
            const peer = spawn(wineRun, [windowsNode, toWindows(path.join(__dirname, 'windows_peer.js')), String(PORT), ORIGIN],
                               { env: { ...process.env, NODE_SKIP_PLATFORM_CHECK: '1' }, stdio: 'ignore' });
            const code = await new Promise((r) => peer.on('exit', (c) => r(c)));
            await sleep(100);
            check(code === 0 && /: accepted/.test(s.log), `${k.what}: accepted (exit ${code}): ${s.log.trim()}`);
        } else if (check(await s.ready(), `${k.what}: the service starts`)) {
            const r = await open({ origin: k.origin });
            await sleep(50);
            if (k.open) check(r.ws, `${k.what}: accepted (${JSON.stringify(r)}): ${s.log.trim()}`);
            else check(r.status === 403 && s.log.includes(k.log), `${k.what}: refused (${JSON.stringify(r)}): ${s.log.trim()}`);
            if (r.ws) r.ws.close();
        }
        await s.stop();
    }
    console.log(failures === 0 ? 'server tests: all passed' : `server tests: ${failures} failed`);
    process.exit(failures === 0 ? 0 : 1);
}
main().catch((e) => {
    console.log('FAIL: ' + (e.stack || e));
    process.exit(1);
});
