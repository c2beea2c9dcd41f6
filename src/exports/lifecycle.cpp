// The lifecycle exports: binding the driver, unbinding it, and its own
// FinalizeDLL entry, plus the adapter's library entry point.
#include "bridge/forward.h"

#define KEVRA_FAMILY_LIFECYCLE KEVRA_DEFINE
#include "bridge/family.inc"

using namespace kevra;

namespace {

// True from the call of FinalizeDLL(1) until FreeLibrary has returned. The
// driver may run host code from inside FinalizeDLL (a device-removed handler,
// say), and that code may call KEVRA_uninitialize or KEVRA_initialize: a
// second unbind would finalize the driver again and unload it under its own
// running code, and a new binding would load the library once more while it
// is on its way out. Both are turned away while this is set; every other
// export still reaches the driver, which stays loaded until FreeLibrary.
bool g_unbinding = false;

// FinalizeDLL(1), unload, unbound.
void UnbindDriver() noexcept {
    g_unbinding = true;
    bridge::CallEntry<EntryPosition("FinalizeDLL")>(1);
    FreeLibrary(g_hDriver);
    g_hDriver = nullptr;
    g_unbinding = false;
}

}  // namespace

// Each step is recorded as it happens, for KEVRAD2C_GetInitializeReport.
extern "C" int32_t KEVRA_CALL KEVRA_initialize(void) {
    if (g_unbinding) {
        TurnedAwayRecord();
        return 0;
    }
    if (g_hDriver != nullptr) UnbindDriver();
    BeginRecord();
    const int result = LoadDriverLibrary() == 1 ? 1 : LoadDriverLibrary();
    EndRecord(result);
    return result;
}

extern "C" void KEVRA_CALL KEVRA_uninitialize(void) {
    if (g_unbinding) return;
    if (g_hDriver != nullptr) UnbindDriver();
}

// The driver runs in this process: there is nothing to end.
extern "C" int32_t KEVRA_CALL KEVRAD2C_AbortDriver(void) { return 0; }

// Loading or unloading the adapter neither binds nor unbinds the driver.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID);
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
