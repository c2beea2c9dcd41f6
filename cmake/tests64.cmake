# Tests of the 64-bit build, run natively under wine64: the 64-bit test
# program loads the 64-bit DLL, whose helper (emulated) binds the stand-in
# driver copied beside the test program, scripted through the hook DLL.
set(KEVRA_TESTS64_DIR ${CMAKE_BINARY_DIR}/tests)
# A 64-bit test or benchmark program, built after the DLL and the 32-bit parts
# it runs beside (win32_parts, below).
function(kevra_program64 name)
  add_executable(${name} ${ARGN})
  target_include_directories(${name} PRIVATE include src tests)
  target_compile_definitions(${name} PRIVATE WIN32_LEAN_AND_MEAN NOMINMAX KEVRA_NO_DLLIMPORT)
  target_compile_options(${name} PRIVATE -O1 ${KEVRA_CXX_WARNINGS})
  target_link_options(${name} PRIVATE -static)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${KEVRA_TESTS64_DIR})
  add_dependencies(${name} kevrad2c win32_parts)
endfunction()

# What the 64-bit programs take from the 32-bit build, copied where they run
# at every build (a changed 32-bit part reaches them though no 64-bit program
# is linked again): the stand-in driver and its hook beside the test
# programs (the folder of the host program is where the helper looks for the
# driver first), the helper beside the programs linked with the channel
# directly, and the benchmark's partner.
set(standin ${KEVRA_WIN32_BUILD}/standin/kevra.dll)
set(helper32 ${KEVRA_WIN32_BUILD}/helper/kevrad2c-helper32.exe)
add_custom_target(win32_parts ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KEVRA_TESTS64_DIR} ${CMAKE_BINARY_DIR}/bench ${CMAKE_BINARY_DIR}/examples
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${standin} ${KEVRA_WIN32_BUILD}/standin/kevra_standin_hook.dll ${helper32}
          ${KEVRA_TESTS64_DIR}/
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${standin} ${helper32} ${KEVRA_WIN32_BUILD}/helper/bench_partner32.exe
          ${CMAKE_BINARY_DIR}/bench/
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${standin} ${helper32} ${CMAKE_BINARY_DIR}/examples/)

kevra_program64(remote_tests tests/win64/remote_tests.cpp)

# The account of KEVRA_initialize, the driver named by path and its code
# page, from a copy of the program in a folder that holds no driver. Its
# manifest declares UTF-8, so that its code page differs from the helper's.
kevra_program64(driver_setup_tests tests/win64/driver_setup_tests.cpp tests/win64/utf8_host.rc)

# Shared blocks: the same source as the 32-bit build's test, with the
# stand-in and its hook beside it (copied above).
kevra_program64(shared_block_tests64 tests/blocks/shared_block_tests.cpp)

# The stand-in's demo session acting on helper addresses, as in the 32-bit build.
kevra_program64(standin_demo_tests64 tests/standin/demo_tests.cpp)

# The guarded copy of reads, as in the 32-bit build, and here also raced by
# a thread that takes the memory away (the test's --race seconds; 3 in the
# suite, longer by hand when the copy changes).
kevra_program64(guarded_copy_tests64 tests/blocks/guarded_copy_tests.cpp src/blocks/readable.cpp src/blocks/guarded_copy.S)

# Raw requests through the channel, linked with the exports directly; the
# helper beside it, as beside the DLL.
kevra_program64(channel_tests tests/win64/channel_tests.cpp)
target_link_libraries(channel_tests PRIVATE kevrad2c_remote)

# The benchmark links the exports and the channel directly, so that it can
# also time the bare round trip through the same helper (tools/bench.sh runs it).
kevra_program64(bench64 bench/bench64.cpp)
target_link_libraries(bench64 PRIVATE kevrad2c_remote)
set_target_properties(bench64 PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)

# Shared blocks and reads, the same source as the 32-bit build's block_bench.
kevra_program64(block_bench64 bench/block_bench.cpp)
set_target_properties(block_bench64 PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)

# 64-bit hosts built from the unchanged header: the example session and the
# README's sample, each run beside the DLL, its helper and the stand-in.
set(KEVRA_HOSTS64_DIR ${CMAKE_BINARY_DIR}/examples)
# The README's first C block after `heading` ("" for the first of all), as it stands there.
function(kevra_readme_c_block heading out)
  file(READ ${CMAKE_SOURCE_DIR}/README.md readme)
  if(heading)
    string(FIND "${readme}" "${heading}" from)
    string(SUBSTRING "${readme}" ${from} -1 readme)
  endif()
  string(FIND "${readme}" "```c\n" begin)
  string(SUBSTRING "${readme}" ${begin} -1 readme)
  string(SUBSTRING "${readme}" 5 -1 readme)
  string(FIND "${readme}" "\n```" end)
  string(SUBSTRING "${readme}" 0 ${end} readme)
  file(WRITE ${out} "${readme}\n")
endfunction()
kevra_readme_c_block("" ${CMAKE_BINARY_DIR}/readme_sample.c)
# The worked example of shared blocks.
kevra_readme_c_block("## Memory the driver can reach" ${CMAKE_BINARY_DIR}/readme_blocks.c)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/README.md)
foreach(host session:examples/session.c readme_sample:${CMAKE_BINARY_DIR}/readme_sample.c
             readme_blocks:${CMAKE_BINARY_DIR}/readme_blocks.c)
  string(REPLACE ":" ";" parts ${host})
  list(GET parts 0 name)
  list(GET parts 1 source)
  add_executable(${name} ${source})
  target_include_directories(${name} PRIVATE include)
  target_compile_options(${name} PRIVATE -std=c99 -Wall -Wextra -Wpedantic -Werror)
  target_link_libraries(${name} PRIVATE kevrad2c)
  target_link_options(${name} PRIVATE -static)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${KEVRA_HOSTS64_DIR})
endforeach()
# The DLL beside the hosts, at every build, like the 32-bit parts above.
add_custom_target(dll_beside_hosts ALL
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:kevrad2c> ${KEVRA_HOSTS64_DIR}/
  DEPENDS kevrad2c)
add_dependencies(session kevrad2c win32_parts dll_beside_hosts)

set(KEVRA_WINE_RUN ${CMAKE_SOURCE_DIR}/tools/wine-run.sh)
# kevradiag's cases: name, the folder it runs from (its own, or the tests'
# with the stand-in), and what its report must say, in order.
set(v "${PROJECT_VERSION}")
string(REPLACE "." "[.]" v "${v}")
set(diag_limits "handler registration does nothing.*KEVRA_registerBigButtonHandler.*Poll KEVRA_framesAvailable/KEVRA_getFrame.*shared block.*KEVRAD2C_AllocShared.*KEVRAD2C_ReadDriverMemory.*capture .*display .*security .*settings .*dialogs ")
# A folder whose path (241 characters as Wine names it) leaves kevradiag's
# own path within 259 characters, but not the helper's beside it.
string(LENGTH "Z:${CMAKE_BINARY_DIR}/diag-long-" used)
math(EXPR pad "241 - ${used}")
if(pad GREATER 0)
  string(REPEAT "l" ${pad} padding)
  set(KEVRA_DIAG_LONG ${CMAKE_BINARY_DIR}/diag-long-${padding})
  set(long_case "long_path|${KEVRA_DIAG_LONG}/kevradiag.exe|${KEVRA_DIAG_LONG}|helper: kevrad2c-helper32[.]exe beside kevrad2c[.]dll, whose path would be longer than 259 characters.*${diag_limits}.*Verdict: the helper did not start [(]folder names too long[)].*Next: move the host program")
endif()
set(KEVRA_DIAG64_CASES ${long_case}
  "bound|${CMAKE_BINARY_DIR}/bin/kevradiag.exe|${KEVRA_TESTS64_DIR}|kevradiag [(]64-bit[)] of kevrad2c ${v}.*adapter: .*kevrad2c[.]dll, file version ${v}.*found: +yes, a 32-bit x86 program.*started: yes.*bound the driver: .*tests.kevra[.]dll.*driver version: .*${diag_limits}.*Verdict: the helper bound .*Warning: that is the test double.*Next: to use a pad"
  "unbound|${CMAKE_BINARY_DIR}/bin/kevradiag.exe|${CMAKE_BINARY_DIR}/bin|started: yes.*helper returned 0: no driver bound.*What KEVRA_initialize reports.*returned 0: no driver bound.*Load 1: the plain name .kevra[.]dll.: not loaded, error 126.*Reconstructed now.*no kevra[.]dll in the helper's folder.*32-bit view [(]read by the adapter and the helper[)].*64-bit view [(]read by no 32-bit process[)].*${diag_limits}.*Verdict: the helper runs but binds no driver.*Next: read the report above.*Next: or check by hand"
  "no_helper|${CMAKE_BINARY_DIR}/diag-no-helper/kevradiag.exe|${CMAKE_BINARY_DIR}/diag-no-helper|adapter: no kevrad2c[.]dll beside this program.*found: +no.*What KEVRA_initialize reports.*Helper: .*diag-no-helper.kevrad2c-helper32[.]exe: not found, error 2.*${diag_limits}.*Verdict: the helper did not start [(]not found[)].*Next: copy kevrad2c-helper32[.]exe"
  "wrong_helper|${CMAKE_BINARY_DIR}/diag-wrong-helper/kevradiag.exe|${CMAKE_BINARY_DIR}/diag-wrong-helper|found: +yes, but not a 32-bit x86 program.*Verdict: the helper did not start [(]not a 32-bit x86 program[)].*Next: replace .*kevrad2c-helper32[.]exe with")
set(KEVRA_DIAG64_TESTS "")
foreach(case IN LISTS KEVRA_DIAG64_CASES)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 name)
  list(GET parts 1 exe)
  list(GET parts 2 dir)
  list(GET parts 3 expected)
  string(APPEND KEVRA_DIAG64_TESTS
    "add_test(win64.kevradiag_${name} \"${KEVRA_WINE_RUN}\" \"${exe}\")\n"
    "set_tests_properties(win64.kevradiag_${name} PROPERTIES WORKING_DIRECTORY \"${dir}\" FIXTURES_REQUIRED wine RESOURCE_LOCK wine-registry TIMEOUT 300\n"
    "  PASS_REGULAR_EXPRESSION \"${expected}\")\n")
endforeach()

# The whole session and both kevradiag programs from folders whose names the
# ANSI code page cannot hold (Greek and CJK), and whose names hold the code
# page's own letters beyond ASCII. Each folder has the 64-bit host, DLL,
# helper, kevradiag and the stand-in; its x86/ the 32-bit kevradiag, DLL and
# stand-in. Wine needs a UTF-8 locale to start a program in such a folder.
set(KEVRA_NAMED_FOLDERS "greek_cjk|wide-Ωμέγα-日本" "ansi|ansi-Café-Ñandú")
set(KEVRA_NAMED_FOLDER_TESTS "")
foreach(folder IN LISTS KEVRA_NAMED_FOLDERS)
  string(REPLACE "|" ";" parts "${folder}")
  list(GET parts 0 tag)
  list(GET parts 1 name)
  set(dir ${CMAKE_BINARY_DIR}/folders/${name})
  add_custom_target(folder_${tag} ALL
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}/x86
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:session> $<TARGET_FILE:kevradiag> $<TARGET_FILE:kevrad2c>
            ${helper32} ${standin} ${dir}/
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${KEVRA_WIN32_BUILD}/bin/kevradiag.exe ${KEVRA_WIN32_BUILD}/bin/kevrad2c.dll
            ${standin} ${dir}/x86/
    VERBATIM)
  add_dependencies(folder_${tag} session kevradiag kevrad2c)
  set(env "ENVIRONMENT \"LC_ALL=C.UTF-8;KEVRA_RETRY_EMULATOR_CRASH=3\" FIXTURES_REQUIRED wine TIMEOUT 300")
  string(APPEND KEVRA_NAMED_FOLDER_TESTS
    "add_test(win64.session_in_${tag} \"${KEVRA_WINE_RUN}\" \"${dir}/session.exe\")\n"
    "set_tests_properties(win64.session_in_${tag} PROPERTIES WORKING_DIRECTORY \"${dir}\" ${env}\n"
    "  PASS_REGULAR_EXPRESSION \"KEVRA_initialize[(][)] = 1.*KEVRA_getOEMType[(][)] = .*KEVRA_uninitialize[(][)]: done\")\n"
    "add_test(win64.kevradiag_in_${tag} \"${KEVRA_WINE_RUN}\" \"${dir}/kevradiag.exe\")\n"
    "set_tests_properties(win64.kevradiag_in_${tag} PROPERTIES WORKING_DIRECTORY \"${dir}\" ${env} RESOURCE_LOCK wine-registry\n"
    "  PASS_REGULAR_EXPRESSION \"adapter: .*${name}.kevrad2c[.]dll, file version.*helper: .*${name}.kevrad2c-helper32[.]exe.*"
    "started: yes.*bound the driver: .*${name}.kevra[.]dll.*driver version: .*Verdict: the helper bound .*${name}.kevra[.]dll\")\n"
    "add_test(win.kevradiag_in_${tag} \"${KEVRA_WINE_RUN}\" \"${dir}/x86/kevradiag.exe\")\n"
    "set_tests_properties(win.kevradiag_in_${tag} PROPERTIES WORKING_DIRECTORY \"${dir}/x86\" ${env} RESOURCE_LOCK wine-registry\n"
    "  PASS_REGULAR_EXPRESSION \"adapter: .*${name}.x86.kevrad2c[.]dll.*file: +.*${name}.x86.kevra[.]dll.*"
    "loads: +yes, from .*${name}.x86.kevra[.]dll.*Verdict: the adapter would bind .*${name}.x86.kevra[.]dll\")\n")
endforeach()

file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/windows64-tests.cmake CONTENT
"add_test(win64.remote_tests \"${KEVRA_WINE_RUN}\" \"${KEVRA_TESTS64_DIR}/remote_tests.exe\")
set_tests_properties(win64.remote_tests PROPERTIES WORKING_DIRECTORY \"${KEVRA_TESTS64_DIR}\" FIXTURES_REQUIRED wine RESOURCE_LOCK wine-registry TIMEOUT 900 ENVIRONMENT \"KEVRA_RETRY_EMULATOR_CRASH=3\")
add_test(win64.driver_setup_tests \"${KEVRA_WINE_RUN}\" \"${KEVRA_TESTS64_DIR}/driver_setup_tests.exe\")
set_tests_properties(win64.driver_setup_tests PROPERTIES WORKING_DIRECTORY \"${KEVRA_TESTS64_DIR}\" FIXTURES_REQUIRED wine RESOURCE_LOCK wine-registry TIMEOUT 300 ENVIRONMENT \"KEVRA_RETRY_EMULATOR_CRASH=3\")
add_test(win64.shared_block_tests \"${KEVRA_WINE_RUN}\" \"${KEVRA_TESTS64_DIR}/shared_block_tests64.exe\")
set_tests_properties(win64.shared_block_tests PROPERTIES WORKING_DIRECTORY \"${KEVRA_TESTS64_DIR}\" FIXTURES_REQUIRED wine TIMEOUT 600 ENVIRONMENT \"KEVRA_RETRY_EMULATOR_CRASH=3\")
add_test(win64.standin_demo_tests \"${KEVRA_WINE_RUN}\" \"${KEVRA_TESTS64_DIR}/standin_demo_tests64.exe\")
set_tests_properties(win64.standin_demo_tests PROPERTIES WORKING_DIRECTORY \"${KEVRA_TESTS64_DIR}\" FIXTURES_REQUIRED wine TIMEOUT 300 ENVIRONMENT \"KEVRA_RETRY_EMULATOR_CRASH=3\")
add_test(win64.guarded_copy \"${KEVRA_WINE_RUN}\" \"${KEVRA_TESTS64_DIR}/guarded_copy_tests64.exe\" --race 3)
set_tests_properties(win64.guarded_copy PROPERTIES WORKING_DIRECTORY \"${KEVRA_TESTS64_DIR}\" FIXTURES_REQUIRED wine TIMEOUT 300)
add_test(win64.thread_ends \"${KEVRA_WINE_RUN}\" \"${KEVRA_TESTS64_DIR}/remote_tests.exe\" --thread-ends 120)
set_tests_properties(win64.thread_ends PROPERTIES WORKING_DIRECTORY \"${KEVRA_TESTS64_DIR}\" FIXTURES_REQUIRED wine TIMEOUT 600 ENVIRONMENT \"KEVRA_RETRY_EMULATOR_CRASH=2\")
add_test(win64.channel_tests \"${KEVRA_WINE_RUN}\" \"${KEVRA_TESTS64_DIR}/channel_tests.exe\")
set_tests_properties(win64.channel_tests PROPERTIES WORKING_DIRECTORY \"${KEVRA_TESTS64_DIR}\" FIXTURES_REQUIRED wine TIMEOUT 300 ENVIRONMENT \"KEVRA_RETRY_EMULATOR_CRASH=4\")
${KEVRA_DIAG64_TESTS}${KEVRA_NAMED_FOLDER_TESTS}add_test(win64.session /usr/bin/python3 \"${CMAKE_SOURCE_DIR}/tests/examples/run_example.py\" \"${KEVRA_HOSTS64_DIR}/run\" 640 --moved-away -- \"${KEVRA_WINE_RUN}\" \"${KEVRA_HOSTS64_DIR}/session.exe\")
set_tests_properties(win64.session PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 300 ENVIRONMENT \"KEVRA_RETRY_EMULATOR_CRASH=4\")
add_test(win64.readme_blocks \"${KEVRA_WINE_RUN}\" \"${KEVRA_HOSTS64_DIR}/readme_blocks.exe\")
set_tests_properties(win64.readme_blocks PROPERTIES WORKING_DIRECTORY \"${KEVRA_HOSTS64_DIR}\" FIXTURES_REQUIRED wine TIMEOUT 300 ENVIRONMENT \"KEVRA_RETRY_EMULATOR_CRASH=4\"
  PASS_REGULAR_EXPRESSION \"bitmap starts with 42 4D.*biometric data: standin-biometric-data\")
add_test(win64.readme_sample \"${KEVRA_WINE_RUN}\" \"${KEVRA_HOSTS64_DIR}/readme_sample.exe\")
set_tests_properties(win64.readme_sample PROPERTIES WORKING_DIRECTORY \"${KEVRA_HOSTS64_DIR}\" FIXTURES_REQUIRED wine TIMEOUT 300 ENVIRONMENT \"KEVRA_RETRY_EMULATOR_CRASH=4\")
")

# The web service's tests start it through this, which scripts the stand-in's hook first.
kevra_program64(launch_server tests/server/launch_server.cpp)
