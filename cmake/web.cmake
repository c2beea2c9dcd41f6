# The browser module (bindings/web/), generated from the entry list by
# tools/print_web and checked in, and the test that keeps it in step.

add_executable(print_web tools/print_web.cpp)
target_include_directories(print_web PRIVATE include src tools)
target_compile_options(print_web PRIVATE -Wall -Wextra -Werror)

add_test(NAME web.generated COMMAND ${CMAKE_SOURCE_DIR}/tests/web/generated.sh $<TARGET_FILE:print_web>)
# The declarations, as a page written in TypeScript uses them.
add_test(NAME web.types COMMAND ${CMAKE_SOURCE_DIR}/tests/web/run.sh ${CMAKE_BINARY_DIR} types)
set_tests_properties(web.types PROPERTIES TIMEOUT 300)

# The module in Debian's headless Chromium against a stand-in service in
# Node.js: the module's own behaviour and the test harness (pages on loopback
# HTTP servers, handshake refusals, busy, a lost connection and the reconnect,
# local network access with and without the administrator's policy).
add_test(NAME web.module COMMAND ${CMAKE_SOURCE_DIR}/tests/web/run.sh ${CMAKE_BINARY_DIR} mock ${CMAKE_BINARY_DIR}/web-test/module)
set_tests_properties(web.module PROPERTIES TIMEOUT 300 RESOURCE_LOCK chromium-policy)

# The same pages against kevrad2c-server.exe under wine64 with the recording
# stand-in driver (tests/web/service.sh): the whole session, every served
# export against the interface record and the driver's trace, every refusal,
# a page closed during a held call, the service killed and started again.
# The service's configuration lies in the Wine prefix's ProgramData, hence the lock.
if(KEVRA_WINDOWS AND EXISTS ${CMAKE_SOURCE_DIR}/src/server/main.cpp)
  add_test(NAME web.browser
           COMMAND ${CMAKE_SOURCE_DIR}/tests/web/run.sh ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR}/tests/web/service.sh
                   ${CMAKE_BINARY_DIR}/web-test/browser)
  set_tests_properties(web.browser PROPERTIES FIXTURES_REQUIRED wine RESOURCE_LOCK "chromium-policy;server-config"
                       TIMEOUT 300 ENVIRONMENT KEVRA_BUILD=${CMAKE_BINARY_DIR})
endif()
