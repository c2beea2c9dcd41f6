// The shared blocks a process holds, in either build: for each, the pointer
// its owner works with, what must be released with it, the driver address
// that reaches it, and the binding that made it. The table sets the limits:
// at most kPerBinding blocks made in one binding, kLive in all (blocks of
// earlier bindings stay until they are freed). Any thread may use it.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace kevra::blocks {

inline constexpr std::size_t kPerBinding = 1024;
inline constexpr std::size_t kLive = 4096;
// Blocks are aligned to this many bytes.
inline constexpr std::size_t kAlignment = 16;

struct Block {
    void* pointer = nullptr;          // what the owner reads and writes through
    void* allocation = nullptr;       // what is released with it
    std::uint32_t driverAddress = 0;  // the same bytes, as the driver reaches them
    std::uint32_t size = 0;           // bytes the owner asked for
    std::uint32_t binding = 0;        // the binding that made it
};

class Table {
public:
    // Reserves a place for a block of `binding`; false past either limit.
    // The place is then filled with Commit or given back with Cancel.
    bool Reserve(std::uint32_t binding, std::size_t& place) noexcept {
        Lock lock(&lock_);
        std::size_t ofBinding = 0, free = kLive;
        for (std::size_t i = 0; i < used_; ++i) {
            if (!taken_[i]) {
                if (free == kLive) free = i;
            } else if (blocks_[i].binding == binding) {
                ++ofBinding;
            }
        }
        if (ofBinding >= kPerBinding) return false;
        if (free == kLive) {
            if (used_ == kLive) return false;
            free = used_++;
        }
        taken_[free] = true;
        blocks_[free] = Block{nullptr, nullptr, 0, 0, binding};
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
    }
    // Takes the block whose pointer is `pointer` out of the table; false when none is.
    bool Remove(const void* pointer, Block& out) noexcept {
        if (pointer == nullptr) return false;
        Lock lock(&lock_);
        for (std::size_t i = 0; i < used_; ++i) {
            if (taken_[i] && blocks_[i].pointer == pointer) {
                out = blocks_[i];
                taken_[i] = false;
                while (used_ > 0 && !taken_[used_ - 1]) --used_;
                return true;
            }
        }
        return false;
    }
    // True when the driver addresses [address, address + size) lie within one block.
    bool Covers(std::uint32_t address, std::uint32_t size) noexcept {
        Lock lock(&lock_);
        for (std::size_t i = 0; i < used_; ++i) {
            if (!taken_[i] || blocks_[i].driverAddress == 0) continue;
            const std::uint64_t start = blocks_[i].driverAddress, end = start + blocks_[i].size;
            if (address >= start && std::uint64_t{address} + size <= end) return true;
        }
        return false;
    }

private:
    struct Lock {
        explicit Lock(SRWLOCK* l) noexcept : l_(l) { AcquireSRWLockExclusive(l_); }
        ~Lock() { ReleaseSRWLockExclusive(l_); }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;
        SRWLOCK* l_;
    };
    SRWLOCK lock_ = SRWLOCK_INIT;
    std::size_t used_ = 0;  // places in use lie below this
    bool taken_[kLive] = {};
    Block blocks_[kLive];
};

}  // namespace kevra::blocks
