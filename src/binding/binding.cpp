#include "binding.h"

#include <cstring>
#include <cwchar>

#include "binding/driver_location.h"

namespace kevra {

namespace {
using driver_location::kFileName;

// The entry names in resolution order, as C strings for GetProcAddress.
#define KEVRA_ROW(idx, family, entry, ...) #entry,
constexpr const char* kEntryNames[] = {
#include "entry_list.inc"
};
static_assert(std::size(kEntryNames) == kEntryCount);

bool g_allEntriesFound = false;

void SetPlainDriverPath() noexcept { std::memcpy(g_driverPath, kFileName, sizeof(kFileName)); }

// The file named by the host ("" for the usual search), set and read under its lock.
SRWLOCK g_fileLock = SRWLOCK_INIT;
wchar_t g_driverFile[MAX_PATH] = L"";

// The running KEVRA_initialize fills g_pending (one runs at a time); its end
// copies it whole to g_record, which the report reads under the lock.
SRWLOCK g_recordLock = SRWLOCK_INIT;
report::InitializeRecord g_pending{};
report::InitializeRecord g_record{};

void AddStep(std::uint8_t step) noexcept {
    if (g_pending.stepCount < sizeof g_pending.steps) g_pending.steps[g_pending.stepCount++] = step;
}

// The next attempt's slot, with what the loader is given; null once all are used.
report::LoadAttempt* NoteAttempt(report::Source source, const wchar_t* wide, const char* ansi) noexcept {
    if (g_pending.attemptCount >= report::kMaxAttempts) return nullptr;
    AddStep(static_cast<std::uint8_t>(g_pending.attemptCount));
    report::LoadAttempt& a = g_pending.attempts[g_pending.attemptCount++];
    a = report::LoadAttempt{};
    a.source = source;
    if (wide != nullptr) {
        std::wcsncpy(a.asked, wide, report::kPathChars - 1);
    } else if (MultiByteToWideChar(CP_ACP, 0, ansi, -1, a.asked, report::kPathChars) == 0) {
        a.asked[0] = L'\0';
    }
    return &a;
}

// What the load gave: the module's file, or the loader's error (read at once).
void NoteLoad(report::LoadAttempt* a, HMODULE library) noexcept {
    const DWORD error = GetLastError();
    if (a == nullptr) return;
    if (library == nullptr) {
        a->error = error;
        return;
    }
    const DWORD n = GetModuleFileNameW(library, a->file, report::kPathChars);
    if (n >= report::kPathChars) a->file[0] = L'\0';
    a->outcome = report::Outcome::kBound;
}

void NoteRegistry(const driver_location::DirectoryValue& v) noexcept {
    if (g_pending.registryCount >= report::kMaxRegistryReads) return;
    AddStep(static_cast<std::uint8_t>(report::kRegistryStep + g_pending.registryCount));
    report::RegistryRead& r = g_pending.registry[g_pending.registryCount++];
    r.outcome = static_cast<std::uint32_t>(v.outcome);
    r.error = v.error;
    r.length = static_cast<std::uint32_t>(v.outcome == driver_location::Lookup::NoKey ||
                                                  v.outcome == driver_location::Lookup::NoValue
                                              ? 0
                                              : v.length);
    std::memcpy(r.text, v.text, r.length);
}

HMODULE LoadNamed(report::Source source) noexcept {
    report::LoadAttempt* a = NoteAttempt(source, nullptr, g_driverPath);
    HMODULE library = LoadLibraryA(g_driverPath);
    NoteLoad(a, library);
    return library;
}
}  // namespace

HMODULE g_hDriver = nullptr;
char g_driverPath[MAX_PATH] = "kevra.dll";
std::array<FARPROC, kEntryCount> g_entryTable{};

int ReadDriverPathFromRegistry() noexcept {
    SetPlainDriverPath();
    // A missing key or value, or a directory that leaves no room for "\kevra.dll": no path.
    const driver_location::DirectoryValue value = driver_location::ReadDirectoryValue();
    NoteRegistry(value);
    if (value.outcome != driver_location::Lookup::Composable) return 0;
    driver_location::ComposePath(value, g_driverPath);
    return 1;
}

int LoadDriverLibrary() noexcept {
    wchar_t file[MAX_PATH];
    GetDriverFile(file);
    HMODULE library = nullptr;
    report::LoadAttempt* last = nullptr;
    if (file[0] != L'\0') {
        // Exactly the host's file, its own dependencies found beside it; no registry.
        last = NoteAttempt(report::Source::kSetPath, file, nullptr);
        library = LoadLibraryExW(file, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        NoteLoad(last, library);
    } else {
        const bool plain = std::strcmp(g_driverPath, kFileName) == 0;
        library = LoadNamed(plain ? report::Source::kPlainName : report::Source::kRegistryPath);
        if (library == nullptr && ReadDriverPathFromRegistry() == 1) library = LoadNamed(report::Source::kRegistryPath);
        if (g_pending.attemptCount > 0) last = &g_pending.attempts[g_pending.attemptCount - 1];
    }
    if (library == nullptr) return 0;

    g_allEntriesFound = true;
    std::uint32_t missing = 0;
    for (std::size_t i = 0; i < kEntryCount; ++i) {
        g_entryTable[i] = GetProcAddress(library, kEntryNames[i]);
        if (g_entryTable[i] != nullptr) continue;
        g_allEntriesFound = false;
        if (last != nullptr && missing < report::kShownMissing) last->missing[missing] = static_cast<std::uint16_t>(i);
        ++missing;
    }
    if (!g_allEntriesFound) {
        if (last != nullptr) {
            last->outcome = report::Outcome::kIncomplete;
            last->missingCount = missing;
        }
        FreeLibrary(library);
        return 0;
    }
    // Published only once the table is complete: a partial binding is never visible.
    g_hDriver = library;
    return 1;
}

void SetDriverFile(const wchar_t* absolutePath) noexcept {
    AcquireSRWLockExclusive(&g_fileLock);
    std::wcsncpy(g_driverFile, absolutePath != nullptr ? absolutePath : L"", MAX_PATH - 1);
    g_driverFile[MAX_PATH - 1] = L'\0';
    ReleaseSRWLockExclusive(&g_fileLock);
}

void GetDriverFile(wchar_t (&out)[MAX_PATH]) noexcept {
    AcquireSRWLockShared(&g_fileLock);
    std::wmemcpy(out, g_driverFile, MAX_PATH);
    ReleaseSRWLockShared(&g_fileLock);
}

void BeginRecord() noexcept {
    g_pending = report::InitializeRecord{};
    g_pending.state = report::State::kRan;
}

void EndRecord(int result) noexcept {
    g_pending.result = result;
    g_pending.codePage = GetACP();
    AcquireSRWLockExclusive(&g_recordLock);
    g_record = g_pending;
    ReleaseSRWLockExclusive(&g_recordLock);
}

void TurnedAwayRecord() noexcept {
    AcquireSRWLockExclusive(&g_recordLock);
    g_record = report::InitializeRecord{};
    g_record.state = report::State::kTurnedAway;
    g_record.codePage = GetACP();
    ReleaseSRWLockExclusive(&g_recordLock);
}

void LastRecord(report::InitializeRecord& out) noexcept {
    AcquireSRWLockShared(&g_recordLock);
    out = g_record;
    ReleaseSRWLockShared(&g_recordLock);
}

}  // namespace kevra
