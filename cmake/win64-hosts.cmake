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

# kevra_win64_host(<name> <dotnet|node> PROGRAM <file>... DLL_DIRS <dir>...
#                  [PACKAGE <file>] [ARGS <arg>...] [SECONDS <n>] [EXPECT <regex>])
# Adds the test win64-host.<name>: the host program (C# sources, or one script;
# paths relative to the source tree) run by tools/run-<runner>-host.sh with the
# DLL folders first on its PATH, its output in build/win64-hosts/<name>.txt,
# cut off after SECONDS (default 120); with PACKAGE, against the package
# (npm tarball or .nupkg) installed as the runner describes. It passes on a
# zero exit code, or, with EXPECT, when the output matches the regex instead.
function(kevra_win64_host name runner)
  cmake_parse_arguments(PARSE_ARGV 2 HOST "" "SECONDS;EXPECT;PACKAGE" "PROGRAM;DLL_DIRS;ARGS")
  list(TRANSFORM HOST_PROGRAM PREPEND ${CMAKE_SOURCE_DIR}/)
  list(JOIN HOST_DLL_DIRS ":" dll_dirs)
  set(out ${KEVRA_HOSTS_DIR}/${name}.txt)
  if(HOST_PACKAGE)
    list(PREPEND HOST_PROGRAM --package ${HOST_PACKAGE})
  endif()
  if(runner STREQUAL "dotnet")
    set(command ${HOST_PROGRAM} -- ${dll_dirs} ${out} ${HOST_ARGS})
  else()
    set(command ${HOST_PROGRAM} ${dll_dirs} ${out} ${HOST_ARGS})
  endif()
  if(NOT HOST_SECONDS)
    set(HOST_SECONDS 120)
  endif()
  add_test(NAME win64-host.${name} COMMAND ${CMAKE_SOURCE_DIR}/tools/run-${runner}-host.sh ${command})
  set_tests_properties(win64-host.${name} PROPERTIES
    FIXTURES_REQUIRED "wine;win64-runtimes" LABELS win64-host TIMEOUT 300
    ENVIRONMENT KEVRA_HOST_SECONDS=${HOST_SECONDS})
  if(HOST_EXPECT)
    set_tests_properties(win64-host.${name} PROPERTIES PASS_REGULAR_EXPRESSION "${HOST_EXPECT}")
  endif()
endfunction()

# The probe hosts call every argument shape and check what comes back. The
# wrong hosts after them must be reported as failures: a record declared
# without packing (caught by the checks, a failed run), and a host that never
# ends (cut off).
set(probe ${KEVRA_HOSTS_DIR}/probe)
set(unpacked_caught "FAIL frame\\.dword1: expected 3271568196 .*FAILED with exit code 1 ")
kevra_win64_host(dotnet.probe dotnet PROGRAM tests/hosts/probe_host.cs tests/hosts/checks.cs DLL_DIRS ${probe})
kevra_win64_host(node.probe node PROGRAM tests/hosts/probe_host.js DLL_DIRS ${probe})
kevra_win64_host(dotnet.unpacked_record_caught dotnet PROGRAM tests/hosts/probe_host.cs tests/hosts/checks.cs
                 DLL_DIRS ${probe}
                 ARGS --unpacked-frame EXPECT "${unpacked_caught}")
kevra_win64_host(node.unpacked_record_caught node PROGRAM tests/hosts/probe_host.js DLL_DIRS ${probe}
                 ARGS --unpacked-frame EXPECT "${unpacked_caught}")
kevra_win64_host(node.hang_cut_off node PROGRAM tests/hosts/never_ends.js DLL_DIRS ${probe}
                 SECONDS 5 EXPECT "FAILED, no end after 5 s")

# The adapter's own hosts: the C# declarations and the JavaScript ones, each
# with a sample that binds the stand-in driver through the 64-bit DLL and its
# helper, calls every shape of export and checks what came back (exit code:
# the failed checks). The DLL and the helper come from the 64-bit build; the
# stand-in and its hook DLL, which the samples script it through, from the
# 32-bit build: the helper finds kevra.dll on the host's PATH.
set(adapter_dirs ${KEVRA_WIN64_BUILD}/bin ${KEVRA_WIN_BUILD}/standin)
# Each runs once in the ANSI code page 1252 and once in 932 (Wine takes it from
# the locale), where the texts of tests/hosts/code_page_texts.txt must reach
# the driver as the same bytes from both.
foreach(code_page 1252 932)
  set(suffix)
  if(code_page STREQUAL "932")
    set(suffix _cp932)
  endif()
  kevra_win64_host(dotnet.kevrad2c${suffix} dotnet PROGRAM tests/hosts/kevrad2c_host.cs tests/hosts/checks.cs
                   bindings/csharp/Kevrad2c.cs
                   DLL_DIRS ${adapter_dirs} ARGS --code-page ${code_page} ${CMAKE_SOURCE_DIR}/tests/hosts/code_page_texts.txt)
  kevra_win64_host(node.kevrad2c${suffix} node PROGRAM tests/hosts/kevrad2c_host.js DLL_DIRS ${adapter_dirs}
                   ARGS --code-page ${code_page})
  if(suffix)
    set_property(TEST win64-host.dotnet.kevrad2c${suffix} win64-host.node.kevrad2c${suffix} APPEND PROPERTY
                 ENVIRONMENT LC_ALL=ja_JP.UTF-8)
  endif()
endforeach()
# Both build steps must have run: without their files the runs fail as "not
# found" before they start, instead of as a host that cannot bind.
set_tests_properties(win64-host.dotnet.kevrad2c win64-host.node.kevrad2c win64-host.dotnet.kevrad2c_cp932
                     win64-host.node.kevrad2c_cp932 PROPERTIES
  REQUIRED_FILES "${KEVRA_WIN64_BUILD}/bin/kevrad2c.dll;${KEVRA_WIN64_BUILD}/bin/kevrad2c-helper32.exe;${KEVRA_WIN_BUILD}/standin/kevra.dll;${KEVRA_WIN_BUILD}/standin/kevra_standin_hook.dll")

# The same hosts against the packages as a host developer installs them, with
# no path to kevrad2c.dll given anywhere (only the stand-in's folder is on
# PATH): the npm package installed by npm as for Windows x64 and loaded with
# require('kevrad2c') and load(); the NuGet package laid out as a portable
# publish of the program would be, its runtimes/ tree beside the program and
# named in its .deps.json.
set(standin_dir ${KEVRA_WIN_BUILD}/standin)
kevra_win64_host(node.npm_package node PROGRAM tests/hosts/kevrad2c_host.js DLL_DIRS ${standin_dir}
                 PACKAGE ${KEVRA_NPM_TARBALL} ARGS --package)
kevra_win64_host(dotnet.nuget_package dotnet PROGRAM tests/hosts/kevrad2c_host.cs tests/hosts/checks.cs
                 DLL_DIRS ${standin_dir} PACKAGE ${KEVRA_NUPKG} ARGS --package)
set_tests_properties(win64-host.node.npm_package win64-host.dotnet.nuget_package PROPERTIES
  REQUIRED_FILES "${KEVRA_NPM_TARBALL};${KEVRA_NUPKG};${standin_dir}/kevra.dll;${standin_dir}/kevra_standin_hook.dll")
# The NuGet package's build/kevrad2c.targets in projects that stand for .NET
# Framework ones, read by the SDK's MSBuild: which build each platform copies.
add_test(NAME win64-host.dotnet.framework_targets
         COMMAND ${CMAKE_SOURCE_DIR}/tests/hosts/framework_targets.sh ${KEVRA_NUPKG} ${KEVRA_HOSTS_DIR}/framework_targets)
set_tests_properties(win64-host.dotnet.framework_targets PROPERTIES
  FIXTURES_REQUIRED "wine;win64-runtimes" LABELS win64-host TIMEOUT 300 REQUIRED_FILES ${KEVRA_NUPKG})

# The examples in C# and JavaScript, run as the README's quick start has
# them: the package installed, the stand-in kevra.dll in the folder the
# program starts from (no folder on PATH holds a DLL). Each saves the
# signature's picture through a shared block, and hands a hash over through
# another; tests/examples/run_example.py checks both.
set(no_dlls ${KEVRA_HOSTS_DIR}/no-dlls)
file(MAKE_DIRECTORY ${no_dlls})
foreach(example "dotnet|session.cs --|${KEVRA_NUPKG}" "node|session.js|${KEVRA_NPM_TARBALL}")
  string(REPLACE "|" ";" parts "${example}")
  list(GET parts 0 runner)
  list(GET parts 1 program)
  list(GET parts 2 package)
  string(REPLACE " " ";" program "${program}")
  list(TRANSFORM program PREPEND ${CMAKE_SOURCE_DIR}/examples/ REGEX "[.]")
  set(dir ${KEVRA_HOSTS_DIR}/example-${runner})
  add_test(NAME win64-host.${runner}.example
           COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/examples/run_example.py ${dir} 640
                   --standin ${standin_dir}/kevra.dll --
                   ${CMAKE_SOURCE_DIR}/tools/run-${runner}-host.sh --package ${package} ${program}
                   ${no_dlls} ${dir}/session.txt signature.bmp)
  set_tests_properties(win64-host.${runner}.example PROPERTIES
    FIXTURES_REQUIRED "wine;win64-runtimes" LABELS win64-host TIMEOUT 300
    REQUIRED_FILES "${package};${standin_dir}/kevra.dll")
endforeach()
# The README's nuget.config and what the .NET Core 2.2 SDK's build does with
# the package from that local folder.
add_test(NAME win64-host.dotnet.nuget_feed
         COMMAND ${CMAKE_SOURCE_DIR}/tests/hosts/nuget_feed.sh ${KEVRA_NUPKG} ${KEVRA_HOSTS_DIR}/nuget_feed)
set_tests_properties(win64-host.dotnet.nuget_feed PROPERTIES
  FIXTURES_REQUIRED "wine;win64-runtimes" LABELS win64-host TIMEOUT 300 REQUIRED_FILES ${KEVRA_NUPKG})
