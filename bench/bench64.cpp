// The round trip of the 64-bit exports through the 32-bit helper, under the
// stand-in driver's fast mode (its entries return at once). In one run:
//   - per shape (int-only, text in, text out, record) the 64-bit export;
//   - the floor: a bare request and reply with the same helper and the same
//     wake-up (spin briefly, then block on an event), no payload;
//   - a pure spin round trip and events alone, with a 32-bit partner process;
//   - what each shape's 32-bit export costs by itself inside a 32-bit process
//     (emulated here, so converting a text costs microseconds).
// Every measured loop (floor, spin, the four shapes and their 32-bit exports
// alone) runs in short rounds, all of them in turn within each round, so a
// stretch of load on this shared machine falls on every loop of a round alike.
// Each ratio is the median over the rounds of that round's own ratio, each ns
// figure the median over the rounds. Events alone are slow and timed after.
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
#include <string>
#include <vector>

#include "kevrad2c.h"
#include "partner_ops.h"
#include "timing.h"
#include "protocol/channel.h"
#include "remote/session.h"

using namespace kevra::protocol;
using namespace kevra::bench;

namespace {

constexpr int kRounds = 31;

// The partner: a 32-bit process on a block of its own (slot 0), started per mode.
struct Partner {
    HANDLE mapping = nullptr, process = nullptr, request = nullptr, reply = nullptr;
    Block* block = nullptr;
    LONG seq = 0;
    bool spin = false;    // the partner spins for requests (serve mode)
    bool parked = false;  // ... but blocks on the request event for the next one
    bool Start(const char* mode) {
        spin = std::strcmp(mode, "serve") == 0;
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
    // One request and its reply. With a spinning partner the host spins too;
    // otherwise both sides block on their events.
    void Trip(std::uint32_t op) {
        Slot& s = block->slots[0];
        s.op = op;
        InterlockedExchange(&s.request, ++seq);
        if (spin) {
            if (parked) SetEvent(request);
            while (s.reply != seq) YieldProcessor();
        } else {
            SetEvent(request);
            while (s.reply != seq) WaitForSingleObject(reply, INFINITE);
        }
        parked = Parks(op);
    }
    // ns per call of a shape's 32-bit export alone, timed inside the partner.
    double TimeExport(std::uint32_t shape, int calls) {
        const std::uint32_t args[2] = {shape, static_cast<std::uint32_t>(calls)};
        std::memcpy(block->slots[0].arguments, args, sizeof args);
        Trip(kOpTimeExport);
        double ns;
        std::memcpy(&ns, block->slots[0].results, sizeof ns);
        return ns;
    }
    void Stop() {
        Trip(kOpClose);
        WaitForSingleObject(process, 30000);
        CloseHandle(process);
        UnmapViewOfFile(block);
        CloseHandle(mapping);
        CloseHandle(request);
        CloseHandle(reply);
    }
};

// Round trips with a partner blocking on events only: best of the rounds.
double EventsRoundTrip(int calls) {
    Partner p;
    if (!p.Start("events")) return -1;
    for (int i = 0; i < 200; ++i) p.Trip(kOpPing);  // the partner is up and warm
    double best = 1e300;
    for (int r = 0; r < kRounds; ++r) best = std::min(best, NsPerCall(calls, [&] { p.Trip(kOpPing); }));
    p.Stop();
    return best;
}

// A measured loop: its ns per call, round by round.
struct Series {
    const char* name;
    std::vector<double> ns;
};

}  // namespace

int main(int argc, char** argv) {
    const int calls = argc > 1 ? std::max(100, std::atoi(argv[1])) : 2000;
    setvbuf(stdout, nullptr, _IONBF, 0);
    SetEnvironmentVariableA("KEVRA_STANDIN_FAST", "1");
    kevra::remote::Attach(nullptr);
    if (KEVRA_initialize() != 1) {
        std::printf("bench64: the helper did not bind the stand-in\n");
        return 1;
    }
    Partner partner;
    if (!partner.Start("serve")) {
        std::printf("bench64: bench_partner32.exe did not start\n");
        return 1;
    }
    char text[256] = {};  // empty, as in the partner: the buffer's bytes also cross as the text in
    FrameRecord frame;
    void (*const calls64[kShapes])(char*, FrameRecord*) = {
        [](char*, FrameRecord*) { KEVRA_SetSignatureLineColor(1, 2); },
        [](char*, FrameRecord*) { KEVRA_setPadType("standin pad type, 32 characters"); },
        [](char* t, FrameRecord*) { KEVRA_GetDriverString(1, t); },
        [](char*, FrameRecord* f) { KEVRA_getFrame(f); },
    };
    auto floorTrip = [] {
        kevra::remote::Lease lease;
        lease.Exchange(kOpPing);
    };
    Series shapes[kShapes] = {{"int-only", {}}, {"text in", {}}, {"text out", {}}, {"record", {}}};
    Series own[kShapes] = {};
    Series floor{"floor", {}}, spin{"spin", {}};
    std::vector<double> overFloor[kShapes], intOnlyOverFloor, floorOverSpin;

    // Warm every loop once, then the rounds proper.
    for (int r = -1; r < kRounds; ++r) {
        const bool keep = r >= 0;
        const double f = NsPerCall(calls, floorTrip);
        const double sp = NsPerCall(calls, [&] { partner.Trip(kOpPing); });
        partner.Trip(kOpPark);
        double call[kShapes], alone[kShapes];
        for (std::uint32_t i = 0; i < kShapes; ++i) {
            call[i] = NsPerCall(calls, [&] { calls64[i](text, &frame); });
            alone[i] = partner.TimeExport(i, calls);  // the partner parks after it
        }
        if (!keep) continue;
        floor.ns.push_back(f);
        spin.ns.push_back(sp);
        floorOverSpin.push_back(f / sp);
        intOnlyOverFloor.push_back(call[0] / f);
        for (std::uint32_t i = 0; i < kShapes; ++i) {
            shapes[i].ns.push_back(call[i]);
            own[i].ns.push_back(alone[i]);
            overFloor[i].push_back((call[i] - alone[i]) / f);
        }
    }
    partner.Stop();
    KEVRA_uninitialize();
    const double events = EventsRoundTrip(std::max(100, calls / 10));

    std::printf("bench64: %d rounds of %d calls, every loop in each round; ns per call as the median over the rounds,\n"
                "ratios as the median of each round's own ratio against that round's floor\n",
                kRounds, calls);
    for (std::uint32_t i = 0; i < kShapes; ++i) {
        std::printf("  %-9s %9.0f   32-bit export alone %7.0f   (call - export alone) / floor = %.2f\n", shapes[i].name,
                    Median(shapes[i].ns), Median(own[i].ns), Median(overFloor[i]));
    }
    std::printf("  %-9s %9.0f   (bare request and reply, same helper, same wake-up)\n", "floor", Median(floor.ns));
    std::printf("  %-9s %9.0f   (both sides spinning)\n", "spin", Median(spin.ns));
    std::printf("  %-9s %9.0f   (events alone, best of %d rounds)\n", "events", events, kRounds);
    std::printf("goals: int-only / floor = %.2f (at most 1.5); floor / spin = %.2f (at most 2); "
                "(call - export alone) / floor at most 1.5 for each shape\n",
                Median(intOnlyOverFloor), Median(floorOverSpin));
    return events > 0 && Median(own[0].ns) >= 0 ? 0 : 1;
}
