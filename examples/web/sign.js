// The example signing page: connect to the service, bind the driver, show a
// prompt on the pad, draw the pen's frames while the signer writes, and stop.
import { connect, Kevrad2cError } from '../../bindings/web/kevrad2c-web.js';

const $ = (id) => document.getElementById(id);
const status = (text) => { $('status').textContent = text; };
let pad = null;
let polling = false;

function connected(yes) {
    $('sign').disabled = !yes;
    $('connect').textContent = yes ? 'Connected' : pad ? 'Reconnect' : 'Connect';
    $('connect').disabled = yes;
}

$('connect').onclick = async () => {
    try {
        if (pad) await pad.reconnect();
        else {
            pad = await connect({ port: Number($('port').value) });
            // The service ended (it stopped, or the machine slept): say so and wait for the user.
            pad.addEventListener('disconnect', () => {
                polling = false;
                connected(false);
                status('The connection to the pad service was lost. Press Reconnect to try again.');
            });
        }
        if ((await pad.initialize()) !== 1) {
            status('The pad service runs, but it found no pad driver on this machine.');
            return;
        }
        const [found, name] = await pad.EnumeratePadsFirst();
        status(found ? `Pad: ${name}` : 'No pad is connected.');
        connected(found);
    } catch (e) {
        status(e instanceof Kevrad2cError && e.code === 'busy'
            ? 'The pad is in use by another page.'
            : `No pad service: ${e.message}`);
    }
};

$('sign').onclick = async () => {
    const ink = $('ink').getContext('2d');
    ink.clearRect(0, 0, 640, 320);
    const size = await pad.getSensorSize();
    const sx = 640 / (size.word3 || 640), sy = 320 / (size.word4 || 320);
    await pad.LCDTextOut(10, 10, 'Please sign');
    const [started] = await pad.startCapture('Please sign', 0, 0, 0, 0, '');
    if (!started) {
        status('The pad did not start the capture.');
        return;
    }
    $('finish').disabled = false;
    status('Sign on the pad.');
    polling = true;
    let last = null;
    try {
        while (polling) {
            if (await pad.framesAvailable()) {
                const f = await pad.getFrame();          // word1, word2: the pen's x and y; byte1: pen down
                const point = [f.word1 * sx, f.word2 * sy];
                if (last && f.byte1) {
                    ink.beginPath();
                    ink.moveTo(...last);
                    ink.lineTo(...point);
                    ink.stroke();
                }
                last = f.byte1 ? point : null;
            } else {
                await new Promise((r) => setTimeout(r, 20));
            }
        }
    } catch (e) {
        polling = false;
        $('finish').disabled = true;
        status(`The capture ended: ${e.message}`);
    }
};

$('finish').onclick = async () => {
    polling = false;
    $('finish').disabled = true;
    await pad.stopCapture(0, 0, 0);
    status('Signed.');
};
