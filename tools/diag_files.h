// What both kevradiag programs read from a file on disk, whatever its
// architecture: its bytes, its version, and whether it is the test double.
#pragma once

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kevradiag {

// The name the test double exports, and which no driver has.
inline constexpr char kStandinHook[] = "KevraStandinHook";

// Through the system rather than iostreams, which would make the program ten times larger.
inline std::vector<unsigned char> ReadFileBytes(const std::string& path) {
    std::vector<unsigned char> bytes;
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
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
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    if (size == 0) return "";
    std::vector<unsigned char> data(size);
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    if (!GetFileVersionInfoA(path.c_str(), 0, size, data.data()) ||
        !VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&info), &length) || length < sizeof *info)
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
