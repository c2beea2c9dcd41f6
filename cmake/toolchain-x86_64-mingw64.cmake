# Cross build for 64-bit Windows with Debian's mingw-w64 (win32 thread model):
# the 64-bit kevrad2c.dll and its tests, run natively under wine64.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(KEVRA_MINGW_PREFIX x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw.cmake)
