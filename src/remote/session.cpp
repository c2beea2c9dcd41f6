// The 64-bit adapter's lifecycle: KEVRA_initialize starts the 32-bit helper
// (kevrad2c-helper32.exe, beside this DLL) and has it bind the driver;
// KEVRA_uninitialize has it unbind and end. Each host thread talks through a
// slot of its own, claimed at its first call; the helper serves it on a
// thread of its own, and both end when the host thread does. Paths are
// UTF-16 throughout, so that any folder name works.
#include "remote/session.h"

#include <cstring>
#include <cwchar>

#include "kevrad2c.h"
#include "remote/shared_blocks.h"

namespace kevra::remote {

namespace {

using namespace protocol;

inline constexpr wchar_t kHelperName[] = L"kevrad2c-helper32.exe";
// Waits that are not a driver call are bounded; past them the helper is taken
// as hung and ended. A helper that has not opened the channel after this long
// is taken as not started:
inline constexpr DWORD kStartMilliseconds = 60000;
// a helper that has not answered a thread's close (which a thread's end waits
// for under the loader lock):
inline constexpr DWORD kCloseMilliseconds = 3000;
// a helper that has not ended after its unbind reply, or after it was terminated:
inline constexpr DWORD kEndMilliseconds = 5000;

HMODULE g_self = nullptr;
DWORD g_tls = TLS_OUT_OF_INDEXES;
CRITICAL_SECTION g_overflowLock;
// Held exclusively by KEVRA_initialize, KEVRA_uninitialize and the unload,
// which start and tear down the helper; shared by a thread's end while it
// releases its slot, which takes it only when it is free, and by the
// shared-block functions (BlocksLock).
SRWLOCK g_lifecycle = SRWLOCK_INIT;
class LifecycleLock {
public:
    LifecycleLock() noexcept { AcquireSRWLockExclusive(&g_lifecycle); }
    ~LifecycleLock() { ReleaseSRWLockExclusive(&g_lifecycle); }
    LifecycleLock(const LifecycleLock&) = delete;
    LifecycleLock& operator=(const LifecycleLock&) = delete;
};

// The running helper; all null/zero when none runs. The handles are this
// process's own, none of them inheritable; the block holds the helper's
// values of the same objects, which this side never reads.
struct Helper {
    HANDLE process = nullptr;
    HANDLE job = nullptr;  // ends the helper when closed: held by this process alone
    HANDLE mapping = nullptr;
    Block* block = nullptr;
    HANDLE events[2 * kSlots + 1] = {};  // each slot's request and reply event, then the spawn event
};
Helper g_helper;
// Guards g_helper.process against its close while KEVRAD2C_AbortDriver, which
// takes no lifecycle lock (it must end a KEVRA_initialize that hangs in the
// driver too), ends the helper through it.
SRWLOCK g_processLock = SRWLOCK_INIT;
HANDLE RequestEvent(std::uint32_t slot) noexcept { return g_helper.events[2 * slot]; }
HANDLE ReplyEvent(std::uint32_t slot) noexcept { return g_helper.events[2 * slot + 1]; }
HANDLE SpawnEvent() noexcept { return g_helper.events[2 * kSlots]; }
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
// The file the host named, handed to each new helper; set under its own lock.
SRWLOCK g_fileLock = SRWLOCK_INIT;
wchar_t g_driverFile[kPathChars] = L"";
static_assert(kPathBytes == MAX_PATH && kPathChars == MAX_PATH, "the block's paths and this side's buffers are one size");

// Copies a path of at most `capacity` characters that need not end in a NUL
// (the helper writes it) into a buffer of MAX_PATH, which always ends in one.
template <class C>
void CopyPath(C (&to)[MAX_PATH], const C* from, std::size_t capacity) noexcept {
    std::size_t n = 0;
    while (n < capacity && n < MAX_PATH - 1 && from[n] != 0) ++n;
    std::memcpy(to, from, n * sizeof(C));
    to[n] = 0;
}

// A thread's slot, kept in its TLS value: the generation above bit 8, the slot + 1 below.
std::uintptr_t TlsValue() noexcept { return reinterpret_cast<std::uintptr_t>(TlsGetValue(g_tls)); }

// One request on a slot and its reply; false when the helper ended first (or did not answer in time).
bool RoundTrip(std::uint32_t index, std::uint32_t op, DWORD milliseconds = INFINITE) noexcept {
    Slot& s = g_helper.block->slots[index];
    const LONG seq = s.request + 1;
    s.op = op;
    PostSequence(&s.request, seq, &s.serverBlocked, RequestEvent(index));
    return AwaitSequence(&s.reply, seq, &s.clientBlocked, ReplyEvent(index), g_helper.process, milliseconds);
}

// Ends the helper (at once when asked; else it has a while to end by itself
// after its unbind reply) and releases everything.
void DropHelper(bool terminate) noexcept {
    InterlockedExchange(&g_bound, 0);
    if (g_helper.process != nullptr) {
        if (terminate || WaitForSingleObject(g_helper.process, kEndMilliseconds) != WAIT_OBJECT_0) {
            TerminateProcess(g_helper.process, 1);
            WaitForSingleObject(g_helper.process, kEndMilliseconds);
        }
        AcquireSRWLockExclusive(&g_processLock);
        CloseHandle(g_helper.process);
        g_helper.process = nullptr;
        ReleaseSRWLockExclusive(&g_processLock);
    }
    if (g_helper.job != nullptr) CloseHandle(g_helper.job);
    if (g_helper.block != nullptr) {
        CopyPath(g_driverPath, g_helper.block->header.driverPath, kPathBytes);
        UnmapViewOfFile(g_helper.block);
    }
    for (HANDLE h : g_helper.events)
        if (h != nullptr) CloseHandle(h);
    if (g_helper.mapping != nullptr) CloseHandle(g_helper.mapping);
    g_helper = Helper{};
}

// The folder of a module's file, with no trailing backslash; false when it does not fit.
bool ModuleFolder(HMODULE module, wchar_t (&out)[MAX_PATH]) noexcept {
    const DWORD n = GetModuleFileNameW(module, out, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return false;
    wchar_t* slash = std::wcsrchr(out, L'\\');
    if (slash == nullptr) return false;
    *slash = L'\0';
    return true;
}

// "<folder>\<name>"; false when it does not fit.
bool JoinPath(wchar_t (&out)[MAX_PATH], const wchar_t* folder, const wchar_t* name) noexcept {
    const std::size_t f = std::wcslen(folder), n = std::wcslen(name);
    if (f + 1 + n >= MAX_PATH) return false;
    std::wmemcpy(out, folder, f);
    out[f] = L'\\';
    std::wmemcpy(out + f + 1, name, n + 1);
    return true;
}

// True when the file is a 32-bit x86 Windows program: a helper of another
// architecture would start but never answer.
bool IsX86Program(const wchar_t* path) noexcept {
    HANDLE f = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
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

// Duplicates one of this process's handles into the suspended helper; its value there.
bool Give(HANDLE handle, std::uint32_t& valueThere) noexcept {
    HANDLE there = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), handle, g_helper.process, &there, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return false;
    valueThere = HandleValue(there);
    return true;
}

// Fills in the block for the helper, still suspended: its own values of the
// channel's handles, duplicated into it, and the process it is made for.
bool HandOver(DWORD helperId, const wchar_t* hostFolder) noexcept {
    Block& b = *g_helper.block;
    Header& head = b.header;
    std::uint32_t mapping;  // the helper finds the block among its handles, by the process it names
    if (!Give(g_helper.mapping, mapping) || !Give(SpawnEvent(), head.spawnEvent)) return false;
    for (std::uint32_t i = 0; i < kSlots; ++i)
        if (!Give(RequestEvent(i), b.slots[i].requestEvent) || !Give(ReplyEvent(i), b.slots[i].replyEvent)) return false;
    head.version = kVersion;
    head.slotCount = kSlots;
    head.size = sizeof(Block);
    head.helperProcessId = helperId;
    std::wmemcpy(head.hostFolder, hostFolder, std::wcslen(hostFolder) + 1);
    std::memcpy(head.driverPath, g_driverPath, kPathBytes);
    AcquireSRWLockShared(&g_fileLock);
    std::wmemcpy(head.driverFile, g_driverFile, kPathChars);
    ReleaseSRWLockShared(&g_fileLock);
    head.magic = kMagic;
    return true;
}

// Starts the helper suspended, ties it to this process with a job object,
// hands it the channel and lets it run. It inherits no handle at all.
bool StartHelper() noexcept {
    wchar_t folder[MAX_PATH], hostFolder[MAX_PATH], path[MAX_PATH];
    if (!ModuleFolder(g_self, folder) || !ModuleFolder(nullptr, hostFolder) || !JoinPath(path, folder, kHelperName))
        return StartFailed(StartFailure::kSetup, "folder names too long");
    CopyPath(g_report.helperPath, path, MAX_PATH);
    if (GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) return StartFailed(StartFailure::kMissing, "not found", GetLastError());
    if (!IsX86Program(path)) return StartFailed(StartFailure::kNotX86, "not a 32-bit x86 program");

    Helper& h = g_helper;
    h.mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(Block), nullptr);
    if (h.mapping == nullptr) return StartFailed(StartFailure::kSetup, "no shared memory", GetLastError());
    h.block = static_cast<Block*>(MapViewOfFile(h.mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(Block)));
    if (h.block == nullptr) return StartFailed(StartFailure::kSetup, "could not set up the channel", GetLastError());
    for (HANDLE& e : h.events) {
        e = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (e == nullptr) return StartFailed(StartFailure::kSetup, "could not set up the channel", GetLastError());
    }
    // The job ends the helper when its last handle closes: this process holds
    // the only one, so the helper ends with it whatever its threads are doing.
    // Processes the driver starts are left out of it. A host in a job of its
    // own puts the helper in a nested one.
    h.job = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_SILENT_BREAKAWAY_OK;
    if (h.job == nullptr || !SetInformationJobObject(h.job, JobObjectExtendedLimitInformation, &limits, sizeof limits))
        return StartFailed(StartFailure::kSetup, "could not set up the channel", GetLastError());

    wchar_t commandLine[MAX_PATH + 2];
    commandLine[0] = L'"';
    const std::size_t n = std::wcslen(path);
    std::wmemcpy(commandLine + 1, path, n);
    commandLine[n + 1] = L'"';
    commandLine[n + 2] = L'\0';
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // The host's environment and current folder are the helper's.
    if (!CreateProcessW(path, commandLine, nullptr, nullptr, FALSE, CREATE_SUSPENDED | CREATE_NO_WINDOW, nullptr, nullptr,
                        &si, &pi))
        return StartFailed(StartFailure::kNotStarted, "could not be started", GetLastError());
    AcquireSRWLockExclusive(&g_processLock);
    h.process = pi.hProcess;
    ReleaseSRWLockExclusive(&g_processLock);
    const bool handed = AssignProcessToJobObject(h.job, pi.hProcess) && HandOver(pi.dwProcessId, hostFolder);
    const DWORD error = GetLastError();
    if (handed) ResumeThread(pi.hThread);
    CloseHandle(pi.hThread);
    if (!handed) return StartFailed(StartFailure::kSetup, "could not hand the channel to the helper", error);

    // The helper reports that it has opened the channel by counting its main thread.
    for (DWORD waited = 0; h.block->header.helperThreads == 0; waited += 5) {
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
            SetEvent(SpawnEvent());
            return i;
        }
    // Every slot has its thread: share the last one, one call at a time.
    if (InterlockedCompareExchange(&b.slots[kOverflowSlot].state, kClaimed, kFree) == kFree) SetEvent(SpawnEvent());
    return kOverflowSlot;
}

// Tells the helper that the thread owning a slot has ended, so that the
// thread serving it ends too, and frees the slot. A helper that does not
// answer in time is ended: this runs under the loader lock.
void CloseSlot(std::uint32_t index) noexcept {
    Slot& s = g_helper.block->slots[index];
    if (index != 0) {
        if (!RoundTrip(index, kOpClose, kCloseMilliseconds)) {
            TerminateProcess(g_helper.process, 1);
            InterlockedExchange(&g_bound, 0);  // as for a helper that died: every export answers without a driver
            return;
        }
    }
    InterlockedExchange(&s.state, kFree);
}

// The calling thread has ended. Its slot is closed unless a lifecycle call
// runs at this moment: that call tears the helper down with every slot.
void ReleaseThreadSlot() noexcept {
    const std::uintptr_t v = TlsValue();
    if (v == 0) return;
    TlsSetValue(g_tls, nullptr);
    if (!TryAcquireSRWLockShared(&g_lifecycle)) return;
    const std::uint32_t index = static_cast<std::uint32_t>(v & 0xFF) - 1;
    if ((v >> 8) == static_cast<std::uintptr_t>(g_generation) && g_bound != 0 && index != kOverflowSlot) CloseSlot(index);
    ReleaseSRWLockShared(&g_lifecycle);
}

// KEVRA_uninitialize under the lifecycle lock.
void Unbind() noexcept {
    if (g_bound != 0) {
        Lease lease;
        if (lease.slot() != nullptr) lease.Exchange(kOpUninitialize);
    }
    if (g_helper.process != nullptr) DropHelper(false);  // the helper ends after its reply
}

// The helper's account of its initialize, from the block its driver could
// have written over: every count and text is bounded before it is kept.
void TakeRecord(const Header& head) noexcept {
    report::InitializeRecord& r = g_report.record;
    std::memcpy(&r, &head.record, sizeof r);
    if (r.attemptCount > report::kMaxAttempts) r.attemptCount = report::kMaxAttempts;
    if (r.registryCount > report::kMaxRegistryReads) r.registryCount = report::kMaxRegistryReads;
    if (r.stepCount > sizeof r.steps) r.stepCount = sizeof r.steps;
    for (report::LoadAttempt& a : r.attempts) {
        a.asked[report::kPathChars - 1] = L'\0';
        a.file[report::kPathChars - 1] = L'\0';
    }
    for (report::RegistryRead& read : r.registry)
        if (read.length > report::kPathChars) read.length = report::kPathChars;
    g_report.codePage = head.driverCodePage;
    g_report.answered = true;
}

// KEVRA_initialize under the lifecycle lock.
int32_t Bind() noexcept {
    Unbind();
    DropHelper(true);  // a helper that died or was never bound
    InterlockedIncrement(&g_generation);
    g_report = StartReport{};
    g_report.ran = true;
    if (!StartHelper()) {
        DropHelper(true);
        return 0;
    }
    // The host's live blocks go first, while the helper's address space holds
    // no more than it did when the last helper mapped them.
    g_report.voidBlocks = PlaceBlocksInNewHelper();
    InterlockedExchange(&g_bound, 1);
    int32_t result = 0;
    bool answered = false;
    {
        Lease lease;
        answered = lease.slot() != nullptr && lease.Exchange(kOpInitialize);
        if (answered) result = lease.slot()->result;
    }
    if (g_helper.block != nullptr) {
        CopyPath(g_report.boundDriver, g_helper.block->header.boundDriver, kPathChars);
        if (answered) TakeRecord(g_helper.block->header);
    }
    if (result != 1) DropHelper(false);  // the helper ends by itself after a failed binding
    return result == 1 ? 1 : 0;
}

}  // namespace

bool Bound() noexcept { return g_bound != 0; }
HANDLE HelperProcess() noexcept { return g_helper.process; }
std::uint32_t Generation() noexcept { return static_cast<std::uint32_t>(g_generation); }

const StartReport& LastStart() noexcept { return g_report; }

void SetDriverFile(const wchar_t* absolutePath) noexcept {
    AcquireSRWLockExclusive(&g_fileLock);
    CopyPath(g_driverFile, absolutePath != nullptr ? absolutePath : L"", kPathChars);
    ReleaseSRWLockExclusive(&g_fileLock);
}

BlocksLock::BlocksLock() noexcept { AcquireSRWLockShared(&g_lifecycle); }
BlocksLock::~BlocksLock() { ReleaseSRWLockShared(&g_lifecycle); }

Slot* FirstSlot() noexcept { return g_helper.block != nullptr ? &g_helper.block->slots[0] : nullptr; }
bool ExchangeFirst(std::uint32_t op) noexcept { return g_helper.block != nullptr && RoundTrip(0, op); }

Lease::Lease() noexcept {
    if (g_bound == 0) return;
    Block& b = *g_helper.block;
    std::uintptr_t v = TlsValue();
    if (v == 0 || (v >> 8) != static_cast<std::uintptr_t>(g_generation)) {
        v = static_cast<std::uintptr_t>(g_generation) << 8 | (ClaimSlot(b) + 1);
        TlsSetValue(g_tls, reinterpret_cast<void*>(v));
    }
    index_ = static_cast<std::uint32_t>(v & 0xFF) - 1;
    shared_ = index_ == kOverflowSlot;
    if (shared_) EnterCriticalSection(&g_overflowLock);
    slot_ = &b.slots[index_];
}

Lease::~Lease() {
    if (shared_) LeaveCriticalSection(&g_overflowLock);
}

bool Lease::Exchange(std::uint32_t op) noexcept {
    if (RoundTrip(index_, op)) return true;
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
    LifecycleLock lock;
    return Bind();
}

extern "C" void KEVRA_CALL KEVRA_uninitialize(void) {
    LifecycleLock lock;
    Unbind();
}

// Ends a helper that still runs, as if it had died: every call waiting in it
// sees its end and returns its value without a driver, and the next
// KEVRA_initialize or KEVRA_uninitialize releases what is left of it. Takes
// no lifecycle lock, so that it also ends a KEVRA_initialize or
// KEVRA_uninitialize that waits in the driver.
extern "C" int32_t KEVRA_CALL KEVRAD2C_AbortDriver(void) {
    AcquireSRWLockShared(&g_processLock);
    const HANDLE process = g_helper.process;
    const bool ended = process != nullptr && WaitForSingleObject(process, 0) == WAIT_TIMEOUT &&
                       TerminateProcess(process, 1) != 0;
    if (ended) {
        InterlockedExchange(&g_bound, 0);
        WaitForSingleObject(process, kEndMilliseconds);
    }
    ReleaseSRWLockShared(&g_processLock);
    return ended ? 1 : 0;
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
    // end the job ends the helper with the host.
    if (!processEnds) {
        LifecycleLock lock;
        if (g_helper.process != nullptr) DropHelper(true);
    }
    TlsFree(g_tls);
    DeleteCriticalSection(&g_overflowLock);
}

}  // namespace kevra::remote
