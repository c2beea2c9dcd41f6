// A host session with kevrad2c from Node.js (the npm package kevrad2c):
// bind the driver, find the pad, capture a signature and fetch its frames,
// save the signature's picture, hand over a document hash, unbind.
//   node session.js [picture file, default signature.bmp]
// The picture and the hash travel through shared blocks: memory that the
// driver reaches by a 32-bit address, in 32-bit and 64-bit Node.js alike.
'use strict';
const fs = require('fs');
const kevrad2c = require('kevrad2c');

const picturePath = process.argv[2] || 'signature.bmp';
const PICTURE_BYTES = 1024 * 1024;

const api = kevrad2c.load();                 // the package's kevrad2c.dll for process.arch
if (api.KEVRA_initialize() !== 1) {          // 1: driver bound, 0: none found
    console.log('no driver: kevra.dll was not found');
    process.exit(1);
}
try {
    console.log('first pad:', api.EnumeratePadsFirst());          // [true, 'USB\\...']
    console.log('capture:', api.startCapture('Please sign', 0, 0, 0, 0, ''));
    let frames = 0;
    while (api.framesAvailable() && frames < 100) {
        const frame = {};
        api.KEVRA_getFrame(frame);                                 // the record's fields are the driver's
        console.log(`  frame ${++frames}: ${JSON.stringify(frame)}`);
    }
    api.stopCapture(0, 0, 0);

    // The driver writes the bitmap into the block; the test double writes a
    // BMP file and returns its length (what a pad's driver returns is its own).
    const picture = api.allocShared(PICTURE_BYTES);
    if (picture === null) throw new Error('no shared block');
    try {
        const length = api.KEVRA_ReadHighResBitmap(picture.driverAddress, PICTURE_BYTES);
        console.log('KEVRA_ReadHighResBitmap() =', length);
        if (length > 0 && length <= PICTURE_BYTES) {
            fs.writeFileSync(picturePath, picture.read(0, length));
            console.log(`picture: ${length} bytes saved to ${picturePath}`);
        }
    } finally {
        picture.free();
    }

    // The host writes the document's hash into a block; the driver reads it there.
    const hash = api.allocShared(32);
    try {
        hash.write(0, Buffer.from(Array.from({ length: 32 }, (_, i) => i)));
        console.log('SetPreliminaryDocumentHash:', api.SetPreliminaryDocumentHash(hash.driverAddress, 32));
    } finally {
        hash.free();
    }
} finally {
    api.KEVRA_uninitialize();
}
