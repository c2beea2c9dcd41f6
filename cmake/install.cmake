# The host developer's kit: `cmake --install` gives the layout a Windows C
# library is expected to have, and CPack zips it.
#   bin/kevrad2c.dll, bin/kevradiag.exe
#   include/kevrad2c.h
#   lib/libkevrad2c.dll.a (MinGW), lib/kevrad2c.lib (Microsoft's linker), lib/kevrad2c.def
#   lib/cmake/kevrad2c/ (find_package(kevrad2c CONFIG) -> kevrad2c::kevrad2c)
#   test-double/kevra.dll, test-double/README.txt (the recording stand-in driver)
#   bindings/csharp/Kevrad2c.cs, bindings/python/kevrad2c.py, bindings/node/kevrad2c.js and .d.ts
# The 64-bit build installs the same layout into a prefix of its own, with
# the helper and the 64-bit kevradiag in bin/ (see windows64.cmake).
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

# An import library in the short import format that Microsoft's linker uses.
set(KEVRA_MSVC_IMPLIB ${CMAKE_BINARY_DIR}/lib/kevrad2c.lib)
find_program(KEVRA_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 REQUIRED)
add_custom_command(
  OUTPUT ${KEVRA_MSVC_IMPLIB}
  COMMAND ${KEVRA_LLVM_DLLTOOL} -m ${KEVRA_KIT_MACHINE} -d ${CMAKE_SOURCE_DIR}/src/kevrad2c.def -D kevrad2c.dll -l ${KEVRA_MSVC_IMPLIB}
  DEPENDS ${CMAKE_SOURCE_DIR}/src/kevrad2c.def
  VERBATIM)
add_custom_target(kevrad2c_msvc_implib ALL DEPENDS ${KEVRA_MSVC_IMPLIB})

install(TARGETS kevrad2c EXPORT kevrad2cTargets
  RUNTIME DESTINATION bin
  ARCHIVE DESTINATION lib)
install(FILES include/kevrad2c.h DESTINATION include)
install(FILES src/kevrad2c.def ${KEVRA_MSVC_IMPLIB} DESTINATION lib)
install(EXPORT kevrad2cTargets NAMESPACE kevrad2c:: DESTINATION lib/cmake/kevrad2c)
configure_package_config_file(cmake/kevrad2cConfig.cmake.in ${CMAKE_BINARY_DIR}/kevrad2cConfig.cmake
  INSTALL_DESTINATION lib/cmake/kevrad2c)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/kevrad2cConfigVersion.cmake COMPATIBILITY SameMajorVersion
  ARCH_INDEPENDENT)  # the architecture is checked by the config file, which says what is wrong
install(FILES ${CMAKE_BINARY_DIR}/kevrad2cConfig.cmake ${CMAKE_BINARY_DIR}/kevrad2cConfigVersion.cmake
  DESTINATION lib/cmake/kevrad2c)

install(FILES ${KEVRA_STANDIN_FILE} tests/standin/README.txt DESTINATION test-double)

# Declarations for C#, Python and Node.js hosts, generated from the entry list (see cmake/bindings.cmake).
install(FILES bindings/csharp/Kevrad2c.cs DESTINATION bindings/csharp)
install(FILES bindings/python/kevrad2c.py DESTINATION bindings/python)
install(FILES bindings/node/kevrad2c.js bindings/node/kevrad2c.d.ts DESTINATION bindings/node)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME kevrad2c)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_SYSTEM_NAME ${KEVRA_KIT_ARCH})
set(CPACK_PACKAGE_FILE_NAME kevrad2c-${PROJECT_VERSION}-${KEVRA_KIT_ARCH})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)
