// The shared blocks a process holds, in either build: for each, the pointer
// its owner works with, what must be released with it, and the driver address
// that reaches it. A block lives until it is freed, across bindings: the
// limit is one of live blocks per process. Reads that go through a
// temporary block take their places from a table of their own, so that they
// never take one of the host's. Any thread may use a table.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace kevra::blocks {

// Live blocks a process may hold.
inline constexpr std::size_t kLive = 1024;
// Temporary blocks at once: one per thread that the 64-bit build serves at
// the same time (its channel's slots); a read past them takes the slower way.
inline constexpr std::size_t kTemporary = 16;
// Blocks are aligned to this many bytes.
inline constexpr std::size_t kAlignment = 16;

struct Block {
    void* pointer = nullptr;          // what the owner reads and writes through
    void* allocation = nullptr;       // what is released with it
    void* section = nullptr;          // 64-bit host: the block's section, kept to map it into a new helper
    std::uint32_t driverAddress = 0;  // the same bytes, as the driver reaches them
    std::uint32_t size = 0;           // bytes the owner asked for
    std::uint32_t helper = 0;         // 64-bit host: the helper that maps it (or holds its range for it)
    bool isVoid = false;              // 64-bit: its driver address no longer reaches it (see KEVRAD2C_AllocShared)
};

template <std::size_t kCapacity>
class Table {
public:
    // Reserves a place; false when all are taken. The place is then filled
    // with Commit or given back with Cancel.
    bool Reserve(std::size_t& place) noexcept {
        Lock lock(&lock_);
        std::size_t free = kCapacity;
        for (std::size_t i = 0; i < used_ && free == kCapacity; ++i)
            if (!taken_[i]) free = i;
        if (free == kCapacity) {
            if (used_ == kCapacity) return false;
            free = used_++;
        }
        taken_[free] = true;
        blocks_[free] = Block{};
        place = free;
        return true;
    }
    void Commit(std::size_t place, const Block& b) noexcept {
        Lock lock(&lock_);
        blocks_[place] = b;
    }
    void Cancel(std::size_t place) noexcept {
        Lock lock(&lock_);
        taken_[place] = false;
        Shrink();
    }
    // Takes the block whose pointer is `pointer` out of the table; false when none is.
    bool Remove(const void* pointer, Block& out) noexcept {
        if (pointer == nullptr) return false;
        Lock lock(&lock_);
        for (std::size_t i = 0; i < used_; ++i) {
            if (taken_[i] && blocks_[i].pointer == pointer) {
                out = blocks_[i];
                taken_[i] = false;
                Shrink();
                return true;
            }
        }
        return false;
    }
    // True when the driver addresses [address, address + size) lie within one block.
    bool Covers(std::uint64_t address, std::uint64_t size) noexcept {
        return Any([=](std::uint64_t start, std::uint64_t end) { return address >= start && address + size <= end; });
    }
    // True when the driver addresses [address, address + size) meet any block's.
    bool Meets(std::uint64_t address, std::uint64_t size) noexcept {
        return Any([=](std::uint64_t start, std::uint64_t end) { return address < end && start < address + size; });
    }
    // Calls f(Block&) for every committed block, under the table's lock.
    template <class F>
    void ForEach(F&& f) noexcept {
        Lock lock(&lock_);
        for (std::size_t i = 0; i < used_; ++i)
            if (taken_[i] && blocks_[i].pointer != nullptr) f(blocks_[i]);
    }

private:
    struct Lock {
        explicit Lock(SRWLOCK* l) noexcept : l_(l) { AcquireSRWLockExclusive(l_); }
        ~Lock() { ReleaseSRWLockExclusive(l_); }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;
        SRWLOCK* l_;
    };
    // True when some block's driver range [start, end) satisfies p.
    template <class P>
    bool Any(P&& p) noexcept {
        Lock lock(&lock_);
        for (std::size_t i = 0; i < used_; ++i) {
            if (!taken_[i] || blocks_[i].driverAddress == 0) continue;
            const std::uint64_t start = blocks_[i].driverAddress;
            if (p(start, start + blocks_[i].size)) return true;
        }
        return false;
    }
    void Shrink() noexcept {
        while (used_ > 0 && !taken_[used_ - 1]) --used_;
    }
    SRWLOCK lock_ = SRWLOCK_INIT;
    std::size_t used_ = 0;  // places in use lie below this
    bool taken_[kCapacity] = {};
    Block blocks_[kCapacity];
};

}  // namespace kevra::blocks
