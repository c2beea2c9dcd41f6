// The 32-bit partner of bench64.exe: answers on slot 0 of the block whose
// inherited handle it is given, until a close request.
//   serve:  spins for each request; a park request makes it block on the
//           request event for the next one, so it uses no CPU while the host
//           times something else; it also times the 32-bit export of a shape
//           by itself (against the stand-in's fast mode) on request, and
//           parks after that too.
//   events: blocks on the request event for every request.
//
//   bench_partner32.exe <mapping handle> serve|events
#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "kevrad2c.h"
#include "partner_ops.h"
#include "timing.h"
#include "protocol/channel.h"

using namespace kevra::protocol;
using namespace kevra::bench;

namespace {

char text[256];
FrameRecord frame;
bool bound = false;  // KEVRA_initialize bound the stand-in, at the first timing request
void (*const kExports[kShapes])() = {
    [] { KEVRA_SetSignatureLineColor(1, 2); },
    [] { KEVRA_setPadType("standin pad type, 32 characters"); },
    [] { KEVRA_GetDriverString(1, text); },
    [] { KEVRA_getFrame(&frame); },
};

// ns per call of one shape's export, or -1 when the stand-in is not bound.
double TimeExport(const Slot& s) {
    static const bool once = bound = KEVRA_initialize() == 1;
    (void)once;
    std::uint32_t shape_calls[2];
    std::memcpy(shape_calls, s.arguments, sizeof shape_calls);
    if (!bound || shape_calls[0] >= kShapes || shape_calls[1] == 0) return -1;
    const auto call = kExports[shape_calls[0]];
    const double t0 = Now();
    for (std::uint32_t i = 0; i < shape_calls[1]; ++i) call();
    return (Now() - t0) / shape_calls[1];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    auto* block = static_cast<Block*>(
        MapViewOfFile(AsHandle(static_cast<std::uint32_t>(std::strtoul(argv[1], nullptr, 10))), FILE_MAP_ALL_ACCESS, 0, 0, sizeof(Block)));
    if (block == nullptr) return 2;
    Slot& s = block->slots[0];
    const bool spin = std::strcmp(argv[2], "serve") == 0;
    const HANDLE request = AsHandle(s.requestEvent), reply = AsHandle(s.replyEvent);
    bool parked = false;
    for (LONG seq = 1;; ++seq) {
        if (spin && !parked) {
            while (s.request != seq) YieldProcessor();
        } else {
            while (s.request != seq) WaitForSingleObject(request, INFINITE);
        }
        parked = Parks(s.op);
        if (s.op == kOpTimeExport) {
            const double ns = TimeExport(s);
            std::memcpy(s.results, &ns, sizeof ns);
        }
        const bool close = s.op == kOpClose;
        InterlockedExchange(&s.reply, seq);
        if (!spin) SetEvent(reply);
        if (close) {
            if (bound) KEVRA_uninitialize();
            return 0;
        }
    }
}
