# The host developer's kit: `cmake --install` gives the layout a Windows C
# library is expected to have, and CPack packs it into three zips in
# build/win/package/ (build/win64/package/ for the 64-bit kit):
#   kevrad2c-<version>-win32.zip          what a product ships (component kit):
#     bin/kevrad2c.dll, include/kevrad2c.h,
#     lib/libkevrad2c.dll.a (GNU), lib/kevrad2c.lib (Microsoft-style), lib/kevrad2c.def,
#     lib/cmake/kevrad2c/ (find_package(kevrad2c CONFIG) -> kevrad2c::kevrad2c),
#     lib/pkgconfig/kevrad2c.pc, README.txt, LICENSE, CHANGELOG.md, examples/,
#     bindings/csharp/Kevrad2c.cs, bindings/python/kevrad2c.py, bindings/node/kevrad2c.js and .d.ts,
#     in the 64-bit kit also bindings/web/kevrad2c-web.js and .d.ts with examples/web/
#   kevrad2c-<version>-win32-dev.zip      for the developer only (component dev):
#     bin/kevradiag.exe, test-double/kevra.dll and its README.txt. Kept out of
#     the first zip: a test double shipped beside a host is bound instead of the
#     real driver.
#   kevrad2c-<version>-win32-symbols.zip  the DLL's debug symbols (component symbols):
#     bin/kevrad2c.dll.debug, which the stripped DLL names in its .gnu_debuglink.
# The 64-bit build installs the same layout into a prefix of its own, with
# the helper beside the DLL and the 64-bit kevradiag in bin/ (see windows64.cmake);
# its zips are named -win64.
include(CMakePackageConfigHelpers)
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(KEVRA_KIT_MACHINE i386:x86-64)
  set(KEVRA_KIT_ARCH win64)
else()
  set(KEVRA_KIT_MACHINE i386)
  set(KEVRA_KIT_ARCH win32)
  set(KEVRA_STANDIN_FILE $<TARGET_FILE:kevra_standin>)
endif()

target_include_directories(kevrad2c INTERFACE $<INSTALL_INTERFACE:include>)

# ---- version resources (the numbers come from the header) -----------------
enable_language(RC)
target_sources(kevrad2c PRIVATE kit/kevrad2c.rc)
# windres reports no dependencies: the resources are rebuilt when the version changes.
set_source_files_properties(kit/kevrad2c.rc kit/kevradiag.rc PROPERTIES
  OBJECT_DEPENDS "${CMAKE_SOURCE_DIR}/include/kevrad2c.h;${CMAKE_SOURCE_DIR}/kit/version.rc.inc")

# ---- debug symbols in a file of their own ------------------------------------
# The DLL is linked with its debug information, which then moves into
# kevrad2c.dll.debug; the DLL is stripped and keeps only a link to that file.
set(KEVRA_DLL_SYMBOLS ${CMAKE_BINARY_DIR}/bin/kevrad2c.dll.debug)
find_program(KEVRA_OBJCOPY NAMES ${KEVRA_MINGW_PREFIX}-objcopy REQUIRED)
target_compile_options(kevrad2c PRIVATE $<$<COMPILE_LANGUAGE:CXX,ASM>:-g>)
add_custom_command(TARGET kevrad2c POST_BUILD
  COMMAND ${KEVRA_OBJCOPY} --only-keep-debug $<TARGET_FILE:kevrad2c> ${KEVRA_DLL_SYMBOLS}
  COMMAND ${KEVRA_OBJCOPY} --strip-all --add-gnu-debuglink=${KEVRA_DLL_SYMBOLS} $<TARGET_FILE:kevrad2c>
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin
  VERBATIM)

# ---- import library in the short import format that Microsoft's linker uses ----
set(KEVRA_MSVC_IMPLIB ${CMAKE_BINARY_DIR}/lib/kevrad2c.lib)
find_program(KEVRA_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 REQUIRED)
add_custom_command(
  OUTPUT ${KEVRA_MSVC_IMPLIB}
  COMMAND ${KEVRA_LLVM_DLLTOOL} -m ${KEVRA_KIT_MACHINE} -d ${CMAKE_SOURCE_DIR}/src/kevrad2c.def -D kevrad2c.dll -l ${KEVRA_MSVC_IMPLIB}
  DEPENDS ${CMAKE_SOURCE_DIR}/src/kevrad2c.def
  VERBATIM)
add_custom_target(kevrad2c_msvc_implib ALL DEPENDS ${KEVRA_MSVC_IMPLIB})

# ---- the redistributable kit ----------------------------------------------
install(TARGETS kevrad2c EXPORT kevrad2cTargets
  RUNTIME DESTINATION bin COMPONENT kit
  ARCHIVE DESTINATION lib COMPONENT kit)
install(FILES include/kevrad2c.h DESTINATION include COMPONENT kit)
install(FILES src/kevrad2c.def ${KEVRA_MSVC_IMPLIB} DESTINATION lib COMPONENT kit)
install(EXPORT kevrad2cTargets NAMESPACE kevrad2c:: DESTINATION lib/cmake/kevrad2c COMPONENT kit)
configure_package_config_file(cmake/kevrad2cConfig.cmake.in ${CMAKE_BINARY_DIR}/kevrad2cConfig.cmake
  INSTALL_DESTINATION lib/cmake/kevrad2c)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/kevrad2cConfigVersion.cmake COMPATIBILITY SameMajorVersion
  ARCH_INDEPENDENT)  # the architecture is checked by the config file, which says what is wrong
install(FILES ${CMAKE_BINARY_DIR}/kevrad2cConfig.cmake ${CMAKE_BINARY_DIR}/kevrad2cConfigVersion.cmake
  DESTINATION lib/cmake/kevrad2c COMPONENT kit)
string(TOUPPER ${KEVRA_KIT_ARCH} KEVRA_KIT_ARCH_MACRO)  # KEVRAD2C_KIT_WIN32 / _WIN64 in the Cflags
configure_file(kit/kevrad2c.pc.in ${CMAKE_BINARY_DIR}/kevrad2c.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/kevrad2c.pc DESTINATION lib/pkgconfig COMPONENT kit)
configure_file(kit/README.txt ${CMAKE_BINARY_DIR}/kit-README.txt @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/kit-README.txt DESTINATION . RENAME README.txt COMPONENT kit)
install(FILES LICENSE CHANGELOG.md DESTINATION . COMPONENT kit)
install(FILES examples/session.c examples/session.cs examples/session.js examples/session.py DESTINATION examples COMPONENT kit)

# Declarations for C#, Python and Node.js hosts, generated from the entry list (see cmake/bindings.cmake).
install(FILES bindings/csharp/Kevrad2c.cs DESTINATION bindings/csharp COMPONENT kit)
install(FILES bindings/python/kevrad2c.py DESTINATION bindings/python COMPONENT kit)
install(FILES bindings/node/kevrad2c.js bindings/node/kevrad2c.d.ts DESTINATION bindings/node COMPONENT kit)
# The browser module for web pages that reach the pad through the service of the 64-bit kit
# (kevrad2c-server.exe), with an example page.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  install(FILES bindings/web/kevrad2c-web.js bindings/web/kevrad2c-web.d.ts DESTINATION bindings/web COMPONENT kit)
  install(FILES examples/web/index.html examples/web/sign.js DESTINATION examples/web COMPONENT kit)
endif()

# ---- the developer's additions and the symbols ---------------------------------
install(FILES ${KEVRA_STANDIN_FILE} tests/standin/README.txt DESTINATION test-double COMPONENT dev)
install(FILES ${KEVRA_DLL_SYMBOLS} DESTINATION bin COMPONENT symbols)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME kevrad2c)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_SYSTEM_NAME ${KEVRA_KIT_ARCH})
set(CPACK_PACKAGE_FILE_NAME kevrad2c-${PROJECT_VERSION}-${KEVRA_KIT_ARCH})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
# All three unpack into the same folder kevrad2c-<version>-win32/ (or -win64/).
set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_COMPONENTS_ALL kit dev symbols)
set(CPACK_ARCHIVE_KIT_FILE_NAME ${CPACK_PACKAGE_FILE_NAME})
set(CPACK_ARCHIVE_DEV_FILE_NAME ${CPACK_PACKAGE_FILE_NAME}-dev)
set(CPACK_ARCHIVE_SYMBOLS_FILE_NAME ${CPACK_PACKAGE_FILE_NAME}-symbols)
include(CPack)
