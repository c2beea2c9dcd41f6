// Describes the C# declarations of the adapter for compare.py, as JSON on
// stdout. Runs natively under mono and reads the compiled Kevrad2c.cs by
// reflection: each DllImport (library, entry point, convention, character
// set), its parameter and result types, and the records' marshalled sizes and
// field offsets. The helpers are called for real through P/Invoke, against
// the native stand-in (native_standin.cpp) that the test maps "kevrad2c.dll"
// to, with results -1 and 0 and a known text written into every buffer. The
// documentation is read from the XML file the compiler wrote, and [Obsolete]
// by reflection. A text buffer is an [In, Out] byte[]; a plain byte[] is
// memory.
//   mono csharp_reader.exe <Kevrad2c.dll compiled from bindings/csharp/Kevrad2c.cs> <its XML documentation>
using System;
using System.Collections.Generic;
using System.Linq;
using System.Reflection;
using System.Runtime.InteropServices;
using System.Text;
using System.Xml;

static class Reader
{
    static readonly List<string> problems = new List<string>();
    static readonly SortedDictionary<string, string> records = new SortedDictionary<string, string>();

    static string Quote(string s)
    {
        return "\"" + s.Replace("\\", "\\\\").Replace("\"", "\\\"").Replace("\r", "\\r").Replace("\n", "\\n").Replace("\t", "\\t") + "\"";
    }

    static string List(IEnumerable<string> items)
    {
        return "[" + string.Join(", ", items) + "]";
    }

    static string Object(IEnumerable<KeyValuePair<string, string>> members)
    {
        return "{" + string.Join(",\n ", members.Select(m => Quote(m.Key) + ": " + m.Value)) + "}";
    }

    static string FieldType(Type t)
    {
        if (t == typeof(byte)) return "u8";
        if (t == typeof(ushort)) return "u16";
        if (t == typeof(uint)) return "u32";
        return t.FullName;
    }

    static string DescribeRecord(Type t)
    {
        var fields = t.GetFields(BindingFlags.Public | BindingFlags.NonPublic | BindingFlags.Instance)
            .Select(f => new { f.Name, Offset = Marshal.OffsetOf(t, f.Name).ToInt32(), Type = FieldType(f.FieldType) })
            .OrderBy(f => f.Offset)
            .Select(f => List(new[] { Quote(f.Name), f.Offset.ToString(), Quote(f.Type) }));
        return "{\"size\": " + Marshal.SizeOf(t) + ", \"fields\": " + List(fields) + "}";
    }

    static string TypeName(Type t, string where, ParameterInfo p = null)
    {
        if (t == typeof(void)) return "void";
        if (t == typeof(int)) return "int32";
        if (t == typeof(string)) return "text_in";
        if (t == typeof(byte[]) && p != null && p.IsIn && p.IsOut) return "text_buffer";
        if (t == typeof(IntPtr) || t == typeof(byte[])) return "pointer";
        if (t.IsByRef && t.GetElementType() == typeof(int)) return "int32_out";
        if (t.IsByRef && t.GetElementType().IsValueType && !t.GetElementType().IsPrimitive)
        {
            Type record = t.GetElementType();
            records[record.Name] = DescribeRecord(record);
            return "record:" + record.Name;
        }
        problems.Add(where + ": type " + t + " has no counterpart in the header");
        return t.ToString();
    }

    static string DescribeImport(MethodInfo m)
    {
        var import = (DllImportAttribute)m.GetCustomAttributes(typeof(DllImportAttribute), false).Single();
        if (import.Value != "kevrad2c.dll") problems.Add(m.Name + ": imported from " + import.Value);
        if (import.EntryPoint != m.Name) problems.Add(m.Name + ": entry point " + import.EntryPoint);
        if (import.CharSet != CharSet.Ansi) problems.Add(m.Name + ": character set " + import.CharSet);
        if (!import.ExactSpelling) problems.Add(m.Name + ": entry point looked up with A/W suffixes");
        string convention = import.CallingConvention == CallingConvention.Cdecl ? "cdecl" : import.CallingConvention.ToString();
        var parameters = m.GetParameters().Select(p => Quote(TypeName(p.ParameterType, m.Name, p)));
        return "{\"convention\": " + Quote(convention) + ", \"result\": " + Quote(TypeName(m.ReturnType, m.Name)) +
               ", \"params\": " + List(parameters) + "}";
    }

    // The native stand-in behind "kevrad2c.dll" (native_standin.cpp, mapped by the test's dllmap).
    [DllImport("kevrad2c.dll")]
    static extern void standin_arrange(string kinds, int result);
    [DllImport("kevrad2c.dll")]
    static extern void standin_received(int k, StringBuilder text);
    [DllImport("kevrad2c.dll", EntryPoint = "standin_received")]
    static extern void standin_received_bytes(int k, byte[] text);

    [DllImport("kevrad2c.dll")]
    static extern IntPtr standin_allocated();
    [DllImport("kevrad2c.dll")]
    static extern IntPtr standin_freed();

    // The shared-block helper against the stand-in's blocks (driver address 0x5EED); its guards
    // are checked on a real 64-bit runtime (tests/hosts/kevrad2c_host.cs).
    static void CheckSharedBlock(Assembly assembly)
    {
        Type type = assembly.GetType("Kevrad2c.SharedBlock", true);
        Func<int, IDisposable> alloc = size => (IDisposable)Activator.CreateInstance(type, size);
        using (IDisposable block = alloc(64)) {
            Func<string, object> get = name => type.GetProperty(name).GetValue(block, null);
            IntPtr pointer = standin_allocated();
            type.GetMethod("Write").Invoke(block, new object[] { 61, new byte[] { 1, 2, 3 } });
            var back = (byte[])type.GetMethod("Read").Invoke(block, new object[] { 60, 4 });
            if ((int)get("DriverAddress") != 0x5EED || (int)get("Size") != 64 || Marshal.ReadByte(pointer, 62) != 2 ||
                !back.SequenceEqual(new byte[] { 0, 1, 2, 3 }))
                problems.Add("SharedBlock.Alloc(64): driver address " + get("DriverAddress") + ", or its bytes do not come back");
            block.Dispose();
            if (standin_freed() != pointer) problems.Add("SharedBlock.Dispose does not free the block");
        }
        try
        {
            alloc(0);
            problems.Add("new SharedBlock(0) throws nothing");
        }
        catch (TargetInvocationException e)
        {
            if (e.InnerException.GetType().Name != "Kevrad2cException" || !e.InnerException.Message.Contains("no driver is bound"))
                problems.Add("new SharedBlock(0) throws " + e.InnerException);
        }
    }

    const string TextOut = "out-\u00e9";

    // SetDriverPath sends the path as UTF-8, and throws when the adapter refuses it.
    static void CheckDriverPath(Type api)
    {
        const string path = "C:\\Pads\\\u00dcbung\\\u7f72\\kevra.dll";
        MethodInfo setDriverPath = api.GetMethod("SetDriverPath");
        standin_arrange("t", 1);
        setDriverPath.Invoke(null, new object[] { path });
        var received = new byte[256];
        standin_received_bytes(0, received);
        int n = Array.IndexOf(received, (byte)0);
        if (Convert.ToBase64String(received, 0, n) != Convert.ToBase64String(Encoding.UTF8.GetBytes(path)))
            problems.Add("SetDriverPath: the adapter received " + BitConverter.ToString(received, 0, n) + ", not the path in UTF-8");
        standin_arrange("t", 0);
        try
        {
            setDriverPath.Invoke(null, new object[] { path });
            problems.Add("SetDriverPath: a path the adapter refuses throws nothing");
        }
        catch (TargetInvocationException e)
        {
            if (!(e.InnerException is ArgumentException)) problems.Add("SetDriverPath: a refused path throws " + e.InnerException);
        }
    }

    // Each export that takes texts has a public form with each of them as bytes: called with
    // bytes that hold no NUL, the export receives them NUL-terminated, as they are.
    static void CheckByteForms(MethodInfo[] methods, List<MethodInfo> imports)
    {
        foreach (MethodInfo raw in imports.Where(m => m.Name.StartsWith("KEVRA_") && m.GetParameters().Any(p => p.ParameterType == typeof(string))))
        {
            Type[] types = raw.GetParameters().Select(p => p.ParameterType == typeof(string) ? typeof(byte[]) : p.ParameterType).ToArray();
            MethodInfo form = methods.SingleOrDefault(m => m.Name == raw.Name && m != raw &&
                                                      m.GetParameters().Select(p => p.ParameterType).SequenceEqual(types));
            if (form == null)
            {
                problems.Add(raw.Name + ": no form that takes its texts as bytes");
                continue;
            }
            var args = new object[types.Length];
            var kinds = new StringBuilder();
            for (int i = 0; i < types.Length; ++i)
            {
                kinds.Append(types[i] == typeof(int) ? 'i' : types[i] == typeof(byte[]) && raw.GetParameters()[i].ParameterType == typeof(string) ? 't' : 'b');
                if (types[i] == typeof(int)) args[i] = 7;
                else if (kinds[i] == 't') args[i] = new byte[] { 0x41, 0xC3, 0xA9, (byte)('0' + i) };  // not NUL-terminated
                else if (types[i] == typeof(byte[])) args[i] = new byte[256];
            }
            standin_arrange(kinds.ToString(), 0);
            form.Invoke(null, args);
            for (int i = 0; i < types.Length; ++i)
            {
                if (kinds[i] != 't') continue;
                var received = new StringBuilder(256);
                standin_received(i, received);
                if (received.ToString() != "A\u00e9" + i)
                    problems.Add(raw.Name + " with texts as bytes: text " + i + " arrived as \"" + received + "\"");
            }
        }
    }

    static string Observe(object value, int raw)
    {
        if (value is bool) return (bool)value == (raw != 0) ? "bool" : "bool " + value + " for " + raw;
        if (value is int) return (int)value == raw ? "int" : "int " + value + " for " + raw;
        if (value is string) return (string)value == TextOut ? "text" : "text \"" + value + "\"";
        return value == null ? "null" : value.GetType().ToString();
    }

    // Calls the helper against the stand-in, with results -1 and 0, and notes
    // what it returns and what the export received.
    static string DescribeHelper(MethodInfo m, MethodInfo raw)
    {
        string kinds = new string(raw.GetParameters().Select(p =>
            p.ParameterType == typeof(int) ? 'i' : p.ParameterType == typeof(string) ? 't' :
            p.ParameterType == typeof(byte[]) ? 'b' : '?').ToArray());
        ParameterInfo[] parameters = m.GetParameters();
        var inputs = new List<string>();
        List<string> returns = null;
        for (int result = -1; result <= 0; ++result)
        {
            var args = new object[parameters.Length];
            int k = 0;
            for (int i = 0; i < parameters.Length; ++i)
            {
                if (parameters[i].IsOut) continue;
                args[i] = parameters[i].ParameterType == typeof(int) ? (object)(100 + k) : "in" + k;
                if (result == -1) inputs.Add(args[i].ToString());
                ++k;
            }
            standin_arrange(kinds, result);
            object value = m.Invoke(null, args);
            var values = new List<object>();
            if (m.ReturnType != typeof(void)) values.Add(value);
            for (int i = 0; i < parameters.Length; ++i)
                if (parameters[i].ParameterType.IsByRef) values.Add(args[i]);
            var seen = values.Select(v => Observe(v, result)).ToList();
            if (returns == null) returns = seen;
            else if (!returns.SequenceEqual(seen)) returns.Add("differs between calls");
        }
        var forwards = new List<string>();
        for (int i = 0; i < kinds.Length; ++i)
        {
            var received = new StringBuilder(256);
            standin_received(i, received);
            string r = received.ToString();
            int n;
            if (kinds[i] == 'i' && int.TryParse(r, out n) && n >= 100 && n - 100 < inputs.Count) forwards.Add("in" + (n - 100));
            else if (kinds[i] == 'b' && r == "") forwards.Add("out");
            else forwards.Add(inputs.Contains(r) && r.StartsWith("in") ? r : "received " + r);
        }
        return "{\"inputs\": " + inputs.Count + ", \"returns\": " + List(returns.Select(Quote)) + ", \"forwards\": " +
               List(forwards.Select(Quote)) + "}";
    }

    static int Main(string[] args)
    {
        Assembly assembly = Assembly.LoadFrom(args[0]);
        Type api = assembly.GetType("Kevrad2c.Api", true);
        MethodInfo[] methods = api.GetMethods(BindingFlags.Public | BindingFlags.Static | BindingFlags.DeclaredOnly);
        var imports = methods.Where(m => (m.Attributes & MethodAttributes.PinvokeImpl) != 0).ToList();
        var importNames = new HashSet<string>(imports.Select(m => m.Name));
        var functions = new SortedDictionary<string, string>();
        foreach (MethodInfo m in imports) functions[m.Name] = DescribeImport(m);
        var helpers = new SortedDictionary<string, string>();
        foreach (MethodInfo m in methods.Where(m => importNames.Contains("KEVRA_" + m.Name)))
        {
            if (helpers.ContainsKey(m.Name)) problems.Add(m.Name + ": more than one helper of that name");
            helpers[m.Name] = DescribeHelper(m, imports.Single(i => i.Name == "KEVRA_" + m.Name));
        }
        CheckByteForms(methods, imports);
        CheckDriverPath(api);

        var newTextBuffer = (Func<string, byte[]>)Delegate.CreateDelegate(
            typeof(Func<string, byte[]>), api.GetMethod("NewTextBuffer", new[] { typeof(string) }));
        if (newTextBuffer(null).Length != 256 || newTextBuffer(null).Any(b => b != 0))
            problems.Add("NewTextBuffer(null) is not 256 zero bytes");
        byte[] com3 = newTextBuffer("COM3");
        if (com3.Length != 256 || Encoding.ASCII.GetString(com3, 0, 5) != "COM3\0")
            problems.Add("NewTextBuffer(\"COM3\") does not hold COM3 in 256 bytes");
        CheckSharedBlock(assembly);
        var isTrue = (Func<int, bool>)Delegate.CreateDelegate(typeof(Func<int, bool>), api.GetMethod("IsTrue"));
        if (!isTrue(-1) || !isTrue(1) || isTrue(0)) problems.Add("IsTrue does not take nonzero for true");

        var docs = new SortedDictionary<string, string>();
        var xml = new XmlDocument();
        xml.Load(args[1]);
        foreach (MethodInfo m in imports)
        {
            string id = "M:Kevrad2c.Api." + m.Name + (m.GetParameters().Length == 0 ? "" :
                "(" + string.Join(",", m.GetParameters().Select(p => p.ParameterType.FullName.Replace("&", "@"))) + ")");
            XmlNode summary = xml.SelectSingleNode("/doc/members/member[@name='" + id + "']/summary");
            var obsolete = (ObsoleteAttribute)m.GetCustomAttributes(typeof(ObsoleteAttribute), false).SingleOrDefault();
            docs[m.Name] = "{\"text\": " + (summary == null ? "null" : Quote(summary.InnerText.Trim())) + ", \"deprecated\": " +
                           (obsolete == null ? "null" : Quote(obsolete.Message)) + "}";
        }

        Console.WriteLine(Object(new[] {
            new KeyValuePair<string, string>("language", Quote("C#")),
            new KeyValuePair<string, string>("problems", List(problems.Select(Quote))),
            new KeyValuePair<string, string>("functions", Object(functions)),
            new KeyValuePair<string, string>("records", Object(records)),
            new KeyValuePair<string, string>("helpers", Object(helpers)),
            new KeyValuePair<string, string>("docs", Object(docs)),
        }));
        return 0;
    }
}
