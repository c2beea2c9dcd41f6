# kevrad2c-helper32.exe: the 32-bit process behind the 64-bit kevrad2c.dll.
# It is the 32-bit adapter's own sources (as a static library) with a main
# program that serves the channel; the 64-bit build copies it beside its DLL.
add_library(kevrad2c_core STATIC ${KEVRA_ADAPTER_SOURCES})
target_include_directories(kevrad2c_core PUBLIC include src)
target_compile_definitions(kevrad2c_core PUBLIC KEVRA_BUILDING WIN32_LEAN_AND_MEAN NOMINMAX)
target_compile_options(kevrad2c_core PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti ${KEVRA_CXX_WARNINGS}>)

add_executable(kevrad2c-helper32 src/helper/helper.cpp src/helper/shared_blocks.cpp kit/kevrad2c-helper32.rc)
set_source_files_properties(kit/kevrad2c-helper32.rc PROPERTIES
  OBJECT_DEPENDS "${CMAKE_SOURCE_DIR}/include/kevrad2c.h;${CMAKE_SOURCE_DIR}/kit/version.rc.inc")
# Its copy loops stay loops (protocol/marshal.h): a call to the library's
# memcpy or memset costs more than the round trip's payload under emulation.
target_compile_options(kevrad2c-helper32 PRIVATE -fno-exceptions -fno-rtti -fno-tree-loop-distribute-patterns ${KEVRA_CXX_WARNINGS})
target_link_libraries(kevrad2c-helper32 PRIVATE kevrad2c_core advapi32)
target_link_options(kevrad2c-helper32 PRIVATE -static -s -Wl,--fatal-warnings)
set_target_properties(kevrad2c-helper32 PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/helper)

# Test only: the stand-in's hook for a process whose main program is not a
# test (the helper). It records calls into shared memory a 64-bit test reads
# and takes its scripted replies from there.
add_library(kevra_standin_hook SHARED tests/win64/standin_hook.cpp)
target_include_directories(kevra_standin_hook PRIVATE include src tests)
target_compile_definitions(kevra_standin_hook PRIVATE WIN32_LEAN_AND_MEAN NOMINMAX)
target_compile_options(kevra_standin_hook PRIVATE -fno-exceptions -fno-rtti ${KEVRA_CXX_WARNINGS})
target_link_options(kevra_standin_hook PRIVATE -static)
set_target_properties(kevra_standin_hook PROPERTIES PREFIX "" RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/standin)

# The 64-bit benchmark's 32-bit partner: spin-only and event-only round
# trips, and the 32-bit exports timed by themselves.
add_executable(bench_partner32 bench/bench_partner32.cpp)
target_compile_options(bench_partner32 PRIVATE ${KEVRA_CXX_WARNINGS})
target_link_libraries(bench_partner32 PRIVATE kevrad2c_core advapi32)
target_link_options(bench_partner32 PRIVATE -static)
set_target_properties(bench_partner32 PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/helper)
add_dependencies(diag_tests kevrad2c-helper32)  # its version resource is checked there
