// What both kevradiag programs read from a file on disk, whatever its
// architecture: its bytes, its version, and whether it is the test double;
// and how they print. Paths are kept as UTF-8 inside the programs, reach the
// system as UTF-16 and are printed whole: as wide text on a console, as UTF-8
// when the output is redirected.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace kevradiag {

inline std::wstring Convert(UINT codePage, const std::string& text) {
    const int n = MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), w.data(), n);
    return w;
}
inline std::wstring Wide(const std::string& utf8) { return Convert(CP_UTF8, utf8); }
inline std::string Utf8(const std::wstring& wide) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), s.data(), n, nullptr, nullptr);
    return s;
}
// Text in the ANSI code page (what the registry value holds for the adapter), as UTF-8.
inline std::string FromAnsi(const std::string& ansi) { return Utf8(Convert(CP_ACP, ansi)); }

// printf for the report, whose text is UTF-8.
__attribute__((format(gnu_printf, 1, 2))) inline void Print(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, again);
    va_end(again);
    std::string text(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
    va_end(args);
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0, written = 0;
    if (GetConsoleMode(out, &mode)) {
        const std::wstring w = Wide(text);
        WriteConsoleW(out, w.data(), static_cast<DWORD>(w.size()), &written, nullptr);
    } else {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    }
}

// The name the test double exports, and which no driver has.
inline constexpr char kStandinHook[] = "KevraStandinHook";

// Through the system rather than iostreams, which would make the program ten times larger.
inline std::vector<unsigned char> ReadFileBytes(const std::string& path) {
    std::vector<unsigned char> bytes;
    HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return bytes;
    const DWORD size = GetFileSize(h, nullptr);
    DWORD read = 0;
    if (size != INVALID_FILE_SIZE) {
        bytes.resize(size);
        if (!ReadFile(h, bytes.data(), size, &read, nullptr)) read = 0;
        bytes.resize(read);
    }
    CloseHandle(h);
    return bytes;
}

// "1.2.3.4" from the file's VERSIONINFO resource, or "" when it has none.
inline std::string FileVersion(const std::string& path) {
    const std::wstring file = Wide(path);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
    if (size == 0) return "";
    std::vector<unsigned char> data(size);
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    if (!GetFileVersionInfoW(file.c_str(), 0, size, data.data()) ||
        !VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &length) || length < sizeof *info)
        return "";
    return std::to_string(HIWORD(info->dwFileVersionMS)) + "." + std::to_string(LOWORD(info->dwFileVersionMS)) + "." +
           std::to_string(HIWORD(info->dwFileVersionLS)) + "." + std::to_string(LOWORD(info->dwFileVersionLS));
}

// True when the file names the test double's hook (read from disk, so a
// library of another architecture can be told too).
inline bool FileNamesStandinHook(const std::string& path) {
    const std::vector<unsigned char> bytes = ReadFileBytes(path);
    return std::search(bytes.begin(), bytes.end(), kStandinHook, kStandinHook + sizeof kStandinHook - 1) != bytes.end();
}

}  // namespace kevradiag
