// Calls hostprobe.dll through P/Invoke the way the C# declarations call
// kevrad2c.dll (Cdecl, Ansi texts, StringBuilder buffers, a Pack=1 record
// passed by ref) and checks every result. Exit code 0 when all checks pass.
//   dotnet probe_host.dll [--unpacked-frame]
// --unpacked-frame declares the record with the default alignment instead, a
// mistake these checks must catch.
using System;
using System.Runtime.InteropServices;
using System.Text;
using static Checks;

static class ProbeHost
{
    [StructLayout(LayoutKind.Sequential, Pack = 1)]
    struct Frame { public ushort word1, word2; public byte byte1; public uint dword1; public byte byte2; public uint dword2; }

    [StructLayout(LayoutKind.Sequential)]
    struct UnpackedFrame { public ushort word1, word2; public byte byte1; public uint dword1; public byte byte2; public uint dword2; }

    const string Lib = "hostprobe";
    [DllImport(Lib, CallingConvention = CallingConvention.Cdecl)] static extern int probe_combine(int a, int b, int c);
    [DllImport(Lib, CallingConvention = CallingConvention.Cdecl)] static extern int probe_flip(ref int value);
    [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi)]
    static extern int probe_echo(string text, StringBuilder output);
    [DllImport(Lib, CallingConvention = CallingConvention.Cdecl)] static extern void probe_frame(byte seed, ref Frame frame);
    [DllImport(Lib, CallingConvention = CallingConvention.Cdecl, EntryPoint = "probe_frame")]
    static extern void probe_frame_unpacked(byte seed, ref UnpackedFrame frame);

    static int Main(string[] args)
    {
        bool unpacked = args.Length > 0 && args[0] == "--unpacked-frame";
        Check("64-bit process (pointer size)", 8, IntPtr.Size);

        // Ints in: edge values keep their 32 bits both ways.
        var combine = new[] {
            new { a = 1, b = 2, c = 3, want = 2 },
            new { a = -1, b = 0, c = 0, want = -3 },
            new { a = int.MaxValue, b = 0, c = 0, want = 2147483645 },
            new { a = 0, b = int.MinValue, c = 1, want = int.MaxValue },
        };
        foreach (var t in combine)
            Check(string.Format("probe_combine({0}, {1}, {2})", t.a, t.b, t.c), t.want, probe_combine(t.a, t.b, t.c));

        // An int in and out through a pointer.
        int value = 0x12345678;
        Check("probe_flip result", 0x12345678, probe_flip(ref value));
        Check("probe_flip value", ~0x12345678, value);

        // Texts in and out: empty, ordinary, and one cut at 255 characters.
        var texts = new[] {
            new { text = "", want = "echo:" },
            new { text = "Please sign", want = "echo:Please sign" },
            new { text = new string('x', 300), want = "echo:" + new string('x', 250) },
        };
        foreach (var t in texts) {
            var buffer = new StringBuilder(256);
            int n = probe_echo(t.text, buffer);
            Check(string.Format("probe_echo({0} chars) text", t.text.Length), t.want, buffer.ToString());
            Check(string.Format("probe_echo({0} chars) length", t.text.Length), t.want.Length, n);
        }

        // A packed record out: each field at its own offset.
        ushort word1, word2; byte byte1, byte2; uint dword1, dword2;
        if (unpacked) {
            var f = new UnpackedFrame();
            probe_frame_unpacked(0x2B, ref f);
            word1 = f.word1; word2 = f.word2; byte1 = f.byte1; dword1 = f.dword1; byte2 = f.byte2; dword2 = f.dword2;
        } else {
            Check("record size", 14, Marshal.SizeOf(typeof(Frame)));
            var f = new Frame();
            probe_frame(0x2B, ref f);
            word1 = f.word1; word2 = f.word2; byte1 = f.byte1; dword1 = f.dword1; byte2 = f.byte2; dword2 = f.dword2;
        }
        Check("frame.word1", (ushort)0x812B, word1);
        Check("frame.word2", (ushort)0x422B, word2);
        Check("frame.byte1", (byte)0xAB, byte1);
        Check("frame.dword1", 0xC3002B44u, dword1);
        Check("frame.byte2", (byte)0x5B, byte2);
        Check("frame.dword2", 0xF62B0707u, dword2);

        Console.WriteLine("dotnet probe: {0} passed, {1} failed", Passed, Failed);
        return Failed == 0 ? 0 : 1;
    }
}
