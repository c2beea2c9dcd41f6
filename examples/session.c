/* A typical host session with the adapter, step by step:
 * bind the driver, find and configure the pad, show a text, capture a
 * signature and fetch its frames, read the biometric data, save the
 * signature's picture, hand over a document hash, unbind.
 * Build it against kevrad2c.h and the import library; run it with
 * kevrad2c.dll and a kevra.dll where Windows finds them:
 *     session [picture file, default signature.bmp]
 * Bool results are tested as nonzero: the driver's true may come back as -1. */
#include <stdio.h>
#include <string.h>

#include "kevrad2c.h"

/* The picture and the hash travel through shared blocks: memory that the
 * driver reaches by a 32-bit address in either build of the adapter. */
enum { PICTURE_BYTES = 1024 * 1024, HASH_BYTES = 32 };

static int SavePicture(const char *path) {
    int32_t picture_at, result;
    unsigned char *picture = KEVRAD2C_AllocShared(PICTURE_BYTES, &picture_at);
    FILE *file;
    int saved = 0;
    if (picture == NULL) {
        printf("KEVRAD2C_AllocShared(%d) = NULL\n", PICTURE_BYTES);
        return 0;
    }
    /* The driver writes the bitmap into the block; the test double writes a
     * BMP file and returns its length (what a pad's driver returns is its own). */
    result = KEVRA_ReadHighResBitmap(picture_at, PICTURE_BYTES);
    printf("KEVRA_ReadHighResBitmap() = %d\n", (int)result);
    if (result > 0 && result <= PICTURE_BYTES && (file = fopen(path, "wb")) != NULL) {
        saved = fwrite(picture, 1, (size_t)result, file) == (size_t)result;
        saved = fclose(file) == 0 && saved;
        printf("picture: %d bytes saved to %s\n", (int)result, path);
    }
    KEVRAD2C_FreeShared(picture);
    return saved;
}

static void HandOverHash(void) {
    int32_t hash_at, result, i;
    unsigned char *hash = KEVRAD2C_AllocShared(HASH_BYTES, &hash_at);
    if (hash == NULL) return;
    for (i = 0; i < HASH_BYTES; ++i) hash[i] = (unsigned char)i; /* the document's hash, as the host computed it */
    result = KEVRA_SetPreliminaryDocumentHash(hash_at, HASH_BYTES);
    printf("KEVRA_SetPreliminaryDocumentHash(%d bytes) = %d\n", HASH_BYTES, (int)result);
    KEVRAD2C_FreeShared(hash);
}

int main(int argc, char **argv) {
    const char *picture_path = argc > 1 ? argv[1] : "signature.bmp";
    char text[256];
    FrameRecord frame;
    SensorSizeRecord sensor;
    int32_t result;
    int frames = 0;

    result = KEVRA_initialize();
    printf("KEVRA_initialize() = %d\n", (int)result);
    if (result != 1) {
        printf("no driver library: kevra.dll was not found by its name nor in the registry directory\n");
        return 1;
    }

    result = KEVRA_EnumeratePadsFirst(text);
    printf("KEVRA_EnumeratePadsFirst() = %d, pad \"%s\"\n", (int)result, text);
    while (KEVRA_EnumeratePadsNext(text))
        printf("KEVRA_EnumeratePadsNext() = 1, pad \"%s\"\n", text);

    strcpy(text, "");
    result = KEVRA_configurePad("USB;use_checkconnectedpad", 0, 1, 0, text);
    printf("KEVRA_configurePad(\"USB;use_checkconnectedpad\") = %d, \"%s\"\n", (int)result, text);

    KEVRA_getSensorSize(&sensor);
    printf("KEVRA_getSensorSize: %u %u %u %u %u %u\n", sensor.word1, sensor.word2, sensor.word3, sensor.word4,
           sensor.word5, sensor.word6);
    printf("KEVRA_getOEMType() = %d\n", (int)KEVRA_getOEMType());

    result = KEVRA_LCDTextOut(10, 10, "Please sign below");
    printf("KEVRA_LCDTextOut(\"Please sign below\") = %d\n", (int)result);

    strcpy(text, "signature");
    result = KEVRA_startCapture("document.pdf", 0, 0, 320, 160, text);
    printf("KEVRA_startCapture() = %d, \"%s\"\n", (int)result, text);

    while (frames < 100 && KEVRA_framesAvailable()) {
        KEVRA_getFrame(&frame);
        /* The record's fields are named by position only: what each one means is the driver's. */
        printf("  frame %d: word1=%u word2=%u byte1=%u dword1=%lu byte2=%u dword2=%lu\n", ++frames, frame.word1,
               frame.word2, frame.byte1, (unsigned long)frame.dword1, frame.byte2, (unsigned long)frame.dword2);
    }

    result = KEVRA_stopCapture(0, 0, 0);
    printf("KEVRA_stopCapture() = %d after %d frames\n", (int)result, frames);
    /* The biometric data lies in the driver's memory: read it, never dereference the address. */
    result = KEVRA_GetBioDataString();
    KEVRAD2C_ReadDriverText(result, text, (int32_t)sizeof text);
    printf("KEVRA_GetBioDataString() = 0x%08lX: \"%s\"\n", (unsigned long)(uint32_t)result, text);

    if (!SavePicture(picture_path)) printf("no picture saved\n");
    HandOverHash();

    KEVRA_uninitialize();
    printf("KEVRA_uninitialize(): done\n");
    return 0;
}
