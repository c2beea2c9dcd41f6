# The 32-bit benchmarks, each finding the adapter in ../bin and the stand-in
# in ../standin; tools/bench.sh runs them.
function(kevra_bench name)
  add_executable(${name} ${ARGN})
  target_include_directories(${name} PRIVATE include src tests)
  target_compile_definitions(${name} PRIVATE WIN32_LEAN_AND_MEAN NOMINMAX KEVRA_NO_DLLIMPORT)
  target_compile_options(${name} PRIVATE ${KEVRA_CXX_WARNINGS})
  target_link_options(${name} PRIVATE -static)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  add_dependencies(${name} kevrad2c kevra_standin)
endfunction()

# bench.exe: the call overhead of the exports against direct calls of the
# stand-in's entries, and the adapter's heap use per shape of call.
kevra_bench(bench bench/bench.cpp src/bridge/short_string.cpp tests/common/test_calls.S)

# block_bench.exe: shared blocks and reads of the driver's memory (the same
# source is built for the 64-bit build).
kevra_bench(block_bench bench/block_bench.cpp)
