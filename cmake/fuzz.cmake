# libFuzzer target for the bridge's portable logic, built with clang. A short
# bounded run is a test; a long run is `tools/fuzz.sh [seconds]`.
find_program(KEVRA_CLANGXX clang++)
if(KEVRA_CLANGXX)
  # kevra_fuzzer(<name> <max_len> SOURCES <files> DEPENDS <headers>): builds
  # fuzz/<name> from tests/fuzz/<name>.cpp and the sources, and runs it for
  # 20 s as native.<name>, growing a corpus of its own in the build tree from
  # the seeds of tests/fuzz/<seeds>.
  function(kevra_fuzzer name max_len seeds)
    cmake_parse_arguments(F "" "" "SOURCES;DEPENDS;ENV" ${ARGN})
    set(exe ${CMAKE_BINARY_DIR}/fuzz/${name})
    list(TRANSFORM F_SOURCES PREPEND ${CMAKE_SOURCE_DIR}/)
    list(TRANSFORM F_DEPENDS PREPEND ${CMAKE_SOURCE_DIR}/)
    add_custom_command(
      OUTPUT ${exe}
      COMMAND ${KEVRA_CLANGXX} -std=c++20 -g -O1 -Wall -Wextra -Werror
              -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all
              -I${CMAKE_SOURCE_DIR}/include -I${CMAKE_SOURCE_DIR}/src
              ${CMAKE_SOURCE_DIR}/tests/fuzz/${name}.cpp ${F_SOURCES} -o ${exe}
      DEPENDS ${CMAKE_SOURCE_DIR}/tests/fuzz/${name}.cpp ${F_SOURCES} ${F_DEPENDS}
      VERBATIM)
    add_custom_target(${name}_target ALL DEPENDS ${exe})
    add_dependencies(fuzzers ${name}_target)
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/${name}-corpus)
    add_test(NAME native.${name}
             COMMAND ${CMAKE_COMMAND} -E env ${F_ENV}
                     ${exe} -max_total_time=20 -max_len=${max_len} -print_final_stats=1
                     ${CMAKE_BINARY_DIR}/${name}-corpus ${CMAKE_SOURCE_DIR}/tests/fuzz/${seeds})
  endfunction()

  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  add_custom_target(fuzzers ALL)
  # The bridge's portable logic: conversions, the suffix rule, records.
  kevra_fuzzer(fuzz_bridge 600 corpus
    SOURCES src/bridge/short_string.cpp
    DEPENDS src/bridge/short_string.h src/bridge/records.h
    ENV ASAN_OPTIONS=detect_leaks=1)
  # The web service's request reader (portable, with nlohmann/json).
  kevra_fuzzer(fuzz_request 4096 request-corpus
    SOURCES src/server/request.cpp
    DEPENDS src/server/request.h src/binding/entry_list.inc)
endif()
