// A stand-in for the driver library kevra.dll: exports the 123 entries of the
// interface record in the driver register convention, records what each call
// received, and returns what the host program scripts (see standin.h).
#include "standin/standin.h"

#include "standin/demo_memory.h"

#include <windows.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "binding/entry_list.h"
#include "interface_record.h"

using interface_record::kEntries;

namespace {

StandinHook g_hook = nullptr;
char g_tracePath[MAX_PATH] = "";
// The entry named in KEVRA_STANDIN_HOLD at load never answers: it stands for a
// dialog that waits on the pad until the process is ended.
char g_holdEntry[64] = "";

void* Pointer(std::uint32_t v) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(v)); }

void SetText(StandinReply& reply, const char* text) {
    const std::size_t n = std::strlen(text);
    reply.writeText = 1;
    reply.text[0] = static_cast<std::uint8_t>(n);
    std::memcpy(reply.text + 1, text, n);
}

// Without a scripting host the stand-in acts out a small pad session, so that
// a host program run against it sees plausible answers. It also acts on the
// addresses of the image reads and the hash setters by the rules in
// demo_memory.h; `note` receives what the trace line adds about them.
void DemoReply(std::string_view e, const StandinCall& call, StandinReply& reply, char* note, std::size_t noteSize) {
    static LONG s_frames = 0, s_pads = 0;
    if (e == "EnumeratePadsFirst") {
        InterlockedExchange(&s_pads, 1);
        SetText(reply, "USB\\STANDIN-PAD-0001");
        reply.eax = 1;
    } else if (e == "EnumeratePadsNext") {
        if (InterlockedIncrement(&s_pads) == 2) {
            SetText(reply, "COM3");
            reply.eax = 1;
        }
    } else if (e == "checkConnectedPad" || e == "configurePad" || e == "checkCom") {
        SetText(reply, "STANDIN-PAD-0001 connected");
        reply.eax = 1;
    } else if (e == "startCapture") {
        InterlockedExchange(&s_frames, 5);
        SetText(reply, "capture started");
        reply.eax = 1;
    } else if (e == "framesAvailable") {
        reply.eax = InterlockedCompareExchange(&s_frames, 0, 0) > 0 ? 1 : 0;
    } else if (e == "getFrame") {
        const LONG left = InterlockedDecrement(&s_frames);
        const standin::DemoFrame f = standin::DemoFrameAt(static_cast<std::uint32_t>(5 - left));
        const std::array<std::uint8_t, 20> frame = {
            static_cast<std::uint8_t>(f.x), static_cast<std::uint8_t>(f.x >> 8), static_cast<std::uint8_t>(f.y), 0, 1, 0, 0, 0,
            static_cast<std::uint8_t>(f.time), static_cast<std::uint8_t>(f.time >> 8), 0, 0, 0, 0, 0, 0,
            static_cast<std::uint8_t>(f.pressure), 0, 0, 0};
        reply.writeRecord = 1;
        std::memcpy(reply.record, frame.data(), frame.size());
    } else if (e == "GetSensorSize") {
        const std::uint16_t words[6] = {0, 0, standin::kSensorWidth, standin::kSensorHeight, 4096, 1024};
        reply.writeRecord = 1;
        std::memcpy(reply.record, words, sizeof words);
    } else if (e == "stopCapture" || e == "LCDTextOut" || e == "Is256Pad") {
        reply.eax = 1;
    } else if (e == "GetOEMType") {
        reply.eax = 7;
    } else if (e == "GetBioDataString") {
        static const char s_bio[] = "standin-biometric-data";
        reply.eax = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(s_bio));
    } else if (e == "ReadHighResBitmap" || e == "ReadPreviewImage") {
        reply.eax = static_cast<std::uint32_t>(standin::WriteDemoPicture(
            call.args[0], static_cast<std::int32_t>(call.args[1]), e == "ReadHighResBitmap", note, noteSize));
    } else if (e == "SetPreliminaryDocumentHash" || e == "SetFinalDocumentHash") {
        reply.eax = static_cast<std::uint32_t>(
            standin::DigestGivenBytes(call.args[0], static_cast<std::int32_t>(call.args[1]), note, noteSize));
    } else if (e == "SetCertificate" && call.args[0] != 0) {
        standin::DigestText(call.text[0] + 1, call.text[0][0], note, noteSize);
    }
}

// One line per call: the entry, each argument in hex with the text behind
// short-string addresses, and the result.
void Trace(const interface_record::Entry& entry, const StandinCall& call, const StandinReply& reply, const char* note) {
    if (g_tracePath[0] == '\0') return;
    char line[4096];
    int n = std::snprintf(line, sizeof line, "[%lu] %s(", GetCurrentThreadId(), entry.name);
    for (std::size_t i = 0; i < entry.wordCount && n < 1700; ++i) {
        n += std::snprintf(line + n, sizeof line - n, "%s0x%08X", i ? ", " : "", call.args[i]);
        if (entry.address[i] && entry.recordBytes[i] == 0 && call.args[i] != 0)
            n += std::snprintf(line + n, sizeof line - n, " \"%.*s\"", call.text[i][0] > 200 ? 200 : call.text[i][0],
                               reinterpret_cast<const char*>(call.text[i] + 1));
    }
    n += std::snprintf(line + n, sizeof line - n, ") -> 0x%08X", reply.eax);
    if (reply.writeText) n += std::snprintf(line + n, sizeof line - n, " text \"%.*s\"", reply.text[0] > 200 ? 200 : reply.text[0],
                                            reinterpret_cast<const char*>(reply.text + 1));
    n += std::snprintf(line + n, sizeof line - n, "%s\r\n", note);
    HANDLE f = CreateFileA(g_tracePath, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return;
    DWORD written;
    WriteFile(f, line, static_cast<DWORD>(n), &written, nullptr);
    CloseHandle(f);
}

}  // namespace

// The entries, their arguments and the stack bytes each removes come from the
// interface record (tests/interface/exports.txt), not from the adapter's own
// table: a wrong row in the adapter then shows as a call the record does not
// expect. The entry's number in StandinCall is its position in the adapter's
// entry list, which the tests use to name it.

// The fast mode (KEVRA_STANDIN_FAST=1 at load) is for timing the caller: every
// entry returns 0 at once, removing its own stack arguments and recording,
// reporting and writing nothing. The bytes each entry removes, by stub number - 1:
extern "C" {
extern const std::uint32_t StandinStackBytes[interface_record::kEntryCount] = {
#define KEVRA_STANDIN_STACK_BYTES(n, entry) kEntries[(n) - 1].stackBytes,
    KEVRA_RECORD_ENTRIES(KEVRA_STANDIN_STACK_BYTES)
#undef KEVRA_STANDIN_STACK_BYTES
};
std::uint32_t StandinFast = 0;
}

extern "C" std::uint32_t StandinDispatch(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                                         const std::uint32_t*, std::uint32_t*);
// Called by every entry stub with the registers and the address of its last stack argument.
extern "C" std::uint32_t StandinDispatch(std::uint32_t stub, std::uint32_t eax, std::uint32_t edx,
                                         std::uint32_t ecx, const std::uint32_t* stackTop,
                                         std::uint32_t* stackBytes) {
    const interface_record::Entry& entry = kEntries[stub - 1];
    const std::size_t count = entry.wordCount;

    StandinCall call;
    std::memset(&call, 0, sizeof call);
    const std::size_t position = kevra::EntryPosition(entry.name);
    call.entry = position < kevra::kEntryCount ? static_cast<std::uint32_t>(position + 1) : 0;
    std::strncpy(call.entryName, entry.name, sizeof call.entryName - 1);
    call.eax = eax;
    call.edx = edx;
    call.ecx = ecx;
    call.threadId = GetCurrentThreadId();
    call.stackCount = static_cast<std::uint32_t>(count > 3 ? count - 3 : 0);
    call.args[0] = eax;
    call.args[1] = edx;
    call.args[2] = ecx;
    // Argument 4 was pushed first, so it lies highest; the last lies at stackTop.
    for (std::uint32_t k = 0; k < call.stackCount; ++k) call.args[3 + k] = stackTop[call.stackCount - 1 - k];
    // The 256 bytes behind every address, as the entry found them.
    for (std::size_t i = 0; i < count; ++i)
        if (entry.address[i] && call.args[i] != 0) std::memcpy(call.text[i], Pointer(call.args[i]), 256);

    if (g_holdEntry[0] != '\0' && std::strcmp(entry.name, g_holdEntry) == 0)
        for (;;) Sleep(1000);

    StandinReply reply;
    std::memset(&reply, 0, sizeof reply);
    reply.stackBytes = static_cast<std::int32_t>(entry.stackBytes);
    char note[256] = "";
    if (g_hook != nullptr) g_hook(&call, &reply);
    else DemoReply(entry.name, call, reply, note, sizeof note);
    Trace(entry, call, reply, note);

    for (std::size_t i = 0; i < count; ++i) {
        void* target = Pointer(call.args[i]);
        if (target == nullptr) continue;
        if (entry.returnsText[i] && reply.writeText) std::memcpy(target, reply.text, reply.text[0] + 1u);
        if (entry.recordBytes[i] != 0 && reply.writeRecord) std::memcpy(target, reply.record, entry.recordBytes[i]);
    }
    *stackBytes = static_cast<std::uint32_t>(reply.stackBytes);
    return reply.eax;
}

// The entry stubs: each pushes its number and joins the common path, which
// calls StandinDispatch and then returns removing as many stack bytes as the
// reply says (normally the entry's own stack arguments). In the fast mode the
// common path returns before the dispatcher, removing the entry's stack bytes.
#define KEVRA_STANDIN_STUB(n, entry)                                     \
    ".globl _" #entry "\n_" #entry ":\n\tpush " #n "\n\tjmp _StandinCommon\n" \
    "\t.section .drectve\n\t.ascii \" -export:" #entry "\"\n\t.text\n"
__asm__(
    ".intel_syntax noprefix\n"
    "\t.text\n"
    "_StandinCommon:\n"
    "\tcmp dword ptr [_StandinFast], 0\n"
    "\tjne _StandinReturnAtOnce\n"
    "\tpush ebp\n"
    "\tmov ebp, esp\n"               // [ebp+4] stub number, [ebp+8] return address, [ebp+12] stack arguments
    "\tsub esp, 4\n"                 // [ebp-4] bytes to remove, set by the dispatcher
    "\tpush ebx\n"
    "\tlea ebx, [ebp-4]\n"
    "\tpush ebx\n"
    "\tlea ebx, [ebp+12]\n"
    "\tpush ebx\n"
    "\tpush ecx\n"
    "\tpush edx\n"
    "\tpush eax\n"
    "\tpush dword ptr [ebp+4]\n"
    "\tcall _StandinDispatch\n"
    "\tadd esp, 24\n"
    "\tpop ebx\n"
    "\tmov ecx, [ebp-4]\n"
    "\tmov edx, [ebp+8]\n"
    "\tmov esp, ebp\n"
    "\tpop ebp\n"
    "\tlea esp, [esp+ecx+8]\n"       // drop the stub number, the return address and the stack arguments
    "\tjmp edx\n"
    "_StandinReturnAtOnce:\n"
    "\tpop ecx\n"                    // the stub number
    "\tpop edx\n"                    // the return address
    "\tadd esp, [_StandinStackBytes + ecx*4 - 4]\n"
    "\txor eax, eax\n"
    "\tjmp edx\n"
    KEVRA_RECORD_ENTRIES(KEVRA_STANDIN_STUB)
    ".att_syntax prefix\n");
#undef KEVRA_STANDIN_STUB

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID);
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        g_hook = reinterpret_cast<StandinHook>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA(nullptr), KEVRA_STANDIN_HOOK)));
        // A main program that is not a test (a helper process): the hook may come from a DLL named in the environment.
        char hookDll[MAX_PATH];
        const DWORD h = GetEnvironmentVariableA("KEVRA_STANDIN_HOOK_DLL", hookDll, MAX_PATH);
        if (g_hook == nullptr && h != 0 && h < MAX_PATH)
            if (HMODULE m = LoadLibraryA(hookDll))
                g_hook = reinterpret_cast<StandinHook>(reinterpret_cast<void*>(GetProcAddress(m, KEVRA_STANDIN_HOOK)));
        const DWORD n = GetEnvironmentVariableA("KEVRA_STANDIN_TRACE", g_tracePath, MAX_PATH);
        if (n == 0 || n >= MAX_PATH) g_tracePath[0] = '\0';
        const DWORD hold = GetEnvironmentVariableA("KEVRA_STANDIN_HOLD", g_holdEntry, sizeof g_holdEntry);
        if (hold == 0 || hold >= sizeof g_holdEntry) g_holdEntry[0] = '\0';
        char fast[4];
        StandinFast = GetEnvironmentVariableA("KEVRA_STANDIN_FAST", fast, sizeof fast) == 1 && fast[0] == '1';
    }
    return TRUE;
}
