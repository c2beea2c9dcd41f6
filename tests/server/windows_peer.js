// A client that is a Windows process (Node.js under wine64), so that the
// system's TCP table names its process and user: it sends the WebSocket
// handshake and exits 0 when the service switches protocols, 3 when it
// refuses (403), 1 otherwise. Under Wine its standard output may be
// unusable, hence the exit codes.
//   node windows_peer.js <port> <origin>
'use strict';
const net = require('net');
const [port, origin] = process.argv.slice(2);
const s = net.connect(Number(port), '127.0.0.1');
let got = '';
s.on('data', (d) => {
    got += d.toString('latin1');
    if (got.includes('\r\n\r\n')) process.exit(/^HTTP\/1\.1 101/.test(got) ? 0 : /^HTTP\/1\.1 403/.test(got) ? 3 : 1);
});
s.on('error', () => process.exit(1));
s.on('close', () => process.exit(1));
s.write(`GET / HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n` +
        `Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\nOrigin: ${origin}\r\n\r\n`);
setTimeout(() => process.exit(1), 60000);
