# Tests of the 64-bit build, run natively under wine64: the 64-bit test
# program loads the 64-bit DLL, whose helper (emulated) binds the stand-in
# driver copied beside the test program, scripted through the hook DLL.
set(KEVRA_TESTS64_DIR ${CMAKE_BINARY_DIR}/tests)
function(kevra_program64 name)
  add_executable(${name} ${ARGN})
  target_include_directories(${name} PRIVATE include src tests)
  target_compile_definitions(${name} PRIVATE WIN32_LEAN_AND_MEAN NOMINMAX KEVRA_NO_DLLIMPORT)
  target_compile_options(${name} PRIVATE -O1 ${KEVRA_CXX_WARNINGS})
  target_link_options(${name} PRIVATE -static)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${KEVRA_TESTS64_DIR})
  add_dependencies(${name} kevrad2c)
endfunction()

kevra_program64(remote_tests tests/win64/remote_tests.cpp)
# The stand-in driver and its hook beside the test program: the folder of
# the host program is where the helper looks for the driver first.
add_custom_command(TARGET remote_tests POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${KEVRA_WIN32_BUILD}/standin/kevra.dll
          ${KEVRA_WIN32_BUILD}/standin/kevra_standin_hook.dll ${KEVRA_TESTS64_DIR}/)

kevra_program64(bench64 bench/bench64.cpp)
set_target_properties(bench64 PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
target_compile_options(bench64 PRIVATE -O2)
add_custom_command(TARGET bench64 POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${KEVRA_WIN32_BUILD}/standin/kevra.dll ${CMAKE_BINARY_DIR}/bench/)

set(KEVRA_WINE_RUN ${CMAKE_SOURCE_DIR}/tools/wine-run.sh)
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/windows64-tests.cmake CONTENT
"add_test(win64.remote_tests \"${KEVRA_WINE_RUN}\" \"${KEVRA_TESTS64_DIR}/remote_tests.exe\")
set_tests_properties(win64.remote_tests PROPERTIES WORKING_DIRECTORY \"${KEVRA_TESTS64_DIR}\" FIXTURES_REQUIRED wine RESOURCE_LOCK wine-registry TIMEOUT 900 ENVIRONMENT \"KEVRA_RETRY_ANY_CRASH=4\")
")
