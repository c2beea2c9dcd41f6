# bench.exe: the call overhead of the exports against direct calls of the
# stand-in's entries, and the adapter's heap use per shape of call. It finds
# the adapter in ../bin and the stand-in in ../standin; tools/bench.sh runs it.
add_executable(bench bench/bench.cpp src/bridge/short_string.cpp tests/common/test_calls.S)
target_include_directories(bench PRIVATE include src tests)
target_compile_definitions(bench PRIVATE WIN32_LEAN_AND_MEAN NOMINMAX KEVRA_NO_DLLIMPORT)
target_compile_options(bench PRIVATE ${KEVRA_CXX_WARNINGS})
target_link_options(bench PRIVATE -static)
set_target_properties(bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
add_dependencies(bench kevrad2c kevra_standin)

# block_bench.exe: shared blocks and reads of the driver's memory (the same
# source is built for the 64-bit build); tools/bench.sh runs it.
add_executable(block_bench bench/block_bench.cpp)
target_include_directories(block_bench PRIVATE include tests)
target_compile_definitions(block_bench PRIVATE WIN32_LEAN_AND_MEAN NOMINMAX KEVRA_NO_DLLIMPORT)
target_compile_options(block_bench PRIVATE ${KEVRA_CXX_WARNINGS})
target_link_options(block_bench PRIVATE -static)
set_target_properties(block_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
add_dependencies(block_bench kevrad2c kevra_standin)
