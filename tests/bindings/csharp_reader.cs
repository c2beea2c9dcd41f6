// Describes the C# declarations of the adapter for compare.py, as JSON on
// stdout. Runs natively under mono and reads the compiled Kevrad2c.cs by
// reflection: each DllImport (library, entry point, convention, character
// set), its parameter and result types, the records' marshalled sizes and
// field offsets, and the helpers' signatures. The helpers' two building
// blocks that need no library are called: NewTextBuffer and IsTrue.
//   mono csharp_reader.exe <Kevrad2c.dll compiled from bindings/csharp/Kevrad2c.cs>
using System;
using System.Collections.Generic;
using System.Linq;
using System.Reflection;
using System.Runtime.InteropServices;
using System.Text;

static class Reader
{
    static readonly List<string> problems = new List<string>();
    static readonly SortedDictionary<string, string> records = new SortedDictionary<string, string>();

    static string Quote(string s)
    {
        return "\"" + s.Replace("\\", "\\\\").Replace("\"", "\\\"") + "\"";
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

    static string TypeName(Type t, string where)
    {
        if (t == typeof(void)) return "void";
        if (t == typeof(int)) return "int32";
        if (t == typeof(string)) return "text_in";
        if (t == typeof(StringBuilder)) return "text_buffer";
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
        var parameters = m.GetParameters().Select(p => Quote(TypeName(p.ParameterType, m.Name)));
        return "{\"convention\": " + Quote(convention) + ", \"result\": " + Quote(TypeName(m.ReturnType, m.Name)) +
               ", \"params\": " + List(parameters) + "}";
    }

    static string DescribeHelper(MethodInfo m)
    {
        var returns = new List<string>();
        if (m.ReturnType == typeof(bool)) returns.Add("bool");
        else if (m.ReturnType == typeof(int)) returns.Add("int");
        else if (m.ReturnType != typeof(void)) returns.Add(m.ReturnType.ToString());
        var forwards = new List<string>();
        int inputs = 0;
        foreach (ParameterInfo p in m.GetParameters())
        {
            bool text = p.ParameterType == typeof(string).MakeByRefType();
            if (text) returns.Add("text");
            if (p.IsOut && text)
            {
                forwards.Add("out");
                continue;
            }
            if (p.ParameterType.IsByRef && !text && !p.IsOut)
                problems.Add(m.Name + ": parameter " + p.Name + " passed by ref");
            forwards.Add("in" + inputs++);
        }
        return "{\"inputs\": " + inputs + ", \"returns\": " + List(returns.Select(Quote)) + ", \"forwards\": " +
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
            helpers[m.Name] = DescribeHelper(m);
        }

        var newTextBuffer = (Func<string, StringBuilder>)Delegate.CreateDelegate(
            typeof(Func<string, StringBuilder>), api.GetMethod("NewTextBuffer"));
        if (newTextBuffer(null).Capacity < 256 || newTextBuffer(null).Length != 0)
            problems.Add("NewTextBuffer(null) gives capacity " + newTextBuffer(null).Capacity + ", length " + newTextBuffer(null).Length);
        if (newTextBuffer("COM3").ToString() != "COM3" || newTextBuffer("COM3").Capacity < 256)
            problems.Add("NewTextBuffer(\"COM3\") does not hold COM3 in 256 characters");
        var isTrue = (Func<int, bool>)Delegate.CreateDelegate(typeof(Func<int, bool>), api.GetMethod("IsTrue"));
        if (!isTrue(-1) || !isTrue(1) || isTrue(0)) problems.Add("IsTrue does not take nonzero for true");

        Console.WriteLine(Object(new[] {
            new KeyValuePair<string, string>("language", Quote("C#")),
            new KeyValuePair<string, string>("problems", List(problems.Select(Quote))),
            new KeyValuePair<string, string>("functions", Object(functions)),
            new KeyValuePair<string, string>("records", Object(records)),
            new KeyValuePair<string, string>("helpers", Object(helpers)),
        }));
        return 0;
    }
}
