// What the Windows tests of both builds share about binding the driver: the
// registry value the adapter reads, in either view of HKLM\SOFTWARE, and the
// initialize report read as a host reads it (sized by a first call).
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/check.h"

namespace driver_setup {

inline constexpr char kDriverKey[] = "SOFTWARE\\Vantreck\\WTConfig";

// Writes the value "driver" (with its NUL) in the given view: KEY_WOW64_32KEY or KEY_WOW64_64KEY.
inline bool SetDriverDirectory(const std::string& dir, REGSAM view) {
    HKEY key;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kDriverKey, 0, nullptr, 0, KEY_SET_VALUE | view, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    const LONG r = RegSetValueExA(key, "driver", 0, REG_SZ, reinterpret_cast<const BYTE*>(dir.c_str()),
                                  static_cast<DWORD>(dir.size() + 1));
    RegCloseKey(key);
    return r == ERROR_SUCCESS;
}
inline void DeleteDriverKey(REGSAM view) { RegDeleteKeyExA(HKEY_LOCAL_MACHINE, kDriverKey, view, 0); }

using ReportFn = std::int32_t(__cdecl*)(char*, std::int32_t);

// The whole report: its length asked first, then the text in a buffer of length + 1.
inline std::string ReadReport(ReportFn fn) {
    const std::int32_t n = fn(nullptr, 0);
    std::string text(static_cast<std::size_t>(n > 0 ? n : 0) + 1, '\x7f');
    const std::int32_t again = fn(text.data(), n + 1);
    OK(again == n && text[static_cast<std::size_t>(n > 0 ? n : 0)] == '\0' &&
           std::strlen(text.c_str()) == static_cast<std::size_t>(n),
       "report: the length %d returned is the text's, and the text fits length + 1", n);
    text.resize(static_cast<std::size_t>(n > 0 ? n : 0));
    return text;
}

// Checks that every part is in the report, in this order; prints the report once when one is not.
inline bool ReportHas(const char* what, const std::string& report, const std::vector<std::string>& parts) {
    std::size_t at = 0;
    for (const std::string& part : parts) {
        const std::size_t found = report.find(part, at);
        if (!OK(found != std::string::npos, "%s: the report says \"%s\" (in order)", what, part.c_str())) {
            std::printf("---- report ----\n%s---- end ----\n", report.c_str());
            return false;
        }
        at = found + part.size();
    }
    return true;
}

}  // namespace driver_setup
