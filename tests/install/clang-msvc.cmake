# An MSVC-style toolchain as a host developer may use it: clang for
# i686-pc-windows-msvc, linking with lld-link. There is no Windows SDK or C
# runtime on this machine, so CMake's own checks compile without linking.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR X86)
set(CMAKE_C_COMPILER clang)
set(CMAKE_C_COMPILER_TARGET i686-pc-windows-msvc)
set(CMAKE_LINKER lld-link)
set(CMAKE_C_STANDARD_LIBRARIES "" CACHE STRING "no Windows SDK libraries here")
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
