// A 64-bit C# host of kevrad2c.dll, compiled together with the declarations
// in bindings/csharp/Kevrad2c.cs and the checks in checks.cs: it binds the stand-in driver through the
// helper, calls every shape of export and checks what came back.
//   dotnet host.dll [--package] [--code-page <n> <table>]
// --package: the declarations come from the NuGet package, and the runtime
// must have taken kevrad2c.dll from the package's runtimes/win-x64/native/
// beside the program, named in the program's .deps.json.
// Part one: the stand-in's own demo session (pads, capture, frames, sensor
// size), then the values without a driver after KEVRA_uninitialize. Part two:
// a second binding with the stand-in scripted through its hook DLL
// (kevra_standin_hook.dll, looked up on PATH) and the shared memory the hook
// reads its script from and records each call into: exact bool and int32
// results, arguments and texts as the driver received them, texts and the
// three records as the driver wrote them; then an image to the pad and the
// signature image back through shared blocks (SharedBlock), the blocks'
// guards (bytes outside a block, a freed block), and the biometric data
// string read back from the driver's memory. Then texts in the process's
// code page (the hook records the bytes the driver receives; the table is
// the Node.js host's too), and Api.Initialize without a driver, whose
// exception carries the adapter's report.
//   --code-page <n> <table>: the ANSI code page the test set for the process,
//   and tests/hosts/code_page_texts.txt.
using System;
using System.IO;
using System.IO.MemoryMappedFiles;
using System.Linq;
using System.Reflection;
using System.Runtime.InteropServices;
using System.Text;
using Kevrad2c;
using static Checks;

static unsafe class KevraHost
{
    // The hook's shared memory: the script, then the calls it recorded. One
    // layout in the 32-bit hook and here (fields of 32 bits at most).
    [StructLayout(LayoutKind.Sequential, Pack = 4)]
    struct HookHead
    {
        public uint eax, writeText;
        public fixed byte text[256];
        public uint writeRecord;
        public fixed byte record[20];
        public uint actionEntry, action, waitFor;
        public int count;
        public uint helperProcessId;
        public fixed int perEntry[128];
    }

    [StructLayout(LayoutKind.Sequential, Pack = 4)]
    struct HookCall
    {
        public uint entry, eax, edx, ecx, stackCount;
        public fixed uint args[8];
        public uint threadId;
        public fixed byte text[8 * 256];
        public fixed byte entryName[40];
    }

    // After the recorded calls: what the driver found behind an address it
    // read (one per call), then what it does with addresses (kind: 1 fills
    // the argument's address with a pattern, 2 reads from it, 3 returns its
    // own copy of the script's text).
    [StructLayout(LayoutKind.Sequential, Pack = 4)]
    struct HookCapture
    {
        public uint bytes, hashLow, hashHigh;
        public fixed byte first[256];
    }

    [StructLayout(LayoutKind.Sequential, Pack = 4)]
    struct HookAddress
    {
        public uint entry, kind, arg, bytes, seed;
    }

    const int RecordedCalls = 16;

    static int expectedCodePage;
    static string codePageTable;

    static int Main(string[] args)
    {
        int at = Array.IndexOf(args, "--code-page");
        if (at >= 0) {
            expectedCodePage = int.Parse(args[at + 1]);
            codePageTable = args[at + 2];
        }
        Check("64-bit process (pointer size)", 8, IntPtr.Size);
        DemoSession();
        if (Array.IndexOf(args, "--package") >= 0) {
            string expected = Path.Combine(AppContext.BaseDirectory, "runtimes", "win-x64", "native", "kevrad2c.dll");
            Check("kevrad2c.dll loaded", expected, LoadedModule("kevrad2c.dll"));
        }
        WithoutDriver();
        ScriptedSession();
        InitializeErrors();
        Console.WriteLine("dotnet kevrad2c host: {0} passed, {1} failed", Passed, Failed);
        return Failed;
    }

    // The full path of the process's module of that file name, or null.
    static string LoadedModule(string name)
    {
        foreach (System.Diagnostics.ProcessModule m in System.Diagnostics.Process.GetCurrentProcess().Modules)
            if (string.Equals(Path.GetFileName(m.FileName), name, StringComparison.OrdinalIgnoreCase)) return m.FileName;
        return null;
    }

    // The stand-in's demo answers, through the raw exports and the helpers.
    static void DemoSession()
    {
        Check("KEVRA_initialize", 1, Api.KEVRA_initialize());

        var buffer = Api.NewTextBuffer();
        Check("KEVRA_EnumeratePadsFirst result", 1, Api.KEVRA_EnumeratePadsFirst(buffer));
        Check("KEVRA_EnumeratePadsFirst text", "USB\\STANDIN-PAD-0001", Api.TextOf(buffer));
        string pad;
        Check("EnumeratePadsNext", true, Api.EnumeratePadsNext(out pad));
        Check("EnumeratePadsNext text", "COM3", pad);
        Check("EnumeratePadsNext past the last pad", false, Api.EnumeratePadsNext(out pad));
        Check("EnumeratePadsNext past the last pad, text", "", pad);

        string io = "USB\\STANDIN-PAD-0001";
        Check("checkConnectedPad", true, Api.checkConnectedPad("USB\\STANDIN-PAD-0001", 0, 0, 0, ref io));
        Check("checkConnectedPad text", "STANDIN-PAD-0001 connected", io);
        Check("getOEMType", 7, Api.KEVRA_getOEMType());
        Check("is256Pad", true, Api.is256Pad());
        Check("LCDTextOut", true, Api.LCDTextOut(10, 10, "Please sign"));

        SensorSizeRecord size;
        Api.KEVRA_getSensorSize(out size);
        Check("getSensorSize", "0 0 320 160 4096 1024",
              string.Join(" ", size.word1, size.word2, size.word3, size.word4, size.word5, size.word6));

        io = "";
        Check("startCapture", true, Api.startCapture("Please sign", 0, 0, 0, 0, ref io));
        Check("startCapture text", "capture started", io);
        // The demo capture holds five frames, the k-th at x = 100 + 40k, time 1000 + 10k.
        var frames = new StringBuilder();
        for (int guard = 0; Api.framesAvailable() && guard < 10; ++guard) {
            FrameRecord f;
            Api.KEVRA_getFrame(out f);
            frames.AppendFormat("({0} {1} {2} {3} {4} {5})", f.word1, f.word2, f.byte1, f.dword1, f.byte2, f.dword2);
        }
        Check("getFrame, the demo capture's frames",
              "(140 80 1 1010 0 210)(180 80 1 1020 0 220)(220 80 1 1030 0 230)(260 80 1 1040 0 240)(300 80 1 1050 0 250)",
              frames.ToString());
        Check("stopCapture", true, Api.stopCapture(0, 0, 0));
        Api.KEVRA_uninitialize();
    }

    // After KEVRA_uninitialize every export answers locally.
    static void WithoutDriver()
    {
        string text;
        Check("without driver: EnumeratePadsFirst", false, Api.EnumeratePadsFirst(out text));
        Check("without driver: EnumeratePadsFirst text", "", text);
        Check("without driver: getOEMType", 0, Api.KEVRA_getOEMType());
        Check("without driver: LCDTextOut", false, Api.LCDTextOut(1, 2, "x"));
        Check("without driver: DownloadPromoImage", -1, Api.KEVRA_DownloadPromoImage(0, 0));
        Check("without driver: GetConfigurationVariable", -1, Api.KEVRA_GetConfigurationVariable("Mode", 1));
        Check("without driver: GetConfigurationVariableString", -1, Api.GetConfigurationVariableString("Mode", out text));
        Check("without driver: GetConfigurationVariableString text", "", text);
    }

    static string HookDll()
    {
        foreach (var dir in (Environment.GetEnvironmentVariable("PATH") ?? "").Split(';')) {
            if (dir.Length == 0) continue;
            var path = Path.Combine(dir, "kevra_standin_hook.dll");
            if (File.Exists(path)) return path;
        }
        return null;
    }

    static HookHead* head;
    static HookCall* calls;
    static HookCapture* captures;
    static HookAddress* address;

    // Scripts the stand-in's next answers and forgets the calls recorded so far.
    static void Script(uint eax, string text = null, byte[] record = null)
    {
        ScriptBytes(eax, text == null ? null : Encoding.ASCII.GetBytes(text), record);
    }

    static void ScriptBytes(uint eax, byte[] text, byte[] record = null)
    {
        head->eax = eax;
        head->writeText = text == null ? 0u : 1u;
        if (text != null) {
            var bytes = text;
            head->text[0] = (byte)bytes.Length;
            for (int i = 0; i < bytes.Length; ++i) head->text[1 + i] = bytes[i];
        }
        head->writeRecord = record == null ? 0u : 1u;
        if (record != null) for (int i = 0; i < 20; ++i) head->record[i] = record[i];
        head->count = 0;
    }

    // The one call recorded since Script, with its entry's name.
    static HookCall* OnlyCall(string what, string entry)
    {
        Check(what + ": calls reaching the driver", 1, head->count);
        var name = new StringBuilder();
        for (int i = 0; i < 40 && calls->entryName[i] != 0; ++i) name.Append((char)calls->entryName[i]);
        Check(what + ": entry", entry, name.ToString());
        return calls;
    }

    // The short string the driver found behind argument `arg`.
    static string ShortString(HookCall* call, int arg)
    {
        byte* s = call->text + 256 * arg;
        return Encoding.ASCII.GetString(s + 1, s[0]);
    }

    static void ScriptedSession()
    {
        Check("hook memory layout (head, call)", "820 2144", sizeof(HookHead) + " " + sizeof(HookCall));
        string hookDll = HookDll();
        Check("kevra_standin_hook.dll on PATH", true, hookDll != null);
        if (hookDll == null) return;
        string mappingName = "kevra-dotnet-host-" + System.Diagnostics.Process.GetCurrentProcess().Id;
        Check("hook memory layout (capture, address)", "268 20", sizeof(HookCapture) + " " + sizeof(HookAddress));
        int size = sizeof(HookHead) + RecordedCalls * (sizeof(HookCall) + sizeof(HookCapture)) + sizeof(HookAddress);
        using (var mapping = MemoryMappedFile.CreateNew(mappingName, size))
        using (var view = mapping.CreateViewAccessor()) {
            byte* memory = null;
            view.SafeMemoryMappedViewHandle.AcquirePointer(ref memory);
            try {
                head = (HookHead*)memory;
                calls = (HookCall*)(memory + sizeof(HookHead));
                captures = (HookCapture*)(calls + RecordedCalls);
                address = (HookAddress*)(captures + RecordedCalls);
                Environment.SetEnvironmentVariable("KEVRA_STANDIN_HOOK_DLL", hookDll);
                Environment.SetEnvironmentVariable("KEVRA_STANDIN_HOOK_MAPPING", mappingName);
                Check("scripted: KEVRA_initialize", 1, Api.KEVRA_initialize());
                Check("scripted: the hook runs in the helper", true, head->helperProcessId != 0);
                if (head->helperProcessId != 0) ScriptedCalls();
                if (head->helperProcessId != 0) SharedBlocks();
                Api.KEVRA_uninitialize();
                if (head->helperProcessId != 0) AbortDriver();
            } finally {
                view.SafeMemoryMappedViewHandle.ReleasePointer();
                Environment.SetEnvironmentVariable("KEVRA_STANDIN_HOOK_DLL", null);
                Environment.SetEnvironmentVariable("KEVRA_STANDIN_HOOK_MAPPING", null);
            }
        }
    }

    // KEVRAD2C_AbortDriver: a call held in the driver on another thread returns
    // at once with its value without a driver when the helper is ended; the
    // binding is gone, and a new KEVRA_initialize binds again.
    static void AbortDriver()
    {
        const uint DialogExecuteScript = 83, GetOEMType = 46, WaitForEntry = 2;
        Check("abort without a helper", 0, Api.KEVRAD2C_AbortDriver());
        Check("abort: KEVRA_initialize", 1, Api.KEVRA_initialize());
        Script(7);
        head->perEntry[DialogExecuteScript] = 0;
        head->perEntry[GetOEMType] = 0;  // the entry waited for: not called meanwhile, so held for 30 s
        head->actionEntry = DialogExecuteScript;
        head->action = WaitForEntry;
        head->waitFor = GetOEMType;
        int result = -2;
        DateTime returned = DateTime.MaxValue;
        var caller = new System.Threading.Thread(() => { result = Api.KEVRA_DialogExecuteScript(); returned = DateTime.UtcNow; });
        caller.Start();
        for (int i = 0; i < 600 && head->perEntry[DialogExecuteScript] == 0; ++i) System.Threading.Thread.Sleep(50);
        Check("abort: the call reached the driver", 1, head->perEntry[DialogExecuteScript]);
        DateTime start = DateTime.UtcNow;
        Check("KEVRAD2C_AbortDriver ends the helper", 1, Api.KEVRAD2C_AbortDriver());
        Check("abort: the held call returns", true, caller.Join(5000));
        Check("abort: the held call returns its value without a driver", 0, result);
        Check("abort: the held call returns at once", true, (returned - start).TotalMilliseconds < 2000);
        Check("abort: a second abort finds nothing", 0, Api.KEVRAD2C_AbortDriver());
        Check("abort: calls answer without a driver", 0, Api.KEVRA_getOEMType());
        head->actionEntry = head->action = head->waitFor = 0;
        Check("abort: KEVRA_initialize binds again", 1, Api.KEVRA_initialize());
        Script(5);
        Check("abort: the new helper serves calls", 5, Api.KEVRA_getOEMType());
        Api.KEVRA_uninitialize();
    }

    static void ScriptedCalls()
    {
        // A bool is the entry's AL, sign-extended; the rest of EAX does not count.
        foreach (var t in new[] {
                     new { eax = 0x000000FFu, raw = -1 }, new { eax = 0x12345601u, raw = 1 },
                     new { eax = 0xFFFFFF00u, raw = 0 }, new { eax = 0x00000080u, raw = -128 } }) {
            string what = string.Format("LCDTextOut with AL of EAX 0x{0:X8}", t.eax);
            Script(t.eax);
            Check(what, t.raw, Api.KEVRA_LCDTextOut(1, 2, "x"));
            Script(t.eax);
            Check(what + ", helper", t.raw != 0, Api.LCDTextOut(1, 2, "x"));
        }
        // An int32 result: all of EAX.
        foreach (uint eax in new[] { 0x89ABCDEFu, 0xFFFFFFFFu, 0x7FFFFFFFu }) {
            Script(eax);
            Check(string.Format("getOEMType with EAX 0x{0:X8}", eax), unchecked((int)eax), Api.KEVRA_getOEMType());
        }

        // Ints in: each reaches its register or stack slot unchanged.
        Script(0);
        Api.KEVRA_setSignImageEx(1, -1, int.MinValue, int.MaxValue, 0x12345678, -0x12345678);
        var c = OnlyCall("setSignImageEx", "SetSignImageEx");
        var args = new StringBuilder();
        for (int i = 0; i < 6; ++i) args.AppendFormat("{0:X8} ", c->args[i]);
        Check("setSignImageEx: driver arguments", "00000001 FFFFFFFF 80000000 7FFFFFFF 12345678 EDCBA988 ", args.ToString());

        // A text in, as a short string; one over 255 characters is cut to 255.
        foreach (var text in new[] { "Please sign", "", new string('x', 300) }) {
            string what = string.Format("LCDTextOut({0} chars)", text.Length);
            Script(1);
            Check(what, true, Api.LCDTextOut(-5, 0x7FFFFFFF, text));
            c = OnlyCall(what, "LCDTextOut");
            Check(what + ": driver's x, y", "FFFFFFFB 7FFFFFFF", string.Format("{0:X8} {1:X8}", c->args[0], c->args[1]));
            Check(what + ": driver's text", text.Length > 255 ? text.Substring(0, 255) : text, ShortString(c, 2));
        }

        // A text out, into the 256-byte buffer, up to the full 255 characters.
        foreach (var text in new[] { "scripted pad", new string('p', 255) }) {
            string what = string.Format("EnumeratePadsFirst({0} chars)", text.Length);
            Script(1, text);
            string got;
            Check(what, true, Api.EnumeratePadsFirst(out got));
            Check(what + " text", text, got);
        }
        Script(0, "driver string");
        string driverString;
        Api.GetDriverString(3, out driverString);
        Check("GetDriverString text", "driver string", driverString);
        Check("GetDriverString: driver's number", 3u, OnlyCall("GetDriverString", "GetDriverString")->args[0]);

        // A text in and out: the driver reads the host's text and writes its own back.
        Script(0xFF, "pad replies");
        string io = "host asks";
        Check("checkConnectedPad", true, Api.checkConnectedPad("USB\\PAD", 11, 22, 33, ref io));
        Check("checkConnectedPad text back", "pad replies", io);
        c = OnlyCall("checkConnectedPad", "checkConnectedPad");
        Check("checkConnectedPad: driver's texts", "USB\\PAD|host asks", ShortString(c, 0) + "|" + ShortString(c, 4));
        Check("checkConnectedPad: driver's numbers", "11 22 33 255",
              string.Format("{0} {1} {2} {3}", c->args[1], c->args[2], c->args[3], c->args[5]));

        // The records: the driver writes its own layout (the frame aligned,
        // 20 bytes), the host gets its packed one field by field.
        var bytes = new byte[20];
        for (int i = 0; i < 20; ++i) bytes[i] = (byte)(0x81 + 7 * i);
        Func<int, ushort> word = at => (ushort)(bytes[at] | bytes[at + 1] << 8);
        Func<int, uint> dword = at => (uint)(word(at) | word(at + 2) << 16);

        Script(0, null, bytes);
        SensorSizeRecord size;
        Api.KEVRA_getSensorSize(out size);
        Check("getSensorSize", string.Join(" ", word(0), word(2), word(4), word(6), word(8), word(10)),
              string.Join(" ", size.word1, size.word2, size.word3, size.word4, size.word5, size.word6));

        Script(0, null, bytes);
        ReadStopRecord stop;
        Api.KEVRA_stopRead(-2, out stop);
        Check("stopRead", string.Join(" ", bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5]),
              string.Join(" ", stop.byte1, stop.byte2, stop.byte3, stop.byte4, stop.byte5, stop.byte6));
        Check("stopRead: driver's number", 0xFFFFFFFEu, OnlyCall("stopRead", "stopRead")->args[0]);

        Script(0, null, bytes);
        FrameRecord frame;
        Api.KEVRA_getFrame(out frame);
        Check("FrameRecord size", 14, Marshal.SizeOf(typeof(FrameRecord)));
        Check("getFrame", string.Join(" ", word(0), word(2), bytes[4], dword(8), bytes[12], dword(16)),
              string.Join(" ", frame.word1, frame.word2, frame.byte1, frame.dword1, frame.byte2, frame.dword2));
        CodePageTexts();
    }

    static string Hex(byte[] bytes, int count)
    {
        var s = new StringBuilder();
        for (int i = 0; i < count; ++i) s.Append(bytes[i].ToString("x2"));
        return s.ToString();
    }

    // Texts in the code page of the process: as bytes the driver receives, and back from the driver.
    static void CodePageTexts()
    {
        int codePage = Api.CodePage;
        if (codePageTable == null) return;
        Check("the code page texts cross in", expectedCodePage, codePage);
        int rows = 0;
        foreach (string line in File.ReadAllLines(codePageTable, Encoding.UTF8)) {
            if (line.Length == 0 || line[0] == '#') continue;
            string[] parts = line.Split(new[] { ' ' }, 3);
            if (int.Parse(parts[0]) != codePage) continue;
            ++rows;
            string text = parts[2], kind = parts[1];
            string what = "cp" + codePage + " \"" + (text.Length > 20 ? text.Substring(0, 20) + "..." : text) + "\"";
            if (kind == "unmappable") {
                Script(1);
                Check(what + ": LCDTextOut", "ArgumentException", Thrown(() => Api.LCDTextOut(1, 2, text)));
                Check(what + ": KEVRA_setSignText", "ArgumentException", Thrown(() => Api.KEVRA_setSignText(1, text)));
                Check(what + ": calls reaching the driver", 0, head->count);
                continue;
            }
            var bytes = new byte[kind.Length / 2];
            for (int i = 0; i < bytes.Length; ++i) bytes[i] = Convert.ToByte(kind.Substring(2 * i, 2), 16);
            string expected = Hex(bytes, bytes.Length);
            // The short string the driver found behind argument `arg` of the call, in hex.
            Func<int, string> received = arg => {
                byte* s = calls->text + 256 * arg;
                var got = new byte[s[0]];
                for (int i = 0; i < got.Length; ++i) got[i] = s[1 + i];
                return Hex(got, got.Length);
            };
            Script(1);
            Check(what + ": LCDTextOut", true, Api.LCDTextOut(1, 2, text));
            OnlyCall(what + ": LCDTextOut", "LCDTextOut");
            Check(what + ": bytes the driver received", expected, received(2));
            // The text as the first of configurePad's, with the route suffix, and in the buffer.
            Script(1);
            string io = text;
            Check(what + ": configurePad, routed", true, Api.configurePad(text + Api.RouteSuffix, 1, 2, 3, ref io));
            OnlyCall(what + ": configurePad, routed", "checkConnectedPad");
            Check(what + ": bytes the driver received, routed", expected, received(0));
            Check(what + ": bytes the driver received in the buffer", expected, received(4));
            byte[] whole = Api.Encode(text);
            Script(1);
            Api.KEVRA_LCDTextOut(1, 2, whole);
            Check(what + ": bytes the driver received, given as byte[]", Hex(whole, Math.Min(whole.Length, 255)), received(2));
            if (Hex(whole, whole.Length) == expected) {
                ScriptBytes(1, bytes);
                string back;
                Check(what + ": the driver's text back", true, Api.EnumeratePadsFirst(out back));
                Check(what + ": the driver's text back, text", text, back);
            }
        }
        Check("texts of code page " + codePage + " in the table", true, rows > 0);
    }

    // Api.Initialize with no driver to be found (the stand-in's folder taken off PATH) throws an
    // exception that carries the adapter's report; with it, it binds.
    static void InitializeErrors()
    {
        string pathBefore = Environment.GetEnvironmentVariable("PATH");
        Environment.SetEnvironmentVariable("PATH", string.Join(";", pathBefore.Split(';').Where(
            d => d.Length == 0 || !File.Exists(Path.Combine(d, "kevra.dll")))));
        Kevrad2cInitializeException error = null;
        try {
            Api.Initialize();
        } catch (Kevrad2cInitializeException e) {
            error = e;
        }
        // The report works out where a search would find kevra.dll when it is asked
        // for, so it is compared before PATH gets the stand-in's folder back.
        string report = Api.InitializeReport();
        Environment.SetEnvironmentVariable("PATH", pathBefore);
        Check("Initialize() without a driver throws Kevrad2cInitializeException", true, error != null);
        if (error != null) {
            Check("the exception carries the report", report, error.Report);
            Check("the message holds the report", true, error.Message.EndsWith(error.Report));
            Check("the report says no driver bound", true, report.Contains("returned 0: no driver bound"));
        }
        Check("Initialize() with the stand-in", "nothing", Thrown(Api.Initialize));
        Api.KEVRA_uninitialize();
    }
    // Byte i of the stand-in's pattern of `seed`, and the hash it reports of what it read (64-bit FNV-1a).
    static byte PatternByte(uint seed, uint i)
    {
        uint x = unchecked(seed + i * 0x9E3779B1u);
        x ^= x >> 15;
        x = unchecked(x * 0x2C1B3C6Du);
        return (byte)(x >> 24);
    }

    static ulong Hash(byte[] bytes)
    {
        ulong h = 0xCBF29CE484222325UL;
        foreach (byte b in bytes) h = unchecked((h ^ b) * 0x100000001B3UL);
        return h;
    }

    static void ScriptAddress(uint entry, uint kind, uint arg, uint bytes, uint seed = 0)
    {
        Script(0);
        *address = new HookAddress { entry = entry, kind = kind, arg = arg, bytes = bytes, seed = seed };
    }

    static string Thrown(Action action)
    {
        try {
            action();
        } catch (Exception e) {
            return e.GetType().Name;
        }
        return "nothing";
    }

    static byte[] Filled(int count, byte value)
    {
        var bytes = new byte[count];
        for (int i = 0; i < count; ++i) bytes[i] = value;
        return bytes;
    }

    // Nothing a block hands out reaches its memory: no member gives its address, Read and Write
    // refuse bytes outside it, and once it is freed they refuse everything, while a new block
    // may have taken the freed one's place.
    static void BlockGuards()
    {
        const int Bytes = 64;
        SharedBlock block = SharedBlock.Alloc(Bytes);
        Check("SharedBlock.Alloc(64)", true, block != null);
        if (block == null) return;
        var pattern = new byte[Bytes];
        for (int i = 0; i < Bytes; ++i) pattern[i] = (byte)(0xA0 + i);
        block.Write(0, pattern);
        Check("Read at the block's end", "DD-DE-DF", BitConverter.ToString(block.Read(Bytes - 3, 3)));
        Check("Read of no bytes at the block's end", 0, block.Read(Bytes, 0).Length);
        foreach (var r in new[] {
                     new { offset = -1, count = 1 }, new { offset = 0, count = Bytes + 1 }, new { offset = Bytes, count = 1 },
                     new { offset = Bytes + 1, count = 0 }, new { offset = 1, count = Bytes }, new { offset = 0, count = -1 },
                     new { offset = int.MaxValue, count = 1 }, new { offset = 1, count = int.MaxValue } }) {
            string what = string.Format("({0}, {1})", r.offset, r.count);
            Check("Read" + what, "ArgumentOutOfRangeException", Thrown(() => block.Read(r.offset, r.count)));
            if (r.count >= 0 && r.count <= Bytes + 1)
                Check("Write" + what, "ArgumentOutOfRangeException", Thrown(() => block.Write(r.offset, Filled(r.count, 0xEE))));
        }
        Check("Write(0, null)", "ArgumentNullException", Thrown(() => block.Write(0, null)));
        Check("refused reads and writes leave the block as it was", BitConverter.ToString(pattern),
              BitConverter.ToString(block.Read(0, Bytes)));
        var reaching = typeof(SharedBlock).GetMembers(BindingFlags.Public | BindingFlags.Instance | BindingFlags.Static)
            .Where(m => {
                Type t = (m as PropertyInfo)?.PropertyType ?? (m as FieldInfo)?.FieldType ?? (m as MethodInfo)?.ReturnType;
                return t != null && (t == typeof(IntPtr) || t == typeof(UIntPtr) || t.IsPointer || t.IsByRef);
            });
        Check("SharedBlock members that give an address", "", string.Join(" ", reaching.Select(m => m.Name)));

        int driverAddress = block.DriverAddress;
        block.Dispose();
        using (SharedBlock next = SharedBlock.Alloc(Bytes)) {
            Check("SharedBlock.Alloc(64) after a Dispose", true, next != null);
            if (next == null) return;
            Check("after Dispose: Read(0, 1)", "ObjectDisposedException", Thrown(() => block.Read(0, 1)));
            Check("after Dispose: Write(0, 64 bytes)", "ObjectDisposedException", Thrown(() => block.Write(0, Filled(Bytes, 0xEE))));
            Check("after Dispose: Write(0, no bytes)", "ObjectDisposedException", Thrown(() => block.Write(0, new byte[0])));
            Check("the next block: nothing written through the freed one", BitConverter.ToString(new byte[Bytes]),
                  BitConverter.ToString(next.Read(0, Bytes)));
            ScriptAddress(19, 2, 0, Bytes);
            Api.KEVRA_setSignImage(next.DriverAddress, Bytes);
            Check("the next block as the driver reads it", Hash(new byte[Bytes]).ToString("X16"),
                  ((ulong)captures[0].hashHigh << 32 | captures[0].hashLow).ToString("X16"));
            Check("after Dispose: a second Dispose", "nothing", Thrown(block.Dispose));
            Check("after Dispose: DriverAddress, Size", driverAddress + " " + Bytes, block.DriverAddress + " " + block.Size);
            Check("the next block after the second Dispose", Bytes, next.Read(0, Bytes).Length);
        }
    }

    // Entries by their place in the entry list: SetSignImage 19, GetBioDataString 73, ReadHighResBitmap 79.
    static void SharedBlocks()
    {
        // An image to the pad: the host fills a block, the driver reads it through its driver address.
        const int ImageBytes = 1 << 20;
        var image = new byte[ImageBytes];
        for (int i = 0; i < ImageBytes; ++i) image[i] = (byte)(i * 7 + i / 4093);
        using (SharedBlock block = SharedBlock.Alloc(ImageBytes)) {
            Check("SharedBlock.Alloc(1 MB)", true, block != null);
            if (block == null) return;
            Check("a new block is zero-filled", 0, Array.FindIndex(block.Read(0, ImageBytes), b => b != 0) + 1);
            block.Write(0, image);
            Check("Read gives what Write put there", Hash(image), Hash(block.Read(0, ImageBytes)));
            Array.Clear(block.Read(0, ImageBytes), 0, ImageBytes);  // a copy: clearing it leaves the block alone
            ScriptAddress(19, 2, 0, ImageBytes);
            Api.KEVRA_setSignImage(block.DriverAddress, ImageBytes);
            Check("setSignImage: bytes the driver read", ImageBytes, (int)captures[0].bytes);
            Check("setSignImage: the driver read the image byte for byte", Hash(image).ToString("X16"),
                  ((ulong)captures[0].hashHigh << 32 | captures[0].hashLow).ToString("X16"));
        }
        // The signature image back: the driver fills the block.
        const int SignatureBytes = 300000;
        using (SharedBlock block = SharedBlock.Alloc(SignatureBytes)) {
            Check("SharedBlock.Alloc(300000)", true, block != null);
            if (block == null) return;
            ScriptAddress(79, 1, 0, SignatureBytes, 77);
            Check("ReadHighResBitmap", 0, Api.KEVRA_ReadHighResBitmap(block.DriverAddress, SignatureBytes));
            byte[] got = block.Read(0, SignatureBytes);
            int same = 0;
            while (same < SignatureBytes && got[same] == PatternByte(77, (uint)same)) ++same;
            Check("ReadHighResBitmap: the driver's bitmap reached the host, bytes alike", SignatureBytes, same);
        }
        BlockGuards();
        // The biometric data: the driver returns the address of its own text.
        const string bio = "bio:v2;points=312;device=STANDIN-PAD-0001";
        ScriptAddress(73, 3, 0, 0);
        var text = Encoding.ASCII.GetBytes(bio);
        head->text[0] = (byte)text.Length;
        for (int i = 0; i < text.Length; ++i) head->text[1 + i] = text[i];
        int at = Api.KEVRA_GetBioDataString();
        var buffer = Api.NewTextBuffer();
        Check("KEVRAD2C_ReadDriverText(GetBioDataString())", bio.Length, Api.KEVRAD2C_ReadDriverText(at, buffer, Api.TextBufferSize));
        Check("KEVRAD2C_ReadDriverText text", bio, Api.TextOf(buffer));
        Check("ReadDriverText(GetBioDataString())", bio, Api.ReadDriverText(at));
        var raw = new byte[bio.Length + 1];
        Check("KEVRAD2C_ReadDriverMemory(GetBioDataString())", bio.Length + 1, Api.KEVRAD2C_ReadDriverMemory(at, raw, raw.Length));
        Check("KEVRAD2C_ReadDriverMemory bytes", bio + "\0", Encoding.ASCII.GetString(raw));
        // A text of 255 characters fills the first buffer: ReadDriverText grows it and reads it whole.
        string longText = new string('L', 254) + "x";
        ScriptAddress(73, 3, 0, 0);
        head->text[0] = (byte)longText.Length;
        for (int i = 0; i < longText.Length; ++i) head->text[1 + i] = (byte)longText[i];
        Check("ReadDriverText, 255 characters", longText, Api.ReadDriverText(Api.KEVRA_GetBioDataString()));
        *address = new HookAddress();
        Api.KEVRA_uninitialize();
        string refused = "nothing";
        try {
            new SharedBlock(16);
        } catch (Kevrad2cException e) {
            refused = e.Message.Contains("no driver is bound") ? "Kevrad2cException naming the causes" : e.Message;
        }
        Check("new SharedBlock without a driver", "Kevrad2cException naming the causes", refused);
    }
}
