// The 64-bit adapter's lifecycle: KEVRA_initialize starts the 32-bit helper
// (kevrad2c-helper32.exe, beside this DLL) and has it bind the driver;
// KEVRA_uninitialize has it unbind and end. Each host thread talks through a
// slot of its own, claimed at its first call; the helper serves it on a
// thread of its own, and both end when the host thread does.
#include "remote/session.h"

#include <cstdio>
#include <cstring>

#include "kevrad2c.h"

namespace kevra::remote {

namespace {

using namespace protocol;

inline constexpr char kHelperName[] = "kevrad2c-helper32.exe";
// A helper that has not opened the channel after this long is taken as not started.
inline constexpr DWORD kStartMilliseconds = 60000;

HMODULE g_self = nullptr;
DWORD g_tls = TLS_OUT_OF_INDEXES;
CRITICAL_SECTION g_overflowLock;

// The running helper; all null/zero when none runs.
struct Helper {
    HANDLE process = nullptr;
    HANDLE mapping = nullptr;
    Block* block = nullptr;
    HANDLE events[2 * kSlots + 1] = {};
    HANDLE hostProcess = nullptr;  // our own process, as the helper watches it
};
Helper g_helper;
volatile LONG g_bound = 0;      // a helper runs with a driver bound
volatile LONG g_generation = 0;  // counts helpers started; a thread's slot belongs to one
StartReport g_report{};
// Notes why the helper did not start; false, for the caller to return.
bool StartFailed(StartFailure kind, const char* why, DWORD error = 0) noexcept {
    g_report.kind = kind;
    g_report.failure = why;
    g_report.error = error;
    return false;
}
// The driver path the last helper was left with, handed to the next one.
char g_driverPath[kPathBytes] = "";

// A thread's slot, kept in its TLS value: the generation above bit 8, the slot + 1 below.
std::uintptr_t TlsValue() noexcept { return reinterpret_cast<std::uintptr_t>(TlsGetValue(g_tls)); }

// Ends the helper (TerminateProcess only when asked) and releases everything.
void DropHelper(bool terminate) noexcept {
    InterlockedExchange(&g_bound, 0);
    if (g_helper.process != nullptr) {
        if (terminate) TerminateProcess(g_helper.process, 1);
        WaitForSingleObject(g_helper.process, INFINITE);
        CloseHandle(g_helper.process);
    }
    if (g_helper.block != nullptr) {
        std::memcpy(g_driverPath, g_helper.block->header.driverPath, kPathBytes);
        g_driverPath[kPathBytes - 1] = '\0';
        UnmapViewOfFile(g_helper.block);
    }
    for (HANDLE h : g_helper.events)
        if (h != nullptr) CloseHandle(h);
    if (g_helper.mapping != nullptr) CloseHandle(g_helper.mapping);
    if (g_helper.hostProcess != nullptr) CloseHandle(g_helper.hostProcess);
    g_helper = Helper{};
}

// The folder of a module's file, with no trailing backslash; false when it does not fit.
bool ModuleFolder(HMODULE module, char (&out)[MAX_PATH]) noexcept {
    const DWORD n = GetModuleFileNameA(module, out, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return false;
    char* slash = std::strrchr(out, '\\');
    if (slash == nullptr) return false;
    *slash = '\0';
    return true;
}

// True when the file is a 32-bit x86 Windows program: a helper of another
// architecture would start but never answer.
bool IsX86Program(const char* path) noexcept {
    HANDLE f = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    unsigned char head[1024];
    DWORD got = 0;
    const BOOL read = ReadFile(f, head, sizeof head, &got, nullptr);
    CloseHandle(f);
    if (!read || got < 64 || head[0] != 'M' || head[1] != 'Z') return false;
    std::uint32_t pe;
    std::memcpy(&pe, head + 0x3C, 4);
    if (pe > got - 24 || std::memcmp(head + pe, "PE\0\0", 4) != 0) return false;
    const unsigned machine = head[pe + 4] | head[pe + 5] << 8, characteristics = head[pe + 22] | head[pe + 23] << 8;
    return machine == IMAGE_FILE_MACHINE_I386 && (characteristics & IMAGE_FILE_DLL) == 0;
}

// Starts the helper with the channel's handles as its only inherited ones.
bool StartHelper() noexcept {
    char folder[MAX_PATH], hostFolder[MAX_PATH];
    if (!ModuleFolder(g_self, folder) || !ModuleFolder(nullptr, hostFolder)) return StartFailed(StartFailure::kSetup, "folder names too long");
    char path[MAX_PATH + 40];
    std::strcpy(path, folder);
    std::strcat(path, "\\");
    std::strcat(path, kHelperName);
    std::memcpy(g_report.helperPath, path, MAX_PATH);
    if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) return StartFailed(StartFailure::kMissing, "not found", GetLastError());
    if (!IsX86Program(path)) return StartFailed(StartFailure::kNotX86, "not a 32-bit x86 program");

    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Helper& h = g_helper;
    h.mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, &inherit, PAGE_READWRITE, 0, sizeof(Block), nullptr);
    if (h.mapping == nullptr) return StartFailed(StartFailure::kSetup, "no shared memory", GetLastError());
    h.block = static_cast<Block*>(MapViewOfFile(h.mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(Block)));
    if (h.block == nullptr) return StartFailed(StartFailure::kSetup, "could not set up the channel", GetLastError());
    for (HANDLE& e : h.events) {
        e = CreateEventA(&inherit, FALSE, FALSE, nullptr);
        if (e == nullptr) return StartFailed(StartFailure::kSetup, "could not set up the channel", GetLastError());
    }
    if (!DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &h.hostProcess, SYNCHRONIZE,
                         TRUE, 0))
        return StartFailed(StartFailure::kSetup, "could not set up the channel", GetLastError());

    Header& head = h.block->header;
    head.magic = kMagic;
    head.version = kVersion;
    head.slotCount = kSlots;
    head.size = sizeof(Block);
    head.hostProcess = HandleValue(h.hostProcess);
    head.spawnEvent = HandleValue(h.events[2 * kSlots]);
    std::memcpy(head.hostFolder, hostFolder, sizeof hostFolder);
    std::memcpy(head.driverPath, g_driverPath, sizeof g_driverPath);
    for (std::uint32_t i = 0; i < kSlots; ++i) {
        h.block->slots[i].requestEvent = HandleValue(h.events[2 * i]);
        h.block->slots[i].replyEvent = HandleValue(h.events[2 * i + 1]);
    }

    // Only these handles reach the helper, whatever else the host has made inheritable.
    HANDLE inherited[2 * kSlots + 3];
    std::size_t count = 0;
    for (HANDLE e : h.events) inherited[count++] = e;
    inherited[count++] = h.mapping;
    inherited[count++] = h.hostProcess;
    SIZE_T attrSize = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &attrSize);
    alignas(16) unsigned char attrBuffer[256];
    if (attrSize > sizeof attrBuffer) return StartFailed(StartFailure::kSetup, "could not set up the channel", GetLastError());
    auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attrBuffer);
    if (!InitializeProcThreadAttributeList(attrs, 1, 0, &attrSize)) return StartFailed(StartFailure::kSetup, "could not set up the channel", GetLastError());
    const bool listed = UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                                  count * sizeof(HANDLE), nullptr, nullptr) != FALSE;

    char commandLine[MAX_PATH + 80];
    std::strcpy(commandLine, "\"");
    std::strcat(commandLine, path);
    std::strcat(commandLine, "\" ");
    char number[16];
    std::snprintf(number, sizeof number, "%u", HandleValue(h.mapping));
    std::strcat(commandLine, number);

    STARTUPINFOEXA si{};
    si.StartupInfo.cb = sizeof si;
    si.lpAttributeList = attrs;
    PROCESS_INFORMATION pi{};
    // The host's environment and current folder are the helper's.
    const BOOL started = listed && CreateProcessA(path, commandLine, nullptr, nullptr, TRUE,
                                                  EXTENDED_STARTUPINFO_PRESENT | CREATE_NO_WINDOW, nullptr, nullptr,
                                                  &si.StartupInfo, &pi);
    DeleteProcThreadAttributeList(attrs);
    if (!started) return StartFailed(StartFailure::kNotStarted, "could not be started", GetLastError());
    CloseHandle(pi.hThread);
    h.process = pi.hProcess;

    // The helper reports that it has opened the channel by counting its main thread.
    for (DWORD waited = 0; head.helperThreads == 0; waited += 5) {
        if (waited >= kStartMilliseconds || WaitForSingleObject(h.process, 5) != WAIT_TIMEOUT)
            return StartFailed(StartFailure::kNoChannel, "started but did not open the channel");
    }
    return true;
}

// Claims a free slot for the calling thread: slot 0 is served by the
// helper's main thread, any other by a thread the helper starts now.
std::uint32_t ClaimSlot(Block& b) noexcept {
    if (InterlockedCompareExchange(&b.slots[0].state, kServed, kFree) == kFree) return 0;
    for (std::uint32_t i = 1; i < kOverflowSlot; ++i)
        if (InterlockedCompareExchange(&b.slots[i].state, kClaimed, kFree) == kFree) {
            SetEvent(AsHandle(b.header.spawnEvent));
            return i;
        }
    // Every slot has its thread: share the last one, one call at a time.
    if (InterlockedCompareExchange(&b.slots[kOverflowSlot].state, kClaimed, kFree) == kFree)
        SetEvent(AsHandle(b.header.spawnEvent));
    return kOverflowSlot;
}

// Tells the helper that the calling thread has ended, so the thread serving its slot ends too.
void ReleaseThreadSlot() noexcept {
    const std::uintptr_t v = TlsValue();
    TlsSetValue(g_tls, nullptr);
    if (v == 0 || (v >> 8) != static_cast<std::uintptr_t>(g_generation) || g_bound == 0) return;
    const std::uint32_t index = static_cast<std::uint32_t>(v & 0xFF) - 1;
    if (index == kOverflowSlot) return;
    Slot& s = g_helper.block->slots[index];
    if (index != 0) {
        const LONG seq = s.request + 1;
        s.op = kOpClose;
        PostSequence(&s.request, seq, &s.serverBlocked, AsHandle(s.requestEvent));
        if (!AwaitSequence(&s.reply, seq, &s.clientBlocked, AsHandle(s.replyEvent), g_helper.process)) return;
    }
    InterlockedExchange(&s.state, kFree);
}

}  // namespace

bool Bound() noexcept { return g_bound != 0; }
HANDLE HelperProcess() noexcept { return g_helper.process; }
std::uint32_t Generation() noexcept { return static_cast<std::uint32_t>(g_generation); }

const StartReport& LastStart() noexcept { return g_report; }

Lease::Lease() noexcept {
    if (g_bound == 0) return;
    Block& b = *g_helper.block;
    std::uintptr_t v = TlsValue();
    if (v == 0 || (v >> 8) != static_cast<std::uintptr_t>(g_generation)) {
        v = static_cast<std::uintptr_t>(g_generation) << 8 | (ClaimSlot(b) + 1);
        TlsSetValue(g_tls, reinterpret_cast<void*>(v));
    }
    const std::uint32_t index = static_cast<std::uint32_t>(v & 0xFF) - 1;
    shared_ = index == kOverflowSlot;
    if (shared_) EnterCriticalSection(&g_overflowLock);
    slot_ = &b.slots[index];
}

Lease::~Lease() {
    if (shared_) LeaveCriticalSection(&g_overflowLock);
}

bool Lease::Exchange(std::uint32_t op) noexcept {
    Slot& s = *slot_;
    const LONG seq = s.request + 1;
    s.op = op;
    PostSequence(&s.request, seq, &s.serverBlocked, AsHandle(s.requestEvent));
    if (AwaitSequence(&s.reply, seq, &s.clientBlocked, AsHandle(s.replyEvent), g_helper.process)) return true;
    // The helper died (a driver fault, or killed): from now on every export answers without a driver.
    InterlockedExchange(&g_bound, 0);
    return false;
}

}  // namespace kevra::remote

using namespace kevra::remote;

// Ends any helper (its driver unbound first), then starts a new one and has
// it bind the driver; returns what the helper's KEVRA_initialize returned, or
// 0 when the helper does not start.
extern "C" int32_t KEVRA_CALL KEVRA_initialize(void) {
    KEVRA_uninitialize();
    DropHelper(true);  // a helper that died or was never bound
    InterlockedIncrement(&g_generation);
    g_report = StartReport{};
    if (!StartHelper()) {
        DropHelper(true);
        return 0;
    }
    InterlockedExchange(&g_bound, 1);
    int32_t result = 0;
    {
        Lease lease;
        if (lease.slot() != nullptr && lease.Exchange(kOpInitialize)) result = lease.slot()->result;
    }
    if (g_helper.block != nullptr) std::memcpy(g_report.boundDriver, g_helper.block->header.boundDriver, kPathBytes);
    if (result != 1) DropHelper(false);  // the helper ends by itself after a failed binding
    return result == 1 ? 1 : 0;
}

extern "C" void KEVRA_CALL KEVRA_uninitialize(void) {
    if (g_bound != 0) {
        Lease lease;
        if (lease.slot() != nullptr) lease.Exchange(kOpUninitialize);
    }
    if (g_helper.process != nullptr) DropHelper(false);  // the helper ends after its reply
}

namespace kevra::remote {

bool Attach(HMODULE self) noexcept {
    g_self = self;
    g_tls = TlsAlloc();
    InitializeCriticalSection(&g_overflowLock);
    return g_tls != TLS_OUT_OF_INDEXES;
}

void ThreadEnds() noexcept { ReleaseThreadSlot(); }

void Detach(bool processEnds) noexcept {
    // Unloaded while a helper runs: nothing can reach it any more. At process
    // end the helper sees the host go by itself.
    if (!processEnds && g_helper.process != nullptr) DropHelper(true);
    TlsFree(g_tls);
    DeleteCriticalSection(&g_overflowLock);
}

}  // namespace kevra::remote
