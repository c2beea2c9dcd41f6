// The adapter's exports, taken with GetProcAddress, each called with its own
// C signature expanded from its row of the entry list; the arguments checked
// against what only the machine knows: the driver's code page, the
// connection's blocks and the helper's memory map.
#include "server/adapter.h"

#include <windows.h>
#include <tlhelp32.h>

#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "binding/entry_list.h"
#include "kevrad2c.h"

namespace kevra::server {

namespace {

using nlohmann::json;

// Caps on what one connection may hold, used by Run's AllocShared: at most 64 blocks, and at most
// 16 MiB (16u << 20 = 16777216) summed over them. The same figure also bounds a single block's
// size.
constexpr std::uint32_t kMaxBlocks = 64;
constexpr std::uint64_t kMaxBlockBytes = 16u << 20;
// Per-call ceilings. Raw reads of a block or of driver memory may take 1 MiB (1048576), and text
// reads through RunRead 64 KiB (65536). A larger request fails with "too_large" before any buffer
// is made.
constexpr std::uint32_t kMaxRead = 1u << 20;
constexpr std::uint32_t kMaxTextRead = 64u << 10;
// Bounds how many returned driver addresses one connection remembers. Once the set is full,
// RunExport records no more, so later returned addresses cannot be read through RunRead.
constexpr std::size_t kMaxDriverAddresses = 1024;
// Compared case-insensitively by OpenHelper with the executable names of this process's children.
constexpr wchar_t kHelperName[] = L"kevrad2c-helper32.exe";

// Set by LoadAdapter. g_exports holds one address per entry-list row, in row order, so
// g_exports[r] is always called through kInvokers[r].
HMODULE g_dll = nullptr;
FARPROC g_exports[kEntryCount] = {};
// Casts a looked-up export to the function-pointer type F through void*. It yields null when the
// export is absent, which LoadAdapter checks.
template <class F>
F Export(const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(g_dll, name)));
}
// The adapter's own functions, which sit outside the entry list. Each is typed from its
// declaration in kevrad2c.h, so the calls below need no casts.
decltype(&KEVRA_initialize) g_initialize;
decltype(&KEVRA_uninitialize) g_uninitialize;
decltype(&KEVRAD2C_AllocShared) g_alloc;
decltype(&KEVRAD2C_FreeShared) g_free;
decltype(&KEVRAD2C_ReadDriverMemory) g_readMemory;
decltype(&KEVRAD2C_ReadDriverText) g_readText;
decltype(&KEVRAD2C_GetDriverCodePage) g_codePage;
decltype(&KEVRAD2C_AbortDriver) g_abort;

// ---- one export called with the C types of its row -----------------------
struct Slots {
    // One call's arguments, indexed by parameter position. Integers and addresses go in ints and
    // texts in a 256-byte buffer each. Each record kind has a single shared instance, so a row
    // passes the same record for every parameter of that kind.
    std::int32_t ints[kMaxArgs] = {};
    char texts[kMaxArgs][256] = {};
    bool nullText[kMaxArgs] = {};
    SensorSizeRecord sensor{};
    ReadStopRecord stop{};
    FrameRecord frame{};
};
// Maps each parameter kind to the C type passed. Integers are the default; text kinds become char
// pointers, const only for plain Str; record kinds become pointers into Slots.
template <Kind K> struct CType { using type = std::int32_t; };
template <> struct CType<Kind::Str> { using type = const char*; };
template <> struct CType<Kind::StrIO> { using type = char*; };
template <> struct CType<Kind::Out> { using type = char*; };
template <> struct CType<Kind::OpenOut> { using type = char*; };
template <> struct CType<Kind::SensorRec> { using type = SensorSizeRecord*; };
template <> struct CType<Kind::StopRec> { using type = ReadStopRecord*; };
template <> struct CType<Kind::FrameRec> { using type = FrameRecord*; };
template <Kind K>
typename CType<K>::type Get(Slots& s, std::size_t i) {
    // Only Str can yield null, when RunExport marked it so. Every other text kind always gets its
    // writable buffer.
    if constexpr (K == Kind::I32 || K == Kind::Byte) return s.ints[i];
    else if constexpr (K == Kind::Str) return s.nullText[i] ? nullptr : s.texts[i];
    else if constexpr (K == Kind::SensorRec) return &s.sensor;
    else if constexpr (K == Kind::StopRec) return &s.stop;
    else if constexpr (K == Kind::FrameRec) return &s.frame;
    else return s.texts[i];
}
// Builds, at compile time, a function type from row Row's result and parameter kinds, casts the
// export to it and calls it. Rows with no result return 0, so every invoker shares one signature.
template <std::size_t Row, std::size_t... P>
std::int32_t InvokeRow(FARPROC f, Slots& s, std::index_sequence<P...>) {
    constexpr EntryRow row = kEntryList[Row];
    using Fn = ResultType<row.result>(KEVRA_CALL*)(typename CType<row.params[P]>::type...);
    const auto fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(f));
    if constexpr (row.result == Result::None) {
        fn(Get<row.params[P]>(s, P)...);
        return 0;
    } else {
        return fn(Get<row.params[P]>(s, P)...);
    }
}
template <std::size_t Row>
std::int32_t Invoke(FARPROC f, Slots& s) {
    // Expands the row's paramCount into indices. For example, a row with 3 parameters calls
    // InvokeRow with P = 0, 1, 2.
    return InvokeRow<Row>(f, s, std::make_index_sequence<kEntryList[Row].paramCount>{});
}
using Invoker = std::int32_t (*)(FARPROC, Slots&);
template <std::size_t... R>
constexpr std::array<Invoker, kEntryCount> MakeInvokers(std::index_sequence<R...>) {
    return {{&Invoke<R>...}};
}
// One invoker per entry row, so a runtime row index selects the matching statically typed call.
constexpr auto kInvokers = MakeInvokers(std::make_index_sequence<kEntryCount>{});

// ---- texts in the driver's code page -------------------------------------
UINT DriverCodePage() {
    // A missing export, 0 or a negative value falls back to the system ANSI code page from GetACP.
    const std::int32_t cp = g_codePage != nullptr ? g_codePage() : 0;
    return cp > 0 ? static_cast<UINT>(cp) : GetACP();
}

// UTF-8 to the code page; false when a character has no exact counterpart.
bool ToCodePage(const std::string& utf8, UINT cp, std::string& out) {
    // Empty text is handled here because MultiByteToWideChar would report 0 for it, which below
    // means failure.
    if (utf8.empty()) {
        out.clear();
        return true;
    }
    // MB_ERR_INVALID_CHARS makes malformed UTF-8 give n = 0, so it is refused instead of replaced.
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    if (n <= 0) return false;
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
    // For a UTF-8 driver, the input, now known to be valid, passes unchanged.
    if (cp == CP_UTF8) {
        out = utf8;
        return true;
    }
    BOOL usedDefault = FALSE;
    // WC_NO_BEST_FIT_CHARS together with usedDefault catches characters that would become
    // look-alikes or the default character. Either case refuses the text.
    const int m = WideCharToMultiByte(cp, WC_NO_BEST_FIT_CHARS, wide.data(), n, nullptr, 0, nullptr, &usedDefault);
    if (m <= 0 || usedDefault) return false;
    out.assign(static_cast<std::size_t>(m), '\0');
    WideCharToMultiByte(cp, WC_NO_BEST_FIT_CHARS, wide.data(), n, out.data(), m, nullptr, &usedDefault);
    if (usedDefault) return false;
    // What comes back must be what went in: no silent stand-ins.
    const int back = MultiByteToWideChar(cp, 0, out.data(), m, nullptr, 0);
    // If reading back fails, again stays empty and differs from the non-empty wide text, so the
    // text is refused.
    std::wstring again(static_cast<std::size_t>(back > 0 ? back : 0), L'\0');
    if (back > 0) MultiByteToWideChar(cp, 0, out.data(), m, again.data(), back);
    return again == wide;
}

// Bytes in the code page to UTF-8 (a byte it cannot read becomes U+FFFD).
std::string FromCodePage(const char* text, std::size_t size, UINT cp) {
    // Empty or unconvertible input gives an empty string rather than an error.
    if (size == 0) return {};
    const int n = MultiByteToWideChar(cp, 0, text, static_cast<int>(size), nullptr, 0);
    if (n <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(cp, 0, text, static_cast<int>(size), wide.data(), n);
    const int m = WideCharToMultiByte(CP_UTF8, 0, wide.data(), n, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(m > 0 ? m : 0), '\0');
    if (m > 0) WideCharToMultiByte(CP_UTF8, 0, wide.data(), n, out.data(), m, nullptr, nullptr);
    return out;
}

// ---- the helper's memory -------------------------------------------------
// The helper this process started, if one runs: its process, opened to read its memory map.
HANDLE OpenHelper() {
    // Walks a process snapshot for a child of this process named kHelperName that is still
    // running, which a zero-timeout wait confirms. The first match stays open and is returned, and
    // the caller closes it.
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return nullptr;
    PROCESSENTRY32W e{};
    e.dwSize = sizeof e;
    HANDLE found = nullptr;
    const DWORD self = GetCurrentProcessId();
    for (BOOL more = Process32FirstW(snap, &e); more && found == nullptr; more = Process32NextW(snap, &e)) {
        if (e.th32ParentProcessID != self || _wcsicmp(e.szExeFile, kHelperName) != 0) continue;
        HANDLE p = OpenProcess(PROCESS_QUERY_INFORMATION | SYNCHRONIZE, FALSE, e.th32ProcessID);
        if (p != nullptr && WaitForSingleObject(p, 0) == WAIT_TIMEOUT) found = p;
        else if (p != nullptr) CloseHandle(p);
    }
    CloseHandle(snap);
    return found;
}

// True when the value is the address of something in a running helper:
// committed memory, or memory reserved to be committed later (a heap's or a
// stack's room); not free memory, nor a range kept from all access (as past
// the end of its address space).
bool IsHelperAddress(std::uint32_t value) {
    // The helper is searched anew on each call, so a restarted helper is found. Its handle is
    // closed before the query result is judged.
    HANDLE helper = OpenHelper();
    if (helper == nullptr) return false;  // no helper: no driver to reach anything
    MEMORY_BASIC_INFORMATION m{};
    const SIZE_T got = VirtualQueryEx(helper, reinterpret_cast<const void*>(static_cast<std::uintptr_t>(value)), &m, sizeof m);
    CloseHandle(helper);
    if (got == 0) return false;  // outside the process's address space
    // Reserved ranges count as well, so an address in a heap's uncommitted room is still refused.
    // A reservation made with PAGE_NOACCESS does not count.
    return m.State == MEM_COMMIT || (m.State == MEM_RESERVE && m.AllocationProtect != PAGE_NOACCESS);
}

// ---- outcomes --------------------------------------------------------------
Outcome Failed(const char* code, std::string message) {
    Outcome o;
    o.ok = false;
    o.error = Error{code, std::move(message)};
    return o;
}

// Because Slots holds one record per kind, only k matters. Every non-record kind becomes null.
json RecordOut(Kind k, const Slots& s) {
    switch (k) {
    case Kind::SensorRec:
        return {{"word1", s.sensor.word1}, {"word2", s.sensor.word2}, {"word3", s.sensor.word3},
                {"word4", s.sensor.word4}, {"word5", s.sensor.word5}, {"word6", s.sensor.word6}};
    case Kind::StopRec:
        return {{"byte1", s.stop.byte1}, {"byte2", s.stop.byte2}, {"byte3", s.stop.byte3},
                {"byte4", s.stop.byte4}, {"byte5", s.stop.byte5}, {"byte6", s.stop.byte6}};
    case Kind::FrameRec:
        return {{"word1", s.frame.word1}, {"word2", s.frame.word2}, {"byte1", s.frame.byte1},
                {"dword1", s.frame.dword1}, {"byte2", s.frame.byte2}, {"dword2", s.frame.dword2}};
    default: return nullptr;
    }
}

// The connection's block for a reference; null when it is none of its own.
OwnBlock* BlockFor(Holdings& h, const Arg& a) {
    // Block ids belong to one connection's Holdings, so another connection's id is not found and
    // gives null.
    const auto it = h.blocks.find(a.block);
    return it == h.blocks.end() ? nullptr : &it->second;
}

// Converts the request's arguments into Slots, calls the export through its row's invoker, then
// reports each parameter's output in out and the result.
Outcome RunExport(const CallInfo& call, const Request& r, Holdings& h) {
    const EntryRow& row = kEntryList[call.row];
    Slots s;
    // Read once per call, so every text argument and output of this call uses the same code page.
    const UINT cp = DriverCodePage();
    for (std::size_t i = 0; i < row.paramCount; ++i) {
        const Arg& a = r.args[i];
        const std::string which = "argument " + std::to_string(i + 1);
        switch (call.params[i]) {
        case Param::Int32:
        case Param::Byte: s.ints[i] = static_cast<std::int32_t>(a.value); break;
        case Param::Address:
            // A block argument becomes its driver address plus offset. For example, a block at
            // 0x10000 of size 4096 with offset 16 passes 0x10010, while offset 4096 is refused.
            if (a.type == Arg::Type::Block) {
                const OwnBlock* b = BlockFor(h, a);
                if (b == nullptr) return Failed("bad_args", which + ": no block " + std::to_string(a.block) + " of this connection");
                if (a.offset >= b->size) return Failed("bad_args", which + ": offset " + std::to_string(a.offset) + " outside the block");
                s.ints[i] = static_cast<std::int32_t>(b->driverAddress + a.offset);
            } else {
                // A raw integer lying in the helper's memory is refused, so driver memory can be
                // named only through this connection's blocks.
                if (IsHelperAddress(a.value))
                    return Failed("bad_args", which + ": the integer is an address in the driver's process; pass a block");
                s.ints[i] = static_cast<std::int32_t>(a.value);
            }
            break;
        case Param::Text:
        case Param::TextIO: {
            std::string bytes;
            if (a.type == Arg::Type::Text) {
                // Text is converted to the driver's code page and refused if any character would
                // not come back unchanged.
                if (!ToCodePage(a.text, cp, bytes))
                    return Failed("bad_args", which + ": a character that code page " + std::to_string(cp) + " cannot hold");
            } else if (a.type == Arg::Type::Bytes) {
                bytes.assign(a.bytes.begin(), a.bytes.end());
            }
            // The 255-byte limit leaves room for the NUL that the zeroed 256-byte buffer supplies
            // after the copied bytes.
            if (bytes.size() > 255) return Failed("bad_args", which + ": longer than 255 bytes in the driver's code page");
            std::memcpy(s.texts[i], bytes.data(), bytes.size());
            // Only a plain Text parameter can be null. A null for TextIO still passes an empty,
            // writable buffer.
            s.nullText[i] = a.type == Arg::Type::Null && call.params[i] == Param::Text;
            break;
        }
        default: break;
        }
    }
    const std::int32_t result = kInvokers[call.row](g_exports[call.row], s);
    Outcome o;
    o.out = json::array();
    for (std::size_t i = 0; i < row.paramCount; ++i) {
        const Kind k = row.params[i];
        if (k == Kind::StrIO || k == Kind::Out || k == Kind::OpenOut) {
            // Forces a terminator in case the export filled all 256 bytes, so strlen stays inside
            // the buffer.
            s.texts[i][255] = '\0';
            o.out.push_back(FromCodePage(s.texts[i], std::strlen(s.texts[i]), cp));
        } else {
            // Record kinds report their fields; integers, addresses and plain texts report null.
            o.out.push_back(RecordOut(k, s));
        }
    }
    if (row.result == Result::None) {
        o.result = nullptr;
    } else {
        o.result = result;
        // An address the driver hands back may be read by this connection.
        if (row.result == Result::Int32 && result != 0 && call.params.size() <= kMaxArgs &&
            h.driverAddresses.size() < kMaxDriverAddresses && (row.family == Family::CAPTURE || row.family == Family::SECURITY ||
                                                                row.family == Family::SETTINGS || row.family == Family::SCRIPTS ||
                                                                row.family == Family::OBJECTS || row.family == Family::DISPLAY))
            h.driverAddresses.insert(static_cast<std::uint32_t>(result));
    }
    return o;
}

// Serves reads in two ways: from this connection's block through its host view, or from an address
// the driver returned, through the adapter. The buffer is one byte longer than size, so text
// always ends in a NUL.
Outcome RunRead(const Request& r, Holdings& h, bool text) {
    const Arg& at = r.args[0];
    const std::uint32_t size = r.args[1].value;
    const std::uint32_t limit = text ? kMaxTextRead : kMaxRead;
    if (size > limit) return Failed("too_large", "at most " + std::to_string(limit) + " bytes at once");
    std::vector<char> buffer(size + 1, '\0');
    std::uint32_t got = 0;
    if (at.type == Arg::Type::Block) {
        const OwnBlock* b = BlockFor(h, at);
        if (b == nullptr) return Failed("bad_args", "argument 1: no block " + std::to_string(at.block) + " of this connection");
        // A raw read must lie wholly inside the block. A text read may ask for more and is clipped
        // at the block's end below.
        if (at.offset > b->size || (!text && size > b->size - at.offset))
            return Failed("bad_args", "argument 1: the bytes lie outside the block");
        const char* from = static_cast<const char*>(b->host) + at.offset;
        if (text) {
            const std::uint32_t room = b->size - at.offset;
            // A text read stops at the first NUL, at size - 1 bytes, or at the block's end. For
            // example, size 10 with 4 bytes left scans at most 4.
            const std::uint32_t most = size == 0 ? 0 : std::min(size - 1, room);
            while (got < most && from[got] != '\0') ++got;
        } else {
            got = size;
        }
        std::memcpy(buffer.data(), from, got);
    } else {
        // Only exact returned addresses are accepted, not offsets into them.
        if (h.driverAddresses.count(at.value) == 0)
            return Failed("bad_args", "argument 1: neither a block of this connection nor an address the driver returned to it");
        if (size > 0) {
            got = static_cast<std::uint32_t>(text ? g_readText(static_cast<std::int32_t>(at.value), buffer.data(), static_cast<std::int32_t>(size))
                                                  : g_readMemory(static_cast<std::int32_t>(at.value), buffer.data(), static_cast<std::int32_t>(size)));
            // The length is taken from the terminator, not the return value. When no helper
            // answers, nothing is written and the zeroed buffer gives 0.
            if (text) got = static_cast<std::uint32_t>(std::strlen(buffer.data()));
        }
    }
    Outcome o;
    o.out = json::array({nullptr, nullptr});
    if (text) o.result = FromCodePage(buffer.data(), got, DriverCodePage());
    else o.result = {{"base64", Base64Encode(reinterpret_cast<const std::uint8_t*>(buffer.data()), got)}};
    return o;
}

}  // namespace

// Loads kevrad2c.dll from the service executable's folder and resolves every entry-list export
// plus the adapter's own functions. On any failure it returns false with a reason in why.
bool LoadAdapter(std::string& why) {
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) {
        why = "the service's own path is too long";
        return false;
    }
    wchar_t* slash = wcsrchr(path, L'\\');
    // 13 is the length of "kevrad2c.dll" plus its NUL, so the name copied after the slash fits in
    // path.
    if (slash == nullptr || (slash + 1 - path) + 13 >= MAX_PATH) {
        why = "the service's own path is too long";
        return false;
    }
    wcscpy(slash + 1, L"kevrad2c.dll");
    // LOAD_WITH_ALTERED_SEARCH_PATH makes the DLL's own folder be searched for its dependencies.
    g_dll = LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (g_dll == nullptr) {
        why = "kevrad2c.dll beside the service does not load (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    for (std::size_t i = 0; i < kEntryCount; ++i) {
        // The first row whose export is missing stops the load.
        g_exports[i] = GetProcAddress(g_dll, std::string(kEntryList[i].exportName).c_str());
        if (g_exports[i] == nullptr) {
            why = "kevrad2c.dll lacks " + std::string(kEntryList[i].exportName);
            return false;
        }
    }
    g_initialize = Export<decltype(g_initialize)>("KEVRA_initialize");
    g_uninitialize = Export<decltype(g_uninitialize)>("KEVRA_uninitialize");
    g_alloc = Export<decltype(g_alloc)>("KEVRAD2C_AllocShared");
    g_free = Export<decltype(g_free)>("KEVRAD2C_FreeShared");
    g_readMemory = Export<decltype(g_readMemory)>("KEVRAD2C_ReadDriverMemory");
    g_readText = Export<decltype(g_readText)>("KEVRAD2C_ReadDriverText");
    g_codePage = Export<decltype(g_codePage)>("KEVRAD2C_GetDriverCodePage");
    g_abort = Export<decltype(g_abort)>("KEVRAD2C_AbortDriver");
    // Checked apart from the entry list, so a DLL without these functions gets its own message.
    if (!g_initialize || !g_uninitialize || !g_alloc || !g_free || !g_readMemory || !g_readText || !g_codePage || !g_abort) {
        why = "kevrad2c.dll is older than the service: it lacks the adapter's own functions";
        return false;
    }
    return true;
}

void AbortDriverCall() {
    // Does nothing until LoadAdapter has resolved the abort export.
    if (g_abort != nullptr) g_abort();
}

Outcome Run(const Request& r, Holdings& h) {
    const CallInfo& call = *r.call;
    Outcome o;
    o.out = json::array();
    // For the operations that fill nothing, out holds one null per parameter.
    for (std::size_t i = 0; i < call.params.size(); ++i) o.out.push_back(nullptr);
    switch (call.op) {
    case Op::Export: return RunExport(call, r, h);
    case Op::Initialize:
        o.result = g_initialize();
        // The connection counts as bound only when initialize returned 1. Release uninitializes
        // only then.
        h.bound = o.result == 1;
        return o;
    case Op::Uninitialize:
        g_uninitialize();
        h.bound = false;
        o.result = nullptr;
        return o;
    case Op::DriverCodePage: o.result = g_codePage(); return o;
    case Op::AllocShared: {
        const std::uint32_t size = r.args[0].value;
        // The size must be 1 to 16 MiB, and the connection's total after it may not pass 16 MiB.
        // For example, with 10 MiB held, a 7 MiB request is refused.
        if (size == 0 || size > kMaxBlockBytes) return Failed("bad_args", "argument 1: a size from 1 to 16777216");
        if (h.blocks.size() >= kMaxBlocks || h.blockBytes + size > kMaxBlockBytes)
            return Failed("too_many", "a connection holds at most 64 blocks of 16 MiB in all");
        std::int32_t address = 0;
        void* host = g_alloc(static_cast<std::int32_t>(size), &address);
        if (host == nullptr) {
            // When the adapter refuses, the result is null without an error, and the connection's
            // counts stay unchanged.
            o.result = nullptr;
            return o;
        }
        // Ids come from a running counter, so a freed id is not handed out again.
        const std::uint32_t id = h.nextBlock++;
        h.blocks[id] = OwnBlock{host, static_cast<std::uint32_t>(address), size};
        h.blockBytes += size;
        o.result = {{"block", id}, {"driverAddress", static_cast<std::uint32_t>(address)}, {"size", size}};
        return o;
    }
    case Op::FreeShared: {
        const auto it = h.blocks.find(r.args[0].block);
        if (it == h.blocks.end()) return Failed("bad_args", "argument 1: no block " + std::to_string(r.args[0].block) + " of this connection");
        // The host pointer is the key by which the adapter finds and drops the block.
        g_free(it->second.host);
        h.blockBytes -= it->second.size;
        h.blocks.erase(it);
        o.result = nullptr;
        return o;
    }
    case Op::ReadBlock:
    case Op::WriteBlock: {
        OwnBlock* b = BlockFor(h, r.args[0]);
        if (b == nullptr) return Failed("bad_args", "argument 1: no block " + std::to_string(r.args[0].block) + " of this connection");
        const std::uint64_t offset = r.args[0].offset;
        // A read's count is the requested size; a write's count is the number of supplied bytes.
        // The 64-bit sum keeps offset + count from wrapping before the bounds check.
        const std::uint64_t count = call.op == Op::ReadBlock ? r.args[1].value : r.args[1].bytes.size();
        if (offset + count > b->size) return Failed("bad_args", "the bytes lie outside the block");
        auto* at = static_cast<std::uint8_t*>(b->host) + offset;
        if (call.op == Op::ReadBlock) {
            // Checked after the bounds check, so an oversized read inside a large enough block
            // fails as "too_large".
            if (count > kMaxRead) return Failed("too_large", "at most 1048576 bytes at once");
            o.result = {{"base64", Base64Encode(at, static_cast<std::size_t>(count))}};
        } else {
            if (count > 0) std::memcpy(at, r.args[1].bytes.data(), static_cast<std::size_t>(count));
            o.result = nullptr;
        }
        return o;
    }
    case Op::ReadDriverMemory: return RunRead(r, h, false);
    case Op::ReadDriverText: return RunRead(r, h, true);
    case Op::Describe: o.result = Describe(); return o;
    }
    // Reached only for an op the switch does not name.
    return Failed("unknown_call", "no such call");
}

// Undoes a connection's holdings. It frees its blocks in the adapter, forgets its driver
// addresses, and uninitializes only if this connection's initialize succeeded.
void Release(Holdings& h) {
    for (auto& [id, b] : h.blocks) g_free(b.host);
    h.blocks.clear();
    h.blockBytes = 0;
    h.driverAddresses.clear();
    if (h.bound) g_uninitialize();
    h.bound = false;
}

}  // namespace kevra::server
