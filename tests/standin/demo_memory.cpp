// The stand-in's demo rules for addresses (see demo_memory.h): a picture of
// the demo signature written into the caller's memory, and the bytes of a
// document hash read from it and noted by length and SHA-256.
#include "standin/demo_memory.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "blocks/readable.h"

namespace standin {

namespace {

// Widens a 32-bit address to a pointer; the addresses the entries take are 32-bit values.
void* Pointer(std::uint32_t v) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(v)); }

// ---- SHA-256 (FIPS 180-4), enough for the trace ---------------------------
class Sha256 {
public:
    // Buffers input into 64-byte blocks and compresses each one as it fills. total_ counts every
    // byte, including the padding that Finish feeds back through here.
    void Add(const std::uint8_t* p, std::size_t n) noexcept {
        total_ += n;
        while (n > 0) {
            const std::size_t take = n < 64 - used_ ? n : 64 - used_;
            std::memcpy(block_ + used_, p, take);
            used_ += take;
            p += take;
            n -= take;
            if (used_ == 64) {
                Compress();
                used_ = 0;
            }
        }
    }
    // The digest as 64 lowercase hex digits and a NUL.
    void Finish(char hex[65]) noexcept {
        // The length in bits is taken before any padding, because the Add calls below also raise
        // total_.
        const std::uint64_t bits = total_ * 8;
        const std::uint8_t one = 0x80, zero = 0;
        // One 0x80 byte, then zeros until 56 bytes of the block are used, which leaves eight for
        // the length. With 56 message bytes already in the block, the 0x80 makes 57, and the zeros
        // run on through a second block.
        Add(&one, 1);
        while (used_ != 56) Add(&zero, 1);
        std::uint8_t length[8];
        // The bit count is stored most significant byte first. For "abc" it is 24, so the last
        // byte is 0x18.
        for (int i = 0; i < 8; ++i) length[i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
        Add(length, 8);
        // Each state word prints as eight hex digits. The limit of 9 leaves room for snprintf's
        // NUL, which the next word overwrites, so only the last NUL remains, at hex[64].
        for (int i = 0; i < 8; ++i) std::snprintf(hex + 8 * i, 9, "%08lx", static_cast<unsigned long>(h_[i]));
    }

private:
    // Right rotation. n is between 2 and 25 in every call here, so neither shift is by 32.
    static std::uint32_t Rotate(std::uint32_t x, int n) noexcept { return (x >> n) | (x << (32 - n)); }
    // Expands block_ into 64 words, runs 64 rounds on a copy of the state, then adds the result
    // back into h_.
    void Compress() noexcept {
        static const std::uint32_t k[64] = {
            0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
            0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
            0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
            0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
            0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
            0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
            0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
            0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
        std::uint32_t w[64];
        // The first sixteen words are read big-endian from block_.
        for (int i = 0; i < 16; ++i)
            w[i] = static_cast<std::uint32_t>(block_[4 * i]) << 24 | static_cast<std::uint32_t>(block_[4 * i + 1]) << 16 |
                   static_cast<std::uint32_t>(block_[4 * i + 2]) << 8 | block_[4 * i + 3];
        // Each later word mixes four earlier ones, at i-16, i-15, i-7 and i-2.
        for (int i = 16; i < 64; ++i) {
            const std::uint32_t s0 = Rotate(w[i - 15], 7) ^ Rotate(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const std::uint32_t s1 = Rotate(w[i - 2], 17) ^ Rotate(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        std::uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3], e = h_[4], f = h_[5], g = h_[6], h = h_[7];
        for (int i = 0; i < 64; ++i) {
            const std::uint32_t t1 = h + (Rotate(e, 6) ^ Rotate(e, 11) ^ Rotate(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
            const std::uint32_t t2 = (Rotate(a, 2) ^ Rotate(a, 13) ^ Rotate(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            h = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        // The round results are added to the state rather than replacing it, so each block builds
        // on all the blocks before it.
        h_[0] += a;
        h_[1] += b;
        h_[2] += c;
        h_[3] += d;
        h_[4] += e;
        h_[5] += f;
        h_[6] += g;
        h_[7] += h;
    }
    // Starts at SHA-256's initial values. After Finish's last block it holds the digest.
    std::uint32_t h_[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::uint8_t block_[64] = {};
    // The number of bytes waiting in block_. It returns to 0 after each full block, so between
    // calls it stays below 64.
    std::size_t used_ = 0;
    std::uint64_t total_ = 0;
};

// Bytes writable from `address` on, up to `wanted`, as the pages are now:
// committed, writable, and neither no-access nor a guard page.
std::size_t WritableRun(std::uintptr_t address, std::size_t wanted) noexcept {
    constexpr DWORD kWritable = PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    // VirtualQuery describes the whole region containing `at`, so one step can cover many pages.
    // The run stops at the first region that fails.
    std::size_t run = 0;
    while (run < wanted) {
        MEMORY_BASIC_INFORMATION info;
        const std::uintptr_t at = address + run;
        // at < address catches the sum wrapping past the top of the address space.
        if (at < address || VirtualQuery(reinterpret_cast<const void*>(at), &info, sizeof info) == 0) break;
        if (info.State != MEM_COMMIT || (info.Protect & (PAGE_NOACCESS | PAGE_GUARD)) != 0 || (info.Protect & kWritable) == 0)
            break;
        const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(info.BaseAddress) + info.RegionSize;
        // A region that ends at or before `at` would make no progress, so it ends the loop.
        if (end <= at) break;
        const std::size_t here = end - at;
        // Adds what this region offers, but never more than is still wanted, so run never exceeds
        // `wanted`.
        run += here < wanted - run ? here : wanted - run;
    }
    return run;
}

// The pictures are the sensor's size times 2 (high resolution only), 1, 1/2 or 1/4.
constexpr std::uint32_t kSmallestWidth = kSensorWidth / 4;
// A 1-bit BMP of width x width/2: headers and palette, then rows padded to 4 bytes.
constexpr std::uint32_t PictureBytes(std::uint32_t width) { return 62 + (width + 31) / 32 * 4 * (width / 2); }

// Writes the low `bytes` bytes of v, least significant first, as BMP header fields require.
void PutLe(std::uint8_t* p, std::uint32_t v, int bytes) noexcept {
    for (int i = 0; i < bytes; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Squared distance from (px, py) to the segment a-b, and where along it (0 to 1) the nearest point lies.
double SegmentDistance2(double px, double py, double ax, double ay, double bx, double by, double& along) noexcept {
    // Projects p onto the line through a and b. A zero-length segment uses a itself.
    const double dx = bx - ax, dy = by - ay, length2 = dx * dx + dy * dy;
    along = length2 > 0 ? ((px - ax) * dx + (py - ay) * dy) / length2 : 0;
    // Clamping to [0, 1] keeps the nearest point on the segment, so beyond either end the distance
    // is to that endpoint.
    along = along < 0 ? 0 : along > 1 ? 1 : along;
    const double nx = ax + along * dx - px, ny = ay + along * dy - py;
    return nx * nx + ny * ny;
}

// A 1-bit BMP of width x width/2 pixels (palette: 0 white paper, 1 black ink):
// the stroke through the demo frames, its width following the pen pressure.
void DrawPicture(std::uint8_t* out, std::uint32_t width, std::uint32_t bytes) noexcept {
    // Rows are padded to multiples of four bytes. Width 80 gives stride 12, and its 80 pixels fill
    // 10 of those bytes.
    const std::uint32_t height = width / 2, stride = (width + 31) / 32 * 4;
    // Zeroing first leaves palette entry 1 black, every pixel at index 0 (paper), and unused
    // header fields such as compression at offset 30 at 0.
    std::memset(out, 0, bytes);
    out[0] = 'B';
    out[1] = 'M';
    // bytes is 62 + stride × height. For width 320 that is 62 + 40 × 160 = 6462.
    PutLe(out + 2, bytes, 4);
    PutLe(out + 10, 62, 4);           // the pixels follow the two headers and the palette
    PutLe(out + 14, 40, 4);           // BITMAPINFOHEADER
    PutLe(out + 18, width, 4);
    PutLe(out + 22, height, 4);       // positive: the bottom row first
    PutLe(out + 26, 1, 2);            // planes
    PutLe(out + 28, 1, 2);            // bits per pixel
    PutLe(out + 34, stride * height, 4);
    PutLe(out + 38, 3780, 4);         // 96 dots per inch
    PutLe(out + 42, 3780, 4);
    PutLe(out + 46, 2, 4);            // colours in the palette
    std::memset(out + 54, 0xFF, 3);   // 0: white (blue, green, red, reserved)
    // Sensor units to pixels: 0.25 at width 80, 2 at width 640.
    const double scale = static_cast<double>(width) / kSensorWidth;
    std::uint8_t* pixels = out + 62;
    for (std::uint32_t row = 0; row < height; ++row) {
        // Rows run bottom-up, so the row is flipped to count from the top. The +0.5 samples the
        // pixel's centre.
        const double py = (height - 1 - row + 0.5) / scale;  // sensor units, from the top
        for (std::uint32_t column = 0; column < width; ++column) {
            const double px = (column + 0.5) / scale;
            bool ink = false;
            // Steps 1 to kDemoFrames - 1 give four segments between consecutive frames. The search
            // stops at the first segment that inks the pixel.
            for (std::uint32_t step = 1; step < kDemoFrames && !ink; ++step) {
                const DemoFrame a = DemoFrameAt(step), b = DemoFrameAt(step + 1);
                double along;
                const double d2 = SegmentDistance2(px, py, a.x, a.y, b.x, b.y, along);
                // Pressure 240 draws a pen of 4 sensor units' radius, but never below half a pixel.
                double radius = (a.pressure + along * (static_cast<double>(b.pressure) - a.pressure)) / 60.0;
                // Pressure rises from 210 to 250, so the radius runs from 3.5 to about 4.17 sensor
                // units. At width 80 (scale 0.25) that is 0.875 to 1.04 pixels, above the
                // 0.75-pixel floor.
                if (radius * scale < 0.75) radius = 0.75 / scale;
                ink = d2 <= radius * radius;
            }
            // Bits run from the high end: column 0 is 0x80 of byte 0, and column 9 is 0x40 of byte
            // 1.
            if (ink) pixels[row * stride + column / 8] |= static_cast<std::uint8_t>(0x80 >> (column % 8));
        }
    }
}

}  // namespace

// Step 1 gives x 140, time 1010 and pressure 210; step 5 gives x 300, time 1050 and pressure 250.
// Every step has y 80, so the stroke is a horizontal line.
DemoFrame DemoFrameAt(std::uint32_t step) noexcept {
    return DemoFrame{100 + 40 * step, 80, 1000 + 10 * step, 200 + 10 * step};
}

// Tries widths from the largest down, halving each time, and returns the first whose file fits.
// High resolution starts at 640, otherwise 320, and 80 is the last width tried. A size of 25661
// misses 640 (25662 bytes) and gets 320 (6462 bytes).
std::uint32_t DemoPictureBytes(std::int32_t size, bool highRes, std::uint32_t& width) noexcept {
    for (width = highRes ? 2 * kSensorWidth : kSensorWidth; width >= kSmallestWidth; width /= 2) {
        const std::uint32_t bytes = PictureBytes(width);
        // A negative size fits nothing. It is tested before the cast, which would turn -1 into a
        // huge unsigned value.
        if (size >= 0 && bytes <= static_cast<std::uint32_t>(size)) return bytes;
    }
    // When no width fits, width is reset to 0 along with the result.
    width = 0;
    return 0;
}

// Sizes the picture, checks that its bytes are writable, draws it into a heap buffer and copies it
// over in one guarded copy. Each failure writes a note and returns 0; success returns the byte
// count.
std::int32_t WriteDemoPicture(std::uint32_t address, std::int32_t size, bool highRes, char* note,
                              std::size_t noteSize) noexcept {
    std::uint32_t width = 0;
    const std::uint32_t bytes = DemoPictureBytes(size, highRes, width);
    if (bytes == 0) {
        std::snprintf(note, noteSize, " nothing written: %ld bytes hold no picture (the smallest takes %lu)",
                      static_cast<long>(size), static_cast<unsigned long>(PictureBytes(kSmallestWidth)));
        return 0;
    }
    // Only the picture's bytes are checked, not the whole size. A large size over a shorter
    // writable region still succeeds if the picture fits there.
    if (address == 0 || WritableRun(address, bytes) != bytes) {
        std::snprintf(note, noteSize, " nothing written: the %lu bytes at 0x%08lX cannot all be written",
                      static_cast<unsigned long>(bytes), static_cast<unsigned long>(address));
        return 0;
    }
    // Drawing happens in private memory first, so the caller's block is touched only by the single
    // copy below.
    auto* picture = static_cast<std::uint8_t*>(HeapAlloc(GetProcessHeap(), 0, bytes));
    if (picture == nullptr) {
        std::snprintf(note, noteSize, " nothing written: no memory for the picture");
        return 0;
    }
    DrawPicture(picture, width, bytes);
    // Another thread may still take the pages away: the copy then stops there.
    const std::size_t copied = kevra::blocks::GuardedCopy(Pointer(address), picture, bytes, false);
    HeapFree(GetProcessHeap(), 0, picture);
    // A partial copy returns 0, even though some bytes were written.
    if (copied != bytes) {
        std::snprintf(note, noteSize, " cut short: %lu of the picture's %lu bytes written", static_cast<unsigned long>(copied),
                      static_cast<unsigned long>(bytes));
        return 0;
    }
    std::snprintf(note, noteSize, " picture %lux%lu BMP, %lu bytes", static_cast<unsigned long>(width),
                  static_cast<unsigned long>(width / 2), static_cast<unsigned long>(bytes));
    return static_cast<std::int32_t>(bytes);
}

// Checks that the whole range is readable, then hashes it in 4096-byte chunks through guarded
// copies. Returns 1 only when every byte was read.
std::int32_t DigestGivenBytes(std::uint32_t address, std::int32_t size, char* note, std::size_t noteSize) noexcept {
    if (address == 0 || size < 1) {
        std::snprintf(note, noteSize, " nothing read: %ld bytes at 0x%08lX", static_cast<long>(size),
                      static_cast<unsigned long>(address));
        return 0;
    }
    const std::size_t wanted = static_cast<std::size_t>(size);
    // Nothing is hashed unless the full range is readable at the time of this check.
    const std::size_t readable = kevra::blocks::ReadableRun(address, wanted);
    if (readable != wanted) {
        std::snprintf(note, noteSize, " nothing read: only %lu of the %lu bytes at 0x%08lX can be read",
                      static_cast<unsigned long>(readable), static_cast<unsigned long>(wanted),
                      static_cast<unsigned long>(address));
        return 0;
    }
    Sha256 sha;
    std::uint8_t chunk[4096];
    for (std::size_t done = 0; done < wanted;) {
        const std::size_t want = wanted - done < sizeof chunk ? wanted - done : sizeof chunk;
        // Each chunk is copied out before it is hashed, so a page lost in between ends the read
        // with a note instead of a fault.
        const std::size_t got = kevra::blocks::GuardedCopy(chunk, Pointer(static_cast<std::uint32_t>(address + done)), want, false);
        if (got != want) {
            std::snprintf(note, noteSize, " cut short: %lu of the %lu bytes could be read",
                          static_cast<unsigned long>(done + got), static_cast<unsigned long>(wanted));
            return 0;
        }
        sha.Add(chunk, got);
        done += got;
    }
    char hex[65];
    sha.Finish(hex);
    std::snprintf(note, noteSize, " bytes %lu sha256 %s", static_cast<unsigned long>(wanted), hex);
    return 1;
}

// Uses the same note format as DigestGivenBytes for bytes already in hand, with no memory checks.
// For "abc" the note gives 3 bytes.
void DigestText(const std::uint8_t* bytes, std::size_t n, char* note, std::size_t noteSize) noexcept {
    Sha256 sha;
    sha.Add(bytes, n);
    char hex[65];
    sha.Finish(hex);
    std::snprintf(note, noteSize, " bytes %lu sha256 %s", static_cast<unsigned long>(n), hex);
}

}  // namespace standin
