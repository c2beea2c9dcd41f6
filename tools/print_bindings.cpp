// Prints the declarations of the 125 exports and the adapter's own
// functions for hosts written in other languages, derived from the entry list
// and the list of the adapter's functions (the records' fields from the header):
//   print_bindings csharp > bindings/csharp/Kevrad2c.cs
//   print_bindings python > bindings/python/kevrad2c.py
//   print_bindings node   > bindings/node/kevrad2c.js
//   print_bindings dts    > bindings/node/kevrad2c.d.ts
// Besides the plain declarations, each language gets a helper per export
// whose result is a bool or that fills a text buffer: it allocates the
// 256-byte buffer, returns the text as the language's string, and turns a bool
// result into the language's bool by "nonzero is true" (the adapter gives -1
// for a driver's 0xFF).
// Each function's documentation is the comment above its declaration in
// include/kevrad2c.h, read from the header when this program runs (the path
// is built in), so that the bindings say what the header says. Texts cross in
// the driver's code page in every language, converted without best fit;
// each language also takes them as bytes.
#include <array>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "binding/address_families.h"
#include "binding/entry_list.h"
#include "binding_records.h"
#include "bridge/short_string.h"
#include "kevrad2c.h"

#ifndef KEVRA_HEADER_PATH
#error "KEVRA_HEADER_PATH names include/kevrad2c.h; the build defines it"
#endif

using namespace kevra;

namespace {

// ---- the three records: tools/binding_records.h ----
using namespace kevra::records;

// A Str parameter is a text going in. StrIO is a text buffer that also goes in, while Out and
// OpenOut are buffers the adapter only writes. These three tests decide each text's spelling,
// helper and parameter name below.
bool IsTextIn(Kind k) { return k == Kind::Str; }
bool IsTextIO(Kind k) { return k == Kind::StrIO; }
bool IsTextOut(Kind k) { return k == Kind::Out || k == Kind::OpenOut; }

// ---- the exports: the entry list's rows and the two lifecycle exports ----
struct Export {
    // The name without its prefix is the helper's name in every language; Full() puts the prefix
    // back for the raw export.
    std::string name;  // without "KEVRA_"
    Result result;
    std::vector<Kind> params;
    Family family;

    std::string Full() const { return "KEVRA_" + name; }
    // An export gets a helper when its result is a bool or any parameter is a text buffer (StrIO,
    // Out or OpenOut). A text going in, alone, does not earn one.
    bool HasHelper() const {
        if (result == Result::Bool) return true;
        for (Kind k : params)
            if (IsTextIO(k) || IsTextOut(k)) return true;
        return false;
    }
};

// The two lifecycle exports come first, then every row of the entry list in its own order. That is
// the order of the declarations in each language's output.
std::vector<Export> Exports() {
    std::vector<Export> out;
    // Neither lifecycle export takes parameters and neither result is a bool, so they get no
    // address note and no helper.
    out.push_back({"initialize", Result::Int32, {}, Family::LIFECYCLE});
    out.push_back({"uninitialize", Result::None, {}, Family::LIFECYCLE});
    // Stops the build if the two exports added by hand no longer match the library's lifecycle
    // list in name or order.
    static_assert(kLifecycleExports[0] == "KEVRA_initialize" && kLifecycleExports[1] == "KEVRA_uninitialize");
    for (const EntryRow& r : kEntryList) {
        // substr(6) drops the six characters of "KEVRA_", so each row's exportName must begin with
        // it.
        Export e{std::string(r.exportName.substr(6)), r.result, {}, r.family};
        // The row keeps its parameters in an array of which only the first paramCount are copied.
        for (std::size_t i = 0; i < r.paramCount; ++i) e.params.push_back(r.params[i]);
        out.push_back(std::move(e));
    }
    return out;
}

// KEVRA_configurePad's first text, whose route suffix may follow any number of
// characters: a binding that cuts it keeps the suffix.
constexpr std::string_view kRouted = "configurePad";
// The suffix is the library's kCheckConnectedPadSuffix, written into each language as ROUTE_SUFFIX
// or Api.RouteSuffix.
std::string_view RouteSuffix() { return kCheckConnectedPadSuffix; }
// True only for parameter 0 of configurePad, and only while it is a text going in. main stops
// unless exactly one parameter of all exports passes this test.
bool IsRouted(const Export& e, std::size_t i) { return e.name == kRouted && i == 0 && IsTextIn(e.params[i]); }

// Names come from kind and position. Parameters (Byte, Str, I32) are named port, text2 and p3,
// since the index counts from 1. Buffers are text_io or text_out with no number, and records are
// record.
std::string ParamName(Kind k, std::size_t i) {
    if (k == Kind::Byte) return "port";
    if (IsTextIn(k)) return "text" + std::to_string(i + 1);
    if (IsTextIO(k)) return "text_io";
    if (IsTextOut(k)) return "text_out";
    if (IsRecord(k)) return "record";
    return "p" + std::to_string(i + 1);
}

// Puts sep between parts and none before the first: {"a", "b"} gives "a, b", and an empty list
// gives "".
std::string Join(const std::vector<std::string>& parts, std::string_view sep = ", ") {
    std::string s;
    for (std::size_t i = 0; i < parts.size(); ++i) s += (i ? std::string(sep) : std::string()) + parts[i];
    return s;
}

// Writes to stdout with no newline added; every generator puts its own.
void Put(const std::string& s) { std::fputs(s.c_str(), stdout); }

// ---- documentation, from the header ----------------------------------------------
[[noreturn]] void Fail(const std::string& what) {
    // Ends the process with exit code 1. Whatever was already written to stdout stays, so a
    // redirected bindings file is partial after a failure.
    std::fprintf(stderr, "print_bindings: %s\n", what.c_str());
    std::exit(1);
}

// Turns each run of spaces, tabs, CRs and newlines into one space and drops such characters at
// both ends: " a\n\tb " becomes "a b".
std::string Collapsed(std::string_view text) {
    std::string out;
    for (char c : text) {
        const bool space = c == ' ' || c == '\n' || c == '\t' || c == '\r';
        if (space && (out.empty() || out.back() == ' ')) continue;
        out += space ? ' ' : c;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

struct HeaderText {
    // std::less<> lets DocOf look names up by string_view without building a string.
    std::map<std::string, std::string, std::less<>> docs;  // function name -> its comment, one line
    // The text between the first two double quotes after the KEVRA_HANDLER_REASON_ definition.
    std::string handlerReason;                             // why the handler functions do nothing in 64-bit processes
};

// The comment that ends just above each declaration "... KEVRA_CALL name(",
// without its comment marks and leading stars, and KEVRA_HANDLER_REASON_.
HeaderText ReadHeader() {
    // The header is read at run time from the path the build defines, so the bindings take its
    // current comments. A file that cannot be read or is empty stops the program.
    std::ifstream in(KEVRA_HEADER_PATH);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string text = buffer.str();
    if (!in || text.empty()) Fail(std::string("cannot read ") + KEVRA_HEADER_PATH);
    HeaderText out;
    const std::string_view call = "KEVRA_CALL ";
    // Each "KEVRA_CALL " in the header is a candidate; the next search starts one character
    // further on, so no declaration is skipped.
    for (std::size_t at = text.find(call); at != std::string::npos; at = text.find(call, at + 1)) {
        const std::size_t nameAt = at + call.size();
        const std::size_t open = text.find('(', nameAt);
        // The name runs from after the macro to the next '('. A candidate whose name holds
        // anything but letters, digits and underscores, such as the macro's own definition, is
        // skipped.
        const std::string name = text.substr(nameAt, open - nameAt);
        if (name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_") != std::string::npos)
            continue;  // the macro's own definition
        const std::size_t line = text.rfind('\n', at);
        std::size_t end = line;
        while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\n')) --end;
        if (end < 2 || text.compare(end - 2, 2, "*/") != 0) Fail("no comment above " + name + " in the header");
        const std::size_t begin = text.rfind("/*", end - 2);
        std::string comment;
        // The body between the markers is taken line by line: leading spaces go, then one leading
        // '*', and blank lines are dropped. " * Returns 1.\n * else 0." becomes "Returns 1. else
        // 0." once Collapsed has run.
        std::istringstream lines(text.substr(begin + 2, end - 2 - (begin + 2)));
        for (std::string l; std::getline(lines, l);) {
            const std::size_t first = l.find_first_not_of(' ');
            if (first == std::string::npos) continue;
            l = l.substr(first);
            if (l[0] == '*') l = l.substr(1);
            comment += l + "\n";
        }
        // A name declared twice keeps the comment of its last declaration.
        out.docs[name] = Collapsed(comment);
    }
    // Only the first string literal after the definition is taken; a definition with no quote
    // after it stops the program.
    const std::string_view reason = "#define KEVRA_HANDLER_REASON_";
    const std::size_t r = text.find(reason);
    // q stays npos when either the definition or a quote after it is missing, and the next test
    // catches both.
    const std::size_t q = r == std::string::npos ? r : text.find('"', r);
    if (q == std::string::npos) Fail("no KEVRA_HANDLER_REASON_ in the header");
    out.handlerReason = text.substr(q + 1, text.find('"', q + 1) - q - 1);
    return out;
}

// The header is read once, on the first call, and every later call shares that result; a failure
// ends the program at that first call.
const HeaderText& Header() {
    static const HeaderText header = ReadHeader();
    return header;
}

// Every export and adapter function must have a documented declaration; one without stops the
// program rather than emit a binding with no documentation.
const std::string& DocOf(std::string_view name) {
    const auto it = Header().docs.find(name);
    if (it == Header().docs.end()) Fail("the header documents no " + std::string(name));
    return it->second;
}

// What the bindings add to an export's comment: where its int32 parameters
// may have to be a shared block's driver address, and whether it is a handler
// registration, which does nothing in a 64-bit process.
bool IsHandler(const Export& e) { return e.family == Family::EVENTS; }
// An export with no I32 parameter gets nullptr. Otherwise the result is what AddressFamilyOf gives
// for the export's family, so the note depends on the family and not on which parameter is an
// address.
const AddressFamily* AddressesOf(const Export& e) {
    for (Kind k : e.params)
        if (k == Kind::I32) return AddressFamilyOf(e.family);
    return nullptr;
}
// The export's documentation; `blocks` names the language's shared blocks.
std::string ExportDoc(const Export& e, std::string_view blocks) {
    // The header's comment. When AddressesOf finds a family, one sentence follows that names the
    // family, where it takes addresses, and the language's shared-block spelling given in blocks.
    std::string doc = DocOf(e.Full());
    if (const AddressFamily* f = AddressesOf(e))
        doc += " In a 64-bit process, where the driver takes an int32 parameter here as an address of host memory (" +
               std::string(f->name) + ": " + std::string(f->where) + "), pass the driver address of a shared block (" +
               std::string(blocks) + ") instead: an address of the host's own means nothing to the driver there.";
    return doc;
}
std::string HandlerReason() {
    // The first character is uppercased when it is an ASCII lowercase letter, so the reason can
    // open a sentence: "does nothing" becomes "Does nothing". The result is used in C#'s Obsolete
    // attribute, in JSDoc's deprecated tag and in Python's HANDLER_REASON.
    std::string r = Header().handlerReason;
    if (!r.empty() && r[0] >= 'a' && r[0] <= 'z') r[0] = static_cast<char>(r[0] - 'a' + 'A');
    return r;
}

// How a language spells the header's types: record fields, then parameters.
struct Spelling {
    std::string_view u8, u16, u32;
    // int32 is used for every parameter that is not a text or a record, the Byte port numbers
    // included.
    std::string_view int32, textIn, textBuffer;
    // Placed before and after the record's name: C# gives "out FrameRecord" and Python
    // "ctypes.POINTER(FrameRecord)".
    std::string_view recordBefore, recordAfter;  // around the record's name

    // U8 and U16 take their own spellings; any other field type takes the u32 one.
    std::string Field(FieldType t) const { return std::string(t == FieldType::U8 ? u8 : t == FieldType::U16 ? u16 : u32); }
    // Texts going in are tested first, then buffers, then records; whatever is left is spelled as
    // int32.
    std::string Param(Kind k) const {
        // In C# a text going in is the marshaled string; in Python and Node it is the TEXT_IN type
        // the generated module defines.
        if (IsTextIn(k)) return std::string(textIn);
        if (IsTextIO(k) || IsTextOut(k)) return std::string(textBuffer);
        if (IsRecord(k)) return std::string(recordBefore) + std::string(RecordName(k)) + std::string(recordAfter);
        return std::string(int32);
    }
};
// The C# custom marshaler attributes: one for a plain text, one for the routed text (cookie
// "route") and one for the driver path (cookie "utf-8"). DriverTextMarshaler.GetInstance picks its
// instance by that cookie.
#define KEVRA_CS_DRIVER_TEXT "[MarshalAs(UnmanagedType.CustomMarshaler, MarshalTypeRef = typeof(DriverTextMarshaler))] string"
#define KEVRA_CS_ROUTED_TEXT \
    "[MarshalAs(UnmanagedType.CustomMarshaler, MarshalTypeRef = typeof(DriverTextMarshaler), MarshalCookie = \"route\")] string"
#define KEVRA_CS_UTF8_TEXT \
    "[MarshalAs(UnmanagedType.CustomMarshaler, MarshalTypeRef = typeof(DriverTextMarshaler), MarshalCookie = \"utf-8\")] string"
// A text buffer is an [In, Out] byte[] of 256 bytes; a plain byte[] is memory.
constexpr Spelling kCSharp{"byte", "ushort", "uint", "int", KEVRA_CS_DRIVER_TEXT, "[In, Out] byte[]", "out ", ""};
// The byte[] forms of the exports that take texts: the same, with each text as bytes.
constexpr Spelling kCSharpBytes{"byte", "ushort", "uint", "int", "byte[]", "[In, Out] byte[]", "out ", ""};
// The public byte[] forms take buffers as plain byte[], while kCSharpBytes keeps [In, Out] on the
// Bytes class's imports, through which the call is made.
constexpr Spelling kCSharpByteForm{"byte", "ushort", "uint", "int", "byte[]", "byte[]", "out ", ""};
// TEXT_IN and TEXT_BUFFER are names the generated Python module defines; a record goes as a
// pointer to the structure.
constexpr Spelling kPython{"ctypes.c_uint8", "ctypes.c_uint16", "ctypes.c_uint32", "ctypes.c_int32",
                           "TEXT_IN", "TEXT_BUFFER", "ctypes.POINTER(", ")"};
// koffi type names as quoted strings; a record is an out pointer, so koffi fills the object passed
// in.
constexpr Spelling kNode{"'uint8_t'", "'uint16_t'", "'uint32_t'", "'int32_t'",
                         "TEXT_IN", "TEXT_BUFFER", "koffi.out(koffi.pointer(", "))"};
// Every integer is a number; a record may be null or a partial object whose fields the call fills.
constexpr Spelling kTypeScript{"number", "number", "number", "number",
                               "string | Uint8Array | null", "Buffer | null", "Partial<", "> | null"};

// ---- the adapter's own functions: shared blocks and reads of the driver's memory ----
enum class OwnType { Void, Int32, Pointer, Int32Out, Bytes, TextBuffer, Utf8In };
// One parameter of an adapter function: its kind and its name, which the C# and TypeScript
// declarations print.
struct OwnParam {
    OwnType type;
    std::string_view name;
};
// An adapter function's name, result and parameters, in their order.
struct OwnFunction {
    std::string_view name;
    OwnType result;
    std::vector<OwnParam> params;
};
// Checked at run time against kAdapterFunctions. A different count, or any name out of place,
// aborts the program; output already written to stdout stays.
std::vector<OwnFunction> OwnFunctions() {
    using enum OwnType;
    std::vector<OwnFunction> out{
        {"KEVRAD2C_AllocShared", Pointer, {{Int32, "size"}, {Int32Out, "driver_address"}}},
        {"KEVRAD2C_FreeShared", Void, {{Pointer, "block"}}},
        {"KEVRAD2C_ReadDriverMemory", Int32, {{Int32, "driver_address"}, {Bytes, "dest"}, {Int32, "size"}}},
        {"KEVRAD2C_ReadDriverText", Int32, {{Int32, "driver_address"}, {TextBuffer, "dest"}, {Int32, "size"}}},
        {"KEVRAD2C_GetInitializeReport", Int32, {{TextBuffer, "text"}, {Int32, "size"}}},
        {"KEVRAD2C_SetDriverPath", Int32, {{Utf8In, "path"}}},
        {"KEVRAD2C_GetDriverCodePage", Int32, {}},
        {"KEVRAD2C_AbortDriver", Int32, {}},
    };
    // The library's own list, whole and in its order.
    if (out.size() != kAdapterFunctions.size()) std::abort();
    for (std::size_t i = 0; i < out.size(); ++i)
        if (out[i].name != kAdapterFunctions[i]) std::abort();
    return out;
}
// How a language spells them, by OwnType.
// (Utf8In: a NUL-terminated UTF-8 text, or null.)
using OwnSpelling = std::array<std::string_view, 7>;
// Each array holds one entry per OwnType, in the enum's order from Void to Utf8In, because Spell
// indexes it by the enumerator's value.
constexpr OwnSpelling kCSharpOwn{"void", "int", "IntPtr", "out int", "byte[]", "[In, Out] byte[]", KEVRA_CS_UTF8_TEXT};
constexpr OwnSpelling kPythonOwn{"None", "ctypes.c_int32", "ctypes.c_void_p", "ctypes.POINTER(ctypes.c_int32)", "ctypes.c_void_p", "TEXT_BUFFER", "ctypes.c_char_p"};
constexpr OwnSpelling kNodeOwn{"'void'", "'int32_t'", "'void *'", "koffi.out(koffi.pointer('int32_t'))", "'void *'", "TEXT_BUFFER", "'const char *'"};
constexpr OwnSpelling kTypeScriptOwn{"void", "number", "unknown", "[number]", "Buffer", "Buffer | null", "string | null"};
// OwnType::Pointer, the third enumerator, gives index 2: "IntPtr" in C#, "ctypes.c_void_p" in
// Python.
std::string Spell(const OwnSpelling& s, OwnType t) { return std::string(s[static_cast<std::size_t>(t)]); }
// Each parameter's type, followed by its name when `named`.
std::vector<std::string> OwnParams(const OwnSpelling& s, const OwnFunction& f, bool named) {
    std::vector<std::string> out;
    // C# passes named as true and gets "int size". Python and Node pass false and get the types
    // alone.
    for (const OwnParam& p : f.params) out.push_back(named ? Spell(s, p.type) + " " + std::string(p.name) : Spell(s, p.type));
    return out;
}

// Wraps `text` into lines of at most `width` characters, each begun with `prefix`.
std::string Wrapped(std::string_view text, std::string_view prefix, std::size_t width = 100) {
    // Greedy word wrap, with each line written with its prefix. With prefix "/// " (4 characters)
    // and width 100, a line holds at most 96 characters of text. A word longer than that goes on a
    // line by itself, and an empty text gives "".
    std::string out, line;
    std::size_t at = 0;
    // Each step takes the word up to the next space or the end, then moves at past that space.
    while (at < text.size()) {
        std::size_t end = text.find(' ', at);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view word = text.substr(at, end - at);
        // A line breaks only when it already holds a word, so a line's first word is never carried
        // on, however long.
        if (!line.empty() && prefix.size() + line.size() + 1 + word.size() > width) {
            out += std::string(prefix) + line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + std::string(word);
        at = end + 1;
    }
    if (!line.empty()) out += std::string(prefix) + line + "\n";
    return out;
}

// Each search resumes after the inserted text, so a replacement that contains the searched text is
// not replaced again: "a&b" with "&" to "&amp;" gives "a&amp;b" and stops.
std::string Replaced(std::string s, std::string_view from, std::string_view to) {
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
    return s;
}
// "&" is escaped first, so the "&" inside the later "&lt;" and "&gt;" is not escaped again.
std::string Xml(std::string s) { return Replaced(Replaced(Replaced(s, "&", "&amp;"), "<", "&lt;"), ">", "&gt;"); }
// A text as a string literal of C#, JavaScript or Python (all three read these escapes alike).
std::string Quoted(std::string_view s) {
    // Only backslash and double quote are escaped, which suits the one-line texts Collapsed gives;
    // all other characters pass unchanged. a"b becomes "a\"b".
    std::string out = "\"";
    for (char c : s) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + "\"";
}

// One raw declaration in each language, of an export or of the adapter's own
// functions: its name, result and parameters as the language spells them.
void PutCSharpSummary(const std::string& doc, std::string_view indent = "        ") {
    // Each summary line is the indent, "/// " and the escaped, wrapped text. The default indent of
    // eight spaces fits members of the Api class.
    Put(std::string(indent) + "/// <summary>\n" + Wrapped(Xml(doc), std::string(indent) + "/// ") + std::string(indent) + "/// </summary>\n");
}
// One DllImport of the adapter: a blank line, the summary when there is a doc, and Obsolete with
// the handler reason for handler registrations. It then uses cdecl, ANSI and exact spelling, so
// the entry point is looked up under the name as given.
void PutCSharpImport(std::string_view name, const std::string& result, const std::vector<std::string>& params,
                     const std::string& doc, bool handler, std::string_view access = "public") {
    Put("\n");
    if (!doc.empty()) PutCSharpSummary(doc);
    if (handler) Put("        [Obsolete(" + Quoted(HandlerReason()) + ")]\n");
    Put("        [DllImport(Library, EntryPoint = \"" + std::string(name) +
        "\", CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi, ExactSpelling = true)]\n"
        "        " + std::string(access) + " static extern " + result + " " + std::string(name) + "(" + Join(params) + ");\n");
}
// One tuple of PROTOTYPES, laid out as ("name", restype, (argtypes), "doc"), matching the
// unpacking in Library.__init__.
void PutPythonPrototype(std::string_view name, const std::string& result, const std::vector<std::string>& params,
                        const std::string& doc) {
    // A single argument type gets a trailing comma so Python reads a tuple: {"ctypes.c_int32"}
    // gives "(ctypes.c_int32,)", and no parameters give "()".
    Put("    (\"" + std::string(name) + "\", " + result + ", (" + Join(params) + (params.size() == 1 ? ",), " : "), ") +
        Quoted(doc) + "),\n");
}
// A JSDoc block; for handler registrations a deprecated tag with the handler reason follows the
// wrapped doc.
void PutJsDoc(const std::string& doc, bool handler, std::string_view indent = "    ") {
    Put(std::string(indent) + "/**\n" + Wrapped(doc, std::string(indent) + " * "));
    if (handler) Put(Wrapped("@deprecated " + HandlerReason(), std::string(indent) + " * "));
    Put(std::string(indent) + " */\n");
}
// One [name, result, parameters] entry of PROTOTYPES, with its JSDoc above it; no parameters give
// [].
void PutNodePrototype(std::string_view name, const std::string& result, const std::vector<std::string>& params,
                      const std::string& doc, bool handler) {
    PutJsDoc(doc, handler);
    Put("    ['" + std::string(name) + "', " + result + ", [" + Join(params) + "]],\n");
}
// One member of the Kevrad2c interface. The doc block is left out when doc is empty, and each
// parameter already carries its name and type.
void PutTypeScriptMember(std::string_view name, const std::string& result, const std::vector<std::string>& params,
                         const std::string& doc = "", bool handler = false) {
    if (!doc.empty()) PutJsDoc(doc, handler);
    Put("    " + std::string(name) + "(" + Join(params) + "): " + result + ";\n");
}

// The sentence each generated file carries in its opening comment.
constexpr std::string_view kGenerated =
    "Generated by tools/print_bindings from src/binding/entry_list.inc; a test keeps the two in step.";

// ---- C# ----------------------------------------------------------------------
std::string CsResult(Result r) { return r == Result::None ? "void" : "int"; }
// Any Str parameter gives an export a byte[] form in C#; buffers alone do not.
bool TakesText(const Export& e) {
    for (Kind k : e.params)
        if (IsTextIn(k)) return true;
    return false;
}

// Written in order: the file's comment, the records, Api's fixed members, the raw imports of the
// exports and of the adapter's functions, the Bytes class, the byte[] forms and the helpers. The
// fixed tail then closes Api and adds the marshaler, SystemText and SharedBlock.
void PrintCSharp() {
    Put("// kevrad2c.dll for C# hosts. " + std::string(kGenerated) + R"CS(
//
// Api.KEVRA_* are the exports as include/kevrad2c.h declares them: cdecl, int
// for every int32_t (the port numbers too), string for a text going in, a
// byte[] of 256 bytes (Api.NewTextBuffer) for a text buffer, the records
// packed and filled through `out`, results as int. Each export that takes
// texts has a second form that takes them as byte[], sent as they are. Api.<name>
// without the prefix is the helper of an export that returns a bool or fills
// a text buffer: it makes the buffer and hands its text back as a string, and
// turns the result into a bool where the export's result is one (nonzero is
// true: a driver's 0xFF arrives as -1).
//
// Texts cross in the driver's code page (Api.CodePage): a string going in is
// converted to it, a text the driver writes is read back from it, both through
// the system's own conversions, and a character that the code page cannot hold
// throws an ArgumentException (never a best fit or a '?'). A converted text of
// more than 255 bytes is cut at its last whole character within 255 bytes (the
// adapter would cut it byte for byte, in the middle of a double-byte
// character); texts given as byte[] go as they are. The declarations hold
// nothing tied to the size of a pointer: every int32_t crosses as a 32-bit value.
// SharedBlock wraps the adapter's own KEVRAD2C_AllocShared and
// KEVRAD2C_FreeShared: memory the driver reaches through an int32_t.
using System;
using System.Runtime.InteropServices;
using System.Text;

namespace Kevrad2c
{
)CS");
    // Each record becomes a sequential struct packed to 1 byte, with public fields in the record's
    // order and widths.
    for (const Record& r : kRecords) {
        Put("    [StructLayout(LayoutKind.Sequential, Pack = 1)]\n    public struct " + std::string(r.name) + "\n    {\n");
        for (const Field& f : r.fields) Put("        public " + kCSharp.Field(f.type) + " " + std::string(f.name) + ";\n");
        Put("    }\n\n");
    }
    // Api's fixed members. CodePage is the chosen code page when nonzero, else the adapter's, else
    // this process's ANSI one. DriverBytes returns a text under 256 bytes whole; a longer one is
    // cut by FittingLength to at most 255 bytes. A routed text ending in RouteSuffix has its head
    // cut and the suffix put back after it. NewTextBuffer always gives 256 bytes, and TextOf reads
    // up to the first NUL.
    Put(R"CS(    /// <summary>An error that the bindings report: a shared block the adapter does not make, a driver
    /// text of no meaning in the code page, a refused driver path.</summary>
    public class Kevrad2cException : Exception
    {
        public Kevrad2cException(string message) : base(message) { }
    }

    /// <summary>Api.Initialize found no driver to bind; Report is the adapter's account of what it tried
    /// (KEVRAD2C_GetInitializeReport).</summary>
    public sealed class Kevrad2cInitializeException : Kevrad2cException
    {
        public string Report { get; private set; }

        public Kevrad2cInitializeException(string report)
            : base("KEVRA_initialize bound no driver (it returned 0). What it tried:" + Environment.NewLine + report)
        {
            Report = report;
        }
    }

    public static class Api
    {
        public const string Library = "kevrad2c.dll";
        public const int TextBufferSize = 256;
        /// <summary>The end of KEVRA_configurePad's first text that routes the call to KEVRA_checkConnectedPad.</summary>
        public const string RouteSuffix = )CS" + Quoted(RouteSuffix()) + R"CS(;

        static int chosenCodePage;

        /// <summary>The code page texts cross in: the one the host chose (set it; 0 follows the driver
        /// again), else DriverCodePage.</summary>
        public static int CodePage
        {
            get { int chosen = chosenCodePage; return chosen != 0 ? chosen : DriverCodePage; }
            set
            {
                if (value < 0 || value > 65535) throw new ArgumentOutOfRangeException("value", value, "not a code page");
                chosenCodePage = value;
            }
        }

        /// <summary>The ANSI code page of the process that runs the driver (KEVRAD2C_GetDriverCodePage),
        /// or while no driver is bound this process's own.</summary>
        public static int DriverCodePage
        {
            get { int driver = KEVRAD2C_GetDriverCodePage(); return driver != 0 ? driver : SystemText.AnsiCodePage(); }
        }

        /// <summary>`text` in CodePage, without a NUL; ArgumentException for a character it cannot hold.</summary>
        public static byte[] Encode(string text)
        {
            if (text == null) throw new ArgumentNullException("text");
            return SystemText.Encode(text, CodePage);
        }

        /// <summary>The text of `count` bytes in CodePage; Kevrad2cException for bytes of no meaning there.</summary>
        public static string Decode(byte[] bytes, int count)
        {
            if (bytes == null) throw new ArgumentNullException("bytes");
            if (count < 0 || count > bytes.Length) throw new ArgumentOutOfRangeException("count");
            return SystemText.Decode(bytes, count, CodePage);
        }

        /// <summary>`text` as it goes to the adapter: in CodePage, and when longer than the adapter takes,
        /// cut at its last whole character within TextBufferSize - 1 bytes. A `routed` text that ends in
        /// RouteSuffix keeps the suffix after its cut start, and its cut never ends in the suffix where
        /// the whole text does not.</summary>
        internal static byte[] DriverBytes(string text, bool routed)
        {
            int codePage = CodePage;
            byte[] whole = SystemText.Encode(text, codePage);
            if (whole.Length < TextBufferSize) return whole;
            if (routed && text.EndsWith(RouteSuffix, StringComparison.Ordinal))
            {
                string head = text.Substring(0, text.Length - RouteSuffix.Length);
                byte[] start = SystemText.Encode(head.Substring(0, SystemText.FittingLength(head, codePage, TextBufferSize - 1)), codePage);
                byte[] suffix = SystemText.Encode(RouteSuffix, codePage);
                var both = new byte[start.Length + suffix.Length];
                Array.Copy(start, both, start.Length);
                Array.Copy(suffix, 0, both, start.Length, suffix.Length);
                return both;
            }
            int length = SystemText.FittingLength(text, codePage, TextBufferSize - 1);
            if (routed && text.Substring(0, length).EndsWith(RouteSuffix, StringComparison.Ordinal))
                length = SystemText.WholeLength(text, length - 1);
            return SystemText.Encode(text.Substring(0, length), codePage);
        }

        /// <summary>A buffer for a text the adapter writes, holding `text` in CodePage (cut at its last
        /// whole character within 255 bytes) for one that also goes in.</summary>
        public static byte[] NewTextBuffer(string text = null)
        {
            return NewTextBuffer(text == null ? null : DriverBytes(text, false));
        }

        /// <summary>A buffer for a text the adapter writes, holding `text` (cut to 255 bytes, up to a
        /// NUL in it) for one that also goes in.</summary>
        public static byte[] NewTextBuffer(byte[] text)
        {
            var buffer = new byte[TextBufferSize];
            if (text != null) Array.Copy(text, buffer, Math.Min(text.Length, TextBufferSize - 1));
            return buffer;
        }

        /// <summary>The text in a buffer, up to its NUL, read in CodePage.</summary>
        public static string TextOf(byte[] buffer)
        {
            if (buffer == null) throw new ArgumentNullException("buffer");
            int end = Array.IndexOf(buffer, (byte)0);
            return Decode(buffer, end < 0 ? buffer.Length : end);
        }

        /// <summary>An export's bool result: nonzero is true.</summary>
        public static bool IsTrue(int result)
        {
            return result != 0;
        }

        // A NUL-terminated copy of texts given as bytes; null stays null.
        static byte[] Terminated(byte[] text)
        {
            if (text == null) return null;
            var copy = new byte[text.Length + 1];
            Array.Copy(text, copy, text.Length);
            return copy;
        }
)CS");
    // One raw import per export. The routed parameter gets its own marshaler, and the doc includes
    // any address note.
    const std::vector<Export> exports = Exports();
    // The spelling each C# address note uses for the shared block.
    const std::string_view blocks = "Kevrad2c.SharedBlock";
    for (const Export& e : exports) {
        std::vector<std::string> params;
        for (std::size_t i = 0; i < e.params.size(); ++i)
            params.push_back((IsRouted(e, i) ? std::string(KEVRA_CS_ROUTED_TEXT) : kCSharp.Param(e.params[i])) + " " + ParamName(e.params[i], i));
        PutCSharpImport(e.Full(), CsResult(e.result), params, ExportDoc(e, blocks), IsHandler(e));
    }
    // The adapter's own functions follow, documented from the header like the exports.
    for (const OwnFunction& f : OwnFunctions())
        PutCSharpImport(f.name, Spell(kCSharpOwn, f.result), OwnParams(kCSharpOwn, f, true), DocOf(f.name), false);
    // The byte[] forms: each text NUL-terminated here, then the export itself.
    Put("\n        // The exports that take texts, declared with each text as bytes.\n        static class Bytes\n        {");
    // Inside the private Bytes class, every export that takes a text is declared again with each
    // text as byte[]. There is no CharSet, so the bytes go as they are.
    for (const Export& e : exports) {
        if (!TakesText(e)) continue;
        std::vector<std::string> params;
        // The parameter names match the raw import's.
        for (std::size_t i = 0; i < e.params.size(); ++i) params.push_back(kCSharpBytes.Param(e.params[i]) + " " + ParamName(e.params[i], i));
        Put("\n            [DllImport(Library, EntryPoint = \"" + e.Full() +
            "\", CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]\n"
            "            public static extern " + CsResult(e.result) + " " + e.Full() + "(" + Join(params) + ");\n");
    }
    Put("        }\n");
    // The public byte[] forms. Each text is copied with a NUL added by Terminated, where null
    // stays null, and the call goes through Bytes. Records pass with out, as in the raw import.
    for (const Export& e : exports) {
        if (!TakesText(e)) continue;
        std::vector<std::string> params, args;
        for (std::size_t i = 0; i < e.params.size(); ++i) {
            const Kind k = e.params[i];
            const std::string n = ParamName(k, i);
            params.push_back(kCSharpByteForm.Param(k) + " " + n);
            // A text passes through Terminated, a record keeps out, and anything else goes
            // unchanged.
            args.push_back(IsTextIn(k) ? "Terminated(" + n + ")" : IsRecord(k) ? "out " + n : n);
        }
        Put("\n");
        PutCSharpSummary(e.Full() + " with its texts as bytes, sent as they are (up to a NUL in them; null as \"\"). " +
                         ExportDoc(e, blocks));
        // A handler registration keeps its Obsolete attribute in this form too.
        if (IsHandler(e)) Put("        [Obsolete(" + Quoted(HandlerReason()) + ")]\n");
        // A void export's form has no return.
        Put("        public static " + CsResult(e.result) + " " + e.Full() + "(" + Join(params) + ")\n        {\n            " +
            (e.result == Result::None ? "" : "return ") + "Bytes." + e.Full() + "(" + Join(args) + ");\n        }\n");
    }
    // Helpers take strings where the export takes buffers. A bool export of (Byte, Out) becomes
    // "public static bool name(int port, out string text_out)". It makes text_out_buffer with
    // NewTextBuffer(), calls the export, sets text_out to TextOf(text_out_buffer) and returns
    // IsTrue(result).
    for (const Export& e : exports) {
        if (!e.HasHelper()) continue;
        std::vector<std::string> params, args, before, after;
        for (std::size_t i = 0; i < e.params.size(); ++i) {
            const Kind k = e.params[i];
            const std::string n = ParamName(k, i);
            if (IsTextIO(k) || IsTextOut(k)) {
                // ref for a buffer that also goes in, out for one the adapter only writes.
                params.push_back((IsTextIO(k) ? "ref string " : "out string ") + n);
                // An input/output buffer is filled from the caller's string before the call; an
                // output-only one starts empty.
                before.push_back("byte[] " + n + "_buffer = NewTextBuffer(" + (IsTextIO(k) ? n : "") + ");");
                after.push_back(n + " = TextOf(" + n + "_buffer);");
                args.push_back(n + "_buffer");
            } else {
                // A text going in stays a plain string here; the raw import's marshaler converts
                // it.
                params.push_back((IsTextIn(k) ? std::string("string") : kCSharp.Param(k)) + " " + n);
                args.push_back((IsRecord(k) ? "out " : "") + n);
            }
        }
        // The call passes the buffers, not the strings.
        const std::string call = e.Full() + "(" + Join(args) + ")";
        // Only a bool export's helper returns bool; others keep int or void.
        const std::string type = e.result == Result::Bool ? "bool" : CsResult(e.result);
        Put("\n");
        PutCSharpSummary(ExportDoc(e, blocks));
        Put("        public static " + type + " " + e.name + "(" + Join(params) + ")\n        {\n");
        for (const std::string& s : before) Put("            " + s + "\n");
        // A void export has no result to keep.
        if (e.result == Result::None) Put("            " + call + ";\n");
        else Put("            int result = " + call + ";\n");
        for (const std::string& s : after) Put("            " + s + "\n");
        // An Int32 result is returned as it is; a void export's helper returns nothing.
        if (e.result == Result::Bool) Put("            return IsTrue(result);\n");
        else if (e.result == Result::Int32) Put("            return result;\n");
        Put("        }\n");
    }
    // The fixed tail. InitializeReport asks for the length with a null buffer and reads into
    // length plus one bytes, trying again with more room when the second answer is larger.
    // ReadDriverText starts at 256 bytes and doubles while the result reaches size - 1.
    // SharedBlock's lock keeps Read and Write from running while Dispose frees the block.
    Put(R"CS(
        /// <summary>Binds the driver (KEVRA_initialize); when none is bound, throws
        /// Kevrad2cInitializeException, whose Report says what was tried and why it failed.</summary>
        public static void Initialize()
        {
            if (KEVRA_initialize() != 1) throw new Kevrad2cInitializeException(InitializeReport());
        }

        /// <summary>The adapter's account of this process's last KEVRA_initialize
        /// (KEVRAD2C_GetInitializeReport), whole.</summary>
        public static string InitializeReport()
        {
            int length = KEVRAD2C_GetInitializeReport(null, 0);
            while (true)
            {
                var bytes = new byte[Math.Max(length, 0) + 1];
                int now = KEVRAD2C_GetInitializeReport(bytes, bytes.Length);
                if (now <= length) return Encoding.UTF8.GetString(bytes, 0, Math.Max(now, 0));
                length = now;  // the report grew in between: once more, with room for it
            }
        }

        /// <summary>Binds the driver as a host would, writes the adapter's account of it to the console,
        /// and unbinds it again; true when a driver was bound. It unbinds a driver bound before, so call
        /// it in place of a session (a program's diagnose command), not during one.</summary>
        public static bool Diagnose()
        {
            bool bound = KEVRA_initialize() == 1;
            Console.WriteLine(InitializeReport());
            if (bound) KEVRA_uninitialize();
            return bound;
        }

        /// <summary>Names the driver's file for every later KEVRA_initialize (KEVRAD2C_SetDriverPath,
        /// sent as UTF-8); null or "" restores the usual search. ArgumentException for a path the
        /// adapter refuses.</summary>
        public static void SetDriverPath(string path)
        {
            if (KEVRAD2C_SetDriverPath(path) != 1)
                throw new ArgumentException("kevrad2c: the driver path is not valid UTF-8 or is longer than the system's path limit: " + path, "path");
        }

        /// <summary>The NUL-terminated text at `driverAddress` in the driver's process, of any length
        /// (KEVRAD2C_ReadDriverText into a buffer that grows), read in CodePage.</summary>
        public static string ReadDriverText(int driverAddress)
        {
            for (int size = TextBufferSize; ; size *= 2)
            {
                var buffer = new byte[size];
                int n = KEVRAD2C_ReadDriverText(driverAddress, buffer, size);
                if (n < size - 1) return Decode(buffer, Math.Max(n, 0));
                if (size > int.MaxValue / 2) throw new Kevrad2cException("kevrad2c: the driver's text at " + driverAddress + " is longer than 1 GB");
            }
        }
    }

    /// <summary>How a text parameter of the declarations goes to the adapter: converted to the code
    /// page texts cross in (Api.CodePage) and cut at a whole character (Api.DriverBytes; the cookie
    /// "route" for a text that keeps Api.RouteSuffix), or to UTF-8 for the driver path; NUL-terminated.</summary>
    public sealed class DriverTextMarshaler : ICustomMarshaler
    {
        static readonly DriverTextMarshaler driver = new DriverTextMarshaler(false, false),
                                            routed = new DriverTextMarshaler(false, true),
                                            utf8 = new DriverTextMarshaler(true, false);
        static readonly UTF8Encoding strictUtf8 = new UTF8Encoding(false, true);
        readonly bool isUtf8, isRouted;

        DriverTextMarshaler(bool isUtf8, bool isRouted)
        {
            this.isUtf8 = isUtf8;
            this.isRouted = isRouted;
        }

        public static ICustomMarshaler GetInstance(string cookie)
        {
            return cookie == "utf-8" ? utf8 : cookie == "route" ? routed : driver;
        }

        public IntPtr MarshalManagedToNative(object managed)
        {
            if (managed == null) return IntPtr.Zero;
            string text = managed as string;
            if (text == null) throw new ArgumentException("kevrad2c: a text parameter takes a string");
            byte[] bytes = isUtf8 ? strictUtf8.GetBytes(text) : Api.DriverBytes(text, isRouted);
            IntPtr native = Marshal.AllocHGlobal(bytes.Length + 1);
            Marshal.Copy(bytes, 0, native, bytes.Length);
            Marshal.WriteByte(native, bytes.Length, 0);
            return native;
        }

        public void CleanUpNativeData(IntPtr native)
        {
            if (native != IntPtr.Zero) Marshal.FreeHGlobal(native);
        }

        public object MarshalNativeToManaged(IntPtr native)
        {
            throw new NotSupportedException("kevrad2c: texts come back through buffers");
        }

        public void CleanUpManagedData(object managed) { }

        public int GetNativeDataSize()
        {
            return -1;
        }
    }

    // The system's own conversions between strings and code pages: kernel32's on
    // Windows (no best fit: a character that the code page cannot hold is an
    // error), the runtime's elsewhere (tools, tests).
    static class SystemText
    {
        const int Utf8 = 65001;
        const uint WC_ERR_INVALID_CHARS = 0x80, WC_NO_BEST_FIT_CHARS = 0x400, MB_ERR_INVALID_CHARS = 0x8;
        static readonly bool windows = Environment.OSVersion.Platform == PlatformID.Win32NT;

        [DllImport("kernel32.dll", ExactSpelling = true)]
        static extern int GetACP();

        [DllImport("kernel32.dll", ExactSpelling = true)]
        static extern int WideCharToMultiByte(int codePage, uint flags, [MarshalAs(UnmanagedType.LPWStr)] string text,
                                              int length, byte[] bytes, int size, IntPtr defaultChar, IntPtr usedDefaultChar);

        [DllImport("kernel32.dll", CharSet = CharSet.Unicode, ExactSpelling = true)]
        static extern int MultiByteToWideChar(int codePage, uint flags, byte[] bytes, int count, [Out] char[] text, int size);

        public static int AnsiCodePage()
        {
            return windows ? GetACP() : Encoding.Default.CodePage;
        }

        static Encoding Strict(int codePage)
        {
            return Encoding.GetEncoding(codePage, EncoderFallback.ExceptionFallback, DecoderFallback.ExceptionFallback);
        }

        static ArgumentException Unmappable(string text, int codePage)
        {
            return new ArgumentException("kevrad2c: \"" + text + "\" holds a character that code page " + codePage +
                                         " cannot hold; texts cross to the driver in its code page (Api.CodePage): give" +
                                         " this one as bytes, or choose another code page", "text");
        }

        static Kevrad2cException Undecodable(int codePage)
        {
            return new Kevrad2cException("kevrad2c: the driver's text holds bytes that mean no character in code page " + codePage);
        }

        public static byte[] Encode(string text, int codePage)
        {
            if (text.Length == 0) return new byte[0];
            if (!windows)
            {
                try { return Strict(codePage).GetBytes(text); }
                catch (EncoderFallbackException) { throw Unmappable(text, codePage); }
            }
            // UTF-8 takes neither the best-fit flag nor the used-default flag.
            bool utf8 = codePage == Utf8;
            uint flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
            IntPtr used = utf8 ? IntPtr.Zero : Marshal.AllocHGlobal(4);
            try
            {
                if (!utf8) Marshal.WriteInt32(used, 0);
                int size = WideCharToMultiByte(codePage, flags, text, text.Length, null, 0, IntPtr.Zero, used);
                var bytes = new byte[Math.Max(size, 0)];
                int n = size > 0 ? WideCharToMultiByte(codePage, flags, text, text.Length, bytes, size, IntPtr.Zero, used) : 0;
                if (n == 0 || (!utf8 && Marshal.ReadInt32(used) != 0)) throw Unmappable(text, codePage);
                return bytes;
            }
            finally
            {
                if (!utf8) Marshal.FreeHGlobal(used);
            }
        }

        /// <summary>`length` characters of `text`, or one fewer where the last would be the first half
        /// of a surrogate pair: a start of it that ends on a whole character.</summary>
        public static int WholeLength(string text, int length)
        {
            return length > 0 && length < text.Length && char.IsHighSurrogate(text[length - 1]) ? length - 1 : length;
        }

        /// <summary>The length of the longest start of `text` that ends on a whole character and takes at
        /// most `max` bytes in the code page, found by converting shorter starts.</summary>
        public static int FittingLength(string text, int codePage, int max)
        {
            int fits = 0, over = text.Length + 1;
            while (over - fits > 1)
            {
                int middle = fits + (over - fits) / 2;
                if (Encode(text.Substring(0, WholeLength(text, middle)), codePage).Length <= max) fits = middle;
                else over = middle;
            }
            return WholeLength(text, fits);
        }

        public static string Decode(byte[] bytes, int count, int codePage)
        {
            if (count == 0) return "";
            if (!windows)
            {
                try { return Strict(codePage).GetString(bytes, 0, count); }
                catch (DecoderFallbackException) { throw Undecodable(codePage); }
            }
            int size = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes, count, null, 0);
            var chars = new char[Math.Max(size, 0)];
            int n = size > 0 ? MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes, count, chars, size) : 0;
            if (n == 0) throw Undecodable(codePage);
            return new string(chars, 0, n);
        }
    }

    /// <summary>
    /// Memory the driver can reach (KEVRAD2C_AllocShared): pass DriverAddress, plus an offset
    /// within the block, where the driver takes an address. The host copies bytes in with Write
    /// and out with Read, which returns a new array; no member hands out the block's own memory.
    /// Both throw ArgumentOutOfRangeException for bytes outside the block, and
    /// ObjectDisposedException once Dispose has freed it (KEVRAD2C_FreeShared; a second Dispose
    /// does nothing), so nothing reaches the block after it is freed, from any thread.
    /// </summary>
    public sealed class SharedBlock : IDisposable
    {
        readonly object guard = new object();
        IntPtr pointer;  // IntPtr.Zero once freed
        public int DriverAddress { get; private set; }
        public int Size { get; private set; }

        /// <summary>A zero-filled block of `size` bytes. Kevrad2cException when the adapter makes none:
        /// no driver bound, a size below 1, the limit of live blocks reached, or memory short.</summary>
        public SharedBlock(int size)
        {
            int driverAddress;
            pointer = Api.KEVRAD2C_AllocShared(size, out driverAddress);
            if (pointer == IntPtr.Zero)
                throw new Kevrad2cException("kevrad2c: no shared block of " + size + " bytes. The adapter makes none while no " +
                                            "driver is bound (KEVRA_initialize), for a size below 1, past 1,024 live blocks " +
                                            "in the process (free those no longer needed), or when memory is short.");
            DriverAddress = driverAddress;
            Size = size;
        }

        /// <summary>new SharedBlock(size).</summary>
        public static SharedBlock Alloc(int size)
        {
            return new SharedBlock(size);
        }

        /// <summary>A copy of `count` bytes of the block from byte `offset` on.</summary>
        public byte[] Read(int offset, int count)
        {
            lock (guard)
            {
                IntPtr from = At(offset, count);
                var bytes = new byte[count];
                Marshal.Copy(from, bytes, 0, count);
                return bytes;
            }
        }

        /// <summary>Copies `bytes` into the block from byte `offset` on.</summary>
        public void Write(int offset, byte[] bytes)
        {
            if (bytes == null) throw new ArgumentNullException("bytes");
            lock (guard) Marshal.Copy(bytes, 0, At(offset, bytes.Length), bytes.Length);
        }

        // Where byte `offset` of the block lies, when `count` bytes from there lie within it
        // and it is not freed. Called holding `guard`.
        IntPtr At(int offset, int count)
        {
            if (pointer == IntPtr.Zero) throw new ObjectDisposedException("SharedBlock");
            if (offset < 0 || count < 0 || count > Size - offset)
                throw new ArgumentOutOfRangeException("offset", string.Format(
                    "{0} bytes from byte {1} on do not lie within the block of {2} bytes", count, offset, Size));
            return pointer + offset;
        }

        public void Dispose()
        {
            lock (guard)
            {
                if (pointer == IntPtr.Zero) return;
                Api.KEVRAD2C_FreeShared(pointer);
                pointer = IntPtr.Zero;
            }
        }
    }
}
)CS");
}

// ---- Python --------------------------------------------------------------------

void PrintPython() {
    // The module's docstring, which also describes the helpers generated further down.
    Put("\"\"\"kevrad2c.dll for Python hosts, through ctypes.\n\n" + std::string(kGenerated) + R"PY(

load(path=None, *, driver_path=None, code_page=None) opens the adapter and
returns a Library, a ctypes.CDLL (cdecl) whose KEVRA_* functions have argtypes
and restype set as include/kevrad2c.h declares them, and carry its comments as
docstrings: c_int32 for every int32_t (the port numbers too), str, bytes or
None for a text going in, a 256-byte buffer (text_buffer()) for a text buffer,
a record instance or None for a record, c_int32 or None as result.
Library.<name> without the prefix is the helper of an export that returns a
bool or fills a text buffer: it takes str (or bytes, or None) for texts, makes
the buffer, and returns the text as str, the result as bool where it is one
(nonzero is true: a driver's 0xFF arrives as -1), and both as a tuple when
there are both.

Texts cross in the driver's code page (Library.code_page): a str going in is
encoded in it and a text the driver writes is decoded from it, strictly: a
character it cannot hold raises UnicodeEncodeError (never a best fit or a "?";
from a KEVRA_* function ctypes reports it as a ctypes.ArgumentError naming it).
An encoded text of more than 255 bytes is cut at its last whole character
within 255 bytes (the adapter would cut it byte for byte, in the middle of a
double-byte character); bytes go as they are. Nothing here is tied to the
size of a pointer: every int32_t crosses as a 32-bit value.

Installed from a wheel, the module is a package that carries the adapter for
its platform, and load() without a path opens that file (see default_path());
`python -m kevrad2c` binds the driver and prints the adapter's account of it.
"""
import codecs
import ctypes
import functools
import operator
import os
import sys
import sysconfig
import threading
import warnings
from typing import Callable, List, Optional, Tuple, Union

__all__ = ["load", "default_path", "main", "Library", "SharedBlock", "text_buffer", "SensorSizeRecord", "ReadStopRecord",
           "FrameRecord", "TEXT_BUFFER_SIZE", "Kevrad2cError", "InitializeError", "SharedBlockError", "ansi_code_page",
           "encode_text", "decode_text", "driver_text"]

TEXT_BUFFER_SIZE = 256
TEXT_BUFFER = ctypes.POINTER(ctypes.c_char)
Text = Optional[Union[str, bytes]]
UTF8 = 65001
# The end of KEVRA_configurePad's first text that routes the call to KEVRA_checkConnectedPad.
ROUTE_SUFFIX = )PY" + Quoted(RouteSuffix()) + R"PY(
HANDLER_REASON = )PY" + Quoted(HandlerReason()) + R"PY(


class Kevrad2cError(Exception):
    """An error that the bindings report."""


class InitializeError(Kevrad2cError):
    """Library.initialize() found no driver to bind; `report` is the adapter's
    account of what it tried (KEVRAD2C_GetInitializeReport)."""

    def __init__(self, report: str) -> None:
        super().__init__("KEVRA_initialize bound no driver (it returned 0). What it tried:\n" + report)
        self.report = report


class SharedBlockError(Kevrad2cError, MemoryError):
    """The adapter made no shared block."""


def ansi_code_page() -> int:
    """This process's ANSI code page (kernel32's GetACP); UTF-8's, 65001, off Windows."""
    if sys.platform == "win32":
        return ctypes.windll.kernel32.GetACP()
    return UTF8


def _codec(code_page: int) -> str:
    return "utf-8" if code_page == UTF8 else f"cp{code_page}"


def encode_text(text: str, code_page: int) -> bytes:
    """`text` in the code page, strictly: UnicodeEncodeError for a character it cannot hold.
    On Windows through the system's own conversion, elsewhere through Python's codec."""
    if sys.platform == "win32":
        return codecs.code_page_encode(code_page, text, "strict")[0]
    return text.encode(_codec(code_page), "strict")


def decode_text(data: bytes, code_page: int) -> str:
    """The text of `data` in the code page, strictly: UnicodeDecodeError for bytes of no meaning there."""
    if sys.platform == "win32":
        return codecs.code_page_decode(code_page, data, "strict", True)[0]
    return data.decode(_codec(code_page), "strict")


def _fitting_length(text: str, code_page: int, limit: int) -> int:
    """The number of characters at the start of `text` that take at most `limit` bytes in the code
    page, each encoded on its own."""
    size = 0
    for count, character in enumerate(text):
        size += len(encode_text(character, code_page))
        if size > limit:
            return count
    return len(text)


def driver_text(text: str, code_page: int, routed: bool = False) -> bytes:
    """`text` as it goes to the adapter: encoded in the code page and, when longer than 255 bytes,
    cut at its last whole character within them. A `routed` text (KEVRA_configurePad's first) that
    ends in ROUTE_SUFFIX keeps the suffix after its cut start, and its cut never ends in the suffix
    where the whole text does not."""
    limit = TEXT_BUFFER_SIZE - 1
    whole = encode_text(text, code_page)
    if len(whole) <= limit:
        return whole
    if routed and text.endswith(ROUTE_SUFFIX):
        head = text[:-len(ROUTE_SUFFIX)]
        return encode_text(head[:_fitting_length(head, code_page, limit)], code_page) + encode_text(ROUTE_SUFFIX, code_page)
    count = _fitting_length(text, code_page, limit)
    if routed and text[:count].endswith(ROUTE_SUFFIX):
        count -= 1
    return encode_text(text[:count], code_page)


)PY");
    // Each record becomes a ctypes.Structure with _pack_ = 1 and its fields in order.
    for (const Record& r : kRecords) {
        Put("\nclass " + std::string(r.name) + "(ctypes.Structure):\n    _pack_ = 1\n    _fields_ = [\n");
        // Field types come from kPython: c_uint8, c_uint16 or c_uint32 by width.
        for (const Field& f : r.fields) Put("        (\"" + std::string(f.name) + "\", " + kPython.Field(f.type) + "),\n");
        Put("    ]\n\n");
    }
    // TEXT_IN converts a str through the Library that declares the function, so that library's
    // code page applies. The class itself has _library None; Library.__init__ makes a subclass per
    // instance that sets it. text_buffer takes bytes only, and _warned wraps a handler
    // registration so each call warns before it runs.
    Put(R"PY(
class TEXT_IN(ctypes.c_char_p):
    """A text going in: bytes as they are, None as a null pointer, and a str
    as driver_text() gives it in the code page of the Library that declares
    the function."""
    _library = None
    _routed = False

    @classmethod
    def from_param(cls, value):
        if isinstance(value, str):
            value = cls._library._text_in(value, cls._routed)
        return ctypes.c_char_p.from_param(value)


class ROUTED_TEXT_IN(TEXT_IN):
    """KEVRA_configurePad's first text, which keeps ROUTE_SUFFIX when cut."""
    _routed = True


def text_buffer(text: Optional[bytes] = None) -> ctypes.Array:
    """A buffer for a text the adapter writes, holding the bytes `text` (cut to 255 bytes) for one
    that also goes in; Library.text_buffer() takes a str."""
    buffer = ctypes.create_string_buffer(TEXT_BUFFER_SIZE)
    if isinstance(text, str):
        raise TypeError("text_buffer() takes bytes; Library.text_buffer() encodes a str in the driver's code page")
    if text:
        buffer.value = bytes(text)[:TEXT_BUFFER_SIZE - 1]
    return buffer


def _warned(function: Callable) -> Callable:
    """The function, warning that it does nothing in this (64-bit) process."""
    @functools.wraps(function)
    def warned(*args):
        warnings.warn(f"{function.__name__}: {HANDLER_REASON}", DeprecationWarning, stacklevel=2)
        return function(*args)
    return warned


# (export, restype, argtypes, documentation) as include/kevrad2c.h declares and describes them.
PROTOTYPES = (
)PY");
    // One PROTOTYPES tuple per export. A handler registration's doc gets the deprecation sentence,
    // and its quoted name is collected for HANDLERS.
    const std::vector<Export> exports = Exports();
    // The spelling each Python address note uses for the shared block.
    const std::string_view blocks = "Library.shared_block()";
    std::vector<std::string> handlers;
    for (const Export& e : exports) {
        std::vector<std::string> args;
        // Argument types only, unnamed; the routed parameter's type is ROUTED_TEXT_IN.
        for (std::size_t i = 0; i < e.params.size(); ++i) args.push_back(IsRouted(e, i) ? "ROUTED_TEXT_IN" : kPython.Param(e.params[i]));
        std::string doc = ExportDoc(e, blocks);
        if (IsHandler(e)) {
            // The docstring states the deprecation; the warning itself comes from _warned, applied
            // by Library.
            doc += " Deprecated in 64-bit processes, where calling it warns (DeprecationWarning): " + HandlerReason() + ".";
            handlers.push_back(Quoted(e.Full()));
        }
        // None for a void export and c_int32 for every other, bool ones included; the helpers turn
        // a bool result into True or False.
        PutPythonPrototype(e.Full(), e.result == Result::None ? std::string("None") : std::string(kPython.int32), args, doc);
    }
    // The adapter's functions come after the exports, with unnamed argument types.
    for (const OwnFunction& f : OwnFunctions())
        PutPythonPrototype(f.name, Spell(kPythonOwn, f.result), OwnParams(kPythonOwn, f, false), DocOf(f.name));
    // HANDLERS holds the names that Library wraps with _warned in a 64-bit process.
    Put(")\n# The handler registrations, which do nothing in a 64-bit process.\nHANDLERS = (" + Join(handlers) + ")\n");
    // SharedBlock and Library. Library sets restype, argtypes and docstring for every PROTOTYPES
    // entry, swapping TEXT_IN and ROUTED_TEXT_IN for its own subclasses. It wraps HANDLERS only
    // when a pointer is 8 bytes. code_page falls back to driver_code_page, and that to
    // ansi_code_page() when the adapter answers 0. read_driver_text doubles its buffer from 256
    // bytes while the result reaches size - 1.
    Put(R"XX(

class SharedBlock:
    """Memory the driver can reach (KEVRAD2C_AllocShared), as a context manager:
    `driver_address` (plus an offset within the block) is what to pass where the
    driver takes an address, `size` its length in bytes. read(offset, count)
    returns a copy of bytes of the block and write(offset, data) copies a
    bytes-like object into it; nothing it hands out reaches the block's own
    memory. Both raise IndexError for bytes outside the block, and ValueError
    once the block is freed: leaving the `with` block, or free(), releases it
    (KEVRAD2C_FreeShared; a second free() does nothing). Making one raises
    SharedBlockError (a MemoryError) when the adapter makes none."""

    def __init__(self, library: "Library", size: int) -> None:
        address = ctypes.c_int32(0)
        pointer = library.KEVRAD2C_AllocShared(size, ctypes.byref(address))
        if not pointer:
            raise SharedBlockError(f"kevrad2c: no shared block of {size} bytes. The adapter makes none while no driver "
                                   "is bound (KEVRA_initialize), for a size below 1, past 1,024 live blocks in the "
                                   "process (free those no longer needed), or when memory is short.")
        self._library, self._pointer = library, pointer
        self._lock = threading.Lock()  # a free() on another thread waits for a read or write in progress
        self.driver_address = address.value
        self.size = size

    def __enter__(self) -> "SharedBlock":
        return self

    def __exit__(self, *exc) -> None:
        self.free()

    def _at(self, offset: int, count: int) -> int:
        """The address of byte `offset`, when `count` bytes from there lie within the
        block and it is not freed. Called holding the lock."""
        if self._pointer is None:
            raise ValueError("the shared block is freed")
        offset, count = operator.index(offset), operator.index(count)
        if offset < 0 or count < 0 or count > self.size - offset:
            raise IndexError(f"{count} bytes from byte {offset} on do not lie within the block of {self.size} bytes")
        return self._pointer + offset

    def read(self, offset: int, count: int) -> bytes:
        """A copy of `count` bytes of the block from byte `offset` on."""
        with self._lock:
            return ctypes.string_at(self._at(offset, count), count)

    def write(self, offset: int, data: Union[bytes, bytearray, memoryview]) -> None:
        """Copies `data` into the block from byte `offset` on."""
        source = (ctypes.c_char * memoryview(data).nbytes).from_buffer_copy(data)
        with self._lock:
            ctypes.memmove(self._at(offset, len(source)), source, len(source))

    def free(self) -> None:
        with self._lock:
            if self._pointer is not None:
                self._library.KEVRAD2C_FreeShared(self._pointer)
                self._pointer = None


class Library(ctypes.CDLL):
    """The adapter with every export declared, and the helpers."""

    def __init__(self, path: str, code_page: Optional[int] = None) -> None:
        super().__init__(path)
        self.code_page = code_page
        texts_in = {t: type(t.__name__, (t,), {"_library": self}) for t in (TEXT_IN, ROUTED_TEXT_IN)}
        for name, restype, argtypes, doc in PROTOTYPES:
            function = getattr(self, name)
            function.restype = restype
            function.argtypes = tuple(texts_in.get(t, t) for t in argtypes)
            function.__doc__ = doc
        if ctypes.sizeof(ctypes.c_void_p) == 8:
            for name in HANDLERS:
                setattr(self, name, _warned(getattr(self, name)))

    @property
    def code_page(self) -> int:
        """The code page texts cross in: the one chosen (at load(), or by setting this; None follows
        the driver again), else driver_code_page."""
        return self._code_page or self.driver_code_page

    @code_page.setter
    def code_page(self, value: Optional[int]) -> None:
        if value is not None and not (isinstance(value, int) and 0 <= value <= 65535):
            raise ValueError(f"not a code page: {value!r}")
        self._code_page = value or None

    @property
    def driver_code_page(self) -> int:
        """The ANSI code page of the process that runs the driver (KEVRAD2C_GetDriverCodePage), or
        while no driver is bound this process's own."""
        return self.KEVRAD2C_GetDriverCodePage() or ansi_code_page()

    def encode(self, text: str) -> bytes:
        """`text` in code_page, without a NUL; UnicodeEncodeError for a character it cannot hold."""
        return encode_text(text, self.code_page)

    def decode(self, data: bytes) -> str:
        """The text of `data` in code_page; UnicodeDecodeError for bytes of no meaning there."""
        return decode_text(data, self.code_page)

    def _text_in(self, text: Text, routed: bool = False) -> Optional[bytes]:
        return driver_text(text, self.code_page, routed) if isinstance(text, str) else text

    def text_buffer(self, text: Text = None) -> ctypes.Array:
        """A buffer for a text the adapter writes, holding `text` (a str in code_page, cut at its last
        whole character within 255 bytes, or bytes, cut to 255) for one that also goes in."""
        return text_buffer(self._text_in(text))

    def text_of(self, buffer: ctypes.Array) -> str:
        """The text in a buffer, up to its NUL, in code_page."""
        return self.decode(buffer.value)

    def initialize(self) -> None:
        """Binds the driver (KEVRA_initialize); raises InitializeError, whose `report` says what was
        tried and why it failed, when none is bound."""
        if self.KEVRA_initialize() != 1:
            raise InitializeError(self.initialize_report())

    def initialize_report(self) -> str:
        """The adapter's account of this process's last KEVRA_initialize (KEVRAD2C_GetInitializeReport), whole."""
        length = self.KEVRAD2C_GetInitializeReport(None, 0)
        while True:
            buffer = ctypes.create_string_buffer(max(length, 0) + 1)
            now = self.KEVRAD2C_GetInitializeReport(buffer, len(buffer))
            if now <= length:
                return buffer.raw[:max(now, 0)].decode("utf-8", "replace")
            length = now  # the report grew in between: once more, with room for it

    def set_driver_path(self, path: Optional[Union[str, bytes, "os.PathLike[str]"]]) -> None:
        """Names the driver's file for every later KEVRA_initialize (KEVRAD2C_SetDriverPath, as
        UTF-8); None or "" restores the usual search. ValueError for a path the adapter refuses."""
        data = None if path is None else os.fspath(path)
        data = data.encode("utf-8") if isinstance(data, str) else data
        if self.KEVRAD2C_SetDriverPath(data) != 1:
            raise ValueError(f"kevrad2c: the driver path is not valid UTF-8 or is longer than the system's path limit: {path!r}")

    def read_driver_text(self, driver_address: int) -> str:
        """The NUL-terminated text at `driver_address` in the driver's process, of any length
        (KEVRAD2C_ReadDriverText into a buffer that grows), in code_page."""
        size = TEXT_BUFFER_SIZE
        while True:
            buffer = ctypes.create_string_buffer(size)
            n = self.KEVRAD2C_ReadDriverText(driver_address, buffer, size)
            if n < size - 1:
                return self.decode(buffer.raw[:max(n, 0)])
            if size > 0x3FFFFFFF:
                raise Kevrad2cError(f"kevrad2c: the driver's text at {driver_address} is longer than 1 GB")
            size *= 2

    def shared_block(self, size: int) -> SharedBlock:
        """A zero-filled block of `size` bytes the driver can reach; use it in a `with` statement."""
        return SharedBlock(self, size)
)XX");
    // Helper methods, one per export with a helper, written at the indentation of Library's class
    // body, which the preceding text left open.
    for (const Export& e : exports) {
        if (!e.HasHelper()) continue;
        std::vector<std::string> params{"self"}, args, before, returns, types;
        // The result's type comes first, then one str per buffer in parameter order, the same
        // order the return statement uses.
        if (e.result == Result::Bool) types.push_back("bool");
        if (e.result == Result::Int32) types.push_back("int");
        for (std::size_t i = 0; i < e.params.size(); ++i) {
            const Kind k = e.params[i];
            const std::string n = ParamName(k, i);
            // A buffer is taken from the caller only when it also goes in; an output-only one is
            // made here, and either way its text is returned.
            if (IsTextIO(k) || IsTextOut(k)) {
                if (IsTextIO(k)) params.push_back(n + ": Text");
                before.push_back(n + "_buffer = self.text_buffer(" + (IsTextIO(k) ? n : "") + ")");
                args.push_back(n + "_buffer");
                returns.push_back("self.text_of(" + n + "_buffer)");
                types.push_back("str");
            } else if (IsTextIn(k)) {
                params.push_back(n + ": Text");
                // A text going in is converted by _text_in, with True for the routed parameter so
                // its suffix survives a cut.
                args.push_back("self._text_in(" + n + (IsRouted(e, i) ? ", True)" : ")"));
            } else if (IsRecord(k)) {
                // Records pass as given, None included, and ctypes fills them through the pointer
                // type.
                params.push_back(n + ": Optional[" + std::string(RecordName(k)) + "]");
                args.push_back(n);
            } else {
                params.push_back(n + ": int");
                args.push_back(n);
            }
        }
        const std::string call = "self." + e.Full() + "(" + Join(args) + ")";
        std::string result = e.result == Result::Bool ? "result != 0" : "result";
        // The result leads the returned values. A bool export with one output buffer returns
        // "result != 0, self.text_of(text_out_buffer)", annotated Tuple[bool, str].
        if (e.result != Result::None) returns.insert(returns.begin(), result);
        // A single returned value is annotated with its own type; two or more make a Tuple.
        const std::string type = types.size() == 1 ? types[0] : "Tuple[" + Join(types) + "]";
        // The signature starts with self, since the method sits inside Library.
        Put("\n    def " + e.name + "(" + Join(params) + ") -> " + type + ":\n");
        Put("        " + Quoted(ExportDoc(e, blocks)) + "\n");
        for (const std::string& s : before) Put("        " + s + "\n");
        // A void export's call is not assigned.
        Put("        " + (e.result == Result::None ? call : "result = " + call) + "\n");
        Put("        return " + Join(returns) + "\n");
    }
    // The fixed tail. When the package carries builds, default_path picks the package's own DLL
    // for the interpreter's platform tag, and raises OSError when that tag is not carried;
    // otherwise it gives "kevrad2c.dll". load opens the DLL and sets the driver path. main exits 0
    // with a driver bound, 1 without, and 2 when load fails.
    Put(R"PY(

# A wheel carries the adapter inside the package, in a folder named by the
# wheel's platform tag: the 32-bit build in win32/, the 64-bit one with its
# helper in win_amd64/. The kit's copy of this file has neither beside it.
PACKAGE_BUILDS = {"win32": "32-bit Python on Windows", "win_amd64": "64-bit Python on Windows"}


def _platform_tag() -> str:
    """The running interpreter's wheel platform tag: "win32", "win_amd64", "linux_x86_64", ..."""
    return sysconfig.get_platform().replace("-", "_").replace(".", "_")


def default_path() -> str:
    """What load() opens without a path: in a package installed from a wheel, the
    full path of the package's own kevrad2c.dll (so that no other one on the DLL
    search path is taken); elsewhere "kevrad2c.dll", found by the process's DLL
    search. Raises OSError in a package that has no build for this interpreter."""
    here = os.path.dirname(os.path.abspath(__file__))
    carried = [tag for tag in PACKAGE_BUILDS if os.path.isdir(os.path.join(here, tag))]
    if not carried:
        return "kevrad2c.dll"
    tag = _platform_tag()
    if tag not in carried:
        served = " and ".join(f"{t} ({PACKAGE_BUILDS[t]})" for t in PACKAGE_BUILDS)
        raise OSError(f"kevrad2c: this package carries kevrad2c.dll for {', '.join(carried)} only, and this "
                      f"interpreter is {tag}. kevrad2c serves {served}: install the wheel for this interpreter, "
                      f"or give load() the path of a kevrad2c.dll of its bitness.")
    return os.path.join(here, tag, "kevrad2c.dll")


def load(path: Optional[str] = None, *, driver_path: Optional[Union[str, bytes, "os.PathLike[str]"]] = None,
         code_page: Optional[int] = None) -> Library:
    """Opens the adapter: `path`, or default_path(). `driver_path` names the driver's file
    (Library.set_driver_path), `code_page` the code page texts cross in (Library.code_page;
    None: the driver's)."""
    library = Library(path if path is not None else default_path(), code_page)
    if driver_path is not None:
        library.set_driver_path(driver_path)
    return library


def main(argv: Optional[List[str]] = None) -> int:
    """python -m kevrad2c [diagnose] [--driver-path PATH] [--library PATH]: binds the driver as a
    host would, prints the adapter's account of it (KEVRAD2C_GetInitializeReport) and unbinds it.
    Exit code 0 when a driver was bound, 1 when none was, 2 when the adapter could not be opened."""
    import argparse
    parser = argparse.ArgumentParser(prog="python -m kevrad2c",
                                     description="Binds the driver as a host would and prints what the adapter did.")
    parser.add_argument("command", nargs="?", choices=["diagnose"], default="diagnose")
    parser.add_argument("--driver-path", help="the driver's file (else the usual search)")
    parser.add_argument("--library", help="the kevrad2c.dll to open (else the package's own)")
    args = parser.parse_args(argv)
    try:
        library = load(args.library, driver_path=args.driver_path)
    except (OSError, ValueError) as e:
        print(e if str(e).startswith("kevrad2c:") else f"kevrad2c: {e}", file=sys.stderr)
        return 2
    bound = library.KEVRA_initialize() == 1
    print(library.initialize_report())
    if bound:
        library.KEVRA_uninitialize()
    return 0 if bound else 1


if __name__ == "__main__":
    sys.exit(main())
)PY");
}

// ---- Node.js (koffi) -----------------------------------------------------------

void PrintNode() {
    // The file's opening. koffi is required inside try, so the module loads without it; load then
    // throws koffiMissing's error, which lists the platforms koffiPlatforms finds along the module
    // paths.
    Put("#!/usr/bin/env node\n'use strict';\n// kevrad2c.dll for Node.js hosts, through koffi. " + std::string(kGenerated) + R"JS(
//
// load(path) or load({ path, driverPath, codePage }) opens the adapter and
// returns an object holding every KEVRA_* export declared as
// include/kevrad2c.h declares it (and documented from it below): cdecl,
// int32_t for every int32_t (the port numbers too), a string, Buffer or null
// for a text going in, a 256-byte Buffer (api.textBuffer()) for a text buffer,
// an object or null for a record (packed; its fields are filled in), numbers
// or undefined as results. Beside them, <name> without the prefix is the
// helper of an export that returns a bool or fills a text buffer: it makes the
// buffer and returns the text as a string, the result as a boolean where it is
// one (nonzero is true: a driver's 0xFF arrives as -1), and both as
// [result, text] when there are both.
//
// Texts cross in the driver's code page (api.codePage): a string going in is
// converted to it and a text the driver writes is read back from it, through
// kernel32's own conversions, and a character that the code page cannot hold
// throws a Kevrad2cError (never a best fit or a '?'). A converted text of more
// than 255 bytes is cut at its last whole character within 255 bytes (the
// adapter would cut it byte for byte, in the middle of a double-byte
// character); a Buffer goes as it is.
// Nothing here is tied to the size of a pointer: every int32_t crosses as a
// 32-bit value.
//
// Installed from the npm package, this file has the adapter's builds beside it,
// and load() without a path opens the one for the process (see defaultPath());
// `npx kevrad2c diagnose` binds the driver and prints the adapter's account of it.
const fs = require('fs');
const { join } = require('path');

class Kevrad2cError extends Error {
    constructor(message, report) {
        super(message);
        this.name = 'Kevrad2cError';
        if (report !== undefined) this.report = report;
    }
}

// The folders npm installed koffi's native modules into, by the platform they serve.
function koffiPlatforms() {
    const found = new Set();
    for (const base of module.paths) {
        const listed = (dir) => { try { return fs.readdirSync(dir); } catch (e) { return []; } };
        for (const d of listed(join(base, 'koffi', 'build', 'koffi'))) found.add(d);
        for (const d of listed(join(base, '@koromix'))) if (d.startsWith('koffi-')) found.add(d.slice('koffi-'.length));
    }
    return [...found];
}

// koffi, which opens DLLs; requiring this module works without it (for tools
// and type checks), and load() says what to do when it is missing.
let koffi = null;
let koffiFailure = null;
try {
    koffi = require('koffi');
} catch (e) {
    koffiFailure = e;
}
function koffiMissing() {
    const platforms = koffiPlatforms();
    return new Kevrad2cError(
        `kevrad2c: koffi, which opens kevrad2c.dll, cannot load here (${koffiFailure.message.split('\n')[0]}). ` +
        `This process is ${process.platform}-${process.arch}; npm installed koffi's native module for ` +
        `${platforms.length ? platforms.join(', ') : 'no platform found'}. kevrad2c runs in Node.js on Windows: ` +
        'install there with "npm install kevrad2c", or on another machine for Windows with ' +
        '"npm install --os=win32 --cpu=x64 kevrad2c" (--cpu=ia32 for 32-bit Node.js); add --ignore-scripts ' +
        'to skip koffi\'s install script, which a Windows install does not need.');
}

const TEXT_BUFFER_SIZE = 256;
const TEXT_IN = 'const uint8_t *';
const TEXT_BUFFER = 'char *';
const UTF8 = 65001;
// The end of KEVRA_configurePad's first text that routes the call to KEVRA_checkConnectedPad.
const ROUTE_SUFFIX = )JS" + Quoted(RouteSuffix()) + R"JS(;

)JS");
    // Records are packed koffi structs; "koffi &&" leaves each constant null when koffi is
    // missing.
    for (const Record& r : kRecords) {
        // Each record is declared to koffi under its own name, with its fields in order.
        Put("const " + std::string(r.name) + " = koffi && koffi.pack('" + std::string(r.name) + "', {\n");
        for (const Field& f : r.fields) Put("    " + std::string(f.name) + ": " + kNode.Field(f.type) + ",\n");
        Put("});\n");
    }
    // PROTOTYPES stays empty without koffi, since its entries use koffi types.
    Put(R"JS(
// [export, result, parameters] as include/kevrad2c.h declares them, each with its comment there
// (none without koffi, whose types they are).
const PROTOTYPES = koffi === null ? [] : [
)JS");
    const std::vector<Export> exports = Exports();
    // The spelling each Node address note uses for the shared block.
    const std::string_view blocks = "api.sharedBlock()";
    // Text parameters keep the TEXT_IN type here; the routed one is recorded in ROUTED_TEXTS below
    // instead.
    for (const Export& e : exports) {
        std::vector<std::string> args;
        for (Kind k : e.params) args.push_back(kNode.Param(k));
        PutNodePrototype(e.Full(), e.result == Result::None ? std::string("'void'") : std::string(kNode.int32), args,
                         ExportDoc(e, blocks), IsHandler(e));
    }
    // The adapter's functions follow the exports, typed from kNodeOwn.
    for (const OwnFunction& f : OwnFunctions())
        PutNodePrototype(f.name, Spell(kNodeOwn, f.result), OwnParams(kNodeOwn, f, false), DocOf(f.name), false);
    // The routed parameter is written as "name: index", giving an object literal such as {
    // KEVRA_configurePad: 0 }; main has made sure there is exactly one.
    std::vector<std::string> routed;
    for (const Export& e : exports)
        for (std::size_t i = 0; i < e.params.size(); ++i)
            if (IsRouted(e, i)) routed.push_back(e.Full() + ": " + std::to_string(i));
    // Closes PROTOTYPES and writes the ROUTED_TEXTS map in one step.
    Put("];\n\n// The text parameter, by export, that keeps ROUTE_SUFFIX when cut.\nconst ROUTED_TEXTS = { " + Join(routed) + " };\n");
    // Shared functions and the start of load. fittingLength keeps fits as a length that fits and
    // over as one that does not, halving the gap; for 300 one-byte characters and max 255, fits
    // ends at 255. load wraps each function with TEXT_IN parameters so strings are converted,
    // routed where the index matches, and NUL-terminated.
    Put(R"JS(
// A buffer for a text the adapter writes, holding the bytes `text` (cut to 255 bytes) for one that
// also goes in; api.textBuffer() takes a string (cut at its last whole character within 255 bytes).
function textBuffer(text) {
    const buffer = Buffer.alloc(TEXT_BUFFER_SIZE);
    if (typeof text === 'string')
        throw new TypeError("kevrad2c: textBuffer(text) takes bytes; api.textBuffer(text) converts a string in the driver's code page");
    if (text != null) Buffer.from(text).copy(buffer, 0, 0, TEXT_BUFFER_SIZE - 1);
    return buffer;
}

// kernel32's conversions between UTF-16 and code pages, opened on first use.
let kernel32 = null;
function system() {
    if (kernel32 === null) {
        const library = koffi.load('kernel32.dll');
        kernel32 = {
            GetACP: library.func('__stdcall', 'GetACP', 'uint32_t', []),
            WideCharToMultiByte: library.func('__stdcall', 'WideCharToMultiByte', 'int',
                                              ['uint32_t', 'uint32_t', 'void *', 'int', 'void *', 'int', 'void *', 'void *']),
            MultiByteToWideChar: library.func('__stdcall', 'MultiByteToWideChar', 'int',
                                              ['uint32_t', 'uint32_t', 'void *', 'int', 'void *', 'int']),
        };
    }
    return kernel32;
}

// `text` in the code page, without a NUL; no best fit: a character it cannot hold throws.
function encodeText(text, codePage) {
    if (text.length === 0) return Buffer.alloc(0);
    const { WideCharToMultiByte } = system();
    const wide = Buffer.from(text, 'utf16le');
    // UTF-8 takes neither the best-fit flag (0x400) nor the used-default flag; it refuses lone surrogates (0x80).
    const utf8 = codePage === UTF8;
    const flags = utf8 ? 0x80 : 0x400;
    const used = utf8 ? null : Buffer.alloc(4);
    const size = WideCharToMultiByte(codePage, flags, wide, text.length, null, 0, null, used);
    const bytes = Buffer.alloc(Math.max(size, 0));
    const n = size > 0 ? WideCharToMultiByte(codePage, flags, wide, text.length, bytes, size, null, used) : 0;
    if (n === 0 || (used !== null && used.readInt32LE(0) !== 0)) {
        throw new Kevrad2cError(`kevrad2c: ${JSON.stringify(text)} holds a character that code page ${codePage} cannot ` +
                                'hold; texts cross to the driver in its code page (api.codePage): give this one as a ' +
                                'Buffer, or choose another code page');
    }
    return bytes;
}

// `length` characters of `text`, or one fewer where the last would be the first half of a
// surrogate pair: a start of it that ends on a whole character.
function wholeLength(text, length) {
    const code = length > 0 && length < text.length ? text.charCodeAt(length - 1) : 0;
    return code >= 0xd800 && code <= 0xdbff ? length - 1 : length;
}

// The length of the longest start of `text` that ends on a whole character and takes at most
// `max` bytes in the code page, found by converting shorter starts.
function fittingLength(text, codePage, max) {
    let fits = 0, over = text.length + 1;
    while (over - fits > 1) {
        const middle = fits + Math.floor((over - fits) / 2);
        if (encodeText(text.slice(0, wholeLength(text, middle)), codePage).length <= max) fits = middle;
        else over = middle;
    }
    return wholeLength(text, fits);
}

// `text` as it goes to the adapter: in the code page and, when longer than 255 bytes, cut at its
// last whole character within them. A `routed` text (KEVRA_configurePad's first) that ends in
// ROUTE_SUFFIX keeps the suffix after its cut start, and its cut never ends in the suffix where
// the whole text does not.
function driverText(text, codePage, routed) {
    const max = TEXT_BUFFER_SIZE - 1;
    const whole = encodeText(text, codePage);
    if (whole.length <= max) return whole;
    if (routed && text.endsWith(ROUTE_SUFFIX)) {
        const head = text.slice(0, text.length - ROUTE_SUFFIX.length);
        return Buffer.concat([encodeText(head.slice(0, fittingLength(head, codePage, max)), codePage),
                              encodeText(ROUTE_SUFFIX, codePage)]);
    }
    let length = fittingLength(text, codePage, max);
    if (routed && text.slice(0, length).endsWith(ROUTE_SUFFIX)) length = wholeLength(text, length - 1);
    return encodeText(text.slice(0, length), codePage);
}

// The text of the bytes in the code page; bytes of no meaning there throw.
function decodeText(bytes, codePage) {
    if (bytes.length === 0) return '';
    const { MultiByteToWideChar } = system();
    const MB_ERR_INVALID_CHARS = 0x8;
    const size = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes, bytes.length, null, 0);
    const wide = Buffer.alloc(2 * Math.max(size, 0));
    const n = size > 0 ? MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes, bytes.length, wide, size) : 0;
    if (n === 0) throw new Kevrad2cError(`kevrad2c: the driver's text holds bytes that mean no character in code page ${codePage}`);
    return wide.toString('utf16le', 0, 2 * n);
}

function checkedCodePage(value) {
    if (value == null || value === 0) return 0;
    if (!Number.isInteger(value) || value < 0 || value > 65535) throw new RangeError(`kevrad2c: not a code page: ${value}`);
    return value;
}

// The npm package carries the adapter in a folder per platform, named
// <process.platform>-<process.arch>: the 32-bit build in win32-ia32/, the
// 64-bit one with its helper in win32-x64/. The kit's copy of this file has
// neither beside it.
const PACKAGE_BUILDS = { 'win32-ia32': '32-bit Node.js on Windows', 'win32-x64': '64-bit Node.js on Windows' };

// What load() opens without a path: in the npm package, the full path of the
// package's own kevrad2c.dll for this process (so that no other one on the
// search path is taken); elsewhere 'kevrad2c.dll', found by LoadLibrary's
// search. Throws in a package that has no build for this process.
function defaultPath() {
    const carried = Object.keys(PACKAGE_BUILDS).filter((p) => fs.existsSync(join(__dirname, p)));
    if (carried.length === 0) return 'kevrad2c.dll';
    const platform = `${process.platform}-${process.arch}`;
    if (!carried.includes(platform)) {
        const served = Object.entries(PACKAGE_BUILDS).map(([p, what]) => `${p} (${what})`).join(' and ');
        throw new Error(`kevrad2c: this package carries kevrad2c.dll for ${carried.join(', ')}, and this process ` +
                        `is ${platform}. kevrad2c serves ${served}; elsewhere give load() the path of a ` +
                        'kevrad2c.dll of the process\'s bitness.');
    }
    return join(__dirname, platform, 'kevrad2c.dll');
}

// load(path) or load({ path, driverPath, codePage }): `path` the DLL (else
// defaultPath()), `driverPath` the driver's file (api.setDriverPath), `codePage`
// the code page texts cross in (api.codePage; else the driver's).
function load(options) {
    const { path, driverPath, codePage } = options !== null && typeof options === 'object' ? options : { path: options };
    let chosenCodePage = checkedCodePage(codePage);
    if (koffi === null) throw koffiMissing();
    const library = koffi.load(path == null ? defaultPath() : path);
    const api = { library };
    for (const [name, result, parameters] of PROTOTYPES) {
        const declared = library.func('__cdecl', name, result, parameters);
        const texts = parameters.flatMap((t, i) => (t === TEXT_IN ? [i] : []));
        const routed = ROUTED_TEXTS[name];
        api[name] = texts.length === 0 ? declared : Object.assign((...args) => {
            for (const i of texts) args[i] = textIn(args[i], i === routed);
            return declared(...args);
        }, { declared });
    }
    Object.defineProperties(api, {
        // The ANSI code page of the process that runs the driver (KEVRAD2C_GetDriverCodePage), or
        // while no driver is bound this process's own.
        driverCodePage: { get: () => api.KEVRAD2C_GetDriverCodePage() || system().GetACP() },
        // The code page texts cross in: the one chosen (at load(), or by setting this; 0 or null
        // follows the driver again), else driverCodePage.
        codePage: { get: () => chosenCodePage || api.driverCodePage, set: (v) => { chosenCodePage = checkedCodePage(v); } },
    });
    // A text going in, NUL-terminated: a string as driverText() gives it, bytes as they are.
    function textIn(text, routed) {
        if (text == null) return null;
        if (typeof text === 'string') return Buffer.concat([driverText(text, api.codePage, routed), Buffer.alloc(1)]);
        if (text instanceof Uint8Array) return Buffer.concat([text, Buffer.alloc(1)]);
        throw new TypeError('kevrad2c: a text is a string, a Buffer or null');
    }
    api.encode = (text) => encodeText(String(text), api.codePage);
    api.decode = (bytes) => decodeText(bytes, api.codePage);
    api.textBuffer = (text) => textBuffer(typeof text === 'string' ? driverText(text, api.codePage, false) : text);
    api.textOf = (buffer) => {
        const end = buffer.indexOf(0);
        return api.decode(buffer.subarray(0, end < 0 ? buffer.length : end));
    };
)JS");
    // Helpers as arrow functions on api. Their text parameters go to the wrapped export, which
    // converts them.
    for (const Export& e : exports) {
        if (!e.HasHelper()) continue;
        std::vector<std::string> params, args, before, returns;
        for (std::size_t i = 0; i < e.params.size(); ++i) {
            const Kind k = e.params[i];
            const std::string n = ParamName(k, i);
            if (IsTextIO(k) || IsTextOut(k)) {
                if (IsTextIO(k)) params.push_back(n);
                // An input/output buffer is filled from the caller's text; an output-only one
                // starts empty.
                before.push_back("const " + n + "_buffer = api.textBuffer(" + (IsTextIO(k) ? n : "") + ");");
                args.push_back(n + "_buffer");
                returns.push_back("api.textOf(" + n + "_buffer)");
            } else {
                params.push_back(n);
                args.push_back(n);
            }
        }
        const std::string call = "api." + e.Full() + "(" + Join(args) + ")";
        // The result leads. A bool export with one buffer returns [result !== 0,
        // api.textOf(text_out_buffer)], and a lone value is returned bare.
        if (e.result != Result::None) returns.insert(returns.begin(), e.result == Result::Bool ? "result !== 0" : "result");
        // Written inside load's body, where api is in scope.
        Put("    api." + e.name + " = (" + Join(params) + ") => {\n");
        for (const std::string& s : before) Put("        " + s + "\n");
        Put("        " + (e.result == Result::None ? call : "const result = " + call) + ";\n");
        Put("        return " + (returns.size() == 1 ? returns[0] : "[" + Join(returns) + "]") + ";\n    };\n");
    }
    // The fixed tail of load and the module's main. sharedBlock copies in and out through a view
    // of the block held in memory, which free sets to null so range throws after it. main takes
    // "diagnose" followed by pairs of option and value; an unknown option, or one with no value,
    // gives the usage and 2.
    Put(R"JS(    // Binds the driver (KEVRA_initialize); when none is bound, throws a Kevrad2cError whose
    // `report` says what was tried and why it failed.
    api.initialize = () => {
        if (api.KEVRA_initialize() === 1) return;
        const report = api.initializeReport();
        throw new Kevrad2cError(`kevrad2c: KEVRA_initialize bound no driver (it returned 0). What it tried:\n${report}`, report);
    };
    // The adapter's account of this process's last KEVRA_initialize (KEVRAD2C_GetInitializeReport), whole.
    api.initializeReport = () => {
        let length = api.KEVRAD2C_GetInitializeReport(null, 0);
        for (;;) {
            const buffer = Buffer.alloc(Math.max(length, 0) + 1);
            const now = api.KEVRAD2C_GetInitializeReport(buffer, buffer.length);
            if (now <= length) return buffer.toString('utf8', 0, Math.max(now, 0));
            length = now; // the report grew in between: once more, with room for it
        }
    };
    // Names the driver's file for every later KEVRA_initialize (KEVRAD2C_SetDriverPath, as UTF-8);
    // null or '' restores the usual search. Throws for a path the adapter refuses.
    api.setDriverPath = (driverFile) => {
        if (driverFile != null && typeof driverFile !== 'string') throw new TypeError('kevrad2c: the driver path is a string or null');
        if (api.KEVRAD2C_SetDriverPath(driverFile == null ? null : driverFile) !== 1)
            throw new Kevrad2cError(`kevrad2c: the driver path is not valid UTF-8 or is longer than the system's path limit: ${driverFile}`);
    };
    // The NUL-terminated text at `driverAddress` in the driver's process, of any length
    // (KEVRAD2C_ReadDriverText into a buffer that grows), read in the code page.
    api.readDriverText = (driverAddress) => {
        for (let size = TEXT_BUFFER_SIZE; ; size *= 2) {
            const buffer = Buffer.alloc(size);
            const n = api.KEVRAD2C_ReadDriverText(driverAddress, buffer, size);
            if (n < size - 1) return api.decode(buffer.subarray(0, Math.max(n, 0)));
            if (size > 0x3fffffff) throw new Kevrad2cError(`kevrad2c: the driver's text at ${driverAddress} is longer than 1 GB`);
        }
    };
    // Memory the driver can reach (KEVRAD2C_AllocShared): `driverAddress` (plus an offset within
    // the block) is what to pass where the driver takes an address, `size` its length in bytes.
    // read(offset, count) returns a copy of bytes of the block as a new Buffer, write(offset, bytes)
    // copies a Uint8Array (a Buffer is one) into it; nothing the object hands out reaches the
    // block's own memory. Both throw a RangeError for bytes outside the block, and an Error once
    // free() has released it (KEVRAD2C_FreeShared; a second free() does nothing). Throws a
    // Kevrad2cError when the adapter makes none.
    api.sharedBlock = (size) => {
        const address = [0];
        let pointer = api.KEVRAD2C_AllocShared(size, address);
        if (pointer == null) {
            throw new Kevrad2cError(`kevrad2c: no shared block of ${size} bytes. The adapter makes none while no driver ` +
                                    'is bound (KEVRA_initialize), for a size below 1, past 1,024 live blocks in the ' +
                                    'process (free those no longer needed), or when memory is short.');
        }
        let memory = new Uint8Array(koffi.view(pointer, size));
        // The block's `count` bytes from byte `offset` on, when they lie within it and it is not freed.
        const range = (offset, count) => {
            if (memory === null) throw new Error('kevrad2c: the shared block is freed');
            if (!Number.isInteger(offset) || !Number.isInteger(count) || offset < 0 || count < 0 || count > size - offset)
                throw new RangeError(`kevrad2c: ${count} bytes from byte ${offset} on do not lie within the block of ${size} bytes`);
            return memory.subarray(offset, offset + count);
        };
        return Object.freeze({
            driverAddress: address[0],
            size,
            read: (offset, count) => Buffer.from(range(offset, count)),
            write: (offset, bytes) => {
                if (!(bytes instanceof Uint8Array)) throw new TypeError('kevrad2c: write takes a Uint8Array or a Buffer');
                range(offset, bytes.length).set(bytes);
            },
            free: () => {
                if (pointer === null) return;
                memory = null;
                api.KEVRAD2C_FreeShared(pointer);
                pointer = null;
            },
        });
    };
    api.allocShared = api.sharedBlock;
    if (driverPath != null) api.setDriverPath(driverPath);
    return api;
}

// kevrad2c diagnose [--driver-path <file>] [--library <kevrad2c.dll>]: binds the driver as a host
// would, prints the adapter's account of it and unbinds it. Exit code 0 when a driver was bound,
// 1 when none was, 2 for a wrong command line or an adapter that could not be opened.
function main(args) {
    const options = {};
    const usage = 'usage: kevrad2c diagnose [--driver-path <file>] [--library <kevrad2c.dll>]';
    if (args[0] !== 'diagnose') {
        console.error(usage);
        return 2;
    }
    for (let i = 1; i < args.length; i += 2) {
        const key = { '--driver-path': 'driverPath', '--library': 'path' }[args[i]];
        if (key === undefined || i + 1 >= args.length) {
            console.error(usage);
            return 2;
        }
        options[key] = args[i + 1];
    }
    let api;
    try {
        api = load(options);
    } catch (e) {
        console.error(e.message);
        return 2;
    }
    const bound = api.KEVRA_initialize() === 1;
    console.log(api.initializeReport());
    if (bound) api.KEVRA_uninitialize();
    return bound ? 0 : 1;
}

module.exports = { load, defaultPath, main, textBuffer, Kevrad2cError, SensorSizeRecord, ReadStopRecord, FrameRecord, TEXT_BUFFER_SIZE };

if (require.main === module) process.exitCode = main(process.argv.slice(2));
)JS");
}

// The declaration file. Each record becomes an interface plus a TypeObject constant, then comes
// the Kevrad2c interface with raw exports, adapter functions, helpers and fixed members, then the
// module's exports.
void PrintDts() {
    // The koffi types are imported with import type, so the declarations need koffi only for type
    // checking.
    Put("// Types of kevrad2c.js. " + std::string(kGenerated) + "\nimport type { LibraryHandle, TypeObject } from 'koffi';\n\n");
    for (const Record& r : kRecords) {
        Put("export interface " + std::string(r.name) + " {\n");
        for (const Field& f : r.fields) Put("    " + std::string(f.name) + ": " + kTypeScript.Field(f.type) + ";\n");
        // The interface types the fields; the constant of the same name types the koffi struct
        // kevrad2c.js exports.
        Put("}\nexport const " + std::string(r.name) + ": TypeObject;\n\n");
    }
    // library is the koffi handle that load keeps on api.
    Put("export interface Kevrad2c {\n    library: LibraryHandle;\n");
    const std::vector<Export> exports = Exports();
    // The spelling each TypeScript address note uses for the shared block.
    const std::string_view blocks = "api.sharedBlock()";
    for (const Export& e : exports) {
        std::vector<std::string> params;
        // Raw exports use the same parameter names as the other languages, typed from kTypeScript.
        for (std::size_t i = 0; i < e.params.size(); ++i) params.push_back(ParamName(e.params[i], i) + ": " + kTypeScript.Param(e.params[i]));
        PutTypeScriptMember(e.Full(), e.result == Result::None ? "void" : "number", params, ExportDoc(e, blocks), IsHandler(e));
    }
    for (const OwnFunction& f : OwnFunctions()) {
        std::vector<std::string> params;
        // Adapter functions take the names given in OwnFunctions.
        for (const OwnParam& p : f.params) params.push_back(std::string(p.name) + ": " + Spell(kTypeScriptOwn, p.type));
        PutTypeScriptMember(f.name, Spell(kTypeScriptOwn, f.result), params, DocOf(f.name));
    }
    // Helpers. An output-only buffer is no parameter but adds a string to the result; an
    // input/output one is both, typed like a text going in. A bool export with one output buffer
    // returns [boolean, string].
    for (const Export& e : exports) {
        if (!e.HasHelper()) continue;
        std::vector<std::string> params, types;
        if (e.result == Result::Bool) types.push_back("boolean");
        if (e.result == Result::Int32) types.push_back("number");
        for (std::size_t i = 0; i < e.params.size(); ++i) {
            const Kind k = e.params[i];
            if (IsTextIO(k) || IsTextOut(k)) types.push_back("string");
            // An output-only buffer adds to the result but takes no parameter.
            if (IsTextOut(k)) continue;
            params.push_back(ParamName(k, i) + ": " + (IsTextIO(k) ? std::string(kTypeScript.textIn) : kTypeScript.Param(k)));
        }
        PutTypeScriptMember(e.name, types.size() == 1 ? types[0] : "[" + Join(types) + "]", params, ExportDoc(e, blocks));
    }
    // Fixed members, typed to match what load puts on api and what the module exports.
    Put(R"TS(    /** The code page texts cross in: the one chosen (at load(), or by setting this; 0 follows the driver again), else driverCodePage. */
    codePage: number;
    /** The ANSI code page of the process that runs the driver (KEVRAD2C_GetDriverCodePage), or while no driver is bound this process's own. */
    readonly driverCodePage: number;
    /** `text` in the code page, without a NUL; throws a Kevrad2cError for a character it cannot hold. */
    encode(text: string): Buffer;
    /** The text of the bytes in the code page; throws a Kevrad2cError for bytes of no meaning there. */
    decode(bytes: Uint8Array): string;
    /** A buffer for a text the adapter writes, holding `text` (a string cut at its last whole character within 255 bytes, bytes cut to 255) for one that also goes in. */
    textBuffer(text?: string | Uint8Array | null): Buffer;
    /** The text in a buffer, up to its NUL, in the code page. */
    textOf(buffer: Uint8Array): string;
    /** Binds the driver (KEVRA_initialize); throws a Kevrad2cError with `report` when none is bound. */
    initialize(): void;
    /** The adapter's account of this process's last KEVRA_initialize (KEVRAD2C_GetInitializeReport). */
    initializeReport(): string;
    /** Names the driver's file for every later KEVRA_initialize (UTF-8); null or '' restores the usual search. */
    setDriverPath(driverFile: string | null): void;
    /** The NUL-terminated text at `driverAddress` in the driver's process, of any length, in the code page. */
    readDriverText(driverAddress: number): string;
    /** A zero-filled block the driver can reach; throws a Kevrad2cError when the adapter makes none. */
    sharedBlock(size: number): SharedBlock;
    /** The same as sharedBlock(size). */
    allocShared(size: number): SharedBlock;
}

export interface SharedBlock {
    readonly driverAddress: number;
    readonly size: number;
    read(offset: number, count: number): Buffer;
    write(offset: number, bytes: Uint8Array): void;
    free(): void;
}

export interface LoadOptions {
    /** The kevrad2c.dll to open; else defaultPath(). */
    path?: string | null;
    /** The driver's file (Kevrad2c.setDriverPath); else the usual search. */
    driverPath?: string | null;
    /** The code page texts cross in (Kevrad2c.codePage); else the driver's. */
    codePage?: number | null;
}

/** An error that the bindings report; `report` is the adapter's account of a failed initialize. */
export class Kevrad2cError extends Error {
    report?: string;
}

export const TEXT_BUFFER_SIZE: number;
export function textBuffer(text?: Uint8Array | null): Buffer;
export function load(options?: string | LoadOptions | null): Kevrad2c;
export function defaultPath(): string;
export function main(args: string[]): number;
)TS");
}

}  // namespace

// Checks the entry list before writing anything: all exports must hold exactly one routed
// parameter, else Fail exits 1. Then one argument must name the language; any other command line
// prints the usage and exits 2.
int main(int argc, char** argv) {
    // Any count of arguments other than one leaves what empty, which matches no language.
    const std::string_view what = argc == 2 ? argv[1] : "";
    std::size_t routed = 0;
    for (const Export& e : Exports())
        for (std::size_t i = 0; i < e.params.size(); ++i) routed += IsRouted(e, i) ? 1 : 0;
    // Reached when the count is 0 or more than 1; the message names the export whose first text
    // should be routed.
    if (routed != 1) Fail("the entry list has no KEVRA_" + std::string(kRouted) + " whose first text keeps the route suffix");
    if (what == "csharp") PrintCSharp();
    else if (what == "python") PrintPython();
    else if (what == "node") PrintNode();
    else if (what == "dts") PrintDts();
    else {
        // The usage goes to stderr, so stdout, often redirected into a bindings file, stays empty.
        std::fprintf(stderr, "usage: print_bindings csharp|python|node|dts\n");
        return 2;
    }
    return 0;
}
