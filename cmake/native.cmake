# The native side: portable logic under AddressSanitizer and UBSan, the table
# tools, and the driver of the 32-bit Windows build whose tests run under Wine.
include(ExternalProject)

set(KEVRA_NATIVE_FLAGS -Wall -Wextra -Wpedantic -Werror -Wshadow -g -O1
    -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)

function(kevra_native_program name)
  add_executable(${name} ${ARGN})
  target_include_directories(${name} PRIVATE include src tests)
  target_compile_options(${name} PRIVATE ${KEVRA_NATIVE_FLAGS})
  target_link_options(${name} PRIVATE -fsanitize=address,undefined)
endfunction()

kevra_native_program(conversion_tests tests/native/conversion_tests.cpp src/bridge/short_string.cpp)
add_test(NAME native.conversions COMMAND conversion_tests)

add_executable(print_def tools/print_def.cpp)
target_include_directories(print_def PRIVATE src)
target_compile_options(print_def PRIVATE -Wall -Wextra -Werror)

# The interface record's reader refuses a record with a slip in it.
add_test(NAME native.interface_record COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/interface/record_tests.py)

kevra_native_program(table_tests tests/native/table_tests.cpp)
add_test(NAME native.table COMMAND table_tests ${CMAKE_SOURCE_DIR}/src/kevrad2c.def)

option(KEVRA_WINDOWS "Build the 32-bit Windows side and run its tests under Wine" ON)
if(KEVRA_WINDOWS)
  # A Windows cross build of this tree: its target name, folder, toolchain
  # file, install prefix, and any further arguments for ExternalProject_Add.
  function(kevra_windows_build name dir toolchain prefix)
    ExternalProject_Add(${name}
      SOURCE_DIR ${CMAKE_SOURCE_DIR}
      BINARY_DIR ${dir}
      CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/${toolchain}
                 -DCMAKE_BUILD_TYPE=${KEVRA_WIN_BUILD_TYPE}
                 -DCMAKE_INSTALL_PREFIX=${prefix}
                 ${ARGN}
      BUILD_ALWAYS ON
      INSTALL_COMMAND ""
      USES_TERMINAL_BUILD ON)
  endfunction()
  set(KEVRA_WIN_BUILD ${CMAKE_BINARY_DIR}/win)
  # The Windows build takes this build's type; Release when none is given.
  set(KEVRA_WIN_BUILD_TYPE ${CMAKE_BUILD_TYPE})
  if(NOT KEVRA_WIN_BUILD_TYPE)
    set(KEVRA_WIN_BUILD_TYPE Release)
  endif()
  # The files that the packages carry (cmake/bindings.cmake) are named as what each build makes.
  kevra_windows_build(windows ${KEVRA_WIN_BUILD} toolchain-i686-mingw32.cmake ${CMAKE_BINARY_DIR}/install
                      BUILD_BYPRODUCTS ${KEVRA_WIN_BUILD}/bin/kevrad2c.dll)

  # The 64-bit adapter, with the helper and stand-in taken from the 32-bit build.
  set(KEVRA_WIN64_BUILD ${CMAKE_BINARY_DIR}/win64)
  kevra_windows_build(windows64 ${KEVRA_WIN64_BUILD} toolchain-x86_64-mingw64.cmake ${CMAKE_BINARY_DIR}/install64
                      -DKEVRA_WIN32_BUILD=${KEVRA_WIN_BUILD}
                      BUILD_BYPRODUCTS ${KEVRA_WIN64_BUILD}/bin/kevrad2c.dll ${KEVRA_WIN64_BUILD}/bin/kevrad2c-helper32.exe)
  ExternalProject_Add_StepDependencies(windows64 configure windows)
  include(cmake/server.cmake)
  add_test(NAME native.built_exports64
           COMMAND table_tests ${CMAKE_SOURCE_DIR}/src/kevrad2c.def ${KEVRA_WIN64_BUILD}/bin/kevrad2c.dll)
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${KEVRA_WIN64_BUILD}/windows64-tests.cmake)
  add_test(NAME kit.install64 COMMAND ${CMAKE_SOURCE_DIR}/tests/install/run.sh ${KEVRA_WIN64_BUILD} ${CMAKE_BINARY_DIR}/kit-test64)
  set_tests_properties(kit.install64 PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 600 ENVIRONMENT KEVRA_RETRY_EMULATOR_CRASH=4)

  # The adapter at the other optimisation levels it is built with: Debug (-O0,
  # to step through), MinSizeRel (-Os) and Release, besides the one above. Each
  # of these trees builds only the adapter, the stand-in and the export tests,
  # which then run against it.
  set(other_types Debug MinSizeRel Release)
  list(REMOVE_ITEM other_types ${KEVRA_WIN_BUILD_TYPE})
  foreach(type IN LISTS other_types)
    string(TOLOWER ${type} dir)
    ExternalProject_Add(windows-${dir}
      SOURCE_DIR ${CMAKE_SOURCE_DIR}
      BINARY_DIR ${CMAKE_BINARY_DIR}/win-${dir}
      CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/toolchain-i686-mingw32.cmake
                 -DCMAKE_BUILD_TYPE=${type}
      BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target export_tests
      BUILD_ALWAYS ON
      INSTALL_COMMAND ""
      USES_TERMINAL_BUILD ON
      DEPENDS windows)
    add_test(NAME win.export_tests.${type}
             COMMAND ${CMAKE_SOURCE_DIR}/tools/wine-run.sh ${CMAKE_BINARY_DIR}/win-${dir}/tests/export_tests.exe)
    set_tests_properties(win.export_tests.${type} PROPERTIES
      WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/win-${dir}/tests FIXTURES_REQUIRED wine RESOURCE_LOCK wine-registry
      TIMEOUT 900 ENVIRONMENT KEVRA_RETRY_EMULATOR_CRASH=3)
  endforeach()

  # The export table of the built adapter, read back from the file.
  add_test(NAME native.built_exports
           COMMAND table_tests ${CMAKE_SOURCE_DIR}/src/kevrad2c.def ${KEVRA_WIN_BUILD}/bin/kevrad2c.dll)

  # One Wine prefix for all Windows tests, made before the first of them.
  add_test(NAME wine.prefix COMMAND ${CMAKE_SOURCE_DIR}/tools/wine-run.sh --prefix)
  set_tests_properties(wine.prefix PROPERTIES FIXTURES_SETUP wine TIMEOUT 600)
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${KEVRA_WIN_BUILD}/windows-tests.cmake)

  # The installed kit used as a host developer would use it.
  add_test(NAME kit.install COMMAND ${CMAKE_SOURCE_DIR}/tests/install/run.sh ${KEVRA_WIN_BUILD} ${CMAKE_BINARY_DIR}/kit-test)
  set_tests_properties(kit.install PROPERTIES FIXTURES_REQUIRED wine RESOURCE_LOCK wine-registry TIMEOUT 600
                       ENVIRONMENT KEVRA_RETRY_EMULATOR_CRASH=3)

endif()

# The public header compiled as every C and C++ standard a host may use.
include(cmake/header.cmake)
# Fuzzing of the portable logic.
include(cmake/fuzz.cmake)
include(cmake/bench-native.cmake)
# Declarations for C#, Python and Node.js hosts, their packages and checks.
include(cmake/bindings.cmake)
# The browser module and its tests through the local WebSocket service.
include(cmake/web.cmake)
# Real 64-bit .NET and Node.js hosts under wine64, with the adapter's own hosts
# against the 64-bit build and against its packages.
if(KEVRA_WINDOWS)
  include(cmake/win64-hosts.cmake)
endif()
