// The stand-in's demo session acting on addresses, through kevrad2c.dll in
// either build (built for both from this one source): the picture that the
// image reads write into a shared block, and the hash setters' note of the
// bytes they were given, as the trace shows it. No hook: the stand-in plays
// its demo. Memory that is not there is refused, never touched.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/check.h"
#include "common/places.h"
#include "kevrad2c.h"

namespace {

std::string TracePath() { return places::ExeDir() + "\\standin_demo_trace.txt"; }

struct Api {
    HMODULE module = nullptr;
    decltype(&KEVRA_initialize) initialize = nullptr;
    decltype(&KEVRA_uninitialize) uninitialize = nullptr;
    decltype(&KEVRA_ReadHighResBitmap) readHighRes = nullptr;
    decltype(&KEVRA_ReadPreviewImage) readPreview = nullptr;
    decltype(&KEVRA_SetPreliminaryDocumentHash) setPreliminary = nullptr;
    decltype(&KEVRA_SetFinalDocumentHash) setFinal = nullptr;
    decltype(&KEVRA_SetCertificate) setCertificate = nullptr;
    decltype(&KEVRAD2C_AllocShared) alloc = nullptr;
    decltype(&KEVRAD2C_FreeShared) free = nullptr;

    template <class F>
    void Get(F& f, const char* name) {
        f = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
        OK(f != nullptr, "the adapter exports %s", name);
    }
    bool Load() {
        const std::string path = places::BuildDir() + "\\bin\\kevrad2c.dll";
        module = LoadLibraryA(path.c_str());
        if (!OK(module != nullptr, "the adapter loads from %s", path.c_str())) return false;
        Get(initialize, "KEVRA_initialize");
        Get(uninitialize, "KEVRA_uninitialize");
        Get(readHighRes, "KEVRA_ReadHighResBitmap");
        Get(readPreview, "KEVRA_ReadPreviewImage");
        Get(setPreliminary, "KEVRA_SetPreliminaryDocumentHash");
        Get(setFinal, "KEVRA_SetFinalDocumentHash");
        Get(setCertificate, "KEVRA_SetCertificate");
        Get(alloc, "KEVRAD2C_AllocShared");
        Get(free, "KEVRAD2C_FreeShared");
        return check::g_failed == 0;
    }
};
Api g;

// A shared block, freed at the end of its scope.
struct Block {
    explicit Block(std::int32_t bytes) : size(bytes), p(static_cast<std::uint8_t*>(g.alloc(bytes, &at))) {}
    ~Block() { g.free(p); }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    std::int32_t at = 0;
    std::int32_t size;
    std::uint8_t* p;
};

constexpr std::uint8_t kUntouched = 0xA5;
// Index of the first byte in [from, to) that is not kUntouched, or `to`.
std::int32_t FirstTouched(const std::uint8_t* p, std::int32_t from, std::int32_t to) {
    for (std::int32_t i = from; i < to; ++i)
        if (p[i] != kUntouched) return i;
    return to;
}
std::uint32_t Le32(const std::uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24; }

// The last line of the stand-in's trace.
std::string LastTraceLine() {
    std::ifstream in(TracePath(), std::ios::binary);
    std::string line, last;
    while (std::getline(in, line))
        if (!line.empty()) last = line;
    if (!last.empty() && last.back() == '\r') last.pop_back();
    return last;
}
bool EndsWith(const std::string& s, const std::string& end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// ---- the picture -----------------------------------------------------------
// The largest picture that fits is written, as a whole BMP at the address,
// and nothing after it; below the smallest nothing at all.
void TestPictureSizes() {
    struct Case {
        const char* what;
        bool highRes;
        std::int32_t size, offset;  // the size passed, and where in the block the address points
        std::int32_t bytes, width;  // the picture expected (0: none)
    } const cases[] = {
        {"high-res, 1 MB", true, 1 << 20, 0, 25662, 640},
        {"high-res, one byte short of 640x320", true, 25661, 0, 6462, 320},
        {"high-res, exactly 160x80", true, 1662, 0, 1662, 160},
        {"high-res, exactly the smallest (80x40)", true, 542, 0, 542, 80},
        {"high-res, one byte short of the smallest", true, 541, 0, 0, 0},
        {"high-res, size 0", true, 0, 0, 0, 0},
        {"high-res, size -1", true, -1, 0, 0, 0},
        {"high-res, at an odd offset in the block", true, 30000, 101, 25662, 640},
        {"preview, 1 MB: never past the sensor's 320x160", false, 1 << 20, 0, 6462, 320},
        {"preview, one byte short of 320x160", false, 6461, 0, 1662, 160},
    };
    Block block(1 << 20 | 4096);
    if (!OK(block.p != nullptr, "a block for the pictures")) return;
    for (const Case& c : cases) {
        std::memset(block.p, kUntouched, static_cast<std::size_t>(block.size));
        const std::int32_t result = c.highRes ? g.readHighRes(block.at + c.offset, c.size)
                                              : g.readPreview(block.at + c.offset, c.size, 0, 0);
        OK(result == c.bytes, "%s: result %d, expected %d", c.what, result, c.bytes);
        const std::uint8_t* bmp = block.p + c.offset;
        OK(FirstTouched(block.p, 0, c.offset) == c.offset, "%s: nothing written before the address", c.what);
        const std::int32_t end = c.offset + c.bytes;
        OK(FirstTouched(block.p, end, block.size) == block.size, "%s: nothing written after the picture's %d bytes (byte %d)",
           c.what, c.bytes, FirstTouched(block.p, end, block.size) - c.offset);
        if (c.bytes == 0) continue;
        const std::int32_t height = c.width / 2, stride = (c.width + 31) / 32 * 4;
        OK(bmp[0] == 'B' && bmp[1] == 'M' && Le32(bmp + 2) == static_cast<std::uint32_t>(c.bytes) && Le32(bmp + 10) == 62 &&
               Le32(bmp + 18) == static_cast<std::uint32_t>(c.width) && Le32(bmp + 22) == static_cast<std::uint32_t>(height) &&
               bmp[28] == 1 && Le32(bmp + 30) == 0,
           "%s: a 1-bit BMP of %dx%d and %d bytes in its header (%c%c, %u bytes, %ux%u, %u bits)", c.what, c.width, height,
           c.bytes, bmp[0], bmp[1], Le32(bmp + 2), Le32(bmp + 18), Le32(bmp + 22), bmp[28]);
        // The stroke runs through the middle row from x = 140 to 300 of the sensor's 320: ink there, paper at the left end.
        const std::uint8_t* middle = bmp + 62 + (height / 2) * stride;
        const std::int32_t inkAt = c.width * 220 / 320, paperAt = c.width * 60 / 320;
        OK((middle[inkAt / 8] >> (7 - inkAt % 8) & 1) == 1 && (middle[paperAt / 8] >> (7 - paperAt % 8) & 1) == 0,
           "%s: ink on the stroke at column %d, paper at column %d", c.what, inkAt, paperAt);
        OK(EndsWith(LastTraceLine(), " BMP, " + std::to_string(c.bytes) + " bytes"), "%s: the trace names the picture: %s",
           c.what, LastTraceLine().c_str());
    }
}

// Memory that is not there, or cannot be written, is refused before anything is written.
void TestPictureRefused() {
    OK(g.readHighRes(0, 1 << 20) == 0, "address 0: result 0");
#ifdef _WIN64
    // The driver's memory is the helper's: a freed block's address leads nowhere there.
    std::int32_t gone = 0;
    {
        Block block(1 << 20);
        gone = block.at;
    }
    OK(gone != 0 && g.readHighRes(gone, 1 << 20) == 0, "a freed block's address: result 0");
#else
    // The driver's memory is this process's: a read-only page, and a committed page before a reserved one.
    const auto region = static_cast<std::uint8_t*>(VirtualAlloc(nullptr, 1 << 20, MEM_RESERVE, PAGE_NOACCESS));
    VirtualAlloc(region, 4096, MEM_COMMIT, PAGE_READWRITE);
    std::memset(region, kUntouched, 4096);
    const auto at = static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(region));
    OK(g.readHighRes(at, 1 << 20) == 0 && FirstTouched(region, 0, 4096) == 4096,
       "a picture running past the committed page: result 0, nothing written");
    OK(g.readHighRes(at + 4096, 1 << 20) == 0, "reserved pages: result 0");
    DWORD old = 0;
    VirtualProtect(region, 4096, PAGE_READONLY, &old);
    OK(g.readHighRes(at, 4096) == 0 && FirstTouched(region, 0, 4096) == 4096, "a read-only page: result 0, nothing written");
    VirtualFree(region, 0, MEM_RELEASE);
#endif
    OK(EndsWith(LastTraceLine(), "cannot all be written"), "the trace says why: %s", LastTraceLine().c_str());
    // And the next picture is written as before.
    Block block(8192);
    OK(g.readHighRes(block.at, block.size) == 6462, "a picture after the refusals");
}

// ---- the hash setters --------------------------------------------------------
// True when all the bytes could be read; the trace gives their length and SHA-256.
void TestHashes() {
    struct Case {
        const char* what;
        bool final;
        std::string bytes;
        const char* sha256;
    } const cases[] = {
        {"\"abc\"", false, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"a million 'a' (across the reader's chunks)", true, std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        {"56 bytes (the padding spills into a second block)", false,
         "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    for (const Case& c : cases) {
        const auto n = static_cast<std::int32_t>(c.bytes.size());
        Block block(n);
        if (!OK(block.p != nullptr, "%s: a block", c.what)) continue;
        std::memcpy(block.p, c.bytes.data(), c.bytes.size());
        const std::int32_t result = c.final ? g.setFinal(block.at, n) : g.setPreliminary(block.at, n);
        const std::string want = "-> 0x00000001 bytes " + std::to_string(n) + " sha256 " + c.sha256;
        OK(result == 1 && EndsWith(LastTraceLine(), want), "%s: result %d, trace: %s\n  expected the end: %s", c.what,
           result, LastTraceLine().c_str(), want.c_str());
    }
    g.setCertificate("abc");
    OK(EndsWith(LastTraceLine(), "\"abc\") -> 0x00000000 bytes 3 sha256 ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"),
       "SetCertificate: the trace gives the text's length and SHA-256: %s", LastTraceLine().c_str());

    Block block(64);
    OK(g.setPreliminary(block.at, 0) == 0 && g.setFinal(block.at, -1) == 0 && g.setPreliminary(0, 32) == 0,
       "size 0, size -1, address 0: false");
#ifdef _WIN64
    std::int32_t gone = 0;
    {
        Block freed(1 << 16);
        gone = freed.at;
    }
    OK(g.setFinal(gone, 32) == 0, "a freed block's address: false");
#else
    const auto region = static_cast<std::uint8_t*>(VirtualAlloc(nullptr, 1 << 16, MEM_RESERVE, PAGE_NOACCESS));
    VirtualAlloc(region, 4096, MEM_COMMIT, PAGE_READWRITE);
    const auto at = static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(region));
    OK(g.setFinal(at + 4000, 200) == 0, "bytes running into a reserved page: false");
    VirtualFree(region, 0, MEM_RELEASE);
#endif
    OK(LastTraceLine().find("can be read") != std::string::npos, "the trace says why: %s", LastTraceLine().c_str());
}

}  // namespace

int main() {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    setvbuf(stdout, nullptr, _IONBF, 0);
#ifndef _WIN64
    SetDllDirectoryA((places::BuildDir() + "\\standin").c_str());  // the adapter finds the stand-in by its plain name
#endif
    DeleteFileA(TracePath().c_str());
    SetEnvironmentVariableA("KEVRA_STANDIN_TRACE", TracePath().c_str());
    SetEnvironmentVariableA("KEVRA_STANDIN_HOOK_DLL", nullptr);
    if (!g.Load()) return check::Summary("standin_demo_tests");
    if (OK(g.initialize() == 1, "initialize binds the stand-in")) {
        TestPictureSizes();
        TestPictureRefused();
        TestHashes();
        g.uninitialize();
    }
    return check::Summary("standin_demo_tests");
}
