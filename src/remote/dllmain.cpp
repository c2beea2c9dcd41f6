// The 64-bit DLL's entry point: the channel's per-process and per-thread state.
#include <windows.h>

#include "remote/session.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID);
extern "C" BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID reserved) {
    switch (reason) {
    case DLL_PROCESS_ATTACH: return kevra::remote::Attach(self) ? TRUE : FALSE;
    case DLL_THREAD_DETACH: kevra::remote::ThreadEnds(); break;
    case DLL_PROCESS_DETACH: kevra::remote::Detach(reserved != nullptr); break;
    default: break;
    }
    return TRUE;
}
