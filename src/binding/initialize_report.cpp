/*
 * Turns the record of the last KEVRA_initialize, plus a Context naming the build, the helper's
 * start and a search order, into UTF-8 text. Text appends pieces to a caller's fixed buffer and
 * stops at the first piece that does not fit, cutting only between characters. Compose writes the
 * headline and the helper's line, then AddDriverSide replays the record's steps in the order they
 * were taken, and, when nothing was bound, adds lines worked out at report time: what a named file
 * is built for, where a search would find kevra.dll, and the 64-bit registry view. Write composes
 * into a static buffer and CopyOut hands it to the caller.
 */
#include "binding/initialize_report.h"

#include <cstring>
#include <cwchar>

#include "binding/driver_location.h"
#include "binding/entry_list.h"
#include "kevrad2c.h"

namespace kevra::report {

namespace dl = driver_location;

// ---- the text --------------------------------------------------------------

Text::Text(char* buffer, std::size_t capacity) noexcept : buffer_(buffer), capacity_(capacity) {
    // The buffer is a valid empty string from the start, so a report that adds nothing still reads
    // as "". With capacity 0 nothing is ever written.
    if (capacity_ > 0) buffer_[0] = '\0';
}

void Text::Add(const char* utf8, std::size_t n) noexcept {
    // Once a piece has been cut, full_ stays set and every later piece is dropped, even a short
    // one that would fit, so the text is always an unbroken prefix.
    if (full_ || capacity_ == 0) return;
    // One byte is kept for the NUL; size_ never passes capacity_ - 1, so this cannot go below
    // zero.
    std::size_t room = capacity_ - 1 - size_;
    if (n > room) {
        // Keep whole characters only: back off from a continuation byte.
        while (room > 0 && (static_cast<unsigned char>(utf8[room]) & 0xC0) == 0x80) --room;
        // Example: room 3 and the piece "ab" followed by a three-byte character at bytes 2 to 4;
        // utf8[3] is a continuation byte, so room drops to 2 and only "ab" is copied. utf8[room]
        // is read only while room < n.
        n = room;
        full_ = true;
    }
    std::memcpy(buffer_ + size_, utf8, n);
    size_ += n;
    buffer_[size_] = '\0';
}

// The text must be NUL-terminated.
void Text::Add(const char* utf8) noexcept { Add(utf8, std::strlen(utf8)); }

void Text::AddWide(const wchar_t* text) noexcept {
    // In pieces, so that any length goes through a small buffer.
    char piece[256];
    const std::size_t length = std::wcslen(text);
    for (std::size_t at = 0; at < length;) {
        // At most 64 UTF-16 units per piece: each unit gives at most 3 UTF-8 bytes, a surrogate
        // pair 4 bytes for 2 units, so a piece stays within the 256 bytes of piece.
        std::size_t n = length - at < 64 ? length - at : 64;
        // A surrogate pair stays in one piece.
        if (at + n < length && text[at + n - 1] >= 0xD800 && text[at + n - 1] <= 0xDBFF) --n;
        const int bytes = WideCharToMultiByte(CP_UTF8, 0, text + at, static_cast<int>(n), piece, sizeof piece, nullptr,
                                              nullptr);
        // A failed conversion ends the text here; what was already added stays.
        if (bytes <= 0) return;
        Add(piece, static_cast<std::size_t>(bytes));
        at += n;
    }
}

void Text::AddAnsi(const char* text, std::size_t n) noexcept {
    wchar_t wide[MAX_PATH + 1];
    if (n > MAX_PATH) n = MAX_PATH;
    // At most MAX_PATH bytes are converted; each gives at most one UTF-16 unit, so wide (MAX_PATH
    // + 1) always has room for the NUL. An empty or failed conversion yields "".
    const int chars = n == 0 ? 0 : MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(n), wide, MAX_PATH);
    wide[chars > 0 ? chars : 0] = L'\0';
    AddWide(wide);
}

void Text::AddNumber(std::uint32_t value) noexcept {
    char digits[12];
    std::size_t n = 0;
    do {
        // Digits are written from the right end of the array; 4294967295 has 10 digits and fits.
        // Example 126: '6', '2', '1' at 11, 10, 9, n = 3. The do-while writes "0" for zero.
        digits[sizeof digits - 1 - n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    Add(digits + sizeof digits - n, n);
}

void Text::AddHex(std::uint32_t value, int digits) noexcept {
    char text[8];
    // Most significant digit first, zero-padded to the width: AddHex(0x14C, 4) shifts by 12, 8, 4,
    // 0 and gives "014C". Widths above 8 are held to 8.
    for (int i = 0; i < digits && i < 8; ++i) text[i] = "0123456789ABCDEF"[(value >> (4 * (digits - 1 - i))) & 0xF];
    Add(text, static_cast<std::size_t>(digits < 8 ? digits : 8));
}

void Text::AddError(std::uint32_t code) noexcept {
    Add("error ");
    AddNumber(code);
    wchar_t message[512];
    // The width flag gives the message without its regular line breaks; language 0 uses the
    // system's default order. An unknown code makes n 0, and the text is just "error N".
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK,
                             nullptr, code, 0, message, 512, nullptr);
    // Trailing spaces, dots, CR and LF are trimmed because the callers put the message inside
    // their own sentence and punctuation.
    while (n > 0 && (message[n - 1] == L' ' || message[n - 1] == L'.' || message[n - 1] == L'\r' || message[n - 1] == L'\n'))
        --n;
    if (n == 0) return;
    message[n] = L'\0';
    Add(": ");
    AddWide(message);
}

// ---- what is worked out when the report is asked for -------------------------

void SearchOrder::Add(const char* name, const wchar_t* folder) noexcept {
    // Skips a folder when all kMax slots are full, when it is null or empty, or when it could not
    // fit a MAX_PATH row with its NUL. The name pointer is kept, not copied, so it must outlive
    // the order.
    if (count >= kMax || folder == nullptr || folder[0] == L'\0' || std::wcslen(folder) >= MAX_PATH) return;
    std::wcscpy(folders[count], folder);
    names[count++] = name;
}

namespace {

// The folder of a module's file; "" when it does not fit.
void ModuleFolder(HMODULE module, wchar_t (&out)[MAX_PATH]) noexcept {
    // A null module names the process's program file. A result of MAX_PATH means the path was cut,
    // so only a shorter result is cut at its last backslash.
    const DWORD n = GetModuleFileNameW(module, out, MAX_PATH);
    wchar_t* slash = n > 0 && n < MAX_PATH ? std::wcsrchr(out, L'\\') : nullptr;
    if (slash == nullptr)
        out[0] = L'\0';
    else
        *slash = L'\0';
}

// "<folder>\kevra.dll" when it is a file; false otherwise.
bool FileIn(const wchar_t* folder, std::size_t length, wchar_t (&path)[MAX_PATH]) noexcept {
    static constexpr wchar_t kName[] = L"kevra.dll";
    while (length > 0 && (folder[length - 1] == L'\\' || folder[length - 1] == L'/')) --length;
    // Trailing separators are removed first so "C:\dir\" gives "C:\dir\kevra.dll".
    // std::size(kName) is 10 with its NUL: a folder of 249 characters fits (260), one of 250 does
    // not.
    if (length == 0 || length + 1 + std::size(kName) > MAX_PATH) return false;
    std::wmemcpy(path, folder, length);
    path[length] = L'\\';
    std::wmemcpy(path + length + 1, kName, std::size(kName));
    const DWORD attributes = GetFileAttributesW(path);
    // A directory that happens to be named kevra.dll does not count.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Where the order finds kevra.dll first; false when nowhere. PATH is read here.
bool Find(const SearchOrder& order, wchar_t (&path)[MAX_PATH]) noexcept {
    for (std::size_t i = 0; i < order.count; ++i)
        if (FileIn(order.folders[i], std::wcslen(order.folders[i]), path)) return true;
    // Static so that 64 KB stays off the stack; the buffer is shared by every call. 32768 units is
    // the largest an environment variable can hold.
    static wchar_t variable[32768];
    const DWORD n = GetEnvironmentVariableW(L"PATH", variable, 32768);
    // 0 means PATH is missing or empty; a result of 32768 or more is the size needed, so the value
    // did not fit.
    if (n == 0 || n >= 32768) return false;
    // PATH is split at ';' with lengths rather than NULs. An empty segment, as in "C:\a;;D:\b",
    // has length 0 and FileIn turns it down.
    for (const wchar_t* at = variable; *at != L'\0';) {
        const wchar_t* end = std::wcschr(at, L';');
        const std::size_t length = end != nullptr ? static_cast<std::size_t>(end - at) : std::wcslen(at);
        if (FileIn(at, length, path)) return true;
        at += length + (end != nullptr ? 1 : 0);
    }
    return false;
}

// What a file's PE header says it is built for: "a 32-bit x86 DLL", ...; false when unreadable.
bool DescribeFile(const wchar_t* path, Text& out) noexcept {
    HANDLE f = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    unsigned char head[1024];
    DWORD got = 0;
    const BOOL read = ReadFile(f, head, sizeof head, &got, nullptr);
    CloseHandle(f);
    std::uint32_t pe = 0;
    // The offset of the PE header sits at 0x3C in the DOS header, which is why at least 64 bytes
    // are needed.
    if (read && got >= 64) std::memcpy(&pe, head + 0x3C, 4);
    // pe must leave room, inside what was read, for the 4-byte signature and the 20-byte file
    // header; got is at least 64 here, so got - 24 cannot wrap.
    if (!read || got < 64 || head[0] != 'M' || head[1] != 'Z' || pe > got - 24 || std::memcmp(head + pe, "PE\0\0", 4) != 0) {
        out.Add("not a Windows program or DLL");
        return true;
    }
    // Machine is at signature + 4 and Characteristics at signature + 22, both little-endian.
    const unsigned machine = head[pe + 4] | head[pe + 5] << 8, characteristics = head[pe + 22] | head[pe + 23] << 8;
    const char* kind = (characteristics & IMAGE_FILE_DLL) != 0 ? " DLL" : " program, not a DLL";
    switch (machine) {
    case IMAGE_FILE_MACHINE_I386: out.Add("a 32-bit x86"); break;
    case IMAGE_FILE_MACHINE_AMD64: out.Add("a 64-bit x86-64"); break;
    case 0xAA64: out.Add("a 64-bit ARM64"); break;
    default: out.Add("for machine 0x"); out.AddHex(machine, 4); break;
    }
    out.Add(kind);
    // Added for every machine but x86, unknown ones included.
    if (machine != IMAGE_FILE_MACHINE_I386) out.Add(", which no 32-bit process can load");
    return true;
}

// The prefix of every line worked out at report time rather than recorded by KEVRA_initialize.
const char* kReconstructed = "Reconstructed now (not seen by KEVRA_initialize): ";

void AddFileLine(const wchar_t* path, Text& out) noexcept {
    out.Add(kReconstructed);
    out.AddWide(path);
    // Existence is checked first so a missing file gets its own sentence instead of "cannot be
    // read".
    if (GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) {
        out.Add(" does not exist.\n");
        return;
    }
    out.Add(" is ");
    if (!DescribeFile(path, out)) out.Add("a file that cannot be read");
    out.Add(".\n");
}

void AddSearchLine(const SearchOrder& order, Text& out) noexcept {
    wchar_t path[MAX_PATH];
    out.Add(kReconstructed);
    if (Find(order, path)) {
        out.Add("the usual search order finds ");
        out.AddWide(path);
        out.Add(", ");
        if (!DescribeFile(path, out)) out.Add("a file that cannot be read");
        out.Add(".\n");
        return;
    }
    // With nothing found, each named folder of the order is listed before PATH is mentioned.
    out.Add("no kevra.dll in ");
    for (std::size_t i = 0; i < order.count; ++i) {
        out.Add(order.names[i]);
        out.Add(" ");
        out.AddWide(order.folders[i]);
        out.Add(", ");
    }
    out.Add("nor in the folders on PATH.\n");
}

// The value as a registry view holds it: "holds "C:\drv" (REG_SZ)", "has no value", "has no key".
void AddValueIn(REGSAM view, Text& out) noexcept {
    HKEY key = nullptr;
    // The view flag picks the 32-bit or 64-bit registry view; a failed open is written with its
    // error code.
    const LONG opened = RegOpenKeyExA(HKEY_LOCAL_MACHINE, dl::g_driverKeyPath, 0, KEY_QUERY_VALUE | view, &key);
    if (opened != ERROR_SUCCESS) {
        out.Add("no key (");
        out.AddError(static_cast<std::uint32_t>(opened));
        out.Add(")");
        return;
    }
    char data[MAX_PATH];
    // A value longer than MAX_PATH bytes fails with ERROR_MORE_DATA and is reported as not
    // readable.
    DWORD size = sizeof data, type = 0;
    const LONG r = RegQueryValueExA(key, dl::kValueName, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(key);
    if (r != ERROR_SUCCESS) {
        out.Add("no readable value (");
        out.AddError(static_cast<std::uint32_t>(r));
        out.Add(")");
        return;
    }
    // The data need not end in a NUL, so only the bytes up to the first NUL, or all size bytes,
    // are shown.
    const void* nul = std::memchr(data, '\0', size);
    out.Add("\"");
    out.AddAnsi(data, nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - data) : size);
    out.Add("\"");
    // Other value types are still shown as text, followed by their type number.
    if (type != REG_SZ && type != REG_EXPAND_SZ) {
        out.Add(" (of type ");
        out.AddNumber(type);
        out.Add(", not a text)");
    }
}

void AddKey(Text& out) noexcept {
    out.Add("HKEY_LOCAL_MACHINE\\");
    out.Add(dl::g_driverKeyPath);
    out.Add(" value \"");
    out.Add(dl::kValueName);
    out.Add("\"");
}

// ---- the record's steps ----------------------------------------------------

void AddEntryNames(const LoadAttempt& a, Text& out) noexcept {
    // Example: missingCount 8 shows the first 5 names and then " and 3 more".
    const std::uint32_t shown = a.missingCount < kShownMissing ? a.missingCount : kShownMissing;
    for (std::uint32_t i = 0; i < shown; ++i) {
        // The record may come from the 32-bit helper, so positions outside the entry list are
        // skipped rather than used as indexes.
        if (a.missing[i] >= kEntryCount) continue;
        const std::string_view name = kEntryList[a.missing[i]].entry;
        out.Add(i == 0 ? "" : ", ");
        out.Add(name.data(), name.size());
    }
    if (a.missingCount > shown) {
        out.Add(" and ");
        out.AddNumber(a.missingCount - shown);
        out.Add(" more");
    }
}

// number counts the attempts in the order shown, not their index in the record.
void AddAttempt(std::uint32_t number, const LoadAttempt& a, Text& out) noexcept {
    out.Add("Load ");
    out.AddNumber(number);
    switch (a.source) {
    case Source::kPlainName: out.Add(": the plain name \""); break;
    case Source::kRegistryPath: out.Add(": the path from the registry \""); break;
    case Source::kSetPath: out.Add(": the path set by KEVRAD2C_SetDriverPath \""); break;
    }
    out.AddWide(a.asked);
    out.Add("\"");
    if (a.source == Source::kSetPath) out.Add(" (its dependencies looked for beside it)");
    switch (a.outcome) {
    case Outcome::kNotLoaded:
        out.Add(": not loaded, ");
        out.AddError(a.error);
        break;
    case Outcome::kIncomplete:
        out.Add(": loaded ");
        out.AddWide(a.file);
        out.Add(", refused: it lacks ");
        out.AddNumber(a.missingCount);
        out.Add(" of ");
        out.AddNumber(static_cast<std::uint32_t>(kEntryCount));
        out.Add(" entries (");
        AddEntryNames(a, out);
        out.Add("), so it is not the driver or not a release this adapter serves; unloaded");
        break;
    case Outcome::kBound:
        out.Add(": loaded ");
        out.AddWide(a.file);
        out.Add(", all ");
        out.AddNumber(static_cast<std::uint32_t>(kEntryCount));
        out.Add(" entries found");
        break;
    }
    out.Add(".\n");
}

void AddRegistryRead(const RegistryRead& r, Text& out) noexcept {
    out.Add("Registry: ");
    AddKey(out);
    out.Add(", 32-bit view: ");
    // A value outside the four cases adds nothing before the closing ".".
    switch (static_cast<dl::Lookup>(r.outcome)) {
    case dl::Lookup::NoKey:
        out.Add("key not opened, ");
        out.AddError(static_cast<std::uint32_t>(r.error));
        break;
    case dl::Lookup::NoValue:
        out.Add("value not read, ");
        out.AddError(static_cast<std::uint32_t>(r.error));
        break;
    case dl::Lookup::TooLong:
        out.Add("holds \"");
        // length comes from the record; AddAnsi holds it to MAX_PATH bytes.
        out.AddAnsi(r.text, r.length);
        out.Add("\", ");
        out.AddNumber(r.length);
        out.Add(" characters: too long for \\kevra.dll to be added (at most ");
        out.AddNumber(static_cast<std::uint32_t>(dl::kMaxDirectory));
        out.Add(")");
        break;
    case dl::Lookup::Composable:
        out.Add("holds \"");
        out.AddAnsi(r.text, r.length);
        out.Add("\"");
        break;
    }
    out.Add(".\n");
}

const LoadAttempt* BoundAttempt(const InitializeRecord& r) noexcept {
    // The first bound attempt; bounded by both attemptCount and the array, since the counts come
    // from the record.
    for (std::uint32_t i = 0; i < r.attemptCount && i < kMaxAttempts; ++i)
        if (r.attempts[i].outcome == Outcome::kBound) return &r.attempts[i];
    return nullptr;
}

void AddDriverSide(const Context& c, const InitializeRecord& r, Text& out) noexcept {
    std::uint32_t loads = 0;
    bool registryUsable = false, registryRead = false, setPath = false;
    // sizeof r.steps is its element count because the elements are bytes.
    for (std::uint32_t s = 0; s < r.stepCount && s < sizeof r.steps; ++s) {
        const std::uint8_t step = r.steps[s];
        if (step >= kRegistryStep) {
            // Example: step 0x81 is registry[1]; 0x82 and above are skipped, as are attempt
            // indexes of 4 to 0x7F.
            if (step - kRegistryStep >= static_cast<int>(kMaxRegistryReads)) continue;
            const RegistryRead& read = r.registry[step - kRegistryStep];
            registryRead = true;
            registryUsable |= static_cast<dl::Lookup>(read.outcome) == dl::Lookup::Composable;
            AddRegistryRead(read, out);
        } else if (step < kMaxAttempts) {
            setPath |= r.attempts[step].source == Source::kSetPath;
            // loads numbers the attempts 1, 2, ... in the order they were taken.
            AddAttempt(++loads, r.attempts[step], out);
        }
    }
    // A bound driver gets only this line, nothing reconstructed; with no bound attempt in the
    // record the file shows as "".
    if (r.result == 1) {
        const LoadAttempt* bound = BoundAttempt(r);
        out.Add("Bound: ");
        out.AddWide(bound != nullptr ? bound->file : L"");
        out.Add(" in ");
        out.Add(c.driverProcess);
        out.Add(" (ANSI code page ");
        out.AddNumber(r.codePage);
        out.Add(").\n");
        return;
    }
    // Worked out now: what the file it tried is, or where the search would find one, and the other view.
    if (setPath) {
        for (std::uint32_t i = 0; i < r.attemptCount && i < kMaxAttempts; ++i)
            if (r.attempts[i].source == Source::kSetPath && r.attempts[i].outcome == Outcome::kNotLoaded) {
                AddFileLine(r.attempts[i].asked, out);
                break;
            }
        return;
    }
    // A library that loaded and was refused is named above; where none loaded, say where one lies.
    bool loaded = false;
    // Any attempt that got a module, even one refused for missing entries, counts as loaded.
    for (std::uint32_t i = 0; i < r.attemptCount && i < kMaxAttempts; ++i) loaded |= r.attempts[i].outcome != Outcome::kNotLoaded;
    if (c.order != nullptr && !loaded) AddSearchLine(*c.order, out);
    // The 64-bit view is shown only when a registry read happened and none of them was usable.
    if (registryRead && !registryUsable) {
        out.Add(kReconstructed);
        out.Add("the 64-bit registry view, which the driver's 32-bit process does not read, has ");
        AddValueIn(KEY_WOW64_64KEY, out);
        out.Add(".\n");
    }
}

}  // namespace

// The folders in the loader's usual order; the current folder is added only when GetDllDirectoryW
// returns 0, since a set DLL directory takes it out of the search.
void ThisProcessSearchOrder(SearchOrder& order) noexcept {
    wchar_t folder[MAX_PATH];
    ModuleFolder(nullptr, folder);
    order.Add("the program's folder", folder);
    wchar_t dllDirectory[MAX_PATH] = L"";
    // A result of MAX_PATH or more did not fit; it is skipped, and because d is not 0 the current
    // folder is skipped too.
    const DWORD d = GetDllDirectoryW(MAX_PATH, dllDirectory);
    if (d > 0 && d < MAX_PATH) order.Add("the DLL folder set by the program", dllDirectory);
    UINT n = GetSystemDirectoryW(folder, MAX_PATH);
    if (n > 0 && n < MAX_PATH) order.Add("the system folder", folder);
    n = GetWindowsDirectoryW(folder, MAX_PATH);
    if (n > 0 && n < MAX_PATH) order.Add("the Windows folder", folder);
    if (d == 0) {
        const DWORD c = GetCurrentDirectoryW(MAX_PATH, folder);
        if (c > 0 && c < MAX_PATH) order.Add("the current folder", folder);
    }
}

void AddRegistryViews(Text& out) noexcept {
    const struct {
        REGSAM view;
        const char* name;
    } views[] = {{KEY_WOW64_32KEY, "32-bit view (read by the adapter and the helper)"},
                 {KEY_WOW64_64KEY, "64-bit view (read by no 32-bit process)"}};
    // Always two lines, the 32-bit view first.
    for (const auto& v : views) {
        out.Add("Registry: ");
        AddKey(out);
        out.Add(", ");
        out.Add(v.name);
        out.Add(": ");
        AddValueIn(v.view, out);
        out.Add(".\n");
    }
}

void Compose(const Context& c, Text& out) noexcept {
    out.Add("kevrad2c ");
    out.Add(KEVRAD2C_VERSION);
    out.Add(" (");
    out.Add(c.build);
    out.Add("): ");
    const InitializeRecord* r = c.driverSide;
    // Only when there is no helper (the 32-bit build) and the record is missing or never ran; with
    // a helper the report goes on.
    if (c.helper == nullptr && (r == nullptr || r->state == State::kNever)) {
        out.Add("KEVRA_initialize has not been called in this process yet.\n");
        return;
    }
    if (r != nullptr && r->state == State::kTurnedAway) {
        out.Add("the last KEVRA_initialize was called from inside the driver's FinalizeDLL while the driver was being "
                "unbound, and returned 0 without doing anything.\n");
        return;
    }
    // Without a record, for example when the helper never answered, the text says 0 was returned.
    const bool bound = r != nullptr && r->result == 1;
    out.Add(bound ? "the last KEVRA_initialize returned 1: the driver is bound.\n"
                  : "the last KEVRA_initialize returned 0: no driver bound.\n");
    if (c.helper != nullptr) {
        out.Add("Helper: ");
        out.AddWide(c.helper->path != nullptr ? c.helper->path : L"");
        if (c.helper->started) {
            out.Add(": started.\n");
        } else {
            out.Add(": ");
            out.Add(c.helper->failure != nullptr ? c.helper->failure : "did not start");
            if (c.helper->error != 0) {
                out.Add(", ");
                out.AddError(c.helper->error);
            }
            out.Add(".\n");
        }
    }
    // With no record and a helper that did not start, the helper's line above is the whole
    // explanation.
    if (r != nullptr)
        AddDriverSide(c, *r, out);
    else if (c.helper != nullptr && c.helper->started)
        out.Add("The helper ended before it answered KEVRA_initialize (a fault in the driver, or it was ended).\n");
}

std::int32_t CopyOut(const char* report, std::size_t length, char* text, std::int32_t size) noexcept {
    if (text != nullptr && size >= 1) {
        // Example: a 5-byte report "ab" plus a three-byte character and size 4; n is 3, report[3]
        // is a continuation byte, so n becomes 2 and "ab" is copied. When the whole report fits, n
        // equals length and nothing is backed off.
        std::size_t n = length < static_cast<std::size_t>(size) - 1 ? length : static_cast<std::size_t>(size) - 1;
        while (n > 0 && n < length && (static_cast<unsigned char>(report[n]) & 0xC0) == 0x80) --n;
        std::memcpy(text, report, n);
        text[n] = '\0';
    }
    // The full length is returned whatever was copied, so a caller whose size is not above it
    // knows the text was cut and needs length + 1 bytes.
    return static_cast<std::int32_t>(length);
}

std::int32_t Write(const Context& context, char* text, std::int32_t size) noexcept {
    // Static and rebuilt on every call; Text cuts at 16383 bytes, so the length always fits the
    // int32 result.
    static char report[16384];
    Text out(report, sizeof report);
    Compose(context, out);
    return CopyOut(report, out.size(), text, size);
}

}  // namespace kevra::report
