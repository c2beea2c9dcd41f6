// The helper's side of the channel treats what it reads as untrusted: a
// request for an operation it does not know, or for a handler registration
// (whose address means nothing in the helper), is refused without any call
// of the driver, and the helper goes on serving. So are shared-block requests
// it cannot honour: a handle it cannot map, a section of another size than
// stated, a block past its limit, an address that is none of its views, a
// read into memory that is no temporary block of its. A block that cannot be
// placed at its old address is void, and no block is mapped over its range
// until the host lets it go. The host's side takes no handle
// from the shared block: the values there are the helper's, and a driver may
// overwrite them. Linked with the 64-bit exports and channel directly, so
// that it can post raw requests and reach the block.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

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

    OK(Ask(kOpMapBlock, {pageThere, 4096, 7}) == 0, "map as a kind of block that does not exist: refused");

    // The limits: 1,024 of the host's blocks and 16 temporary ones, each of
    // its own, then refusal; each unmapped once, then never again.
    std::uint32_t views[1024], temporary[16];
    std::size_t mapped = 0, mappedTemporary = 0;
    for (std::uint32_t& v : views) mapped += (v = static_cast<std::uint32_t>(Ask(kOpMapBlock, {pageThere, 4096, kHostBlock}))) != 0;
    for (std::uint32_t& v : temporary)
        mappedTemporary += (v = static_cast<std::uint32_t>(Ask(kOpMapBlock, {pageThere, 4096, kTemporaryBlock}))) != 0;
    OK(mapped == 1024 && Ask(kOpMapBlock, {pageThere, 4096, kHostBlock}) == 0, "%zu blocks mapped, the next refused", mapped);
    OK(mappedTemporary == 16 && Ask(kOpMapBlock, {pageThere, 4096, kTemporaryBlock}) == 0,
       "beside them %zu temporary blocks mapped, the next refused", mappedTemporary);
    // A read goes only into a temporary block, wholly inside it.
    static const char kText[] = "not the helper's";
    const std::uint32_t anywhere = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(kText));
    OK(Ask(kOpReadInto, {views[0], 16, temporary[0] + 4090}) == 0, "a read running past a temporary block's end: refused");
    OK(Ask(kOpReadInto, {views[0], 16, anywhere}) == 0, "a read into memory that is no block: refused");
    OK(Ask(kOpReadInto, {views[0], 16, views[1] + 16}) == 0, "a read into one of the host's blocks: refused");
    OK(Ask(kOpReadInto, {views[0], 16, temporary[0] + 16}) == 16, "a read inside a temporary block is served");
    std::size_t unmapped = 0;
    for (std::uint32_t v : views) unmapped += Ask(kOpUnmapBlock, {v, 0, 0}) == 1;
    for (std::uint32_t v : temporary) unmapped += Ask(kOpUnmapBlock, {v, 0, 0}) == 1;
    OK(unmapped == 1040 && Ask(kOpUnmapBlock, {views[0], 0, 0}) == 0 && Ask(kOpUnmapBlock, {anywhere, 0, 0}) == 0,
       "each view unmapped once (%zu); an unmapped view and an address that is no view: refused", unmapped);
    for (std::uint32_t v : {eventThere, pageThere, twoPagesThere})
        DuplicateHandle(kevra::remote::HelperProcess(), AsHandle(v), nullptr, nullptr, 0, FALSE, DUPLICATE_CLOSE_SOURCE);
    CloseHandle(event);
    CloseHandle(page);
    CloseHandle(twoPages);
}

// Places blocks as a new helper is told to; the results, or an empty list when the helper refused.
std::string Place(const PlaceList& list) {
    kevra::remote::Lease lease;
    std::memcpy(lease.slot()->arguments, &list, sizeof list);
    if (!lease.Exchange(kOpPlaceBlocks) || lease.slot()->result != static_cast<std::int32_t>(list.count)) return "";
    return std::string(reinterpret_cast<const char*>(lease.slot()->results), list.count);
}

// A block placed at its old address where that is free is mapped there; one
// whose range is taken (a collision planted by a view mapped there first), or
// that comes without a section, is void: no block is mapped over its range,
// even once the range is free, until the host lets it go.
void TestPlacedBlocks() {
    HANDLE section = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, nullptr);
    auto* here = static_cast<char*>(MapViewOfFile(section, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    std::strcpy(here, "placed at its old address");
    const std::uint32_t there = IntoHelper(section);
    const std::uint32_t taken = static_cast<std::uint32_t>(Ask(kOpMapBlock, {there, 4096, kHostBlock}));
    const std::uint32_t freed = static_cast<std::uint32_t>(Ask(kOpMapBlock, {there, 4096, kHostBlock}));
    OK(taken != 0 && freed != 0 && Ask(kOpUnmapBlock, {freed, 0, 0}) == 1, "two views mapped (0x%08X, 0x%08X), the second unmapped again",
       taken, freed);
    PlaceList list{};
    list.count = 3;
    list.entries[0] = PlaceEntry{there, 4096, freed};  // free again: mapped there
    list.entries[1] = PlaceEntry{there, 4096, taken};  // taken by a view: void
    list.entries[2] = PlaceEntry{0, 4096, 0x00100000};  // void already
    const std::string placed = Place(list);
    OK(placed == std::string("\1\0\0", 3), "placed: at a free address mapped, at a taken one void, without a section void");
    {
        kevra::remote::Lease lease;
        PutRequest(*lease.slot(), AddressRequest{freed, 64, 0});
        OK(lease.Exchange(kOpReadText) && std::strcmp(reinterpret_cast<const char*>(lease.slot()->results), here) == 0,
           "the block placed at 0x%08X holds the section's bytes", freed);
    }
    // The taken range comes free: a new block still never lands on the void one.
    OK(Ask(kOpUnmapBlock, {taken, 0, 0}) == 1, "the view that took the range is unmapped");
    std::uint32_t fresh[8];
    bool apart = true;
    for (std::uint32_t& f : fresh) {
        f = static_cast<std::uint32_t>(Ask(kOpMapBlock, {there, 4096, kHostBlock}));
        apart &= f != 0 && (f + 4096 <= taken || f >= taken + 4096);
    }
    OK(apart, "new blocks (the first at 0x%08X) never meet the void block's range at 0x%08X", fresh[0], taken);
    OK(Ask(kOpUnmapBlock, {taken, 0, 0}) == 1 && Ask(kOpUnmapBlock, {taken, 0, 0}) == 0,
       "the host lets the void block's range go once; a second time is refused");
    std::uint32_t after = static_cast<std::uint32_t>(Ask(kOpMapBlock, {there, 4096, kHostBlock}));
    OK(after != 0, "a block is mapped after the range went (at 0x%08X)", after);
    for (std::uint32_t f : fresh) Ask(kOpUnmapBlock, {f, 0, 0});
    Ask(kOpUnmapBlock, {after, 0, 0});
    Ask(kOpUnmapBlock, {freed, 0, 0});
    Ask(kOpUnmapBlock, {0x00100000, 0, 0});
    list.count = kPlaceMost + 1;
    OK(Place(list).empty(), "a list longer than a request holds: refused");
    DuplicateHandle(kevra::remote::HelperProcess(), AsHandle(there), nullptr, nullptr, 0, FALSE, DUPLICATE_CLOSE_SOURCE);
    UnmapViewOfFile(here);
    CloseHandle(section);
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
    TestPlacedBlocks();
    OK(shared->count == 0, "no block request reached the driver (%ld calls)", shared->count);
    shared->count = 0;
    OK(KEVRA_getOEMType() == 7 && shared->count == 1, "after refusals the helper serves calls as before");
    TestHandlesInTheBlock(*shared);
    KEVRA_uninitialize();
    return check::Summary("channel_tests");
}
