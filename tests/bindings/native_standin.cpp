// A native stand-in for kevrad2c.dll, so that mono can call the C# helpers
// for real (natively, 64-bit): every export takes up to six integer-class
// arguments, which the x86-64 convention passes in registers whatever the
// caller declared, so one generic function serves them all. The test says
// before each call what the arguments are (standin_arrange) and reads back
// what arrived (standin_received); text buffers receive kTextOut. The
// driver's code page is the test's to set (standin_code_page).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr char kTextOut[] = "out-\xc3\xa9";  // one character outside ASCII, UTF-8 as mono's ANSI is here
constexpr int kMaxArgs = 6;
char g_kinds[kMaxArgs + 1];
std::int32_t g_result = 0;
char g_text_out[256] = "";  // what text buffers receive instead of kTextOut, when set
char g_received[kMaxArgs][256];

void Note(int k, const char* text) { std::snprintf(g_received[k], sizeof g_received[k], "%s", text ? text : "(null)"); }

std::intptr_t Act(const std::intptr_t (&args)[kMaxArgs]) {
    for (int k = 0; k < kMaxArgs && g_kinds[k]; ++k) {
        char* text = reinterpret_cast<char*>(args[k]);
        switch (g_kinds[k]) {
        case 'i':
            std::snprintf(g_received[k], sizeof g_received[k], "%d", static_cast<int>(static_cast<std::int32_t>(args[k])));
            break;
        case 't': Note(k, text); break;
        case 'b':
            Note(k, text);
            if (text) std::memcpy(text, g_text_out[0] ? g_text_out : kTextOut, std::strlen(g_text_out[0] ? g_text_out : kTextOut) + 1);
            break;
        default: Note(k, "?"); break;
        }
    }
    return g_result;
}

}  // namespace

extern "C" {

// kinds: one letter per argument: i (int32), t (text in), b (text buffer).
void standin_arrange(const char* kinds, std::int32_t result) {
    std::snprintf(g_kinds, sizeof g_kinds, "%s", kinds);
    g_result = result;
    for (int k = 0; k < kMaxArgs; ++k) Note(k, "(none)");
}

// What argument k carried in the last call: an int32 in decimal or a text (255 bytes at most).
void standin_received(std::int32_t k, char* out) {
    std::snprintf(out, 256, "%s", k >= 0 && k < kMaxArgs ? g_received[k] : "(none)");
}

// Shared blocks for the blocks' helpers: a zero-filled block of this
// process, handed out with the driver address kStandinDriverAddress. The
// block handed out last and the block freed last are noted for
// standin_allocated and standin_freed, and a freed block's memory is kept,
// never released, so that a test can read it and see that nothing reached it
// after the free.
constexpr std::int32_t kStandinDriverAddress = 0x5EED;
void* g_allocated = nullptr;
void* g_freed = nullptr;
void* KEVRAD2C_AllocShared(std::int32_t size, std::int32_t* driver_address) {
    if (driver_address == nullptr) return nullptr;
    void* block = size > 0 ? std::calloc(static_cast<std::size_t>(size), 1) : nullptr;
    *driver_address = block != nullptr ? kStandinDriverAddress : 0;
    if (block != nullptr) g_allocated = block;
    return block;
}
void KEVRAD2C_FreeShared(void* block) { g_freed = block; }
void* standin_allocated() { return g_allocated; }

// The driver's code page, as the test sets it: UTF-8's unless told otherwise,
// as kTextOut is written in it.
std::int32_t g_code_page = 65001;
void standin_code_page(std::int32_t code_page) { g_code_page = code_page; }
std::int32_t KEVRAD2C_GetDriverCodePage() { return g_code_page; }

// What the text buffers receive (kTextOut unless the test sets other bytes).
void standin_text_out(const char* text) { std::snprintf(g_text_out, sizeof g_text_out, "%s", text ? text : ""); }

// A text in the driver's memory, at the driver address kStandinTextAddress,
// read as the adapter reads one: at most size - 1 bytes, then a NUL.
constexpr std::int32_t kStandinTextAddress = 0x7E57;
char* g_driver_text = nullptr;
void standin_driver_text(const char* text) {
    std::free(g_driver_text);
    g_driver_text = text ? strdup(text) : nullptr;
}
std::int32_t KEVRAD2C_ReadDriverText(std::int32_t driver_address, char* dest, std::int32_t size) {
    if (dest == nullptr || size < 1) return 0;
    const char* text = driver_address == kStandinTextAddress && g_driver_text ? g_driver_text : "";
    const std::size_t n = std::min(std::strlen(text), static_cast<std::size_t>(size - 1));
    std::memcpy(dest, text, n);
    dest[n] = '\0';
    return static_cast<std::int32_t>(n);
}

// The report of the last initialize, as the test sets it, given as the adapter
// gives it: its whole length, at most size - 1 bytes and a NUL written.
char* g_report = strdup("stand-in report: no driver looked for");
void standin_report(const char* text) {
    std::free(g_report);
    g_report = strdup(text ? text : "");
}
std::int32_t KEVRAD2C_GetInitializeReport(char* text, std::int32_t size) {
    const std::size_t length = std::strlen(g_report);
    if (text != nullptr && size >= 1) {
        const std::size_t n = std::min(length, static_cast<std::size_t>(size - 1));
        std::memcpy(text, g_report, n);
        text[n] = '\0';
    }
    return static_cast<std::int32_t>(length);
}
void* standin_freed() { return g_freed; }

#define KEVRA_STANDIN(name)                                                                                   \
    std::intptr_t name(std::intptr_t a0, std::intptr_t a1, std::intptr_t a2, std::intptr_t a3, std::intptr_t a4, \
                       std::intptr_t a5) {                                                                    \
        return Act({a0, a1, a2, a3, a4, a5});                                                                 \
    }
KEVRA_STANDIN(KEVRA_initialize)
KEVRA_STANDIN(KEVRA_uninitialize)
KEVRA_STANDIN(KEVRAD2C_ReadDriverMemory)
KEVRA_STANDIN(KEVRAD2C_SetDriverPath)
KEVRA_STANDIN(KEVRAD2C_AbortDriver)
#define KEVRA_ROW(index, family, entry, name, ...) KEVRA_STANDIN(KEVRA_##name)
#include "binding/entry_list.inc"
#undef KEVRA_ROW

}  // extern "C"
