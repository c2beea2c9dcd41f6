# The 64-bit Windows side: kevrad2c.dll for 64-bit hosts (PE32+, the same 125
# exports and ordinals from the same .def and header), which serves every call
# through the 32-bit helper taken from the 32-bit build (KEVRA_WIN32_BUILD),
# and its tests, run natively under wine64 with the helper emulated.
enable_language(ASM)
set(KEVRA_CXX_WARNINGS -Wall -Wextra -Wpedantic -Werror -Wshadow -Wmissing-declarations -Wconversion -Wno-sign-conversion)
if(NOT KEVRA_WIN32_BUILD)
  message(FATAL_ERROR "the 64-bit build takes its helper from the 32-bit build: set KEVRA_WIN32_BUILD")
endif()

# The exports and the channel, also linked into the benchmark, which times
# the bare round trip through the same helper.
add_library(kevrad2c_remote STATIC src/remote/session.cpp src/remote/exports.cpp src/remote/shared_blocks.cpp
            src/remote/driver_setup.cpp src/bridge/short_string.cpp src/binding/initialize_report.cpp)
target_include_directories(kevrad2c_remote PUBLIC include src)
target_compile_definitions(kevrad2c_remote PUBLIC KEVRA_BUILDING WIN32_LEAN_AND_MEAN NOMINMAX)
target_compile_options(kevrad2c_remote PRIVATE -fno-exceptions -fno-rtti ${KEVRA_CXX_WARNINGS})

add_library(kevrad2c SHARED src/remote/dllmain.cpp src/kevrad2c.def)
target_link_libraries(kevrad2c PRIVATE -Wl,--whole-archive kevrad2c_remote -Wl,--no-whole-archive)
target_compile_options(kevrad2c PRIVATE -fno-exceptions -fno-rtti ${KEVRA_CXX_WARNINGS})
target_link_options(kevrad2c PRIVATE -static-libgcc -static-libstdc++ -Wl,--fatal-warnings)
set_target_properties(kevrad2c PROPERTIES
  PREFIX "" OUTPUT_NAME kevrad2c
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin
  ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
# The helper lands beside the DLL, which starts it from its own folder. The
# copy is made at every build, not only when the DLL is linked again: a
# changed helper must reach every folder whose DLL did not change.
add_custom_target(helper_beside_dll ALL
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${KEVRA_WIN32_BUILD}/helper/kevrad2c-helper32.exe ${CMAKE_BINARY_DIR}/bin/)
add_dependencies(kevrad2c helper_beside_dll)

include(cmake/tests64.cmake)

# kevradiag.exe for 64-bit hosts, beside the DLL: reports the helper.
enable_language(RC)
add_executable(kevradiag tools/kevradiag64.cpp kit/kevradiag.rc)
target_link_libraries(kevradiag PRIVATE kevrad2c_remote version)
target_compile_options(kevradiag PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${KEVRA_CXX_WARNINGS}>)
target_link_options(kevradiag PRIVATE -static -s)
set_target_properties(kevradiag PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
# Its tests' folders: kevradiag alone (no helper), beside a "helper" that is a
# 64-bit program, and alone in a folder with no room for the helper's path.
add_custom_command(TARGET kevradiag POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/diag-no-helper ${CMAKE_BINARY_DIR}/diag-wrong-helper
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:kevradiag> ${CMAKE_BINARY_DIR}/diag-no-helper/
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:kevradiag> ${CMAKE_BINARY_DIR}/diag-wrong-helper/
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:kevradiag>
          ${CMAKE_BINARY_DIR}/diag-wrong-helper/kevrad2c-helper32.exe)
if(KEVRA_DIAG_LONG)
  add_custom_command(TARGET kevradiag POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory ${KEVRA_DIAG_LONG}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:kevradiag> ${KEVRA_DIAG_LONG}/)
endif()

# The kit: the same layout as the 32-bit one, in a prefix of its own, with the
# helper and the 64-bit kevradiag beside the DLL; the test double is the
# 32-bit stand-in, since the helper binds it.
set(KEVRA_STANDIN_FILE ${KEVRA_WIN32_BUILD}/standin/kevra.dll)
include(cmake/install.cmake)
install(PROGRAMS ${KEVRA_WIN32_BUILD}/helper/kevrad2c-helper32.exe DESTINATION bin COMPONENT kit)
install(TARGETS kevradiag RUNTIME DESTINATION bin COMPONENT dev)
# The web service, built apart (cmake/server.cmake) and copied beside the DLL.
install(PROGRAMS ${CMAKE_BINARY_DIR}/bin/kevrad2c-server.exe DESTINATION bin COMPONENT kit OPTIONAL)
