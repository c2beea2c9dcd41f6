// kevrad2c-helper32.exe: the 32-bit process that serves a 64-bit host's
// calls. The 64-bit kevrad2c.dll starts it suspended, in a job that ends it
// with the host, and duplicates the channel's handles into it before it runs;
// it inherits none. It binds the driver as a 32-bit adapter in the host's
// place would, calls the 32-bit exports (built into it) for each request, and
// ends when the host unbinds or when binding fails. Everything it reads from
// the channel is checked before it is used: an unknown operation is refused.
// The handle values it waits on and sets are read from the block once, before
// the driver is loaded, so that a driver that writes over the block cannot
// turn them to other handles.
#include <windows.h>

#include <cstring>
#include <cwchar>
#include <tuple>
#include <type_traits>
#include <utility>

#include "binding/binding.h"
#include "helper/shared_blocks.h"
#include "protocol/marshal.h"

namespace {

using namespace kevra;
using namespace kevra::protocol;

Block* g_block = nullptr;
HANDLE g_spawnEvent = nullptr;
HANDLE g_requestEvents[kSlots] = {};
HANDLE g_replyEvents[kSlots] = {};

// What a request makes the serving thread do after its reply.
enum class After { Continue, EndThread, EndProcess };

DWORD WINAPI ServeSlot(void* index);

// Starts a thread for every slot a host thread has claimed since.
void StartClaimedSlots() noexcept {
    for (std::uint32_t i = 1; i < kSlots; ++i) {
        if (InterlockedCompareExchange(&g_block->slots[i].state, kServed, kClaimed) != kClaimed) continue;
        HANDLE t = CreateThread(nullptr, 0, ServeSlot, reinterpret_cast<void*>(static_cast<std::uintptr_t>(i)), 0, nullptr);
        if (t == nullptr) ExitProcess(4);  // the host thread would wait for ever; it sees this process end instead
        CloseHandle(t);
    }
}

// Waits for the next request on a slot; meanwhile starts threads for newly
// claimed slots. (The host's end ends this process through its job.)
void AwaitRequest(std::uint32_t index, LONG seq) noexcept {
    Slot& s = g_block->slots[index];
    if (SpinFor(&s.request, seq)) return;
    const HANDLE handles[2] = {g_requestEvents[index], g_spawnEvent};
    for (;;) {
        InterlockedExchange(&s.serverBlocked, 1);
        if (s.request == seq) break;
        const DWORD r = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
        if (r == WAIT_FAILED) ExitProcess(0);
        if (r == WAIT_OBJECT_0 + 1) StartClaimedSlots();
        if (s.request == seq) break;
    }
    InterlockedExchange(&s.serverBlocked, 0);
}

// One entry's call: its arguments rebuilt from the slot, the 32-bit export
// called, its outputs and result put back. The arguments are found in order
// (a braced list is evaluated from left to right).
template <class... K, class R, class... P, std::size_t... I>
void CallWith(Slot& s, R (*fn)(P...), std::index_sequence<I...>) noexcept {
    static_assert(sizeof...(K) == sizeof...(P));
    [[maybe_unused]] Reader arguments{s.arguments};
    std::tuple<typename Wire<K>::Local...> locals{Wire<K>::Skip(arguments)...};
    if constexpr (std::is_void_v<R>) {
        fn(std::get<I>(locals).Get()...);
        s.result = 0;
    } else {
        s.result = fn(std::get<I>(locals).Get()...);
    }
    [[maybe_unused]] Writer results{s.results};
    (std::get<I>(locals).Finish(results), ...);
}
// Tag only carries the leading comma of the row's kind list.
template <class Tag, class... K, class R, class... P>
void Serve(Slot& s, R (*fn)(P...)) noexcept {
    CallWith<K...>(s, fn, std::index_sequence_for<K...>{});
}

// KEVRA_configurePad whose first text ended in the route suffix: the text
// (at most 255 characters) gets the suffix back, so the 32-bit export takes
// the same route with the same text.
void ServeConfigurePadRoute(Slot& s) noexcept {
    Reader arguments{s.arguments};
    const std::uint8_t* first = Wire<kinds::Str>::Skip(arguments);
    char text[kLocalText];
    const std::size_t n = first[1];
    std::memcpy(text, first + 2, n);
    std::memcpy(text + n, kCheckConnectedPadSuffix, sizeof kCheckConnectedPadSuffix);
    int32_t numbers[3];
    for (int32_t& v : numbers) v = LoadI32(Wire<kinds::I32>::Skip(arguments));
    Wire<kinds::StrIO>::Local io(Wire<kinds::StrIO>::Skip(arguments));
    s.result = KEVRA_configurePad(text, numbers[0], numbers[1], numbers[2], io.Get());
    Writer results{s.results};
    io.Finish(results);
}

// Handler addresses from a 64-bit host mean nothing here: refused like unknown operations.
#define KEVRA_SERVE_ROW(idx, entry, name, result, nodrv, shape, kinds) \
    case (idx) - 1: Serve<void KEVRA_KINDS kinds>(s, &KEVRA_##name); return true;
#define KEVRA_REFUSE_ROW(...)
#define KEVRA_FAMILY_CONNECTION KEVRA_SERVE_ROW
#define KEVRA_FAMILY_CAPTURE KEVRA_SERVE_ROW
#define KEVRA_FAMILY_EVENTS KEVRA_REFUSE_ROW
#define KEVRA_FAMILY_DISPLAY KEVRA_SERVE_ROW
#define KEVRA_FAMILY_SECURITY KEVRA_SERVE_ROW
#define KEVRA_FAMILY_SETTINGS KEVRA_SERVE_ROW
#define KEVRA_FAMILY_SCRIPTS KEVRA_SERVE_ROW
#define KEVRA_FAMILY_OBJECTS KEVRA_SERVE_ROW
#define KEVRA_FAMILY_LIFECYCLE KEVRA_SERVE_ROW

// Runs the entry's export for an operation number; false when there is none.
bool ServeEntry(Slot& s, std::uint32_t op) noexcept {
    switch (op) {
#include "bridge/family.inc"
    default: return false;
    }
}

After Dispatch(Slot& s) noexcept {
    const std::uint32_t op = s.op;
    s.result = 0;
    switch (op) {
    case kOpInitialize: {
        s.result = KEVRA_initialize();
        std::memcpy(g_block->header.driverPath, g_driverPath, kPathBytes);
        // The account of it, and the code page texts reach the driver in, go back with the reply.
        LastRecord(g_block->header.record);
        g_block->header.driverCodePage = GetACP();
        if (g_hDriver == nullptr || GetModuleFileNameW(g_hDriver, g_block->header.boundDriver, kPathChars) >= kPathChars)
            g_block->header.boundDriver[0] = L'\0';
        return s.result == 1 ? After::Continue : After::EndProcess;
    }
    case kOpUninitialize:
        KEVRA_uninitialize();
        std::memcpy(g_block->header.driverPath, g_driverPath, kPathBytes);
        return After::EndProcess;
    case kOpPing: return After::Continue;
    case kOpClose: return After::EndThread;
    case kOpConfigurePadRoute: ServeConfigurePadRoute(s); return After::Continue;
    default:
        if (!ServeEntry(s, op) && !helper::ServeBlockRequest(s, op)) s.result = 0;  // refused: no export is called
        return After::Continue;
    }
}

// Serves one slot until its host thread ends (or the process ends).
DWORD ServeLoop(std::uint32_t index) noexcept {
    Slot& s = g_block->slots[index];
    for (;;) {
        const LONG seq = s.reply + 1;
        AwaitRequest(index, seq);
        const After after = Dispatch(s);
        PostSequence(&s.reply, seq, &s.clientBlocked, g_replyEvents[index]);
        if (after == After::EndProcess) ExitProcess(0);
        if (after == After::EndThread && index != 0) {
            InterlockedDecrement(&g_block->header.helperThreads);
            return 0;
        }
    }
}

DWORD WINAPI ServeSlot(void* index) {
    InterlockedIncrement(&g_block->header.helperThreads);
    return ServeLoop(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(index)));
}

// The block, if a handle maps one made for this process, checked before anything is read from it.
Block* MapBlock(HANDLE h) noexcept {
    void* view = MapViewOfFile(h, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(Block));
    if (view == nullptr) return nullptr;
    MEMORY_BASIC_INFORMATION info;
    Block* b = static_cast<Block*>(view);
    const Header& head = b->header;
    if (VirtualQuery(view, &info, sizeof info) != 0 && info.RegionSize >= sizeof(Block) && head.magic == kMagic &&
        head.version == kVersion && head.slotCount == kSlots && head.size == sizeof(Block) &&
        head.helperProcessId == GetCurrentProcessId() && std::wmemchr(head.hostFolder, L'\0', kPathChars) != nullptr &&
        std::memchr(head.driverPath, '\0', kPathBytes) != nullptr &&
        std::wmemchr(head.driverFile, L'\0', kPathChars) != nullptr)
        return b;
    UnmapViewOfFile(view);
    return nullptr;
}

// The channel: the host duplicated its memory into this process before it
// ran, so one of the few handles this process holds maps it. Each is tried.
Block* OpenChannel() noexcept {
    for (std::uintptr_t value = 4; value < 0x10000; value += 4) {
        const HANDLE h = reinterpret_cast<HANDLE>(value);
        DWORD flags;
        if (!GetHandleInformation(h, &flags)) continue;
        if (Block* b = MapBlock(h)) return b;
    }
    return nullptr;
}

// The driver is looked for as a 32-bit adapter beside the host program would
// look: the host's folder (after this program's own, which the system puts
// first), the system folders, the host's current folder (which becomes this
// process's), then PATH. All of them are UTF-16 here, whatever their names.
void SearchLikeTheHost(const Header& h) noexcept {
    SetDllDirectoryW(h.hostFolder);
    // SetDllDirectory drops the current folder from the search; it comes back at the head of PATH.
    wchar_t cwd[MAX_PATH];
    const DWORD n = GetCurrentDirectoryW(MAX_PATH, cwd);
    if (n == 0 || n >= MAX_PATH) return;
    constexpr DWORD kRoom = 32768;
    static wchar_t path[kRoom];
    const DWORD old = GetEnvironmentVariableW(L"PATH", path + n + 1, kRoom - n - 1);
    std::wmemcpy(path, cwd, n);
    path[n] = L';';
    if (old == 0 || old >= kRoom - n - 1) path[n] = L'\0';
    SetEnvironmentVariableW(L"PATH", path);
}

}  // namespace

int main() {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    g_block = OpenChannel();
    if (g_block == nullptr) return 2;
    Header& h = g_block->header;
    g_spawnEvent = AsHandle(h.spawnEvent);
    for (std::uint32_t i = 0; i < kSlots; ++i) {
        g_requestEvents[i] = AsHandle(g_block->slots[i].requestEvent);
        g_replyEvents[i] = AsHandle(g_block->slots[i].replyEvent);
    }
    SearchLikeTheHost(h);
    // The driver path an earlier helper was left with (after a registry lookup) is tried first again.
    if (h.driverPath[0] != '\0') std::memcpy(g_driverPath, h.driverPath, kPathBytes);
    // A file the host named is loaded instead of any search.
    SetDriverFile(h.driverFile);
    InterlockedIncrement(&h.helperThreads);  // the channel is open
    return static_cast<int>(ServeLoop(0));
}
