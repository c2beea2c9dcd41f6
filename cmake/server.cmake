# The web service kevrad2c-server.exe (src/server), built on its own with the
# POSIX-thread variant of the 64-bit MinGW compiler, then copied beside the
# 64-bit DLL; its tests run it under wine64 and talk to it from Node.js.
ExternalProject_Add(server
  SOURCE_DIR ${CMAKE_SOURCE_DIR}/src/server
  BINARY_DIR ${CMAKE_BINARY_DIR}/server
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/toolchain-x86_64-mingw64-posix.cmake
             -DCMAKE_BUILD_TYPE=${KEVRA_WIN_BUILD_TYPE}
  BUILD_ALWAYS ON
  INSTALL_COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_BINARY_DIR}/server/kevrad2c-server.exe
                  ${KEVRA_WIN64_BUILD}/bin/
  BUILD_BYPRODUCTS ${CMAKE_BINARY_DIR}/server/kevrad2c-server.exe
  USES_TERMINAL_BUILD ON
  DEPENDS windows64)

add_test(NAME server.service COMMAND ${CMAKE_SOURCE_DIR}/tests/server/run.sh ${CMAKE_BINARY_DIR})
# With the 64-bit runtimes fetched (win64-hosts.cmake), a Windows Node.js also connects, as a peer Wine attributes.
# It writes the machine's configuration into the Wine prefix: any other test that does takes the same lock.
set_tests_properties(server.service PROPERTIES FIXTURES_REQUIRED "wine;win64-runtimes" RESOURCE_LOCK server-config TIMEOUT 600)
