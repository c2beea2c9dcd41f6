// The helper's side of the channel treats what it reads as untrusted: a
// request for an operation it does not know, or for a handler registration
// (whose address means nothing in the helper), is refused without any call
// of the driver, and the helper goes on serving. So are shared-block requests
// it cannot honour: a handle it cannot map, a section of another size than
// stated, a block past its limit, an address that is none of its views, a
// read into memory that is no block of its. The host's side takes no handle
// from the shared block: the values there are the helper's, and a driver may
// overwrite them. Linked with the 64-bit exports and channel directly, so
// that it can post raw requests and reach the block.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "binding/entry_list.h"
#include "common/check.h"
#include "common/places.h"
#include "kevrad2c.h"
#include "protocol/channel.h"
#include "protocol/shared_blocks.h"
#include "remote/session.h"
#include "win64/hook_shared.h"

using namespace kevra::protocol;

namespace {

// One raw block request; the helper's result (or -1 when it did not answer).
std::int32_t Ask(BlockOp op, const AddressRequest& r) {
    kevra::remote::Lease lease;
    lease.slot()->result = 12345;
    PutRequest(*lease.slot(), r);
    return lease.Exchange(op) ? lease.slot()->result : -1;
}

// A handle of this process duplicated into the helper; its value there.
std::uint32_t IntoHelper(HANDLE h) {
    HANDLE there = nullptr;
    DuplicateHandle(GetCurrentProcess(), h, kevra::remote::HelperProcess(), &there, 0, FALSE, DUPLICATE_SAME_ACCESS);
    return HandleValue(there);
}

void TestBlockRequestsRefused() {
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    HANDLE page = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, nullptr);
    HANDLE twoPages = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 8192, nullptr);
    const std::uint32_t eventThere = IntoHelper(event), pageThere = IntoHelper(page), twoPagesThere = IntoHelper(twoPages);
    struct Case {
        const char* what;
        AddressRequest request;
    } refused[] = {
        {"a handle value the helper does not have", {0x7FFC, 4096, 0}},
        {"an event's handle", {eventThere, 16, 0}},
        {"a section larger than stated", {twoPagesThere, 100, 0}},
        {"a section smaller than stated", {pageThere, 4097, 0}},
        {"size 0", {pageThere, 0, 0}},
    };
    for (const Case& c : refused) OK(Ask(kOpMapBlock, c.request) == 0, "map %s: refused", c.what);

    // The limit: 1,024 views, then refusal; each unmapped once, then never again.
    std::uint32_t views[1024];
    std::size_t mapped = 0;
    for (std::uint32_t& v : views) {
        v = static_cast<std::uint32_t>(Ask(kOpMapBlock, {pageThere, 4096, 0}));
        mapped += v != 0;
    }
    OK(mapped == 1024 && Ask(kOpMapBlock, {pageThere, 4096, 0}) == 0, "%zu blocks mapped, the next refused", mapped);
    // A read into a block must lie wholly inside it.
    static const char kText[] = "not the helper's";
    const std::uint32_t anywhere = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(kText));
    OK(Ask(kOpReadInto, {views[0], 16, views[0] + 4090}) == 0, "a read running past a block's end: refused");
    OK(Ask(kOpReadInto, {views[0], 16, anywhere}) == 0, "a read into memory that is no block: refused");
    OK(Ask(kOpReadInto, {views[0], 16, views[0] + 16}) == 16, "a read inside a block is served");
    std::size_t unmapped = 0;
    for (std::uint32_t v : views) unmapped += Ask(kOpUnmapBlock, {v, 0, 0}) == 1;
    OK(unmapped == 1024 && Ask(kOpUnmapBlock, {views[0], 0, 0}) == 0 && Ask(kOpUnmapBlock, {anywhere, 0, 0}) == 0,
       "each view unmapped once (%zu); an unmapped view and an address that is no view: refused", unmapped);
    for (std::uint32_t v : {eventThere, pageThere, twoPagesThere})
        DuplicateHandle(kevra::remote::HelperProcess(), AsHandle(v), nullptr, nullptr, 0, FALSE, DUPLICATE_CLOSE_SOURCE);
    CloseHandle(event);
    CloseHandle(page);
    CloseHandle(twoPages);
}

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
    hook::Shared* shared = hook::CreateShared("kevra-channel-tests", places::ExeDir() + "\\kevra_standin_hook.dll");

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
    TestBlockRequestsRefused();
    OK(shared->count == 0, "no block request reached the driver (%ld calls)", shared->count);
    shared->count = 0;
    OK(KEVRA_getOEMType() == 7 && shared->count == 1, "after refusals the helper serves calls as before");
    TestHandlesInTheBlock(*shared);
    KEVRA_uninitialize();
    return check::Summary("channel_tests");
}
