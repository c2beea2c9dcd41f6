// The 32-bit partner of bench64.exe: answers on slot 0 of the block whose
// inherited handle it is given, spinning only or with events only, until a
// close request; or times the 32-bit exports of each shape by themselves
// (against the stand-in's fast mode) and leaves ns per call in the first 16 bytes of results.
//
//   bench_partner32.exe <mapping handle> spin|events|exports
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "kevrad2c.h"
#include "protocol/channel.h"

using namespace kevra::protocol;

namespace {

double Now() {
    LARGE_INTEGER f, t;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) * 1e9 / static_cast<double>(f.QuadPart);
}

template <class F>
std::uint32_t Time(F call) {
    constexpr int kCalls = 2000;
    double best = 1e300;
    for (int i = 0; i < 100; ++i) call();
    for (int r = 0; r < 5; ++r) {
        const double t0 = Now();
        for (int i = 0; i < kCalls; ++i) call();
        best = std::min(best, (Now() - t0) / kCalls);
    }
    return static_cast<std::uint32_t>(best);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    auto* block = static_cast<Block*>(
        MapViewOfFile(AsHandle(static_cast<std::uint32_t>(std::strtoul(argv[1], nullptr, 10))), FILE_MAP_ALL_ACCESS, 0, 0, sizeof(Block)));
    if (block == nullptr) return 2;
    Slot& s = block->slots[0];
    if (std::strcmp(argv[2], "exports") == 0) {
        if (KEVRA_initialize() != 1) return 3;
        char text[256];
        FrameRecord frame;
        const std::uint32_t own[4] = {
            Time([] { KEVRA_SetSignatureLineColor(1, 2); }),
            Time([] { KEVRA_setPadType("standin pad type, 32 characters"); }),
            Time([&] { KEVRA_GetDriverString(1, text); }),
            Time([&] { KEVRA_getFrame(&frame); }),
        };
        std::memcpy(s.results, own, sizeof own);
        KEVRA_uninitialize();
        return 0;
    }
    const bool spin = std::strcmp(argv[2], "spin") == 0;
    const HANDLE request = AsHandle(s.requestEvent), reply = AsHandle(s.replyEvent);
    for (LONG seq = 1;; ++seq) {
        if (spin) {
            while (s.request != seq) YieldProcessor();
        } else {
            while (s.request != seq) WaitForSingleObject(request, INFINITE);
        }
        const bool close = s.op == kOpClose;
        InterlockedExchange(&s.reply, seq);
        if (!spin) SetEvent(reply);
        if (close) return 0;
    }
}
