# Cross build for 64-bit Windows with the POSIX-thread variant of Debian's
# mingw-w64 (std::mutex and std::thread): the web service only.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(KEVRA_MINGW_PREFIX x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw.cmake)
set(CMAKE_CXX_COMPILER ${KEVRA_MINGW_PREFIX}-g++-posix)
set(CMAKE_C_COMPILER ${KEVRA_MINGW_PREFIX}-gcc-posix)
