# Real 64-bit host runtimes under wine64: the .NET Core 2.2 SDK and Node.js
# with koffi, fetched from the npm registry into build/cache/win64-runtimes by
# tools/win64-runtimes.sh. Each host program runs through
# tools/run-dotnet-host.sh or tools/run-node-host.sh against a folder of
# 64-bit DLLs; here against hostprobe.dll, which has one export per argument
# shape of the adapter.
option(KEVRA_WIN64_HOSTS "Fetch the 64-bit .NET and Node.js runtimes and run host programs on them" ON)
if(NOT KEVRA_WIN64_HOSTS)
  return()
endif()

find_program(KEVRA_MINGW64_CC x86_64-w64-mingw32-gcc REQUIRED)
set(KEVRA_HOSTS_DIR ${CMAKE_BINARY_DIR}/win64-hosts)
add_custom_command(
  OUTPUT ${KEVRA_HOSTS_DIR}/probe/hostprobe.dll
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KEVRA_HOSTS_DIR}/probe
  COMMAND ${KEVRA_MINGW64_CC} -std=c11 -Wall -Wextra -Wpedantic -Werror -O2 -shared
          -I${CMAKE_SOURCE_DIR}/include
          -o ${KEVRA_HOSTS_DIR}/probe/hostprobe.dll ${CMAKE_SOURCE_DIR}/tests/hosts/probe.c
  DEPENDS ${CMAKE_SOURCE_DIR}/tests/hosts/probe.c ${CMAKE_SOURCE_DIR}/include/kevrad2c.h
  COMMENT "Building the 64-bit hostprobe.dll")
add_custom_target(hostprobe ALL DEPENDS ${KEVRA_HOSTS_DIR}/probe/hostprobe.dll)

add_test(NAME win64-host.runtimes COMMAND ${CMAKE_SOURCE_DIR}/tools/win64-runtimes.sh)
set_tests_properties(win64-host.runtimes PROPERTIES FIXTURES_SETUP win64-runtimes TIMEOUT 900 LABELS win64-host)

# name | runner | host program | program argument | seconds before it is cut off |
# what its output must show instead of a zero exit code. The last three rows are
# wrong hosts: a record declared without packing must be caught by the checks
# and reported as a failed run, and a host that never ends must be cut off and
# reported.
set(KEVRA_HOST_RUNS
  "dotnet.probe|dotnet|probe_host.cs||120|"
  "node.probe|node|probe_host.js||120|"
  "dotnet.unpacked_record_caught|dotnet|probe_host.cs|--unpacked-frame|120|FAIL frame\\.dword1: expected 3271568196 .*FAILED with exit code 1 "
  "node.unpacked_record_caught|node|probe_host.js|--unpacked-frame|120|FAIL frame\\.dword1: expected 3271568196 .*FAILED with exit code 1 "
  "node.hang_cut_off|node|never_ends.js||5|FAILED, no end after 5 s")
foreach(row IN LISTS KEVRA_HOST_RUNS)
  string(REPLACE "|" ";" row "${row}")
  list(GET row 0 name)
  list(GET row 1 runner)
  list(GET row 2 program)
  list(GET row 3 arg)
  list(GET row 4 seconds)
  list(GET row 5 expect)
  set(program ${CMAKE_SOURCE_DIR}/tests/hosts/${program})
  set(out ${KEVRA_HOSTS_DIR}/${name}.txt)
  if(runner STREQUAL "dotnet")
    set(command ${CMAKE_SOURCE_DIR}/tools/run-dotnet-host.sh ${program} -- ${KEVRA_HOSTS_DIR}/probe ${out} ${arg})
  else()
    set(command ${CMAKE_SOURCE_DIR}/tools/run-node-host.sh ${program} ${KEVRA_HOSTS_DIR}/probe ${out} ${arg})
  endif()
  add_test(NAME win64-host.${name} COMMAND ${command})
  set_tests_properties(win64-host.${name} PROPERTIES
    FIXTURES_REQUIRED "wine;win64-runtimes" LABELS win64-host TIMEOUT 300
    ENVIRONMENT KEVRA_HOST_SECONDS=${seconds})
  if(expect)
    set_tests_properties(win64-host.${name} PROPERTIES PASS_REGULAR_EXPRESSION "${expect}")
  endif()
endforeach()
