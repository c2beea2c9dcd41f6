// The round trip of the 64-bit exports through the 32-bit helper, under the
// stand-in driver's fast mode (its entries return at once). In one run:
//   - per shape (int-only, text in, text out, record) the 64-bit export;
//   - the floor: a bare request and reply with the same helper and the same
//     wake-up (spin briefly, then block on an event), no payload;
//   - a pure spin round trip and events alone, with a 32-bit partner process;
//   - what each shape's 32-bit export costs by itself inside a 32-bit process
//     (emulated here, so converting a text costs microseconds).
// Each figure is the best of several rounds, the shapes timed in turns.
//
//   bench64.exe [calls-per-round]
//
// Exit status 0 when everything ran; the goals are reported, not enforced.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kevrad2c.h"
#include "protocol/channel.h"
#include "remote/session.h"

using namespace kevra::protocol;

namespace {

constexpr int kRounds = 31;

double Now() {
    LARGE_INTEGER f, t;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) * 1e9 / static_cast<double>(f.QuadPart);
}

struct Shape {
    const char* name;
    std::function<void()> call;
    double best = 1e300;
};

// The partner: a 32-bit process on a block of its own (slot 0), started per mode.
struct Partner {
    HANDLE mapping = nullptr, process = nullptr, request = nullptr, reply = nullptr;
    Block* block = nullptr;
    bool Start(const char* mode) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, &inherit, PAGE_READWRITE, 0, sizeof(Block), nullptr);
        block = static_cast<Block*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(Block)));
        request = CreateEventA(&inherit, FALSE, FALSE, nullptr);
        reply = CreateEventA(&inherit, FALSE, FALSE, nullptr);
        block->slots[0].requestEvent = HandleValue(request);
        block->slots[0].replyEvent = HandleValue(reply);
        char dir[MAX_PATH];
        GetModuleFileNameA(nullptr, dir, MAX_PATH);
        *std::strrchr(dir, '\\') = '\0';
        const std::string exe = std::string(dir) + "\\bench_partner32.exe";
        std::string cmd = "\"" + exe + "\" " + std::to_string(HandleValue(mapping)) + " " + mode;
        STARTUPINFOA si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        if (!CreateProcessA(exe.c_str(), cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) return false;
        CloseHandle(pi.hThread);
        process = pi.hProcess;
        return true;
    }
    void Stop() {
        WaitForSingleObject(process, 30000);
        CloseHandle(process);
        UnmapViewOfFile(block);
        CloseHandle(mapping);
        CloseHandle(request);
        CloseHandle(reply);
    }
};

// Round trips with the partner: spinning only, or events only. The last request closes.
double PartnerRoundTrip(const char* mode, int calls) {
    Partner p;
    if (!p.Start(mode)) return -1;
    Slot& s = p.block->slots[0];
    const bool spin = std::strcmp(mode, "spin") == 0;
    auto trip = [&](LONG seq, std::uint32_t op) {
        s.op = op;
        InterlockedExchange(&s.request, seq);
        if (spin) {
            while (s.reply != seq) YieldProcessor();
        } else {
            SetEvent(p.request);
            while (s.reply != seq) WaitForSingleObject(p.reply, INFINITE);
        }
    };
    LONG seq = 0;
    for (int i = 0; i < 200; ++i) trip(++seq, kOpPing);  // the partner is up and warm
    double best = 1e300;
    for (int r = 0; r < kRounds; ++r) {
        const double t0 = Now();
        for (int i = 0; i < calls; ++i) trip(++seq, kOpPing);
        best = std::min(best, (Now() - t0) / calls);
    }
    trip(++seq, kOpClose);
    p.Stop();
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    const int calls = argc > 1 ? std::max(100, std::atoi(argv[1])) : 5000;
    setvbuf(stdout, nullptr, _IONBF, 0);
    SetEnvironmentVariableA("KEVRA_STANDIN_FAST", "1");
    kevra::remote::Attach(nullptr);
    if (KEVRA_initialize() != 1) {
        std::printf("bench64: the helper did not bind the stand-in\n");
        return 1;
    }
    char text[256];
    FrameRecord frame;
    std::vector<Shape> shapes = {
        {"int-only", [] { KEVRA_SetSignatureLineColor(1, 2); }},
        {"text in", [] { KEVRA_setPadType("standin pad type, 32 characters"); }},
        {"text out", [&] { KEVRA_GetDriverString(1, text); }},
        {"record", [&] { KEVRA_getFrame(&frame); }},
        {"floor", [] {
             kevra::remote::Lease lease;
             lease.Exchange(kOpPing);
         }},
    };
    for (Shape& s : shapes)
        for (int i = 0; i < 200; ++i) s.call();
    for (int r = 0; r < kRounds; ++r)
        for (Shape& s : shapes) {
            const double t0 = Now();
            for (int i = 0; i < calls; ++i) s.call();
            s.best = std::min(s.best, (Now() - t0) / calls);
        }
    KEVRA_uninitialize();

    const double spin = PartnerRoundTrip("spin", calls);
    const double events = PartnerRoundTrip("events", std::max(100, calls / 10));
    // The 32-bit exports by themselves, timed inside the partner; it leaves ns per call in the first 16 bytes of results.
    Partner p;
    double own[4] = {-1, -1, -1, -1};
    if (p.Start("exports")) {
        WaitForSingleObject(p.process, 600000);
        std::uint32_t ns[4];
        std::memcpy(ns, p.block->slots[0].results, sizeof ns);
        for (int i = 0; i < 4; ++i) own[i] = ns[i];
        p.Stop();
    }

    const double floor = shapes[4].best;
    std::printf("bench64: best of %d rounds of %d calls, ns per call\n", kRounds, calls);
    for (int i = 0; i < 4; ++i) {
        std::printf("  %-9s %9.0f   32-bit export alone %7.0f   difference %9.0f = %.2fx floor\n", shapes[i].name,
                    shapes[i].best, own[i], shapes[i].best - own[i], (shapes[i].best - own[i]) / floor);
    }
    std::printf("  %-9s %9.0f   (bare request and reply, same helper, same wake-up)\n", "floor", floor);
    std::printf("  %-9s %9.0f   (both sides spinning)\n", "spin", spin);
    std::printf("  %-9s %9.0f   (events alone)\n", "events", events);
    std::printf("goals: int-only / floor = %.2f (at most 1.5); floor / spin = %.2f (at most 2)\n", shapes[0].best / floor,
                floor / spin);
    return spin > 0 && events > 0 && own[0] >= 0 ? 0 : 1;
}
