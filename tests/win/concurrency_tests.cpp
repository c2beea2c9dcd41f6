// Two threads calling converting exports at once through the stand-in, each
// with its own texts, records and results: every thread must get back exactly
// its own data, since the adapter keeps no shared mutable state in the call
// path.
//
// Under qemu-user a 32-bit process runs the main thread and one other
// reliably; more threads, or heap work in threads running at once, bring
// down the emulator itself. So the concurrent part runs on the main thread
// and one worker, and touches no heap there: texts are built in fixed
// buffers, nothing is printed, and the one export that allocates
// (configurePad's suffix route) is checked afterwards on the main thread.
#include <cstdio>
#include <string>

#include "harness.h"
#include "kevrad2c.h"

using namespace harness;

namespace {

using GetVarString = std::int32_t(__cdecl*)(const char*, char*);
using GetFrame = void(__cdecl*)(FrameRecord*);
using Configure = std::int32_t(__cdecl*)(const char*, std::int32_t, std::int32_t, std::int32_t, char*);

// A text of the given length that differs from thread to thread, call to
// call and place to place, so that a foreign, shifted, cut or stale text
// never compares equal.
void MakeText(char (&out)[512], std::uint32_t seed, std::size_t length) {
    for (std::size_t k = 0; k < length; ++k) out[k] = static_cast<char>('A' + (seed * 7 + k * 3 + seed / 26) % 26 + (k % 2) * 32);
    out[length] = '\0';
}

// The short string the entry received holds exactly the first 255 characters of text (all of a shorter one).
bool Received(const std::uint8_t (&shortString)[256], const char* text, std::size_t length) {
    const std::size_t expected = length < 255 ? length : 255;
    return shortString[0] == expected && std::memcmp(shortString + 1, text, expected) == 0;
}

void ScriptText(Recorder& rec, const char* text, std::size_t length) {
    rec.script.writeText = true;
    rec.script.text[0] = static_cast<unsigned char>(length);
    std::memcpy(rec.script.text + 1, text, length);
}

struct Exports {
    GetVarString getVar;
    GetFrame getFrame;
    Configure configure;
};

// One thread's share of the concurrent part, and what went wrong in it.
struct Work {
    Exports x;
    std::uint32_t id;
    int iterations;
    int calls = 0;
    int mismatches = 0;
    int firstBadIteration = -1;
    const char* firstBadCall = "";
};

void Mismatch(Work& w, int i, const char* call) {
    if (w.mismatches++ == 0) {
        w.firstBadIteration = i;
        w.firstBadCall = call;
    }
}

// The concurrent calls; no heap, no output.
void RunCalls(Work& w) {
    Recorder& rec = t_recorder;
    char name[512], value[512], pad[512], port[512], buffer[256];
    for (int i = 0; i < w.iterations; ++i) {
        const std::uint32_t seed = w.id * 100000u + static_cast<std::uint32_t>(i);
        const std::uint32_t result = w.id << 24 | static_cast<std::uint32_t>(i);
        // Lengths from 0 past 255, so that empty and cut texts come by.
        const std::size_t nameLength = (static_cast<std::size_t>(i) * 37 + w.id * 11) % 300;
        const std::size_t valueLength = (static_cast<std::size_t>(i) * 53 + w.id) % 256;

        MakeText(name, seed, nameLength);
        MakeText(value, seed + 1, valueLength);
        rec.Reset();
        rec.script.eax = result;
        ScriptText(rec, value, valueLength);
        std::memset(buffer, '#', sizeof buffer);
        const std::int32_t r = w.x.getVar(name, buffer);
        if (r != static_cast<std::int32_t>(result) || std::strlen(buffer) != valueLength ||
            std::memcmp(buffer, value, valueLength) != 0 || rec.count != 1 ||
            !Received(rec.calls[0].text[0], name, nameLength) || rec.calls[0].threadId != GetCurrentThreadId())
            Mismatch(w, i, "GetConfigurationVariableString");

        rec.Reset();
        rec.script.writeRecord = true;
        for (int b = 0; b < 20; ++b) rec.script.record[b] = static_cast<unsigned char>(result >> (8 * (b % 4)));
        FrameRecord frame;
        w.x.getFrame(&frame);
        if (frame.word1 != static_cast<std::uint16_t>(result) || frame.dword2 != result || rec.count != 1)
            Mismatch(w, i, "getFrame");

        MakeText(pad, seed + 2, nameLength);
        MakeText(port, seed + 3, valueLength);
        MakeText(value, seed + 4, (valueLength + 100) % 256);
        rec.Reset();
        rec.script.eax = 0xFFFFFF00u | static_cast<std::uint32_t>(i & 1);
        ScriptText(rec, value, (valueLength + 100) % 256);
        std::memcpy(buffer, port, valueLength + 1);
        const std::int32_t c = w.x.configure(pad, 1, 2, 3, buffer);
        if (c != (i & 1) || std::strcmp(buffer, value) != 0 || rec.count != 1 ||
            !Received(rec.calls[0].text[0], pad, nameLength) || !Received(rec.calls[0].text[4], port, valueLength))
            Mismatch(w, i, "configurePad");
        w.calls += 3;
    }
}

struct Worker {
    Work* work;
    HANDLE ready, start, done;
};

DWORD WINAPI WorkerThread(LPVOID param) {
    Worker& t = *static_cast<Worker*>(param);
    t_recorder.Reset();  // the thread's recorder is set up before the concurrent part
    SetEvent(t.ready);
    WaitForSingleObject(t.start, INFINITE);
    RunCalls(*t.work);
    SetEvent(t.done);
    // The thread never ends: under qemu-user a 32-bit Wine thread that exits can take the
    // process down. The program ends with TerminateProcess once the results are in.
    Sleep(INFINITE);
    return 0;
}

void TwoThreadsAtOnce(const Adapter& a) {
    constexpr int kIterations = 2000;
    const Exports x{a.Get<GetVarString>("KEVRA_GetConfigurationVariableString"), a.Get<GetFrame>("KEVRA_getFrame"),
                    a.Get<Configure>("KEVRA_configurePad")};
    Work work[2] = {{x, 1, kIterations}, {x, 2, kIterations}};
    Worker worker{&work[1], CreateEventA(nullptr, TRUE, FALSE, nullptr), CreateEventA(nullptr, TRUE, FALSE, nullptr),
                  CreateEventA(nullptr, TRUE, FALSE, nullptr)};
    g_events.logCalls = false;
    CloseHandle(CreateThread(nullptr, 0, WorkerThread, &worker, 0, nullptr));
    WaitForSingleObject(worker.ready, INFINITE);
    SetEvent(worker.start);
    RunCalls(work[0]);
    WaitForSingleObject(worker.done, INFINITE);
    g_events.logCalls = true;

    for (const Work& w : work)
        OK(w.mismatches == 0 && w.calls == 3 * kIterations,
           "thread %u: %d calls, %d came back wrong (first: %s in iteration %d)", w.id, w.calls, w.mismatches,
           w.firstBadCall, w.firstBadIteration);
    std::printf("threads: 2, calls: %d\n", work[0].calls + work[1].calls);
}

// The suffix route, which takes a heap block, checked on the main thread alone.
void SuffixRouteAlone(const Adapter& a) {
    const auto configure = a.Get<Configure>("KEVRA_configurePad");
    int wrong = 0;
    for (int i = 0; i < 50; ++i) {
        char pad[512], port[512], value[512], buffer[256];
        const std::size_t padLength = (static_cast<std::size_t>(i) * 41) % 280, portLength = (static_cast<std::size_t>(i) * 29) % 256;
        MakeText(pad, static_cast<std::uint32_t>(i), padLength);
        MakeText(port, static_cast<std::uint32_t>(i) + 1, portLength);
        MakeText(value, static_cast<std::uint32_t>(i) + 2, 255 - portLength);
        const std::string suffixed = std::string(pad) + ";use_checkconnectedpad";
        t_recorder.Reset();
        t_recorder.script.eax = 1;
        ScriptText(t_recorder, value, 255 - portLength);
        std::memcpy(buffer, port, portLength + 1);
        const std::int32_t c = configure(suffixed.c_str(), 1, 2, 3, buffer);
        const StandinCall* call = t_recorder.Find("checkConnectedPad");
        wrong += c != 1 || std::strcmp(buffer, value) != 0 || t_recorder.count != 1 || call == nullptr ||
                 !Received(call->text[0], pad, padLength) || !Received(call->text[4], port, portLength) ||
                 call->edx != 2 || call->ecx != 1;
    }
    OK(wrong == 0, "configurePad's suffix route: %d of 50 calls came back wrong", wrong);
}

}  // namespace

int main() {
    Begin();
    Adapter a;
    SetDllDirectoryA(StandinDir().c_str());
    if (!OK(a.Initialize() == 1, "the stand-in binds")) return check::Summary("concurrency_tests");
    TwoThreadsAtOnce(a);
    SuffixRouteAlone(a);
    const int code = check::Summary("concurrency_tests");
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));  // the worker never ends
    return code;
}
