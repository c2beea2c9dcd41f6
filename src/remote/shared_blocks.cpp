// The adapter's own functions in the 64-bit build. A shared block is a
// section made here without inheritance and mapped here; a handle to it is
// duplicated into the helper, which maps it too and answers with its view's
// address: the block's driver address. The duplicate is closed again once
// the helper has answered (its view keeps the section); this side keeps its
// own handle of the section while the block lives, so that each new helper
// maps the block again at the same driver address. Reads of the driver's
// memory are served by the helper, in slot-sized pieces, or for large reads
// through a temporary block, which takes no place of the host's.
#include "remote/shared_blocks.h"

#include <windows.h>

#include <cstdint>
#include <cstring>

#include "blocks/block_table.h"
#include "kevrad2c.h"
#include "protocol/shared_blocks.h"
#include "remote/session.h"

namespace kevra::remote {

namespace {

using namespace protocol;

blocks::Table<blocks::kLive> g_blocks;
blocks::Table<blocks::kTemporary> g_temporary;

// Reads at least this large go through a temporary block instead of the
// slot: making and dropping a block costs about a millisecond or more (the
// helper maps and unmaps a view), what some hundred kilobytes cost in
// slot-sized pieces; the crossing measured between 128 KB (on a loaded
// machine) and 400 KB (on a quiet one) (tools/bench.sh, block_bench64).
inline constexpr std::int32_t kReadThroughBlock = 256 * 1024;

// Sends one request; the helper's result, or nothing when no helper answers.
struct Answer {
    bool answered;
    std::int32_t result;
};
Answer Ask(BlockOp op, const AddressRequest& r, void* results = nullptr, std::size_t bytes = 0) noexcept {
    if (!Bound()) return {false, 0};
    Lease lease;
    Slot* s = lease.slot();
    if (s == nullptr) return {false, 0};
    PutRequest(*s, r);
    if (!lease.Exchange(op)) return {false, 0};
    const std::int32_t result = s->result;
    if (results != nullptr && result > 0) std::memcpy(results, s->results, static_cast<std::size_t>(result) < bytes ? result : bytes);
    return {true, result};
}

// Closes a handle this side duplicated into the helper.
void CloseInHelper(HANDLE inHelper) noexcept {
    if (inHelper != nullptr) DuplicateHandle(HelperProcess(), inHelper, nullptr, nullptr, 0, FALSE, DUPLICATE_CLOSE_SOURCE);
}
HANDLE GiveSection(HANDLE section) noexcept {
    HANDLE inHelper = nullptr;
    const HANDLE helper = HelperProcess();
    if (helper == nullptr ||
        !DuplicateHandle(GetCurrentProcess(), section, helper, &inHelper, FILE_MAP_READ | FILE_MAP_WRITE, FALSE, 0))
        return nullptr;
    return inHelper;
}

// Maps a new block of `size` bytes here and in the helper, in the table of
// its kind; null when either refuses. Under BlocksLock.
template <class T>
void* MakeBlock(T& table, BlockKind kind, std::int32_t size, std::uint32_t& driverAddress) noexcept {
    driverAddress = 0;
    std::size_t place;
    if (!table.Reserve(place)) return nullptr;
    HANDLE section = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, static_cast<DWORD>(size), nullptr);
    void* view = section != nullptr ? MapViewOfFile(section, FILE_MAP_ALL_ACCESS, 0, 0, 0) : nullptr;
    if (HANDLE inHelper = view != nullptr ? GiveSection(section) : nullptr) {
        const Answer a = Ask(kOpMapBlock, {HandleValue(inHelper), static_cast<std::uint32_t>(size), kind});
        if (a.answered) driverAddress = static_cast<std::uint32_t>(a.result);
        CloseInHelper(inHelper);
    }
    // A temporary block is never mapped into another helper: its section goes now.
    if (section != nullptr && (driverAddress == 0 || kind == kTemporaryBlock)) CloseHandle(section);
    if (driverAddress == 0) {
        if (view != nullptr) UnmapViewOfFile(view);
        table.Cancel(place);
        return nullptr;
    }
    blocks::Block b;
    b.pointer = b.allocation = view;
    b.section = kind == kHostBlock ? section : nullptr;
    b.driverAddress = driverAddress;
    b.size = static_cast<std::uint32_t>(size);
    b.helper = Generation();
    table.Commit(place, b);
    return view;
}

// Unmaps a block in the helper that maps it (or lets go of its range there,
// for a void one), if that helper still runs; then here. Under BlocksLock.
void DropBlock(const blocks::Block& b) noexcept {
    if (b.helper == Generation()) Ask(kOpUnmapBlock, {b.driverAddress, 0, 0});
    UnmapViewOfFile(b.pointer);
    if (b.section != nullptr) CloseHandle(b.section);
}

// A large read: the helper copies into a temporary block, read from here.
// -1 when no temporary block can be had.
std::int32_t ReadThroughBlock(std::uint32_t from, void* dest, std::int32_t size) noexcept {
    BlocksLock lock;
    std::uint32_t target;
    void* view = MakeBlock(g_temporary, kTemporaryBlock, size, target);
    if (view == nullptr) return -1;
    const Answer a = Ask(kOpReadInto, {from, static_cast<std::uint32_t>(size), target});
    const std::int32_t n = a.answered && a.result > 0 && a.result <= size ? a.result : 0;
    std::memcpy(dest, view, static_cast<std::size_t>(n));
    blocks::Block b;
    if (g_temporary.Remove(view, b)) DropBlock(b);
    return a.answered ? n : -1;
}

// Reads up to `most` bytes at `from` into out, in slot-sized pieces, until a
// piece comes back short. Each request names its piece's size and `room`
// more (a text's NUL), within the slot. The bytes copied, or -1 when no helper
// answers the first piece.
std::int32_t ReadInPieces(BlockOp op, std::uint32_t from, unsigned char* out, std::int32_t most, std::int32_t room) noexcept {
    const std::int32_t pieceMost = static_cast<std::int32_t>(kResultBytes) - room;
    std::int32_t copied = 0;
    while (copied < most) {
        const std::int32_t piece = most - copied < pieceMost ? most - copied : pieceMost;
        const Answer a = Ask(op, {from + static_cast<std::uint32_t>(copied), static_cast<std::uint32_t>(piece + room), 0},
                             out + copied, static_cast<std::size_t>(piece));
        if (!a.answered && copied == 0) return -1;
        const std::int32_t n = a.answered && a.result > 0 && a.result <= piece ? a.result : 0;
        copied += n;
        if (n < piece) break;
    }
    return copied;
}

// One batch of live blocks for a new helper: their sections duplicated into
// it, placed at their driver addresses, the duplicates closed again.
struct Batch {
    PlaceList list{};
    blocks::Block* blocks[kPlaceMost] = {};

    void Add(blocks::Block& b) noexcept {
        // A block already void, or whose section cannot be handed over, is void in the new helper.
        HANDLE inHelper = b.isVoid ? nullptr : GiveSection(b.section);
        list.entries[list.count] = PlaceEntry{HandleValue(inHelper), b.size, b.driverAddress};
        blocks[list.count++] = &b;
        if (list.count == kPlaceMost) Send();
    }
    void Send() noexcept {
        if (list.count == 0) return;
        Slot* s = FirstSlot();
        std::memcpy(s->arguments, &list, sizeof list);
        const bool placed = ExchangeFirst(kOpPlaceBlocks) && s->result == static_cast<std::int32_t>(list.count);
        for (std::uint32_t i = 0; i < list.count; ++i) {
            CloseInHelper(AsHandle(list.entries[i].section));
            if (!placed) continue;  // the helper ended: it binds nothing, and the blocks wait for the next one
            blocks[i]->isVoid = s->results[i] != 1;
            blocks[i]->helper = Generation();
        }
        list.count = 0;
    }
};

}  // namespace

std::uint32_t PlaceBlocksInNewHelper() noexcept {
    Batch batch;
    g_blocks.ForEach([&](blocks::Block& b) { batch.Add(b); });
    batch.Send();
    std::uint32_t voids = 0;
    g_blocks.ForEach([&](blocks::Block& b) { voids += b.isVoid ? 1 : 0; });
    return voids;
}

}  // namespace kevra::remote

using namespace kevra;
using namespace kevra::remote;

extern "C" void* KEVRA_CALL KEVRAD2C_AllocShared(int32_t size, int32_t* driver_address) {
    if (driver_address == nullptr) return nullptr;
    *driver_address = 0;
    BlocksLock lock;
    if (!Bound() || size < 1) return nullptr;
    std::uint32_t address;
    void* block = MakeBlock(g_blocks, kHostBlock, size, address);
    *driver_address = static_cast<int32_t>(address);
    return block;
}

extern "C" void KEVRA_CALL KEVRAD2C_FreeShared(void* block) {
    BlocksLock lock;
    blocks::Block b;
    if (g_blocks.Remove(block, b)) DropBlock(b);
}

extern "C" int32_t KEVRA_CALL KEVRAD2C_ReadDriverMemory(int32_t driver_address, void* dest, int32_t size) {
    if (!Bound() || size < 1 || dest == nullptr) return 0;
    const std::uint32_t from = static_cast<std::uint32_t>(driver_address);
    if (size >= kReadThroughBlock) {
        const std::int32_t n = ReadThroughBlock(from, dest, size);
        if (n >= 0) return n;
    }
    const std::int32_t n = ReadInPieces(kOpReadMemory, from, static_cast<unsigned char*>(dest), size, 0);
    return n > 0 ? n : 0;
}

extern "C" int32_t KEVRA_CALL KEVRAD2C_ReadDriverText(int32_t driver_address, char* dest, int32_t size) {
    if (!Bound() || size < 1 || dest == nullptr) return 0;
    const std::int32_t n = ReadInPieces(kOpReadText, static_cast<std::uint32_t>(driver_address),
                                        reinterpret_cast<unsigned char*>(dest), size - 1, 1);
    if (n < 0) return 0;  // no helper answers: nothing is written
    dest[n] = '\0';
    return n;
}
