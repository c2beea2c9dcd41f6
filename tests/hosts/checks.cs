// The host programs' checks: each counts as passed or failed, and a failure
// is printed with what was expected and what came back.
using System;

static class Checks
{
    public static int Passed, Failed;

    public static void Check(string what, object expected, object got)
    {
        if (Equals(expected, got)) { Passed++; return; }
        Failed++;
        Console.WriteLine("FAIL {0}: expected {1}, got {2}", what, Show(expected), Show(got));
    }

    static string Show(object v)
    {
        if (v is string) return "\"" + v + "\"";
        if (v is int || v is uint || v is ushort || v is byte) return string.Format("{0} (0x{0:X})", v);
        return Convert.ToString(v);
    }
}
