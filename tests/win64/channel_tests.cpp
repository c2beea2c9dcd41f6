// The helper's side of the channel treats what it reads as untrusted: a
// request for an operation it does not know, or for a handler registration
// (whose address means nothing in the helper), is refused without any call
// of the driver, and the helper goes on serving. The host's side takes no
// handle from the shared block: the values there are the helper's, and a
// driver may overwrite them. Linked with the 64-bit exports and channel
// directly, so that it can post raw requests and reach the block.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "binding/entry_list.h"
#include "common/check.h"
#include "kevrad2c.h"
#include "protocol/channel.h"
#include "remote/session.h"
#include "win64/hook_shared.h"

using namespace kevra::protocol;

namespace {

// A second host thread: its first call claims a slot (the helper starts a
// thread for it), and its end closes that slot.
DWORD WINAPI CallAndEnd(void* result) {
    *static_cast<std::int32_t*>(result) = KEVRA_getOEMType();
    kevra::remote::ThreadEnds();  // what the DLL's thread-detach notification does
    return 0;
}

// Every event value in the block overwritten with the value of one of two
// events watched here: one that must never be set, one (already set, auto-reset)
// that a wait would consume. Calls with both sides blocking on their events,
// a new thread's slot and its close then run as before, and neither event is touched.
void TestHandlesInTheBlock(hook::Shared& shared) {
    HANDLE neverSet = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE neverWaited = CreateEventA(nullptr, FALSE, TRUE, nullptr);
    kevra::protocol::Slot* first;
    {
        kevra::remote::Lease lease;
        first = lease.slot();
    }
    // The main thread's slot is the first one: the block begins before it.
    auto* block = reinterpret_cast<Block*>(reinterpret_cast<char*>(first) - offsetof(Block, slots));
    block->header.spawnEvent = HandleValue(neverSet);
    for (Slot& s : block->slots) {
        s.requestEvent = HandleValue(neverSet);
        s.replyEvent = HandleValue(neverWaited);
    }
    shared.script.action = hook::kDelay;
    shared.script.actionEntry = static_cast<std::uint32_t>(kevra::EntryPosition("GetOEMType") + 1);
    shared.delayMilliseconds = 100;  // the host blocks on its reply
    std::int32_t results[2] = {};
    for (int i = 0; i < 3; ++i) {
        Sleep(100);  // the helper blocks on its request
        results[0] += KEVRA_getOEMType();
    }
    HANDLE t = CreateThread(nullptr, 0, CallAndEnd, &results[1], 0, nullptr);
    OK(WaitForSingleObject(t, 30000) == WAIT_OBJECT_0, "a second thread's call and end return");
    CloseHandle(t);
    OK(results[0] == 21 && results[1] == 7, "calls with the block's event values overwritten return 7 each (%d for three, %d)",
       results[0], results[1]);
    OK(WaitForSingleObject(neverSet, 0) == WAIT_TIMEOUT, "the host never sets an event named by the block");
    OK(WaitForSingleObject(neverWaited, 0) == WAIT_OBJECT_0, "the host never waits on an event named by the block");
    shared.script.action = hook::kNone;
    CloseHandle(neverSet);
    CloseHandle(neverWaited);
}

}  // namespace

int main() {
    setvbuf(stdout, nullptr, _IONBF, 0);
    char name[64];
    std::snprintf(name, sizeof name, "kevra-channel-tests-%lu", GetCurrentProcessId());
    HANDLE m = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(hook::Shared), name);
    auto* shared = static_cast<hook::Shared*>(MapViewOfFile(m, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(hook::Shared)));
    SetEnvironmentVariableA(hook::kMappingVariable, name);
    char dll[MAX_PATH];
    GetModuleFileNameA(nullptr, dll, MAX_PATH);
    std::strcpy(std::strrchr(dll, '\\') + 1, "kevra_standin_hook.dll");
    SetEnvironmentVariableA(hook::kDllVariable, dll);

    kevra::remote::Attach(nullptr);
    OK(KEVRA_initialize() == 1, "the helper binds the stand-in");
    struct Case {
        const char* what;
        std::uint32_t op;
    };
    const Case refused[] = {
        {"an operation number past the entries", static_cast<std::uint32_t>(kevra::kEntryCount)},
        {"an unknown operation", 0xFFFFFFFFu},
        {"a handler registration", static_cast<std::uint32_t>(kevra::EntryPosition("RegisterBigButtonHandler"))},
    };
    for (const Case& c : refused) {
        shared->count = 0;
        shared->script.eax = 7;
        kevra::remote::Lease lease;
        lease.slot()->result = 12345;
        std::memset(lease.slot()->arguments, 0x7F, 16);  // what a number or text would be
        OK(lease.Exchange(c.op), "%s: the helper answers", c.what);
        OK(lease.slot()->result == 0 && shared->count == 0, "%s: refused (result %d, %ld driver calls)", c.what,
           lease.slot()->result, shared->count);
    }
    shared->count = 0;
    OK(KEVRA_getOEMType() == 7 && shared->count == 1, "after refusals the helper serves calls as before");
    TestHandlesInTheBlock(*shared);
    KEVRA_uninitialize();
    return check::Summary("channel_tests");
}
