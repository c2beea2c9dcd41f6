// The stand-in's hook for a helper process: every call the stand-in reports
// is recorded into the shared memory named by KEVRA_STANDIN_HOOK_MAPPING, and
// answered from the script there.
#include <windows.h>

#include <cstring>

#include "win64/hook_shared.h"

namespace {
hook::Shared* g_shared = nullptr;
}

extern "C" __declspec(dllexport) void __cdecl KevraStandinHook(const StandinCall* call, StandinReply* reply);
extern "C" __declspec(dllexport) void __cdecl KevraStandinHook(const StandinCall* call, StandinReply* reply) {
    hook::Shared* m = g_shared;
    if (m == nullptr) return;
    const LONG n = InterlockedIncrement(&m->count) - 1;
    if (n < static_cast<LONG>(hook::kMaxCalls)) m->calls[n] = *call;
    if (call->entry < 128) InterlockedIncrement(&m->perEntry[call->entry]);
    const hook::Script& s = m->script;
    reply->eax = s.eax;
    reply->writeText = s.writeText;
    std::memcpy(reply->text, s.text, sizeof reply->text);
    reply->writeRecord = s.writeRecord;
    std::memcpy(reply->record, s.record, sizeof reply->record);
    if (s.actionEntry != call->entry) return;
    if (s.action == hook::kKillProcess) TerminateProcess(GetCurrentProcess(), 9);
    if (s.action == hook::kWaitForEntry && s.waitFor < 128)
        for (int waited = 0; m->perEntry[s.waitFor] == 0 && waited < 30000; ++waited) Sleep(1);
    if (s.action == hook::kDelay) Sleep(m->delayMilliseconds);
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID);
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    char name[MAX_PATH];
    const DWORD n = GetEnvironmentVariableA(hook::kMappingVariable, name, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return TRUE;
    HANDLE mapping = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, name);
    if (mapping == nullptr) return TRUE;
    g_shared = static_cast<hook::Shared*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(hook::Shared)));
    CloseHandle(mapping);
    if (g_shared != nullptr) g_shared->helperProcessId = GetCurrentProcessId();
    return TRUE;
}
