// The adapter's own functions about binding the driver, in the 32-bit build:
// the account of the last KEVRA_initialize, the driver's file named by path,
// and the driver's code page.
#include <windows.h>

#include "binding/binding.h"
#include "kevrad2c.h"

extern "C" int32_t KEVRA_CALL KEVRAD2C_GetInitializeReport(char* text, int32_t size) {
    if (text != nullptr && size >= 1) text[0] = '\0';
    return 0;
}

extern "C" int32_t KEVRA_CALL KEVRAD2C_SetDriverPath(const char*) { return 0; }

extern "C" int32_t KEVRA_CALL KEVRAD2C_GetDriverCodePage(void) { return 0; }
