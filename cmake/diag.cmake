# kevradiag.exe: tells why KEVRA_initialize binds no driver. It lands beside
# kevrad2c.dll, stripped, with its own version resource; its test runs it under
# Wine in the situations it reports on.
add_executable(kevradiag tools/kevradiag.cpp kit/kevradiag.rc)
target_include_directories(kevradiag PRIVATE include src)
target_compile_definitions(kevradiag PRIVATE WIN32_LEAN_AND_MEAN NOMINMAX)
target_compile_options(kevradiag PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${KEVRA_CXX_WARNINGS}>)
target_link_options(kevradiag PRIVATE -static -s)
target_link_libraries(kevradiag PRIVATE kevrad2c_core advapi32 version)
set_target_properties(kevradiag PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
install(TARGETS kevradiag RUNTIME DESTINATION bin COMPONENT dev)

# Libraries named kevra.dll that do not load, each in a folder of its own:
#   diag-x64/       built for x86-64 (load error 193)
#   diag-needs-part/ importing from kevrapart.dll, which exists nowhere (load error 126)
# Both carry the file version 4.3.2.1.
find_program(KEVRA_MINGW64_GCC x86_64-w64-mingw32-gcc REQUIRED)
find_program(KEVRA_MINGW64_WINDRES x86_64-w64-mingw32-windres REQUIRED)
set(fixtures ${CMAKE_SOURCE_DIR}/tests/win/diag)
set(out ${CMAKE_BINARY_DIR}/tests)
add_custom_command(
  OUTPUT ${out}/diag-x64/kevra.dll
  COMMAND ${CMAKE_COMMAND} -E make_directory ${out}/diag-x64
  COMMAND ${KEVRA_MINGW64_WINDRES} ${fixtures}/fixture.rc -O coff -o ${out}/diag-x64/fixture.res
  COMMAND ${KEVRA_MINGW64_GCC} -shared -Wall -Werror ${fixtures}/fixture.c ${out}/diag-x64/fixture.res
          -o ${out}/diag-x64/kevra.dll
  DEPENDS ${fixtures}/fixture.c ${fixtures}/fixture.rc
  VERBATIM)
add_custom_command(
  OUTPUT ${out}/diag-needs-part/kevra.dll
  COMMAND ${CMAKE_COMMAND} -E make_directory ${out}/diag-needs-part
  COMMAND ${CMAKE_DLLTOOL} -d ${fixtures}/kevrapart.def -l ${out}/diag-needs-part/libkevrapart.a
  COMMAND ${CMAKE_RC_COMPILER} ${fixtures}/fixture.rc -O coff -o ${out}/diag-needs-part/fixture.res
  COMMAND ${CMAKE_C_COMPILER} -shared -Wall -Werror -DKEVRA_FIXTURE_NEEDS_PART ${fixtures}/fixture.c
          ${out}/diag-needs-part/fixture.res ${out}/diag-needs-part/libkevrapart.a -o ${out}/diag-needs-part/kevra.dll
  DEPENDS ${fixtures}/fixture.c ${fixtures}/fixture.rc ${fixtures}/kevrapart.def
  VERBATIM)
add_custom_target(diag_fixtures ALL DEPENDS ${out}/diag-x64/kevra.dll ${out}/diag-needs-part/kevra.dll)

kevra_windows_test(diag_tests tests/win/diag_tests.cpp)
target_link_libraries(diag_tests PRIVATE version)
add_dependencies(diag_tests kevradiag diag_fixtures)
