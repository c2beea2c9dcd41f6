// The adapter's own functions about binding the driver, in the 64-bit build:
// the account of the last KEVRA_initialize (the helper's start, then the
// helper's own account, which it hands back with its reply), the driver's
// file named by path (handed to each helper at its start), and the helper's
// code page.
#include <windows.h>

#include <cwchar>

#include "binding/driver_file.h"
#include "binding/initialize_report.h"
#include "kevrad2c.h"
#include "remote/session.h"

namespace {

using namespace kevra::report;

SRWLOCK g_reportLock = SRWLOCK_INIT;
wchar_t g_helperPath[MAX_PATH];
InitializeRecord g_record;

// Where the helper's search would look, in its order: its own folder, the
// host program's, the 32-bit system folder, the Windows folder, then the
// current folder at the head of PATH.
void HelperSearchOrder(const wchar_t* helperPath, SearchOrder& order) noexcept {
    wchar_t folder[MAX_PATH];
    std::wcscpy(folder, helperPath);
    if (wchar_t* slash = std::wcsrchr(folder, L'\\')) {
        *slash = L'\0';
        order.Add("the helper's folder", folder);
    }
    DWORD n = GetModuleFileNameW(nullptr, folder, MAX_PATH);
    if (n > 0 && n < MAX_PATH)
        if (wchar_t* slash = std::wcsrchr(folder, L'\\')) {
            *slash = L'\0';
            order.Add("the program's folder", folder);
        }
    UINT u = GetSystemWow64DirectoryW(folder, MAX_PATH);
    if (u > 0 && u < MAX_PATH) order.Add("the 32-bit system folder", folder);
    u = GetWindowsDirectoryW(folder, MAX_PATH);
    if (u > 0 && u < MAX_PATH) order.Add("the Windows folder", folder);
    n = GetCurrentDirectoryW(MAX_PATH, folder);
    if (n > 0 && n < MAX_PATH) order.Add("the current folder", folder);
}

}  // namespace

extern "C" int32_t KEVRA_CALL KEVRAD2C_GetInitializeReport(char* text, int32_t size) {
    AcquireSRWLockExclusive(&g_reportLock);
    Context context;
    context.build = "64-bit, the driver in the 32-bit helper";
    context.driverProcess = "the helper";
    HelperStart helper;
    SearchOrder order;
    {
        // KEVRA_initialize and KEVRA_uninitialize wait while the account is copied.
        kevra::remote::BlocksLock lock;
        const kevra::remote::StartReport& start = kevra::remote::LastStart();
        if (start.ran) {
            std::wcscpy(g_helperPath, start.helperPath);
            helper.path = g_helperPath;
            helper.started = start.kind == kevra::remote::StartFailure::kNone;
            helper.failure = start.failure;
            helper.error = start.error;
            context.helper = &helper;
            if (start.answered) {
                g_record = start.record;
                context.driverSide = &g_record;
            }
        }
    }
    HelperSearchOrder(g_helperPath, order);
    context.order = &order;
    const int32_t length = Write(context, text, size);
    ReleaseSRWLockExclusive(&g_reportLock);
    return length;
}

extern "C" int32_t KEVRA_CALL KEVRAD2C_SetDriverPath(const char* path) {
    wchar_t file[MAX_PATH];
    if (!kevra::driver_file::ToAbsolute(path, file)) return 0;
    kevra::remote::SetDriverFile(file);
    return 1;
}

extern "C" int32_t KEVRA_CALL KEVRAD2C_GetDriverCodePage(void) {
    if (!kevra::remote::Bound()) return 0;
    kevra::remote::BlocksLock lock;
    return kevra::remote::Bound() ? static_cast<int32_t>(kevra::remote::LastStart().codePage) : 0;
}
