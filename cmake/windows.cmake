# The 32-bit Windows side: the adapter, the stand-in driver, and the programs
# that run under Wine.
enable_language(ASM)

set(KEVRA_CXX_WARNINGS -Wall -Wextra -Wpedantic -Werror -Wshadow -Wmissing-declarations -Wconversion -Wno-sign-conversion)

# ---- the product ----------------------------------------------------------
set(KEVRA_ADAPTER_SOURCES
  src/binding/binding.cpp
  src/binding/initialize_report.cpp
  src/bridge/short_string.cpp
  src/exports/lifecycle.cpp
  src/exports/connection.cpp
  src/exports/capture.cpp
  src/exports/events.cpp
  src/exports/display.cpp
  src/exports/security.cpp
  src/exports/settings.cpp
  src/exports/scripts.cpp
  src/exports/objects.cpp
  src/exports/shared_blocks.cpp
  src/exports/driver_setup.cpp
  src/blocks/readable.cpp
  src/blocks/guarded_copy.S)
add_library(kevrad2c SHARED ${KEVRA_ADAPTER_SOURCES} src/kevrad2c.def)
target_include_directories(kevrad2c PRIVATE include src)
target_compile_definitions(kevrad2c PRIVATE KEVRA_BUILDING WIN32_LEAN_AND_MEAN NOMINMAX)
target_compile_options(kevrad2c PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti ${KEVRA_CXX_WARNINGS}>)
# Not stripped here: cmake/install.cmake moves the debug information into a file of its own.
target_link_options(kevrad2c PRIVATE -static-libgcc -static-libstdc++ -Wl,--fatal-warnings)
target_link_libraries(kevrad2c PRIVATE advapi32)
set_target_properties(kevrad2c PROPERTIES
  PREFIX "" OUTPUT_NAME kevrad2c
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin
  ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)

# ---- the interface record, read into a header for the stand-in and the tests --
set(KEVRA_PYTHON3 /usr/bin/python3 CACHE FILEPATH "Python 3 for the build's generators")
set(KEVRA_RECORD_HEADER ${CMAKE_BINARY_DIR}/generated/interface_record.h)
add_custom_command(
  OUTPUT ${KEVRA_RECORD_HEADER}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND ${KEVRA_PYTHON3} ${CMAKE_SOURCE_DIR}/tests/interface/record.py
          ${CMAKE_SOURCE_DIR}/tests/interface/exports.txt ${KEVRA_RECORD_HEADER}
  DEPENDS tests/interface/record.py tests/interface/exports.txt
  COMMENT "Reading the interface record")
add_custom_target(interface_record DEPENDS ${KEVRA_RECORD_HEADER})

# ---- the stand-in driver (a test double of kevra.dll) -----------------------
add_library(kevra_standin SHARED tests/standin/standin.cpp tests/standin/demo_memory.cpp
  src/blocks/readable.cpp src/blocks/guarded_copy.S ${KEVRA_RECORD_HEADER})
target_include_directories(kevra_standin PRIVATE include src tests ${CMAKE_BINARY_DIR}/generated)
target_compile_definitions(kevra_standin PRIVATE WIN32_LEAN_AND_MEAN NOMINMAX)
target_compile_options(kevra_standin PRIVATE -fno-exceptions -fno-rtti ${KEVRA_CXX_WARNINGS})
target_link_options(kevra_standin PRIVATE -static-libgcc -static-libstdc++ -static)
set_target_properties(kevra_standin PROPERTIES
  PREFIX "" OUTPUT_NAME kevra
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/standin)

# ---- programs run under Wine ---------------------------------------------
set(KEVRA_WINE_RUN ${CMAKE_SOURCE_DIR}/tools/wine-run.sh)
set(KEVRA_WINDOWS_TESTS "")
function(kevra_windows_program name)
  add_executable(${name} ${ARGN} tests/common/test_calls.S)
  target_include_directories(${name} PRIVATE include src tests ${CMAKE_BINARY_DIR}/generated)
  target_compile_definitions(${name} PRIVATE WIN32_LEAN_AND_MEAN NOMINMAX KEVRA_NO_DLLIMPORT)
  # -Wno-restrict: GCC 12 sees overlapping copies in std::string's own
  # concatenation once it inlines it at -O3 (a known false alarm of its).
  target_compile_options(${name} PRIVATE ${KEVRA_CXX_WARNINGS} -Wno-restrict)
  target_link_options(${name} PRIVATE -static)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_dependencies(${name} kevrad2c kevra_standin interface_record)
endfunction()
# A Windows test: its program runs under Wine from its own directory, with the
# adapter's and the stand-in's folders passed in.
function(kevra_windows_test name)
  kevra_windows_program(${name} ${ARGN})
  set_property(GLOBAL APPEND PROPERTY KEVRA_WINDOWS_TESTS ${name})
endfunction()

kevra_windows_test(binding_tests tests/win/binding_tests.cpp)
kevra_windows_test(export_tests tests/win/export_tests.cpp)
kevra_windows_test(conformance_tests tests/win/conformance_tests.cpp)
kevra_windows_test(hardening_tests tests/win/hardening_tests.cpp)
kevra_windows_test(concurrency_tests tests/win/concurrency_tests.cpp)
# Shared blocks, with the stand-in scripted through its hook DLL (the same
# source is built for the 64-bit build).
kevra_windows_test(shared_block_tests tests/blocks/shared_block_tests.cpp)
add_dependencies(shared_block_tests kevra_standin_hook)
# The stand-in's demo session acting on addresses (the same source is built
# for the 64-bit build).
kevra_windows_test(standin_demo_tests tests/standin/demo_tests.cpp)
# The guarded copy of reads, built from the adapter's own sources (the same
# source is built for the 64-bit build, which also races it).
kevra_windows_test(guarded_copy_tests tests/blocks/guarded_copy_tests.cpp src/blocks/readable.cpp src/blocks/guarded_copy.S)
# Threads under qemu-user: the emulator may also hang rather than die.
set_property(GLOBAL APPEND PROPERTY KEVRA_THREADED_TESTS concurrency_tests shared_block_tests)

# ---- the host developer's kit, the diagnostics and the benchmark --------------
include(cmake/install.cmake)
include(cmake/diag.cmake)
include(cmake/bench.cmake)
# The 32-bit helper that serves the 64-bit build, and its test-only parts.
include(cmake/helper.cmake)

# The test list for ctest in the native build, which drives this one.
get_property(tests GLOBAL PROPERTY KEVRA_WINDOWS_TESTS)
get_property(threaded GLOBAL PROPERTY KEVRA_THREADED_TESTS)
set(lines "")
foreach(t IN LISTS tests)
  set(env "KEVRA_RETRY_EMULATOR_CRASH=3")
  if(t IN_LIST threaded)
    # A livelocked emulator prints nothing; a run takes seconds.
    set(env "KEVRA_RETRY_EMULATOR_CRASH=3;KEVRA_ATTEMPT_SECONDS=120")
  endif()
  string(APPEND lines
    "add_test(win.${t} \"${KEVRA_WINE_RUN}\" \"${CMAKE_BINARY_DIR}/tests/${t}.exe\" \"${CMAKE_BINARY_DIR}/bin\" \"${CMAKE_BINARY_DIR}/standin\")\n"
    "set_tests_properties(win.${t} PROPERTIES WORKING_DIRECTORY \"${CMAKE_BINARY_DIR}/tests\" FIXTURES_REQUIRED wine RESOURCE_LOCK wine-registry TIMEOUT 900 ENVIRONMENT \"${env}\")\n")
endforeach()
# The example session, which saves the stand-in's signature picture through a shared block.
string(APPEND lines
  "add_test(win.example_session /usr/bin/python3 \"${CMAKE_SOURCE_DIR}/tests/examples/run_example.py\" \"${CMAKE_BINARY_DIR}/examples/run\" 640 -- \"${KEVRA_WINE_RUN}\" \"${CMAKE_BINARY_DIR}/examples/session.exe\")\n"
  "set_tests_properties(win.example_session PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 300 ENVIRONMENT KEVRA_RETRY_EMULATOR_CRASH=3)\n")
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/windows-tests.cmake CONTENT "${lines}")

# ---- the example host, run by the build command against the stand-in --------
add_executable(session examples/session.c)
target_include_directories(session PRIVATE include)
target_compile_options(session PRIVATE -std=c99 -Wall -Wextra -Wpedantic -Werror)
target_link_libraries(session PRIVATE kevrad2c)
target_link_options(session PRIVATE -static)
set_target_properties(session PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/examples)
add_custom_command(TARGET session POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:kevrad2c> $<TARGET_FILE:kevra_standin>
          ${CMAKE_BINARY_DIR}/examples/)
