// A native stand-in for kevrad2c.dll, so that mono can call the C# helpers
// for real (natively, 64-bit): every export takes up to six integer-class
// arguments, which the x86-64 convention passes in registers whatever the
// caller declared, so one generic function serves them all. The test says
// before each call what the arguments are (standin_arrange) and reads back
// what arrived (standin_received); text buffers receive kTextOut.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr char kTextOut[] = "out-\xc3\xa9";  // one character outside ASCII, UTF-8 as mono's ANSI is here
constexpr int kMaxArgs = 6;
char g_kinds[kMaxArgs + 1];
std::int32_t g_result = 0;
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
            if (text) std::memcpy(text, kTextOut, sizeof kTextOut);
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
void* standin_freed() { return g_freed; }

#define KEVRA_STANDIN(name)                                                                                   \
    std::intptr_t name(std::intptr_t a0, std::intptr_t a1, std::intptr_t a2, std::intptr_t a3, std::intptr_t a4, \
                       std::intptr_t a5) {                                                                    \
        return Act({a0, a1, a2, a3, a4, a5});                                                                 \
    }
KEVRA_STANDIN(KEVRA_initialize)
KEVRA_STANDIN(KEVRA_uninitialize)
KEVRA_STANDIN(KEVRAD2C_ReadDriverMemory)
KEVRA_STANDIN(KEVRAD2C_ReadDriverText)
KEVRA_STANDIN(KEVRAD2C_GetInitializeReport)
KEVRA_STANDIN(KEVRAD2C_SetDriverPath)
KEVRA_STANDIN(KEVRAD2C_GetDriverCodePage)
KEVRA_STANDIN(KEVRAD2C_AbortDriver)
#define KEVRA_ROW(index, family, entry, name, ...) KEVRA_STANDIN(KEVRA_##name)
#include "binding/entry_list.inc"
#undef KEVRA_ROW

}  // extern "C"
