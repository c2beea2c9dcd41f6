# Declarations for C#, Python and Node.js hosts (bindings/), generated from the
# entry list by tools/print_bindings and checked in; their packages (two
# wheels, an npm tarball and a NuGet package, versioned with the project, each
# carrying the adapter's builds) in build/packages; and the checks that hold
# each against the header.

add_executable(print_bindings tools/print_bindings.cpp)
target_include_directories(print_bindings PRIVATE include src tools)
target_compile_definitions(print_bindings PRIVATE KEVRA_HEADER_PATH="${CMAKE_SOURCE_DIR}/include/kevrad2c.h")
target_compile_options(print_bindings PRIVATE -Wall -Wextra -Werror)

add_test(NAME bindings.generated COMMAND ${CMAKE_SOURCE_DIR}/tests/bindings/generated.sh $<TARGET_FILE:print_bindings>)

# ---- packages ----------------------------------------------------------------
# Each package carries the adapter's builds, the 32-bit one and the 64-bit one
# with its helper beside it (never the driver, never the stand-in), in the
# folder that its ecosystem's loader looks in for the architecture:
#   build  files                                   npm          wheel tag   NuGet runtime
#   x86    win/bin/kevrad2c.dll                    win32-ia32   win32       win-x86
#   x64    win64/bin/kevrad2c.dll, helper32.exe    win32-x64    win_amd64   win-x64
# They need both Windows builds, so they are made only with them.
set(KEVRA_PYTHON /usr/bin/python3)  # Debian's, with its setuptools and wheel, whatever comes first on PATH
set(KEVRA_PACKAGES ${CMAKE_BINARY_DIR}/packages)
set(KEVRA_STAGE ${CMAKE_BINARY_DIR}/packages-stage)
file(WRITE ${KEVRA_PACKAGES}/version "${PROJECT_VERSION}")
set(KEVRA_PACKAGE_CHECKS)

if(KEVRA_WINDOWS)
  set(KEVRA_BUILD_FILES_x86 ${KEVRA_WIN_BUILD}/bin/kevrad2c.dll)
  set(KEVRA_BUILD_FILES_x64 ${KEVRA_WIN64_BUILD}/bin/kevrad2c.dll ${KEVRA_WIN64_BUILD}/bin/kevrad2c-helper32.exe)
  # The rows of the table above: build, npm folder, wheel tag, NuGet runtime.
  set(KEVRA_PACKAGED_BUILDS "x86 win32-ia32 win32 win-x86" "x64 win32-x64 win_amd64 win-x64")

  # Commands that put each build's files, and nothing else, into <stage>/<folder of the column>/.
  # kevra_stage_builds(<out variable> <stage> <column: npm|wheel|nuget> [<build>...])
  function(kevra_stage_builds out stage column)
    set(commands)
    foreach(row IN LISTS KEVRA_PACKAGED_BUILDS)
      string(REPLACE " " ";" row "${row}")
      list(GET row 0 build)
      if(ARGN AND NOT build IN_LIST ARGN)
        continue()
      endif()
      if(column STREQUAL "npm")
        list(GET row 1 folder)
      elseif(column STREQUAL "wheel")
        list(GET row 2 folder)
        set(folder kevrad2c/${folder})
      else()
        list(GET row 3 folder)
        set(folder runtimes/${folder}/native)
      endif()
      list(APPEND commands COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage}/${folder}
                           COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}/${folder}
                           COMMAND ${CMAKE_COMMAND} -E copy ${KEVRA_BUILD_FILES_${build}} ${stage}/${folder}/)
    endforeach()
    set(${out} ${commands} PARENT_SCOPE)
  endfunction()
  set(KEVRA_ALL_BUILD_FILES ${KEVRA_BUILD_FILES_x86} ${KEVRA_BUILD_FILES_x64})

  # A wheel per platform tag, each with its build inside the package folder.
  set(KEVRA_WHEELS)
  foreach(row IN LISTS KEVRA_PACKAGED_BUILDS)
    string(REPLACE " " ";" row "${row}")
    list(GET row 0 build)
    list(GET row 2 tag)
    set(stage ${KEVRA_STAGE}/python-${tag})
    set(wheel ${KEVRA_PACKAGES}/kevrad2c-${PROJECT_VERSION}-py3-none-${tag}.whl)
    configure_file(bindings/python/pyproject.toml.in ${stage}/pyproject.toml @ONLY)
    configure_file(bindings/python/README.md.in ${stage}/README.md @ONLY)
    configure_file(bindings/python/setup.py ${stage}/setup.py COPYONLY)
    # The tag of a package without compiled modules: Python 3, any ABI, this platform.
    file(WRITE ${stage}/setup.cfg "[bdist_wheel]\npython_tag = py3\nplat_name = ${tag}\n")
    kevra_stage_builds(stage_build ${stage} wheel ${build})
    add_custom_command(
      OUTPUT ${wheel}
      COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage}/kevrad2c ${stage}/build ${stage}/kevrad2c.egg-info
      COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}/kevrad2c
      COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/bindings/python/kevrad2c.py ${stage}/kevrad2c/__init__.py
      COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/bindings/python/__main__.py ${stage}/kevrad2c/__main__.py
      COMMAND ${CMAKE_COMMAND} -E touch ${stage}/kevrad2c/py.typed
      ${stage_build}
      COMMAND ${KEVRA_PYTHON} -m pip wheel --no-build-isolation --no-deps --no-index --disable-pip-version-check -q
              -w ${KEVRA_PACKAGES} ${stage}
      DEPENDS bindings/python/kevrad2c.py bindings/python/__main__.py ${stage}/pyproject.toml ${stage}/setup.cfg ${stage}/setup.py ${stage}/README.md
              ${KEVRA_BUILD_FILES_${build}}
      COMMENT "Python wheel for ${tag}"
      VERBATIM)
    list(APPEND KEVRA_WHEELS ${wheel})
  endforeach()

  # One npm package with a folder per architecture.
  set(KEVRA_NPM_TARBALL ${KEVRA_PACKAGES}/kevrad2c-${PROJECT_VERSION}.tgz)
  configure_file(bindings/node/package.json.in ${KEVRA_STAGE}/node/package.json @ONLY)
  configure_file(bindings/node/README.md.in ${KEVRA_STAGE}/node/README.md @ONLY)
  kevra_stage_builds(stage_builds ${KEVRA_STAGE}/node npm)
  add_custom_command(
    OUTPUT ${KEVRA_NPM_TARBALL}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/bindings/node/kevrad2c.js ${CMAKE_SOURCE_DIR}/bindings/node/kevrad2c.d.ts
            ${CMAKE_SOURCE_DIR}/bindings/web/kevrad2c-web.js ${CMAKE_SOURCE_DIR}/bindings/web/kevrad2c-web.d.ts
            ${CMAKE_SOURCE_DIR}/LICENSE ${KEVRA_STAGE}/node/
    ${stage_builds}
    COMMAND npm pack --offline --ignore-scripts --no-update-notifier -q --pack-destination ${KEVRA_PACKAGES}
    WORKING_DIRECTORY ${KEVRA_STAGE}/node
    DEPENDS bindings/node/kevrad2c.js bindings/node/kevrad2c.d.ts bindings/web/kevrad2c-web.js bindings/web/kevrad2c-web.d.ts
            LICENSE ${KEVRA_STAGE}/node/package.json ${KEVRA_STAGE}/node/README.md
            ${KEVRA_ALL_BUILD_FILES}
    COMMENT "npm package"
    VERBATIM)

  # The NuGet package: the builds under runtimes/, the C# declarations as a
  # content file, and build/kevrad2c.targets for .NET Framework projects.
  set(KEVRA_NUPKG ${KEVRA_PACKAGES}/kevrad2c.${PROJECT_VERSION}.nupkg)
  set(stage ${KEVRA_STAGE}/nuget)
  configure_file(bindings/csharp/kevrad2c.nuspec.in ${KEVRA_PACKAGES}/kevrad2c.nuspec @ONLY)
  kevra_stage_builds(stage_builds ${stage} nuget)
  add_custom_command(
    OUTPUT ${KEVRA_NUPKG}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/bindings/csharp/Kevrad2c.cs
            ${CMAKE_SOURCE_DIR}/bindings/csharp/kevrad2c.targets ${CMAKE_SOURCE_DIR}/bindings/csharp/README.md ${stage}/
    ${stage_builds}
    COMMAND ${KEVRA_PYTHON} ${CMAKE_SOURCE_DIR}/tools/pack_nupkg.py ${KEVRA_PACKAGES}/kevrad2c.nuspec ${stage} ${KEVRA_NUPKG}
    DEPENDS tools/pack_nupkg.py bindings/csharp/Kevrad2c.cs bindings/csharp/kevrad2c.targets bindings/csharp/README.md
            ${KEVRA_PACKAGES}/kevrad2c.nuspec ${KEVRA_ALL_BUILD_FILES}
    COMMENT "NuGet package"
    VERBATIM)

  set(KEVRA_PACKAGE_FILES ${KEVRA_WHEELS} ${KEVRA_NPM_TARBALL} ${KEVRA_NUPKG})
  add_custom_target(binding_packages ALL DEPENDS ${KEVRA_PACKAGE_FILES})
  # The packages made, one a line, for the test command, which prints their sizes.
  list(JOIN KEVRA_PACKAGE_FILES "\n" lines)
  file(WRITE ${KEVRA_PACKAGES}/packages.txt "${lines}\n")
  add_dependencies(binding_packages windows windows64)
  set(KEVRA_PACKAGE_CHECKS wheel npm nupkg kit)
endif()

# ---- checks --------------------------------------------------------------------
# What mono calls as "kevrad2c.dll" when the C# helpers run natively.
add_library(kevrad2c_native_standin SHARED tests/bindings/native_standin.cpp)
target_include_directories(kevrad2c_native_standin PRIVATE src)
target_compile_options(kevrad2c_native_standin PRIVATE -Wall -Wextra -Werror)

foreach(check csharp python node dts readme ${KEVRA_PACKAGE_CHECKS})
  add_test(NAME bindings.${check}
           COMMAND ${CMAKE_SOURCE_DIR}/tests/bindings/run.sh ${check} ${CMAKE_BINARY_DIR} ${CMAKE_BINARY_DIR}/bindings-test/${check})
  set_tests_properties(bindings.${check} PROPERTIES TIMEOUT 300
                       ENVIRONMENT "CLANG=${KEVRA_CLANG};KEVRA_NATIVE_STANDIN=$<TARGET_FILE:kevrad2c_native_standin>")
endforeach()

# The Python example cannot run here (no Windows Python): it must at least parse.
add_test(NAME examples.python_parses
         COMMAND ${KEVRA_PYTHON} -c "import ast, sys; ast.parse(open(sys.argv[1]).read(), sys.argv[1])"
                 ${CMAKE_SOURCE_DIR}/examples/session.py)
