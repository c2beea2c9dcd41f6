// The adapter's own functions about binding the driver, in the 32-bit build:
// the account of the last KEVRA_initialize, the driver's file named by path,
// and the driver's code page.
#include <windows.h>

#include "binding/binding.h"
#include "binding/driver_file.h"
#include "binding/initialize_report.h"
#include "kevrad2c.h"

namespace {
// One report at a time.
SRWLOCK g_reportLock = SRWLOCK_INIT;
kevra::report::InitializeRecord g_copy;
}  // namespace

extern "C" int32_t KEVRA_CALL KEVRAD2C_GetInitializeReport(char* text, int32_t size) {
    using namespace kevra::report;
    AcquireSRWLockExclusive(&g_reportLock);
    kevra::LastRecord(g_copy);
    SearchOrder order;
    ThisProcessSearchOrder(order);
    Context context;
    context.driverSide = &g_copy;
    context.order = &order;
    const int32_t length = Write(context, text, size);
    ReleaseSRWLockExclusive(&g_reportLock);
    return length;
}

extern "C" int32_t KEVRA_CALL KEVRAD2C_SetDriverPath(const char* path) {
    wchar_t file[MAX_PATH];
    if (!kevra::driver_file::ToAbsolute(path, file)) return 0;
    kevra::SetDriverFile(file);
    return 1;
}

extern "C" int32_t KEVRA_CALL KEVRAD2C_GetDriverCodePage(void) {
    return kevra::g_hDriver != nullptr ? static_cast<int32_t>(GetACP()) : 0;
}
