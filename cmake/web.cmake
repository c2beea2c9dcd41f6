# The browser module (bindings/web/), generated from the entry list by
# tools/print_web and checked in, and the test that keeps it in step.

add_executable(print_web tools/print_web.cpp)
target_include_directories(print_web PRIVATE include src tools)
target_compile_options(print_web PRIVATE -Wall -Wextra -Werror)

add_test(NAME web.generated COMMAND ${CMAKE_SOURCE_DIR}/tests/web/generated.sh $<TARGET_FILE:print_web>)
