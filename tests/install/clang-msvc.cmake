# An MSVC-style toolchain as a host developer may use it: clang for
# i686-pc-windows-msvc (or the KEVRA_MSVC_TARGET given, x86_64-pc-windows-msvc
# for the 64-bit kit), linking with lld-link. There is no Windows SDK or C
# runtime on this machine, so CMake's own checks compile without linking.
if(NOT KEVRA_MSVC_TARGET)
  set(KEVRA_MSVC_TARGET i686-pc-windows-msvc)
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KEVRA_MSVC_TARGET)
set(CMAKE_SYSTEM_NAME Windows)
if(KEVRA_MSVC_TARGET MATCHES "^x86_64")
  set(CMAKE_SYSTEM_PROCESSOR AMD64)
else()
  set(CMAKE_SYSTEM_PROCESSOR X86)
endif()
set(CMAKE_C_COMPILER clang)
set(CMAKE_C_COMPILER_TARGET ${KEVRA_MSVC_TARGET})
set(CMAKE_LINKER lld-link)
set(CMAKE_C_STANDARD_LIBRARIES "" CACHE STRING "no Windows SDK libraries here")
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
