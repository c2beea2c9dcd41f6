// A host session with kevrad2c from C# (the NuGet package kevrad2c, whose
// Kevrad2c.cs is compiled into the project): bind the driver, find the pad,
// capture a signature and fetch its frames, save the signature's picture,
// hand over a document hash, unbind.
//   session [picture file, default signature.bmp]
// The picture and the hash travel through shared blocks: memory that the
// driver reaches by a 32-bit address, in x86 and x64 processes alike.
using System;
using System.IO;
using Kevrad2c;

static class Session
{
    const int PictureBytes = 1024 * 1024;

    static int Main(string[] args)
    {
        string picturePath = args.Length > 0 ? args[0] : "signature.bmp";
        if (Api.KEVRA_initialize() != 1)            // 1: driver bound, 0: none found
        {
            Console.WriteLine("no driver: kevra.dll was not found");
            return 1;
        }
        try
        {
            string pad;
            if (Api.EnumeratePadsFirst(out pad)) Console.WriteLine("first pad: " + pad);
            string text = "";
            Console.WriteLine("capture: " + Api.startCapture("Please sign", 0, 0, 0, 0, ref text) + " " + text);
            int frames = 0;
            while (Api.framesAvailable() && frames < 100)
            {
                FrameRecord frame;
                Api.KEVRA_getFrame(out frame);           // the record's fields are the driver's
                Console.WriteLine("  frame {0}: {1} {2} {3}", ++frames, frame.word1, frame.word2, frame.dword2);
            }
            Api.stopCapture(0, 0, 0);

            // The driver writes the bitmap into the block; the test double writes a
            // BMP file and returns its length (what a pad's driver returns is its own).
            using (SharedBlock picture = SharedBlock.Alloc(PictureBytes))
            {
                if (picture == null) throw new InvalidOperationException("no shared block");
                int length = Api.KEVRA_ReadHighResBitmap(picture.DriverAddress, PictureBytes);
                Console.WriteLine("KEVRA_ReadHighResBitmap() = " + length);
                if (length > 0 && length <= PictureBytes)
                {
                    File.WriteAllBytes(picturePath, picture.Read(0, length));
                    Console.WriteLine("picture: {0} bytes saved to {1}", length, picturePath);
                }
            }

            // The host writes the document's hash into a block; the driver reads it there.
            using (SharedBlock hash = SharedBlock.Alloc(32))
            {
                var bytes = new byte[32];
                for (int i = 0; i < bytes.Length; ++i) bytes[i] = (byte)i;
                hash.Write(0, bytes);
                Console.WriteLine("SetPreliminaryDocumentHash: " + Api.SetPreliminaryDocumentHash(hash.DriverAddress, 32));
            }
        }
        finally
        {
            Api.KEVRA_uninitialize();
        }
        return 0;
    }
}
