"""A host session with kevrad2c from Python (the wheel kevrad2c): bind the
driver, find the pad, capture a signature and fetch its frames, save the
signature's picture, hand over a document hash, unbind.

    python session.py [picture file, default signature.bmp]

The picture and the hash travel through shared blocks: memory that the
driver reaches by a 32-bit address, in 32-bit and 64-bit Python alike.
"""
import sys

import kevrad2c

PICTURE_BYTES = 1024 * 1024


def main(picture_path: str) -> int:
    lib = kevrad2c.load()                      # the package's own kevrad2c.dll for this interpreter
    if lib.KEVRA_initialize() != 1:            # 1: driver bound, 0: none found
        print("no driver: kevra.dll was not found")
        return 1
    try:
        print("first pad:", lib.EnumeratePadsFirst())                 # (True, 'USB\\...')
        print("capture:", lib.startCapture("Please sign", 0, 0, 0, 0, ""))
        frames = 0
        while lib.framesAvailable() and frames < 100:
            frame = kevrad2c.FrameRecord()
            lib.KEVRA_getFrame(frame)                                  # the record's fields are the driver's
            frames += 1
            print(f"  frame {frames}: {frame.word1} {frame.word2} {frame.dword2}")
        lib.stopCapture(0, 0, 0)

        # The driver writes the bitmap into the block; the test double writes a
        # BMP file and returns its length (what a pad's driver returns is its own).
        with lib.shared_block(PICTURE_BYTES) as picture:
            length = lib.KEVRA_ReadHighResBitmap(picture.driver_address, PICTURE_BYTES)
            print("KEVRA_ReadHighResBitmap() =", length)
            if 0 < length <= PICTURE_BYTES:
                with open(picture_path, "wb") as f:
                    f.write(picture.read(0, length))
                print(f"picture: {length} bytes saved to {picture_path}")

        # The host writes the document's hash into a block; the driver reads it there.
        with lib.shared_block(32) as hash_block:
            hash_block.write(0, bytes(range(32)))
            print("SetPreliminaryDocumentHash:", lib.SetPreliminaryDocumentHash(hash_block.driver_address, 32))
    finally:
        lib.KEVRA_uninitialize()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "signature.bmp"))
