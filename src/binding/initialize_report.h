// The account of the last KEVRA_initialize as UTF-8 text, one line per step,
// written from its record (initialize_record.h) and, where that does not tell
// enough, from what is worked out when the report is asked for: where the
// usual search order would find kevra.dll and what that file is built for,
// and the registry view the adapter does not read. Those lines say that they
// were reconstructed. Used by both builds of the adapter and by kevradiag.
// No heap, no exceptions: text goes into the caller's fixed buffer.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "binding/initialize_record.h"

namespace kevra::report {

// UTF-8 text in a fixed buffer; what does not fit is dropped, never part of a character.
class Text {
public:
    Text(char* buffer, std::size_t capacity) noexcept;
    void Add(const char* utf8) noexcept;
    void Add(const char* utf8, std::size_t n) noexcept;
    void AddWide(const wchar_t* text) noexcept;
    void AddAnsi(const char* text, std::size_t n) noexcept;
    void AddNumber(std::uint32_t value) noexcept;
    void AddHex(std::uint32_t value, int digits) noexcept;
    // "error 126: The specified module could not be found"
    void AddError(std::uint32_t code) noexcept;
    std::size_t size() const noexcept { return size_; }

private:
    char* buffer_;
    std::size_t capacity_;
    std::size_t size_ = 0;
    bool full_ = false;
};

// Where a search of the usual order looks for kevra.dll, in order, for the
// reconstruction: named folders first, then the folders on PATH.
struct SearchOrder {
    static constexpr std::size_t kMax = 6;
    wchar_t folders[kMax][MAX_PATH];
    const char* names[kMax];
    std::size_t count = 0;
    void Add(const char* name, const wchar_t* folder) noexcept;
};
// The order of the process itself: its program's folder, the DLL directory
// when one is set, the system folders, the current folder (unless a DLL
// directory is set), PATH.
void ThisProcessSearchOrder(SearchOrder& order) noexcept;

// In the 64-bit build: the helper's start.
struct HelperStart {
    const wchar_t* path = nullptr;  // "" when its folder's name is too long
    bool started = false;
    const char* failure = nullptr;  // why it did not start
    std::uint32_t error = 0;        // the system's error code, when one applies
};

struct Context {
    const char* build = "32-bit";                  // this adapter's architecture
    const InitializeRecord* driverSide = nullptr;  // null when the helper did not start
    const HelperStart* helper = nullptr;           // null in the 32-bit build
    const SearchOrder* order = nullptr;            // for the reconstruction
    const char* driverProcess = "this process";    // the process that loads the driver, as named in the text
};

// Writes the report.
void Compose(const Context& context, Text& out) noexcept;

// The value "driver" as each registry view holds it, one line each.
void AddRegistryViews(Text& out) noexcept;

// Copies a report of `length` bytes into the caller's buffer: at most size - 1
// bytes, never cutting a UTF-8 character, and a NUL; nothing for a null text
// or a size below 1. Returns length.
std::int32_t CopyOut(const char* report, std::size_t length, char* text, std::int32_t size) noexcept;

// Composes the report in a buffer of the adapter's own and copies it out as
// KEVRAD2C_GetInitializeReport does. One caller at a time: the caller holds
// its report lock, which also keeps the context's records still.
std::int32_t Write(const Context& context, char* text, std::int32_t size) noexcept;

}  // namespace kevra::report
