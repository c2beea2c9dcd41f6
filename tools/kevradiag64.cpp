// kevradiag.exe for 64-bit hosts: tells whether the 64-bit kevrad2c.dll
// beside it can serve calls. It checks the helper kevrad2c-helper32.exe
// (found, a 32-bit x86 program), starts it as KEVRA_initialize does, and
// reports whether the helper bound a driver and which file. It is built with
// the 64-bit exports themselves, so it takes the very same steps.
//
// Exit code: 0 the helper bound a driver, 2 the helper runs but binds no
// driver, 4 the helper did not start, 3 a wrong command line.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "kevrad2c.h"
#include "remote/session.h"

namespace {

void PrintUsage(std::FILE* to) {
    std::fprintf(to,
                 "usage: kevradiag [--help]\n"
                 "\n"
                 "The 64-bit kevrad2c.dll serves every call through kevrad2c-helper32.exe, a\n"
                 "32-bit program beside it, which binds the 32-bit driver kevra.dll. This tool\n"
                 "starts the helper as KEVRA_initialize does and reports:\n"
                 "  - whether the helper is found beside this program and is a 32-bit x86 program;\n"
                 "  - whether it started, and why not;\n"
                 "  - whether it bound a driver, and which file.\n"
                 "The helper looks for kevra.dll as a 32-bit host in the host's place would:\n"
                 "the helper's folder, the host program's folder, the system folders, the\n"
                 "current folder, PATH, then the registry value\n"
                 "HKEY_LOCAL_MACHINE\\SOFTWARE\\Vantreck\\WTConfig\\driver in the 32-bit view.\n"
                 "Run it beside the host program, from the host's working folder.\n"
                 "\n"
                 "In 64-bit processes the eight handler-registering functions do nothing (a\n"
                 "32-bit driver cannot call a 64-bit function): poll KEVRA_framesAvailable and\n"
                 "KEVRA_getFrame. An int32_t that the driver takes as an address of host memory\n"
                 "means nothing in the helper; numbers, flags, handles, texts and records cross.\n"
                 "\n"
                 "Exit code: 0 the helper bound a driver, 2 the helper runs but binds no driver,\n"
                 "4 the helper did not start, 3 a wrong command line.\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        const bool help = std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0;
        PrintUsage(help ? stdout : stderr);
        return help ? 0 : 3;
    }
    kevra::remote::Attach(nullptr);
    const int32_t bound = KEVRA_initialize();
    const kevra::remote::StartReport& r = kevra::remote::LastStart();
    std::printf("64-bit kevrad2c.dll: calls are served by its 32-bit helper\n");
    std::printf("helper: %s\n", r.helperPath);
    if (r.failure != nullptr) {
        std::printf("  not started: %s", r.failure);
        if (r.error != 0) std::printf(" (error %lu)", r.error);
        std::printf("\nKEVRA_initialize returns 0: every function answers its value without a driver.\n");
        return 4;
    }
    std::printf("  found, a 32-bit x86 program, started\n");
    if (bound != 1) {
        std::printf("  KEVRA_initialize in the helper returned 0: no driver bound.\n"
                    "  Run the 32-bit kevradiag.exe from the host's folder to see why (it searches as the helper does).\n");
        return 2;
    }
    std::printf("  bound the driver: %s\n", r.boundDriver);
    std::printf("note: handler registration does nothing in 64-bit processes; poll KEVRA_framesAvailable/KEVRA_getFrame.\n");
    KEVRA_uninitialize();
    return 0;
}
