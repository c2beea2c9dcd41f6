// The texts and the arguments the test page gives the exports; shared by the
// page (session.js) and the runner (browser_tests.js), which derives from them
// what the stand-in driver must have recorded.

// Non-ASCII letters that every single-byte Windows code page of Western
// Europe holds, and one that none does.
export const ACCENTED = 'Grüße, Zoë';
export const UNMAPPABLE = 'Подпись';

// The inputs the sweep gives the i-th served export: int32 parameters as a
// small positive value, a negative one, or the same bits as an unsigned value
// in turn (all far from any mapped address); the port as a value above 255;
// texts with accented letters.
export function sweepArgs(i, params) {
    const args = [];
    params.forEach((kind, j) => {
        const base = 0x100 * (i + 1) + j + 1;
        if (kind === 'int32') args.push(j % 3 === 0 ? base : j % 3 === 1 ? -base : 0x100000000 - base);
        else if (kind === 'byte') args.push(0x1200 + 0x41 + i);
        else if (kind === 'text' || kind === 'textio') args.push(`${i}.${j} ${ACCENTED}`);
    });
    return args;
}
