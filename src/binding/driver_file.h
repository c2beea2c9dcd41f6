// The driver's file as a host names it: UTF-8, checked strictly, made
// absolute against the current folder of the process that names it, and no
// longer than the system's path limit. Both builds take the path through here.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace kevra::driver_file {

// True when the bytes up to the NUL are UTF-8: no stray or missing
// continuation byte, no overlong form, no surrogate, nothing past U+10FFFF.
inline bool IsUtf8(const char* text) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p != 0) {
        const unsigned c = *p;
        std::size_t more;
        std::uint32_t value;
        if (c < 0x80) {
            ++p;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            more = 1, value = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2, value = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3, value = c & 0x07;
        } else {
            return false;
        }
        for (std::size_t i = 1; i <= more; ++i) {
            if ((p[i] & 0xC0) != 0x80) return false;  // a NUL ends here too
            value = value << 6 | (p[i] & 0x3F);
        }
        if ((more == 2 && value < 0x800) || (more == 3 && (value < 0x10000 || value > 0x10FFFF)) ||
            (value >= 0xD800 && value <= 0xDFFF))
            return false;
        p += more + 1;
    }
    return true;
}

// The absolute UTF-16 path for a host's UTF-8 path into out ("" for null or
// ""); false, and out untouched, when it is not UTF-8 or does not fit
// MAX_PATH with its NUL, as given or made absolute.
inline bool ToAbsolute(const char* utf8, wchar_t (&out)[MAX_PATH]) noexcept {
    if (utf8 == nullptr || utf8[0] == '\0') {
        out[0] = L'\0';
        return true;
    }
    if (!IsUtf8(utf8)) return false;
    wchar_t given[MAX_PATH];
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, given, MAX_PATH) == 0) return false;  // too long
    wchar_t full[MAX_PATH];
    const DWORD n = GetFullPathNameW(given, MAX_PATH, full, nullptr);
    if (n == 0 || n >= MAX_PATH) return false;
    for (DWORD i = 0; i <= n; ++i) out[i] = full[i];
    return true;
}

}  // namespace kevra::driver_file
