/* hostprobe.dll: a small 64-bit library with one export per argument shape
 * that kevrad2c.dll's exports use (ints in, an int through a pointer, a text
 * in, a 256-byte text buffer out, a packed 14-byte record out), all __cdecl.
 * The host tests call it from a real .NET and a real Node.js to show that the
 * runtime, its foreign-call layer and the declarations' shapes work under
 * wine64 before the adapter itself is put behind them. */
#include <stdint.h>
#include <string.h>

#include "kevrad2c.h"

#define PROBE_API __declspec(dllexport)

/* Ints in, int out: wraps like int32 arithmetic on the host's side. */
PROBE_API int32_t __cdecl probe_combine(int32_t a, int32_t b, int32_t c)
{
    return (int32_t)((uint32_t)a * 3u + (uint32_t)b - (uint32_t)c);
}

/* An int through a pointer, read and written: returns the old value and
 * leaves its bitwise complement. A null pointer returns -1. */
PROBE_API int32_t __cdecl probe_flip(int32_t *value)
{
    if (!value) return -1;
    int32_t old = *value;
    *value = ~old;
    return old;
}

/* A text in, a text out: writes "<prefix>" then `text` cut so that the whole
 * result holds at most 255 characters, then its NUL; nothing beyond those
 * bytes. Returns the length written (without the NUL). */
PROBE_API int32_t __cdecl probe_echo(const char *text, char *out)
{
    static const char prefix[] = "echo:";
    if (!out) return -1;
    size_t n = sizeof prefix - 1;
    memcpy(out, prefix, n);
    for (const char *p = text ? text : ""; *p && n < 255; ++p) out[n++] = *p;
    out[n] = '\0';
    return (int32_t)n;
}

/* A record out, the adapter's 14-byte FrameRecord: every field gets a value of
 * its own built from `seed`, with the top bit set in the wide ones so that
 * sign and width mistakes show. */
PROBE_API void __cdecl probe_frame(uint8_t seed, FrameRecord *frame)
{
    if (!frame) return;
    frame->word1 = (uint16_t)(0x8100u | seed);
    frame->word2 = (uint16_t)(0x4200u | seed);
    frame->byte1 = (uint8_t)(0xA0u | (seed & 0x0Fu));
    frame->dword1 = 0xC3000000u | (uint32_t)seed << 8 | 0x44u;
    frame->byte2 = (uint8_t)(0x50u | (seed & 0x0Fu));
    frame->dword2 = 0xF6000000u | (uint32_t)seed << 16 | 0x0707u;
}
