// The module's declarations as a page written in TypeScript uses them: the
// calls a page makes type-check, and the wrong ones (an argument short, a
// record taken for a number, a call the service does not serve) do not.
import { connect, Kevrad2cError, Block, FrameRecord } from '../../bindings/web/kevrad2c-web.js';

async function session(): Promise<void> {
    const pad = await connect({ port: 47823 });
    pad.addEventListener('disconnect', (e) => console.log(e.detail.code, e.detail.reason));
    const bound: number = await pad.initialize();
    const shown: boolean = await pad.LCDTextOut(10, 10, 'Please sign');
    const [found, name]: [boolean, string | Uint8Array] = await pad.EnumeratePadsFirst();
    const frame: FrameRecord = await pad.getFrame();
    const block: Block = await pad.allocShared(64);
    await pad.SetDriverString(1, block.at(4));
    const bytes: Uint8Array = await block.read(0, 4);
    await block.write(0, bytes);
    await pad.uninitialize();
    // @ts-expect-error one argument short
    await pad.LCDTextOut(10, 10);
    // @ts-expect-error a record is not a number
    const wrong: number = await pad.getSensorSize();
    // @ts-expect-error the handler registrations are not served
    await pad.registerBigButtonHandler(0);
    console.log(bound, shown, found, name, frame.dword1, wrong);
    try { await pad.reconnect(); } catch (e) { if (e instanceof Kevrad2cError) console.log(e.code); }
}
session();
