// What the stand-in's demo session does with the addresses it is given:
// rules of the test double's own (the driver's interface names no sizes), so
// that a host program run against it sees memory cross both ways.
//   ReadHighResBitmap(address, size), ReadPreviewImage(address, size, -, -):
//     write a picture of the demo signature, as a whole BMP file, into the
//     first bytes of [address, address + size) and return its length; 0 when
//     not even the smallest picture fits or those bytes cannot be written.
//   SetPreliminaryDocumentHash(address, size), SetFinalDocumentHash(address, size):
//     read the size bytes and note their length and SHA-256 in the trace;
//     true when all of them could be read, false otherwise.
// Every byte is checked with VirtualQuery before it is touched, and the copy
// itself stops at a fault instead of raising it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace standin {

// One demo pen frame, step 1 to kDemoFrames, in the sensor's coordinates.
struct DemoFrame {
    std::uint32_t x, y, time, pressure;
};
inline constexpr std::uint32_t kDemoFrames = 5;
DemoFrame DemoFrameAt(std::uint32_t step) noexcept;

// The sensor the demo session reports (GetSensorSize's words 3 and 4).
inline constexpr std::uint32_t kSensorWidth = 320, kSensorHeight = 160;

// Bytes of the picture written for a block of `size` bytes, 0 when none fits;
// with `highRes`, up to twice the sensor's resolution, otherwise up to the
// sensor's own. The width comes back in `width` (the height is half of it).
std::uint32_t DemoPictureBytes(std::int32_t size, bool highRes, std::uint32_t& width) noexcept;

// The rules above; `note` receives what the trace line adds (NUL-terminated).
std::int32_t WriteDemoPicture(std::uint32_t address, std::int32_t size, bool highRes, char* note,
                              std::size_t noteSize) noexcept;
std::int32_t DigestGivenBytes(std::uint32_t address, std::int32_t size, char* note, std::size_t noteSize) noexcept;
// The length and SHA-256 of `n` bytes at hand (a text the entry was given).
void DigestText(const std::uint8_t* bytes, std::size_t n, char* note, std::size_t noteSize) noexcept;

}  // namespace standin
