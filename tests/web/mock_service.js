// A stand-in for kevrad2c-server.exe in Node.js, for the browser tests' own
// plumbing only (the HTTP server, Chromium, the page's module): it follows the
// wire protocol's shape with canned answers and reaches no driver. The tests
// that count run against the real service under wine64.
//   node mock_service.js <port> <allowed origin>...
'use strict';
const http = require('http');
const { WebSocketServer } = require('ws');

const port = Number(process.argv[2]);
const allowed = new Set(process.argv.slice(3));
const log = (line) => console.log(`[mock] ${line}`);
let owner = null;
let nextBlock = 1;

const server = http.createServer((req, res) => { res.writeHead(404); res.end(); });
// Messages up to 1 MiB, as the service takes them.
const wss = new WebSocketServer({ noServer: true, maxPayload: 1 << 20 });
server.on('upgrade', (req, socket, head) => {
    const origin = req.headers.origin;
    const hostOk = [`127.0.0.1:${port}`, `[::1]:${port}`, `localhost:${port}`].includes(req.headers.host);
    const why = !hostOk ? `Host ${req.headers.host} is not this service's` : origin === 'null' ? 'origin null'
        : !allowed.has(origin) ? `origin ${origin} is not on the allowlist` : null;
    log(`connection from ${origin}: ${why ? 'refused, ' + why : 'accepted'}`);
    if (why) {
        socket.end('HTTP/1.1 403 Forbidden\r\nConnection: close\r\nContent-Length: 0\r\n\r\n');
        return;
    }
    wss.handleUpgrade(req, socket, head, (ws) => serve(ws));
});

function serve(ws) {
    const blocks = new Map();
    ws.on('close', () => { if (owner === ws) owner = null; });
    ws.on('message', (data) => {
        let m;
        try { m = JSON.parse(String(data)); } catch { ws.send(JSON.stringify({ id: null, error: { code: 'bad_json', message: 'not JSON' } })); return; }
        const reply = (body) => ws.send(JSON.stringify({ id: m.id, ...body }));
        if (m.call !== 'describe') {
            if (owner && owner !== ws) return reply({ error: { code: 'busy', message: 'the pad is in use' } });
            owner = ws;
        }
        const args = m.args || [];
        switch (m.call) {
        case 'describe': return reply({ result: { functions: [], records: {} } });
        case 'KEVRAD2C_AllocShared': {
            const id = nextBlock++;
            if (args[0] > 16 << 20) return reply({ error: { code: 'bad_args', message: 'size' } });
            blocks.set(id, new Uint8Array(args[0]));
            return reply({ result: { block: id, driverAddress: 0x10000 * id, size: args[0] }, out: [null] });
        }
        case 'writeBlock': {
            const b = blocks.get(args[0].block);
            b.set(Buffer.from(args[1].base64, 'base64'), args[0].offset);
            return reply({ result: null, out: [null, null] });
        }
        case 'readBlock': {
            const b = blocks.get(args[0].block);
            if (args[1] > 1 << 20) return reply({ error: { code: 'too_large', message: 'read at most 1 MiB at once' } });
            return reply({ result: { base64: Buffer.from(b.subarray(args[0].offset, args[0].offset + args[1])).toString('base64') }, out: [null, null] });
        }
        case 'KEVRAD2C_FreeShared': blocks.delete(args[0].block); return reply({ result: null, out: [null] });
        case 'KEVRA_LCDTextOut':
            if (typeof args[2] === 'string' && [...args[2]].some((c) => c.codePointAt(0) > 0xff))
                return reply({ error: { code: 'bad_args', message: 'argument 3: a character the driver\'s code page cannot hold' } });
            return reply({ result: -1, out: [null, null, null] });
        case 'KEVRA_EnumeratePadsFirst': return reply({ result: 1, out: ['USB\\STANDIN-PAD-0001'] });
        case 'KEVRA_getSensorSize': return reply({ result: null, out: [{ word1: 0, word2: 0, word3: 320, word4: 160, word5: 4096, word6: 1024 }] });
        case 'KEVRA_initialize': return reply({ result: 1, out: [] });
        default: return reply({ result: 0, out: args.map(() => null) });
        }
    });
}

server.listen(port, '127.0.0.1', () => log(`listening on ${port}`));
