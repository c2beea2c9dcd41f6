// Starts kevrad2c-server.exe from its own folder with the stand-in's hook
// memory made and scripted, so that the helper the service starts runs a
// stand-in that holds one entry the way a dialog waiting on the pad would
// (until GetOEMType is called, or 30 s), and whose GetBioDataString returns
// the address of its own copy of the text kBioText; then waits for the
// service and returns its exit code.
//   launch_server.exe <entry to hold, or -> [service arguments...]
#include <windows.h>

#include <cstring>
#include <string>

#include "binding/entry_list.h"
#include "common/places.h"
#include "win64/hook_shared.h"

constexpr char kBioText[] = "bio:service-test;points=42";

int main(int argc, char** argv) {
    const std::string dir = places::ExeDir();
    hook::Shared* shared = hook::CreateShared("kevra-server-tests", dir + "\\kevra_standin_hook.dll");
    if (shared == nullptr) return 90;
    if (argc > 1 && std::string(argv[1]) != "-") {
        const std::size_t at = kevra::EntryPosition(argv[1]);
        if (at == kevra::kEntryCount) return 91;
        shared->script.eax = 1;
        shared->script.actionEntry = static_cast<std::uint32_t>(at + 1);
        shared->script.action = hook::kWaitForEntry;
        shared->script.waitFor = static_cast<std::uint32_t>(kevra::EntryPosition("GetOEMType") + 1);
    }
    shared->script.text[0] = sizeof kBioText - 1;
    std::memcpy(shared->script.text + 1, kBioText, sizeof kBioText - 1);
    shared->address.entry = static_cast<std::uint32_t>(kevra::EntryPosition("GetBioDataString") + 1);
    shared->address.kind = hook::kReturnText;
    const std::string exe = dir + "\\kevrad2c-server.exe";
    std::string cmd = "\"" + exe + "\"";
    for (int i = 2; i < argc; ++i) cmd += std::string(" \"") + argv[i] + "\"";
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return 92;
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 93;
    GetExitCodeProcess(pi.hProcess, &code);
    return static_cast<int>(code);
}
