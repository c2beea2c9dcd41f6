# Declarations for C#, Python and Node.js hosts (bindings/), generated from the
# entry list by tools/print_bindings and checked in; their packages (a wheel,
# an npm tarball and a source NuGet package, versioned with the project) in
# build/packages; and the checks that hold each against the header.

add_executable(print_bindings tools/print_bindings.cpp)
target_include_directories(print_bindings PRIVATE include src)
target_compile_options(print_bindings PRIVATE -Wall -Wextra -Werror)

add_test(NAME bindings.generated COMMAND ${CMAKE_SOURCE_DIR}/tests/bindings/generated.sh $<TARGET_FILE:print_bindings>)

# ---- packages ----------------------------------------------------------------
set(KEVRA_PYTHON /usr/bin/python3)  # Debian's, with its setuptools and wheel, whatever comes first on PATH
set(KEVRA_PACKAGES ${CMAKE_BINARY_DIR}/packages)
set(KEVRA_STAGE ${CMAKE_BINARY_DIR}/packages-stage)
file(WRITE ${KEVRA_PACKAGES}/version "${PROJECT_VERSION}")

configure_file(bindings/python/pyproject.toml.in ${KEVRA_STAGE}/python/pyproject.toml @ONLY)
configure_file(bindings/node/package.json.in ${KEVRA_STAGE}/node/package.json @ONLY)
configure_file(bindings/csharp/kevrad2c.nuspec.in ${KEVRA_PACKAGES}/kevrad2c.nuspec @ONLY)

set(KEVRA_WHEEL ${KEVRA_PACKAGES}/kevrad2c-${PROJECT_VERSION}-py3-none-any.whl)
add_custom_command(
  OUTPUT ${KEVRA_WHEEL}
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/bindings/python/kevrad2c.py ${KEVRA_STAGE}/python/
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${KEVRA_STAGE}/python/build ${KEVRA_STAGE}/python/kevrad2c.egg-info
  COMMAND ${KEVRA_PYTHON} -m pip wheel --no-build-isolation --no-deps --no-index --disable-pip-version-check -q
          -w ${KEVRA_PACKAGES} ${KEVRA_STAGE}/python
  DEPENDS bindings/python/kevrad2c.py ${KEVRA_STAGE}/python/pyproject.toml
  COMMENT "Python wheel"
  VERBATIM)

set(KEVRA_NPM_TARBALL ${KEVRA_PACKAGES}/kevrad2c-${PROJECT_VERSION}.tgz)
add_custom_command(
  OUTPUT ${KEVRA_NPM_TARBALL}
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/bindings/node/kevrad2c.js ${CMAKE_SOURCE_DIR}/bindings/node/kevrad2c.d.ts
          ${KEVRA_STAGE}/node/
  COMMAND npm pack --offline --ignore-scripts --no-update-notifier -q --pack-destination ${KEVRA_PACKAGES}
  WORKING_DIRECTORY ${KEVRA_STAGE}/node
  DEPENDS bindings/node/kevrad2c.js bindings/node/kevrad2c.d.ts ${KEVRA_STAGE}/node/package.json
  COMMENT "npm package"
  VERBATIM)

set(KEVRA_NUPKG ${KEVRA_PACKAGES}/kevrad2c.${PROJECT_VERSION}.nupkg)
add_custom_command(
  OUTPUT ${KEVRA_NUPKG}
  COMMAND ${KEVRA_PYTHON} ${CMAKE_SOURCE_DIR}/tools/pack_nupkg.py ${KEVRA_PACKAGES}/kevrad2c.nuspec
          ${CMAKE_SOURCE_DIR}/bindings/csharp ${KEVRA_NUPKG}
  DEPENDS tools/pack_nupkg.py bindings/csharp/Kevrad2c.cs ${KEVRA_PACKAGES}/kevrad2c.nuspec
  COMMENT "NuGet package"
  VERBATIM)

add_custom_target(binding_packages ALL DEPENDS ${KEVRA_WHEEL} ${KEVRA_NPM_TARBALL} ${KEVRA_NUPKG})

# ---- checks --------------------------------------------------------------------
# What mono calls as "kevrad2c.dll" when the C# helpers run natively.
add_library(kevrad2c_native_standin SHARED tests/bindings/native_standin.cpp)
target_include_directories(kevrad2c_native_standin PRIVATE src)
target_compile_options(kevrad2c_native_standin PRIVATE -Wall -Wextra -Werror)

set(KEVRA_BINDING_CHECKS csharp python node dts wheel npm nupkg readme)
if(KEVRA_WINDOWS)
  list(APPEND KEVRA_BINDING_CHECKS kit)
endif()
foreach(check IN LISTS KEVRA_BINDING_CHECKS)
  add_test(NAME bindings.${check}
           COMMAND ${CMAKE_SOURCE_DIR}/tests/bindings/run.sh ${check} ${CMAKE_BINARY_DIR} ${CMAKE_BINARY_DIR}/bindings-test/${check})
  set_tests_properties(bindings.${check} PROPERTIES TIMEOUT 300
                       ENVIRONMENT "CLANG=${KEVRA_CLANG};KEVRA_NATIVE_STANDIN=$<TARGET_FILE:kevrad2c_native_standin>")
endforeach()
