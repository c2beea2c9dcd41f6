// The cost of shared blocks and of reads of the driver's memory, built for
// both architectures from this one source (bench/block_bench.exe in the
// 32-bit build, block_bench64.exe in the 64-bit build); tools/bench.sh runs
// both. Against the stand-in driver it times:
//   - KEVRAD2C_AllocShared plus KEVRAD2C_FreeShared of a 4 KB and a 1 MB block;
//   - KEVRAD2C_ReadDriverMemory of 1 KB to 1 MB from a block's driver address,
//     against a plain memcpy of the same bytes in this process (the 64-bit
//     build reads in slot-sized pieces below 256 KB, through a temporary
//     block from there on);
//   - the same 1 MB read with the host's table of blocks full (1,024 live
//     blocks), where a large read still takes its own temporary block;
//   - KEVRA_uninitialize plus KEVRA_initialize with 1 and with 1,024 live
//     blocks, which a new binding keeps at their driver addresses.
// Every loop runs in each of several rounds in turn; each figure is the
// median over the rounds.
//   block_bench.exe [rounds]
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/places.h"
#include "kevrad2c.h"
#include "timing.h"

using namespace kevra::bench;

namespace {

struct Api {
    decltype(&KEVRA_initialize) initialize;
    decltype(&KEVRA_uninitialize) uninitialize;
    decltype(&KEVRAD2C_AllocShared) alloc;
    decltype(&KEVRAD2C_FreeShared) free;
    decltype(&KEVRAD2C_ReadDriverMemory) readMemory;
};
template <class F>
F Get(HMODULE m, const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(m, name)));
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 9;
    setvbuf(stdout, nullptr, _IONBF, 0);
    const std::string build = places::BuildDir();
#ifndef _WIN64
    SetDllDirectoryA((build + "\\standin").c_str());  // the 32-bit adapter finds the stand-in there
#endif
    HMODULE m = LoadLibraryA((build + "\\bin\\kevrad2c.dll").c_str());
    if (m == nullptr) {
        std::printf("block_bench: cannot load %s\\bin\\kevrad2c.dll\n", build.c_str());
        return 1;
    }
    const Api api{Get<decltype(Api::initialize)>(m, "KEVRA_initialize"), Get<decltype(Api::uninitialize)>(m, "KEVRA_uninitialize"),
                  Get<decltype(Api::alloc)>(m, "KEVRAD2C_AllocShared"), Get<decltype(Api::free)>(m, "KEVRAD2C_FreeShared"),
                  Get<decltype(Api::readMemory)>(m, "KEVRAD2C_ReadDriverMemory")};
    if (api.initialize == nullptr || api.alloc == nullptr || api.initialize() != 1) {
        std::printf("block_bench: the adapter binds no driver\n");
        return 1;
    }
    constexpr std::int32_t kMB = 1024 * 1024;
    std::int32_t source = 0;
    auto* block = static_cast<std::uint8_t*>(api.alloc(kMB, &source));
    std::vector<std::uint8_t> dest(kMB), plain(kMB);
    if (block == nullptr) {
        std::printf("block_bench: no 1 MB block\n");
        return 1;
    }
    for (std::int32_t i = 0; i < kMB; ++i) block[i] = static_cast<std::uint8_t>(i * 13);
    const std::int32_t allocSizes[] = {4096, kMB};
    const std::int32_t readSizes[] = {1024, 16 * 1024, 255 * 1024, 256 * 1024, kMB};
    std::vector<double> allocNs[2], readNs[5], copyNs;
    bool allRead = true;
    for (int r = -1; r < rounds; ++r) {  // round -1 warms every loop
        for (int k = 0; k < 2; ++k) {
            const double ns = NsPerCall(allocSizes[k] == kMB ? 20 : 200, [&] {
                std::int32_t a;
                api.free(api.alloc(allocSizes[k], &a));
            });
            if (r >= 0) allocNs[k].push_back(ns);
        }
        for (int k = 0; k < 5; ++k) {
            const int times = std::max(4, 64 * 1024 * 4 / readSizes[k]);
            const double ns = NsPerCall(times, [&] { allRead &= api.readMemory(source, dest.data(), readSizes[k]) == readSizes[k]; });
            if (r >= 0) readNs[k].push_back(ns);
        }
        const double ns = NsPerCall(16, [&] { std::memcpy(plain.data(), block, kMB); });
        if (r >= 0) copyNs.push_back(ns);
    }
    const bool same = std::memcmp(dest.data(), block, kMB) == 0;

    // The table full: 1,023 more blocks beside the 1 MB one.
    constexpr int kLive = 1024;
    std::vector<void*> held;
    for (int i = 1; i < kLive; ++i) {
        std::int32_t a;
        if (void* b = api.alloc(32, &a)) held.push_back(b);
    }
    std::vector<double> fullNs, rebindNs[2];
    for (int r = 0; r < rounds; ++r)
        fullNs.push_back(NsPerCall(4, [&] { allRead &= api.readMemory(source, dest.data(), kMB) == kMB; }));
    const auto rebind = [&] {
        api.uninitialize();
        allRead &= api.initialize() == 1;
    };
    const int rebinds = std::max(3, rounds / 3);
    for (int r = 0; r < rebinds; ++r) rebindNs[1].push_back(NsPerCall(1, rebind));
    allRead &= api.readMemory(source, dest.data(), kMB) == kMB && std::memcmp(dest.data(), block, kMB) == 0;
    for (void* b : held) api.free(b);
    for (int r = 0; r < rebinds; ++r) rebindNs[0].push_back(NsPerCall(1, rebind));
    api.free(block);
    api.uninitialize();

    const auto mbPerS = [](std::int32_t bytes, double ns) { return bytes / ns * 1e9 / (1024.0 * 1024.0); };
    std::printf("block_bench (%d-bit): %d rounds, median per operation\n", static_cast<int>(8 * sizeof(void*)), rounds);
    for (int k = 0; k < 2; ++k)
        std::printf("  AllocShared + FreeShared, %7d bytes   %10.1f us\n", allocSizes[k], Median(allocNs[k]) / 1000);
    for (int k = 0; k < 5; ++k)
        std::printf("  ReadDriverMemory %7d bytes           %10.1f us   %8.1f MB/s\n", readSizes[k], Median(readNs[k]) / 1000,
                    mbPerS(readSizes[k], Median(readNs[k])));
    std::printf("  ReadDriverMemory %7d bytes, %zu blocks held %6.1f us   %8.1f MB/s\n", kMB, held.size() + 1,
                Median(fullNs) / 1000, mbPerS(kMB, Median(fullNs)));
    std::printf("  uninitialize + initialize, 1 live block        %10.1f ms\n", Median(rebindNs[0]) / 1e6);
    std::printf("  uninitialize + initialize, %zu live blocks  %10.1f ms\n", held.size() + 1, Median(rebindNs[1]) / 1e6);
    std::printf("  memcpy %7d bytes (this process)      %10.1f us   %8.1f MB/s\n", kMB, Median(copyNs) / 1000, mbPerS(kMB, Median(copyNs)));
    std::printf("  ReadDriverMemory 1 MB / memcpy 1 MB    %10.1f x\n", Median(readNs[4]) / Median(copyNs));
    if (!allRead || !same || held.size() + 1 != kLive) std::printf("FAILED: a read came back short or different, or a block was refused\n");
    return allRead && same && held.size() + 1 == kLive ? 0 : 1;
}
