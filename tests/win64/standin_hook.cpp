// The stand-in's hook for a helper process: every call the stand-in reports
// is recorded into the shared memory named by KEVRA_STANDIN_HOOK_MAPPING, and
// answered from the script there.
#include <windows.h>

#include <cstring>

#include "win64/hook_shared.h"

namespace {
// Set only by DllMain once the mapping is open and large enough; while it stays null the exported
// hook returns at once and leaves the reply untouched.
hook::Shared* g_shared = nullptr;
bool g_addresses = false;  // the mapping holds the address script and the captures

// Call arguments and reply values are 32-bit, so pointers pass through these two casts: Pointer
// zero-extends and Value keeps the low 32 bits.
void* Pointer(std::uint32_t v) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(v)); }
std::uint32_t Value(const void* p) { return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p)); }

// `bytes` pattern bytes whose last lies just before a no-access page (made once per size).
const std::uint8_t* BytesBeforeAGap(std::uint32_t bytes, std::uint32_t seed) {
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    // The size is rounded up to whole pages and one more page is reserved after it; with 4096-byte
    // pages and 5000 bytes, 8192 bytes stay readable and the pattern starts 3192 bytes in, so its
    // last byte sits at offset 8191.
    const std::size_t readable = (bytes + si.dwPageSize - 1) / si.dwPageSize * si.dwPageSize;
    auto* base = static_cast<std::uint8_t*>(VirtualAlloc(nullptr, readable + si.dwPageSize, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    // On failure the reply gets 0 as its result.
    if (base == nullptr) return nullptr;
    DWORD old;
    VirtualProtect(base + readable, si.dwPageSize, PAGE_NOACCESS, &old);
    std::uint8_t* start = base + readable - bytes;
    for (std::uint32_t i = 0; i < bytes; ++i) start[i] = hook::PatternByte(seed, i);
    return start;
}

// The scripted address action of this call, if any; may set the result.
void ActOnAddresses(const hook::AddressScript& a, const StandinCall& call, hook::Capture* capture, StandinReply& reply) {
    // Only the entry named by the address script is acted on.
    if (a.entry != call.entry || a.kind == hook::kNoAddress) return;
    // An argument index of 8 or more yields address 0 rather than reading past the arguments.
    auto* at = static_cast<std::uint8_t*>(Pointer(a.arg < 8 ? call.args[a.arg] : 0));
    switch (a.kind) {
    case hook::kFillArgument:
        for (std::uint32_t i = 0; i < a.bytes; ++i) at[i] = hook::PatternByte(a.seed, i);
        break;
    case hook::kCaptureArgument:
        // No capture slot exists for calls beyond kMaxCalls, so nothing is recorded for them.
        if (capture == nullptr) break;
        capture->bytes = a.bytes;
        // The full byte count and the hash cover all `a.bytes`, but at most the first 256 bytes
        // are copied.
        std::memcpy(capture->first, at, a.bytes < 256 ? a.bytes : 256);
        {
            const std::uint64_t h = hook::Hash(at, a.bytes);
            // The 64-bit hash is stored as two 32-bit halves.
            capture->hashLow = static_cast<std::uint32_t>(h);
            capture->hashHigh = static_cast<std::uint32_t>(h >> 32);
        }
        break;
    case hook::kReturnText: {
        // Static because its address is handed back as the result and must outlive the call; each
        // such call overwrites it. The script text is length-prefixed, so at most 255 bytes plus
        // the terminator land here.
        static char s_text[257];
        const std::uint8_t n = g_shared->script.text[0];
        std::memcpy(s_text, g_shared->script.text + 1, n);
        s_text[n] = '\0';
        reply.eax = Value(s_text);
        break;
    }
    case hook::kReturnEdge: reply.eax = Value(BytesBeforeAGap(a.bytes, a.seed)); break;
    case hook::kReturnLongText: {
        // A fresh allocation per call that is never released, so the returned text stays readable.
        auto* text = static_cast<char*>(VirtualAlloc(nullptr, a.bytes + 1, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        if (text == nullptr) break;
        for (std::uint32_t i = 0; i < a.bytes; ++i) text[i] = hook::TextByte(a.seed, i);
        text[a.bytes] = '\0';
        reply.eax = Value(text);
        break;
    }
    default: break;
    }
}
}  // namespace

extern "C" __declspec(dllexport) void __cdecl KevraStandinHook(const StandinCall* call, StandinReply* reply);
extern "C" __declspec(dllexport) void __cdecl KevraStandinHook(const StandinCall* call, StandinReply* reply) {
    hook::Shared* m = g_shared;
    if (m == nullptr) return;
    // InterlockedIncrement returns the new count, so subtracting one gives this call a zero-based
    // slot of its own even when calls arrive concurrently; calls past kMaxCalls are still counted
    // but not stored.
    const LONG n = InterlockedIncrement(&m->count) - 1;
    if (n < static_cast<LONG>(hook::kMaxCalls)) m->calls[n] = *call;
    if (call->entry < 128) InterlockedIncrement(&m->perEntry[call->entry]);
    const hook::Script& s = m->script;
    // Every call first gets the script's plain reply; the address action runs afterwards so that
    // it can replace the result.
    reply->eax = s.eax;
    reply->writeText = s.writeText;
    std::memcpy(reply->text, s.text, sizeof reply->text);
    reply->writeRecord = s.writeRecord;
    std::memcpy(reply->record, s.record, sizeof reply->record);
    // The capture uses the same slot index as the recorded call.
    if (g_addresses) ActOnAddresses(m->address, *call, n < static_cast<LONG>(hook::kMaxCalls) ? &m->captures[n] : nullptr, *reply);
    // The kill, wait and delay actions apply only to the scripted entry.
    if (s.actionEntry != call->entry) return;
    if (s.action == hook::kKillProcess) TerminateProcess(GetCurrentProcess(), 9);
    if (s.action == hook::kWaitForEntry && s.waitFor < 128)
        for (int waited = 0; m->perEntry[s.waitFor] == 0 && waited < 30000; ++waited) Sleep(1);
    if (s.action == hook::kDelay) Sleep(m->delayMilliseconds);
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID);
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    // Every path returns TRUE, so the library still loads without a mapping; the hook then stays
    // inert.
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    char name[MAX_PATH];
    const DWORD n = GetEnvironmentVariableA(hook::kMappingVariable, name, MAX_PATH);
    // A result of MAX_PATH or more is the size the name would need, so a name that long is treated
    // like no name.
    if (n == 0 || n >= MAX_PATH) return TRUE;
    HANDLE mapping = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, name);
    if (mapping == nullptr) return TRUE;
    // The whole mapping: a host that scripts no addresses may make it end before the captures.
    void* view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0);
    // The mapped view keeps the mapping alive after its handle is closed.
    CloseHandle(mapping);
    MEMORY_BASIC_INFORMATION info;
    // The view must reach at least to the captures; a smaller one leaves the hook disabled.
    if (view == nullptr || VirtualQuery(view, &info, sizeof info) == 0 || info.RegionSize < offsetof(hook::Shared, captures))
        return TRUE;
    g_shared = static_cast<hook::Shared*>(view);
    // Address actions are enabled only when the region also covers the whole address script.
    g_addresses = info.RegionSize >= offsetof(hook::Shared, address) + sizeof(hook::AddressScript);
    if (g_shared != nullptr) g_shared->helperProcessId = GetCurrentProcessId();
    return TRUE;
}
