// The helper's side of the channel treats what it reads as untrusted: a
// request for an operation it does not know, or for a handler registration
// (whose address means nothing in the helper), is refused without any call
// of the driver, and the helper goes on serving. Linked with the 64-bit
// exports and channel directly, so that it can post raw requests.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "binding/entry_list.h"
#include "common/check.h"
#include "kevrad2c.h"
#include "protocol/channel.h"
#include "remote/session.h"
#include "win64/hook_shared.h"

using namespace kevra::protocol;

int main() {
    setvbuf(stdout, nullptr, _IONBF, 0);
    char name[64];
    std::snprintf(name, sizeof name, "kevra-channel-tests-%lu", GetCurrentProcessId());
    HANDLE m = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(hook::Shared), name);
    auto* shared = static_cast<hook::Shared*>(MapViewOfFile(m, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(hook::Shared)));
    SetEnvironmentVariableA(hook::kMappingVariable, name);
    char dll[MAX_PATH];
    GetModuleFileNameA(nullptr, dll, MAX_PATH);
    std::strcpy(std::strrchr(dll, '\\') + 1, "kevra_standin_hook.dll");
    SetEnvironmentVariableA(hook::kDllVariable, dll);

    kevra::remote::Attach(nullptr);
    OK(KEVRA_initialize() == 1, "the helper binds the stand-in");
    struct Case {
        const char* what;
        std::uint32_t op;
    };
    const Case refused[] = {
        {"an operation number past the entries", static_cast<std::uint32_t>(kevra::kEntryCount)},
        {"an unknown operation", 0xFFFFFFFFu},
        {"a handler registration", static_cast<std::uint32_t>(kevra::EntryPosition("RegisterBigButtonHandler"))},
    };
    for (const Case& c : refused) {
        shared->count = 0;
        shared->script.eax = 7;
        kevra::remote::Lease lease;
        lease.slot()->result = 12345;
        std::memset(lease.slot()->arguments, 0x7F, 16);  // what a number or text would be
        OK(lease.Exchange(c.op), "%s: the helper answers", c.what);
        OK(lease.slot()->result == 0 && shared->count == 0, "%s: refused (result %d, %ld driver calls)", c.what,
           lease.slot()->result, shared->count);
    }
    shared->count = 0;
    OK(KEVRA_getOEMType() == 7 && shared->count == 1, "after refusals the helper serves calls as before");
    KEVRA_uninitialize();
    return check::Summary("channel_tests");
}
