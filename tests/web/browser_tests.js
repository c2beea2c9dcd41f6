// The page's side of the pad in a real browser: Debian's Chromium, headless,
// driven by playwright-core, loads test pages from loopback HTTP servers of
// its own; the pages drive the service through bindings/web/kevrad2c-web.js
// and this script judges what they report.
//   node browser_tests.js <service> <work dir> [--bench <calls>] [--bench-only]   (tests/web/run.sh sets it up)
// --bench: also time <calls> round trips of one small call from a page;
// --bench-only: only that, with the stand-in answering at once (KEVRA_STANDIN_FAST).
// <service> is "mock" (tests/web/mock_service.js: the plumbing only) or the
// path of a script that starts the real service: it gets the port, the
// allowed origins and a log file as arguments (see service.sh).
// One Chromium start serves every check; the exit code is the number of
// failed checks.
'use strict';
const fs = require('fs');
const http = require('http');
const net = require('net');
const path = require('path');
const { spawn } = require('child_process');
const { chromium } = require('playwright-core');

const here = __dirname;
const root = path.resolve(here, '..', '..');
const [serviceKind, work] = process.argv.slice(2);
const benchIndex = process.argv.indexOf('--bench');
const benchCalls = benchIndex > 0 ? Number(process.argv[benchIndex + 1]) : 0;
const benchOnly = process.argv.includes('--bench-only');
if (benchOnly) process.env.KEVRA_STANDIN_FAST = '1';
fs.mkdirSync(work, { recursive: true });

let failed = 0;
function check(name, expected, actual) {
    const e = JSON.stringify(expected), a = JSON.stringify(actual);
    if (e === a) console.log(`ok   ${name}`);
    else {
        ++failed;
        console.log(`FAIL ${name}\n       expected ${e}\n       got      ${a}`);
    }
}
function checkThat(name, holds, shown) {
    if (holds) console.log(`ok   ${name}`);
    else {
        ++failed;
        console.log(`FAIL ${name}: ${JSON.stringify(shown)}`);
    }
}

// ---- the pages' servers: the page folder and the module, on loopback ----
const files = {
    '/': path.join(here, 'page', 'index.html'),
    '/session.js': path.join(here, 'page', 'session.js'),
    '/sweep_args.js': path.join(here, 'page', 'sweep_args.js'),
    '/kevrad2c-web.js': path.join(root, 'bindings', 'web', 'kevrad2c-web.js'),
    // The example page as the kit lays it out.
    '/examples/web/index.html': path.join(root, 'examples', 'web', 'index.html'),
    '/examples/web/sign.js': path.join(root, 'examples', 'web', 'sign.js'),
    '/bindings/web/kevrad2c-web.js': path.join(root, 'bindings', 'web', 'kevrad2c-web.js'),
};
function pageServer() {
    const server = http.createServer((req, res) => {
        const file = files[req.url.split('?')[0]];
        if (!file) {
            res.writeHead(404);
            res.end();
            return;
        }
        res.writeHead(200, { 'content-type': file.endsWith('.html') ? 'text/html; charset=utf-8' : 'text/javascript; charset=utf-8' });
        res.end(fs.readFileSync(file));
    });
    return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}
const freePort = () => new Promise((resolve) => {
    const s = net.createServer().listen(0, '127.0.0.1', () => {
        const { port } = s.address();
        s.close(() => resolve(port));
    });
});

// ---- the service ----
const logFile = path.join(work, 'service.log');
let service = null;
function startService(port, origins) {
    const [command, args] = serviceKind === 'mock'
        ? [process.execPath, [path.join(here, 'mock_service.js'), String(port), ...origins]]
        : ['bash', [serviceKind, String(port), logFile, ...origins]];
    const out = fs.openSync(logFile, 'a');
    service = spawn(command, args, { stdio: ['ignore', out, out], detached: true });
    return waitFor(() => new Promise((resolve) => {
        const s = net.connect(port, '127.0.0.1', () => { s.destroy(); resolve(true); });
        s.on('error', () => resolve(false));
    }), 60000, 'the service to listen');
}
function stopService() {
    if (service === null) return Promise.resolve();
    const child = service;
    service = null;
    return new Promise((resolve) => {
        child.on('exit', resolve);
        try { process.kill(-child.pid, 'SIGKILL'); } catch { resolve(); }
    });
}
async function waitFor(probe, ms, what) {
    const end = Date.now() + ms;
    while (Date.now() < end) {
        if (await probe()) return;
        await new Promise((r) => setTimeout(r, 100));
    }
    throw new Error(`timed out waiting for ${what}`);
}
const traceFile = path.join(work, 'trace.txt');
const traceLines = () => (fs.existsSync(traceFile) ? fs.readFileSync(traceFile, 'latin1').split(/\r?\n/).filter((l) => l) : []);
// The entry that the stand-in holds as a dialog waiting on the pad (see service.sh).
const HELD = 'StartSignWithImage';
const serviceLog = () => (fs.existsSync(logFile) ? fs.readFileSync(logFile, 'latin1') : '');

// A WebSocket handshake by hand, as a program other than a browser sends it: the status line of the answer.
function rawHandshake(port, headers) {
    return new Promise((resolve) => {
        const s = net.connect(port, '127.0.0.1', () => {
            s.write('GET / HTTP/1.1\r\n' + Object.entries(headers).map(([k, v]) => `${k}: ${v}\r\n`).join('') +
                    'Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n' +
                    'Sec-WebSocket-Version: 13\r\n\r\n');
        });
        let data = '';
        s.on('data', (d) => { data += d; if (data.includes('\r\n')) { s.destroy(); resolve(data.split('\r\n')[0]); } });
        s.on('error', () => resolve('error'));
        s.on('close', () => resolve(data.split('\r\n')[0] || 'closed'));
    });
}

async function main() {
    const allowed = await pageServer();        // listed origin
    const unlisted = await pageServer();       // not listed
    const publicRefused = await pageServer();  // listed, seen as public, not in the policy
    const publicAllowed = await pageServer();  // listed, seen as public, in the administrator's policy
    const origin = (s, host = '127.0.0.1') => `http://${host}:${s.address().port}`;
    const port = await freePort();
    const origins = [origin(allowed), origin(allowed, 'rebind.test'), origin(publicRefused), origin(publicAllowed)];

    // The administrator's policy for local network access, machine-wide, for this run only.
    const policyDir = '/etc/chromium/policies/managed';
    const policyFile = path.join(policyDir, `kevrad2c-web-test-${process.pid}.json`);
    let policy = false;
    try {
        fs.mkdirSync(policyDir, { recursive: true });
        fs.writeFileSync(policyFile, JSON.stringify({ LocalNetworkAccessAllowedForUrls: [origin(publicAllowed)] }));
        policy = true;
    } catch (e) {
        console.log(`note: no managed policy written (${e.code}); the local network access checks are left out`);
    }

    fs.rmSync(traceFile, { force: true });
    await startService(port, origins);
    const browser = await chromium.launch({
        executablePath: process.env.KEVRA_CHROMIUM || '/usr/bin/chromium',
        args: ['--no-sandbox', '--host-resolver-rules=MAP rebind.test 127.0.0.1',
               `--ip-address-space-overrides=127.0.0.1:${publicRefused.address().port}=public,127.0.0.1:${publicAllowed.address().port}=public`],
    });
    try {
        const open = async (server, host) => {
            const page = await browser.newPage();
            page.on('pageerror', (e) => console.log(`page error: ${e.message}`));
            await page.goto(`${origin(server, host)}/`);
            await page.waitForFunction(() => document.title === 'ready');
            return page;
        };
        const run = (page, fn, ...args) => page.evaluate(([f, a]) => window.session[f](...a), [fn, args]);
        // The page's call repeated while the pad is busy (a connection that just ended is still
        // being cleaned up), for at most 20 s: its outcome and the time until it was not busy.
        const whenFree = async (page, fn, ...args) => {
            const t = Date.now();
            let o;
            do o = await run(page, fn, ...args);
            while (o.error === 'busy' && Date.now() - t < 20000);
            return [o, Date.now() - t];
        };

        if (benchOnly) {
            await benchmark(open, run, allowed, port);
            return;
        }
        // The whole session from the listed origin.
        const page = await open(allowed);
        const seen = await run(page, 'demoSession', port);
        await checkDemo(seen);
        if (serviceKind !== 'mock') {
            const traceStart = traceLines().length;
            await checkSweep(await run(page, 'sweep', port, [HELD]), traceStart);
        }

        // The kit's example page: connect, and (with the stand-in's demo capture) sign.
        const example = await browser.newPage();
        example.on('pageerror', (e) => console.log(`example page error: ${e.message}`));
        await example.goto(`${origin(allowed)}/examples/web/index.html`);
        await example.fill('#port', String(port));
        await example.click('#connect');
        await example.waitForFunction(() => document.getElementById('status').textContent !== 'Not connected.', null, { timeout: 20000 });
        check('example page: connected to the pad', 'Pad: USB\\STANDIN-PAD-0001', await example.textContent('#status'));
        if (serviceKind !== 'mock') {
            await example.click('#sign');
            await example.waitForFunction(() => document.getElementById('status').textContent === 'Sign on the pad.', null, { timeout: 20000 });
            // The demo capture's five frames are drawn as a line at y = 80 of 160 on the pad: row 160 of the canvas.
            await example.waitForFunction(() => {
                const ink = document.getElementById('ink').getContext('2d');
                return ink.getImageData(0, 155, 640, 10).data.some((v, k) => k % 4 === 3 && v > 0);
            }, null, { timeout: 20000 });
            await example.click('#finish');
            await example.waitForFunction(() => document.getElementById('status').textContent === 'Signed.', null, { timeout: 20000 });
            check('example page: signed, the frames drawn', 'Signed.', await example.textContent('#status'));
        }
        await example.close();

        // Refusals at the handshake.
        check('unlisted origin: the page sees the close', 'connect_failed', (await run(await open(unlisted), 'tryConnect', port)).error);
        const nullPage = await browser.newPage();
        await nullPage.goto(`${origin(allowed)}/`);
        await nullPage.setContent('<iframe sandbox="allow-scripts" srcdoc="<script>const w = new WebSocket(\'ws://127.0.0.1:' + port +
            '/\'); w.onopen = () => parent.postMessage(\'open\', \'*\'); w.onclose = (e) => parent.postMessage(\'close \' + e.code, \'*\');</script>"></iframe>' +
            '<script>window.r = new Promise((res) => addEventListener(\'message\', (e) => res(e.data)));</script>');
        check('origin null (a sandboxed frame): refused', 'close 1006', await nullPage.evaluate(() => window.r));
        check('another Host (a name that resolves to 127.0.0.1): refused', 'connect_failed',
              (await run(await open(allowed, 'rebind.test'), 'tryConnect', port, 'rebind.test')).error);
        check('another Host, from a program: HTTP 403', 'HTTP/1.1 403 Forbidden',
              await rawHandshake(port, { Host: `evil.example:${port}`, Origin: origin(allowed) }));
        check('the listed origin, from a program: switching', 'HTTP/1.1 101 Switching Protocols',
              await rawHandshake(port, { Host: `127.0.0.1:${port}`, Origin: origin(allowed) }));
        const log = serviceLog();
        checkThat('the log says why the unlisted origin was refused',
                  log.includes(origin(unlisted)) && /refused|not (on the )?(allow)?list|not allowed/i.test(log), log.slice(-2000));
        checkThat('the log says why the null origin was refused', /null/.test(log), log.slice(-2000));

        // One page owns the pad; another gets "busy", and the pad is free at once when the owner goes.
        const owner = await open(allowed);
        check('first page holds the pad', { value: 1 }, (await whenFree(owner, 'hold', port))[0]);
        const second = await open(allowed);
        const busy = await run(second, 'callOnce', port, 'getOEMType');
        check('second page: busy', 'busy', busy.error);
        if (serviceKind !== 'mock') {
            // A call that waits on the pad, then the page closed: the next page finds the pad free at once.
            await run(owner, 'startHeldCall', HELD, 0);
            await new Promise((r) => setTimeout(r, 1000));
            check('while the call is held, another page: busy', 'busy', (await run(second, 'callOnce', port, 'getOEMType')).error);
            await owner.close();
            const [next, freed] = await whenFree(second, 'callOnce', port, 'getOEMType');
            // The held call was ended and the driver it bound unbound: the next page's call finds none.
            check('a page closed during a held call frees the pad for the next page', { value: 0 }, next);
            checkThat(`... at once (${freed} ms)`, freed < 5000, `${freed} ms`);
            check('and the next page binds the driver anew', { value: 1 }, (await whenFree(second, 'callOnce', port, 'initialize'))[0]);
        } else {
            await owner.close();
        }

        // The service killed and started again: the page sees the end, and reconnects when it asks.
        const survivor = await open(allowed);
        check('page holds the pad before the restart', { value: 1 }, (await whenFree(survivor, 'hold', port))[0]);
        await stopService();
        await survivor.waitForFunction(() => window.disconnects.length > 0, null, { timeout: 10000 });
        check('the lost connection is an event', 1, await survivor.evaluate(() => window.disconnects.length));
        check('no call goes out before the page reconnects', 'not_connected', (await run(survivor, 'heldCall', 'getOEMType')).error);
        check('reconnect without a service fails', 'connect_failed', (await run(survivor, 'heldReconnect')).error);
        await startService(port, origins);
        check('reconnect when the page asks', { value: true }, await run(survivor, 'heldReconnect'));
        check('and calls again', { value: 1 }, await run(survivor, 'heldCall', 'initialize'));
        await survivor.close();

        // Local network access: a public site's page reaching the loopback service.
        if (policy) {
            check('public page without permission: blocked', 'connect_failed', (await run(await open(publicRefused), 'tryConnect', port)).error);
            checkThat('public page with the administrator\'s policy: connected',
                      typeof (await run(await open(publicAllowed), 'tryConnect', port)).value === 'string', 'no connection');
        }

        await benchmark(open, run, allowed, port);
    } finally {
        await browser.close();
        await stopService();
        if (policy) fs.rmSync(policyFile, { force: true });
        for (const s of [allowed, unlisted, publicRefused, publicAllowed]) s.close();
    }
}

async function benchmark(open, run, server, port) {
    if (benchCalls <= 0) return;
    const b = await run(await open(server), 'bench', port, benchCalls);
    console.log(`bench: ${b.count} calls of KEVRA_getOEMType from a page: ${b.callsPerSecond.toFixed(0)} calls/s, ` +
                `round trip median ${(b.medianMs * 1000).toFixed(0)} us, 99th percentile ${(b.p99Ms * 1000).toFixed(0)} us`);
}

// What the stand-in's demo session must give, through the page.
async function checkDemo(seen) {
    const v = (name) => seen[name];
    check('initialize', { value: 1 }, v('initialize'));
    check('EnumeratePadsFirst', { value: [true, 'USB\\STANDIN-PAD-0001'] }, v('EnumeratePadsFirst'));
    if (serviceKind === 'mock') {
        check('LCDTextOut: a bool result of -1 is true', { value: true }, v('LCDTextOut accented'));
        check('unmappable text: the service\'s error', 'bad_args', v('LCDTextOut unmappable').error);
        check('one argument short: refused by the module', 'TypeError', v('LCDTextOut, one argument short').error);
        check('getSensorSize record', { value: { word1: 0, word2: 0, word3: 320, word4: 160, word5: 4096, word6: 1024 } }, v('getSensorSize'));
        check('block round trip', Array.from({ length: 4096 }, (_, k) => (k * 7 + 3) & 0xff), v('block read').value.bytes);
        check('block read after free: refused by the module', 'block_gone', v('block read after free').error);
        check('a block of 3 MiB: its round trip in pieces', [{ value: null }, { value: true }, { value: true }],
              [v('large block write'), v('large block round trip'), v('large block tail')]);
        return;
    }
    check('EnumeratePadsNext', { value: [true, 'COM3'] }, v('EnumeratePadsNext'));
    check('EnumeratePadsNext past the last', { value: [false, ''] }, v('EnumeratePadsNext past the last'));
    check('checkConnectedPad', { value: [true, 'STANDIN-PAD-0001 connected'] }, v('checkConnectedPad'));
    check('getOEMType', { value: 7 }, v('getOEMType'));
    check('is256Pad', { value: true }, v('is256Pad'));
    check('LCDTextOut, accented letters', { value: true }, v('LCDTextOut accented'));
    check('LCDTextOut, a letter the code page lacks: bad_args', 'bad_args', v('LCDTextOut unmappable').error);
    check('LCDTextOut, 256 bytes: bad_args, not cut', 'bad_args', v('LCDTextOut 256 bytes').error);
    check('LCDTextOut, bytes', { value: true }, v('LCDTextOut as bytes'));
    check('one argument short: refused by the module', 'TypeError', v('LCDTextOut, one argument short').error);
    check('getSensorSize, a record', { value: { word1: 0, word2: 0, word3: 320, word4: 160, word5: 4096, word6: 1024 } }, v('getSensorSize'));
    check('startCapture', { value: [true, 'capture started'] }, v('startCapture'));
    check('the five demo frames', [140, 180, 220, 260, 300], (v('frames').value || []).map((f) => f.word1));
    check('frame fields', { word1: 140, word2: 80, byte1: 1, dword1: 1010, byte2: 0, dword2: 210 }, (v('frames').value || [])[0]);
    check('stopCapture', { value: true }, v('stopCapture'));
    check('calls sent together', { value: [7, true, true] }, v('concurrent'));
    const address = (v('block').value || {}).driverAddress;
    check('block size', 4096, (v('block').value || {}).size);
    check('block round trip', Array.from({ length: 4096 }, (_, k) => (k * 7 + 3) & 0xff), (v('block read').value || {}).bytes);
    check('block read in the middle', [(1000 * 7 + 3) & 0xff, (1001 * 7 + 3) & 0xff, (1002 * 7 + 3) & 0xff, (1003 * 7 + 3) & 0xff, (1004 * 7 + 3) & 0xff],
          (v('block read, middle').value || {}).bytes);
    check('block read past its end: bad_args', 'bad_args', v('block read past its end').error);
    check('a block as an address', { value: null }, v('block as an address'));
    check('a block offset as an address', { value: null }, v('block offset as an address'));
    const hex = (n) => '0x' + ((n >>> 0).toString(16).toUpperCase().padStart(8, '0'));
    const setDriverString = traceLines().filter((l) => / SetDriverString\(/.test(l)).map((l) => l.replace(/^\[\d+\] /, '').replace(/ -> .*$/, ''));
    check('the driver received the block\'s driver address, and the offset added',
          [`SetDriverString(0x00000001, ${hex(address)})`, `SetDriverString(0x00000002, ${hex(address + 16)})`],
          setDriverString.slice(0, 2));
    check('a block offset past its end: bad_args', 'bad_args', v('block offset past its end as an address').error);
    check('block read after free: refused by the module', 'block_gone', v('block read after free').error);
    check('a second free does nothing', { value: null }, v('block free again'));
    check('a block of 3 MiB: its round trip in pieces', [{ value: null }, { value: true }, { value: true }],
          [v('large block write'), v('large block round trip'), v('large block tail')]);
    check('text at the address the driver returned', { value: 'standin-biometric-data' }, v('bio data text'));
    check('unknown call', 'unknown_call', v('unknown call').error);
    check('handler registration refused', 'refused', v('refused handler').error);
    check('driver path refused', 'refused', v('refused driver path').error);
    check('an integer beyond 32 bits: bad_args', 'bad_args', v('integer beyond 32 bits').error);
    check('still serving after the errors', { value: 7 }, v('still serving'));
}

// Every served export called once by the page, held against the interface
// record written by hand (tests/interface/exports.txt) and the stand-in's trace.
async function checkSweep(report, traceStart) {
    const { sweepArgs } = await import(path.join(here, 'page', 'sweep_args.js'));
    const record = new Map();
    for (const line of fs.readFileSync(path.join(root, 'tests', 'interface', 'exports.txt'), 'latin1').split('\n')) {
        const m = /^KEVRA_(\w+)\s+(\w+)\s+(.*?)\s+(none|int32|bool)\s+(\S+)\s*$/.exec(line);
        if (m) record.set(m[1], { entry: m[2], args: m[3], result: m[4] });
    }
    // The module's methods and their parameters are the exports the service describes, kind for kind.
    const kinds = { address: 'int32' };
    const results = { int32: 'int32', bool32: 'bool', void: 'void' };
    check('the module\'s exports are those the service describes',
          report.functions.map(([m, r, p]) => `KEVRA_${m} ${r} ${p.join(',')}`).sort(),
          ((report.describe.value || {}).functions || []).filter((f) => f.name.startsWith('KEVRA_'))
              .map((f) => `${f.name} ${results[f.result] || f.result} ${f.params.map((k) => kinds[k] || k).join(',')}`).sort());
    const trace = traceLines().slice(traceStart);
    // The trace holds the driver's bytes; the texts' letters are those of Latin-1 and of Wine's code page 1252 alike.
    const encode = (s) => s;
    checkThat('the driver\'s code page is a number', Number.isInteger((report.codePage || {}).value), report.codePage);
    let wrong = 0;
    for (const call of report.calls) {
        const r = record.get(call.method);
        if (!r) { ++wrong; console.log(`FAIL ${call.method}: not in the interface record`); continue; }
        const params = report.functions[call.i][2];
        const inputs = sweepArgs(call.i, params);
        // The C parameters as the export would have them.
        const c = [];
        let k = 0;
        for (const kind of params) c.push(['int32', 'byte', 'text', 'textio'].includes(kind) ? inputs[k++] : null);
        const words = [];
        const hex = (n) => '0x' + ((n >>> 0).toString(16).toUpperCase().padStart(8, '0'));
        for (const part of r.args.replace(/stack=/, '').split(/[\s,]+/).filter((x) => x && x !== 'none')) {
            const a = part.replace(/^[a-z:]+=/, '');
            let m;
            if ((m = /^p(\d+)$/.exec(a))) words.push(hex(c[m[1] - 1]));
            else if ((m = /^lo8\(p(\d+)\)$/.exec(a))) words.push(hex(c[m[1] - 1] & 0xff));
            else if ((m = /^short\(p(\d+)\)$/.exec(a))) words.push(`* "${encode(c[m[1] - 1])}"`);
            else if ((m = /^open\(p(\d+)\)$/.exec(a))) words.push(`* "${encode(c[m[1] - 1])}"`, hex(255));
            else if (/^open\(result\(p\d+\)\)$/.test(a)) words.push('* ""', hex(255));
            else if (/^result\(p\d+\)$/.test(a)) words.push('* ""');
            else if (/^&\w+\(p\d+\)$/.test(a)) words.push('*');
            else if (/^\d+$/.test(a)) words.push(hex(Number(a)));
        }
        const expected = `${r.entry}(${words.join(', ')})`;
        const line = trace.find((l) => l.includes(`] ${r.entry}(`));
        const got = line ? line.replace(/^\[\d+\] /, '').replace(/ -> .*$/, '') : null;
        if (!sameWithAddresses(expected, got)) {
            ++wrong;
            console.log(`FAIL ${call.method}: the driver received\n       ${got}\n       expected ${expected}`);
        }
        // The result, where the export has one: the stand-in's zero but for its demo answers.
        const zero = r.result === 'bool' ? false : 0;
        const value = Array.isArray(call.value) ? call.value[0] : call.value;
        if (call.error || (r.result !== 'none' && value !== zero && !demoAnswers.has(call.method))) {
            ++wrong;
            console.log(`FAIL ${call.method}: result ${JSON.stringify(call)}`);
        }
    }
    check('every served export: its result and the driver\'s arguments as recorded', 0, wrong);
}
// Exports to which the stand-in's demo answers with something other than zero.
const demoAnswers = new Set(['EnumeratePadsFirst', 'EnumeratePadsNext', 'checkConnectedPad', 'configurePad', 'checkCom',
                             'startCapture', 'framesAvailable', 'stopCapture', 'LCDTextOut', 'is256Pad', 'getOEMType', 'GetBioDataString']);
// "* ..." in the expected line stands for any address in the trace.
function sameWithAddresses(expected, got) {
    if (got === null) return false;
    const pattern = expected.replace(/[.*+?^${}()|[\]\\]/g, '\\$&').replace(/\\\*/g, '0x[0-9A-F]{8}');
    return new RegExp(`^${pattern}$`).test(got);
}

main().then(() => {
    console.log(failed === 0 ? 'all checks passed' : `${failed} checks failed`);
    process.exit(failed);
}, (e) => {
    console.log(`FAIL: ${e.stack || e}`);
    stopService().then(() => process.exit(100));
});
