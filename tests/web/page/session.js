// The test page's side: each function drives the pad through kevrad2c-web.js
// and resolves to plain values that the test runner (browser_tests.js) reads
// and judges. sweepArgs() is shared with the runner, which derives from it
// what the stand-in driver must have recorded.
import { connect, FUNCTIONS, Kevrad2cError } from './kevrad2c-web.js';
import { ACCENTED, UNMAPPABLE, sweepArgs } from './sweep_args.js';

// What a call gave: its value, or the error's code and message.
async function outcome(promise) {
    try {
        const value = await promise;
        return { value: value instanceof Uint8Array ? { bytes: Array.from(value) } : value === undefined ? null : value };
    } catch (e) {
        return { error: e instanceof Kevrad2cError ? e.code : e.name, message: String(e.message) };
    }
}

// Calls every served export but the two that bind and unbind and those in
// `skip`, once, in the table's order, with sweepArgs; one outcome per export.
export async function sweep(port, skip) {
    const pad = await connect({ port });
    const report = { codePage: null, calls: [], functions: FUNCTIONS };
    try {
        report.initialize = await outcome(pad.initialize());
        report.codePage = await outcome(pad.driverCodePage());
        for (let i = 0; i < FUNCTIONS.length; ++i) {
            const [method, , params] = FUNCTIONS[i];
            if (method === 'initialize' || method === 'uninitialize' || skip.includes(method)) continue;
            report.calls.push({ i, method, ...(await outcome(pad[method](...sweepArgs(i, params)))) });
        }
        report.describe = await outcome(pad.describe());
        report.uninitialize = await outcome(pad.uninitialize());
    } finally {
        pad.close();
    }
    return report;
}

// The stand-in's own demo session, then the module's edges: texts that do
// not convert, wrong argument counts, a shared block's round trip and its
// limits, a record; each step's outcome under its name.
export async function demoSession(port) {
    const pad = await connect({ port });
    const seen = {};
    const step = async (name, promise) => { seen[name] = await outcome(promise); };
    try {
        await step('initialize', pad.initialize());
        await step('EnumeratePadsFirst', pad.EnumeratePadsFirst());
        await step('EnumeratePadsNext', pad.EnumeratePadsNext());
        await step('EnumeratePadsNext past the last', pad.EnumeratePadsNext());
        await step('checkConnectedPad', pad.checkConnectedPad('USB\\STANDIN-PAD-0001', 0, 0, 0, 'USB\\STANDIN-PAD-0001'));
        await step('getOEMType', pad.getOEMType());
        await step('is256Pad', pad.is256Pad());
        await step('LCDTextOut accented', pad.LCDTextOut(10, 10, ACCENTED));
        await step('LCDTextOut unmappable', pad.LCDTextOut(10, 10, UNMAPPABLE));
        await step('LCDTextOut 256 bytes', pad.LCDTextOut(10, 10, 'x'.repeat(256)));
        await step('LCDTextOut as bytes', pad.LCDTextOut(10, 10, new Uint8Array([0x50, 0xe9, 0x21])));
        await step('LCDTextOut, one argument short', pad.LCDTextOut(10, 10));
        await step('getSensorSize', pad.getSensorSize());
        await step('startCapture', pad.startCapture('Please sign', 0, 0, 0, 0, ''));
        const frames = [];
        for (let guard = 0; guard < 10 && (await pad.framesAvailable()); ++guard) frames.push(await pad.getFrame());
        seen.frames = { value: frames };
        await step('stopCapture', pad.stopCapture(0, 0, 0));

        // Calls sent without waiting go one at a time, each with its own answer.
        seen.concurrent = await outcome(Promise.all([pad.getOEMType(), pad.is256Pad(), pad.LCDTextOut(1, 2, 'a')]));

        const block = await pad.allocShared(4096);
        seen.block = { value: { size: block.size, driverAddress: block.driverAddress } };
        const pattern = new Uint8Array(4096).map((_, k) => (k * 7 + 3) & 0xff);
        await step('block write', block.write(0, pattern));
        await step('block read', block.read(0, 4096));
        await step('block read, middle', block.read(1000, 5));
        await step('block read past its end', block.read(4090, 10));
        // KEVRA_SetDriverString takes its second parameter as the address of the text.
        await step('block as an address', pad.SetDriverString(1, block));
        await step('block offset as an address', pad.SetDriverString(2, block.at(16)));
        await step('block offset past its end as an address', pad.SetDriverString(3, block.at(4096)));
        // A block larger than one message may carry: its contents cross in pieces.
        const large = await pad.allocShared(3 << 20);
        const many = new Uint8Array(3 << 20).map((_, k) => (k >> 10) ^ k);
        await step('large block write', large.write(0, many));
        const back = await large.read(0, many.length);
        seen['large block round trip'] = { value: back.length === many.length && back.every((b, k) => b === many[k]) };
        const tail = await large.read(many.length - 600000, 600000);
        seen['large block tail'] = { value: tail.every((b, k) => b === many[many.length - 600000 + k]) };
        await large.free();
        await step('block free', block.free());
        await step('block read after free', block.read(0, 1));
        await step('block free again', block.free());

        await step('bio data address', pad.GetBioDataString());
        if (typeof seen['bio data address'].value === 'number')
            await step('bio data text', pad.readDriverText(seen['bio data address'].value, 256));
        await step('unknown call', pad.call('KEVRA_noSuchExport'));
        await step('refused handler', pad.call('KEVRA_registerBigButtonHandler', 0));
        await step('refused driver path', pad.call('KEVRAD2C_SetDriverPath', 'C:\\x'));
        await step('integer beyond 32 bits', pad.LCDLineOut(0x100000000, 0, 0, 0));
        await step('still serving', pad.getOEMType());
        await step('uninitialize', pad.uninitialize());
    } finally {
        pad.close();
    }
    return seen;
}

// Connecting alone: the pad's url, or why not.
export async function tryConnect(port, host) {
    const o = await outcome(connect({ port, host }).then((pad) => {
        window.lastPad = pad;
        return pad.url;
    }));
    return o;
}

// A pad held by this page: connected, claimed by a call, watched for the end of its connection.
export async function hold(port) {
    const pad = await connect({ port });
    window.heldPad = pad;
    window.disconnects = [];
    pad.addEventListener('disconnect', (e) => window.disconnects.push(e.detail));
    const result = await outcome(pad.initialize());
    if (result.error) pad.close();
    return result;
}

export async function heldCall(method, ...args) {
    return outcome(window.heldPad[method](...args));
}

// Starts a call that does not return until the driver lets it, and leaves it running.
export function startHeldCall(method, ...args) {
    window.heldOutcome = outcome(window.heldPad[method](...args));
    return true;
}

export async function heldReconnect() {
    return outcome(window.heldPad.reconnect().then((pad) => pad.connected));
}

// Another connection's first call.
export async function callOnce(port, method, ...args) {
    const pad = await connect({ port });
    try {
        return await outcome(pad[method](...args));
    } finally {
        pad.close();
    }
}

// Round trips of one small call: calls per second and the median round trip, in ms.
export async function bench(port, count) {
    const pad = await connect({ port });
    try {
        await pad.initialize();
        const times = [];
        const start = performance.now();
        for (let k = 0; k < count; ++k) {
            const t = performance.now();
            await pad.getOEMType();
            times.push(performance.now() - t);
        }
        const total = performance.now() - start;
        times.sort((a, b) => a - b);
        await pad.uninitialize();
        return { count, callsPerSecond: (count * 1000) / total, medianMs: times[times.length >> 1],
                 p99Ms: times[Math.floor(times.length * 0.99)] };
    } finally {
        pad.close();
    }
}
